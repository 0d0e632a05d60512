#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "paths/PathRecord.h"

// The path sets of every link towards one destination, as one flat array: the pairs of link l are
// pairs[offsets[l] .. offsets[l + 1]). A city network with hundreds of destinations holds tens of
// millions of pairs, so no per-link containers.
class CDestinationPaths {
 public:
  CDestinationPaths() = default;
  // From one vector of pairs per link id.
  CDestinationPaths(int destination, const std::vector<std::vector<CPathPair>>& sets);
  // From the flat arrays themselves: `offsets` holds one entry per link and a last one, the number
  // of pairs, rising.
  CDestinationPaths(int destination, std::vector<std::uint32_t> offsets, std::vector<CPathPair> pairs)
      : destination_(destination), offsets_(std::move(offsets)), pairs_(std::move(pairs)) {}

  int GetDestination() const { return destination_; }
  int GetLinkCount() const { return offsets_.empty() ? 0 : static_cast<int>(offsets_.size()) - 1; }
  std::size_t GetPairCount() const { return pairs_.size(); }

  // Number of pairs of the link (0 for a link outside the sets).
  int GetSetSize(int link) const {
    return HasLink(link) ? static_cast<int>(offsets_[static_cast<std::size_t>(link) + 1] - offsets_[static_cast<std::size_t>(link)]) : 0;
  }
  // Pair k of the link, null when either lies outside the sets.
  const CPathPair* FindPair(int link, int k) const {
    if (k < 0 || k >= GetSetSize(link)) return nullptr;
    return &pairs_[offsets_[static_cast<std::size_t>(link)] + static_cast<std::size_t>(k)];
  }
  // Position of pair k of the link in the flat array (the link and k must be valid).
  std::size_t FlatIndex(int link, int k) const { return offsets_[static_cast<std::size_t>(link)] + static_cast<std::size_t>(k); }
  const std::vector<CPathPair>& Pairs() const { return pairs_; }
  const std::vector<std::uint32_t>& Offsets() const { return offsets_; }
  bool HasLink(int link) const { return link >= 0 && link < GetLinkCount(); }

  // Bytes held.
  std::size_t MemoryUse() const {
    return offsets_.capacity() * sizeof(std::uint32_t) + pairs_.capacity() * sizeof(CPathPair);
  }

  bool operator==(const CDestinationPaths&) const = default;

 private:
  int destination_ = -1;
  std::vector<std::uint32_t> offsets_;
  std::vector<CPathPair> pairs_;
};
