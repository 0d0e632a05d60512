#include "paths/ShortestPathTree.h"

#include <algorithm>

#include "paths/RoutingGraph.h"

namespace {
// Queue pops the label-correcting search may take before Dijkstra's search takes over, per link.
constexpr std::size_t kPopsPerLink = 4;
}  // namespace

void CShortestPathTree::Reset(std::size_t linkCount) {
  labels_.assign(linkCount, CRoutingGraph::kUnreachable);
  successors_.assign(linkCount, -1);
  queued_.assign(linkCount, 0);
  if (ring_.size() < 64) ring_.assign(64, 0);
  head_ = 0;
  count_ = 0;
}

void CShortestPathTree::Build(const CRoutingGraph& graph, const double* costs, int destinationNode, Search search) {
  const std::size_t linkCount = graph.Links().size();
  if (search == Search::Correcting) {
    LabelCorrecting(graph, costs, destinationNode, 0);
    ++statistics_.fullCorrecting;
    return;
  }
  const std::size_t budget = budget_ != 0 ? budget_ : kPopsPerLink * linkCount + 1024;
  if (search == Search::Adaptive && LabelCorrecting(graph, costs, destinationNode, budget)) {
    ++statistics_.labelCorrecting;
    return;
  }
  if (Dijkstra(graph, costs, destinationNode)) {
    ++statistics_.dijkstra;
    return;
  }
  LabelCorrecting(graph, costs, destinationNode, 0);
  ++statistics_.fullCorrecting;
}

bool CShortestPathTree::LabelCorrecting(const CRoutingGraph& graph, const double* costs, int destinationNode,
                                        std::size_t budget) {
  Reset(graph.Links().size());
  if (destinationNode < 0 || destinationNode >= static_cast<int>(graph.Nodes().size())) return true;

  const CTurnIndex& turns = graph.Turns();
  double* const labels = labels_.data();
  int* const successors = successors_.data();
  std::uint8_t* const queued = queued_.data();


  // The links ending at the destination take their turn onto the destination itself first: their
  // label is their own cost (the turn costs nothing), they have no successor.
  for (int q : graph.Nodes()[static_cast<std::size_t>(destinationNode)].incoming) {
    const double x = 0.0 + costs[q] + 0.0;
    if (x < labels[q]) {
      labels[q] = x;
      successors[q] = -1;
      if (queued[q]) {
        PushFront(q);
      } else {
        PushBack(q);
        queued[q] = 1;
      }
    }
  }

  const std::uint32_t* const start = turns.start.data();
  const int* const from = turns.from.data();
  std::size_t pops = 0;
  while (count_ != 0) {
    ++statistics_.pops;
    if (budget != 0 && ++pops > budget) return false;
    const int v = PopFront();
    const double lv = labels[v];
    for (std::uint32_t i = start[v], end = start[v + 1]; i < end; ++i) {
      const int q = from[i];
      const double x = costs[q] + lv;
      if (x < labels[q]) {
        labels[q] = x;
        successors[q] = v;
        if (queued[q]) {
          PushFront(q);
        } else {
          PushBack(q);
          queued[q] = 1;
        }
      }
    }
  }
  return true;
}

// A 4-ary heap of (label, link), with each link's place kept so that a better label moves the
// link up where it stands (every link enters once).
void CShortestPathTree::HeapUp(std::size_t at, double key, int link) {
  while (at > 0) {
    const std::size_t parent = (at - 1) / 4;
    if (!(key < heap_[parent].first)) break;
    heap_[at] = heap_[parent];
    place_[static_cast<std::size_t>(heap_[at].second)] = static_cast<std::int32_t>(at);
    at = parent;
  }
  heap_[at] = {key, link};
  place_[static_cast<std::size_t>(link)] = static_cast<std::int32_t>(at);
}

int CShortestPathTree::HeapPop() {
  const int top = heap_.front().second;
  const std::pair<double, int> last = heap_.back();
  heap_.pop_back();
  place_[static_cast<std::size_t>(top)] = -1;
  const std::size_t n = heap_.size();
  if (n == 0) return top;
  std::size_t at = 0;
  while (true) {
    const std::size_t first = at * 4 + 1;
    if (first >= n) break;
    std::size_t best = first;
    for (std::size_t c = first + 1; c < std::min(first + 4, n); ++c)
      if (heap_[c].first < heap_[best].first) best = c;
    if (!(heap_[best].first < last.first)) break;
    heap_[at] = heap_[best];
    place_[static_cast<std::size_t>(heap_[at].second)] = static_cast<std::int32_t>(at);
    at = best;
  }
  heap_[at] = last;
  place_[static_cast<std::size_t>(last.second)] = static_cast<std::int32_t>(at);
  return top;
}

bool CShortestPathTree::Dijkstra(const CRoutingGraph& graph, const double* costs, int destinationNode) {
  const std::size_t linkCount = graph.Links().size();
  Reset(linkCount);
  ways_.assign(linkCount, 0);
  place_.assign(linkCount, -1);
  heap_.clear();
  double* const labels = labels_.data();
  int* const successors = successors_.data();
  std::uint8_t* const ways = ways_.data();
  std::uint8_t* const reached = queued_.data();  // at the end: every link that has a label

  const auto offer = [&](int q, double x, int v) {
    if (x < labels[q]) {
      labels[q] = x;
      successors[q] = v;
      ways[q] = 1;
      if (!reached[q]) {
        reached[q] = 1;
        heap_.emplace_back(x, q);
        HeapUp(heap_.size() - 1, x, q);
      } else if (place_[static_cast<std::size_t>(q)] >= 0) {
        HeapUp(static_cast<std::size_t>(place_[static_cast<std::size_t>(q)]), x, q);
      }
    } else if (x == labels[q]) {
      ways[q] = 2;
    }
  };
  for (int q : graph.Nodes()[static_cast<std::size_t>(destinationNode)].incoming) offer(q, 0.0 + costs[q] + 0.0, -1);

  // Every turn into v is offered once, with v's final label: the offers equal to a link's final
  // label are counted.
  const CTurnIndex& turns = graph.Turns();
  const std::uint32_t* const start = turns.start.data();
  const int* const from = turns.from.data();
  while (!heap_.empty()) {
    const int v = HeapPop();
    const double lv = labels[v];
    for (std::uint32_t i = start[v], end = start[v + 1]; i < end; ++i) offer(from[i], costs[from[i]] + lv, v);
  }
  for (std::size_t q = 0; q < linkCount; ++q)
    if (ways[q] > 1) return false;
  return true;
}

void CShortestPathTree::Grow() {
  std::vector<int> bigger(ring_.size() * 2);
  const std::size_t mask = ring_.size() - 1;
  for (std::size_t i = 0; i < count_; ++i) bigger[i] = ring_[(head_ + i) & mask];
  ring_.swap(bigger);
  head_ = 0;
}

void CShortestPathTree::PushFront(int link) {
  if (count_ == ring_.size()) Grow();
  head_ = (head_ + ring_.size() - 1) & (ring_.size() - 1);
  ring_[head_] = link;
  ++count_;
}

void CShortestPathTree::PushBack(int link) {
  if (count_ == ring_.size()) Grow();
  ring_[(head_ + count_) & (ring_.size() - 1)] = link;
  ++count_;
}

int CShortestPathTree::PopFront() {
  const int link = ring_[head_];
  head_ = (head_ + 1) & (ring_.size() - 1);
  --count_;
  return link;
}
