// The run inputs at city scale, single-threaded:
//   - a day of sensor flows for 5,000 sensors in 5-minute blocks (288 blocks, 1.44 million value
//     lines): a full read, then the 288 window reads of an estimation over the day;
//   - a demand file of 96 blocks (a day in 15-minute tables) of 50,000 OD pairs each: the OD pairs
//     registered from its first block, then LoadDemandFile;
//   - dtaParam.dat written and read back.
// Reports lines per second and, for the full reads, the values kept against the growth of the
// process's peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/SimTime.h"
#include "core/TimeInterval.h"
#include "dtainput/DtaParams.h"
#include "dtainput/ObservationFile.h"
#include "dtainput/OdDemand.h"
#include "dtainput/SurveillanceData.h"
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

// The flows as the store's writer lays them out: a key line, "{", a line per sensor, "}".
void EnsureFlowFile() {
  if (fs::exists(FlowPath())) return;
  CObservationMap day;
  const CSimTime midnight;
  for (int b = 0; b < kObservationBlocks; ++b) {
    std::vector<double>& values = day[CTimeInterval(midnight.value + b * 300, midnight.value + b * 300)];
    values.reserve(kSensors);
    for (int s = 0; s < kSensors; ++s) values.push_back((s * 7 + b * 13) % 180);
  }
  WriteObservationFile(FlowPath(), ObservationValue::WholeCount, day);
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

void BM_DtaParamWriteRead(benchmark::State& state) {
  CDtaParams params;
  params.SetDirectories((Folder() / "network.dat").string());
  for (auto _ : state) {
    params.Write();
    const CReadResult r = params.Read();
    if (!r.IsWhole()) state.SkipWithError("dtaParam.dat not read whole");
  }
}
BENCHMARK(BM_DtaParamWriteRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
