/*
 * Turns the traffic network into compact arrays for path search: links sit at the position of
 * their id, and nodes in list order behind an id-to-position map. Build fills these arrays, scales
 * the link costs, and collects for each link the turns that are closed, either prohibited or
 * served by no lane. Turns derives from them, on first use after a change, an index of the open
 * predecessors of each link. BuildTreeToDestination writes shortest-path labels back into the
 * links. DetachLink and RemoveNode shrink the node lists in place without moving a record, and
 * mark the turn index for rebuilding. ComputeNodeOrder works on copies and leaves the graph as it
 * is.
 */
#include "paths/RoutingGraph.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "network/TrafficNetwork.h"
#include "paths/ShortestPathTree.h"
#include "platform/CLocale.h"
#include "platform/TextCodec.h"

CRoutingGraph::CRoutingGraph(CTrafficNetwork* network) : network_(network) {}

// With no network, or one without nodes, it returns true before Clear, so earlier contents stay.
// False means the ids were refused: the graph is then empty and buildProblem_ holds the message
// for the user.
bool CRoutingGraph::Build() {
  if (network_ == nullptr || network_->GetNodeCount() == 0) return true;
  const CTrafficNetwork& net = *network_;
  Clear();

  // Path sets and travel-time tables are vectors indexed by link id: a network whose ids have gaps
  // or repeats would be read out of range. The network file writer renumbers, so a saved network
  // always qualifies.
  const int linkCount = net.GetLinkCount();
  // Pointers into the network's own link list, so they hold just while the network is unchanged;
  // CloseTurns uses them within this call.
  std::vector<const CLink*> byId(static_cast<std::size_t>(linkCount), nullptr);
  for (const CLink& link : net.Links()) {
    // As many ids as links, all within 0 to linkCount - 1 and none repeated, leave no room for a
    // gap, so gaps need no test of their own.
    if (link.id < 0 || link.id >= linkCount || byId[static_cast<std::size_t>(link.id)] != nullptr) {
      const bool outside = link.id < 0 || link.id >= linkCount;
      std::fprintf(stderr,
                   "Link ids must run from 0 to %d without gaps or repeats, but link id %d is %s; save the network "
                   "to renumber its elements, then load the DTA inputs again.\n",
                   linkCount - 1, link.id, outside ? "out of that range" : "repeated");
      // What the user is told (GBK): the edits since the last save left the ids so.
      buildProblem_ = platform::Utf8ToGbk(platform::FormatC(
          "节点连接的编号须从 0 到 %d 连续且不重复, 但节点连接 %d 的编号%s (路网在上次保存之后被编辑过)。"
          "请先保存路网 (保存时各元素重新编号), 再运行。",
          linkCount - 1, link.id, outside ? "超出这一范围" : "与另一节点连接重复"));
      return false;
    }
    byId[static_cast<std::size_t>(link.id)] = &link;
  }

  nodes_.reserve(static_cast<std::size_t>(net.GetNodeCount()));
  for (const CNode& node : net.Nodes()) {
    // The map has to be complete before the links are read, because nodePosition looks up both
    // ends of each link in it.
    nodeIndex_[node.id] = static_cast<int>(nodes_.size());
    CRoutingNode& record = nodes_.emplace_back();
    record.id = node.id;
  }
  // Links store positions in nodes_, not node ids; -1 stands for a missing end or a node that is
  // not in the list.
  const auto nodePosition = [this](const CNodeRef& n) {
    if (!n) return -1;
    const auto it = nodeIndex_.find(n->id);
    return it == nodeIndex_.end() ? -1 : it->second;
  };

  // Records in id order (the network's list order after a save); the largest free-flow time is
  // taken in list order, strictly greater replacing.
  links_.resize(static_cast<std::size_t>(linkCount));
  for (const CLink& link : net.Links()) {
    const double f = link.GetFreeFlowTime();
    CRoutingLink& r = links_[static_cast<std::size_t>(link.id)];
    r.id = link.id;
    // Unscaled for now. The divisor is known after the whole loop: free-flow times of 30 and 60
    // become costs 0.5 and 1, while freeFlowTime keeps the original value.
    r.cost = f;
    r.freeFlowTime = f;
    r.length = link.length;
    r.roadClass = link.linkType;
    r.controlledEnd = link.downstreamNode && link.downstreamNode->controlType > 0;
    const CLinkRef maxAngle = link.FindMaxAngleDownstreamLink();
    r.maxAngleNext = maxAngle ? maxAngle->id : -1;
    r.upstreamNode = nodePosition(link.upstreamNode);
    r.downstreamNode = nodePosition(link.downstreamNode);
    if (f > largestFreeFlowTime_) largestFreeFlowTime_ = f;
  }
  // Costs in (0, 1]. When no link has a free-flow time (no segments, no speeds) every link costs
  // the same instead of dividing by zero.
  for (CRoutingLink& r : links_) r.cost = largestFreeFlowTime_ > 0.0 ? r.cost / largestFreeFlowTime_ : 1.0;

  // The id lists keep the network's order. Turns numbers links by the incoming lists, so their
  // order shapes its runs.
  for (const CNode& node : net.Nodes()) {
    CRoutingNode& record = nodes_[static_cast<std::size_t>(nodeIndex_[node.id])];
    for (const CLinkRef& l : node.inLinks)
      if (l) record.incoming.push_back(l->id);
    for (const CLinkRef& l : node.outLinks)
      if (l) record.outgoing.push_back(l->id);
  }

  CloseTurns(byId);
  RefreshCounts();
  turnsDirty_ = true;
  return true;
}

// Fills closed_ with the closed turns of all links, one link after another; those of link l lie
// from closedStart_[l] up to closedStart_[l + 1]. It appends to closed_ and turnsWithoutLanes_, so
// both must be empty at the start, and byId must hold no null.
void CRoutingGraph::CloseTurns(const std::vector<const CLink*>& byId) {
  const std::size_t linkCount = byId.size();
  // The prohibited turns by from-link id, in list order: counted, then placed (no sort of them all).
  std::vector<std::uint32_t> prohibitedStart(linkCount + 1, 0);
  std::vector<int> prohibitedTo;
  const auto fromOf = [linkCount](const CTurnProhibitors& t) {
    // A turn with a missing link or an unusable from-link id gets linkCount, which both passes
    // skip. They must filter alike, or the places counted would not match those filled.
    return t.fromLink && t.toLink && t.fromLink->id >= 0 && static_cast<std::size_t>(t.fromLink->id) < linkCount
               ? static_cast<std::size_t>(t.fromLink->id)
               : linkCount;
  };
  for (const CTurnProhibitors& t : network_->TurnProhibitors())
    if (const std::size_t from = fromOf(t); from < linkCount) ++prohibitedStart[from + 1];
  // Counts become start positions. With 3 links and the turns 0 to 2, 2 to 1 and 0 to 1, the
  // counts 0, 2, 0, 1 become 0, 2, 2, 3, and prohibitedTo ends up as 2, 1, 1.
  for (std::size_t l = 0; l < linkCount; ++l) prohibitedStart[l + 1] += prohibitedStart[l];
  prohibitedTo.resize(prohibitedStart[linkCount]);
  // Write positions that move forward as turns are placed; a copy, since prohibitedStart is still
  // needed to delimit each link's part.
  std::vector<std::uint32_t> next(prohibitedStart.begin(), prohibitedStart.end() - 1);
  for (const CTurnProhibitors& t : network_->TurnProhibitors())
    if (const std::size_t from = fromOf(t); from < linkCount) prohibitedTo[next[from]++] = t.toLink->id;

  // Link by link: its prohibited turns, then those of its downstream node's out-links no lane of
  // its last segment reaches (closed as the prohibited ones are: packets would stand before them),
  // ascending, a prohibited turn before the same turn without lanes and repeats dropped.
  closedStart_.assign(linkCount + 1, 0);
  for (std::size_t l = 0; l < linkCount; ++l) {
    const std::size_t first = closed_.size();
    for (std::uint32_t i = prohibitedStart[l]; i < prohibitedStart[l + 1]; ++i) closed_.emplace_back(prohibitedTo[i], false);
    const CLink* link = byId[l];
    if (link->downstreamNode)
      for (const CLinkRef& out : link->downstreamNode->outLinks)
        if (out && !link->HasLaneInto(out->id)) closed_.emplace_back(out->id, true);
    const auto begin = closed_.begin() + static_cast<std::ptrdiff_t>(first);
    if (closed_.size() - first > 1) {
      // Pairs sort by id, then false before true, so unique keeps the prohibited entry. For
      // example (5, false), (3, true), (5, true) ends as (3, true), (5, false), and link 5 does
      // not enter turnsWithoutLanes_.
      std::sort(begin, closed_.end());
      closed_.erase(std::unique(begin, closed_.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                    closed_.end());
    }
    for (auto it = closed_.begin() + static_cast<std::ptrdiff_t>(first); it != closed_.end(); ++it)
      if (it->second) turnsWithoutLanes_.emplace_back(static_cast<int>(l), it->first);
    closedStart_[l + 1] = static_cast<std::uint32_t>(closed_.size());
  }
}

void CRoutingGraph::RefreshCounts() {
  linkCount_ = static_cast<int>(links_.size());
  nodeCount_ = static_cast<int>(nodeIndex_.size());
  largestLinkId_ = linkCount_ - 1;
  // Starting from 0 keeps the id -1 of a removed node from counting.
  largestNodeId_ = 0;
  for (const CRoutingNode& n : nodes_) largestNodeId_ = std::max(largestNodeId_, n.id);
}

// Empties what Build fills but keeps network_, so that Build can run again.
void CRoutingGraph::Clear() {
  links_.clear();
  nodes_.clear();
  nodeIndex_.clear();
  closedStart_.clear();
  closed_.clear();
  turnsWithoutLanes_.clear();
  largestNodeId_ = largestLinkId_ = nodeCount_ = linkCount_ = 0;
  largestFreeFlowTime_ = 0.0;
  buildProblem_.clear();
  turns_ = CTurnIndex{};
  turnsDirty_ = true;
}

CRoutingLink* CRoutingGraph::FindLink(int id) {
  return IsValidLinkId(id) ? &links_[static_cast<std::size_t>(id)] : nullptr;
}

const CRoutingLink* CRoutingGraph::FindLink(int id) const {
  return IsValidLinkId(id) ? &links_[static_cast<std::size_t>(id)] : nullptr;
}

// The position stays the same when other nodes are removed, because RemoveNode leaves the record
// in its place; a removed node itself gives -1.
int CRoutingGraph::FindNodeIndex(int id) const {
  const auto it = nodeIndex_.find(id);
  return it == nodeIndex_.end() ? -1 : it->second;
}

const CRoutingNode* CRoutingGraph::FindNode(int id) const {
  const int i = FindNodeIndex(id);
  return i < 0 ? nullptr : &nodes_[static_cast<std::size_t>(i)];
}

// Scans just the from-link's part of closed_. The size test also covers a graph that was not
// built, where closedStart_ is empty. The pointer goes into closed_ and ends with the next Build
// or Clear.
const std::pair<int, bool>* CRoutingGraph::FindClosedTurn(int fromLinkId, int toLinkId) const {
  if (fromLinkId < 0 || static_cast<std::size_t>(fromLinkId) + 1 >= closedStart_.size()) return nullptr;
  for (std::uint32_t i = closedStart_[static_cast<std::size_t>(fromLinkId)],
                     end = closedStart_[static_cast<std::size_t>(fromLinkId) + 1];
       i < end; ++i)
    if (closed_[i].first == toLinkId) return &closed_[i];
  return nullptr;
}

// True for both kinds of closed turn, the prohibited ones and those that no lane serves.
bool CRoutingGraph::IsTurnProhibited(int fromLinkId, int toLinkId) const {
  return FindClosedTurn(fromLinkId, toLinkId) != nullptr;
}

// False for a turn that is prohibited as well as without lanes, since CloseTurns keeps the
// prohibited entry of the two.
bool CRoutingGraph::IsTurnWithoutLanes(int fromLinkId, int toLinkId) const {
  const std::pair<int, bool>* closed = FindClosedTurn(fromLinkId, toLinkId);
  return closed != nullptr && closed->second;
}

// Numbers the links so that those entering one node get neighbouring positions; the predecessors
// of a link then mostly form a short run that fits into two integers. The lock lets several
// threads ask for the index while one builds it. The reference is to the member itself, so a
// rebuild after a change alters what earlier callers hold.
const CTurnIndex& CRoutingGraph::Turns() const {
  std::lock_guard<std::mutex> lock(turnsMutex_);
  if (!turnsDirty_) return turns_;
  const std::size_t n = links_.size();
  turns_.order.clear();
  turns_.order.reserve(n);
  turns_.position.assign(n, -1);
  const auto place = [&](int link) {
    // A link keeps the first position it gets, so order holds each link once.
    if (link < 0 || static_cast<std::size_t>(link) >= n || turns_.position[static_cast<std::size_t>(link)] >= 0) return;
    turns_.position[static_cast<std::size_t>(link)] = static_cast<int>(turns_.order.size());
    turns_.order.push_back(link);
  };
  for (const CRoutingNode& node : nodes_)
    for (int q : node.incoming) place(q);
  // Adds the links that no incoming list names, such as detached ones or those without a
  // downstream node, so that each link has a position.
  for (std::size_t l = 0; l < n; ++l) place(static_cast<int>(l));

  turns_.start.assign(n + 1, 0);
  turns_.from.clear();
  turns_.runs.assign(n, {0, 0});
  for (std::size_t p = 0; p < n; ++p) {
    const std::uint32_t first = static_cast<std::uint32_t>(turns_.from.size());
    turns_.start[p] = first;
    const int v = turns_.order[p];
    const int up = links_[static_cast<std::size_t>(v)].upstreamNode;
    // A link without an upstream node has no predecessors: its range in from stays empty and its
    // run stays {0, 0}.
    if (up < 0) continue;
    for (int q : nodes_[static_cast<std::size_t>(up)].incoming)
      if (closed_.empty() || !IsTurnProhibited(q, v)) turns_.from.push_back(turns_.position[static_cast<std::size_t>(q)]);
    const std::uint32_t last = static_cast<std::uint32_t>(turns_.from.size());
    if (last == first) continue;
    // Tries to describe the predecessors as a first position, a span and a bit for each position
    // skipped. Positions 4, 5, 7 give first 4, span 4 and holes with bit 2 set, for position 6.
    const std::uint32_t q0 = static_cast<std::uint32_t>(turns_.from[first]);
    std::uint32_t holes = 0;
    std::uint32_t span = 1;
    bool run = true;
    for (std::uint32_t i = first + 1; i < last && run; ++i) {
      const std::uint32_t gap = static_cast<std::uint32_t>(turns_.from[i] - turns_.from[i - 1]);
      // Positions must rise strictly and the span stay within kMaxSpan. Otherwise the run is given
      // up; a gap that wrapped around below zero is then not used for holes.
      run = turns_.from[i] > turns_.from[i - 1] && span + gap <= CTurnIndex::kMaxSpan;
      for (std::uint32_t h = span; run && h < span + gap - 1; ++h) holes |= 1u << h;
      span += gap;
    }
    // Without a run, the pair holds the range within from instead, and kListed in the second
    // number tells the two forms apart.
    turns_.runs[p] = run ? std::pair{q0, span | holes << CTurnIndex::kSpanBits}
                         : std::pair{first, last | CTurnIndex::kListed};
  }
  turns_.start[n] = static_cast<std::uint32_t>(turns_.from.size());
  turnsDirty_ = false;
  return turns_;
}

// Stores the labels of one destination at a time: each call overwrites the previous ones, while an
// unknown node id leaves them as they were.
void CRoutingGraph::BuildTreeToDestination(int destinationNodeId) {
  const int d = FindNodeIndex(destinationNodeId);
  if (d < 0) return;
  std::vector<double> costs(links_.size());
  for (std::size_t i = 0; i < links_.size(); ++i) costs[i] = links_[i].cost;
  CShortestPathTree tree;
  tree.Build(*this, costs.data(), d);
  for (std::size_t i = 0; i < links_.size(); ++i) {
    links_[i].label = tree.Labels()[i];
    links_[i].successor = tree.Successors()[i];
    links_[i].queued = tree.WasQueued(static_cast<int>(i));
  }
}

namespace {
template <class T>
void EraseFirst(std::vector<T>& v, const T& value) {
  const auto it = std::find(v.begin(), v.end(), value);
  if (it != v.end()) v.erase(it);
}
}  // namespace

// Takes the link out of the lists of its end nodes. The record stays in links_, because positions
// there are link ids, and it still names both nodes.
void CRoutingGraph::DetachLink(int linkId) {
  CRoutingLink* link = FindLink(linkId);
  if (link == nullptr) return;
  if (link->upstreamNode >= 0) EraseFirst(nodes_[static_cast<std::size_t>(link->upstreamNode)].outgoing, linkId);
  if (link->downstreamNode >= 0) EraseFirst(nodes_[static_cast<std::size_t>(link->downstreamNode)].incoming, linkId);
  turnsDirty_ = true;
}

// Detaches the node's links and makes its id unknown. The record remains as an empty one with id
// -1, since links hold node positions that erasing it would shift.
void CRoutingGraph::RemoveNode(int nodeId) {
  const int i = FindNodeIndex(nodeId);
  if (i < 0) return;
  CRoutingNode& node = nodes_[static_cast<std::size_t>(i)];
  for (const std::vector<int>* list : {&node.incoming, &node.outgoing}) {
    // DetachLink erases from the very list being walked, so the loop runs over a copy. The
    // outgoing copy is made after the incoming links are gone, so a link from the node to itself
    // is not met twice.
    const std::vector<int> ids = *list;
    for (int l : ids) DetachLink(l);
  }
  node.incoming.clear();
  node.outgoing.clear();
  node.id = -1;
  nodeIndex_.erase(nodeId);
  nodeCount_ = static_cast<int>(nodeIndex_.size());
  turnsDirty_ = true;
}

// Takes the nodes out one by one, each time one whose remaining outgoing links are none or cost
// least, and writes their ids in that order. Taking a node also drops the links into it from their
// start nodes, which changes the sums of those nodes.
void CRoutingGraph::ComputeNodeOrder(std::vector<int>& out) const {
  out.clear();
  // Live nodes in list order, with their remaining outgoing links (copies of the lists).
  std::vector<int> live;
  for (std::size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i].id >= 0) live.push_back(static_cast<int>(i));
  const std::size_t n = live.size();
  // Removed nodes keep -1 here, so a link that still names one is passed over below.
  std::vector<int> rank(nodes_.size(), -1);  // record position -> place in list order
  for (std::size_t r = 0; r < n; ++r) rank[static_cast<std::size_t>(live[r])] = static_cast<int>(r);
  std::vector<std::vector<int>> outgoing(n);
  std::vector<std::vector<int>> incoming(n);
  for (std::size_t r = 0; r < n; ++r) {
    outgoing[r] = nodes_[static_cast<std::size_t>(live[r])].outgoing;
    incoming[r] = nodes_[static_cast<std::size_t>(live[r])].incoming;
  }
  const auto rankOf = [&](int nodePosition) { return nodePosition < 0 ? -1 : rank[static_cast<std::size_t>(nodePosition)]; };

  // The choice of the scan over the remaining nodes in list order, without the scan: empty
  // outgoing lists first (first in order), else the least sum (first of equal sums) below 1e8,
  // else the first remaining node. Sums are added up in list order as the scan would.
  std::set<int> empty;
  std::set<std::pair<double, int>> bySum;
  std::vector<double> sum(n, 0.0);
  std::vector<char> removed(n, 0);
  // Files a node under its present outgoing list. The sum is added up afresh instead of
  // subtracting the dropped link, as rounding could otherwise change which sums are equal.
  const auto enter = [&](std::size_t r) {
    if (outgoing[r].empty()) {
      empty.insert(static_cast<int>(r));
      return;
    }
    double s = 0.0;
    for (int l : outgoing[r]) s += links_[static_cast<std::size_t>(l)].cost;
    sum[r] = s;
    bySum.insert({s, static_cast<int>(r)});
  };
  // Must run before the node's outgoing list changes: the list tells which set holds the node, and
  // sum[r] must still be the key it was filed under.
  const auto leave = [&](std::size_t r) {
    if (outgoing[r].empty())
      empty.erase(static_cast<int>(r));
    else
      bySum.erase({sum[r], static_cast<int>(r)});
  };
  for (std::size_t r = 0; r < n; ++r) enter(r);

  std::size_t first = 0;
  for (std::size_t taken = 0; taken < n; ++taken) {
    while (removed[first]) ++first;
    std::size_t pick = first;
    if (!empty.empty()) {
      pick = static_cast<std::size_t>(*empty.begin());
    } else if (!bySum.empty() && bySum.begin()->first < kUnreachable) {
      pick = static_cast<std::size_t>(bySum.begin()->second);
    }
    out.push_back(nodes_[static_cast<std::size_t>(live[pick])].id);
    leave(pick);
    removed[pick] = 1;
    // The node's links leave the lists of the nodes at their other ends.
    for (int l : incoming[pick]) {
      const int up = rankOf(links_[static_cast<std::size_t>(l)].upstreamNode);
      if (up < 0 || removed[static_cast<std::size_t>(up)]) continue;
      auto& list = outgoing[static_cast<std::size_t>(up)];
      if (std::find(list.begin(), list.end(), l) == list.end()) continue;
      // Out, change, in again: a node with outgoing costs 0.2 and 0.5 moves from sum 0.7 to 0.5
      // when the end of the first link is taken, and to the empty set once the second goes too.
      leave(static_cast<std::size_t>(up));
      EraseFirst(list, l);
      enter(static_cast<std::size_t>(up));
    }
    // Incoming lists play no part in the choice, so these nodes need no refiling.
    for (int l : outgoing[pick]) {
      const int down = rankOf(links_[static_cast<std::size_t>(l)].downstreamNode);
      if (down >= 0 && !removed[static_cast<std::size_t>(down)]) EraseFirst(incoming[static_cast<std::size_t>(down)], l);
    }
  }
}
