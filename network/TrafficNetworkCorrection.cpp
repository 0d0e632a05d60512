#include <vector>

#include "network/Link.h"
#include "network/Node.h"
#include "network/TrafficNetwork.h"

namespace {

// Nodes compare by id: a reverse link may name a different copy of the same node.
bool SameNode(const CNodeRef& a, const CNodeRef& b) { return a && b && a->id == b->id; }

bool RunsBackAlong(const CLink& candidate, const CLink& link) {
  return SameNode(candidate.downstreamNode, link.upstreamNode) && SameNode(candidate.upstreamNode, link.downstreamNode);
}

}  // namespace

CLinkRef CTrafficNetwork::FindReverseLinkAtNode(const std::vector<CLinkRef>& nodeLinks, CLinkRef link) {
  if (!link) return {};
  for (const CLinkRef& candidate : nodeLinks)
    if (candidate && RunsBackAlong(*candidate, *link)) return candidate;
  return {};
}

CLinkRef CTrafficNetwork::FindReverseLink(const std::vector<CLinkRef>& links, CLinkRef link) {
  return FindReverseLinkAtNode(links, link);
}

bool CTrafficNetwork::IsRealIntersection(const std::vector<CLinkRef>& nodeLinks) {
  const int count = static_cast<int>(nodeLinks.size());
  if (count < 3) return false;
  int withReverse = 0;
  for (const CLinkRef& link : nodeLinks)
    if (FindReverseLinkAtNode(nodeLinks, link)) ++withReverse;
  return count - withReverse / 2 >= 3;
}

bool CTrafficNetwork::IsRealIntersection(const CNode& node) {
  std::vector<CLinkRef> nodeLinks;
  nodeLinks.reserve(node.inLinks.size() + node.outLinks.size());
  nodeLinks.insert(nodeLinks.end(), node.inLinks.begin(), node.inLinks.end());
  nodeLinks.insert(nodeLinks.end(), node.outLinks.begin(), node.outLinks.end());
  return IsRealIntersection(nodeLinks);
}
