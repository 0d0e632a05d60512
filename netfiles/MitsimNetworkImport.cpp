#include "netfiles/MitsimNetworkImport.h"

#include <memory>

#include "CMitsimNetworkLexer.hpp"
#include "CMitsimNetworkParser.hpp"
#include "netfiles/MitsimNetworkBuilder.h"
#include "netfiles/ReaderDriver.h"
#include "network/TrafficNetwork.h"

namespace {

// Segments shorter than this are merged into the segment before them.
constexpr double kMinImportedSegmentLength = 20.0;  // metres

// MITSIMLab knows no lane groups: the last segment of a link, where the turning movements part,
// gets two of them for three or four lanes and three for more.
void SplitLastSegmentLaneGroups(CTrafficNetwork& network, CSegment& segment) {
  if (segment.laneGroupCount == 1 && (segment.laneCount == 3 || segment.laneCount == 4)) {
    segment.laneGroupCount = 2;
    network.UpdateSegmentLaneGroups(&segment);
  }
  if (segment.laneGroupCount < 3 && segment.laneCount > 4) {
    segment.laneGroupCount = 3;
    network.UpdateSegmentLaneGroups(&segment);
  }
}

bool IsLastOfItsLink(const CSegment& segment) {
  if (!segment.link || segment.link->segments.empty()) return false;
  const CSegmentRef& last = segment.link->segments.back();
  return last && last->id == segment.id;
}

}  // namespace

CMitsimImportResult ImportMitsimNetwork(CTrafficNetwork& network, const std::string& path) {
  CMitsimImportResult result;
  // Large (the id pools live inside): on the heap.
  auto fresh = std::make_unique<CTrafficNetwork>();
  CMitsimNetworkBuilder builder(*fresh);
  result.read = ReadWithGrammar<CMitsimNetworkLexer, CMitsimNetworkParser>(path, [&](CMitsimNetworkParser& parser) {
    parser.SetTarget(&builder);
    parser.ParseMitsimNetwork();
  });
  // An empty network is a fair result only of a whole file; a file that broke off before its
  // first node (not a MITSIMLab file, most likely) must not wipe out the user's network.
  if (!result.read.opened || (!result.read.IsWhole() && fresh->nodes.empty())) return result;

  CompleteMitsimImport(*fresh);
  fresh->RebuildIdPools();
  fresh->ComputeNetworkExtents();
  network.SwapContents(*fresh);
  result.replaced = true;
  return result;
}

void CompleteMitsimImport(CTrafficNetwork& network) {
  for (CSegment& segment : network.segments) {
    segment.CompleteImportedSegment();
    // Lane-group membership is decided afresh by the topology rebuild.
    for (const CLaneGroupRef& group : segment.laneGroups)
      if (group) group->lanes.clear();
    for (const CLaneRef& lane : segment.lanes)
      if (lane) lane->laneGroup.Clear();
    // The new lane groups regenerate the link's default lane connections, replacing the file's.
    if (IsLastOfItsLink(segment)) SplitLastSegmentLaneGroups(network, segment);
  }
  for (CLink& link : network.links) network.MergeShortSegmentsOfLink(&link, kMinImportedSegmentLength);
  network.RebuildTopology(true);
}
