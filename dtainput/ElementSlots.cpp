#include "dtainput/ElementSlots.h"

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
  network_ = &network;
  structure_ = structure;
  return true;
}

void CElementSlots::Reset(std::size_t expected) {
  network_ = nullptr;
  ids_.clear();
  ids_.reserve(expected);
  places_.Clear(expected);
  idReach_ = 0;
  identity_ = true;
}

void CElementSlots::Add(int id) {
  const int place = static_cast<int>(ids_.size());
  ids_.push_back(id);
  if (id != place) identity_ = false;
  if (id < 0) return;
  if (id >= idReach_) idReach_ = id < std::numeric_limits<int>::max() ? id + 1 : id;
  places_.Set(id, place);
}
