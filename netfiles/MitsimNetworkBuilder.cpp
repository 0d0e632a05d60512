/*
 * Converts the token texts of MITSIMLab records into elements stored in one network. Calls must
 * come in file order, because a record names earlier elements by id and the lookup happens at
 * once. Links, segments and lanes nest through cursors: BeginLink sets the link, AddSegment the
 * segment and its lane group, and AddLane fills both. Sensors start as copies of the values
 * BeginSensorGroup keeps. A record whose required reference cannot be resolved comes back as a
 * refusal, with an English message and a Chinese reason, and the builder stays ready for the next
 * record.
 */
#include "netfiles/MitsimNetworkBuilder.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "network/TrafficNetwork.h"
#include "platform/CLocale.h"
#include "platform/TextCodec.h"

using platform::AtofC;
using platform::AtoiC;
using platform::AtolC;
using platform::FormatC;

namespace {

// Conversion follows atol and reports no failure: "12abc" gives 12, and a text without leading
// digits gives 0, which passes for an ordinary id.
int Id(const std::string& text) { return static_cast<int>(AtolC(text.c_str())); }

// The literals are UTF-8 but a refusal's reason is GBK, so Chinese pieces are converted here
// before they are joined. The digits N gives are ASCII and need no conversion.
std::string Zh(const char* utf8) { return platform::Utf8ToGbk(utf8); }
std::string N(int id) { return std::to_string(id); }

}  // namespace

CRefusedRecord CMitsimNetworkBuilder::AddNode(const std::string& id, const std::string& type, const std::string& name) {
  CNode node;
  node.id = Id(id);
  if (node.id < 0) {
    return {FormatC("node %d: a node id may not be negative; the node is skipped", node.id),
            Zh("节点编号 ") + N(node.id) + Zh(" 是负数, 该节点未读入")};
  }
  node.nodeType = static_cast<short>(AtoiC(type.c_str()));
  node.name = name;
  node.controlType = CNode::kNoControl;
  network_.AddNode(node);
  return {};
}

CRefusedRecord CMitsimNetworkBuilder::BeginLink(const std::string& id, const std::string& type,
                                             const std::string& upNode, const std::string& downNode) {
  // Cleared before anything can be refused. If the previous link stayed current, the segments and
  // lanes of a refused link would be attached to it.
  link_ = nullptr;
  segment_ = nullptr;
  laneGroup_ = nullptr;
  CLink link;
  link.id = Id(id);
  link.linkType = AtoiC(type.c_str());
  CNode* up = network_.FindNode(Id(upNode));
  CNode* down = network_.FindNode(Id(downNode));
  if (up == nullptr || down == nullptr) {
    // When both nodes are missing, only the upstream one is named.
    const int missing = up == nullptr ? Id(upNode) : Id(downNode);
    return {FormatC("link %d: no node %d before it; the link is skipped with its segments and lanes", link.id, missing),
            Zh("节点连接 ") + N(link.id) + Zh(" 的节点 ") + N(missing) + Zh(" 未在前面定义, 该连接及其节段和车道未读入")};
  }
  link.upstreamNode = up;
  link.downstreamNode = down;
  // The cursor must point at the link the network stores, not at the local copy, because
  // AddSegment appends to its segment list later.
  link_ = network_.AddLink(link);
  return {};
}

void CMitsimNetworkBuilder::AddSegment(const std::string& id, const std::string& speedLimit,
                                       const std::string& freeSpeed, const std::string& grade,
                                       const std::string& startX, const std::string& startY,
                                       const std::string& bulge, const std::string& endX,
                                       const std::string& endY) {
  // Reset first, so that lanes following a dropped segment are dropped too and do not land in an
  // earlier one.
  segment_ = nullptr;
  laneGroup_ = nullptr;
  if (link_ == nullptr) return;  // its link was skipped and reported

  CSegment segment;
  segment.id = Id(id);
  segment.link = link_;
  // Whole miles per hour, as the file's integers were meant.
  segment.trafficAttr.speedLimit = static_cast<double>(AtolC(speedLimit.c_str())) * kMphToKmh;
  // The conversion stops at the decimal point, so "55.9" counts as 55 mph and becomes 55 * 1.609 =
  // 88.495 km/h.
  segment.trafficAttr.freeFlowSpeed = static_cast<double>(AtolC(freeSpeed.c_str())) * kMphToKmh;
  segment.grade = static_cast<std::int16_t>(AtolC(grade.c_str()));
  segment.leftStart = {AtofC(startX.c_str()) * kFeetToMetres, AtofC(startY.c_str()) * kFeetToMetres};
  segment.leftEnd = {AtofC(endX.c_str()) * kFeetToMetres, AtofC(endY.c_str()) * kFeetToMetres};
  // The raw bulge waits in the middle point until the import is completed.
  const double b = AtofC(bulge.c_str());
  segment.leftMiddle = {b, b};
  // The sign does not matter: -0.2 is curved just as 0.2 is, while a bulge of at most a millionth
  // either way counts as straight.
  segment.curved = std::fabs(b) > 1e-6;
  segment_ = network_.InsertSegment(segment, true);
  // Appending keeps the link's segments in the order of the file.
  link_->segments.push_back(segment_);

  CLaneGroup group;
  // The file has no lane groups, so the id comes from the network and not from a record.
  group.id = network_.FirstFreeLaneGroupId();
  network_.MarkLaneGroupId(group.id);
  group.segment = segment_;
  network_.AddLaneGroup(group);
  // Fetched again by id because the local group ends with this call; the segment and its lanes
  // must refer to the stored one.
  laneGroup_ = network_.FindLaneGroup(group.id);
  segment_->laneGroups.push_back(laneGroup_);
}

void CMitsimNetworkBuilder::AddLane(const std::string& id, const std::string& rule) {
  // segment_ and laneGroup_ are set and cleared together, so this test covers the use of
  // laneGroup_ below as well.
  if (segment_ == nullptr) return;  // its link was skipped and reported
  CLane lane;
  lane.id = Id(id);
  lane.rule = static_cast<int>(AtolC(rule.c_str()));
  lane.segment = segment_;
  lane.laneGroup = laneGroup_;
  CLane* stored = network_.AddLane(lane);
  // File lanes 1, 2, 3 end up as 3, 2, 1. Group and segment get the same insertion, so their two
  // lists stay in the same order.
  laneGroup_->lanes.insert(laneGroup_->lanes.begin(), stored);
  segment_->lanes.insert(segment_->lanes.begin(), stored);
}

CRefusedRecord CMitsimNetworkBuilder::AddLaneConnection(const std::string& upLane, const std::string& downLane) {
  CLane* up = network_.FindLane(Id(upLane));
  CLane* down = network_.FindLane(Id(downLane));
  if (up == nullptr || down == nullptr) {
    // The upstream lane is named first: for 4 -> 9 with neither lane known, the message reports
    // lane 4.
    const int missing = up == nullptr ? Id(upLane) : Id(downLane);
    return {FormatC("lane connection %d -> %d: no lane %d; the connection is skipped", Id(upLane), Id(downLane), missing),
            Zh("车道连接 ") + N(Id(upLane)) + " -> " + N(Id(downLane)) + Zh(" 的车道 ") + N(missing) +
                Zh(" 不存在, 该连接未读入")};
  }
  network_.AddLaneConnection(up, down);
  return {};
}

CRefusedRecord CMitsimNetworkBuilder::AddTurnProhibitor(const std::string& fromLink, const std::string& toLink) {
  CTurnProhibitors turn;
  turn.fromLink = network_.FindLink(Id(fromLink));
  turn.toLink = network_.FindLink(Id(toLink));
  // Both links must resolve before the prohibition is stored; a half-resolved one never reaches
  // the network.
  if (!turn.fromLink || !turn.toLink) {
    const int missing = !turn.fromLink ? Id(fromLink) : Id(toLink);
    return {FormatC("turn prohibition %d -> %d: no link %d; the prohibition is skipped", Id(fromLink), Id(toLink),
                    missing),
            Zh("转弯禁止 ") + N(Id(fromLink)) + " -> " + N(Id(toLink)) + Zh(" 的节点连接 ") + N(missing) +
                Zh(" 不存在, 该转弯禁止未读入")};
  }
  network_.AddTurnProhibitor(turn);
  return {};
}

void CMitsimNetworkBuilder::BeginSensorGroup(const std::string& type, const std::string& task,
                                             const std::string& zoneLength, const std::string& segment,
                                             const std::string& position) {
  // Starting from a default sensor keeps values of the previous group from carrying over.
  sensorGroup_ = CSensor();
  sensorGroup_.type = static_cast<int>(AtolC(type.c_str()));
  sensorGroup_.task = static_cast<int>(AtolC(task.c_str()));
  sensorGroup_.zoneLength = AtofC(zoneLength.c_str());
  // A segment that is not found is not reported here. Each sensor of the group is refused in
  // AddSensor instead, so the messages can name the sensors that were lost.
  sensorGroup_.segment = network_.FindSegment(Id(segment));
  sensorGroup_.position = AtofC(position.c_str());
  sensorGroupSegment_ = segment;
}

CRefusedRecord CMitsimNetworkBuilder::AddSensor(const std::string& id, const std::string& workProbability,
                                             const std::string& lane) {
  CSensor sensor = sensorGroup_;
  // Set before the segment test because the refusal message needs the id.
  sensor.id = Id(id);
  if (!sensor.segment) {
    return {FormatC("sensor %d: no segment %d; the sensor is skipped", sensor.id, Id(sensorGroupSegment_)),
            Zh("检测器 ") + N(sensor.id) + Zh(" 所在的节段 ") + N(Id(sensorGroupSegment_)) + Zh(" 不存在, 该检测器未读入")};
  }
  sensor.workProbability = AtofC(workProbability.c_str());
  sensor.lane.Clear();
  // The empty test has to come first: Id("") is 0, which would pass the range test and tie the
  // sensor to lane 0.
  if (!lane.empty() && Id(lane) >= 0) sensor.lane = network_.FindLane(Id(lane));
  // The segment lists the sensor the network stored, not the local copy.
  sensor.segment->sensors.push_back(network_.AddSensor(sensor));
  return {};
}

CRefusedRecord CMitsimNetworkBuilder::AddControlDevice(const std::string& type, const std::string& visibility,
                                                    const std::string& segment, const std::string& position,
                                                    const std::string& id, const std::string& state,
                                                    const std::string& lane) {
  CControlDevice device;
  device.id = Id(id);
  // Unlike the lane, the segment is required: without it the device is refused before its other
  // values are converted.
  device.segment = network_.FindSegment(Id(segment));
  if (!device.segment) {
    return {FormatC("control device %d: no segment %d; the device is skipped", device.id, Id(segment)),
            Zh("控制设备 ") + N(device.id) + Zh(" 所在的节段 ") + N(Id(segment)) + Zh(" 不存在, 该设备未读入")};
  }
  device.type = static_cast<int>(AtolC(type.c_str()));
  device.visibility = AtofC(visibility.c_str());
  device.position = AtofC(position.c_str());
  device.state = ParseHexState(state);
  // As for sensors, an absent lane must not be read as lane 0. With an empty or negative lane, the
  // device keeps the lane it was constructed with.
  if (!lane.empty() && Id(lane) >= 0) device.lane = network_.FindLane(Id(lane));
  device.segment->devices.push_back(network_.AddControlDevice(device));
  return {};
}

// Works on 32 bits by hand, so the result does not depend on the width of long on the platform.
// "0x3" gives 3, "-1" gives magnitude 1 and wraps to 0xFFFFFFFF, which is -1 as int, and a text
// without hexadecimal digits gives 0.
int CMitsimNetworkBuilder::ParseHexState(const std::string& text) {
  const char* p = text.c_str();
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // strtoull accepts a sign of its own, so without this test "+-1" would be converted although
  // strtoul rejects it.
  if (*p == '+' || *p == '-') return 0;  // a second sign: nothing to convert
  // strtoull sets errno on overflow but does not clear it on success; an old ERANGE would
  // otherwise turn a good state into -1.
  errno = 0;
  const unsigned long long magnitude = std::strtoull(p, nullptr, 16);
  // Beyond 32 bits strtoul gave ULONG_MAX, whatever the sign.
  if (errno == ERANGE || magnitude > 0xFFFFFFFFull) return -1;
  std::uint32_t value = static_cast<std::uint32_t>(magnitude);
  // Unsigned subtraction wraps by definition, so a magnitude of 0x80000000 needs no special case.
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}
