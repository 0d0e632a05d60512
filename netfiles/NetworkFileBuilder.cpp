#include "netfiles/NetworkFileBuilder.h"

#include <algorithm>
#include <utility>

#include "netfiles/ReadProblemLog.h"
#include "network/TrafficNetwork.h"
#include "platform/TextCodec.h"

namespace {

std::string Named(const char* kind, int id) { return std::string(kind) + " " + std::to_string(id); }

// The user's reasons (GBK): "<kind> <id>" followed by the rest, in Chinese.
std::string Zh(const char* utf8) { return platform::Utf8ToGbk(utf8); }
std::string ZhNamed(const char* kind, int id) { return Zh(kind) + " " + std::to_string(id); }
// "<kind> <id> 的编号与前面的<kind>重复, <what>未读入"
std::string RepeatedId(const char* kind, int id, const char* what) {
  return ZhNamed(kind, id) + Zh(" 的编号与前面的") + Zh(kind) + Zh("重复, ") + Zh(what) + Zh("未读入");
}
// "<kind> <id> 的<role> <missing id> 不存在, <what>"
std::string Missing(const std::string& whose, const char* role, int missingId, const char* what) {
  return whose + Zh(" 的") + Zh(role) + " " + std::to_string(missingId) + Zh(" 不存在, ") + Zh(what);
}

}  // namespace

CNetworkFileBuilder::CNetworkFileBuilder(CTrafficNetwork& network, std::string file,
                                         std::vector<CReadProblem>& problems)
    : network_(network), file_(std::move(file)), problems_(problems) {}

void CNetworkFileBuilder::Report(int line, int column, std::string message, std::string reason) {
  LogReadProblem(problems_, {file_, line, column, std::move(message), std::move(reason)});
}

void CNetworkFileBuilder::ReportNumberTooLarge(int line, int column, const std::string& number) {
  Report(line, column, "number " + number + " is too large; the field keeps its previous value",
         Zh("数值 ") + number + Zh(" 太大, 该项保持原值"));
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
    return Report(line, column, Named("zone", zone.id) + ": the id is taken by an earlier zone; the zone is skipped",
                  RepeatedId("交通小区", zone.id, "该小区"));
  }
  network_.AddZone(zone);
}

void CNetworkFileBuilder::AddNode(int line, int column, CNode node, int zoneId) {
  MeetRecord();
  if (node.id < 0) {
    return Report(line, column, Named("node", node.id) + ": a node id may not be negative; the node is skipped",
                  Zh("节点编号 ") + std::to_string(node.id) + Zh(" 是负数, 该节点未读入"));
  }
  if (network_.FindNode(node.id) != nullptr) {
    return Report(line, column, Named("node", node.id) + ": the id is taken by an earlier node; the node is skipped",
                  RepeatedId("节点", node.id, "该节点"));
  }
  CZone* zone = nullptr;
  if (zoneId >= 0) {
    zone = network_.FindZone(zoneId);
    if (zone == nullptr) {
      Report(line, column,
             Named("node", node.id) + ": " + Named("zone", zoneId) + " does not exist; the node is kept without a zone",
             Missing(ZhNamed("节点", node.id), "交通小区", zoneId, "该节点不属于任何小区"));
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
                  Named("link", link.id) + ": the id is taken by an earlier link; the link and its segments are skipped",
                  RepeatedId("节点连接", link.id, "该连接及其节段"));
  }
  CNode* up = network_.FindNode(upstreamNodeId);
  CNode* down = network_.FindNode(downstreamNodeId);
  if (up == nullptr || down == nullptr) {
    return Report(line, column,
                  Named("link", link.id) + ": " + Named("node", up == nullptr ? upstreamNodeId : downstreamNodeId) +
                      " does not exist; the link and its segments are skipped",
                  Missing(ZhNamed("节点连接", link.id), "节点", up == nullptr ? upstreamNodeId : downstreamNodeId,
                          "该连接及其节段未读入"));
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
                      ": the id is taken by an earlier segment; the segment and its lane groups are skipped",
                  RepeatedId("节段", segment.id, "该节段及其车道组"));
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
                      ": the id is taken by an earlier lane group; the lane group and its lanes are skipped",
                  RepeatedId("车道组", group.id, "该车道组及其车道"));
  }
  group.segment = segment_;
  network_.AddLaneGroup(group);
  group_ = network_.FindLaneGroup(group.id);
  segment_->laneGroups.push_back(group_);
}

void CNetworkFileBuilder::AddLane(int line, int column, CLane lane) {
  if (group_ == nullptr) return;
  if (network_.FindLane(lane.id) != nullptr) {
    return Report(line, column, Named("lane", lane.id) + ": the id is taken by an earlier lane; the lane is skipped",
                  RepeatedId("车道", lane.id, "该车道"));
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
                      " does not exist; the connection is skipped",
                  Missing(Zh("车道连接 ") + std::to_string(upstreamLaneId) + " -> " + std::to_string(downstreamLaneId), "车道",
                          up == nullptr ? upstreamLaneId : downstreamLaneId, "该连接未读入"));
  }
  network_.AddLaneConnection(up, down);
}

void CNetworkFileBuilder::AddSensor(int line, int column, CSensor sensor, int segmentId, int laneId) {
  MeetRecord();
  if (network_.FindSensor(sensor.id) != nullptr) {
    return Report(line, column,
                  Named("sensor", sensor.id) + ": the id is taken by an earlier sensor; the sensor is skipped",
                  RepeatedId("检测器", sensor.id, "该检测器"));
  }
  CSegment* segment = network_.FindSegment(segmentId);
  if (segment == nullptr) {
    return Report(line, column,
                  Named("sensor", sensor.id) + ": " + Named("segment", segmentId) +
                      " does not exist; the sensor is skipped",
                  Missing(ZhNamed("检测器", sensor.id), "节段", segmentId, "该检测器未读入"));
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
                      ": the id is taken by an earlier control device; the device is skipped",
                  RepeatedId("控制设备", device.id, "该设备"));
  }
  CSegment* segment = network_.FindSegment(segmentId);
  if (segment == nullptr) {
    return Report(line, column,
                  Named("control device", device.id) + ": " + Named("segment", segmentId) +
                      " does not exist; the device is skipped",
                  Missing(ZhNamed("控制设备", device.id), "节段", segmentId, "该设备未读入"));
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
                      " does not exist; the prohibition is skipped",
                  Missing(Zh("转弯禁止 ") + std::to_string(fromLinkId) + " -> " + std::to_string(toLinkId), "节点连接",
                          from == nullptr ? fromLinkId : toLinkId, "该转弯禁止未读入"));
  }
  CTurnProhibitors prohibitor;
  prohibitor.fromLink = from;
  prohibitor.toLink = to;
  network_.AddTurnProhibitor(prohibitor);
}
