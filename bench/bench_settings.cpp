// Loading the per-user settings file: a megabyte of short values (about 90,000 names in one key,
// as a damaged or runaway file may hold) with a damaged line after every value. Loading is linear
// in the file's size: a start-up or exit with such a file takes milliseconds, not minutes.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/SettingsStore.h"
#include "tests/support/TempFiles.h"

namespace {

const test_files::TempFolder& Folder() {
  static const test_files::TempFolder folder("bench-settings");
  return folder;
}

// The file, written once; its size in bytes.
std::string DamagedFile(std::size_t& bytes) {
  static const std::string path = [] {
    std::string text = "[Software\\Corvane\\Settings]\n";
    for (int i = 0; text.size() < 1'000'000; ++i) {
      // Appended piece by piece: GCC 12 misreports "literal" + string as an overlapping copy.
      text.append(1, 'v').append(std::to_string(i)).append("=1\n");
      text.append("x=\\q\n");
    }
    return Folder().Write("settings.ini", text);
  }();
  bytes = test_files::ReadBytes(path).size();
  return path;
}

void BM_LoadDamagedMegabyte(benchmark::State& state) {
  std::size_t bytes = 0;
  const std::string path = DamagedFile(bytes);
  std::size_t values = 0;
  for (auto _ : state) {
    SettingsStore store(path);
    values = store.ValueNames("Software\\Corvane\\Settings").size();
    benchmark::DoNotOptimize(values);
  }
  state.counters["values"] = static_cast<double>(values);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_LoadDamagedMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace
