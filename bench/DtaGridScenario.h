#pragma once

// The DTA benchmarks' city: an n x n grid of nodes `kSpacing` metres apart, every neighbouring pair
// joined by two links (one each way) of one straight segment with 2 lanes in one lane group at
// 50 km/h, set back 20 m from the nodes (a link is 180 m long: its segment counts from its upstream
// node); default lane connections everywhere, which serve no U-turn, or with `UTurns::kServed` the
// left lane of each link also turning back into the opposite link; a zone with its
// loader around every k-th node each way (n = 100, k = 5: 400 zones; n = 20, k = 1: every node).
// Built through the container's creation operations (tests/support/NetworkBuilding.h), then
// renumbered so that ids run densely from 0, as a saved network's do; the same network every run.
//
// 100 x 100: 10,000 nodes, 39,600 links. The segments read the user settings: hold them
// (test_settings::ScopedUserSettings) while building.

#include <memory>
#include <set>
#include <vector>

#include "network/TrafficNetwork.h"
#include "tests/support/NetworkBuilding.h"

namespace dta_grid {

inline constexpr double kSpacing = 200.0;   // metres between neighbouring nodes
inline constexpr double kSetBack = 20.0;    // metres between a node and its links' segments
inline constexpr double kSpeedKmh = 50.0;
inline constexpr int kLanes = 2;

enum class UTurns { kClosed, kServed, kProhibited };

struct CDtaGridScenario {
  std::unique_ptr<CTrafficNetwork> network;
  int size = 0;         // nodes per side
  int zoneStep = 1;     // a zone at every zoneStep-th node each way
  std::vector<int> zoneNodes;  // node ids of the zones, ascending (= the loaders' order)
};

// Node (i, j) of the grid lies at (i * spacing, j * spacing); after renumbering its id is i * n + j.
inline int NodeId(int n, int i, int j) { return i * n + j; }

inline CLink* AddGridLink(CTrafficNetwork& net, CNode* up, CNode* down) {
  CLink* link = test_net::NewLink(net, up, down);
  const double dx = (down->x - up->x) / kSpacing;
  const double dy = (down->y - up->y) / kSpacing;
  const CDoublePoint start{up->x + dx * kSetBack, up->y + dy * kSetBack};
  const CDoublePoint end{down->x - dx * kSetBack, down->y - dy * kSetBack};
  CSegment* s = test_net::NewSegment(net, link, start, end, kLanes, 1);
  s->trafficAttr.freeFlowSpeed = kSpeedKmh;
  return link;
}

// The left lane of `link` (the last of its last segment) into the left lane of `back` (the last of
// its first segment).
inline void ServeUTurn(CTrafficNetwork& net, const CLink& link, const CLink& back) {
  const CSegment* last = link.GetLastSegment();
  const CSegment* first = back.GetFirstSegment();
  if (last == nullptr || first == nullptr || last->lanes.empty() || first->lanes.empty()) return;
  net.AddLaneConnection(net.FindLane(last->lanes.back()->id), net.FindLane(first->lanes.back()->id));
}

inline CDtaGridScenario BuildDtaGrid(int n, int zoneStep, UTurns uTurns = UTurns::kClosed) {
  CDtaGridScenario scenario;
  scenario.size = n;
  scenario.zoneStep = zoneStep;
  scenario.network = std::make_unique<CTrafficNetwork>();
  CTrafficNetwork& net = *scenario.network;

  std::vector<CNode*> grid(static_cast<std::size_t>(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      grid[static_cast<std::size_t>(NodeId(n, i, j))] = test_net::NewNode(net, i * kSpacing, j * kSpacing);
  const auto at = [&](int i, int j) { return grid[static_cast<std::size_t>(NodeId(n, i, j))]; };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (i + 1 < n) {
        AddGridLink(net, at(i, j), at(i + 1, j));
        AddGridLink(net, at(i + 1, j), at(i, j));
      }
      if (j + 1 < n) {
        AddGridLink(net, at(i, j), at(i, j + 1));
        AddGridLink(net, at(i, j + 1), at(i, j));
      }
    }
  }
  // The topology rebuild puts the lanes into their lane groups; it also moves each node to the mean
  // of its links' ends, which the grid does not want: every link stays alike.
  net.RebuildTopology(false);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) at(i, j)->SetPosition({i * kSpacing, j * kSpacing});
  test_net::UpdateLinks(net);
  for (CLink& l : test_net::Writable(net.Links())) net.RegenerateLaneConnections(&l);
  if (uTurns != UTurns::kClosed) {
    for (CLink& l : test_net::Writable(net.Links())) {
      for (const CLinkRef& out : l.downstreamNode->outLinks) {
        if (!out || out->downstreamNode.Get() != l.upstreamNode.Get()) continue;
        if (uTurns == UTurns::kServed) {
          ServeUTurn(net, l, *out);
        } else {
          CTurnProhibitors turn;
          turn.fromLink = &l;
          turn.toLink = out;
          net.AddTurnProhibitor(turn);
        }
      }
    }
  }

  std::set<int> zoneNodes;
  for (int i = 0; i < n; i += zoneStep)
    for (int j = 0; j < n; j += zoneStep) zoneNodes.insert(at(i, j)->id);
  net.CreateZonesForDemand(zoneNodes);
  net.RenumberElementIds();
  for (const CLoader& loader : net.Loaders()) scenario.zoneNodes.push_back(loader.node->id);
  net.ComputeNetworkExtents();
  return scenario;
}

}  // namespace dta_grid
