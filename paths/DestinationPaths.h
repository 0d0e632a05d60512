#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "paths/PathRecord.h"

// The path sets of every link towards one destination, as one flat array: the pairs of link l are
// pairs[offsets[l] .. offsets[l + 1]). A city network with hundreds of destinations holds tens of
// millions of pairs, so no per-link containers. Where no link has more than one path (as with path
// sets built without perturbation) the offsets are left out: pair l is link l's one pair, or an
// empty slot (next path -1) when the link has none, so a link's pair costs one read.
class CDestinationPaths {
 public:
  CDestinationPaths() = default;
  // From one vector of pairs per link id.
  CDestinationPaths(int destination, const std::vector<std::vector<CPathPair>>& sets);
  // From the flat arrays themselves: `offsets` holds one entry per link and a last one, the number
  // of pairs, rising.
  CDestinationPaths(int destination, std::vector<std::uint32_t> offsets, std::vector<CPathPair> pairs);

  int GetDestination() const { return destination_; }
  int GetLinkCount() const { return linkCount_; }
  // Number of paths held.
  std::size_t GetPairCount() const { return pairCount_; }
  // Size of the flat index space (FlatIndex gives less): at least the number of paths.
  std::size_t GetFlatSize() const { return pairs_.size(); }

  // Number of pairs of the link (0 for a link outside the sets).
  int GetSetSize(int link) const {
    if (!HasLink(link)) return 0;
    const auto l = static_cast<std::size_t>(link);
    if (offsets_.empty()) return pairs_[l].nextPath >= 0 ? 1 : 0;
    return static_cast<int>(offsets_[l + 1] - offsets_[l]);
  }
  // Pair k of the link, null when either lies outside the sets.
  const CPathPair* FindPair(int link, int k) const {
    if (k < 0 || k >= GetSetSize(link)) return nullptr;
    return &pairs_[FlatIndex(link, k)];
  }
  // Position of pair k of the link in the flat array (the link and k must be valid).
  std::size_t FlatIndex(int link, int k) const {
    const auto l = static_cast<std::size_t>(link);
    return (offsets_.empty() ? l : offsets_[l]) + static_cast<std::size_t>(k);
  }
  // The flat array (with the empty slots of links without a path when there are no offsets).
  const std::vector<CPathPair>& Pairs() const { return pairs_; }
  // Empty when every link holds at most one pair at its own index.
  const std::vector<std::uint32_t>& Offsets() const { return offsets_; }
  bool HasLink(int link) const { return link >= 0 && link < linkCount_; }

  // Bytes held.
  std::size_t MemoryUse() const {
    return offsets_.capacity() * sizeof(std::uint32_t) + pairs_.capacity() * sizeof(CPathPair);
  }

  bool operator==(const CDestinationPaths&) const = default;

 private:
  int destination_ = -1;
  int linkCount_ = 0;
  std::size_t pairCount_ = 0;
  std::vector<std::uint32_t> offsets_;
  std::vector<CPathPair> pairs_;
};
