// One iteration of the SPSA calibration (six simulations of the calibration period: three
// replications of theta plus and theta minus, interval by interval, with the SPSA_* logs), on the
// sample over its two hours and on the DTA grid (bench/DtaGridScenario.h, 100 x 100 nodes, 400
// zones) over one hour, with about as many trips as the supply benchmark's grid (each of 8,000
// zone pairs 3 trips a quarter hour: 96,000 an hour) and a sensor on every 100th link. The DTA set
// is the session's (tests/session/SampleSet.h), from the sample's files or
// from the grid's written in their place. Run one scenario per process (--benchmark_filter).
//
// Counters: iteration_s (one calibration iteration), evaluation_s (one objective evaluation, a
// sixth of it), build_s (network, inputs, path sets and components), theta (parameters),
// objective (the iteration's mean objective value), sensor_units (vehicle units the sensors counted
// in the first evaluation), peak_rss_MB.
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

#include "bench/DtaGridScenario.h"
#include "netfiles/NetworkFileWriter.h"
#include "network/Sensor.h"
#include "platform/CLocale.h"
#include "tests/session/SampleSet.h"

namespace {

using session_test::SampleSet;
using Files = std::vector<std::pair<std::string, std::string>>;

constexpr int kGridSize = 100;
constexpr int kZoneStep = 5;
constexpr int kDestinationsPerZone = 20;
constexpr double kTripsPerPairAndInterval = 3.0;
constexpr int kSensorEveryNthLink = 100;
constexpr int kStart = 7 * 3600;

double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The sample's folder and a settings home of the benchmark's own.
void PrepareEnvironment() {
  static const bool done = [] {
    ::setenv("CORVANE_SOURCE_DIR", CORVANE_BENCH_SOURCE_DIR "/..", 0);
    const auto folder = std::filesystem::temp_directory_path() / "corvane-bench-spsa";
    std::filesystem::create_directories(folder);
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    return true;
  }();
  (void)done;
}

// One block per OD interval of the period in the seconds layout of the demand files.
std::string DemandFile(const std::vector<std::pair<int, int>>& pairs, int intervals) {
  std::string text;
  for (int j = 0; j < intervals; ++j) {
    platform::AppendFormatC(text, "%d 0 1.0\n{\n", kStart + 900 * j);
    for (const auto& [o, d] : pairs) platform::AppendFormatC(text, "\t{%d %d %.0f}\n", o, d, kTripsPerPairAndInterval);
    text += "}\n";
  }
  return text;
}

// One block per OD interval: the sensors' counts (flow.dat) or speeds (speed.dat).
std::string ObservationFile(int sensors, int intervals, double value) {
  std::string text;
  for (int j = 0; j < intervals; ++j) {
    platform::AppendFormatC(text, "%d\n{\n", kStart + 900 * j);
    for (int i = 0; i < sensors; ++i) platform::AppendFormatC(text, "\t%d\t1\t%g\n", i, value);
    text += "}\n";
  }
  return text;
}

std::string Crlf(const std::string& text) { return test_files::Crlf(text); }

// The grid's network and inputs, in place of the sample's files of the same names.
Files GridFiles() {
  SingletonPtr<UserDefinedSettings> settings;
  dta_grid::CDtaGridScenario grid = dta_grid::BuildDtaGrid(kGridSize, kZoneStep);
  CTrafficNetwork& net = *grid.network;
  int sensors = 0;
  for (const CLink& link : net.Links()) {
    if (link.id % kSensorEveryNthLink != 0 || link.segments.empty()) continue;
    CSensor sensor;
    sensor.id = net.FirstFreeSensorId();
    net.MarkSensorId(sensor.id);
    sensor.segment = link.segments.front();
    sensor.position = 0.5;
    net.AddSensor(sensor);
    net.FindSegment(link.segments.front()->id)->sensors.push_back(net.FindSensor(sensor.id));
    ++sensors;
  }
  test_files::TempFolder folder("bench-spsa-grid");
  WriteNetworkFile(net, folder.Path("grid.dat"), "grid");

  // Each zone to 20 others drawn with a fixed seed.
  std::mt19937 rng(42);
  const int zones = net.GetZoneCount();
  std::vector<std::pair<int, int>> pairs;
  for (int o = 0; o < zones; ++o) {
    std::vector<int> others;
    for (int d = 0; d < zones; ++d)
      if (d != o) others.push_back(d);
    std::shuffle(others.begin(), others.end(), rng);
    for (int k = 0; k < kDestinationsPerZone; ++k) pairs.emplace_back(o, others[static_cast<std::size_t>(k)]);
  }

  std::string params = test_files::ReadBytes(session_test::SampleFolder() / "dtaParam.dat");
  params.replace(params.find("StopSimulation = 09:00:00"), 25, "StopSimulation = 08:00:00");
  // Path sets without perturbation rounds, as the supply benchmark generates them.
  params.replace(params.find("RandomIterNum = 2"), 17, "RandomIterNum = 0");
  return {
      {"sample.dat", folder.Read("grid.dat")},
      {"signal.txt", ""},
      {"dtaParam.dat", params},
      {"demand.dat", Crlf(DemandFile(pairs, 4))},
      {"truck_demand.dat", ""},
      {"flow.dat", Crlf(ObservationFile(sensors, 4, 60.0))},
      {"speed.dat", Crlf(ObservationFile(sensors, 4, 12.5))},
      {"est_lg_flow.dat", ""},
      {"linktime.dat", Crlf("25200 60 60\n{\n}\n")},
      {"incident.dat", Crlf("{\n}\n")},
      {"fmatrix.dat", ""},
      {"varcov.dat", ""},
  };
}

void RunIteration(benchmark::State& state, const Files& files, int seconds) {
  PrepareEnvironment();
  const auto built = std::chrono::steady_clock::now();
  auto set = std::make_unique<SampleSet>(files);
  const double buildSeconds = Seconds(built, std::chrono::steady_clock::now());
  set->params().MaxSPSAIter = 1;
  set->estimation().GetOptimizer().SetSeed(1);
  // The silent dialogs make no sound; with the sound on the run ends without its pause.
  SingletonPtr<UserDefinedSettings>::Instance().TurnOnSound.value = 1;
  const std::time_t start = session_test::Today(set->Start());
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    set->estimation().RunSpsaCalibration(start, start + seconds);
    const double iteration = Seconds(t0, std::chrono::steady_clock::now());
    state.SetIterationTime(iteration);
    state.counters["iteration_s"] = iteration;
    state.counters["evaluation_s"] = iteration / 6;
  }
  state.counters["objective"] = platform::AtofC(set->folder.Read("SPSA_funcVal.dat").c_str());
  double units = 0.0;
  std::istringstream flows(set->folder.Read("SPSA_flow.dat"));
  for (std::string line; std::getline(flows, line) && line.find('-') == std::string::npos;) {
    std::istringstream values(line);
    for (double v = 0; values >> v;) units += v;
  }
  state.counters["sensor_units"] = units;
  state.counters["build_s"] = buildSeconds;
  state.counters["theta"] = static_cast<double>(set->estimation().GetOptimizer().GetTheta().GetCount());
  state.counters["peak_rss_MB"] = PeakRssMb();
}

void SpsaIterationSample(benchmark::State& state) { RunIteration(state, {}, 2 * 3600); }

void SpsaIterationGrid100(benchmark::State& state) {
  PrepareEnvironment();
  RunIteration(state, GridFiles(), 3600);
}

}  // namespace

BENCHMARK(SpsaIterationSample)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SpsaIterationGrid100)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
