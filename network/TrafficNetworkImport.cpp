// Completing a network read from a MITSIMLab file.

#include <vector>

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
// gets two of them for three or four lanes and three for more. Gives back whether it got more.
bool CTrafficNetwork::SplitLastSegmentLaneGroups(CSegment& segment) {
  const int before = segment.laneGroupCount;
  if (segment.laneGroupCount == 1 && (segment.laneCount == 3 || segment.laneCount == 4)) segment.laneGroupCount = 2;
  if (segment.laneGroupCount < 3 && segment.laneCount > 4) segment.laneGroupCount = 3;
  if (segment.laneGroupCount == before) return false;
  ResizeSegmentLaneGroups(segment);
  return true;
}

void CTrafficNetwork::CompleteMitsimImport() {
  CRemovalBatch batch(*this);
  Touch();
  // The links whose last segment gets new lane groups: their default lane connections replace
  // the file's, once every segment has its geometry and every link its reverse link (the defaults
  // never turn into the reverse link, and classify turns by the segments' edges).
  std::vector<CLink*> regrouped;
  for (CSegment& segment : segments) {
    segment.CompleteImportedSegment();
    // Lane-group membership is decided afresh by the topology rebuild.
    for (const CLaneGroupRef& group : segment.laneGroups)
      if (group) group->lanes.clear();
    for (const CLaneRef& lane : segment.lanes)
      if (lane) lane->laneGroup.Clear();
    // Grouped before the merging, so that a short last segment keeps its own groups.
    if (IsLastOfItsLink(segment) && SplitLastSegmentLaneGroups(segment)) regrouped.push_back(segment.link.Get());
  }
  for (CLink& link : links) MergeShortSegmentsOfLink(&link, kMinImportedSegmentLength);
  RebuildTopology(true);
  for (CLink* link : regrouped) {
    // The defaults give no connection to some lanes (any lane of a segment of six lanes or more,
    // a lane beyond the lanes of the segment it would lead into): those keep the file's, or a
    // link the file leads on from would end with no way out.
    struct FileConnections {
      CLane* lane;
      std::vector<CLaneRef> downstream;
      std::vector<CLinkRef> reachable;
    };
    std::vector<FileConnections> file;
    for (const CSegmentRef& s : link->segments)
      for (const CLaneRef& lane : s->lanes)
        if (lane && !lane->downstreamLanes.empty())
          file.push_back({lane.Get(), lane->downstreamLanes, lane->reachableLinks});
    RegenerateLaneConnections(link);
    for (FileConnections& f : file) {
      if (!f.lane->downstreamLanes.empty()) continue;
      f.lane->downstreamLanes = std::move(f.downstream);
      f.lane->reachableLinks = std::move(f.reachable);
    }
    for (const CSegmentRef& s : link->segments)
      for (const CLaneRef& lane : s->lanes)
        if (lane && !lane->reachableLinks.empty()) SortUniqueById(lane->reachableLinks);
  }
  // As a loaded network's: the side each link is drawn on.
  for (CLink& link : links) link.UpdateDirection();
}
