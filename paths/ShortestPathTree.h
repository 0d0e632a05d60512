#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class CRoutingGraph;
struct CTurnIndex;

// The working state of one shortest-path tree over a routing graph's links, kept apart from the
// graph so that several trees (one per thread) can be built at once over the same graph with
// costs of their own. Reused from tree to tree without reallocating.
//
// The tree is label-correcting on links: the links ending at the destination start with their own
// cost; then a link v taken from the front of a double-ended work queue offers every link q that
// may turn into it the label cost(q) + label(v); a strictly lower offer replaces q's label and makes
// v its successor, and q goes to the back of the queue the first time it enters it in this tree and
// to the front every later time (no test whether it is still queued).
//
// That search is quick where costs are alike, but under the uneven costs of perturbed trees it can
// take seconds on a city network, correcting labels over and over. So it runs with a work budget;
// past it, Dijkstra's search finds the same labels (the least path sums, added in the same order),
// and where every link has exactly one way of reaching its label the successors are settled too.
// Only a tree with two equal ways somewhere (whose choice depends on the order of the corrections)
// is built again by the label-correcting search to its end.
class CShortestPathTree {
 public:
  // How the last trees were found (for the record).
  struct CStatistics {
    std::uint64_t labelCorrecting = 0;  // within the budget
    std::uint64_t dijkstra = 0;         // by Dijkstra's search, no ties
    std::uint64_t fullCorrecting = 0;   // ties, or asked for: the label-correcting search to its end
    std::uint64_t pops = 0;             // links taken from the work queue, all searches
  };

  // How Build goes about it; every way gives the same tree.
  enum class Search {
    Adaptive,       // the label-correcting search within its budget, then as below
    DijkstraFirst,  // Dijkstra's search, the label-correcting one where ties remain (drawn costs)
    Correcting,     // the label-correcting search to its end (costs mostly alike: ties everywhere)
  };

  // Builds the tree towards the node at `destinationNode` (position of its record) with one cost
  // per link id. The graph must not change while the tree is in use.
  void Build(const CRoutingGraph& graph, const double* costs, int destinationNode, Search search = Search::Adaptive);

  // Per link id: cost to the destination (1e8 when unreachable) and next link id (-1 for none:
  // the link ends at the destination or cannot reach it).
  const std::vector<double>& Labels() const { return labels_; }
  const std::vector<int>& Successors() const { return successors_; }
  // Per link id: entered the work queue in this tree.
  bool WasQueued(int linkId) const { return queued_[static_cast<std::size_t>(linkId)] != 0; }
  const CStatistics& Statistics() const { return statistics_; }
  // Queue pops the label-correcting search may take before Dijkstra's search takes over; 0 (the
  // default) allows four per link.
  void SetCorrectingBudget(std::size_t pops) { budget_ = pops; }

 private:
  // The search state by position in the turn index (CTurnIndex): a link's cost and label side by
  // side, its successor's position, whether it was queued.
  struct CWork {
    double cost;
    double label;
  };
  // Costs in, the state reset.
  void Prepare(const CTurnIndex& turns, const double* costs);
  void Reset();
  // The state out, by link id.
  void Publish(const CTurnIndex& turns);
  // False when the budget of queue pops ran out first (0: no budget).
  bool LabelCorrecting(const CTurnIndex& turns, const std::vector<int>& destinationLinks, std::size_t budget);
  // False when some link reaches its label in two ways (or a cost is negative).
  bool Dijkstra(const CTurnIndex& turns, const std::vector<int>& destinationLinks);
  void HeapPush(std::uint64_t key, int link);
  // The link of least key (-1 when none is left); entries whose key is no longer the link's label
  // are dropped on the way.
  int HeapPop();
  void PushFront(int link);
  void PushBack(int link);
  int PopFront();
  void Grow();

  std::vector<double> labels_;
  std::vector<int> successors_;
  std::vector<std::uint8_t> queued_;
  std::vector<CWork> work_;
  std::vector<int> next_;             // successor's position, -1 for none
  std::vector<std::uint8_t> entered_;  // entered the work queue (Dijkstra: the offers equal to the label)
  // Dijkstra: a radix heap of (label, position). A label >= 0 orders as its bit pattern does;
  // bucket b holds the keys whose highest bit differing from the last key taken is bit b - 1
  // (bucket 0: the last key itself). Keys never fall below the last one taken, since no cost is
  // negative. A link whose label improves is entered again and its older entry dropped when met.
  std::vector<std::pair<std::uint64_t, int>> buckets_[64];
  std::uint64_t filled_ = 0;  // bit b set: bucket b may hold entries
  std::uint64_t lastKey_ = 0;
  CStatistics statistics_;
  std::size_t budget_ = 0;
  // The work queue: a ring buffer whose size is a power of two.
  std::vector<int> ring_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};
