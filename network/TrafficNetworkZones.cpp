// Traffic zones and their loaders: zones drawn by the user, zones made for the demand's origins,
// and loaders rebuilt from the zones' member lists.

#include <algorithm>

#include "network/TrafficNetwork.h"

void CTrafficNetwork::AssignNodesToZone(CZone* zone) {
  if (zone == nullptr) {
    TouchDetails();
    return;
  }
  // The member list is rebuilt from scratch by testing each node's position. A node that also lies
  // in another zone now points to this one, while the other zone's list keeps it.
  zone->nodes.clear();
  for (CNode& node : nodes) {
    if (!zone->ContainsNode(node)) continue;
    node.zone = zone;
    zone->nodes.push_back(&node);
    CLoader loader;
    loader.id = node.id;
    loader.node = &node;
    AddLoader(loader);
  }
  NoteChanged(ENetworkElementKind::kZone, zone);
}

void CTrafficNetwork::CreateZonesForDemand(const std::set<int>& originNodeIds) {
  CRemovalBatch batch(*this);
  Touch();
  if (originNodeIds.empty()) return;
  // The iterator moves on before the call, so the loop holds none to the zone being deleted.
  for (auto it = zones.begin(); it != zones.end();) {
    CZone& zone = *it++;
    DeleteZone(&zone);
  }
  for (int id : originNodeIds) {
    CNode* node = FindNode(id);
    if (node == nullptr) continue;
    CZone zone;
    CDoubleRect square;
    node->AppendSquareOutline(zone.boundary, square);
    zone.id = FirstFreeZoneId();
    MarkZoneId(zone.id);
    const CDoublePoint centre = zone.ComputeBounds().Centre();
    zone.labelPoint = {static_cast<int>(centre.x), static_cast<int>(centre.y)};
    zone.nodes = {node};
    AddZone(zone);
    // The node must point to the element in `zones`, because the local `zone` ends with this pass.
    node->zone = &zones.back();
  }
  // Loaders are rebuilt once, after the last zone, from the single-node lists set above.
  RebuildLoadersFromZones();
}

void CTrafficNetwork::RebuildLoadersFromZones() {
  CRemovalBatch batch(*this);
  while (!loaders.empty()) EraseLoaderOnly(&loaders.front());
  loaders.clear();
  loaderIndex.clear();
  shadowLoaders_.clear();
  std::vector<CLoader> rebuilt;
  for (const CZone& zone : zones) {
    for (const CNodeRef& n : zone.nodes) {
      if (!n) continue;
      CLoader& loader = rebuilt.emplace_back();
      loader.id = n->id;
      loader.node = n;
    }
  }
  // Loaders are added in ascending node id; equal ids keep the order of their zones.
  std::stable_sort(rebuilt.begin(), rebuilt.end(), [](const CLoader& a, const CLoader& b) { return a.id < b.id; });
  for (const CLoader& loader : rebuilt) AddLoader(loader);
}
