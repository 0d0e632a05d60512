#pragma once

// A tiny hand-wired network for element tests: elements live in deques (stable addresses, as in the
// container) and are linked to each other directly.

#include <deque>
#include <vector>

#include "network/ControlDevice.h"
#include "network/Lane.h"
#include "network/LaneGroup.h"
#include "network/Link.h"
#include "network/Node.h"
#include "network/Segment.h"
#include "network/Sensor.h"

struct TestNetwork {
  std::deque<CNode> nodes;
  std::deque<CLink> links;
  std::deque<CSegment> segments;
  std::deque<CLane> lanes;
  std::deque<CLaneGroup> groups;
  std::deque<CControlDevice> devices;
  std::deque<CSensor> sensors;
  int nextSegmentId = 0;
  int nextLaneId = 0;
  int nextGroupId = 0;

  CNode& AddNode(int id, double x, double y) {
    CNode& n = nodes.emplace_back();
    n.id = id;
    n.x = x;
    n.y = y;
    return n;
  }

  CLink& AddLink(int id, CNode& up, CNode& down) {
    CLink& l = links.emplace_back();
    l.id = id;
    l.upstreamNode = &up;
    l.downstreamNode = &down;
    up.outLinks.push_back(&l);
    down.inLinks.push_back(&l);
    return l;
  }

  // A straight segment whose left edge runs from `start` to `end`, `laneCount` lanes of 4 m.
  CSegment& AddStraightSegment(CLink& link, CDoublePoint start, CDoublePoint end, int laneCount = 2) {
    CSegment& s = segments.emplace_back();
    s.id = nextSegmentId++;
    s.link = &link;
    s.leftStart = start;
    s.leftEnd = end;
    s.width = 4.0 * laneCount;
    s.laneCount = static_cast<std::int16_t>(laneCount);
    s.UpdateStraightGeometry();
    for (int i = 0; i < laneCount; ++i) {
      CLane& lane = lanes.emplace_back();
      lane.id = nextLaneId++;
      lane.segment = &s;
      s.lanes.push_back(&lane);
    }
    s.RenumberLanes();
    link.segments.push_back(&s);
    link.UpdateLengthAndSegmentOrder();
    return s;
  }

  // A lane group of the given lanes (by position) of a segment.
  CLaneGroup& AddGroup(CSegment& s, std::vector<int> positions) {
    CLaneGroup& g = groups.emplace_back();
    g.id = nextGroupId++;
    g.segment = &s;
    for (int p : positions) {
      CLane* lane = s.lanes[static_cast<std::size_t>(p)].Get();
      g.lanes.push_back(lane);
      lane->laneGroup = &g;
    }
    s.laneGroups.push_back(&g);
    return g;
  }

  CControlDevice& AddDevice(CSegment& s, int id, int type) {
    CControlDevice& d = devices.emplace_back();
    d.id = id;
    d.type = type;
    d.segment = &s;
    s.devices.push_back(&d);
    return d;
  }
};
