// One OD estimation pass and one OD prediction on a city-sized problem: the DTA grid of 75 x 75
// nodes with a zone at every 5th node each way (225 zones, 50,400 zone pairs, P = 50,000 of them
// registered), S = 2,000 sensors on distinct links at random places, the path sets of every
// destination generated once, free-flow link times; the DTA set loaded from a run folder of the
// grid as a run loads it.
//
//   BM_AssignmentMatrix   one assignment matrix (the window's own departures)
//   BM_EstimationPass/changing
//                         COdEstimator::EstimateOd: five assignment matrices (the window and the
//                         four before it, all with estimates) and the bounded least-squares solve
//                         of the (P + S) x P problem from the previous estimate; with the history's
//                         free-flow times (0), or with times that change from period to period (1),
//                         which the matrices must look up along every path for each interval bound
//   BM_EstimationSolve    the solve alone
//   BM_PredictionStep     COdEstimator::PredictOd over a 30-minute horizon (two OD intervals)
//
//   BM_SampleRun/run/ids
//                         one run of examples/sample from its files, as the window starts it (the
//                         set prepared by the run): run 0 the animation's preparation, 1 RLS,
//                         2 SPSA, 3 the estimation and prediction, 4 and 5 the two output runs,
//                         6 the on-line correction, 7 the area signal optimisation, 8 Webster's
//                         timing; ids 0 the sample as numbered, 1 with segment 12 spelt 100,000 and
//                         sensors 3 and 4 spelt 5 and 9, 2 with a node, a segment and a lane spelt
//                         past 4,000,000 (tests/session/SpeltSample.h). The time is the process's
//                         CPU time (the runs' threads too); a run costs what it costs on the sample
//                         as numbered, however its ids are spelt. SPSA and the area optimisation
//                         take CORVANE_BENCH_SPSA_ITERATIONS iterations (3 unless set; the sample's
//                         own 100 for the whole run).
//
// BM_AssignmentMatrix, BM_EstimationPass, BM_EstimationSolve and BM_PredictionStep also count the
// process's CPU time per iteration, every thread's (cpu_ms, of which system_ms in the kernel), and
// cores, the CPU time over the wall time: the loops' threads must not take more CPU than the work
// they do, on a machine shared with others or on a battery.
//
// BM_EstimationPass also prints one "key=value" line: the system's shape, the time of building it
// (matrices) and of solving it alone. With CORVANE_ESTIMATION_SYSTEM=PREFIX it writes the system it
// solved in the "lsqr-anchor system v1" format (PREFIX.txt), our solution (PREFIX.x.txt) and the
// point the solve started from (PREFIX.start.txt), so that bench/estimation_side_by_side.py can run
// SciPy's bounded solvers on exactly the same numbers from the same start.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DtaGridScenario.h"
#include "core/BoundedLeastSquares.h"
#include "core/RunFeedback.h"
#include "core/RegularisedLeastSquares.h"
#include "dtainput/DtaParams.h"
#include "dtainput/OdDemand.h"
#include "dtainput/SurveillanceData.h"
#include "estimation/AssignmentMatrixBuilder.h"
#include "estimation/OdEstimator.h"
#include "network/Sensor.h"
#include "network/UserDefinedSettings.h"
#include "paths/LinkTimeTable.h"
#include "paths/PathTable.h"
#include "platform/Path.h"
#include "platform/SingletonPtr.h"
#include "session/DtaSet.h"
#include "session/EstimationTasks.h"
#include "session/TaskRunner.h"
#include "tests/dtainput/DtaParamWrite.h"
#include "tests/session/SpeltSample.h"
#include "tests/support/TempFiles.h"

namespace {

constexpr int kGrid = 75;
constexpr int kZoneStep = 5;
constexpr int kPairs = 50000;
constexpr int kSensors = 2000;
constexpr int kInterval = 900;
const int kSeven = 7 * 3600;

std::filesystem::path Folder() {
  static const std::filesystem::path folder = [] {
    auto f = std::filesystem::temp_directory_path() / "corvane-bench-estimation";
    std::filesystem::create_directories(f);
    return f;
  }();
  return folder;
}

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The process's CPU time over the timed iterations, every thread's, and the wall time they took
// (the pauses of the timing included: they only remove a window's entries).
class ProcessCpu {
 public:
  ProcessCpu() : user_(UserSeconds()), system_(SystemSeconds()), wall_(std::chrono::steady_clock::now()) {}

  void Count(benchmark::State& state) const {
    const double user = UserSeconds() - user_;
    const double system = SystemSeconds() - system_;
    const double wall = Seconds(wall_);
    const auto perIteration = benchmark::Counter::kAvgIterations;
    state.counters["cpu_ms"] = benchmark::Counter(1e3 * (user + system), perIteration);
    state.counters["system_ms"] = benchmark::Counter(1e3 * system, perIteration);
    state.counters["cores"] = wall > 0.0 ? (user + system) / wall : 0.0;
  }

 private:
  static rusage Usage() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage;
  }
  static double InSeconds(const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); }
  static double UserSeconds() { return InSeconds(Usage().ru_utime); }
  static double SystemSeconds() { return InSeconds(Usage().ru_stime); }

  const double user_;
  const double system_;
  const std::chrono::steady_clock::time_point wall_;
};

CTimeInterval Window(int k) {
  const std::time_t s = CSimTime().value + kSeven + k * kInterval;
  return CTimeInterval(s, s + kInterval);
}

// The grid with sensors on distinct links, anywhere along their segment.
dta_grid::CDtaGridScenario GridWithSensors(std::mt19937& random) {
  ::setenv("XDG_CONFIG_HOME", Folder().c_str(), 1);
  dta_grid::CDtaGridScenario grid = dta_grid::BuildDtaGrid(kGrid, kZoneStep);
  CTrafficNetwork& net = *grid.network;
  std::vector<int> links(static_cast<std::size_t>(net.GetLinkCount()));
  for (std::size_t i = 0; i < links.size(); ++i) links[i] = static_cast<int>(i);
  std::shuffle(links.begin(), links.end(), random);
  std::uniform_real_distribution<double> position(0.05, 0.95);
  for (int i = 0; i < kSensors; ++i) {
    CSensor s;
    s.id = net.FirstFreeSensorId();
    net.MarkSensorId(s.id);
    s.segment = net.FindLink(links[static_cast<std::size_t>(i)])->segments.front();
    s.position = position(random);
    net.AddSensor(s);
  }
  return grid;
}

// The grid's DTA set, loaded from a run folder as a run loads it: the default run parameters, a
// demand file that registers the first P zone pairs, the default link travel times written and
// read, the path sets of every destination generated.
std::unique_ptr<CDtaSet> PreparedSet(CTrafficNetwork& net) {
  for (const char* name : {"dtaParam.dat", "demand.dat", "linktime.dat", "paths.dat"}) std::filesystem::remove(Folder() / name);
  CDtaParams defaults;
  defaults.SetDirectories((Folder() / "grid.dat").string());
  test_params::WriteWholeDtaParamFile(defaults);
  std::string demand = "25200 0 1.0\n{\n";
  unsigned index = 0;
  for (const CZone& o : net.Zones())
    for (const CZone& d : net.Zones())
      if (o.id != d.id && index < kPairs) {
        demand += "\t{" + std::to_string(o.id) + " " + std::to_string(d.id) + " 0}\n";
        ++index;
      }
  test_files::WriteBytes(Folder() / "demand.dat", test_files::Crlf(demand + "}\n"));
  auto set = std::make_unique<CDtaSet>(net);
  set->NetworkPath = (Folder() / "grid.dat").string();
  const auto t0 = std::chrono::steady_clock::now();
  set->PrepareDtaSystem(false);
  std::printf("set-up: path sets of %zu destinations in %.1f s\n", set->GetPathTable()->GetDestinations().size(), Seconds(t0));
  return set;
}

struct World {
  World()
      : grid(GridWithSensors(random)),
        set(PreparedSet(*grid.network)),
        builder(*set->GetAssignmentMatrixBuilder()),
        estimator(*set->GetOdEstimator()) {
    // A demand, the estimates of the four windows before W = Window(0) near it, and W's counts
    // from the window's own departures and the earlier ones still under way, with noise.
    const std::size_t pairs = set->GetOdDemand()->GetOdPairCount();
    std::uniform_real_distribution<double> cell(0.0, 12.0);
    std::normal_distribution<double> noise(0.0, 1.0);
    truth.resize(pairs);
    for (double& v : truth) v = random() % 5 == 0 ? 0.0 : cell(random);
    for (int k = 1; k <= COdEstimator::kLag; ++k) {
      std::vector<double> earlier(truth);
      for (double& v : earlier) v = std::max(0.0, v * (1.0 + 0.1 * noise(random)));
      estimator.SetEstimate(Window(-k), earlier);
    }
    std::vector<double> counts(kSensors, 0.0);
    for (int k = 0; k <= COdEstimator::kLag; ++k) {
      CIterableSparseMatrix a;
      builder.BuildAssignmentMatrix(Window(0), Window(-k), static_cast<int>(pairs), kSensors, a);
      if (k == 0) entries = a.GetStoredEntryCount();
      for (int i = 0; i < kSensors; ++i)
        for (const CSparseMatrix::Entry& e : a.RowEntries(i)) counts[static_cast<std::size_t>(i)] += e.value * truth[static_cast<std::size_t>(e.column)];
    }
    for (double& c : counts) c = std::max(0.0, c * (1.0 + 0.05 * noise(random)));
    const std::time_t s = Window(0).GetStartSeconds();
    set->GetSurveillanceData()->SensorFlows()[CTimeInterval(s, s)] = counts;
  }

  // The history's link times: the free-flow times of the default file, or times that change from
  // period to period (up to 30 % above free flow, in a pattern that moves along the links).
  void SetChangingTimes(bool changing) {
    CLinkTimeTable& times = *set->GetLinkTimeTable();
    const CDtaParams& params = *set->GetParams();
    std::filesystem::remove(Folder() / "linktime.dat");
    times.ReadLinkTimeFile(platform::JoinPath(params.InputDirectory, params.HistTTFile));
    if (!changing) return;
    const int kind = times.GetHistoricalKind();
    for (int l = 0; l < grid.network->GetLinkCount(); ++l)
      for (int p = 0; p < times.GetHistoryPeriodCount(); ++p)
        times.AddRecord(kind, l, l, p, times.GetFreeFlowTime(l) * (1.0 + 0.1 * ((p + l) % 4)));
  }

  SingletonPtr<UserDefinedSettings> settings;
  std::mt19937 random{20240611};
  dta_grid::CDtaGridScenario grid;
  std::unique_ptr<CDtaSet> set;
  CAssignmentMatrixBuilder& builder;
  COdEstimator& estimator;
  std::vector<double> truth;
  std::size_t entries = 0;
};

World& TheWorld() {
  static World world;
  return world;
}

void WriteSystem(const std::string& prefix, const COdEstimationSystem& system, const std::vector<double>& x) {
  std::ofstream out(prefix + ".txt");
  out << "# lsqr-anchor system v1\n# one OD estimation pass: P pairs, S sensors, [diag(w_od); diag(w_m) A_0]\n";
  out << system.matrix.GetRows() << ' ' << system.matrix.GetCols() << ' ' << system.matrix.GetStoredEntryCount() << '\n';
  char line[96];
  for (int i = 0; i < system.matrix.GetRows(); ++i)
    for (const CSparseMatrix::Entry& e : system.matrix.RowEntries(i)) {
      std::snprintf(line, sizeof line, "%d %d %.17g\n", i, e.column, e.value);
      out << line;
    }
  for (int i = 0; i < system.matrix.GetRows(); ++i) {
    std::snprintf(line, sizeof line, "%.17g 1\n", i < static_cast<int>(system.rhs.size()) ? system.rhs[static_cast<std::size_t>(i)] : 0.0);
    out << line;
  }
  const auto writeVector = [&](const std::string& path, const std::vector<double>& v) {
    std::ofstream file(path);
    file << v.size() << '\n';
    for (double e : v) {
      std::snprintf(line, sizeof line, "%.17g\n", e);
      file << line;
    }
  };
  writeVector(prefix + ".x.txt", x);
  writeVector(prefix + ".start.txt", system.start);
}

void BM_AssignmentMatrix(benchmark::State& state) {
  World& w = TheWorld();
  CIterableSparseMatrix a;
  const ProcessCpu cpu;
  for (auto _ : state) {
    w.builder.BuildAssignmentMatrix(Window(0), Window(0), w.estimator.GetPairCount(), kSensors, a);
    benchmark::DoNotOptimize(a.GetStoredEntryCount());
  }
  cpu.Count(state);
  state.counters["entries"] = static_cast<double>(a.GetStoredEntryCount());
  state.counters["entries_per_pair"] = static_cast<double>(a.GetStoredEntryCount()) / w.estimator.GetPairCount();
}
BENCHMARK(BM_AssignmentMatrix)->Unit(benchmark::kMillisecond);

void BM_EstimationPass(benchmark::State& state) {
  World& w = TheWorld();
  const bool changing = state.range(0) != 0;
  w.SetChangingTimes(changing);
  const CTimeInterval window = Window(0);
  const ProcessCpu cpu;
  for (auto _ : state) {
    state.PauseTiming();
    w.estimator.RemoveEstimateEntries(window);
    w.estimator.RemoveDeviationEntries(window);
    state.ResumeTiming();
    double zero = 0.0;
    w.estimator.EstimateOd(window, zero, CTimeStampRecord());
  }
  cpu.Count(state);
  // The two halves on their own, and the system for the side-by-side.
  w.estimator.RemoveEstimateEntries(window);
  COdEstimationSystem system;
  auto t0 = std::chrono::steady_clock::now();
  w.estimator.BuildEstimationSystem(window, 0.0, system);
  const double build = Seconds(t0);
  // The pass's own solver, and the general bounded one beside it.
  CRegularisedLeastSquares solver;
  std::vector<double> x;
  t0 = std::chrono::steady_clock::now();
  solver.SetStackedProblem(system.matrix, system.rhs);
  solver.SolveFrom(system.start, x);
  const double solve = Seconds(t0);
  const auto& report = solver.GetLastReport();
  CBoundedLeastSquares general;
  std::vector<double> y;
  t0 = std::chrono::steady_clock::now();
  general.SetProblem(system.matrix, system.rhs);
  general.SolveFrom(system.start, y);
  const double generalSolve = Seconds(t0);
  double apart = 0.0;
  double largest = 1.0;
  for (std::size_t j = 0; j < x.size() && j < y.size(); ++j) {
    apart = std::max(apart, std::fabs(x[j] - y[j]));
    largest = std::max(largest, std::fabs(y[j]));
  }
  state.counters["matrices_s"] = build;
  state.counters["solve_s"] = solve;
  state.counters["steps"] = report.steps;
  std::printf("est_pass.changing=%d est_pass.rows=%d est_pass.cols=%d est_pass.nnz=%zu est_pass.A0_entries=%zu "
              "est_pass.matrices_s=%.4f est_pass.solve_s=%.4f est_pass.steps=%d est_pass.termination=%d "
              "est_pass.general_solve_s=%.4f est_pass.general_outer=%d est_pass.general_inner=%d "
              "est_pass.general_apart=%.3e\n",
              changing ? 1 : 0, system.matrix.GetRows(), system.matrix.GetCols(), system.matrix.GetStoredEntryCount(),
              w.entries, build, solve, report.steps, report.termination, generalSolve,
              general.GetLastReport().outerIterations, general.GetLastReport().innerIterations, apart / largest);
  if (const char* prefix = std::getenv("CORVANE_ESTIMATION_SYSTEM"); prefix != nullptr && *prefix != '\0' && !changing)
    WriteSystem(prefix, system, x);
  w.SetChangingTimes(false);
}
BENCHMARK(BM_EstimationPass)->ArgName("changing")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The solve of the pass alone, on the pass's system (built once).
void BM_EstimationSolve(benchmark::State& state) {
  World& w = TheWorld();
  static COdEstimationSystem system;
  if (system.rhs.empty()) {
    w.estimator.RemoveEstimateEntries(Window(0));
    w.estimator.BuildEstimationSystem(Window(0), 0.0, system);
  }
  CRegularisedLeastSquares solver;
  std::vector<double> x;
  const ProcessCpu cpu;
  for (auto _ : state) {
    solver.SetStackedProblem(system.matrix, system.rhs);
    solver.SolveFrom(system.start, x);
  }
  cpu.Count(state);
  state.counters["steps"] = solver.GetLastReport().steps;
}
BENCHMARK(BM_EstimationSolve)->Unit(benchmark::kMillisecond);

void BM_PredictionStep(benchmark::State& state) {
  World& w = TheWorld();
  if (w.estimator.GetLastEstimatedWindow().GetLength() == 0) {
    double zero = 0.0;
    w.estimator.EstimateOd(Window(0), zero, CTimeStampRecord());
  }
  const CTimeInterval horizon(Window(1).GetStartSeconds(), Window(2).GetEndSeconds());
  const ProcessCpu cpu;
  for (auto _ : state) {
    state.PauseTiming();
    for (int k = 1; k <= 2; ++k) {
      w.estimator.RemoveEstimateEntries(Window(k));
      w.estimator.RemoveDeviationEntries(Window(k));
    }
    state.ResumeTiming();
    w.estimator.PredictOd(horizon, CTimeStampRecord());
  }
  cpu.Count(state);
  state.counters["intervals"] = 2;
}
BENCHMARK(BM_PredictionStep)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SampleRun(benchmark::State& state) {
  ::setenv("CORVANE_SOURCE_DIR", CORVANE_BENCH_SOURCE_DIR "/..", 0);
  ::setenv("XDG_CONFIG_HOME", Folder().c_str(), 1);
  constexpr int kWebster = -1;
  const int codes[] = {session::kTaskHistoricalAnimation, session::kTaskRlsCalibration,
                       session::kTaskSpsaCalibration,     session::kTaskEstimationPrediction,
                       session::kTaskSimulationOutput,    session::kTaskMatlabOutput,
                       session::kTaskEstimationOnline,    session::kTaskAreaSignalOptimisation,
                       kWebster};
  const int code = codes[state.range(0)];
  std::vector<std::pair<std::string, std::string>> files;
  if (state.range(1) == 1) files = session_test::SpeltFiles(session_test::kSensorsAndASegment);
  if (state.range(1) == 2) files = session_test::SpeltFiles(session_test::kFarIds);
  const char* iterations = std::getenv("CORVANE_BENCH_SPSA_ITERATIONS");
  std::string params = test_files::ReadBytes(session_test::SampleFolder() / "dtaParam.dat");
  params.replace(params.find("MaxSPSAIter = 100"), 17,
                 std::string("MaxSPSAIter = ") + (iterations != nullptr ? iterations : "3"));
  files.emplace_back("dtaParam.dat", params);
  for (auto _ : state) {
    state.PauseTiming();
    auto sample = std::make_unique<session_test::SampleSet>(files, false);
    // The silent dialogs make no sound; with the sound on a calibration ends without its pause.
    SingletonPtr<UserDefinedSettings>::Instance().TurnOnSound.value = 1;
    CRunFeedback feedback;
    state.ResumeTiming();
    session::CTaskResult result;
    if (code == kWebster) {
      result = session::PrepareWebsterTiming(sample->set, &feedback);
      if (result.Completed()) result = session::ApplyWebsterTiming(sample->set, sample->OdInterval(3));
    } else {
      result = session::RunTask(code, sample->set, feedback);
    }
    state.PauseTiming();
    if (!result.Completed()) state.SkipWithError("the run did not complete");
    sample.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SampleRun)
    ->ArgNames({"run", "ids"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 1, 2}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
