// Paths on the DTA grid (bench/DtaGridScenario.h): 100 x 100 nodes, 39,600 links, 400 zones.
//   BM_ShortestPathTree      one link-based tree towards the middle zone (label-correcting, all
//                            links, 117,600 turns plus the U-turns)
//   BM_GenerateAll/threads   every destination's path sets with RandomIterNum 2, link elimination
//                            on or off; reports trees built, pairs, the path sets' memory and the
//                            process's peak memory
//   BM_WritePathFile         paths.dat of the last generation: time and size
//   BM_PathTravelTimes       the travel time of every path of one destination at one time
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "bench/DtaGridScenario.h"
#include "core/RandomStream.h"
#include "dtainput/DtaParams.h"
#include "dtainput/OdDemand.h"
#include "network/UserDefinedSettings.h"
#include "paths/LinkTimeTable.h"
#include "paths/PathSetGenerator.h"
#include "paths/PathTable.h"
#include "paths/RoutingGraph.h"
#include "paths/ShortestPathTree.h"
#include "platform/SingletonPtr.h"

namespace {

// A grid of 100 nodes a side with a zone step of 5 gives 100 / 5 = 20 zones a side, 20 x 20 = 400
// in all.
constexpr int kGrid = 100;
constexpr int kZoneStep = 5;

// ru_maxrss is the high-water mark of the whole process and does not fall when memory is freed, so
// a benchmark's figure includes the peaks of those run before it.
double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::filesystem::path Folder() {
  static const std::filesystem::path folder = [] {
    auto f = std::filesystem::temp_directory_path() / "corvane-bench-paths";
    std::filesystem::create_directories(f);
    return f;
  }();
  return folder;
}

// The inputs that the benchmarks below share. The members point at each other (the graph, demand
// and times at the grid's network, the times at params), so a World must stay where it was built.
// The grid is declared first and so destroyed last, after its users.
struct World {
  World() {
    ::setenv("XDG_CONFIG_HOME", Folder().c_str(), 1);
    // Comes after XDG_CONFIG_HOME is set and before the grid is built, so the settings are first
    // reached here under the benchmark's own folder.
    SingletonPtr<UserDefinedSettings> settings;
    grid = dta_grid::BuildDtaGrid(kGrid, kZoneStep);
    graph.SetNetwork(grid.network.get());
    graph.Build();
    demand.SetNetwork(grid.network.get());
    params.InputDirectory = Folder().string();
    times.SetNetwork(grid.network.get());
    times.SetParams(&params);
    times.SetFreeFlowSpeed(params.FreeFlowSpeed);
    times.SetTimeBase(params.StartSimulation, 60);
    times.InitHistoricalTable(grid.network->GetLinkCount(), 150);
  }
  dta_grid::CDtaGridScenario grid;
  CRoutingGraph graph;
  COdDemand demand;
  CDtaParams params;
  CLinkTimeTable times;
};

// Built on the first call. Each benchmark calls this ahead of its timed loop, so the building is
// not measured.
World& TheWorld() {
  static World world;
  return world;
}

// One table kept between benchmarks: BM_GenerateAll fills it, and the two after it reuse what is
// there or generate what they lack.
CPathTable& Generated() {
  static CPathTable table;
  return table;
}

// Index 400 / 2 + 10 = 210. Counted in rows of 20 zones that is row 10, place 10, whereas a plain
// half (200) would be the start of a row.
int MiddleZone() {
  const World& w = TheWorld();
  return w.grid.zoneNodes[w.grid.zoneNodes.size() / 2 + 10];
}

void BM_ShortestPathTree(benchmark::State& state) {
  World& w = TheWorld();
  std::vector<double> costs;
  // Costs are indexed like Links(), so they must be pushed in that order.
  for (const CRoutingLink& l : w.graph.Links()) costs.push_back(l.cost);
  CShortestPathTree tree;
  const int d = w.graph.FindNodeIndex(MiddleZone());
  // Called for its side effect: whatever the first call has to work out is done before timing
  // starts.
  w.graph.Turns();
  for (auto _ : state) {
    tree.Build(w.graph, costs.data(), d);
    benchmark::DoNotOptimize(tree.Labels().data());
  }
  state.counters["links"] = static_cast<double>(w.graph.Links().size());
  state.counters["turns"] = static_cast<double>(w.graph.Turns().from.size());
}
BENCHMARK(BM_ShortestPathTree)->Unit(benchmark::kMillisecond);

// The same under costs drawn as path-set generation draws them (RandomDisturbanceAmp 3).
void BM_PerturbedTree(benchmark::State& state) {
  World& w = TheWorld();
  std::vector<double> costs;
  CRandomStream stream;
  stream.SetSeed(12345);
  // For a link of cost 10 the first two arguments are 25 and 15, the centre and half-width of 10
  // to 40, which is 1 to 1 + 3 times the cost. The fixed seed repeats the same draws on every run.
  for (const CRoutingLink& l : w.graph.Links()) costs.push_back(stream.TruncatedNormal(l.cost * 2.5, l.cost * 1.5, 1.0));
  CShortestPathTree tree;
  const int d = w.graph.FindNodeIndex(MiddleZone());
  for (auto _ : state) {
    tree.Build(w.graph, costs.data(), d);
    benchmark::DoNotOptimize(tree.Labels().data());
  }
}
BENCHMARK(BM_PerturbedTree)->Unit(benchmark::kMillisecond);

// One destination with link elimination: how many links its trees avoid, and their time.
void BM_EliminationTrees(benchmark::State& state) {
  World& w = TheWorld();
  // A copy, so that the settings changed here do not reach the shared world.
  CDtaParams params = w.params;
  params.RandomIterNum = 0;
  params.EliminateLinks = true;
  CPathSetGenerator generator(w.graph, w.grid.network.get(), &w.demand, CPathGenerationParams::From(&params, 1));
  CLinkPathSets sets;
  std::set<int> eliminated;
  // The link count is one past the last link index, so this first tree avoids no link. Its paths
  // are in the sets before the links to eliminate are collected.
  generator.AddShortestPaths(MiddleZone(), static_cast<int>(w.graph.Links().size()), sets);
  generator.CollectEliminationLinks(MiddleZone(), eliminated, sets);
  const int sample = static_cast<int>(state.range(0));
  for (auto _ : state) {
    int n = 0;
    // The set is ordered, so the sample is the lowest link indices, the same ones on each run.
    for (int u : eliminated) {
      if (n++ == sample) break;
      generator.AddShortestPaths(MiddleZone(), u, sets);
    }
  }
  state.counters["eliminated_links"] = static_cast<double>(eliminated.size());
  std::size_t pairs = 0;
  std::size_t largest = 0;
  for (const auto& set : sets) {
    pairs += set.size();
    largest = std::max(largest, set.size());
  }
  state.counters["pairs"] = static_cast<double>(pairs);
  state.counters["largest_set"] = static_cast<double>(largest);
  // The extra 1 is the first tree, built before the loop: 100 sampled links make 101 trees.
  state.counters["pops_per_tree"] = static_cast<double>(generator.Tree().Statistics().pops) / (sample + 1);
  state.counters["trees"] = sample;
}
BENCHMARK(BM_EliminationTrees)->Arg(100)->Arg(1000)->Arg(3000)->Arg(7000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_GenerateAll(benchmark::State& state) {
  World& w = TheWorld();
  const int threads = static_cast<int>(state.range(0));
  // Written to the shared params, so these two settings remain after this benchmark.
  w.params.EliminateLinks = state.range(1) != 0;
  w.params.RandomIterNum = 2;
  const int destinations = static_cast<int>(state.range(2));
  // The count must not exceed the number of zones, 400, or the range runs past the end.
  std::vector<int> list(w.grid.zoneNodes.begin(), w.grid.zoneNodes.begin() + destinations);
  for (auto _ : state) {
    CPathTable& table = Generated();
    // Emptied inside the timed loop, so every iteration generates from nothing and the clearing
    // counts towards its time.
    table.Clear();
    table.SetInputs(&w.params, &w.times, &w.graph, &w.demand);
    table.SetThreadCount(threads);
    if (destinations == static_cast<int>(w.grid.zoneNodes.size()))
      table.GenerateAll();
    else
      table.GenerateForDestinations(list);
  }
  const CPathTable& table = Generated();
  state.counters["threads"] = threads == 0 ? std::thread::hardware_concurrency() : threads;
  state.counters["destinations"] = destinations;
  state.counters["pairs"] = static_cast<double>(table.GetPairCount());
  state.counters["path_sets_MB"] = static_cast<double>(table.PathSetMemoryUse()) / (1024.0 * 1024.0);
  state.counters["peak_rss_MB"] = PeakRssMb();
}
// threads (0: all cores), link elimination, destinations
BENCHMARK(BM_GenerateAll)
    ->Args({1, 0, 4})
    ->Args({1, 0, 400})
    ->Args({0, 0, 400})
    ->Args({1, 1, 4})
    ->Args({0, 1, 32})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_WritePathFile(benchmark::State& state) {
  World& w = TheWorld();
  CPathTable& table = Generated();
  // Anything less than a full table is generated here, outside the timing. That happens when this
  // benchmark runs alone, and also after the last BM_GenerateAll case, which asks for 32 of the
  // 400 destinations.
  if (table.GetDestinations().size() < w.grid.zoneNodes.size()) {
    w.params.EliminateLinks = false;
    table.SetInputs(&w.params, &w.times, &w.graph, &w.demand);
    table.SetThreadCount(0);
    table.GenerateAll();
  }
  const std::string path = (Folder() / "bench_paths.dat").string();
  for (auto _ : state) table.WritePathFile(path);
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
}
BENCHMARK(BM_WritePathFile)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PathTravelTimes(benchmark::State& state) {
  World& w = TheWorld();
  CPathTable& table = Generated();
  // Only the middle zone's paths are needed, so a run of this benchmark alone generates a single
  // destination.
  if (!table.HasDestination(MiddleZone())) {
    table.SetInputs(&w.params, &w.times, &w.graph, &w.demand);
    table.GenerateForDestinations({MiddleZone()});
  }
  std::vector<double> values;
  // Seconds since midnight at the simulation start. The query lies 300 s later: for a start at
  // 07:00, 25,200 + 300 = 25,500.
  const int seven = w.params.StartSimulation.GetSecondsOfDay();
  for (auto _ : state) {
    table.ComputePathTravelTimes(MiddleZone(), seven + 300, values);
    benchmark::DoNotOptimize(values.data());
  }
  state.counters["paths"] = static_cast<double>(values.size());
}
BENCHMARK(BM_PathTravelTimes)->Unit(benchmark::kMillisecond);

}  // namespace
