// Completing a network read from a MITSIMLab file.

#include "network/TrafficNetwork.h"

namespace {

// Segments shorter than this are merged into the segment before them.
constexpr double kMinImportedSegmentLength = 20.0;  // metres

bool IsLastOfItsLink(const CSegment& segment) {
  if (!segment.link || segment.link->segments.empty()) return false;
  const CSegmentRef& last = segment.link->segments.back();
  return last && last->id == segment.id;
}

}  // namespace

// MITSIMLab knows no lane groups: the last segment of a link, where the turning movements part,
// gets two of them for three or four lanes and three for more.
void CTrafficNetwork::SplitLastSegmentLaneGroups(CSegment& segment) {
  if (segment.laneGroupCount == 1 && (segment.laneCount == 3 || segment.laneCount == 4)) {
    segment.laneGroupCount = 2;
    UpdateSegmentLaneGroups(&segment);
  }
  if (segment.laneGroupCount < 3 && segment.laneCount > 4) {
    segment.laneGroupCount = 3;
    UpdateSegmentLaneGroups(&segment);
  }
}

void CTrafficNetwork::CompleteMitsimImport() {
  Touch();
  for (CSegment& segment : segments) {
    segment.CompleteImportedSegment();
    // Lane-group membership is decided afresh by the topology rebuild.
    for (const CLaneGroupRef& group : segment.laneGroups)
      if (group) group->lanes.clear();
    for (const CLaneRef& lane : segment.lanes)
      if (lane) lane->laneGroup.Clear();
    // The new lane groups regenerate the link's default lane connections, replacing the file's.
    if (IsLastOfItsLink(segment)) SplitLastSegmentLaneGroups(segment);
  }
  for (CLink& link : links) MergeShortSegmentsOfLink(&link, kMinImportedSegmentLength);
  RebuildTopology(true);
}
