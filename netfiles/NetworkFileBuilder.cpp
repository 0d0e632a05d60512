#include "netfiles/NetworkFileBuilder.h"

#include <algorithm>
#include <utility>

#include "netfiles/ReadProblemLog.h"
#include "network/TrafficNetwork.h"

namespace {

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

void CNetworkFileBuilder::ExpectNodes(int nodes) { network_.ReserveNodes(Plausible(nodes)); }

void CNetworkFileBuilder::ExpectLinks(int links, int segments, int laneGroups, int lanes) {
  network_.ReserveLinks(Plausible(links), Plausible(segments), Plausible(laneGroups), Plausible(lanes));
}

void CNetworkFileBuilder::AddZone(int line, int column, const CZone& zone) {
  MeetRecord();
  if (network_.FindZone(zone.id) != nullptr) {
    return Report(line, column, Named("zone", zone.id) + ": the id is taken by an earlier zone; the zone is skipped");
  }
  network_.AddZone(zone);
}

void CNetworkFileBuilder::AddNode(int line, int column, CNode node, int zoneId) {
  MeetRecord();
  if (node.id < 0) {
    return Report(line, column, Named("node", node.id) + ": a node id may not be negative; the node is skipped");
  }
  if (network_.FindNode(node.id) != nullptr) {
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
  CNode* stored = network_.AddNode(node);
  if (zone != nullptr) zone->nodes.push_back(stored);
}

void CNetworkFileBuilder::BeginLink(int line, int column, CLink link, int upstreamNodeId,
                                    int downstreamNodeId) {
  MeetRecord();
  link_ = nullptr;
  segment_ = nullptr;
  group_ = nullptr;
  if (network_.FindLink(link.id) != nullptr) {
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
  link_ = network_.AddLink(link);
}

void CNetworkFileBuilder::AddSegment(int line, int column, CSegment segment) {
  segment_ = nullptr;
  group_ = nullptr;
  if (link_ == nullptr) return;  // its link was skipped and reported
  if (network_.FindSegment(segment.id) != nullptr) {
    return Report(line, column,
                  Named("segment", segment.id) +
                      ": the id is taken by an earlier segment; the segment and its lane groups are skipped");
  }
  segment.UpdateArcCentre();
  segment.link = link_;
  // The lane groups and lanes come from the file, not from the segment's counts.
  segment_ = network_.InsertSegment(segment, /*storeOnly=*/true);
  link_->segments.push_back(segment_);
}

void CNetworkFileBuilder::AddLaneGroup(int line, int column, CLaneGroup group) {
  group_ = nullptr;
  if (segment_ == nullptr) return;
  if (network_.FindLaneGroup(group.id) != nullptr) {
    return Report(line, column,
                  Named("lane group", group.id) +
                      ": the id is taken by an earlier lane group; the lane group and its lanes are skipped");
  }
  group.segment = segment_;
  network_.AddLaneGroup(group);
  group_ = network_.FindLaneGroup(group.id);
  segment_->laneGroups.push_back(group_);
}

void CNetworkFileBuilder::AddLane(int line, int column, CLane lane) {
  if (group_ == nullptr) return;
  if (network_.FindLane(lane.id) != nullptr) {
    return Report(line, column, Named("lane", lane.id) + ": the id is taken by an earlier lane; the lane is skipped");
  }
  lane.laneGroup = group_;
  lane.segment = group_->segment;
  CLane* stored = network_.AddLane(lane);
  group_->lanes.push_back(stored);
  if (stored->segment) stored->segment->lanes.push_back(stored);
}

void CNetworkFileBuilder::AddLaneConnection(int line, int column, int upstreamLaneId, int downstreamLaneId) {
  MeetRecord();
  CLane* up = network_.FindLane(upstreamLaneId);
  CLane* down = network_.FindLane(downstreamLaneId);
  if (up == nullptr || down == nullptr) {
    return Report(line, column,
                  "lane connection " + std::to_string(upstreamLaneId) + " -> " + std::to_string(downstreamLaneId) + ": " +
                      Named("lane", up == nullptr ? upstreamLaneId : downstreamLaneId) +
                      " does not exist; the connection is skipped");
  }
  network_.AddLaneConnection(up, down);
}

void CNetworkFileBuilder::AddSensor(int line, int column, CSensor sensor, int segmentId, int laneId) {
  MeetRecord();
  if (network_.FindSensor(sensor.id) != nullptr) {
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
  segment->sensors.push_back(network_.AddSensor(sensor));
}

void CNetworkFileBuilder::AddControlDevice(int line, int column, CControlDevice device, int segmentId,
                                           int laneId) {
  MeetRecord();
  if (network_.FindControlDevice(device.id) != nullptr) {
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
  segment->devices.push_back(network_.AddControlDevice(device));
}

void CNetworkFileBuilder::AddTurnProhibitor(int line, int column, int fromLinkId, int toLinkId) {
  MeetRecord();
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
