#pragma once

// The supply benchmark's run on the DTA grid (bench/DtaGridScenario.h), shared with the test that
// keeps its figures: N trips between random zone nodes departing evenly over a span (one hour in the
// benchmark), each on the free-flow shortest of its origin's first links (path sets generated
// without perturbation), simulated as the output runs simulate a period (run mode 4, windows of
// 15 minutes, each window's packets made just before it as the output run's packet generator makes
// them, the traffic state carried from window to window, the MOE store filled and reset per window)
// until the network is empty; optionally with a two-phase fixed-time signal at every node
// and a truck for every k-th trip.
//
// The segments read the user settings: hold them while building and running.

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/DtaGridScenario.h"
#include "core/TimeInterval.h"
#include "dtainput/DtaParams.h"
#include "paths/PathTable.h"
#include "paths/RoutingGraph.h"
#include "supply/MoeStore.h"
#include "supply/PacketStore.h"
#include "supply/SupplySimulator.h"

namespace supply_grid {

inline constexpr int kStart = 7 * 3600;
inline constexpr int kWindow = 900;

// A two-phase fixed-time plan at every node: the north-south approaches, then the east-west ones,
// 42 s of green and 3 s of amber each (a 90 s cycle).
inline void AddSignals(CTrafficNetwork& net) {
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

struct CGridRunSetup {
  int size = 20;            // nodes per side
  int zoneStep = 1;         // a zone at every zoneStep-th node each way
  int trips = 10'000;
  bool signals = false;
  double span = 3600.0;     // seconds over which the trips depart
  int truckEvery = 0;       // every k-th trip a truck; 0 none
  std::string inputFolder;  // where the path table writes its files
};

// What a run gives: arrivals, the sums of entry and exit times (their difference is the vehicle
// time simulated), the last exit, and the delay statistics.
struct CGridRunFigures {
  std::uint64_t arrived = 0;
  double entrySum = 0.0;
  double exitSum = 0.0;
  double lastExit = 0.0;
  double totalDelay = 0.0;
  int traversals = 0;
};

class CSupplyGridRun {
 public:
  explicit CSupplyGridRun(const CGridRunSetup& setup) : grid_(dta_grid::BuildDtaGrid(setup.size, setup.zoneStep)) {
    CTrafficNetwork& net = *grid_.network;
    if (setup.signals) AddSignals(net);
    params_.RandomIterNum = 0;
    params_.EliminateLinks = false;
    params_.InputDirectory = setup.inputFolder;
    graph_.SetNetwork(&net);
    graph_.Build();
    table_.SetInputs(&params_, nullptr, &graph_, nullptr);
    table_.GenerateAll();
    moe_.SetStartTime(kStart);
    moe_.SetCollectionInterval(60.0);
    sim_.Init(&params_, &net, &store_, &graph_, &table_, &moe_, nullptr, nullptr, nullptr);
    sim_.RunMode = CSupplySimulator::kRunOutput;
    sim_.SetRandomSeed(42);

    std::mt19937 rng(42);
    const std::vector<int>& zones = grid_.zoneNodes;
    trips_.reserve(static_cast<std::size_t>(setup.trips));
    for (int i = 0; i < setup.trips; ++i) {
      CTrip trip;
      trip.origin = zones[rng() % zones.size()];
      trip.destination = trip.origin;
      while (trip.destination == trip.origin) trip.destination = zones[rng() % zones.size()];
      trip.truck = setup.truckEvery > 0 && (i + 1) % setup.truckEvery == 0;
      double best = 1e18;
      for (const CLinkRef& l : net.FindNode(trip.origin)->outLinks) {
        if (table_.GetPathCount(l->id, trip.destination) <= 0) continue;
        const double time = table_.GetPathFreeFlowTime(l->id, trip.destination, 0);
        if (time >= 0.0 && time < best) {
          best = time;
          trip.firstLink = l->id;
        }
      }
      trips_.push_back(trip);
    }
    span_ = setup.span;
    lastDeparture_ = kStart + setup.span;
  }

  // Windows one after another until every trip has departed and the network is empty (at most
  // eight hours).
  void RunUntilEmpty() {
    for (int t = kStart; t < kStart + 8 * 3600; t += kWindow) {
      CSimTime from;
      CSimTime to;
      from.value += t;
      to.value += t + kWindow;
      CTimeInterval window;
      window.Set(from, to);
      GeneratePackets(t + kWindow);
      sim_.ResetPacketCursor();
      sim_.StartWindow(window, true);
      sim_.RestoreTrafficState();
      sim_.Run(static_cast<unsigned>(t), kWindow, 20, 10, 1e-4);
      sim_.SaveTrafficState();
      if (t + kWindow >= lastDeparture_ && sim_.CountPacketsInNetwork() == 0 && sim_.CountWaitingPackets() == 0)
        break;
    }
  }

  // The packets of the trips departing up to `end` that are not in the store yet, in departure
  // order (the output run generates each window's packets before simulating it).
  void GeneratePackets(double end) {
    for (; nextTrip_ < trips_.size(); ++nextTrip_) {
      const double departure = kStart + span_ * (static_cast<double>(nextTrip_) + 0.5) / static_cast<double>(trips_.size());
      if (departure > end) break;
      const CTrip& trip = trips_[nextTrip_];
      CPacket p;
      p.Id = p.CreationId = static_cast<int>(nextTrip_) + 1;
      p.OriginNode = trip.origin;
      p.DestinationNode = trip.destination;
      p.DepartureTime = p.ScheduleTime = departure;
      p.TruckFlag = trip.truck ? 1 : 0;
      p.FirstLink = trip.firstLink;
      p.FirstPath = 1;
      store_.AppendPacket(p);
    }
  }

  CGridRunFigures Figures() const {
    return {sim_.GetArrivedCount(), sim_.GetEntryTimeSum(), sim_.GetExitTimeSum(), sim_.GetLastExitTime(),
            sim_.GetTotalDelay(), sim_.GetTraversalCount()};
  }
  const CSupplySimulator& Simulator() const { return sim_; }
  const CMoeStore& Moe() const { return moe_; }

 private:
  dta_grid::CDtaGridScenario grid_;
  CDtaParams params_;
  CRoutingGraph graph_;
  CPathTable table_;
  CPacketStore store_;
  CMoeStore moe_;
  CSupplySimulator sim_;
  double lastDeparture_ = kStart;
  // What a trip keeps until its window's packets are made: a compact record instead of a packet.
  struct CTrip {
    int origin = 0;
    int destination = 0;
    int firstLink = 0;
    bool truck = false;
  };
  std::vector<CTrip> trips_;
  std::size_t nextTrip_ = 0;
  double span_ = 3600.0;
};

}  // namespace supply_grid
