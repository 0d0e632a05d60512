/*
 * Records network changes in ascending revision order and tells a follower which ones it has yet
 * to see. Add appends or restarts the log, and Since finds the unseen tail by binary search, which
 * depends on that order. CRemovedInBatch then sorts a batch's removals for quick look-up.
 */
#include "network/NetworkChangeLog.h"

#include <algorithm>
#include <new>

void CNetworkChangeLog::Restart(std::uint64_t revision) {
  entries_.clear();
  start_ = revision;
}

void CNetworkChangeLog::Add(const CNetworkChange& change) noexcept {
  // Full, or no room for it: whoever is behind this change starts afresh; whoever saw it has
  // nothing to catch up.
  if (entries_.size() >= kCapacity) {
    Restart(change.revision);
    return;
  }
  try {
    entries_.push_back(change);
  } catch (const std::bad_alloc&) {
    Restart(change.revision);
  }
}

bool CNetworkChangeLog::Since(std::uint64_t since, std::span<const CNetworkChange>& out) const {
  if (since < start_) return false;
  // With start 5 and revisions 6, 7, 8, asking since 6 gives 7 and 8, since 8 an empty span. The
  // span points into entries_, so it must not be used after the next Add or Restart.
  const auto first = std::upper_bound(entries_.begin(), entries_.end(), since,
                                      [](std::uint64_t r, const CNetworkChange& c) { return r < c.revision; });
  out = std::span<const CNetworkChange>(entries_.data() + (first - entries_.begin()),
                                        static_cast<std::size_t>(entries_.end() - first));
  return true;
}

namespace {

std::uint64_t Key(ENetworkElementKind kind, std::uint32_t ordinal) {
  // The kind is widened before the shift and fills the upper half, so equal ordinals of different
  // kinds never collide.
  return static_cast<std::uint64_t>(kind) << 32 | ordinal;
}

}  // namespace

CRemovedInBatch::CRemovedInBatch(std::span<const CNetworkChange> changes) {
  for (const CNetworkChange& c : changes)
    if (c.type == CNetworkChange::EType::kRemoved) removed_.push_back(Key(c.kind, c.ordinal));
  std::sort(removed_.begin(), removed_.end());
}

bool CRemovedInBatch::Contains(ENetworkElementKind kind, std::uint32_t ordinal) const {
  return !removed_.empty() && std::binary_search(removed_.begin(), removed_.end(), Key(kind, ordinal));
}
