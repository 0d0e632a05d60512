#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "network/ControlDevice.h"
#include "network/DoublePoint.h"
#include "network/Lane.h"
#include "network/LaneGroup.h"
#include "network/Link.h"
#include "network/Loader.h"
#include "network/NetworkIdPools.h"
#include "network/Node.h"
#include "network/NodeTurnLine.h"
#include "network/Segment.h"
#include "network/Sensor.h"
#include "network/SignalController.h"
#include "network/TurnProhibitors.h"
#include "network/Zone.h"

class IOdDemandAccess;

// ---- element stores ----
// Each kind lives in a std::list: an element's address stays the same for as long as it is in
// the list (element references are plain pointers), and the list keeps insertion order, which
// writers, renumbering and every network-wide pass follow. The id index maps an id to the
// element's position in its list.
template <class T>
using CElementList = std::list<T>;
template <class T>
using CElementPosition = typename std::list<T>::iterator;
template <class T>
using CElementIndex = std::unordered_map<int, CElementPosition<T>>;

using CTurnProhibitorPosition = CElementPosition<CTurnProhibitors>;
using CNodeTurnLinePosition = CElementPosition<CNodeTurnLine>;

// One row of the grade/length PCE table: the lower bound of a length class (miles) and one
// passenger-car equivalent per truck-percentage column.
struct CPceTableRow {
  double lengthKey = 0.0;
  std::vector<double> values;
  bool operator==(const CPceTableRow&) const = default;
};
// Grade in percent -> rows in ascending length.
using CGradeLengthPceTable = std::map<int, std::vector<CPceTableRow>>;

// Theta index -> (signal controller id, parameter kind) of the last vector collection.
using CSignalParameterIndex = std::unordered_map<int, std::pair<int, int>>;

namespace network_detail {

// Elements whose id entry was taken over by a later element with the same id, by address, so
// that a delete still finds the element it was given.
template <class T>
using ShadowMap = std::unordered_map<const T*, CElementPosition<T>>;

// Everything a network holds that a reset clears and an exchange of contents swaps: the elements
// with their indexes, the id pools, the tables and the document information. CTrafficNetwork
// keeps it as a private base, so that its own code names the members directly while a reset is
// one assignment and an exchange one swap; a member added here is reset and swapped with the rest.
// Moving it moves the lists' nodes, never the elements: every element keeps its address.
struct CNetworkContents {
  CNetworkContents();
  CNetworkContents(CNetworkContents&&) noexcept = default;
  CNetworkContents& operator=(CNetworkContents&&) noexcept = default;
  CNetworkContents(const CNetworkContents&) = delete;
  CNetworkContents& operator=(const CNetworkContents&) = delete;
  ~CNetworkContents();

  CElementList<CNode> nodes;
  CElementIndex<CNode> nodeIndex;
  CElementList<CLink> links;
  CElementIndex<CLink> linkIndex;
  CElementList<CSegment> segments;
  CElementIndex<CSegment> segmentIndex;
  CElementList<CLane> lanes;
  CElementIndex<CLane> laneIndex;
  CElementList<CNodeTurnLine> nodeTurnLines;
  std::unordered_multimap<int, CNodeTurnLinePosition> nodeTurnLineIndex;      // by node id
  CElementList<CTurnProhibitors> turnProhibitors;
  std::unordered_multimap<int, CTurnProhibitorPosition> turnProhibitorIndex;  // by upstream link id
  CElementList<CLoader> loaders;
  CElementIndex<CLoader> loaderIndex;  // by node id
  CElementList<CSensor> sensors;
  CElementIndex<CSensor> sensorIndex;
  // Sensor id before the last renumbering -> id after it.
  std::unordered_map<int, int> sensorIdMap;
  // The ids a network file wrote that its read could not keep, keyed by kind and id as written,
  // with the id the read gave the element (CTrafficNetwork::IdOfWritten).
  std::unordered_map<std::uint64_t, int> idsAsWritten;
  CElementList<CControlDevice> controlDevices;
  CElementIndex<CControlDevice> controlDeviceIndex;
  CElementList<CSignalController> signalControllers;
  CElementIndex<CSignalController> signalControllerIndex;
  CSignalParameterIndex signalParameterIndex;
  CElementList<CLaneGroup> laneGroups;
  CElementIndex<CLaneGroup> laneGroupIndex;
  CElementList<CZone> zones;
  CElementIndex<CZone> zoneIndex;

  ShadowMap<CNode> shadowNodes_;
  ShadowMap<CLink> shadowLinks_;
  ShadowMap<CSegment> shadowSegments_;
  ShadowMap<CLane> shadowLanes_;
  ShadowMap<CLaneGroup> shadowLaneGroups_;
  ShadowMap<CSensor> shadowSensors_;
  ShadowMap<CControlDevice> shadowDevices_;
  ShadowMap<CSignalController> shadowControllers_;
  ShadowMap<CLoader> shadowLoaders_;
  ShadowMap<CZone> shadowZones_;
  // Lane connections made by AddLaneConnection that a lane delete would not find among the lanes
  // of the segments leading into the lane's segment: downstream lane -> upstream lane.
  std::unordered_multimap<const CLane*, CLane*> distantConnections_;
  // Turn prohibitions by downstream link id, so a link delete finds both kinds at once.
  std::unordered_multimap<int, CTurnProhibitorPosition> turnProhibitorsByToLink_;

  // The one scheme of free and used ids: every "next id" is the pool's first free one. Large
  // fixed arrays, hence held apart (an exchange moves the pointer).
  std::unique_ptr<CNetworkIdPools> idPools;

  // GIS background polylines (world metres); never saved.
  std::vector<std::vector<CDoublePoint>> gisPolylines;
  // Truck percentages heading the PCE columns, and the table itself (grade -> rows).
  std::vector<int> pceColumnKeys;
  CGradeLengthPceTable gradeLengthPceTable;
  // left = least x, top = greatest y, right = greatest x, bottom = least y.
  CDoubleRect extents;
  std::string documentTitle;
  CDoubleRect documentRect;
  IOdDemandAccess* odDemand = nullptr;  // not owned
  // The list ordinal the next element stored takes (CNetworkElement::GetListOrdinal).
  std::uint32_t nextListOrdinal = 1;
};

}  // namespace network_detail
