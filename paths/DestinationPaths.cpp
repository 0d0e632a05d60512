#include "paths/DestinationPaths.h"


namespace {

// Whether a link's pairs can be kept without offsets: none or one, and not one with a negative
// next path (kept as it came, for the checks to report).
bool FitsOneSlot(const CPathPair* pairs, std::size_t count) {
  return count == 0 || (count == 1 && pairs[0].nextPath >= 0);
}

constexpr CPathPair kEmptySlot{-1, -1};

}  // namespace

CDestinationPaths::CDestinationPaths(int destination, const std::vector<std::vector<CPathPair>>& sets)
    : destination_(destination), linkCount_(static_cast<int>(sets.size())) {
  std::size_t total = 0;
  bool single = true;
  for (const auto& s : sets) {
    total += s.size();
    single = single && FitsOneSlot(s.data(), s.size());
  }
  pairCount_ = total;
  // Built straight in its final form: a city's destinations are built at once on every core, and
  // memory freed on the way stays with the threads' heaps.
  if (single) {
    pairs_.assign(sets.size(), kEmptySlot);
    for (std::size_t l = 0; l < sets.size(); ++l)
      if (!sets[l].empty()) pairs_[l] = sets[l].front();
    return;
  }
  offsets_.reserve(sets.size() + 1);
  pairs_.reserve(total);
  for (const auto& s : sets) {
    offsets_.push_back(static_cast<std::uint32_t>(pairs_.size()));
    pairs_.insert(pairs_.end(), s.begin(), s.end());
  }
  offsets_.push_back(static_cast<std::uint32_t>(pairs_.size()));
}

CDestinationPaths::CDestinationPaths(int destination, std::vector<std::uint32_t> offsets, std::vector<CPathPair> pairs)
    : destination_(destination), offsets_(std::move(offsets)), pairs_(std::move(pairs)) {
  linkCount_ = offsets_.empty() ? 0 : static_cast<int>(offsets_.size()) - 1;
  pairCount_ = pairs_.size();
  for (std::size_t l = 0; l + 1 < offsets_.size(); ++l)
    if (!FitsOneSlot(pairs_.data() + offsets_[l], offsets_[l + 1] - offsets_[l])) return;
  // Each link's pair moves to the link's own index: as no link has more than one, a pair never
  // lies after its link's index, and a walk from the last link down overwrites nothing unread.
  pairs_.resize(static_cast<std::size_t>(linkCount_), kEmptySlot);
  for (std::size_t l = static_cast<std::size_t>(linkCount_); l-- > 0;)
    pairs_[l] = offsets_[l + 1] > offsets_[l] ? pairs_[offsets_[l]] : kEmptySlot;
  offsets_ = {};
}
