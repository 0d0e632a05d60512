#pragma once

#include <cstdint>
#include <vector>

#include "network/ElementRef.h"
#include "network/NetworkElement.h"

// One traffic lane of a segment with its lane connections.
class CLane : public CNetworkElement {
 public:
  static const CRuntimeClass classCLane;

  // Turning rules (stored and copied only).
  enum : int { kThrough = 0, kLeft = 1, kRight = 2, kThroughLeft = 3, kThroughRight = 4,
               kThroughLeftRight = 5, kLeftRight = 6 };

  CLane();
  CLane(const CLane&) = default;
  CLane& operator=(const CLane&) = default;
  // Every field, the element's whole state: what tells an edit that changed it from one that did not.
  bool operator==(const CLane&) const = default;
  ~CLane() override;
  const CRuntimeClass* GetRuntimeClass() const override;

  bool HasSameId(const CLane& other) const { return id == other.id; }
  CSegmentRef GetSegment() const { return segment; }
  // The link of the lane's segment; empty without segment.
  CLinkRef GetLink() const;
  void GetDownstreamLanes(std::vector<CLaneRef>& out) const;
  // Own reachable links when there are any, else asked through the downstream lanes.
  // Looped connections are visited once.
  bool CanReachLink(int linkId) const;

  // The point lies on the lane's strip of its segment; false without segment.
  bool HitTest(const CDoublePoint& p) const;

  int id = 0;
  CSegmentRef segment;
  CLaneGroupRef laneGroup;
  std::int16_t position = 0;               // index in the segment's lanes, 0 at the right edge
  int rule = kThrough;
  std::vector<CLinkRef> reachableLinks;    // links this lane leads into (may repeat)
  std::vector<CLaneRef> downstreamLanes;   // lane connections, stored at the upstream lane
};
