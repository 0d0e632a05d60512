// The supply simulation on the DTA grid (bench/SupplyGridRun.h): N trips between random zone
// nodes departing evenly over one hour, each on its free-flow shortest path, simulated as the output
// runs simulate a period (windows of 15 minutes, the traffic state carried from window to window)
// until the network is empty; with and without a signal controller at every node. Run one
// scenario per process (--benchmark_filter) so that peak_rss_MB is that scenario's.
//
// Counters: vps (vehicle-seconds simulated per wall second of the loop), loop_s, build_s (network,
// routing graph, path sets, components, the trips; each window's packets are made in the loop),
// peak_rss_MB, mean_trip_s, end_s (simulated seconds from the first departure until the last
// arrival), arrived.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>

#include "bench/SupplyGridRun.h"
#include "network/UserDefinedSettings.h"
#include "platform/SingletonPtr.h"

namespace {

double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// CPU time of the calling thread: on a busy machine the loop's own share of the processor.
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

void RunGrid(benchmark::State& state, int size, int zoneStep, int trips, bool signals) {
  const auto folder = std::filesystem::temp_directory_path() / "corvane-bench-supply";
  static const bool settingsFolder = [&folder] {
    std::filesystem::create_directories(folder);
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    return true;
  }();
  (void)settingsFolder;
  SingletonPtr<UserDefinedSettings> settings;
  for (auto _ : state) {
    const auto built = std::chrono::steady_clock::now();
    supply_grid::CGridRunSetup setup;
    setup.size = size;
    setup.zoneStep = zoneStep;
    setup.trips = trips;
    setup.signals = signals;
    setup.inputFolder = folder.string();
    supply_grid::CSupplyGridRun run(setup);
    const auto loop = std::chrono::steady_clock::now();
    const double loopCpu = ThreadCpuSeconds();
    run.RunUntilEmpty();
    const auto done = std::chrono::steady_clock::now();
    const double loopCpuSeconds = ThreadCpuSeconds() - loopCpu;

    const supply_grid::CGridRunFigures figures = run.Figures();
    const double vehicleSeconds = figures.exitSum - figures.entrySum;
    const double loopSeconds = Seconds(loop, done);
    state.SetIterationTime(loopSeconds);
    state.counters["vps"] = vehicleSeconds / loopSeconds;
    state.counters["loop_s"] = loopSeconds;
    state.counters["vps_cpu"] = vehicleSeconds / loopCpuSeconds;
    state.counters["loop_cpu_s"] = loopCpuSeconds;
    state.counters["build_s"] = Seconds(built, loop);
    state.counters["peak_rss_MB"] = PeakRssMb();
    state.counters["mean_trip_s"] = vehicleSeconds / std::max<double>(1.0, static_cast<double>(figures.arrived));
    state.counters["end_s"] = figures.lastExit - supply_grid::kStart;
    state.counters["arrived"] = static_cast<double>(figures.arrived);
  }
}

void Grid20_10k(benchmark::State& state) { RunGrid(state, 20, 1, 10'000, false); }
void Grid20_10k_Signals(benchmark::State& state) { RunGrid(state, 20, 1, 10'000, true); }
void Grid20_50k(benchmark::State& state) { RunGrid(state, 20, 1, 50'000, false); }
void Grid20_50k_Signals(benchmark::State& state) { RunGrid(state, 20, 1, 50'000, true); }
void Grid100_100k(benchmark::State& state) { RunGrid(state, 100, 5, 100'000, false); }
void Grid100_100k_Signals(benchmark::State& state) { RunGrid(state, 100, 5, 100'000, true); }

}  // namespace

BENCHMARK(Grid20_10k)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(Grid20_10k_Signals)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(Grid20_50k)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(Grid20_50k_Signals)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(Grid100_100k)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(Grid100_100k_Signals)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
