#include "paths/ShortestPathTree.h"

#include <algorithm>
#include <bit>

#include "paths/RoutingGraph.h"

namespace {
// Queue pops the label-correcting search may take before Dijkstra's search takes over, per link.
constexpr std::size_t kPopsPerLink = 4;

std::uint64_t KeyOf(double label) { return std::bit_cast<std::uint64_t>(label); }

// Calls offer(q) for every link q that may turn into the link at position v, in turn-index order.
template <class Offer>
inline void ForEachTurnInto(const CTurnIndex& turns, int v, Offer&& offer) {
  const auto [first, second] = turns.runs[static_cast<std::size_t>(v)];
  if ((second & CTurnIndex::kListed) == 0) {
    const std::uint32_t span = second & CTurnIndex::kSpanMask;
    const std::uint32_t holes = second >> CTurnIndex::kSpanBits;
    if (holes == 0) {
      for (std::uint32_t q = first; q < first + span; ++q) offer(static_cast<int>(q));
    } else {
      for (std::uint32_t i = 0; i < span; ++i)
        if ((holes >> i & 1u) == 0) offer(static_cast<int>(first + i));
    }
  } else {
    const int* const from = turns.from.data();
    for (std::uint32_t i = first, end = second & ~CTurnIndex::kListed; i < end; ++i) offer(from[i]);
  }
}
}  // namespace

void CShortestPathTree::Prepare(const CTurnIndex& turns, const double* costs) {
  const std::size_t n = turns.order.size();
  work_.resize(n);
  for (std::size_t p = 0; p < n; ++p) work_[p].cost = costs[turns.order[p]];
  next_.resize(n);
  entered_.resize(n);
  if (ring_.size() < 64) ring_.assign(64, 0);
}

void CShortestPathTree::Reset() {
  for (CWork& w : work_) w.label = CRoutingGraph::kUnreachable;
  std::fill(next_.begin(), next_.end(), -1);
  std::fill(entered_.begin(), entered_.end(), 0);
  head_ = 0;
  count_ = 0;
}

void CShortestPathTree::Publish(const CTurnIndex& turns) {
  const std::size_t n = turns.order.size();
  labels_.resize(n);
  successors_.resize(n);
  queued_.resize(n);
  for (std::size_t link = 0; link < n; ++link) {
    const std::size_t p = static_cast<std::size_t>(turns.position[link]);
    labels_[link] = work_[p].label;
    const int next = next_[p];
    successors_[link] = next < 0 ? -1 : turns.order[static_cast<std::size_t>(next)];
    queued_[link] = entered_[p] != 0 ? 1 : 0;
  }
}

void CShortestPathTree::Build(const CRoutingGraph& graph, const double* costs, int destinationNode, Search search) {
  const CTurnIndex& turns = graph.Turns();
  const std::size_t linkCount = turns.order.size();
  static const std::vector<int> kNone;
  const std::vector<int>& destinationLinks =
      destinationNode >= 0 && destinationNode < static_cast<int>(graph.Nodes().size())
          ? graph.Nodes()[static_cast<std::size_t>(destinationNode)].incoming
          : kNone;
  Prepare(turns, costs);
  const std::size_t budget = budget_ != 0 ? budget_ : kPopsPerLink * linkCount + 1024;
  if (search == Search::Correcting) {
    LabelCorrecting(turns, destinationLinks, 0);
    ++statistics_.fullCorrecting;
  } else if (search == Search::Adaptive && LabelCorrecting(turns, destinationLinks, budget)) {
    ++statistics_.labelCorrecting;
  } else if (Dijkstra(turns, destinationLinks)) {
    ++statistics_.dijkstra;
  } else {
    LabelCorrecting(turns, destinationLinks, 0);
    ++statistics_.fullCorrecting;
  }
  Publish(turns);
}

bool CShortestPathTree::LabelCorrecting(const CTurnIndex& turns, const std::vector<int>& destinationLinks,
                                        std::size_t budget) {
  Reset();
  CWork* const work = work_.data();
  int* const next = next_.data();
  std::uint8_t* const queued = entered_.data();

  // The links ending at the destination take their turn onto the destination itself first: their
  // label is their own cost (the turn costs nothing), they have no successor.
  for (int link : destinationLinks) {
    const int q = turns.position[static_cast<std::size_t>(link)];
    const double x = 0.0 + work[q].cost + 0.0;
    if (x < work[q].label) {
      work[q].label = x;
      next[q] = -1;
      if (queued[q]) {
        PushFront(q);
      } else {
        PushBack(q);
        queued[q] = 1;
      }
    }
  }

  std::size_t pops = 0;
  while (count_ != 0) {
    ++statistics_.pops;
    if (budget != 0 && ++pops > budget) return false;
    const int v = PopFront();
    const double lv = work[v].label;
    ForEachTurnInto(turns, v, [&](int q) {
      const double x = work[q].cost + lv;
      if (x < work[q].label) {
        work[q].label = x;
        next[q] = v;
        if (queued[q]) {
          PushFront(q);
        } else {
          PushBack(q);
          queued[q] = 1;
        }
      }
    });
  }
  return true;
}

inline void CShortestPathTree::HeapPush(std::uint64_t key, int link) {
  const int b = std::bit_width(key ^ lastKey_);
  buckets_[b].emplace_back(key, link);
  filled_ |= std::uint64_t{1} << b;
}

int CShortestPathTree::HeapPop() {
  const CWork* const work = work_.data();
  while (true) {
    std::vector<std::pair<std::uint64_t, int>>& first = buckets_[0];
    while (!first.empty()) {
      const auto [key, link] = first.back();
      first.pop_back();
      if (key == KeyOf(work[link].label)) return link;
    }
    filled_ &= ~std::uint64_t{1};
    if (filled_ == 0) return -1;
    // The first bucket with entries: its least live key becomes the last key, and its entries
    // spread over the buckets below it.
    std::vector<std::pair<std::uint64_t, int>>& from = buckets_[std::countr_zero(filled_)];
    filled_ &= filled_ - 1;
    std::uint64_t least = ~std::uint64_t{0};
    for (const auto& [key, link] : from)
      if (key < least && key == KeyOf(work[link].label)) least = key;
    if (least == ~std::uint64_t{0}) {
      from.clear();
      continue;
    }
    lastKey_ = least;
    for (const auto& [key, link] : from)
      if (key == KeyOf(work[link].label)) HeapPush(key, link);
    from.clear();
  }
}

bool CShortestPathTree::Dijkstra(const CTurnIndex& turns, const std::vector<int>& destinationLinks) {
  Reset();
  const std::size_t linkCount = work_.size();
  for (auto& bucket : buckets_) bucket.clear();
  filled_ = 0;
  lastKey_ = 0;
  CWork* const work = work_.data();
  int* const next = next_.data();
  // Offers equal to the label: 1 one, 2 more than one. Once no link has 2, every link with a label
  // has 1 (it was entered in the heap).
  std::uint8_t* const ways = entered_.data();

  bool ordered = true;  // no offer fell below the last key taken (a negative cost)
  const auto offer = [&](int q, double x, int v) {
    if (x < work[q].label) {
      const std::uint64_t key = KeyOf(x);
      if (key < lastKey_ || (key >> 63) != 0) {
        ordered = false;  // below the last key, or negative: the heap cannot order it
        return;
      }
      work[q].label = x;
      next[q] = v;
      ways[q] = 1;
      HeapPush(key, q);
    } else if (x == work[q].label) {
      ways[q] = 2;
    }
  };
  for (int link : destinationLinks) {
    const int q = turns.position[static_cast<std::size_t>(link)];
    offer(q, 0.0 + work[q].cost + 0.0, -1);
  }

  // Every turn into v is offered once, with v's final label: the offers equal to a link's final
  // label are counted.
  for (int v = HeapPop(); v >= 0 && ordered; v = HeapPop()) {
    const double lv = work[v].label;
    ForEachTurnInto(turns, v, [&](int q) { offer(q, work[q].cost + lv, v); });
  }
  if (!ordered) return false;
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
