// Fuzz target: the toll-station tool on an arbitrary station table and record file (the input
// split at its first NUL byte), through every output; then the average travel times read back.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/SimTime.h"
#include "tollod/TollStationOD.h"

namespace {

// Created once per process, on the first call. mkdtemp replaces the X's in place, so the pattern
// must be a writable array; if it fails, plain /tmp is used.
const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/corvane-fuzz-toll-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return folder;
}

void WriteFile(const std::string& path, const char* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Only the first NUL splits: the bytes "A\0B\0C" give names "A" and records "B\0C". Without a
  // NUL the station table is empty and the records get the whole input.
  const std::size_t split = text.find('\0');
  const std::string names = split == std::string::npos ? std::string() : text.substr(0, split);
  const std::string records = split == std::string::npos ? text : text.substr(split + 1);
  // Opening with "wb" truncates, so a shorter input leaves no tail of the previous one behind.
  WriteFile(Folder() + "/tollName.dat", names.data(), names.size());
  WriteFile(Folder() + "/records.txt", records.data(), records.size());

  CSimTime start, end;
  start.SetDateTime(2026, 3, 2, 7, 0, 0);
  end.SetDateTime(2026, 3, 2, 9, 0, 0);
  CTollStationOD tool;
  tool.SetTimeSlices(CTimeInterval(start.value, end.value), 15);
  tool.ReadTollVehicleRecords(Folder() + "/records.txt", true);
  tool.WriteOdForMatlab(Folder() + "/tollOD.dat");
  CTollStationOD replay;
  replay.LoadAverageTravelTimes(Folder() + "/avg_tt.dat");
  // The same object then loads the raw fuzz bytes, which reach this reader unfiltered by the tool.
  replay.LoadAverageTravelTimes(Folder() + "/records.txt");
  return 0;
}
