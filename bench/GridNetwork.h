#pragma once

// The benchmarks' city-sized grid, built through the container's own creation operations as the
// container's benchmark (bench_network.cpp) builds it: n x n nodes `spacing` metres apart, every
// neighbouring pair joined by two links (one each way), each of one or two straight segments of two
// or three lanes set back 20 m from the nodes (seeded, so every run builds the same network),
// default lane connections everywhere. For the drawing layers it also carries a node signal
// controller at every 10th node, a sensor on every 10th segment, a control device on every 25th,
// a toll mark on every 50th and a turn prohibition at every 100th node.
//
// The segments read the user settings: hold them (test_settings::ScopedUserSettings) while building.

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "network/TrafficNetwork.h"
#include "tests/support/NetworkBuilding.h"

namespace bench_grid {

inline void NewSegment(CTrafficNetwork& net, CLink* link, CDoublePoint a, CDoublePoint b, int lanes, int groups) {
  CSegment* s = test_net::NewStraightSegment(net, link, a, b);
  if (s->laneCount != lanes || s->laneGroupCount != groups) {
    s->laneCount = static_cast<std::int16_t>(lanes);
    s->laneGroupCount = static_cast<std::int16_t>(groups);
    net.UpdateSegmentLaneGroups(s);
    net.UpdateSegmentLanes(s);
  }
}

inline CLink* NewLink(CTrafficNetwork& net, CNode* up, CNode* down, double spacing, std::mt19937& rng) {
  CLink* stored = test_net::NewLink(net, up, down);
  constexpr double kSetBack = 20.0;
  const double dx = (down->x - up->x) / spacing;
  const double dy = (down->y - up->y) / spacing;
  const CDoublePoint start{up->x + dx * kSetBack, up->y + dy * kSetBack};
  const CDoublePoint end{down->x - dx * kSetBack, down->y - dy * kSetBack};
  const int lanes = 2 + static_cast<int>(rng() % 2);
  const int groups = 1 + static_cast<int>(rng() % 2);
  if (rng() % 2 == 0) {
    NewSegment(net, stored, start, end, lanes, groups);
  } else {
    const CDoublePoint middle{(start.x + end.x) / 2, (start.y + end.y) / 2};
    NewSegment(net, stored, start, middle, lanes, 1);
    NewSegment(net, stored, middle, end, lanes, groups);
  }
  return stored;
}

// The nodes, links and segments alone, as the container's benchmark times them.
inline std::unique_ptr<CTrafficNetwork> BuildRoads(int n, double spacing) {
  auto holder = std::make_unique<CTrafficNetwork>();
  CTrafficNetwork& net = *holder;
  std::mt19937 rng(42);
  std::vector<CNode*> grid(static_cast<std::size_t>(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) grid[static_cast<std::size_t>(i) * n + j] = test_net::NewNode(net, i * spacing, j * spacing);
  const auto at = [&](int i, int j) { return grid[static_cast<std::size_t>(i) * n + j]; };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (i + 1 < n) {
        NewLink(net, at(i, j), at(i + 1, j), spacing, rng);
        NewLink(net, at(i + 1, j), at(i, j), spacing, rng);
      }
      if (j + 1 < n) {
        NewLink(net, at(i, j), at(i, j + 1), spacing, rng);
        NewLink(net, at(i, j + 1), at(i, j), spacing, rng);
      }
    }
  }
  return holder;
}

inline std::unique_ptr<CTrafficNetwork> Build(int n, double spacing) {
  auto holder = BuildRoads(n, spacing);
  CTrafficNetwork& net = *holder;
  test_net::UpdateLinks(net);
  for (CLink& l : net.links) net.RegenerateLaneConnections(&l);

  int k = 0;
  for (CNode& node : net.nodes) {
    if (k % 10 == 0) {
      CSignalController c;
      c.id = net.FirstFreeSignalControllerId();
      net.MarkSignalControllerId(c.id);
      c.SetNode(&node);
      net.AddSignalController(c);
      node.signalControllerId = c.id;
      node.controlType = CNode::kFixedTimeSignal;
    }
    if (k % 100 == 0 && node.inLinks.size() >= 2 && !node.outLinks.empty()) {
      CTurnProhibitors t;
      t.fromLink = node.inLinks.front();
      t.toLink = node.outLinks.back();
      net.AddTurnProhibitor(t);
    }
    ++k;
  }
  k = 0;
  for (CSegment& s : net.segments) {
    if (k % 10 == 0) {
      CSensor sensor;
      sensor.id = net.FirstFreeSensorId();
      net.MarkSensorId(sensor.id);
      sensor.segment = &s;
      sensor.position = 0.3;
      net.AddSensor(sensor);
      s.sensors.push_back(&net.sensors.back());
    }
    if (k % 25 == 0) {
      CControlDevice device;
      device.id = net.FirstFreeControlDeviceId();
      net.MarkControlDeviceId(device.id);
      device.segment = &s;
      device.position = 0.6;
      device.type = (k / 25) % 4;
      net.AddControlDevice(device);
      s.devices.push_back(&net.controlDevices.back());
    }
    if (k % 50 == 0) s.hasToll = 1;
    ++k;
  }
  net.ComputeNetworkExtents();
  return holder;
}

}  // namespace bench_grid
