#include "network/TrafficNetwork.h"

// Construction, reset and the network-wide tables of the container.

namespace {

// Hash maps of the network start with room for this many buckets.
constexpr std::size_t kInitialBuckets = 100;

template <class Map>
void ClearToInitialBuckets(Map& map) {
  map.clear();
  map.rehash(kInitialBuckets);
}

}  // namespace

const CRuntimeClass CTrafficNetwork::classCTrafficNetwork{"CTrafficNetwork",
                                                          static_cast<int>(sizeof(CTrafficNetwork))};

CTrafficNetwork::CTrafficNetwork() {
  sensorIdMap.rehash(kInitialBuckets);
  nodeIndex.rehash(kInitialBuckets);
  linkIndex.rehash(kInitialBuckets);
  segmentIndex.rehash(kInitialBuckets);
  laneIndex.rehash(kInitialBuckets);
  nodeTurnLineIndex.rehash(kInitialBuckets);
  turnProhibitorIndex.rehash(kInitialBuckets);
  loaderIndex.rehash(kInitialBuckets);
  sensorIndex.rehash(kInitialBuckets);
  controlDeviceIndex.rehash(kInitialBuckets);
  signalControllerIndex.rehash(kInitialBuckets);
  signalParameterIndex.rehash(kInitialBuckets);
  laneGroupIndex.rehash(kInitialBuckets);
  zoneIndex.rehash(kInitialBuckets);
  ResetPreview();
  SetDefaultPceTable();
}

CTrafficNetwork::~CTrafficNetwork() {
  // The preview segments go first; the lists then destroy their elements in reverse order of
  // declaration. Elements never own one another, so the order between kinds does not matter.
  previewSegments[0].reset();
  previewSegments[1].reset();
}

const CRuntimeClass* CTrafficNetwork::GetRuntimeClass() const { return &classCTrafficNetwork; }

void CTrafficNetwork::ResetPreview() {
  intersectionPoint = {kUnsetCoordinate, kUnsetCoordinate};
  intersectionCandidates[0] = intersectionCandidates[1] = {kUnsetCoordinate, kUnsetCoordinate};
  previewSegments[0] = std::make_unique<CSegment>();
  previewSegments[1] = std::make_unique<CSegment>();
  previewFlags = {false, false};
}

void CTrafficNetwork::ClearShadowMaps() {
  shadowNodes_.clear();
  shadowLinks_.clear();
  shadowSegments_.clear();
  shadowLanes_.clear();
  shadowLaneGroups_.clear();
  shadowSensors_.clear();
  shadowDevices_.clear();
  shadowControllers_.clear();
  shadowLoaders_.clear();
  shadowZones_.clear();
}

void CTrafficNetwork::ResetNetwork() {
  documentTitle.clear();
  sensorCount = controlDeviceCount = signalControllerCount = laneGroupCount = loaderCount = 0;
  laneCount = turnProhibitorCount = nodeCount = linkCount = segmentCount = zoneCount = 0;
  nextNodeId = nextLinkId = nextSegmentId = nextLoaderId = nextLaneGroupId = 0;
  nextLaneId = nextSensorId = nextControlDeviceId = nextSignalControllerId = nextZoneId = 0;
  extents = {};
  documentRect = {};

  idPools.Clear();
  ResetPreview();
  gisPolylines.clear();

  nodes.clear();
  ClearToInitialBuckets(nodeIndex);
  links.clear();
  ClearToInitialBuckets(linkIndex);
  segments.clear();
  ClearToInitialBuckets(segmentIndex);
  lanes.clear();
  ClearToInitialBuckets(laneIndex);
  nodeTurnLines.clear();
  ClearToInitialBuckets(nodeTurnLineIndex);
  turnProhibitors.clear();
  ClearToInitialBuckets(turnProhibitorIndex);
  turnProhibitorsByToLink_.clear();
  loaders.clear();
  ClearToInitialBuckets(loaderIndex);
  sensors.clear();
  ClearToInitialBuckets(sensorIndex);
  ClearToInitialBuckets(sensorIdMap);
  controlDevices.clear();
  ClearToInitialBuckets(controlDeviceIndex);
  signalControllers.clear();
  ClearToInitialBuckets(signalControllerIndex);
  ClearToInitialBuckets(signalParameterIndex);
  laneGroups.clear();
  ClearToInitialBuckets(laneGroupIndex);
  zones.clear();
  ClearToInitialBuckets(zoneIndex);
  ClearShadowMaps();

  odDemand = nullptr;
  SetDefaultPceTable();
}

std::vector<int> CTrafficNetwork::DefaultPceColumnKeys() { return {2, 4, 5, 6, 8, 10, 15, 20, 25}; }

CGradeLengthPceTable CTrafficNetwork::DefaultGradeLengthPceTable() {
  // Passenger-car equivalents of trucks on grades, by grade (%), length of grade (miles) and
  // truck share (the column keys).
  return {
      {2,
       {{0, {1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5}},
        {0.25, {1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5}},
        {0.5, {1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5}},
        {0.75, {2, 2, 2, 2, 1.5, 1.5, 1.5, 1.5, 1.5}},
        {1, {2.5, 2.5, 2.5, 2.5, 2, 2, 2, 2, 2}},
        {1.5, {3, 3, 2.5, 2.5, 2, 2, 2, 2, 2}}}},
      {3,
       {{0, {1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5}},
        {0.25, {2, 2, 2, 2, 2, 2, 1.5, 1.5, 1.5}},
        {0.5, {2.5, 2.5, 2, 2, 2, 2, 2, 2, 2}},
        {0.75, {3, 3, 2.5, 2.5, 2.5, 2.5, 2, 2, 2}},
        {1, {3.5, 3.5, 3, 3, 3, 3, 2.5, 2.5, 2.5}},
        {1.5, {4, 3.5, 3, 3, 3, 3, 2.5, 2.5, 2.5}}}},
      {4,
       {{0, {1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5}},
        {0.25, {3, 2.5, 2.5, 2.5, 2, 2, 2, 2, 2}},
        {0.5, {3.5, 3, 3, 3, 2.5, 2.5, 2.5, 2.5, 2.5}},
        {0.75, {4, 3.5, 3.5, 3.5, 3, 3, 3, 3, 3}},
        {1, {5, 4, 4, 4, 3.5, 3.5, 3, 3, 3}},
        {1.5, {5, 4, 4, 4, 3.5, 3.5, 3, 3, 3}}}},
      {5,
       {{0, {2, 2, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5}},
        {0.25, {4, 3, 2.5, 2.5, 2, 2, 2, 2, 2}},
        {0.33, {4.5, 4, 3.5, 3, 2.5, 2.5, 2.5, 2.5, 2.5}},
        {0.5, {5, 4.5, 4, 3.5, 3, 3, 3, 3, 3}},
        {0.75, {5.5, 5, 4.5, 4, 3.5, 3, 3, 3, 3}},
        {1, {6, 5, 5, 4.5, 3.5, 3.5, 3.5, 3.5, 3.5}}}},
      {6,
       {{0, {4, 3, 2.5, 2.5, 2.5, 2.5, 2.5, 2, 2}},
        {0.25, {4.5, 4, 3.5, 3.5, 3.5, 3, 2.5, 2.5, 2.5}},
        {0.33, {5, 4.5, 4, 4, 3.5, 3, 2.5, 2.5, 2.5}},
        {0.5, {5.5, 5, 4.5, 4.5, 4, 3.5, 3, 3, 3}},
        {0.75, {6, 5.5, 5, 5, 4.5, 4, 3.5, 3.5, 3.5}},
        {1, {7.6, 6, 5.5, 5.5, 5, 4.5, 4, 4, 4}}}},
  };
}

void CTrafficNetwork::SetDefaultPceTable() {
  pceColumnKeys = DefaultPceColumnKeys();
  gradeLengthPceTable = DefaultGradeLengthPceTable();
}
