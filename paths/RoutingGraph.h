#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CLink;
class CTrafficNetwork;

// One link of the routing graph. Records are kept in a vector indexed by link id (the network
// numbers link ids densely, 0 .. link count - 1), so a link's id is also its position.
struct CRoutingLink {
  int id = -1;
  int upstreamNode = -1;    // position of the upstream node's record, -1 when the link has none
  int downstreamNode = -1;  // position of the downstream node's record
  int successor = -1;       // id of the next link towards the last tree's destination; -1 none
  double cost = 1e8;        // cost of traversing the link
  double label = 1e8;       // cost from the link's start to the destination, own cost included
  bool queued = false;      // entered the work queue in the current tree build
  int pathIndex = 0;        // index of the link's current tree path in its path set

  // What the path table reads of the network link, copied when the graph is built.
  double length = 0.0;        // metres
  double freeFlowTime = 0.0;  // seconds (CLink::GetFreeFlowTime)
  int roadClass = 0;
  bool controlledEnd = false;  // the downstream node has a control type above 0
  int maxAngleNext = -1;       // id of CLink::FindMaxAngleDownstreamLink, -1 when none
};

// One node of the routing graph: the links ending and starting there (ids), in the node's order.
struct CRoutingNode {
  int id = -1;
  std::vector<int> incoming;
  std::vector<int> outgoing;
};

// The turns a tree may take, by downstream link: for link v, the links q that end where v starts
// and may turn into v, in the order of that node's in-link list. Prohibited turns are left out
// (their penalty keeps them out of every tree anyway), and so are the turns no lane serves.
//
// Links are numbered here by a position of their own: grouped by the node they end at (node list
// order, then each node's in-link order; links in no in-link list last, by id), so that the links
// turning into one link, whose costs and labels a tree reads together, lie side by side.
//
// Where the links turning into v are those of v's upstream node, all of them or all but a few (a
// U-turn no lane serves, a prohibited turn), they lie within a short span of positions, which
// `runs` gives with the few left out, so that a tree does not read `from` for each link it takes.
struct CTurnIndex {
  static constexpr std::uint32_t kListed = 0x80000000u;  // in a run's second: not a run, see `from`
  static constexpr std::uint32_t kSpanBits = 5;          // a run's second: span, then the holes
  static constexpr std::uint32_t kSpanMask = (1u << kSpanBits) - 1;
  static constexpr std::uint32_t kMaxSpan = 31 - kSpanBits;  // a hole for each place of the span

  std::vector<int> order;            // position -> link id
  std::vector<int> position;         // link id -> position
  std::vector<std::uint32_t> start;  // position of v -> first entry; size link count + 1
  std::vector<int> from;             // the positions of the links q
  // Position of v -> the links q. When second has kListed set they are from[first .. second -
  // kListed); else they are the positions first + i for i below the span (second & kSpanMask) whose
  // bit i in the holes (second >> kSpanBits) is clear.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
};

// A compact copy of the road network's topology for routing: one record per node and per link,
// a cost on every link and the forbidden turns. It builds shortest-path trees towards one
// destination (label-correcting on links, so that turns can be forbidden) and orders the nodes
// downstream first for the supply simulation.
//
// A turn is forbidden where a turn prohibitor closes it, and also where no lane of the upstream
// link's last segment reaches the downstream link (CLink::HasLaneInto): a vehicle leaves a link only
// from a lane that reaches its next link, so a path through such a turn would keep its vehicles at
// the segment's end for good. Such a turn is on no path until a lane connection serves it.
class CRoutingGraph {
 public:
  static constexpr double kUnreachable = 1e8;
  static constexpr double kProhibitedTurnPenalty = 1e8;

  explicit CRoutingGraph(CTrafficNetwork* network = nullptr);
  CRoutingGraph(const CRoutingGraph&) = delete;
  CRoutingGraph& operator=(const CRoutingGraph&) = delete;

  void SetNetwork(CTrafficNetwork* network) { network_ = network; }
  CTrafficNetwork* GetNetwork() const { return network_; }

  // Builds every record from the network, replacing an earlier build. Link costs are the links'
  // free-flow times divided by the largest one (1.0 for every link when all are 0). Does nothing
  // when there is no network or it has no nodes (true). A network whose link ids do not run
  // densely from 0 is refused: the graph is left empty, GetBuildProblem says why (GBK, for the
  // user; stderr gets it in English) and the result is false.
  bool Build();
  // Why the last Build was refused; empty after a build that succeeded.
  const std::string& GetBuildProblem() const { return buildProblem_; }
  // Destroys every record and zeroes the counters.
  void Clear();
  bool IsEmpty() const { return links_.empty() && nodes_.empty(); }

  // Fills label and successor of every link record for the destination node (d'Esopo-Pape:
  // links improved again go to the front of the work queue, ties never replace). Links that
  // cannot reach it keep label 1e8 and no successor. Nothing happens for an unknown node.
  void BuildTreeToDestination(int destinationNodeId);

  // Every node id, downstream first: repeatedly the first node (list order) without outgoing
  // links, else the node whose remaining outgoing links cost least (first of equal sums; the first
  // node when no sum is below 1e8), which then leaves the graph with its links. The records
  // themselves are left as they are: the order is worked out on a copy of the node lists.
  void ComputeNodeOrder(std::vector<int>& out) const;
  // The single steps on the records: the link leaves its upstream node's outgoing list and its
  // downstream node's incoming list (first matching entry); the node loses every link and leaves
  // the node index. Trees built afterwards follow the lists as they are left.
  void RemoveNode(int nodeId);
  void DetachLink(int linkId);

  // ---- records ----
  std::vector<CRoutingLink>& Links() { return links_; }
  const std::vector<CRoutingLink>& Links() const { return links_; }
  const std::vector<CRoutingNode>& Nodes() const { return nodes_; }
  CRoutingLink* FindLink(int id);
  const CRoutingLink* FindLink(int id) const;
  const CRoutingNode* FindNode(int id) const;
  // Position of the node's record, -1 when the graph has no such node.
  int FindNodeIndex(int id) const;
  // The turn is on no path: a turn prohibitor closes it or no lane serves it.
  bool IsTurnProhibited(int fromLinkId, int toLinkId) const;
  // No lane serves the turn (and no prohibitor closes it), as the last Build found it.
  bool IsTurnWithoutLanes(int fromLinkId, int toLinkId) const;
  // Those turns (from-link id, to-link id), ascending.
  const std::vector<std::pair<int, int>>& TurnsWithoutLanes() const { return turnsWithoutLanes_; }
  bool IsValidLinkId(int id) const { return id >= 0 && id < static_cast<int>(links_.size()); }

  int GetLinkCount() const { return linkCount_; }
  int GetNodeCount() const { return nodeCount_; }
  int GetLargestLinkId() const { return largestLinkId_; }
  int GetLargestNodeId() const { return largestNodeId_; }
  double GetLargestFreeFlowTime() const { return largestFreeFlowTime_; }

  // The turns of the current node lists (rebuilt on first use after the lists changed; trees on
  // several threads may ask at once).
  const CTurnIndex& Turns() const;

 private:
  // Fills the closed turns (closedStart_, closed_, turnsWithoutLanes_) of the links by id.
  void CloseTurns(const std::vector<const CLink*>& byId);
  // The closed turn from one link into another, null when the turn is open.
  const std::pair<int, bool>* FindClosedTurn(int fromLinkId, int toLinkId) const;
  void RefreshCounts();

  CTrafficNetwork* network_ = nullptr;
  std::vector<CRoutingLink> links_;
  std::vector<CRoutingNode> nodes_;
  std::unordered_map<int, int> nodeIndex_;  // node id -> position in nodes_
  // The closed turns by from-link id: closed_[closedStart_[q] .. closedStart_[q + 1]) are the links
  // q may not turn into, ascending, each with whether no lane serves it (else a prohibitor closes
  // it). A link has few: a lookup reads them side by side.
  std::vector<std::uint32_t> closedStart_;
  std::vector<std::pair<int, bool>> closed_;
  std::vector<std::pair<int, int>> turnsWithoutLanes_;
  int largestNodeId_ = 0;
  int largestLinkId_ = 0;
  int nodeCount_ = 0;
  int linkCount_ = 0;
  double largestFreeFlowTime_ = 0.0;
  std::string buildProblem_;

  mutable std::mutex turnsMutex_;
  mutable CTurnIndex turns_;
  mutable bool turnsDirty_ = true;
};
