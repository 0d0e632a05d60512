/*
 * Maps element ids to their places in list order. Follow rebuilds through Assign, which empties
 * the table, sets the dense limit from the element count and adds the elements in turn; larger ids
 * go to the hash map.
 */
#include "dtainput/ElementSlots.h"

#include <algorithm>
#include <limits>

#include "network/Lane.h"
#include "network/LaneGroup.h"
#include "network/Segment.h"
#include "network/Sensor.h"
#include "network/TrafficNetwork.h"

bool CElementSlots::Follow(const CTrafficNetwork& network) {
  const std::uint64_t structure = network.GetStructureRevision();
  if (network_ == &network && structure_ == structure) return false;
  switch (kind_) {
    case Kind::kSensors: Assign(network.Sensors()); break;
    case Kind::kLaneGroups: Assign(network.LaneGroups()); break;
    case Kind::kSegments: Assign(network.Segments()); break;
    case Kind::kLanes: Assign(network.Lanes()); break;
  }
  // Recorded only after Assign, whose Reset nulls network_; set before it, every call would
  // rebuild.
  network_ = &network;
  structure_ = structure;
  return true;
}

int CElementSlots::DenseLimitFor(std::size_t count) {
  // Four slots an element (and a few thousand for a small network): ids with gaps stay dense.
  constexpr std::size_t kSpare = 4096;
  // 10 elements give 4136; the cap takes over above 998,976 elements.
  const std::size_t limit = std::min<std::size_t>(count * 4 + kSpare, static_cast<std::size_t>(kLargestDenseId));
  return static_cast<int>(limit);
}

void CElementSlots::Reset() {
  network_ = nullptr;
  ids_.clear();
  dense_.clear();
  sparse_.clear();
  idReach_ = 0;
  identity_ = true;
}

void CElementSlots::Add(int id) {
  const int place = static_cast<int>(ids_.size());
  ids_.push_back(id);
  if (id != place) identity_ = false;
  // A negative id still takes a place in ids_, but no lookup finds it.
  if (id < 0) return;
  if (id >= idReach_) idReach_ = id < std::numeric_limits<int>::max() ? id + 1 : id;
  if (id <= denseLimit_) {
    if (static_cast<std::size_t>(id) >= dense_.size()) dense_.resize(static_cast<std::size_t>(id) + 1, -1);
    // A repeated id is found at its last place.
    dense_[static_cast<std::size_t>(id)] = place;
  } else {
    sparse_[id] = place;
  }
}
