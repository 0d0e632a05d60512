#include "session/FiledPositions.h"

#include <numeric>
#include <unordered_map>

#include "network/LaneGroup.h"
#include "network/Sensor.h"
#include "network/TrafficNetwork.h"

namespace session {

namespace {

template <class List>
std::vector<int> IdsAsPositions(const List& elements) {
  std::vector<int> filed;
  for (const auto& e : elements) {
    if (e.id < 0) continue;
    const std::size_t id = static_cast<std::size_t>(e.id);
    if (filed.size() <= id) filed.resize(id + 1, -1);
    filed[id] = e.id;
  }
  return filed;
}

// Id now to the id a save gives: the element's place in its list; -1 for an id no element has.
// Ids are dense (a save numbers them 0, 1, 2 ...; gaps are the elements deleted since), so they
// index a vector.
template <class List>
std::vector<int> ListOrderIds(const List& elements) {
  std::vector<int> ids;
  int k = 0;
  for (const auto& e : elements) {
    if (e.id >= 0) {
      const std::size_t id = static_cast<std::size_t>(e.id);
      if (ids.size() <= id) ids.resize(id + 1, -1);
      ids[id] = k;
    }
    ++k;
  }
  return ids;
}

}  // namespace

int CFiledPositions::ElementCount(PositionalInput input, const CTrafficNetwork& network) {
  return OfLaneGroups(input) ? network.GetLaneGroupCount() : network.GetSensorCount();
}

void CFiledPositions::NoteRead(const CTrafficNetwork& network) {
  for (PositionalInput input : kPositionalInputs)
    filed_[Index(input)] = OfLaneGroups(input) ? IdsAsPositions(network.LaneGroups()) : IdsAsPositions(network.Sensors());
}

void CFiledPositions::NoteAligned(PositionalInput input, const CTrafficNetwork& network) {
  std::vector<int>& filed = filed_[Index(input)];
  filed.resize(static_cast<std::size_t>(ElementCount(input, network)));
  std::iota(filed.begin(), filed.end(), 0);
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
    for (int& id : filed_[Index(input)]) {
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
  const std::vector<int> sensorIds = ListOrderIds(network.Sensors());
  const std::vector<int> groupIds = ListOrderIds(network.LaneGroups());
  CFiledPositions after = *this;
  for (PositionalInput input : kPositionalInputs) {
    const std::vector<int>& ids = OfLaneGroups(input) ? groupIds : sensorIds;
    for (int& id : after.filed_[Index(input)])
      if (id >= 0) id = static_cast<std::size_t>(id) < ids.size() ? ids[static_cast<std::size_t>(id)] : -1;
  }
  return after;
}

void CFiledPositions::Clear() {
  for (std::vector<int>& filed : filed_) filed.clear();
}

int CFiledPositions::PositionOf(PositionalInput input, int id) const {
  if (id < 0) return -1;
  const std::vector<int>& filed = filed_[Index(input)];
  // As long as the file is aligned, the position is the id.
  if (static_cast<std::size_t>(id) < filed.size() && filed[static_cast<std::size_t>(id)] == id) return id;
  for (std::size_t p = 0; p < filed.size(); ++p)
    if (filed[p] == id) return static_cast<int>(p);
  return -1;
}

bool CFiledPositions::IsAligned(PositionalInput input, const CTrafficNetwork& network) const {
  const std::vector<int>& filed = filed_[Index(input)];
  if (filed.size() != static_cast<std::size_t>(ElementCount(input, network))) return false;
  for (std::size_t p = 0; p < filed.size(); ++p)
    if (filed[p] != static_cast<int>(p)) return false;
  return true;
}

bool CFiledPositions::MisleadsRuns(PositionalInput input, const CTrafficNetwork& network) const {
  const std::vector<int>& filed = filed_[Index(input)];
  for (std::size_t p = 0; p < filed.size(); ++p) {
    const int id = filed[p];
    if (id == static_cast<int>(p)) continue;
    if (id >= 0) return true;
    // The values of an element that went, at the id of one there is now.
    const int at = static_cast<int>(p);
    if (OfLaneGroups(input) ? network.FindLaneGroup(at) != nullptr : network.FindSensor(at) != nullptr) return true;
  }
  return false;
}

}  // namespace session
