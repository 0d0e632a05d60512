#include "network/Lane.h"

#include <algorithm>

#include "network/Link.h"
#include "network/Segment.h"

const CRuntimeClass CLane::classCLane{"CLane", static_cast<int>(sizeof(CLane))};

CLane::CLane() = default;
CLane::~CLane() = default;
const CRuntimeClass* CLane::GetRuntimeClass() const { return &classCLane; }

CLinkRef CLane::GetLink() const { return segment ? segment->GetLink() : CLinkRef{}; }

void CLane::GetDownstreamLanes(std::vector<CLaneRef>& out) const { out = downstreamLanes; }

namespace {
bool ListsLink(const CLane& lane, int linkId) {
  return std::any_of(lane.reachableLinks.begin(), lane.reachableLinks.end(),
                     [linkId](const CLinkRef& l) { return l && l->id == linkId; });
}
}  // namespace

bool CLane::CanReachLink(int linkId) const {
  if (!reachableLinks.empty()) return ListsLink(*this, linkId);
  // Walk the connections down to lanes that list reachable links. Each lane is visited once, so
  // a loop of connections (which edited data can contain) ends instead of recursing forever.
  std::vector<const CLane*> visited{this};
  std::vector<const CLane*> pending;
  for (auto it = downstreamLanes.rbegin(); it != downstreamLanes.rend(); ++it)
    if (*it) pending.push_back(it->Get());
  while (!pending.empty()) {
    const CLane* lane = pending.back();
    pending.pop_back();
    if (std::find(visited.begin(), visited.end(), lane) != visited.end()) continue;
    visited.push_back(lane);
    if (!lane->reachableLinks.empty()) {
      if (ListsLink(*lane, linkId)) return true;
      continue;
    }
    for (auto it = lane->downstreamLanes.rbegin(); it != lane->downstreamLanes.rend(); ++it)
      if (*it) pending.push_back(it->Get());
  }
  return false;
}
