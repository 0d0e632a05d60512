// The supply simulation on the DTA grid (bench/DtaGridScenario.h): N trips between random zone
// nodes departing evenly over one hour, each on its free-flow shortest path (path sets generated
// without perturbation), simulated as the output runs simulate a period (run mode 4, one OD
// interval of 15 minutes per window, the traffic state carried from window to window, the MOE store
// filled and reset per window) until the network is empty; with and without a signal controller at
// every node. Run one scenario per process (--benchmark_filter) so that peak_rss_MB is that
// scenario's.
//
// Counters: vps (vehicle-seconds simulated per wall second of the loop), loop_s, build_s (network,
// routing graph, path sets, components, packets), peak_rss_MB, mean_trip_s, end_s (simulated
// seconds from the first departure until the last arrival), arrived.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "bench/DtaGridScenario.h"
#include "core/TimeInterval.h"
#include "dtainput/DtaParams.h"
#include "network/UserDefinedSettings.h"
#include "paths/PathTable.h"
#include "paths/RoutingGraph.h"
#include "platform/SingletonPtr.h"
#include "supply/MoeStore.h"
#include "supply/PacketStore.h"
#include "supply/SupplySimulator.h"

namespace {

constexpr int kStart = 7 * 3600;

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

// A two-phase fixed-time plan at every node: the north-south approaches, then the east-west ones,
// 42 s of green and 3 s of amber each (a 90 s cycle).
void AddSignals(CTrafficNetwork& net) {
  std::vector<CNode*> nodes;
  for (const CNode& n : net.Nodes()) nodes.push_back(net.FindNode(n.id));
  for (CNode* node : nodes) {
    CSignalPhase phases[2];
    for (int k = 0; k < 2; ++k) {
      phases[k].phaseID = k + 1;
      phases[k].greenTime = 42;
      phases[k].amberTime = 3;
    }
    for (const CLinkRef& in : node->inLinks) {
      const bool northSouth = in->upstreamNode->x == node->x;
      for (const CLinkRef& out : node->outLinks)
        if (out != in->reverseLink) phases[northSouth ? 0 : 1].linkMovements.emplace_back(in, out);
    }
    CSignalController c;
    c.id = net.FirstFreeSignalControllerId();
    net.MarkSignalControllerId(c.id);
    c.SetNode(node);
    c.SetPlan(0, CPhaseMap{{1, phases[0]}, {2, phases[1]}});
    net.AddSignalController(c);
    node->signalControllerId = c.id;
    node->controlType = CNode::kFixedTimeSignal;
  }
}

void RunGrid(benchmark::State& state, int size, int zoneStep, int trips, bool signals) {
  static const bool settingsFolder = [] {
    const auto folder = std::filesystem::temp_directory_path() / "corvane-bench-supply";
    std::filesystem::create_directories(folder);
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    return true;
  }();
  (void)settingsFolder;
  SingletonPtr<UserDefinedSettings> settings;
  for (auto _ : state) {
    const auto built = std::chrono::steady_clock::now();
    dta_grid::CDtaGridScenario grid = dta_grid::BuildDtaGrid(size, zoneStep);
    CTrafficNetwork& net = *grid.network;
    if (signals) AddSignals(net);
    CDtaParams params;
    params.RandomIterNum = 0;
    params.EliminateLinks = false;
    params.InputDirectory = (std::filesystem::temp_directory_path() / "corvane-bench-supply").string();
    CRoutingGraph graph(&net);
    graph.Build();
    CPathTable table;
    table.SetInputs(&params, nullptr, &graph, nullptr);
    table.GenerateAll();
    // The path records serve route choice; free-flow first paths and the movement need the sets.
    CPacketStore store;
    CMoeStore moe;
    moe.SetStartTime(kStart);
    moe.SetCollectionInterval(60.0);
    CSupplySimulator sim;
    sim.Init(&params, &net, &store, &graph, &table, &moe, nullptr, nullptr, nullptr);
    sim.RunMode = CSupplySimulator::kRunOutput;
    sim.SetRandomSeed(42);

    // Trips between random zone nodes, departing evenly over the hour, on the free-flow shortest
    // of the origin's first links.
    std::mt19937 rng(42);
    const std::vector<int>& zones = grid.zoneNodes;
    for (int i = 0; i < trips; ++i) {
      const int o = zones[rng() % zones.size()];
      int d = o;
      while (d == o) d = zones[rng() % zones.size()];
      CPacket p;
      p.Id = p.CreationId = i + 1;
      p.OriginNode = o;
      p.DestinationNode = d;
      p.DepartureTime = p.ScheduleTime = kStart + 3600.0 * (i + 0.5) / trips;
      double best = 1e18;
      for (const CLinkRef& l : net.FindNode(o)->outLinks) {
        if (table.GetPathCount(l->id, d) <= 0) continue;
        const double time = table.GetPathFreeFlowTime(l->id, d, 0);
        if (time >= 0.0 && time < best) {
          best = time;
          p.FirstLink = l->id;
        }
      }
      p.FirstPath = 1;
      store.AppendPacket(p);
    }
    const auto loop = std::chrono::steady_clock::now();
    const double loopCpu = ThreadCpuSeconds();

    constexpr int kWindow = 900;
    for (int t = kStart; t < kStart + 8 * 3600; t += kWindow) {
      CSimTime from;
      CSimTime to;
      from.value += t;
      to.value += t + kWindow;
      CTimeInterval window;
      window.Set(from, to);
      sim.ResetPacketCursor();
      sim.StartWindow(window, true);
      sim.RestoreTrafficState();
      sim.Run(static_cast<unsigned>(t), kWindow, 20, 10, 1e-4);
      sim.SaveTrafficState();
      if (t + kWindow >= kStart + 3600 && sim.CountPacketsInNetwork() == 0 && sim.CountWaitingPackets() == 0) break;
    }
    const auto done = std::chrono::steady_clock::now();
    const double loopCpuSeconds = ThreadCpuSeconds() - loopCpu;

    const double vehicleSeconds = sim.GetExitTimeSum() - sim.GetEntryTimeSum();
    const double loopSeconds = Seconds(loop, done);
    state.SetIterationTime(loopSeconds);
    state.counters["vps"] = vehicleSeconds / loopSeconds;
    state.counters["loop_s"] = loopSeconds;
    state.counters["vps_cpu"] = vehicleSeconds / loopCpuSeconds;
    state.counters["loop_cpu_s"] = loopCpuSeconds;
    state.counters["build_s"] = Seconds(built, loop);
    state.counters["peak_rss_MB"] = PeakRssMb();
    state.counters["mean_trip_s"] = vehicleSeconds / std::max<double>(1.0, static_cast<double>(sim.GetArrivedCount()));
    state.counters["end_s"] = sim.GetLastExitTime() - kStart;
    state.counters["arrived"] = static_cast<double>(sim.GetArrivedCount());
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
