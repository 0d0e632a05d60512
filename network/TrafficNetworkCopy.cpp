// Copying a network's contents whole: how a run gets networks of its own that are the document's
// as it stands in memory, edits not saved included, without writing and reading a file.

#include <memory>
#include <unordered_map>
#include <utility>

#include "network/TrafficNetwork.h"

namespace {

// Where each element of one kind went in the copy, by the address of the original: what a
// reference to the original becomes.
template <class T>
using CCopyMap = std::unordered_map<const T*, CElementPosition<T>>;

// The copy of the element the reference names; an empty reference stays empty. A reference to an
// element the network does not hold (none should exist) becomes empty rather than pointing into
// the original.
template <class T>
T* CopyOf(const CCopyMap<T>& copies, const T* original) {
  if (original == nullptr) return nullptr;
  const auto it = copies.find(original);
  return it != copies.end() ? &*it->second : nullptr;
}

template <class Ref, class T>
void Redirect(Ref& ref, const CCopyMap<T>& copies) {
  ref.Set(CopyOf(copies, ref.Get()));
}

template <class Ref, class T>
void Redirect(std::vector<Ref>& refs, const CCopyMap<T>& copies) {
  for (Ref& ref : refs) Redirect(ref, copies);
}

// An id index (id -> list position) of the original, pointing at the copies.
template <class Index, class T>
Index IndexOfCopies(const Index& original, const CCopyMap<T>& copies) {
  Index index;
  index.reserve(original.size());
  for (const auto& [key, position] : original) index.emplace(key, copies.at(&*position));
  return index;
}

template <class T>
network_detail::ShadowMap<T> ShadowsOfCopies(const network_detail::ShadowMap<T>& original, const CCopyMap<T>& copies) {
  network_detail::ShadowMap<T> shadows;
  shadows.reserve(original.size());
  for (const auto& [address, position] : original) {
    const CElementPosition<T> copy = copies.at(&*position);
    shadows.emplace(&*copy, copy);
  }
  return shadows;
}

}  // namespace

void CTrafficNetwork::CopyContentsOf(const CTrafficNetwork& other) {
  if (&other == this) return;
  const network_detail::CNetworkContents& from = other;
  network_detail::CNetworkContents to;

  // The elements, list by list in their order. An element's copy constructor leaves out what is no
  // part of the element (the list ordinal, the previous id, the text) and a zone's its bounds:
  // the copy is assigned whole, then given those, so that it is the original in every field.
  const auto copyList = [](const auto& source, auto& target, auto& copies) {
    copies.reserve(source.size());
    for (const auto& element : source) {
      auto& copy = target.emplace_back(element);
      copy = element;
      copy.previousId = element.previousId;
      copy.text = element.text;
      copy.listOrdinal_ = element.listOrdinal_;
      copies.emplace(&element, std::prev(target.end()));
    }
  };
  CCopyMap<CNode> nodeCopies;
  CCopyMap<CLink> linkCopies;
  CCopyMap<CSegment> segmentCopies;
  CCopyMap<CLane> laneCopies;
  CCopyMap<CLaneGroup> laneGroupCopies;
  CCopyMap<CSensor> sensorCopies;
  CCopyMap<CControlDevice> deviceCopies;
  CCopyMap<CSignalController> controllerCopies;
  CCopyMap<CLoader> loaderCopies;
  CCopyMap<CZone> zoneCopies;
  CCopyMap<CTurnProhibitors> prohibitorCopies;
  CCopyMap<CNodeTurnLine> turnLineCopies;
  copyList(from.nodes, to.nodes, nodeCopies);
  copyList(from.links, to.links, linkCopies);
  copyList(from.segments, to.segments, segmentCopies);
  copyList(from.lanes, to.lanes, laneCopies);
  copyList(from.laneGroups, to.laneGroups, laneGroupCopies);
  copyList(from.sensors, to.sensors, sensorCopies);
  copyList(from.controlDevices, to.controlDevices, deviceCopies);
  copyList(from.signalControllers, to.signalControllers, controllerCopies);
  copyList(from.loaders, to.loaders, loaderCopies);
  copyList(from.zones, to.zones, zoneCopies);
  copyList(from.turnProhibitors, to.turnProhibitors, prohibitorCopies);
  copyList(from.nodeTurnLines, to.nodeTurnLines, turnLineCopies);

  // Every reference between elements, to the copies.
  for (CNode& node : to.nodes) {
    Redirect(node.zone, zoneCopies);
    Redirect(node.inLinks, linkCopies);
    Redirect(node.outLinks, linkCopies);
  }
  for (CLink& link : to.links) {
    Redirect(link.upstreamNode, nodeCopies);
    Redirect(link.downstreamNode, nodeCopies);
    Redirect(link.reverseLink, linkCopies);
    Redirect(link.segments, segmentCopies);
  }
  for (CSegment& segment : to.segments) {
    Redirect(segment.link, linkCopies);
    Redirect(segment.laneGroups, laneGroupCopies);
    Redirect(segment.lanes, laneCopies);
    Redirect(segment.sensors, sensorCopies);
    Redirect(segment.devices, deviceCopies);
  }
  for (CLane& lane : to.lanes) {
    Redirect(lane.segment, segmentCopies);
    Redirect(lane.laneGroup, laneGroupCopies);
    Redirect(lane.reachableLinks, linkCopies);
    Redirect(lane.downstreamLanes, laneCopies);
  }
  for (CLaneGroup& group : to.laneGroups) {
    Redirect(group.segment, segmentCopies);
    Redirect(group.lanes, laneCopies);
  }
  for (CSensor& sensor : to.sensors) {
    Redirect(sensor.segment, segmentCopies);
    Redirect(sensor.lane, laneCopies);
  }
  for (CControlDevice& device : to.controlDevices) {
    Redirect(device.segment, segmentCopies);
    Redirect(device.lane, laneCopies);
  }
  for (CSignalController& controller : to.signalControllers) {
    Redirect(controller.node, nodeCopies);
    Redirect(controller.segment, segmentCopies);
    for (auto& [start, phases] : controller.plans) {
      for (auto& [number, phase] : phases) {
        for (CLinkMovement& m : phase.linkMovements) {
          Redirect(m.first, linkCopies);
          Redirect(m.second, linkCopies);
        }
        for (CSegmentMovement& m : phase.segmentMovements) {
          Redirect(m.first, segmentCopies);
          Redirect(m.second, segmentCopies);
        }
      }
    }
  }
  for (CLoader& loader : to.loaders) Redirect(loader.node, nodeCopies);
  for (CZone& zone : to.zones) Redirect(zone.nodes, nodeCopies);
  for (CTurnProhibitors& prohibitor : to.turnProhibitors) {
    Redirect(prohibitor.fromLink, linkCopies);
    Redirect(prohibitor.toLink, linkCopies);
  }

  // The indexes as the original holds them (an id taken over by a later element included).
  to.nodeIndex = IndexOfCopies(from.nodeIndex, nodeCopies);
  to.linkIndex = IndexOfCopies(from.linkIndex, linkCopies);
  to.segmentIndex = IndexOfCopies(from.segmentIndex, segmentCopies);
  to.laneIndex = IndexOfCopies(from.laneIndex, laneCopies);
  to.laneGroupIndex = IndexOfCopies(from.laneGroupIndex, laneGroupCopies);
  to.sensorIndex = IndexOfCopies(from.sensorIndex, sensorCopies);
  to.controlDeviceIndex = IndexOfCopies(from.controlDeviceIndex, deviceCopies);
  to.signalControllerIndex = IndexOfCopies(from.signalControllerIndex, controllerCopies);
  to.loaderIndex = IndexOfCopies(from.loaderIndex, loaderCopies);
  to.zoneIndex = IndexOfCopies(from.zoneIndex, zoneCopies);
  to.nodeTurnLineIndex = IndexOfCopies(from.nodeTurnLineIndex, turnLineCopies);
  to.turnProhibitorIndex = IndexOfCopies(from.turnProhibitorIndex, prohibitorCopies);
  to.turnProhibitorsByToLink_ = IndexOfCopies(from.turnProhibitorsByToLink_, prohibitorCopies);
  to.shadowNodes_ = ShadowsOfCopies(from.shadowNodes_, nodeCopies);
  to.shadowLinks_ = ShadowsOfCopies(from.shadowLinks_, linkCopies);
  to.shadowSegments_ = ShadowsOfCopies(from.shadowSegments_, segmentCopies);
  to.shadowLanes_ = ShadowsOfCopies(from.shadowLanes_, laneCopies);
  to.shadowLaneGroups_ = ShadowsOfCopies(from.shadowLaneGroups_, laneGroupCopies);
  to.shadowSensors_ = ShadowsOfCopies(from.shadowSensors_, sensorCopies);
  to.shadowDevices_ = ShadowsOfCopies(from.shadowDevices_, deviceCopies);
  to.shadowControllers_ = ShadowsOfCopies(from.shadowControllers_, controllerCopies);
  to.shadowLoaders_ = ShadowsOfCopies(from.shadowLoaders_, loaderCopies);
  to.shadowZones_ = ShadowsOfCopies(from.shadowZones_, zoneCopies);
  to.distantConnections_.reserve(from.distantConnections_.size());
  for (const auto& [downstream, upstream] : from.distantConnections_)
    to.distantConnections_.emplace(CopyOf(laneCopies, downstream), CopyOf(laneCopies, upstream));

  // The values that name no element.
  to.sensorIdMap = from.sensorIdMap;
  to.idsAsWritten = from.idsAsWritten;
  to.signalParameterIndex = from.signalParameterIndex;
  to.idPools = std::make_unique<CNetworkIdPools>(*from.idPools);
  to.gisPolylines = from.gisPolylines;
  to.pceColumnKeys = from.pceColumnKeys;
  to.gradeLengthPceTable = from.gradeLengthPceTable;
  to.extents = from.extents;
  to.documentTitle = from.documentTitle;
  to.documentRect = from.documentRect;
  to.nextListOrdinal = from.nextListOrdinal;
  // The OD demand store is the original's owner's: the copy's owner gives it one of its own.
  to.odDemand = nullptr;

  static_cast<network_detail::CNetworkContents&>(*this) = std::move(to);
  Touch();
  TellContentsReplaced();
}
