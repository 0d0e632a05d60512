// One iteration of the SPSA calibration (six simulations of the calibration period: three
// replications of theta plus and theta minus, interval by interval, with the SPSA_* logs), on the
// sample over its two hours and on the DTA grid (bench/DtaGridScenario.h, 100 x 100 nodes, 400
// zones) over one hour, with about as many trips as the supply benchmark's grid (each of 8,000
// zone pairs 3 trips a quarter hour: 96,000 an hour) and a sensor on every 100th link. The DTA set
// is the session's (tests/session/SampleSet.h), from the sample's files or
// from the grid's written in their place. Run one scenario per process (--benchmark_filter): the
// peak memory is the process's.
//
// The argument is the most sets that evaluate the iteration side by side (session/SpsaReplicaSets.h):
// 1 runs the six simulations one after another on the set; 8 runs them on the set and five copies
// of it (its network copied in memory, its other inputs loaded from the same files), each on a
// thread of its own (six evaluations use six sets at most).
//
// Counters: iteration_s (one calibration iteration), evaluation_s (a sixth of it), build_s (network,
// inputs, path sets and components), copies_s (making the copies, before the iteration), sets
// (the sets that evaluated), cpu_s (process CPU seconds of the iteration), theta (parameters),
// objective (the first iteration's mean objective value), sensor_units (vehicle units the sensors
// counted in its first evaluation), peak_rss_MB (the whole process: the set and its copies). The
// objective and the sensor units are read from the logs the calibration writes into the run's
// temporary folder (the sample's "output"); a benchmark whose logs are missing ends with an error.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/DtaGridFiles.h"
#include "estimation/SpsaIteration.h"
#include "platform/CLocale.h"
#include "platform/TextFile.h"
#include "session/SpsaReplicaSets.h"
#include "tests/session/SampleSet.h"

namespace {

using session_test::SampleSet;
using Files = std::vector<std::pair<std::string, std::string>>;


double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void PrepareEnvironment() { dta_grid::PrepareRunBenchEnvironment(CORVANE_BENCH_SOURCE_DIR "/..", "corvane-bench-spsa"); }

// The objective and the sensor units of the run just ended, from the logs the calibration writes
// into the run's temporary folder. A log that is not there is no result, never an objective of 0:
// the benchmark then ends with an error (false).
bool ReadResult(const SampleSet& set, benchmark::State& state) {
  std::string logs[3];
  const char* const names[3] = {spsa_run::kFuncValFile, spsa_run::kCalibParamsFile, spsa_run::kFlowFile};
  for (int i = 0; i < 3; ++i) {
    const std::string path = set.params().TmpPath(names[i]);
    if (path.empty() || !platform::ReadWholeFile(path, logs[i]) || logs[i].empty()) {
      state.SkipWithError(("the calibration wrote no " + std::string(names[i])).c_str());
      return false;
    }
  }
  state.counters["objective"] = platform::AtofC(logs[0].c_str());
  // The first line of tmpCalibParams.dat holds the mean with six digits.
  state.counters["objective_6"] = platform::AtofC(logs[1].c_str());
  // The sensors' counts of the first evaluation: the lines before its closing one.
  double units = 0.0;
  std::istringstream flows(logs[2]);
  for (std::string line; std::getline(flows, line) && line.find('-') == std::string::npos;) {
    std::istringstream values(line);
    for (double v = 0; values >> v;) units += v;
  }
  state.counters["sensor_units"] = units;
  return true;
}

void RunIteration(benchmark::State& state, const Files& files, int seconds) {
  const int threads = static_cast<int>(state.range(0));
  PrepareEnvironment();
  const auto built = std::chrono::steady_clock::now();
  auto set = std::make_unique<SampleSet>(files);
  const double buildSeconds = Seconds(built, std::chrono::steady_clock::now());
  set->params().MaxSPSAIter = 1;
  set->estimation().GetOptimizer().SetSeed(1);
  // The silent dialogs make no sound; with the sound on the run ends without its pause.
  SingletonPtr<UserDefinedSettings>::Instance().TurnOnSound.value = 1;
  const std::time_t start = session_test::Today(set->Start());
  CSpsaReplicaSets workers(set->set, nullptr, threads);
  const auto c0 = std::chrono::steady_clock::now();
  state.counters["sets"] = workers.Prepare(6);
  state.counters["copies_s"] = Seconds(c0, std::chrono::steady_clock::now());
  set->estimation().SetSpsaWorkers(&workers);
  bool first = true;
  for (auto _ : state) {
    const double cpu0 = ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    set->estimation().RunSpsaCalibration(start, start + seconds);
    const double iteration = Seconds(t0, std::chrono::steady_clock::now());
    state.SetIterationTime(iteration);
    state.counters["iteration_s"] = iteration;
    state.counters["evaluation_s"] = iteration / 6;
    state.counters["cpu_s"] = ProcessCpuSeconds() - cpu0;
    // A later run on the set starts where the one before left it: the result is the first run's,
    // the same however many runs the timing takes.
    if (first && !ReadResult(*set, state)) break;
    first = false;
  }
  set->estimation().SetSpsaWorkers(nullptr);
  state.counters["build_s"] = buildSeconds;
  state.counters["theta"] = static_cast<double>(set->estimation().GetOptimizer().GetTheta().GetCount());
  state.counters["peak_rss_MB"] = PeakRssMb();
}

void SpsaIterationSample(benchmark::State& state) { RunIteration(state, {}, 2 * 3600); }

void SpsaIterationGrid100(benchmark::State& state) {
  PrepareEnvironment();
  SingletonPtr<UserDefinedSettings> settings;
  RunIteration(state, dta_grid::GridRunFiles(dta_grid::CGridRunShape{}), 3600);
}

// A 30 x 30 grid (36 zones, sensors on every 20th link): the same layout in seconds, for checking
// that one set and six give the same objective.
void SpsaIterationGrid30(benchmark::State& state) {
  PrepareEnvironment();
  SingletonPtr<UserDefinedSettings> settings;
  dta_grid::CGridRunShape shape;
  shape.size = 30;
  shape.destinationsPerZone = 10;
  shape.sensorEveryNthLink = 20;
  RunIteration(state, dta_grid::GridRunFiles(shape), 3600);
}

}  // namespace

BENCHMARK(SpsaIterationGrid30)->Arg(1)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(SpsaIterationSample)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SpsaIterationGrid100)->Arg(1)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
