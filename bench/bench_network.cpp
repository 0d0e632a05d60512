// Network container at city scale: a 200 x 200 grid of two-way links (one or two segments of two
// or three lanes each) built through the creation operations, then topology rebuild, default
// lane connections, finds by id, cascading segment deletes and renumbering. Each step runs once
// on the one shared network (the steps depend on each other), reports its wall time, and the
// process's peak resident memory after it (peak_rss_MB) and how much the step grew it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>
#include <random>
#include <vector>

#include "bench/GridNetwork.h"
#include "network/TrafficNetwork.h"
#include "platform/UserDialogs.h"
#include "tests/support/ScopedUserSettings.h"

namespace {

constexpr int kGrid = 200;          // nodes per side
constexpr double kSpacing = 200.0;  // metres between neighbouring nodes
constexpr int kFinds = 1'000'000;
constexpr int kSegmentDeletes = 1'000;

double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// The segments read the user settings; keep the benchmark away from the user's own file.
void HoldSettings() { static test_settings::ScopedUserSettings settings; }

std::unique_ptr<CTrafficNetwork>& Shared() {
  static std::unique_ptr<CTrafficNetwork> net;
  return net;
}

std::unique_ptr<CTrafficNetwork> BuildGrid() {
  HoldSettings();
  return bench_grid::BuildRoads(kGrid, kSpacing);
}

CTrafficNetwork& Network() {
  if (!Shared()) Shared() = BuildGrid();
  return *Shared();
}

void Report(benchmark::State& state, double rssBefore) {
  const CTrafficNetwork& net = *Shared();
  state.counters["peak_rss_MB"] = PeakRssMb();
  state.counters["rss_growth_MB"] = PeakRssMb() - rssBefore;
  state.counters["nodes"] = net.nodeCount;
  state.counters["links"] = net.linkCount;
  state.counters["segments"] = net.segmentCount;
  state.counters["lanes"] = net.laneCount;
}

void BM_BuildGrid(benchmark::State& state) {
  const double before = PeakRssMb();
  for (auto _ : state) {
    Shared().reset();
    Shared() = BuildGrid();
  }
  Report(state, before);
}

void BM_RebuildTopology(benchmark::State& state) {
  CTrafficNetwork& net = Network();
  const double before = PeakRssMb();
  for (auto _ : state) net.RebuildTopology(false);
  Report(state, before);
}

void BM_RegenerateAllLaneConnections(benchmark::State& state) {
  CTrafficNetwork& net = Network();
  platform::SilentUserDialogs yes;  // answers the "regenerate?" question with its default, Yes
  platform::ScopedUserDialogs installed(yes);
  const double before = PeakRssMb();
  for (auto _ : state) net.RegenerateAllLaneConnections();
  std::size_t connections = 0;
  for (const CLane& lane : net.lanes) connections += lane.downstreamLanes.size();
  Report(state, before);
  state.counters["connections"] = static_cast<double>(connections);
}

void BM_FindRandomIds(benchmark::State& state) {
  CTrafficNetwork& net = Network();
  std::mt19937 rng(7);
  std::vector<int> ids(kFinds);
  for (int& id : ids) id = static_cast<int>(rng() % static_cast<unsigned>(net.laneCount + net.laneCount / 10));
  const double before = PeakRssMb();
  for (auto _ : state) {
    std::size_t found = 0;
    for (std::size_t k = 0; k < ids.size(); ++k) {
      const int id = ids[k];
      switch (k % 4) {
        case 0: found += net.FindNode(id % (net.nodeCount + 100)) != nullptr; break;
        case 1: found += net.FindLink(id % (net.linkCount + 100)) != nullptr; break;
        case 2: found += net.FindSegment(id % (net.segmentCount + 100)) != nullptr; break;
        default: found += net.FindLane(id) != nullptr; break;
      }
    }
    benchmark::DoNotOptimize(found);
  }
  Report(state, before);
  state.counters["finds_per_s"] = benchmark::Counter(kFinds, benchmark::Counter::kIsRate);
}

void BM_DeleteRandomSegments(benchmark::State& state) {
  CTrafficNetwork& net = Network();
  std::mt19937 rng(11);
  const double before = PeakRssMb();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<int> victims;
    std::vector<int> all;
    all.reserve(net.segments.size());
    for (const CSegment& s : net.segments) all.push_back(s.id);
    std::shuffle(all.begin(), all.end(), rng);
    victims.assign(all.begin(), all.begin() + kSegmentDeletes);
    state.ResumeTiming();
    for (int id : victims) net.DeleteSegment(net.FindSegment(id));
  }
  Report(state, before);
}

void BM_RenumberElementIds(benchmark::State& state) {
  CTrafficNetwork& net = Network();
  const double before = PeakRssMb();
  for (auto _ : state) net.RenumberElementIds();
  Report(state, before);
}

}  // namespace

BENCHMARK(BM_BuildGrid)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildTopology)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegenerateAllLaneConnections)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindRandomIds)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteRandomSegments)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenumberElementIds)->Iterations(1)->Unit(benchmark::kMillisecond);
