#pragma once

#include <climits>
#include <vector>

#include "dtainput/SimComponent.h"

class CPacket;
class CRandomStream;
class CSimLink;

// The simulation state of one node: its incoming and outgoing links, and the order in which the
// packets on the incoming links cross it in a step.
class CSimNode : public CSimComponent {
 public:
  CSimNode() : CSimComponent(SIM_NODE) {}
  CSimNode(const CSimNode&) = default;
  CSimNode& operator=(const CSimNode&) = default;
  ~CSimNode() override = default;

  void GetInLinks(std::vector<CSimRef<CSimLink>>& out) const { out = inLinks; }
  void GetOutLinkIds(std::vector<int>& out) const;
  // Every packet on the incoming links, queued and moving, keyed by the time its queue needs to
  // clear the distance to the link end; those within two advance steps in key order, then the
  // others (a lane's or segment's packets behind a deferred one are deferred too). The stream,
  // seeded by the caller, gives each lane's head a small random addition. With the simulator's
  // per-link counts of moving and queued packets (by list position), an idle incoming link is
  // passed over without reading the link itself.
  void OrderCrossings(std::vector<CPacket*>& out, double step, CRandomStream& random, const int* linkMoving = nullptr,
                      const int* linkQueued = nullptr);

  std::vector<CSimRef<CSimLink>> inLinks;
  // The incoming links' places in the simulator's link list, in the order of inLinks.
  std::vector<int> inLinkPositions;
  std::vector<CSimRef<CSimLink>> outLinks;
  // The node's place in the simulator's node order (INT_MAX when it is not in it).
  int Rank = INT_MAX;

 private:
  std::vector<CPacket*> deferred_;
};

// The simulation's record of one sensor: the segment it lies on (the lane's id for a sensor on a
// lane without a segment) and its position as a fraction of the segment from its downstream end.
class CSimSensor : public CSimComponent {
 public:
  CSimSensor() : CSimComponent(SIM_SENSOR) {}
  CSimSensor(const CSimSensor&) = default;
  CSimSensor& operator=(const CSimSensor&) = default;
  ~CSimSensor() override = default;

  int SegmentId = 0;
  double Position = 0.0;
  // Set by the build: the lane the sensor watches (-1 and -1 for a whole-segment sensor).
  int LaneId = -1;
  int LaneIndex = -1;
};
