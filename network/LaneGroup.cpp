/*
 * Derives link and segment sets from a lane group's member lanes. Both collectors gather
 * references in a local list, sort it and drop repeats by id before handing it over, and
 * MatchesReachableLinks compares a given set with the collected links. Nothing is cached, so an
 * answer reflects the lanes as they stand at the call.
 */
#include "network/LaneGroup.h"

#include <algorithm>

#include "network/Lane.h"
#include "network/Link.h"
#include "network/Segment.h"

const CRuntimeClass CLaneGroup::classCLaneGroup{"CLaneGroup", static_cast<int>(sizeof(CLaneGroup))};

CLaneGroup::CLaneGroup() = default;
CLaneGroup::~CLaneGroup() = default;
const CRuntimeClass* CLaneGroup::GetRuntimeClass() const { return &classCLaneGroup; }

namespace {
bool ContainsId(const std::vector<CLinkRef>& v, int id) {
  return std::any_of(v.begin(), v.end(), [id](const CLinkRef& l) { return RefId(l) == id; });
}
}  // namespace

void CLaneGroup::CollectReachableLinks(std::vector<CLinkRef>& out) const {
  std::vector<CLinkRef> work;
  for (const CLaneRef& lane : lanes)
    if (lane) work.insert(work.end(), lane->reachableLinks.begin(), lane->reachableLinks.end());
  if (work.empty()) return;
  SortUniqueById(work);
  out = std::move(work);
}

void CLaneGroup::CollectDownstreamSegments(std::vector<CSegmentRef>& out) const {
  std::vector<CSegmentRef> work;
  for (const CLaneRef& lane : lanes) {
    if (!lane) continue;
    for (const CLaneRef& d : lane->downstreamLanes)
      if (d) work.push_back(d->segment);
  }
  if (work.empty()) return;
  SortUniqueById(work);
  out = std::move(work);
}

bool CLaneGroup::MatchesReachableLinks(const std::vector<CLinkRef>& links) const {
  // Must start empty: the collector leaves it alone when no lane reaches a link, and the test for
  // empty below relies on that.
  std::vector<CLinkRef> reachable;
  CollectReachableLinks(reachable);
  if (links.empty() || reachable.empty()) return false;
  for (const CLinkRef& l : links) {
    // Given {1, 2, 9} against reachable {1, 2}, 9 is missing, yet both reachable ids are given, so
    // the answer is true; {1, 9} against {1, 2} gives false.
    if (!ContainsId(reachable, RefId(l))) {
      // Not a subset of the reachable links: the other way round then?
      return std::all_of(reachable.begin(), reachable.end(),
                         [&links](const CLinkRef& r) { return ContainsId(links, RefId(r)); });
    }
  }
  return true;
}
