#include "netfiles/NetworkFileBuilder.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "netfiles/ReadProblemLog.h"
#include "network/TrafficNetwork.h"

namespace {

// The next-id counter of a kind ends one past the largest id read: it is raised to the id before
// the add moves it past an equal id. The largest int has no id after it.
void RaiseNextId(int& next, int id) {
  if (next < id && id != INT_MAX) next = id;
}

std::string Named(const char* kind, int id) { return std::string(kind) + " " + std::to_string(id); }

}  // namespace

CNetworkFileBuilder::CNetworkFileBuilder(CTrafficNetwork& network, std::string file,
                                         std::vector<CReadProblem>& problems)
    : network_(network), file_(std::move(file)), problems_(problems) {}

void CNetworkFileBuilder::Report(int line, int column, std::string message) {
  LogReadProblem(problems_, {file_, line, column, std::move(message)});
}

std::size_t CNetworkFileBuilder::Plausible(int count) const {
  // The smallest record, a lane entry "{0 0}", takes five bytes.
  constexpr std::uintmax_t kSmallestRecordBytes = 5;
  if (count <= 0) return 0;
  return static_cast<std::size_t>(std::min<std::uintmax_t>(static_cast<std::uintmax_t>(count),
                                                           fileBytes_ / kSmallestRecordBytes));
}

void CNetworkFileBuilder::ExpectNodes(int nodes) { network_.nodeIndex.reserve(Plausible(nodes)); }

void CNetworkFileBuilder::ExpectLinks(int links, int segments, int laneGroups, int lanes) {
  network_.linkIndex.reserve(Plausible(links));
  network_.segmentIndex.reserve(Plausible(segments));
  network_.laneGroupIndex.reserve(Plausible(laneGroups));
  network_.laneIndex.reserve(Plausible(lanes));
}

void CNetworkFileBuilder::AddZone(int line, int column, const CZone& zone) {
  if (network_.zoneIndex.count(zone.id) != 0) {
    return Report(line, column, Named("zone", zone.id) + ": the id is taken by an earlier zone; the zone is skipped");
  }
  RaiseNextId(network_.nextZoneId, zone.id);
  network_.AddZone(zone);
}

void CNetworkFileBuilder::AddNode(int line, int column, CNode node, int zoneId) {
  if (network_.nodeIndex.count(node.id) != 0) {
    return Report(line, column, Named("node", node.id) + ": the id is taken by an earlier node; the node is skipped");
  }
  CZone* zone = nullptr;
  if (zoneId >= 0) {
    zone = network_.FindZone(zoneId);
    if (zone == nullptr) {
      Report(line, column,
             Named("node", node.id) + ": " + Named("zone", zoneId) + " does not exist; the node is kept without a zone");
    }
  }
  node.zone = zone;
  RaiseNextId(network_.nextNodeId, node.id);
  network_.AddNode(node);
  if (zone != nullptr) zone->nodes.push_back(&network_.nodes.back());
}

void CNetworkFileBuilder::BeginLink(int line, int column, CLink link, int upstreamNodeId,
                                    int downstreamNodeId) {
  link_ = nullptr;
  segment_ = nullptr;
  group_ = nullptr;
  if (network_.linkIndex.count(link.id) != 0) {
    return Report(line, column,
                  Named("link", link.id) + ": the id is taken by an earlier link; the link and its segments are skipped");
  }
  CNode* up = network_.FindNode(upstreamNodeId);
  CNode* down = network_.FindNode(downstreamNodeId);
  if (up == nullptr || down == nullptr) {
    return Report(line, column,
                  Named("link", link.id) + ": " + Named("node", up == nullptr ? upstreamNodeId : downstreamNodeId) +
                      " does not exist; the link and its segments are skipped");
  }
  link.upstreamNode = up;
  link.downstreamNode = down;
  RaiseNextId(network_.nextLinkId, link.id);
  network_.AddLink(link);
  link_ = &network_.links.back();
  up->outLinks.push_back(link_);
  down->inLinks.push_back(link_);
}

void CNetworkFileBuilder::AddSegment(int line, int column, CSegment segment) {
  segment_ = nullptr;
  group_ = nullptr;
  if (link_ == nullptr) return;  // its link was skipped and reported
  if (network_.segmentIndex.count(segment.id) != 0) {
    return Report(line, column,
                  Named("segment", segment.id) +
                      ": the id is taken by an earlier segment; the segment and its lane groups are skipped");
  }
  segment.UpdateArcCentre();
  segment.link = link_;
  RaiseNextId(network_.nextSegmentId, segment.id);
  // The lane groups and lanes come from the file, not from the segment's counts.
  network_.InsertSegment(segment, /*storeOnly=*/true);
  segment_ = &network_.segments.back();
  link_->segments.push_back(segment_);
}

void CNetworkFileBuilder::AddLaneGroup(int line, int column, CLaneGroup group) {
  group_ = nullptr;
  if (segment_ == nullptr) return;
  if (network_.laneGroupIndex.count(group.id) != 0) {
    return Report(line, column,
                  Named("lane group", group.id) +
                      ": the id is taken by an earlier lane group; the lane group and its lanes are skipped");
  }
  group.segment = segment_;
  RaiseNextId(network_.nextLaneGroupId, group.id);
  network_.AddLaneGroup(group);
  group_ = &network_.laneGroups.back();
  segment_->laneGroups.push_back(group_);
}

void CNetworkFileBuilder::AddLane(int line, int column, CLane lane) {
  if (group_ == nullptr) return;
  if (network_.laneIndex.count(lane.id) != 0) {
    return Report(line, column, Named("lane", lane.id) + ": the id is taken by an earlier lane; the lane is skipped");
  }
  lane.laneGroup = group_;
  lane.segment = group_->segment;
  RaiseNextId(network_.nextLaneId, lane.id);
  network_.AddLane(lane);
  CLane* stored = &network_.lanes.back();
  group_->lanes.push_back(stored);
  if (stored->segment) stored->segment->lanes.push_back(stored);
}

void CNetworkFileBuilder::AddLaneConnection(int line, int column, int upstreamLaneId, int downstreamLaneId) {
  CLane* up = network_.FindLane(upstreamLaneId);
  CLane* down = network_.FindLane(downstreamLaneId);
  if (up == nullptr || down == nullptr) {
    return Report(line, column,
                  "lane connection " + std::to_string(upstreamLaneId) + " -> " + std::to_string(downstreamLaneId) + ": " +
                      Named("lane", up == nullptr ? upstreamLaneId : downstreamLaneId) +
                      " does not exist; the connection is skipped");
  }
  up->downstreamLanes.push_back(down);
  const CLinkRef upLink = up->GetLink();
  const CLinkRef downLink = down->GetLink();
  if (upLink && downLink && upLink->id != downLink->id) up->reachableLinks.push_back(downLink);
}

void CNetworkFileBuilder::AddSensor(int line, int column, CSensor sensor, int segmentId, int laneId) {
  if (network_.sensorIndex.count(sensor.id) != 0) {
    return Report(line, column,
                  Named("sensor", sensor.id) + ": the id is taken by an earlier sensor; the sensor is skipped");
  }
  CSegment* segment = network_.FindSegment(segmentId);
  if (segment == nullptr) {
    return Report(line, column,
                  Named("sensor", sensor.id) + ": " + Named("segment", segmentId) +
                      " does not exist; the sensor is skipped");
  }
  sensor.segment = segment;
  sensor.lane = laneId == -1 ? nullptr : network_.FindLane(laneId);
  RaiseNextId(network_.nextSensorId, sensor.id);
  network_.AddSensor(sensor);
  segment->sensors.push_back(&network_.sensors.back());
}

void CNetworkFileBuilder::AddControlDevice(int line, int column, CControlDevice device, int segmentId,
                                           int laneId) {
  if (network_.controlDeviceIndex.count(device.id) != 0) {
    return Report(line, column,
                  Named("control device", device.id) +
                      ": the id is taken by an earlier control device; the device is skipped");
  }
  CSegment* segment = network_.FindSegment(segmentId);
  if (segment == nullptr) {
    return Report(line, column,
                  Named("control device", device.id) + ": " + Named("segment", segmentId) +
                      " does not exist; the device is skipped");
  }
  device.segment = segment;
  device.lane = laneId == -1 ? nullptr : network_.FindLane(laneId);
  RaiseNextId(network_.nextControlDeviceId, device.id);
  network_.AddControlDevice(device);
  segment->devices.push_back(&network_.controlDevices.back());
}

void CNetworkFileBuilder::AddTurnProhibitor(int line, int column, int fromLinkId, int toLinkId) {
  CLink* from = network_.FindLink(fromLinkId);
  CLink* to = network_.FindLink(toLinkId);
  if (from == nullptr || to == nullptr) {
    return Report(line, column,
                  "turn prohibition " + std::to_string(fromLinkId) + " -> " + std::to_string(toLinkId) + ": " +
                      Named("link", from == nullptr ? fromLinkId : toLinkId) +
                      " does not exist; the prohibition is skipped");
  }
  CTurnProhibitors prohibitor;
  prohibitor.fromLink = from;
  prohibitor.toLink = to;
  network_.AddTurnProhibitor(prohibitor);
}
