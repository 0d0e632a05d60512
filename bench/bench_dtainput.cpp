// The run inputs at city scale, single-threaded:
//   - a day of sensor flows for 5,000 sensors in 5-minute blocks (288 blocks, 1.44 million value
//     lines): a full read, then the 288 window reads of an estimation over the day;
//   - a demand file of 96 blocks (a day in 15-minute tables) of 50,000 OD pairs each: the OD pairs
//     registered from its first block, then LoadDemandFile;
//   - dtaParam.dat written whole and read back, and one key of it changed: edited where it stands
//     by the owner of the files beside a network, side by side with a plain read and write of the
//     same file and with the file formatted anew.
// Reports lines per second and, for the full reads, the values kept against the growth of the
// process's peak memory.
//
// The anchor of the full reads, in the same program: a plain parse of the same file, read a
// megabyte at a time and scanned with std::from_chars (whole numbers as integers, the others as
// doubles), every number converted and summed, blanks, line ends, braces and comment lines
// skipped, nothing checked or stored (BM_PlainParse/file: 0 the sensor flows, 1 the demand). (Read
// whole into one buffer instead, it pays on this kind of machine for faulting in every page of the
// buffer, which for the demand costs more than the parse.)
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/SimTime.h"
#include "core/TimeInterval.h"
#include "dtainput/DtaParamFile.h"
#include "dtainput/DtaParams.h"
#include "dtainput/ObservationFile.h"
#include "dtainput/OdDemand.h"
#include "dtainput/SurveillanceData.h"
#include "platform/AtomicSave.h"
#include "platform/CLocale.h"
#include "platform/TextFile.h"
#include "session/ProjectFiles.h"
#include "tests/support/TempFiles.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSensors = 5000;
constexpr int kObservationBlocks = 288;  // 5-minute blocks of a day
constexpr int kOdPairs = 50000;
constexpr int kDemandBlocks = 96;        // 15-minute tables of a day

fs::path Folder() {
  static const test_files::TempFolder folder("bench-dtainput");
  return folder.Root();
}

std::string FlowPath() { return (Folder() / "flow.dat").string(); }

double CountLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> block(1 << 16);
  double lines = 0;
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    lines += static_cast<double>(std::count(block.data(), block.data() + in.gcount(), '\n'));
  }
  return lines;
}

double PeakMegabytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// The flows laid out as the program has always written them: a key line, "{", a line per sensor,
// "}", CR LF line ends.
void EnsureFlowFile() {
  if (fs::exists(FlowPath())) return;
  std::string text;
  for (int b = 0; b < kObservationBlocks; ++b) {
    platform::AppendFormatC(text, "%d\r\n{\r\n", b * 300);
    for (int s = 0; s < kSensors; ++s) platform::AppendFormatC(text, "\t%d\t1\t%d\r\n", s, (s * 7 + b * 13) % 180);
    text += "}\r\n";
  }
  test_files::WriteBytes(FlowPath(), text);
}

void BM_SensorFlowsFullRead(benchmark::State& state) {
  EnsureFlowFile();
  const double before = PeakMegabytes();
  for (auto _ : state) {
    CSurveillanceData data;
    data.SetFilePaths(FlowPath(), "", "", "");
    const CReadResult r = data.ReadSensorFlows(0, 0, true);
    if (!r.IsWhole() || data.SensorFlows().size() != kObservationBlocks) state.SkipWithError("flows not read whole");
  }
  state.counters["peak_growth_MB"] = PeakMegabytes() - before;
  state.counters["values_MB"] = kSensors * kObservationBlocks * sizeof(double) / 1e6;
  const double lines = CountLines(FlowPath());
  state.counters["lines_per_s"] = benchmark::Counter(lines, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["lines"] = lines;
}
BENCHMARK(BM_SensorFlowsFullRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The estimation's reads over the day: one window a block, each keeping that block alone. The
// first read learns the block positions as it goes; every later one goes straight to its block.
void BM_SensorFlowsWindowReads(benchmark::State& state) {
  EnsureFlowFile();
  const CSimTime midnight;
  for (auto _ : state) {
    CSurveillanceData data;
    data.SetFilePaths(FlowPath(), "", "", "");
    for (int b = 0; b < kObservationBlocks; ++b) {
      const std::time_t start = midnight.value + b * 300;
      data.ReadSensorFlows(start, start + 300, false);
      if (!data.GetMeasuredFlows(CTimeInterval(start, start + 300))) state.SkipWithError("a window is missing");
    }
  }
  const double lines = CountLines(FlowPath());
  state.counters["lines_per_s"] = benchmark::Counter(lines, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["windows"] = kObservationBlocks;
}
BENCHMARK(BM_SensorFlowsWindowReads)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same windows as each read from the file's beginning, as a store that learns no positions
// would read them: every twenty-fourth window of the day, a fresh store each (the cost of a day's
// 288 windows is 24 times this).
void BM_SensorFlowsWindowReadsFromTheStart(benchmark::State& state) {
  EnsureFlowFile();
  const CSimTime midnight;
  for (auto _ : state) {
    for (int b = 0; b < kObservationBlocks; b += 24) {
      CSurveillanceData data;
      data.SetFilePaths(FlowPath(), "", "", "");
      const std::time_t start = midnight.value + b * 300;
      data.ReadSensorFlows(start, start + 300, false);
      if (!data.GetMeasuredFlows(CTimeInterval(start, start + 300))) state.SkipWithError("a window is missing");
    }
  }
  state.counters["windows"] = kObservationBlocks / 24;
}
BENCHMARK(BM_SensorFlowsWindowReadsFromTheStart)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A day of demand for 50,000 OD pairs, as WriteDemandFile lays it out.
CDtaParams& DemandParams() {
  static CDtaParams params = [] {
    CDtaParams p;
    p.SetDirectories((Folder() / "network.dat").string());
    return p;
  }();
  return params;
}

void EnsureDemandFile() {
  const fs::path path = Folder() / "demand.dat";
  if (fs::exists(path)) return;
  COdDemand writer;
  writer.SetParams(&DemandParams());
  for (int i = 0; i < kOdPairs; ++i) writer.AddOdPair(i / 250, 1000 + i % 250, static_cast<unsigned>(i));
  const CSimTime midnight;
  std::vector<double> table(kOdPairs);
  for (int b = 0; b < kDemandBlocks; ++b) {
    for (int i = 0; i < kOdPairs; ++i) table[i] = (i * 31 + b * 7) % 40;
    const std::time_t start = midnight.value + b * 900;
    writer.SetIntervalVector(table, CTimeInterval(start, start + 900), COdDemand::kHistorical);
  }
  writer.WriteDemandFile(COdDemand::kHistorical, false);
  fs::rename(Folder() / "Hist_demand.dat", path);
}

void BM_LoadDemandFile(benchmark::State& state) {
  EnsureDemandFile();
  const double before = PeakMegabytes();
  for (auto _ : state) {
    state.PauseTiming();
    COdDemand demand;
    demand.SetParams(&DemandParams());
    demand.LoadBaseDemand(false);
    state.ResumeTiming();
    CReadResult r;
    demand.LoadDemandFile(COdDemand::kHistorical, &r);
    if (!r.IsWhole() || demand.GetTableSet(COdDemand::kHistorical)->size() != kDemandBlocks) {
      state.SkipWithError("demand not read whole");
    }
  }
  state.counters["peak_growth_MB"] = PeakMegabytes() - before;
  state.counters["values_MB"] = static_cast<double>(kOdPairs) * kDemandBlocks * sizeof(double) / 1e6;
  const double lines = CountLines((Folder() / "demand.dat").string());
  state.counters["lines_per_s"] = benchmark::Counter(lines, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["lines"] = lines;
}
BENCHMARK(BM_LoadDemandFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// What a plain parse of the file gives: the sum of its numbers and its lines.
struct PlainSum {
  double sum = 0.0;
  std::size_t numbers = 0;
  std::size_t lines = 0;
};

// Reads the file a megabyte at a time into one buffer (a number cut by the end of a block is
// carried into the next) and scans it with std::from_chars. Its own function on a cache-line
// boundary: the speed of its loop depends on where the loop lands, which would otherwise move
// with whatever code of this file comes before it (a quarter between two builds of the same loop).
__attribute__((noinline, aligned(64))) PlainSum PlainParse(const std::string& path) {
  constexpr std::size_t kBlock = 1 << 20;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(kBlock + 64);
  PlainSum out;
  std::size_t kept = 0;  // characters carried over from the last block
  for (;;) {
    in.read(buffer.data() + kept, static_cast<std::streamsize>(kBlock));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    const bool last = got == 0 || !in;
    const char* p = buffer.data();
    const char* end = p + kept + got;
    // A number that runs to the end of the block may go on in the next one.
    const char* stop = end;
    if (!last)
      while (stop > p && (std::isdigit(static_cast<unsigned char>(stop[-1])) || stop[-1] == '.' || stop[-1] == '-' ||
                          stop[-1] == '+' || stop[-1] == 'e' || stop[-1] == 'E'))
        --stop;
    while (p < stop) {
      const char c = *p;
      if (c == '\n') {
        ++out.lines;
        ++p;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '{' || c == '}') {
        ++p;
      } else if (c == '#') {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)));
        p = nl == nullptr ? stop : nl;
      } else {
        // Whole numbers as integers, the others (a point or an exponent after the digits) as
        // doubles, each given its own characters only.
        long long whole = 0;
        std::from_chars_result r = std::from_chars(p, stop, whole);
        if (r.ec != std::errc()) return out;
        if (r.ptr < stop && (*r.ptr == '.' || *r.ptr == 'e' || *r.ptr == 'E')) {
          const char* numberEnd = r.ptr;
          while (numberEnd < stop && (std::isdigit(static_cast<unsigned char>(*numberEnd)) || *numberEnd == '.' ||
                                      *numberEnd == 'e' || *numberEnd == 'E' || *numberEnd == '+' || *numberEnd == '-'))
            ++numberEnd;
          double value = 0.0;
          r = std::from_chars(p, numberEnd, value);
          if (r.ec != std::errc()) return out;
          out.sum += value;
        } else {
          out.sum += static_cast<double>(whole);
        }
        ++out.numbers;
        p = r.ptr;
      }
    }
    if (last) return out;
    kept = static_cast<std::size_t>(end - stop);
    std::memmove(buffer.data(), stop, kept);
  }
}

void BM_PlainParse(benchmark::State& state) {
  std::string path;
  if (state.range(0) == 0) {
    EnsureFlowFile();
    path = FlowPath();
  } else {
    EnsureDemandFile();
    path = (Folder() / "demand.dat").string();
  }
  PlainSum result;
  for (auto _ : state) {
    result = PlainParse(path);
    benchmark::DoNotOptimize(result.sum);
  }
  const double lines = CountLines(path);
  if (static_cast<double>(result.lines) != lines) state.SkipWithError("not every line was read");
  state.counters["lines_per_s"] = benchmark::Counter(lines, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["numbers"] = static_cast<double>(result.numbers);
  state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
}
BENCHMARK(BM_PlainParse)->ArgName("file")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The file written whole, as its owner writes a missing one (a run of a folder without one), then
// read back.
void BM_DtaParamWriteRead(benchmark::State& state) {
  CDtaParams params;
  params.SetDirectories((Folder() / "network.dat").string());
  session::CProjectFiles files;
  for (auto _ : state) {
    const std::string path = params.GetParamFilePath();
    fs::remove(path);
    if (files.SaveRunParameters(path, params, params).written.empty()) state.SkipWithError("not written");
    const CReadResult r = params.Read();
    if (!r.IsWhole()) state.SkipWithError("dtaParam.dat not read whole");
  }
}
BENCHMARK(BM_DtaParamWriteRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A change of one key of dtaParam.dat, side by side: the file as a user keeps it (the default
// layout, a comment, a key of the user's own), written by
//   0  a plain read of the file and a write of the same bytes (through a temporary file renamed
//      into place, as every save writes): the floor of any change;
//   1  the edit of the one value where it stands, by the owner (CProjectFiles::SaveRunParameters:
//      stamp, read, take apart, edit, check the stamp, write in a journalled save);
//   2  the whole file formatted anew from the parameters and written (FormatDtaParamFile and one
//      AtomicSave): what a rewrite costs, the baseline of the edit.
void BM_DtaParamOneKeyChanged(benchmark::State& state) {
  CDtaParams before;
  before.SetDirectories((Folder() / "params" / "network.dat").string());
  fs::create_directories(Folder() / "params");
  const std::string path = before.GetParamFilePath();
  std::string kept = "// the run parameters of the city\r\n";
  {
    platform::AtomicSave save;
    save.Open(path).Write(FormatDtaParamFile(before));
    save.Commit();
    std::string text;
    platform::ReadWholeFile(path, text);
    kept += text;
    kept.insert(kept.find("RandomSeed"), "MyOwnKey = 12\r\n");
    platform::AtomicSave again;
    again.Open(path).WriteBytes(kept);
    again.Commit();
  }
  CDtaParams after = before;
  session::CProjectFiles files;
  int seed = 0;
  for (auto _ : state) {
    after.RandomSeed = ++seed;  // a change every time
    switch (state.range(0)) {
      case 0: {
        std::string text;
        platform::ReadWholeFile(path, text);
        platform::AtomicSave save;
        save.Open(path).WriteBytes(text);
        if (!save.Commit()) state.SkipWithError("not written");
        break;
      }
      case 1:
        if (files.SaveRunParameters(path, before, after).written.empty()) state.SkipWithError("not written");
        before.RandomSeed = after.RandomSeed;
        break;
      default: {
        platform::AtomicSave save;
        save.Open(path).Write(FormatDtaParamFile(after));
        if (!save.Commit()) state.SkipWithError("not written");
        break;
      }
    }
  }
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(path));
}
BENCHMARK(BM_DtaParamOneKeyChanged)->ArgName("way")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same three in memory, without the file system: the text read (0: a copy), edited (1), or
// formatted anew (2).
void BM_DtaParamOneKeyText(benchmark::State& state) {
  CDtaParams params;
  params.SetDirectories((Folder() / "network.dat").string());
  const std::string text = "// the run parameters of the city\n" + FormatDtaParamFile(params);
  const std::vector<std::string_view> keys{"RandomSeed"};
  std::string out;
  int seed = 0;
  for (auto _ : state) {
    params.RandomSeed = ++seed;
    switch (state.range(0)) {
      case 0: out = text; break;
      case 1:
        if (!EditDtaParamText(text, params, keys, out)) state.SkipWithError("not edited");
        break;
      default: out = FormatDtaParamFile(params); break;
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_DtaParamOneKeyText)->ArgName("way")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
