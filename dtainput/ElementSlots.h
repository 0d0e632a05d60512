#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class CTrafficNetwork;

// The places of a network's elements of one kind in the order of its list, found by id. What a
// run keeps per element (a sensor's flows and speeds, a lane group's flows, a row of an assignment
// matrix, a value of an output line) it keeps at the element's place: dense whatever ids are
// missing (those of elements deleted since the network was read or saved, or that its file never
// gave), and in the order in which a save numbers the elements 0, 1, 2 ..., so that a run of edits
// not saved keeps and writes what the same edits saved first give. The files that pair values
// with elements by position pair position p with the element of id p: the place and the position
// of an element are apart until a save numbers the elements again.
//
// The table is built for one structure of the network (CTrafficNetwork::GetStructureRevision,
// which moves when elements are added, deleted, reordered or renumbered) and serves every lookup
// until it moves: one array access per lookup for the ids a dense table of a few times the number
// of elements reaches (never past kLargestDenseId), a hash lookup for the others, so that the
// storage follows the number of elements, never the size of their ids.
class CElementSlots {
 public:
  enum class Kind { kSensors, kLaneGroups, kSegments, kLanes };
  static constexpr int kLargestDenseId = 4'000'000;

  CElementSlots() = default;
  explicit CElementSlots(Kind kind) : kind_(kind) {}

  // Follows the network's list of the kind: builds the table again when the network or its
  // structure changed since the last call. True when it did.
  bool Follow(const CTrafficNetwork& network);
  // The same for the elements of a list in its order (what Follow does with the network's list).
  template <class List>
  void Assign(const List& elements) {
    Reset();
    std::size_t count = 0;
    for (auto it = elements.begin(); it != elements.end(); ++it) ++count;
    denseLimit_ = DenseLimitFor(count);
    for (const auto& element : elements) Add(element.id);
  }

  // The element's place; -1 for an id no element has.
  int SlotOf(int id) const {
    if (id < 0) return -1;
    if (id <= denseLimit_) return static_cast<std::size_t>(id) < dense_.size() ? dense_[static_cast<std::size_t>(id)] : -1;
    const auto it = sparse_.find(id);
    return it == sparse_.end() ? -1 : it->second;
  }
  int GetCount() const { return static_cast<int>(ids_.size()); }
  // The ids in list order: place k holds the element Ids()[k].
  const std::vector<int>& Ids() const { return ids_; }
  // One past the largest id (0 without elements): the positions of a file that can pair with an
  // element.
  int GetIdReach() const { return idReach_; }
  // Every element's place is its id (ids 0, 1, 2 ... in list order, as a save leaves them).
  bool IsIdentity() const { return identity_; }

 private:
  void Reset();
  void Add(int id);
  // The largest id the dense table holds for `count` elements.
  static int DenseLimitFor(std::size_t count);

  Kind kind_ = Kind::kSensors;
  const CTrafficNetwork* network_ = nullptr;
  std::uint64_t structure_ = 0;
  std::vector<int> ids_;
  std::vector<int> dense_;
  std::unordered_map<int, int> sparse_;
  int idReach_ = 0;
  int denseLimit_ = -1;
  bool identity_ = true;
};
