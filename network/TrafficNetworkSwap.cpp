// Exchanging the contents of two networks: how a reader puts a network it built aside into the
// document's network without losing the old one to a failed read.

#include <memory>
#include <utility>

#include "network/TrafficNetwork.h"

void CTrafficNetwork::SwapContents(CTrafficNetwork& other) {
  if (&other == this) return;
  using std::swap;

  // Lists swap their nodes, not their elements: every element keeps its address, and the list
  // positions in the indexes now belong to the other network together with their elements.
  swap(nodes, other.nodes);
  swap(nodeIndex, other.nodeIndex);
  swap(links, other.links);
  swap(linkIndex, other.linkIndex);
  swap(segments, other.segments);
  swap(segmentIndex, other.segmentIndex);
  swap(lanes, other.lanes);
  swap(laneIndex, other.laneIndex);
  swap(nodeTurnLines, other.nodeTurnLines);
  swap(nodeTurnLineIndex, other.nodeTurnLineIndex);
  swap(turnProhibitors, other.turnProhibitors);
  swap(turnProhibitorIndex, other.turnProhibitorIndex);
  swap(turnProhibitorsByToLink_, other.turnProhibitorsByToLink_);
  swap(loaders, other.loaders);
  swap(loaderIndex, other.loaderIndex);
  swap(sensors, other.sensors);
  swap(sensorIndex, other.sensorIndex);
  swap(sensorIdMap, other.sensorIdMap);
  swap(controlDevices, other.controlDevices);
  swap(controlDeviceIndex, other.controlDeviceIndex);
  swap(signalControllers, other.signalControllers);
  swap(signalControllerIndex, other.signalControllerIndex);
  swap(signalParameterIndex, other.signalParameterIndex);
  swap(laneGroups, other.laneGroups);
  swap(laneGroupIndex, other.laneGroupIndex);
  swap(zones, other.zones);
  swap(zoneIndex, other.zoneIndex);

  swap(shadowNodes_, other.shadowNodes_);
  swap(shadowLinks_, other.shadowLinks_);
  swap(shadowSegments_, other.shadowSegments_);
  swap(shadowLanes_, other.shadowLanes_);
  swap(shadowLaneGroups_, other.shadowLaneGroups_);
  swap(shadowSensors_, other.shadowSensors_);
  swap(shadowDevices_, other.shadowDevices_);
  swap(shadowControllers_, other.shadowControllers_);
  swap(shadowLoaders_, other.shadowLoaders_);
  swap(shadowZones_, other.shadowZones_);

  swap(nextNodeId, other.nextNodeId);
  swap(nextLinkId, other.nextLinkId);
  swap(nextSegmentId, other.nextSegmentId);
  swap(nextLoaderId, other.nextLoaderId);
  swap(nextLaneGroupId, other.nextLaneGroupId);
  swap(nextLaneId, other.nextLaneId);
  swap(nextSensorId, other.nextSensorId);
  swap(nextControlDeviceId, other.nextControlDeviceId);
  swap(nextSignalControllerId, other.nextSignalControllerId);
  swap(nextZoneId, other.nextZoneId);

  swap(sensorCount, other.sensorCount);
  swap(controlDeviceCount, other.controlDeviceCount);
  swap(signalControllerCount, other.signalControllerCount);
  swap(laneGroupCount, other.laneGroupCount);
  swap(loaderCount, other.loaderCount);
  swap(laneCount, other.laneCount);
  swap(turnProhibitorCount, other.turnProhibitorCount);
  swap(nodeCount, other.nodeCount);
  swap(linkCount, other.linkCount);
  swap(segmentCount, other.segmentCount);
  swap(zoneCount, other.zoneCount);

  // The pools are large fixed arrays: not through the stack.
  const auto pools = std::make_unique<CNetworkIdPools>(idPools);
  idPools = other.idPools;
  other.idPools = *pools;

  swap(gisPolylines, other.gisPolylines);
  swap(pceColumnKeys, other.pceColumnKeys);
  swap(gradeLengthPceTable, other.gradeLengthPceTable);
  swap(extents, other.extents);
  swap(documentTitle, other.documentTitle);
  swap(documentRect, other.documentRect);
  swap(intersectionPoint, other.intersectionPoint);
  swap(intersectionCandidates, other.intersectionCandidates);
  swap(previewSegments, other.previewSegments);
  swap(previewFlags, other.previewFlags);
  swap(odDemand, other.odDemand);

  // The picking and drawing index describes the elements a network held; both are made afresh
  // on first use rather than trusted to notice that their lists were exchanged.
  spatialIndex_.reset();
  other.spatialIndex_.reset();
}
