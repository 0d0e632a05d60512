#pragma once

#include <cstdint>
#include <vector>

#include "dtainput/IdIndex.h"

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
// until it moves: one array access per lookup for the ids of a network numbered about as a save
// numbers it, a hash lookup for an id far past the number of elements (CIdIndex).
class CElementSlots {
 public:
  enum class Kind { kSensors, kLaneGroups, kSegments, kLanes };

  CElementSlots() = default;
  explicit CElementSlots(Kind kind) : kind_(kind) {}

  // Follows the network's list of the kind: builds the table again when the network or its
  // structure changed since the last call. True when it did.
  bool Follow(const CTrafficNetwork& network);
  // The same for the elements of a list in its order (what Follow does with the network's list).
  template <class List>
  void Assign(const List& elements) {
    Reset(elements.size());
    for (const auto& element : elements) Add(element.id);
  }

  // The element's place; -1 for an id no element has.
  int SlotOf(int id) const { return places_.Find(id); }
  int GetCount() const { return static_cast<int>(ids_.size()); }
  // The ids in list order: place k holds the element Ids()[k].
  const std::vector<int>& Ids() const { return ids_; }
  // One past the largest id (0 without elements): the positions of a file that can pair with an
  // element. A number only: nothing is sized by it.
  int GetIdReach() const { return idReach_; }
  // Every element's place is its id (ids 0, 1, 2 ... in list order, as a save leaves them).
  bool IsIdentity() const { return identity_; }

 private:
  void Reset(std::size_t expected = 0);
  void Add(int id);

  Kind kind_ = Kind::kSensors;
  const CTrafficNetwork* network_ = nullptr;
  std::uint64_t structure_ = 0;
  std::vector<int> ids_;
  CIdIndex<int> places_{-1};
  int idReach_ = 0;
  bool identity_ = true;
};
