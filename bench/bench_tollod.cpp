// The toll-station tool on a city expressway's day: 2,000,000 vehicle records over 60 stations
// (GBK names) read, filtered and turned into all six outputs for a whole-day window of 15-minute
// slices. BM_TollStatistics times the tool alone and reports records per second and the bytes
// held per trip kept. BM_TollVersusPandas runs the tool and then the pandas script beside this
// file (tollod_pandas_anchor.py) on the same files, pair by pair, and reports both times and
// their ratio; it is skipped when no Python with pandas is found.
//
// The records, written once: about 5 % enter the day before (they count only in avg_tt.dat),
// and some are there to be dropped: the same station twice, longer than a day, a station the
// table lacks, and implausibly slow trips.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/SimTime.h"
#include "network/TrafficNetwork.h"
#include "platform/CLocale.h"
#include "platform/TextCodec.h"
#include "session/TollStatistics.h"
#include "tollod/TollStationOD.h"
#include "tests/support/TempFiles.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRecords = 2'000'000;
constexpr int kStations = 60;
constexpr double kMetresPerStation = 2000.0;  // stations lie along the road 2 km apart
constexpr int kFirstNode = 100;               // station s is network node kFirstNode + s
constexpr int kSliceMinutes = 15;

fs::path Folder() {
  static const test_files::TempFolder folder("bench-tollod");
  return folder.Root();
}

const std::string& StationName(int s) {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (int i = 0; i < kStations; ++i) n.push_back(platform::Utf8ToGbk(platform::FormatC("收费站%02d", i)));
    return n;
  }();
  return names[s];
}

// The station table and the record file, written on first use.
void WriteInputs() {
  static const bool written = [] {
    std::FILE* names = std::fopen((Folder() / "tollName.dat").c_str(), "wb");
    for (int s = 0; s < kStations; ++s) std::fprintf(names, "%d\t%s\r\n", s, StationName(s).c_str());
    std::fclose(names);

    std::mt19937 random(20260302);
    std::uniform_int_distribution<int> station(0, kStations - 1);
    std::uniform_int_distribution<int> second(0, 86399);
    std::uniform_real_distribution<double> speed(50.0, 110.0);  // km/h
    std::uniform_int_distribution<int> percent(0, 999);  // per mille
    const std::string unknown = platform::Utf8ToGbk("未知站");
    std::FILE* out = std::fopen((Folder() / "records.txt").c_str(), "wb");
    for (int i = 0; i < kRecords; ++i) {
      const int o = station(random);
      int d = station(random);
      const int roll = percent(random);
      if (roll < 5) d = o;                               // the same station twice
      else if (d == o) d = (o + 1) % kStations;
      const double metres = kMetresPerStation * std::abs(d - o);
      int travel = static_cast<int>(metres * 3.6 / speed(random)) + 30;
      if (roll >= 5 && roll < 10) travel = 86400 + 600;         // longer than a day
      if (roll >= 10 && roll < 20) travel = travel * 20 + 600;  // implausibly slow
      const int entryDay = roll >= 20 && roll < 70 ? 1 : 2;     // March 1 or 2, 2026
      const int entrySecond = second(random);
      const int exitDay = entryDay + (entrySecond + travel) / 86400;
      const int exitSecond = (entrySecond + travel) % 86400;
      const std::string& exitName = roll >= 70 && roll < 75 ? unknown : StationName(d);
      std::fprintf(out, "%s 2026-03-%02d %02d:%02d:%02d %s 2026-03-%02d %02d:%02d:%02d %d\r\n", exitName.c_str(),
                   exitDay, exitSecond / 3600, exitSecond / 60 % 60, exitSecond % 60, StationName(o).c_str(), entryDay,
                   entrySecond / 3600, entrySecond / 60 % 60, entrySecond % 60, 1 + roll % 4);
    }
    std::fclose(out);
    return true;
  }();
  (void)written;
}

// The expressway as the tool sees it: one node per station, path lengths along the line.
class LineLengths : public ITollRouteLength {
 public:
  std::optional<double> BestPathLength(int originNode, int destinationNode) override {
    return kMetresPerStation * std::abs(destinationNode - originNode);
  }
};

CTrafficNetwork& Stations() {
  static CTrafficNetwork network;
  static const bool built = [] {
    for (int s = 0; s < kStations; ++s) {
      CNode node;
      node.id = kFirstNode + s;
      node.name = StationName(s);
      network.AddNode(node);
    }
    return true;
  }();
  (void)built;
  return network;
}

CTimeInterval Day() {
  CSimTime start, end;
  start.SetDateTime(2026, 3, 2, 0, 0, 0);
  end.SetDateTime(2026, 3, 2, 23, 59, 0);
  return CTimeInterval(start.value, end.value);
}

struct RunFigures {
  long long kept = 0;
  double tripBytes = 0;
};

// One command's work: read, filter, every output.
RunFigures RunTool() {
  LineLengths lengths;
  CTollStationOD tool;
  tool.SetTimeSlices(Day(), kSliceMinutes);
  tool.SetContext(nullptr, &Stations(), nullptr);
  tool.SetRouteLength(&lengths);
  tool.ReadTollVehicleRecords((Folder() / "records.txt").string(), true);
  const CWriteResult written = tool.WriteOdForMatlab((Folder() / "tollOD.dat").string());
  if (!written.ok) std::fprintf(stderr, "%s\n", written.ErrorText().c_str());
  RunFigures f;
  f.kept = tool.GetReadSummary().kept;
  for (const auto& [date, trips] : tool.TripsByDate()) f.tripBytes += trips.capacity() * sizeof(TollTripRecord);
  return f;
}

void BM_TollStatistics(benchmark::State& state) {
  WriteInputs();
  RunFigures f;
  for (auto _ : state) f = RunTool();
  state.counters["records_per_s"] =
      benchmark::Counter(static_cast<double>(kRecords) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["trips_kept"] = static_cast<double>(f.kept);
  state.counters["bytes_per_trip"] = f.kept > 0 ? f.tripBytes / f.kept : 0;
}
BENCHMARK(BM_TollStatistics)->Unit(benchmark::kMillisecond)->Iterations(3);

// The document's command past its dialogs (session::CountTollRecords, with the context the
// command gives the tool) against the tool's own calls, pair by pair in one run: the command
// adds no pass over the records, so the ratio stays near 1.
double RunCommandPass() {
  LineLengths lengths;
  CTollStationOD tool;
  tool.SetTimeSlices(Day(), kSliceMinutes);
  tool.SetContext(nullptr, &Stations(), nullptr);
  tool.SetRouteLength(&lengths);
  const auto start = std::chrono::steady_clock::now();
  const session::CTaskResult result = session::CountTollRecords(tool, (Folder() / "records.txt").string());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result.Completed() ? seconds : -1;
}

void BM_TollCommandVersusTool(benchmark::State& state) {
  WriteInputs();
  std::vector<double> ratios;
  double toolSeconds = 0, commandSeconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    RunTool();
    const double tool = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double command = RunCommandPass();
    if (command < 0) {
      state.SkipWithError("the command's pass failed");
      return;
    }
    state.SetIterationTime(command);
    toolSeconds += tool;
    commandSeconds += command;
    ratios.push_back(command / tool);
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["tool_s"] = toolSeconds / state.iterations();
  state.counters["command_s"] = commandSeconds / state.iterations();
  state.counters["median_command_over_tool"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
}
BENCHMARK(BM_TollCommandVersusTool)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// A Python that has pandas: Debian's interpreter first (python3-pandas), then the one on PATH.
std::optional<std::string> PandasPython() {
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    const std::string probe = std::string(python) + " -c 'import pandas' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return std::string(python);
  }
  return std::nullopt;
}

// Runs the anchor and gives its own timing of the work, negative when it failed.
double RunPandas(const std::string& python) {
  const std::string script = std::string(CORVANE_BENCH_SOURCE_DIR) + "/tollod_pandas_anchor.py";
  const std::string command = python + " " + script + " " + Folder().string() + " 2026-03-02 0 86340 " +
                              std::to_string(kSliceMinutes * 60) + " " + std::to_string(kMetresPerStation);
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  double seconds = -1;
  char line[256];
  while (std::fgets(line, sizeof line, pipe) != nullptr) std::sscanf(line, "seconds=%lf", &seconds);
  return ::pclose(pipe) == 0 ? seconds : -1;
}

void BM_TollVersusPandas(benchmark::State& state) {
  const std::optional<std::string> python = PandasPython();
  if (!python) {
    state.SkipWithError("skipped: no python3 with pandas (Debian: python3-pandas)");
    return;
  }
  WriteInputs();
  double toolSeconds = 0, pandasSeconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    RunTool();
    const double tool = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double pandas = RunPandas(*python);
    if (pandas < 0) {
      state.SkipWithError("the pandas script failed");
      return;
    }
    state.SetIterationTime(tool);
    toolSeconds += tool;
    pandasSeconds += pandas;
  }
  state.counters["tool_s"] = toolSeconds / state.iterations();
  state.counters["pandas_s"] = pandasSeconds / state.iterations();
  state.counters["pandas_over_tool"] = toolSeconds > 0 ? pandasSeconds / toolSeconds : 0;
}
BENCHMARK(BM_TollVersusPandas)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(false);

}  // namespace
