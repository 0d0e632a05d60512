// The session's tasks run as the application runs them: on a worker thread, with the run feedback
// between the worker and its watcher.
//
//   BM_Cancel/<task>/<scenario>  the time from the cancel flag to the worker's end, for a cancel
//                                raised while the set is prepared and at several points of the
//                                task's loop (task 5: estimation and prediction; task 6: the output
//                                run), on the DTA grid: 100 x 100 nodes, 400 zones, 100,000 trips an
//                                hour (each zone to 25 others, 2 or 3 trips a pair each quarter
//                                hour), a sensor on every 100th link, over one hour
//   BM_Task5Overhead/<scenario>  task 5 through the session (preparation, the run checks, the
//                                feedback, the stage texts) against the engine's own steps on a set
//                                prepared alike and driven by hand, side by side: pairs of runs,
//                                alternating which goes first
//   BM_Task5Grid/<u_turns>/<paths_given>
//                                task 5 once on that grid, its U-turns served by no lane (0) or
//                                prohibited (2), its path sets read from paths.dat (1) or generated
//                                by the task (0): task_peak_MB, the peak of resident memory over
//                                the task alone; one argument per process
//
//   BM_ObservationSave/<edit>   what a save does to flow.dat and speed.dat, read, edited in place
//                                and written (to files beside them), against a plain read of both
//                                files into values and their bytes written back (edit 0): a sensor
//                                deleted (1, every value after it moves), a flow and a speed typed
//                                (2); on the grid of 100 x 100 nodes with a sensor on every 10th
//                                link (3,960 sensors) over a day of quarter hours (96 blocks;
//                                flow.dat 4.6 MB, speed.dat 5.3 MB)
//
//   BM_OutputRecords/<records>/<outside>
//                                a run's output writing as its writers append it, record by record,
//                                into the output folder of the project at work (its reach held, as
//                                a run holds it while it writes): inside the project (outside 0), or
//                                a folder beside it the user granted to it ("../OUT", 1); blocks (0), per OD
//                                interval one block of every sensor's flow, lane-group flow and
//                                speed as 仿真数据输出 writes flow.dat, lgFlow.dat and speed.dat, 4,000
//                                sensors (about 60 kB a block), 96 intervals; lines (1), the short
//                                records of the SPSA logs and est_packets.dat, one line each, 20,000
//                                spread over four files; aside 0 straight into the outputs, 1 as a
//                                run writes them: into files beside them, all put in place in one
//                                commit at the end (synced, read back for the save's record,
//                                renamed). Counters: appends, MB, per_append_us.
//
// Scenarios: sample (examples/sample, two hours) and grid. Counters: latency_<i>_s per cancel
// point, latency_max_s and latency_median_s; session_s, engine_s and overhead (the median of the
// pairs' ratios minus 1), the same in process CPU seconds (_cpu); build_s (writing the grid's files
// and generating its path sets once).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/DtaGridFiles.h"
#include "core/RunFeedback.h"
#include "dtainput/DtaParams.h"
#include "dtainput/ObservationFile.h"
#include "netfiles/WriteResult.h"
#include "network/Sensor.h"
#include "platform/AtomicSave.h"
#include "platform/FileStamp.h"
#include "platform/Path.h"
#include "platform/WriteDoor.h"
#include "session/ObservationTables.h"
#include "session/ProjectFiles.h"
#include "session/ProjectReach.h"
#include "session/SensorInputFiles.h"
#include "session/TaskRunner.h"
#include "tests/session/SampleSet.h"
#include "tests/support/ScopedUserSettings.h"

namespace {

using Clock = std::chrono::steady_clock;
using session_test::SampleSet;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// `bytes` as the whole file at `path`, committed as the owner of the files beside a network commits.
bool WriteWhole(const std::string& path, std::string bytes) {
  const std::vector<session::CPlannedFile> files{
      {session::ProjectFile::kSensorFlows, path, platform::StampOf(path), false, std::move(bytes), {}}};
  return session::CommitPlanned(files, {}).ok;
}

// CPU seconds of the whole process (every thread): on a shared machine steadier than the wall.
double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Wall and CPU seconds of one run.
struct Timing {
  double wall = 0.0;
  double cpu = 0.0;
};

// A "Vm...:" line of /proc/self/status in megabytes; 0 where there is none.
double StatusMegabytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::strtod(line.c_str() + std::strlen(key), nullptr) / 1024.0;
  return 0.0;
}

double PeakRssMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

void PrepareEnvironment() { dta_grid::PrepareRunBenchEnvironment(CORVANE_BENCH_SOURCE_DIR "/..", "corvane-bench-session"); }

// The grid's run folder, with the path sets generated once and kept as its paths.dat.
struct GridRun {
  dta_grid::RunFiles files;
  double buildSeconds = 0.0;
};

const GridRun& TheGrid() {
  static const GridRun grid = [] {
    PrepareEnvironment();
    SingletonPtr<UserDefinedSettings> settings;
    const auto t0 = Clock::now();
    GridRun run;
    dta_grid::CGridRunShape shape;
    shape.destinationsPerZone = 25;
    shape.tripsA = 2;
    shape.tripsB = 3;
    run.files = dta_grid::GridRunFiles(shape);
    SampleSet first(run.files, true);
    run.files.emplace_back("paths.dat", first.folder.Read("paths.dat"));
    run.buildSeconds = Seconds(t0, Clock::now());
    return run;
  }();
  return grid;
}

dta_grid::RunFiles FilesOf(bool grid) { return grid ? TheGrid().files : dta_grid::RunFiles{}; }

// Runs the task on a worker; once its loop has a total (or, for delay < 0, |delay| seconds after
// the start, while the set is prepared) and `delay` seconds more have passed, raises the cancel.
// The time from the flag to the worker's end.
double CancelLatency(bool grid, int code, double delay) {
  SampleSet s(FilesOf(grid), false);
  CRunFeedback feedback;
  std::thread worker([&] { session::RunTask(code, s.set, feedback); });
  const auto started = Clock::now();
  if (delay >= 0.0) {
    while (feedback.GetTotal() == 0 && !feedback.HasEnded()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(std::abs(delay)));
  (void)started;
  const auto flag = Clock::now();
  feedback.RequestCancel();
  worker.join();
  return Seconds(flag, Clock::now());
}

void BM_Cancel(benchmark::State& state) {
  PrepareEnvironment();
  const int code = static_cast<int>(state.range(0));
  const bool grid = state.range(1) != 0;
  if (grid) TheGrid();
  // While the set is prepared, then early in the loop, in its middle and later on.
  const std::vector<double> delays = grid ? std::vector<double>{-0.5, 0.2, 1.0, 3.0, 7.0} : std::vector<double>{-0.02, 0.01, 0.1, 0.3};
  std::vector<double> latencies;
  for (auto _ : state) {
    for (std::size_t i = 0; i < delays.size(); ++i) {
      latencies.push_back(CancelLatency(grid, code, delays[i]));
      state.counters["latency_" + std::to_string(i) + "_s"] = latencies.back();
    }
    state.SetIterationTime(*std::max_element(latencies.begin(), latencies.end()));
  }
  state.counters["latency_max_s"] = *std::max_element(latencies.begin(), latencies.end());
  state.counters["latency_median_s"] = Median(latencies);
  state.counters["cancels"] = static_cast<double>(latencies.size());
  if (grid) state.counters["build_s"] = TheGrid().buildSeconds;
}
BENCHMARK(BM_Cancel)->ArgsProduct({{5, 6}, {0, 1}})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Task 5 through the session, and the engine's own steps for the same work on a set prepared
// alike: the set prepared, the earlier outputs deleted, per interval an estimation and a
// prediction, Est_demand.dat.
Timing SessionTask5(bool grid) {
  SampleSet s(FilesOf(grid), false);
  CRunFeedback feedback;
  const auto t0 = Clock::now();
  const double c0 = ProcessCpuSeconds();
  session::RunTask(session::kTaskEstimationPrediction, s.set, feedback);
  return {Seconds(t0, Clock::now()), ProcessCpuSeconds() - c0};
}

Timing EngineTask5(bool grid) {
  SampleSet s(FilesOf(grid), false);
  const auto t0 = Clock::now();
  const double c0 = ProcessCpuSeconds();
  s.set.PrepareDtaSystem(false);
  s.RunEstimationWindows();
  return {Seconds(t0, Clock::now()), ProcessCpuSeconds() - c0};
}

void BM_Task5Overhead(benchmark::State& state) {
  PrepareEnvironment();
  const bool grid = state.range(0) != 0;
  if (grid) TheGrid();
  const int pairs = grid ? 3 : 15;
  std::vector<double> sessionTimes, engineTimes, ratios, sessionCpu, engineCpu, cpuRatios;
  for (auto _ : state) {
    for (int i = 0; i < pairs; ++i) {
      Timing a, b;
      if (i % 2 == 0) {
        a = SessionTask5(grid);
        b = EngineTask5(grid);
      } else {
        b = EngineTask5(grid);
        a = SessionTask5(grid);
      }
      sessionTimes.push_back(a.wall);
      engineTimes.push_back(b.wall);
      ratios.push_back(a.wall / b.wall);
      sessionCpu.push_back(a.cpu);
      engineCpu.push_back(b.cpu);
      cpuRatios.push_back(a.cpu / b.cpu);
    }
    state.SetIterationTime(Median(sessionTimes));
  }
  state.counters["session_s"] = Median(sessionTimes);
  state.counters["engine_s"] = Median(engineTimes);
  state.counters["overhead"] = Median(ratios) - 1.0;
  state.counters["session_cpu_s"] = Median(sessionCpu);
  state.counters["engine_cpu_s"] = Median(engineCpu);
  state.counters["overhead_cpu"] = Median(cpuRatios) - 1.0;
  state.counters["pairs"] = static_cast<double>(ratios.size());
}
BENCHMARK(BM_Task5Overhead)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Task 5 once through the session on the grid of BM_Task5Overhead whose U-turns no lane serves
// (u_turns 0) or a prohibition closes (2), with its path sets generated beforehand as its paths.dat
// (paths_given 1) or by the task (0): the peak of resident memory over the task alone (the
// high-water mark reset before it starts) and over the process. Run each in a process of its own:
// the process's peak takes in whatever ran before. The turns no lane serves must cost no more than
// the same turns prohibited.
void BM_Task5Grid(benchmark::State& state) {
  PrepareEnvironment();
  const auto uTurns = static_cast<dta_grid::UTurns>(state.range(0));
  const bool given = state.range(1) != 0;
  static std::map<std::pair<dta_grid::UTurns, bool>, dta_grid::RunFiles> made;
  dta_grid::RunFiles& files = made[{uTurns, given}];
  if (files.empty()) {
    SingletonPtr<UserDefinedSettings> settings;
    dta_grid::CGridRunShape shape;
    shape.destinationsPerZone = 25;
    shape.tripsA = 2;
    shape.tripsB = 3;
    shape.uTurns = uTurns;
    files = dta_grid::GridRunFiles(shape);
    if (given) {
      SampleSet first(files, true);
      files.emplace_back("paths.dat", first.folder.Read("paths.dat"));
    }
  }
  double taskPeak = 0.0;
  for (auto _ : state) {
    SampleSet s(files, false);
    // The high-water mark of resident memory starts again from what the process holds now.
    if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", clear);
      std::fclose(clear);
    }
    CRunFeedback feedback;
    const auto t0 = Clock::now();
    session::RunTask(session::kTaskEstimationPrediction, s.set, feedback);
    state.SetIterationTime(Seconds(t0, Clock::now()));
    taskPeak = std::max(taskPeak, StatusMegabytes("VmHWM:"));
  }
  state.counters["task_peak_MB"] = taskPeak;
  state.counters["process_peak_MB"] = PeakRssMegabytes();
}
BENCHMARK(BM_Task5Grid)
    ->ArgNames({"u_turns", "paths_given"})
    ->ArgsProduct({{0, 2}, {1, 0}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The grid's network with its sensors, and its folder with flow.dat and speed.dat.
struct ObservationGrid {
  dta_grid::CDtaGridScenario grid;
  test_files::TempFolder folder{"bench-observation-save"};
  CDtaParams params;
  double megabytes = 0.0;
};

ObservationGrid& TheObservationGrid() {
  // Destroyed at exit, with its folder.
  static const std::unique_ptr<ObservationGrid> made = [] {
    PrepareEnvironment();
    SingletonPtr<UserDefinedSettings> settings;
    auto g = std::make_unique<ObservationGrid>();
    g->grid = dta_grid::BuildDtaGrid(100, 5);
    const int sensors = dta_grid::AddGridSensors(*g->grid.network, 10);
    constexpr int kDay = 96;
    const std::string flows = test_files::Crlf(dta_grid::GridObservationFile(sensors, kDay, 60.0));
    const std::string speeds = test_files::Crlf(dta_grid::GridObservationFile(sensors, kDay, 12.5));
    test_files::WriteBytes(g->folder.Path("flow.dat"), flows);
    test_files::WriteBytes(g->folder.Path("speed.dat"), speeds);
    g->megabytes = static_cast<double>(flows.size() + speeds.size()) / 1e6;
    g->params.SetDirectories(g->folder.Path("grid.dat"));
    return g;
  }();
  return *made;
}

void BM_ObservationSave(benchmark::State& state) {
  ObservationGrid& g = TheObservationGrid();
  CTrafficNetwork& net = *g.grid.network;
  const std::string flowPath = g.folder.Path("flow.dat");
  const std::string speedPath = g.folder.Path("speed.dat");
  const int edit = static_cast<int>(state.range(0));
  session::CFiledPositions filed;
  filed.NoteRead(net);
  CObservationTables typed;
  if (edit == 1) {
    // A sensor early in the list: nearly every value moves. It stays deleted: this edit runs last.
    if (CSensor* sensor = net.FindSensor(10)) net.DeleteSensor(sensor);
  } else if (edit == 2) {
    CSimTime start;
    start.SetSecondsOfDay(dta_grid::kGridRunStart + 900 * 40);
    const CTimeInterval interval(start.value, start.value + 900);
    typed.EnteredSensorFlows[interval][2000] = 77;
    typed.EnteredSpeeds[interval][2000] = 7.75;
  }
  for (auto _ : state) {
    if (edit == 0) {
      // What any save of the files costs at the least: each read as the runs read it, and its
      // bytes written back as they are.
      for (const auto& [path, conversion] : {std::pair(flowPath, ObservationValue::WholeCount),
                                             std::pair(speedPath, ObservationValue::Real)}) {
        CObservationMap map;
        CObservationIndex index;
        ReadObservationFile(path, conversion, 0, true, map, index);
        benchmark::DoNotOptimize(WriteWhole(path + ".plain", test_files::ReadBytes(path)));
      }
      continue;
    }
    const session::CPositionalSave save = session::PlanPositionalSave(g.params, net, filed, typed);
    for (const session::CPositionalSave::File& file : save.files)
      benchmark::DoNotOptimize(WriteWhole(file.path + ".edited", file.bytes));
    if (save.files.size() != 2) state.SkipWithError("the save planned no edit of both files");
  }
  state.counters["MB"] = g.megabytes;
  state.counters["MB_per_s"] = benchmark::Counter(g.megabytes, benchmark::Counter::kIsIterationInvariantRate);
}
// The records of BM_OutputRecords, written into `folder`.
struct OutputRecords {
  std::vector<std::pair<std::string, std::string>> appends;  // file, record
  double megabytes = 0.0;
};

OutputRecords MakeOutputRecords(const std::string& folder, bool lines) {
  OutputRecords records;
  if (lines) {
    const char* const files[] = {"SPSA_funcEval.dat", "SPSA_funcVal.dat", "tmpCalibParams.dat", "est_packets.dat"};
    for (int i = 0; i < 20'000; ++i)
      records.appends.emplace_back(platform::JoinPath(folder, files[i % 4]),
                                   std::to_string(i).append("\t0.125\t17.5\t3\t").append(std::to_string(i * 7 % 1000)).append("\n"));
  } else {
    constexpr int kSensors = 4'000;
    for (int interval = 0; interval < 96; ++interval) {
      for (const char* name : {"flow.dat", "lgFlow.dat", "speed.dat"}) {
        std::string block = std::to_string(25'200 + interval * 900).append("\n{\n");
        // Appended piece by piece: GCC's -Wrestrict misreads "literal" + temporary in Release builds.
        for (int sensor = 0; sensor < kSensors; ++sensor)
          block.append("\t").append(std::to_string(sensor)).append("\t")
              .append(std::to_string((sensor * 37 + interval) % 900)).append(".25\n");
        block += "}\n";
        records.appends.emplace_back(platform::JoinPath(folder, name), std::move(block));
      }
    }
  }
  for (const auto& [file, text] : records.appends) records.megabytes += static_cast<double>(text.size()) / 1e6;
  return records;
}

void BM_OutputRecords(benchmark::State& state) {
  test_files::TempFolder base("bench-output-records");
  const std::string project = base.Path("P");
  // Inside the project, or in a folder beside it that the user granted to it ("../OUT").
  const bool outside = state.range(1) != 0;
  const std::string output = outside ? project + "/../OUT" : project + "/output";
  std::filesystem::create_directories(project);
  std::filesystem::create_directories(output);
  // The grant goes into a settings home of the benchmark's own.
  const test_settings::ScopedSettingsHome home;
  if (outside) session::CProjectReach::OfFolder(project).Grant({output});
  const OutputRecords records = MakeOutputRecords(output, state.range(0) != 0);
  // Appended as they come, or written aside and put in place together at the end, as a run does.
  const bool aside = state.range(2) != 0;
  // The run's project at work: the door lets the run's files through its folder and its grants.
  const platform::WriteReachScope reach(session::WriteReachOfFolder(project));
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& entry : std::filesystem::directory_iterator(output)) std::filesystem::remove(entry.path());
    state.ResumeTiming();
    if (!aside) {
      for (const auto& [file, text] : records.appends)
        if (!AppendRecordTo(file, text).ok) state.SkipWithError("a record was not written");
      continue;
    }
    // As a run writes them: each output aside, all put in place together once the run has finished.
    platform::AtomicSave save;
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& [file, text] : records.appends) {
      auto it = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == file; });
      if (it == files.end()) it = files.insert(files.end(), {file, save.OpenAside(file, platform::AtomicSave::Aside::kReplacing)});
      if (!AppendRecordTo(it->second, text).ok) state.SkipWithError("a record was not written");
    }
    if (!save.Commit()) state.SkipWithError("the outputs were not put in place");
  }
  state.counters["appends"] = static_cast<double>(records.appends.size());
  state.counters["MB"] = records.megabytes;
  state.counters["per_append_us"] = benchmark::Counter(static_cast<double>(records.appends.size()) * 1e-6,
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_OutputRecords)
    ->ArgNames({"records", "outside", "aside"})
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({0, 1, 0})
    ->Args({0, 0, 1})
    ->Args({1, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_ObservationSave)
    ->ArgName("edit")
    ->Arg(0)
    ->Arg(2)
    ->Arg(1)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
