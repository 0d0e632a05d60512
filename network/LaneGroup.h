#pragma once

#include <vector>

#include "network/ElementRef.h"
#include "network/NetworkElement.h"

// Lanes of one segment that share a signal phase and a saturation flow.
class CLaneGroup : public CNetworkElement {
 public:
  static const CRuntimeClass classCLaneGroup;

  CLaneGroup();
  CLaneGroup(const CLaneGroup&) = default;
  CLaneGroup& operator=(const CLaneGroup&) = default;
  // Every field, the element's whole state: what tells an edit that changed it from one that did not.
  bool operator==(const CLaneGroup&) const = default;
  ~CLaneGroup() override;
  const CRuntimeClass* GetRuntimeClass() const override;

  bool HasSameId(const CLaneGroup& other) const { return id == other.id; }
  static bool IdLess(const CLaneGroup& a, const CLaneGroup& b) { return a.id < b.id; }
  int GetLaneCount() const { return static_cast<int>(lanes.size()); }

  // Union of the member lanes' reachable links, ordered by link id, no duplicates. Replaces `out`
  // only when there is at least one.
  void CollectReachableLinks(std::vector<CLinkRef>& out) const;
  // Segments of the member lanes' downstream lanes, ordered by segment id; same rule.
  void CollectDownstreamSegments(std::vector<CSegmentRef>& out) const;
  // One of the two link sets (given, reachable) contains the other (by id); false when either is empty.
  bool MatchesReachableLinks(const std::vector<CLinkRef>& links) const;

  int id = 0;
  CSegmentRef segment;
  std::vector<CLaneRef> lanes;     // in the order they were added
  double windowCapacity = 0.0;     // pcu/s in the current simulation window
  int signalPhase = 0;             // serving phase number, 0 = none
  double saturationFlow = 0.55;    // pcu per lane per second
  double greenRatio = 1.0;
  double minGreen = 0.0;
  double maxGreen = 0.0;
  double unitExtension = 0.0;
};
