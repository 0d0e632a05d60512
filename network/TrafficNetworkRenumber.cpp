// Renumbering before a save, the id pools after loading, the list iterators, the extents and the
// document information.

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <unordered_map>

#include "network/TrafficNetwork.h"
#include "network/TrafficNetworkStore.h"

using network_detail::StoreReindex;

namespace {

// Gives the elements of a list the ids 0, 1, 2 ... in list order, keeping each old id in
// previousId, and points the index at them. Fills old id -> new id when asked.
template <class S>
void RenumberStore(S store, std::unordered_map<int, int>* renumbered = nullptr) {
  if (renumbered != nullptr) {
    renumbered->clear();
    renumbered->reserve(store.list.size());
  }
  // The index entries move to the new ids rather than being made afresh: a city network has
  // hundreds of thousands of lanes, and allocating their entries again costs more than finding them.
  std::remove_reference_t<decltype(store.index)> fresh;
  fresh.reserve(store.list.size());
  store.shadow.clear();
  int k = 0;
  for (auto pos = store.list.begin(); pos != store.list.end(); ++pos, ++k) {
    pos->previousId = pos->id;
    if (renumbered != nullptr) (*renumbered)[pos->id] = k;
    auto it = store.index.find(pos->id);
    if (it != store.index.end() && it->second == pos) {
      auto entry = store.index.extract(it);
      entry.key() = k;
      fresh.insert(std::move(entry));
    } else {
      fresh.emplace(k, pos);
    }
    pos->id = k;
  }
  store.index.swap(fresh);
}

void Widen(CDoubleRect& box, const CDoubleRect& r) {
  box.left = std::min(box.left, r.left);
  box.right = std::max(box.right, r.right);
  box.top = std::max(box.top, r.top);
  box.bottom = std::min(box.bottom, r.bottom);
}

}  // namespace

void CTrafficNetwork::RenumberElementIds() {
  Touch();
  std::unordered_map<int, int> nodeIds;
  RenumberStore(NodeStore(), &nodeIds);
  // A loader's id is its node's id.
  for (CLoader& loader : loaders)
    if (loader.node) loader.id = loader.node->id;
  StoreReindex(LoaderStore());

  RenumberStore(LinkStore());
  // The prohibitions are indexed by link id.
  RebuildTurnProhibitorIndexes();
  RenumberStore(SegmentStore());
  RenumberStore(LaneStore());

  nodeTurnLineIndex.clear();
  for (auto pos = nodeTurnLines.begin(); pos != nodeTurnLines.end(); ++pos) {
    if (auto it = nodeIds.find(pos->nodeId); it != nodeIds.end()) pos->nodeId = it->second;
    nodeTurnLineIndex.emplace(pos->nodeId, pos);
  }

  RenumberStore(LaneGroupStore());
  RenumberStore(SensorStore(), &sensorIdMap);
  RenumberStore(ZoneStore());
  // The file written next holds the ids the elements hold now.
  idsAsWritten.clear();

  // The renumbered kinds hold exactly the ids 0 .. size - 1 now; only control devices and signal
  // controllers have to be walked.
  idPools->Clear();
  auto markFirst = [this](CNetworkIdPools::Pool pool, std::size_t n) {
    for (int id = 0; id < static_cast<int>(n); ++id) idPools->Mark(pool, id);
  };
  markFirst(CNetworkIdPools::kNodes, nodes.size());
  markFirst(CNetworkIdPools::kLinks, links.size());
  markFirst(CNetworkIdPools::kSegments, segments.size());
  markFirst(CNetworkIdPools::kLaneGroups, laneGroups.size());
  markFirst(CNetworkIdPools::kLanes, lanes.size());
  markFirst(CNetworkIdPools::kSensors, sensors.size());
  // The devices keep their ids: the id each had before is the one it has.
  for (CControlDevice& e : controlDevices) {
    e.previousId = e.id;
    idPools->MarkControlDeviceId(e.id);
  }
  for (const CSignalController& e : signalControllers) idPools->MarkSignalControllerId(e.id);
  markFirst(CNetworkIdPools::kZones, zones.size());
}

void CTrafficNetwork::ReindexElements() {
  Touch();
  StoreReindex(NodeStore());
  StoreReindex(LinkStore());
  StoreReindex(SegmentStore());
  StoreReindex(LaneStore());
  StoreReindex(LaneGroupStore());
  StoreReindex(SensorStore());
  StoreReindex(DeviceStore());
  StoreReindex(ControllerStore());
  StoreReindex(LoaderStore());
  StoreReindex(ZoneStore());
  RebuildTurnProhibitorIndexes();
  nodeTurnLineIndex.clear();
  for (auto pos = nodeTurnLines.begin(); pos != nodeTurnLines.end(); ++pos) nodeTurnLineIndex.emplace(pos->nodeId, pos);
}

void CTrafficNetwork::RebuildIdPools() {
  TouchData();
  for (const CNode& e : nodes) idPools->MarkNodeId(e.id);
  for (const CLink& e : links) idPools->MarkLinkId(e.id);
  for (const CSegment& e : segments) idPools->MarkSegmentId(e.id);
  for (const CLaneGroup& e : laneGroups) idPools->MarkLaneGroupId(e.id);
  for (const CLane& e : lanes) idPools->MarkLaneId(e.id);
  for (const CSensor& e : sensors) idPools->MarkSensorId(e.id);
  for (const CControlDevice& e : controlDevices) idPools->MarkControlDeviceId(e.id);
  for (const CSignalController& e : signalControllers) idPools->MarkSignalControllerId(e.id);
  for (const CZone& e : zones) idPools->MarkZoneId(e.id);
}

namespace {

std::uint64_t WrittenIdKey(ENetworkElementKind kind, int id) {
  return (static_cast<std::uint64_t>(kind) << 32) | static_cast<std::uint32_t>(id);
}

}  // namespace

void CTrafficNetwork::NoteIdAsWritten(ENetworkElementKind kind, int written, int given) {
  TouchData();
  idsAsWritten[WrittenIdKey(kind, written)] = given;
}

int CTrafficNetwork::IdOfWritten(ENetworkElementKind kind, int id) const {
  if (idsAsWritten.empty()) return id;
  const auto it = idsAsWritten.find(WrittenIdKey(kind, id));
  return it == idsAsWritten.end() ? id : it->second;
}

std::vector<std::pair<int, int>> CTrafficNetwork::IdsAsWritten(ENetworkElementKind kind) const {
  std::vector<std::pair<int, int>> ids;
  for (const auto& [key, given] : idsAsWritten)
    if (static_cast<ENetworkElementKind>(key >> 32) == kind) ids.emplace_back(static_cast<int>(static_cast<std::uint32_t>(key)), given);
  return ids;
}

int CTrafficNetwork::MapSensorId(int sensorId) const {
  if (sensorIdMap.empty()) return sensorId;
  auto it = sensorIdMap.find(sensorId);
  return it == sensorIdMap.end() ? -1 : it->second;
}

std::unique_ptr<CNodeIterator> CTrafficNetwork::CreateNodeIterator() {
  if (nodes.empty()) return nullptr;
  return std::make_unique<CNodeIterator>(nodes.begin(), nodes.end());
}

std::unique_ptr<CLinkIterator> CTrafficNetwork::CreateLinkIterator() {
  if (links.empty()) return nullptr;
  return std::make_unique<CLinkIterator>(links.begin(), links.end());
}

void CTrafficNetwork::ComputeNetworkExtents() {
  TouchData();
  CDoubleRect& box = extents;
  if (!nodes.empty()) {
    const CNode& first = nodes.front();
    box = {first.x, first.y, first.x, first.y};
    for (const CNode& n : nodes) Widen(box, {n.x, n.y, n.x, n.y});
  } else {
    // An empty network shows at least the default area.
    Widen(box, {0.0, 5000.0, 5000.0, 0.0});
  }
  for (CZone& z : zones) Widen(box, z.ComputeBounds());
  for (CSegment& s : segments) Widen(box, s.ComputeBounds());
  // The background polylines widen the box like everything else, so that neither hides the other.
  for (const std::vector<CDoublePoint>& line : gisPolylines)
    for (const CDoublePoint& p : line) Widen(box, {p.x, p.y, p.x, p.y});
}

void CTrafficNetwork::SetDocumentInfo(const std::string& title, const CDoubleRect& rect) {
  TouchData();
  if (&title != &documentTitle) documentTitle = title;
  documentRect = rect;
}
