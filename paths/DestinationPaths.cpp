#include "paths/DestinationPaths.h"

CDestinationPaths::CDestinationPaths(int destination, const std::vector<std::vector<CPathPair>>& sets)
    : destination_(destination) {
  offsets_.reserve(sets.size() + 1);
  std::size_t total = 0;
  for (const auto& s : sets) total += s.size();
  pairs_.reserve(total);
  for (const auto& s : sets) {
    offsets_.push_back(static_cast<std::uint32_t>(pairs_.size()));
    pairs_.insert(pairs_.end(), s.begin(), s.end());
  }
  offsets_.push_back(static_cast<std::uint32_t>(pairs_.size()));
}
