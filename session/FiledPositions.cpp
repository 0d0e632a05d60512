#include "session/FiledPositions.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "network/LaneGroup.h"
#include "network/Sensor.h"
#include "network/TrafficNetwork.h"

namespace session {

namespace {

using Place = CFiledPositions::Place;

// Each element of a non-negative id below `limit` at the position of its id, by position; one
// place per position (a second element of the same id has none).
template <class List>
std::vector<Place> IdsAsPlaces(const List& elements, long long limit) {
  std::vector<Place> places;
  for (const auto& e : elements)
    if (e.id >= 0 && e.id < limit) places.push_back({e.id, e.id});
  std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) { return a.position < b.position; });
  places.erase(std::unique(places.begin(), places.end(),
                           [](const Place& a, const Place& b) { return a.position == b.position; }),
               places.end());
  return places;
}

// One past the largest non-negative id; 0 without one.
template <class List>
std::size_t IdReach(const List& elements) {
  std::size_t reach = 0;
  for (const auto& e : elements)
    if (e.id >= 0) reach = std::max(reach, static_cast<std::size_t>(e.id) + 1);
  return reach;
}

// Id now to the id a save gives: the element's place in its list (-1 for an id no element has).
// Sized by the elements: a table indexed by id while the ids stay within a few times their number
// (as a save leaves them: 0, 1, 2 ... with the gaps of elements deleted since), else sorted pairs.
class CListOrder {
 public:
  template <class List>
  explicit CListOrder(const List& elements) {
    std::size_t count = 0;
    int largest = -1;
    for (const auto& e : elements) {
      ++count;
      largest = std::max(largest, e.id);
    }
    dense_ = largest < 0 || static_cast<std::size_t>(largest) < count * 4 + 4096;
    int k = 0;
    if (dense_) {
      table_.assign(static_cast<std::size_t>(largest + 1), -1);
      for (const auto& e : elements) {
        if (e.id >= 0) table_[static_cast<std::size_t>(e.id)] = k;
        ++k;
      }
      return;
    }
    pairs_.reserve(count);
    for (const auto& e : elements) {
      if (e.id >= 0) pairs_.emplace_back(e.id, k);
      ++k;
    }
    std::sort(pairs_.begin(), pairs_.end());
  }

  int Of(int id) const {
    if (id < 0) return -1;
    if (dense_) return static_cast<std::size_t>(id) < table_.size() ? table_[static_cast<std::size_t>(id)] : -1;
    const auto it = std::lower_bound(pairs_.begin(), pairs_.end(), std::pair<int, int>(id, -1));
    return it != pairs_.end() && it->first == id ? it->second : -1;
  }

 private:
  bool dense_ = true;
  std::vector<int> table_;
  std::vector<std::pair<int, int>> pairs_;
};

}  // namespace

int CFiledPositions::ElementCount(PositionalInput input, const CTrafficNetwork& network) {
  return OfLaneGroups(input) ? network.GetLaneGroupCount() : network.GetSensorCount();
}

void CFiledPositions::NoteRead(const CTrafficNetwork& network) {
  known_ = true;
  constexpr long long kAny = 1LL << 40;
  for (PositionalInput input : kPositionalInputs) {
    Filed& filed = filed_[Index(input)];
    if (OfLaneGroups(input)) {
      filed = {IdsAsPlaces(network.LaneGroups(), kAny), IdReach(network.LaneGroups())};
    } else if (input == PositionalInput::kVariances) {
      // As many sensor variances as sensors, whatever their ids; then the OD pairs'.
      const int sensors = network.GetSensorCount();
      filed = {IdsAsPlaces(network.Sensors(), sensors), static_cast<std::size_t>(sensors)};
    } else {
      filed = {IdsAsPlaces(network.Sensors(), kAny), IdReach(network.Sensors())};
    }
  }
}

void CFiledPositions::NoteAligned(PositionalInput input, const CTrafficNetwork& network) {
  known_ = true;
  Filed& filed = filed_[Index(input)];
  const int count = ElementCount(input, network);
  filed.places.clear();
  filed.places.reserve(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) filed.places.push_back({k, k});
  filed.extent = static_cast<std::size_t>(count);
}

void CFiledPositions::NoteAllAligned(const CTrafficNetwork& network) {
  for (PositionalInput input : kPositionalInputs) NoteAligned(input, network);
}

void CFiledPositions::FollowRenumbering(const CTrafficNetwork& network) {
  // Without sensors the renumbering keeps no map: every sensor went.
  const bool sensorsLeft = network.GetSensorCount() > 0;
  // The lane groups keep no map of their own: each knows the id it had before.
  std::unordered_map<int, int> groupIds;
  for (const CLaneGroup& group : network.LaneGroups()) groupIds.emplace(group.previousId, group.id);
  for (PositionalInput input : kPositionalInputs) {
    for (Place& place : filed_[Index(input)].places) {
      int& id = place.id;
      if (id < 0) continue;
      if (OfLaneGroups(input)) {
        const auto it = groupIds.find(id);
        id = it == groupIds.end() ? -1 : it->second;
      } else {
        id = sensorsLeft ? network.MapSensorId(id) : -1;
      }
    }
  }
}

CFiledPositions CFiledPositions::AfterSaveNumbering(const CTrafficNetwork& network) const {
  const CListOrder sensorIds(network.Sensors());
  const CListOrder groupIds(network.LaneGroups());
  CFiledPositions after = *this;
  for (PositionalInput input : kPositionalInputs) {
    const CListOrder& ids = OfLaneGroups(input) ? groupIds : sensorIds;
    for (Place& place : after.filed_[Index(input)].places)
      if (place.id >= 0) place.id = ids.Of(place.id);
  }
  return after;
}

void CFiledPositions::Clear() {
  for (Filed& filed : filed_) filed = Filed();
  known_ = false;
}

const CFiledPositions::Place* CFiledPositions::At(PositionalInput input, int position) const {
  const std::vector<Place>& places = filed_[Index(input)].places;
  const auto it = std::lower_bound(places.begin(), places.end(), position,
                                   [](const Place& p, int at) { return p.position < at; });
  return it != places.end() && it->position == position ? &*it : nullptr;
}

std::vector<int> CFiledPositions::PositionsUpTo(PositionalInput input, std::size_t reach) const {
  const Filed& filed = filed_[Index(input)];
  const std::size_t n = std::min(filed.extent, reach);
  std::vector<int> positions(n, -1);
  for (const Place& place : filed.places) {
    if (static_cast<std::size_t>(place.position) >= n) break;
    positions[static_cast<std::size_t>(place.position)] = place.id;
  }
  return positions;
}

std::vector<int> CFiledPositions::UnclaimedPositions(PositionalInput input, std::size_t reach, std::size_t max,
                                                     std::size_t* total) const {
  const Filed& filed = filed_[Index(input)];
  const std::size_t n = std::min(filed.extent, reach);
  const auto below = std::lower_bound(filed.places.begin(), filed.places.end(), n, [](const Place& p, std::size_t at) {
    return static_cast<std::size_t>(p.position) < at;
  });
  if (total != nullptr) *total = n - static_cast<std::size_t>(below - filed.places.begin());
  std::vector<int> unclaimed;
  auto place = filed.places.begin();
  for (std::size_t p = 0; p < n && unclaimed.size() < max; ++p) {
    if (place != below && static_cast<std::size_t>(place->position) == p) {
      ++place;
      continue;
    }
    unclaimed.push_back(static_cast<int>(p));
  }
  return unclaimed;
}

std::vector<int> CFiledPositions::IdsAtOrPast(PositionalInput input, std::size_t reach) const {
  std::vector<int> ids;
  for (const Place& place : filed_[Index(input)].places)
    if (static_cast<std::size_t>(place.position) >= reach && place.id >= 0) ids.push_back(place.id);
  return ids;
}

int CFiledPositions::PositionOf(PositionalInput input, int id) const {
  if (id < 0) return -1;
  // As long as the file is aligned, the position is the id.
  if (const Place* place = At(input, id); place != nullptr && place->id == id) return id;
  for (const Place& place : filed_[Index(input)].places)
    if (place.id == id) return place.position;
  return -1;
}

bool CFiledPositions::IsAligned(PositionalInput input, const CTrafficNetwork& network) const {
  const Filed& filed = filed_[Index(input)];
  const std::size_t count = static_cast<std::size_t>(ElementCount(input, network));
  if (filed.extent != count || filed.places.size() != count) return false;
  for (std::size_t p = 0; p < count; ++p)
    if (filed.places[p].position != static_cast<int>(p) || filed.places[p].id != static_cast<int>(p)) return false;
  return true;
}

bool CFiledPositions::MisleadsRuns(PositionalInput input, const CTrafficNetwork& network) const {
  const Filed& filed = filed_[Index(input)];
  const bool groups = OfLaneGroups(input);
  for (const Place& place : filed.places) {
    if (place.id == place.position) continue;
    if (place.id >= 0) return true;
    // The values of an element that went, at the id of one there is now.
    if (groups ? network.FindLaneGroup(place.position) != nullptr : network.FindSensor(place.position) != nullptr)
      return true;
  }
  // An element now at a position whose values are no element's.
  const auto unclaimedAt = [&](int id) {
    return id >= 0 && static_cast<std::size_t>(id) < filed.extent && At(input, id) == nullptr;
  };
  if (groups) {
    for (const CLaneGroup& group : network.LaneGroups())
      if (unclaimedAt(group.id)) return true;
  } else {
    for (const CSensor& sensor : network.Sensors())
      if (unclaimedAt(sensor.id)) return true;
  }
  return false;
}

}  // namespace session
