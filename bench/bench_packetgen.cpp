// Packet generation, route re-choice and loaded-OD counting on the DTA grid (bench/DtaGridScenario.h:
// 100 x 100 nodes, 39,600 links, 400 zones), for a one-hour window of 100,000 vehicles spread over
// random OD pairs in four 15-minute tables; beside them the simulation of that window, which they
// are measured against, and the whole DTA chain of the sample (examples/sample) as its output run
// does it.
//   BM_GeneratePacketsForWindow  the window's packets from the historical OD: nodes, departures,
//                                traveller classes, first paths (path sets without perturbation,
//                                the default history of free-flow link times); the argument is the
//                                path table's thread count, on which path times are worked out
//   BM_BuildAssignmentMap        pre-trip re-choice of the window's packets (the same argument)
//   BM_CountLoadedOdForWindow    loaded-OD counts of the window's four intervals
//   BM_SimulateWindow            the supply simulation of the window (its hour only)
//   BM_SampleChain               the sample's DTA set prepared, then eight intervals of the output
//                                run (generation, simulation, measures) with the flow blocks
// Counters: packets, seconds per run, the process's peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/DtaGridScenario.h"
#include "core/TimeInterval.h"
#include "dtainput/DtaParams.h"
#include "dtainput/OdDemand.h"
#include "dtainput/SocioEconomicData.h"
#include "network/UserDefinedSettings.h"
#include "paths/BehaviorModel.h"
#include "paths/LinkTimeTable.h"
#include "paths/PathTable.h"
#include "paths/RoutingGraph.h"
#include "platform/SingletonPtr.h"
#include "supply/AssignmentMapBuilder.h"
#include "supply/LoadedOdCounter.h"
#include "supply/MoeStore.h"
#include "supply/OdIntervalTable.h"
#include "supply/PacketGenerator.h"
#include "supply/PacketStore.h"
#include "supply/SupplySimulator.h"
#include "session/SimulationTasks.h"
#include "tests/session/SampleSet.h"

namespace {

constexpr int kStart = 7 * 3600;
constexpr int kVehicles = 100'000;
constexpr int kIntervals = 4;

namespace fs = std::filesystem;

double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

fs::path Folder() {
  static const fs::path folder = [] {
    auto f = fs::temp_directory_path() / "corvane-bench-packetgen";
    fs::create_directories(f);
    ::setenv("XDG_CONFIG_HOME", f.c_str(), 1);
    // No traveller classes: every traveller gets the default codes.
    std::ofstream(f / "socioeco.dat") << "# origin destination start end purpose information income share\n";
    return f;
  }();
  return folder;
}

// The source tree: CORVANE_SOURCE_DIR, else the first folder up from the working folder that holds
// the sample.
fs::path SourceFolder() {
  if (const char* source = std::getenv("CORVANE_SOURCE_DIR")) return source;
  for (fs::path p = fs::current_path(); !p.empty(); p = p.parent_path()) {
    if (fs::exists(p / "examples" / "sample" / "sample.dat")) return p;
    if (p == p.parent_path()) break;
  }
  return ".";
}

CTimeInterval Window(int from, int to) {
  const CSimTime midnight;
  return CTimeInterval(midnight.value + from, midnight.value + to);
}

// The grid with its DTA set: OD pairs between every two zones, four tables of 25,000 vehicles on
// random pairs, path sets, behaviour parameters of the sample.
struct GridDta {
  GridDta() {
    Folder();
    SingletonPtr<UserDefinedSettings> settings;
    grid = dta_grid::BuildDtaGrid(100, 5);
    CTrafficNetwork& net = *grid.network;
    params.InputDirectory = params.OutputDirectory = params.TmpDirectory = Folder().string();
    params.RandomIterNum = 0;
    params.EliminateLinks = false;
    demand.SetParams(&params);
    demand.SetNetwork(&net);
    const int zones = net.GetZoneCount();
    unsigned index = 0;
    for (int o = 0; o < zones; ++o)
      for (int d = 0; d < zones; ++d)
        if (o != d) demand.AddOdPair(o, d, index++);
    demand.SetOdPairCount(index);
    std::mt19937 rng(7);
    for (int k = 0; k < kIntervals; ++k) {
      std::vector<double> cars(index, 0.0);
      for (int v = 0; v < kVehicles / kIntervals; ++v) cars[rng() % index] += 1.0;
      const CTimeInterval interval = Window(kStart + k * 900, kStart + (k + 1) * 900);
      demand.SetIntervalVector(cars, interval, COdDemand::kHistorical);
      demand.SetIntervalVector(std::vector<double>(index, 0.0), interval, COdDemand::kTruck);
    }
    odTable.SetDemandStore(&demand);

    times.SetNetwork(&net);
    times.SetParams(&params);
    times.SetFreeFlowSpeed(params.FreeFlowSpeed);
    times.SetTimeBase(params.StartSimulation, 60);
    times.InitHistoricalTable(net.GetLinkCount(), 150);
    // The default history: every link's free-flow time in every minute, as the document reads it
    // from the default link travel-time file.
    for (const CLink& link : net.Links())
      for (int period = 0; period < 150; ++period)
        times.AddRecord(times.GetHistoricalKind(), link.id, link.id, period, link.GetFreeFlowTime());
    times.CountHistoryPeriods();
    graph.SetNetwork(&net);
    graph.Build();
    paths.SetInputs(&params, &times, &graph, &demand);
    paths.SetThreadCount(4);
    paths.GenerateAll();
    paths.BuildIndexes();
    paths.SetChoiceCoefficients(params.Beta1, params.Beta2, params.Beta3);
    behaviour.ReadParams((SourceFolder() / "examples" / "sample" / "BehavioralParameters.dat").string());
    behaviour.SetCoefficients(params.Beta1, params.Beta2, params.Beta3);
    behaviour.SetPathTable(&paths);
    behaviour.GetRandomStream().SetSeed(11);
    travellers.SetParams(&params);
    travellers.RandomStream().SetSeed(12);
    generator.Init(&odTable, nullptr, &store, &behaviour, &travellers, &paths, &net);
    generator.GetRandomStream().SetSeed(13);
    builder.Init(&store, &behaviour, &paths, &net);
    counter.Init(&odTable, &store, &net);
    counter.SetIntervalMinutes(params.OdInterval);
  }

  dta_grid::CDtaGridScenario grid;
  CDtaParams params;
  COdDemand demand;
  COdIntervalTable odTable;
  CLinkTimeTable times;
  CRoutingGraph graph;
  CPathTable paths;
  CBehaviorModel behaviour;
  CSocioEconomicData travellers;
  CPacketStore store;
  CPacketGenerator generator{15};
  CAssignmentMapBuilder builder{15};
  CLoadedOdCounter counter;
};

GridDta& TheGrid() {
  static GridDta grid;
  return grid;
}

const CTimeInterval& TheWindow() {
  static const CTimeInterval window = Window(kStart, kStart + kIntervals * 900);
  return window;
}

// The window's packets in the store (generated once).
void EnsurePackets(GridDta& g) {
  if (g.store.GetPacketCount() > 0) return;
  g.generator.GeneratePacketsForWindow(TheWindow());
}

void BM_GeneratePacketsForWindow(benchmark::State& state) {
  GridDta& g = TheGrid();
  g.paths.SetThreadCount(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    g.store.Clear();
    state.ResumeTiming();
    g.generator.GeneratePacketsForWindow(TheWindow());
  }
  state.counters["packets"] = static_cast<double>(g.store.GetPacketCount());
  state.counters["peak_rss_MB"] = PeakRssMb();
}
BENCHMARK(BM_GeneratePacketsForWindow)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BuildAssignmentMap(benchmark::State& state) {
  GridDta& g = TheGrid();
  EnsurePackets(g);
  g.paths.SetThreadCount(static_cast<int>(state.range(0)));
  for (auto _ : state) g.builder.BuildAssignmentMap(TheWindow());
  state.counters["packets"] = static_cast<double>(g.store.GetPacketCount());
  state.counters["peak_rss_MB"] = PeakRssMb();
}
BENCHMARK(BM_BuildAssignmentMap)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CountLoadedOdForWindow(benchmark::State& state) {
  GridDta& g = TheGrid();
  EnsurePackets(g);
  for (auto _ : state) g.counter.CountLoadedOdForWindow(kStart, kStart + kIntervals * 900);
  state.counters["packets"] = static_cast<double>(g.store.GetPacketCount());
}
BENCHMARK(BM_CountLoadedOdForWindow)->Unit(benchmark::kMillisecond);

void BM_SimulateWindow(benchmark::State& state) {
  GridDta& g = TheGrid();
  EnsurePackets(g);
  CMoeStore moe;
  moe.SetStartTime(kStart);
  moe.SetCollectionInterval(60.0);
  CSupplySimulator sim;
  sim.Init(&g.params, g.grid.network.get(), &g.store, &g.graph, &g.paths, &moe, &g.builder, nullptr, nullptr);
  sim.SetRandomSeed(42);  // the packets stay in the store (estimation runs)
  for (auto _ : state) {
    sim.ResetPacketCursor();
    sim.StartWindow(TheWindow(), true);
    sim.Run(kStart, kIntervals * 900, g.params.UpdateInterval, g.params.AdvanceInterval, 1e-4);
  }
  state.counters["packets"] = static_cast<double>(g.store.GetPacketCount());
  state.counters["arrived"] = static_cast<double>(sim.GetArrivedCount());
  state.counters["peak_rss_MB"] = PeakRssMb();
}
BENCHMARK(BM_SimulateWindow)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SampleChain(benchmark::State& state) {
  Folder();
  ::setenv("CORVANE_SOURCE_DIR", SourceFolder().c_str(), 1);
  std::size_t packets = 0;
  for (auto _ : state) {
    session_test::SampleSet set;
    test_files::TempFolder out;
    const int L = set.Interval();
    const int intervals = static_cast<int>(set.set.RunLength) / L;
    set.simulator().RunMode = CSupplySimulator::kRunOutput;
    for (int i = 0; i < intervals; ++i) {
      session::SimulateOutputInterval(set.set, set.Start() + i * L, nullptr);
      packets += set.generator().GetGeneratedPackets().size();
      set.moeManager().GetSensorFlows()->WriteBlock(out.Path("flow.dat"), static_cast<unsigned>(set.Start() + i * L));
    }
  }
  state.counters["packets"] = static_cast<double>(packets) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SampleChain)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
