#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "network/NetworkElementObserver.h"

// One change the network made to one element, as what is derived from the network (the spatial
// index, the drawing caches, a view's drawing state) follows it.
struct CNetworkChange {
  enum class EType : std::uint8_t {
    kAdded,    // stored at the end of its list
    kRemoved,  // erased from its list
    kChanged,  // data of its own changed: geometry, the lists naming its neighbours, its turn lines
  };
  std::uint64_t revision = 0;  // the network's revision number once the change was made
  EType type = EType::kChanged;
  ENetworkElementKind kind = ENetworkElementKind::kNode;
  std::uint32_t ordinal = 0;      // the element's list ordinal (CNetworkElement::GetListOrdinal)
  const void* element = nullptr;  // its address; followed only while no later change removed it
};

// The changes a network made since some revision, element by element, so that what is derived from
// it can follow an edit by updating what the changed elements touch instead of starting afresh.
// Changes that the network does not describe element by element (loading, renumbering, a topology
// rebuild, a correction) restart the log: whatever was behind it starts afresh.
class CNetworkChangeLog {
 public:
  // At most this many changes are kept; past them the log restarts: so many changes are followed
  // as fast by starting afresh.
  static constexpr std::size_t kCapacity = 1u << 16;

  // Forgets every change: nothing up to `revision` is told any more.
  void Restart(std::uint64_t revision);
  // Appends a change (revisions ascend); restarts instead when the log is full, or when the system
  // refuses the memory for it: a change is noted where no exception may pass (a run's values put
  // back as it fails).
  void Add(const CNetworkChange& change) noexcept;
  // The changes made after revision `since`, in the order they were made; false when the log does
  // not reach back that far (the caller starts afresh).
  bool Since(std::uint64_t since, std::span<const CNetworkChange>& out) const;
  std::size_t Size() const { return entries_.size(); }

 private:
  std::vector<CNetworkChange> entries_;
  std::uint64_t start_ = 0;  // changes after this revision are all in entries_
};

// Which elements a batch of changes removed, by kind and list ordinal: an element named by another
// change of the batch may be followed only when the batch did not remove it.
class CRemovedInBatch {
 public:
  explicit CRemovedInBatch(std::span<const CNetworkChange> changes);
  bool Contains(ENetworkElementKind kind, std::uint32_t ordinal) const;
  bool Contains(const CNetworkChange& change) const { return Contains(change.kind, change.ordinal); }
  bool Empty() const { return removed_.empty(); }

 private:
  std::vector<std::uint64_t> removed_;  // kind << 32 | ordinal, ascending
};
