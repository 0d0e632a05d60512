/*
 * Turns the records of a network file, handed over one at a time, into linked elements of a
 * CTrafficNetwork. References to zones, nodes, links, segments and lanes are looked up through
 * written_, where an id stands for the first element the file gave it. link_, segment_ and group_
 * carry the current parent between calls, so segments must follow their link, lane groups their
 * segment and lanes their group. Elements whose id cannot stand are stored at once and listed in
 * aside_; GiveIds, run after the last record, gives them free ids, reindexes the network and
 * writes the notes.
 */
#include "netfiles/NetworkFileBuilder.h"

#include <algorithm>
#include <utility>

#include "netfiles/ReadProblemLog.h"
#include "network/TrafficNetwork.h"
#include "platform/TextCodec.h"

namespace {

// What a node record writes for no zone.
constexpr int kNoZone = -1;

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
  // `whose` arrives already in GBK, while `role` and `what` are UTF-8 and converted here; passing
  // a converted text for either would convert it twice.
  return whose + Zh(" 的") + Zh(role) + " " + std::to_string(missingId) + Zh(" 不存在, ") + Zh(what);
}

}  // namespace

// The network is held by reference and must outlive the builder. The file name only labels
// problems and notes; nothing here opens the file.
CNetworkFileBuilder::CNetworkFileBuilder(CTrafficNetwork& network, std::string file)
    : network_(network), file_(std::move(file)) {}

void CNetworkFileBuilder::Report(int line, int column, std::string message, std::string reason) {
  // Without a sink (none is set outside a read) the problem still reaches stderr.
  std::vector<CReadProblem> unheard;
  LogReadProblem(problems_ != nullptr ? *problems_ : unheard, {file_, line, column, std::move(message), std::move(reason)});
}

void CNetworkFileBuilder::ReportNumberTooLarge(int line, int column, const std::string& number) {
  Report(line, column, "number " + number + " is too large; the field keeps its previous value",
         Zh("数值 ") + number + Zh(" 太大, 该项保持原值"));
}

// Keeps a wrong section head from reserving absurd amounts of memory. With a file of 1000 bytes a
// count of 5000000 is cut to 1000 / 5 = 200, while a count of 50 stays 50. Until SetFileSize is
// called the cap is 0 and nothing is reserved.
std::size_t CNetworkFileBuilder::Plausible(int count) const {
  // The smallest record, a lane entry "{0 0}", takes five bytes.
  constexpr std::uintmax_t kSmallestRecordBytes = 5;
  // Tested before the cast below, which would turn a negative count into a huge unsigned one.
  if (count <= 0) return 0;
  return static_cast<std::size_t>(std::min<std::uintmax_t>(static_cast<std::uintmax_t>(count),
                                                           fileBytes_ / kSmallestRecordBytes));
}

void CNetworkFileBuilder::ExpectNodes(int nodes) { network_.ReserveNodes(Plausible(nodes)); }

void CNetworkFileBuilder::ExpectLinks(int links, int segments, int laneGroups, int lanes) {
  network_.ReserveLinks(Plausible(links), Plausible(segments), Plausible(laneGroups), Plausible(lanes));
}

void CNetworkFileBuilder::AddZone(int line, int column, const CZone& zone) {
  // Comes before every check, so that a skipped record also marks the file as a network file and
  // fires the hook.
  MeetRecord();
  // Must precede the handling of negative ids: -1 would otherwise be set aside like -5 and given
  // an id, though no node record can name it.
  if (zone.id == kNoZone) {
    return Report(line, column,
                  "zone -1: a node record writes -1 for no zone, so no node can belong to it; the zone is skipped",
                  ZhNamed("交通小区", zone.id) + Zh(" 的编号在节点记录中表示不属于任何小区, 没有节点能属于它, 该小区未读入"));
  }
  if (written_.Zone(network_, zone.id) != nullptr) {
    return Report(line, column, Named("zone", zone.id) + ": the id is taken by an earlier zone; the zone is skipped",
                  RepeatedId("交通小区", zone.id, "该小区"));
  }
  CZone* stored = network_.AddZone(zone);
  // Only the sign is left to test, as a repeated id has returned above.
  if (zone.id < 0) {
    written_.NoteFirst(zone.id, stored);
    // The addresses of the stored id and node list are kept until GiveIds, so the stored zone must
    // stay where it is until then. The node list is still empty here; GiveIds looks at it once all
    // nodes have been read.
    Aside(ENetworkElementKind::kZone, &stored->id, line, column, &stored->nodes);
  }
}

void CNetworkFileBuilder::AddNode(int line, int column, CNode node, int zoneId) {
  MeetRecord();
  const int written = node.id;
  // Looked up before the node is stored: afterwards the network's index would give the new node
  // for a repeated id, and the earlier holder could no longer be told from it.
  CNode* holder = written_.Node(network_, written);
  CZone* zone = nullptr;
  if (zoneId != kNoZone) {
    zone = written_.Zone(network_, zoneId);
    if (zone == nullptr) {
      Report(line, column,
             Named("node", written) + ": " + Named("zone", zoneId) + " does not exist; the node is kept without a zone",
             Missing(ZhNamed("节点", written), "交通小区", zoneId, "该节点不属于任何小区"));
    }
  }
  node.zone = zone;
  CNode* stored = network_.AddNode(node);
  // Besides linking the two, this is what lets a zone set aside survive the check for empty zones
  // in GiveIds.
  if (zone != nullptr) zone->nodes.push_back(stored);
  if (written < 0 || holder != nullptr) {
    // With two nodes 7, the second call notes the first node for 7, so links naming 7 still reach
    // it although the index now leads to the second. With a first node -5 there is no holder and
    // the node itself is noted.
    written_.NoteFirst(written, holder != nullptr ? holder : stored);
    Aside(ENetworkElementKind::kNode, &stored->id, line, column);
  }
}

void CNetworkFileBuilder::BeginLink(int line, int column, CLink link, int upstreamNodeId,
                                    int downstreamNodeId) {
  MeetRecord();
  // The parents are cleared before the nodes are checked; otherwise the segments of a skipped link
  // would be attached to the link before it.
  link_ = nullptr;
  segment_ = nullptr;
  group_ = nullptr;
  CNode* up = written_.Node(network_, upstreamNodeId);
  CNode* down = written_.Node(network_, downstreamNodeId);
  // Both end nodes must have been read already. If both are missing, only the upstream one is
  // named in the report.
  if (up == nullptr || down == nullptr) {
    return Report(line, column,
                  Named("link", link.id) + ": " + Named("node", up == nullptr ? upstreamNodeId : downstreamNodeId) +
                      " does not exist; the link and its segments are skipped",
                  Missing(ZhNamed("节点连接", link.id), "节点", up == nullptr ? upstreamNodeId : downstreamNodeId,
                          "该连接及其节段未读入"));
  }
  link.upstreamNode = up;
  link.downstreamNode = down;
  const int written = link.id;
  CLink* holder = written_.Link(network_, written);
  link_ = network_.AddLink(link);
  if (written < 0 || holder != nullptr) {
    written_.NoteFirst(written, holder != nullptr ? holder : link_);
    // The size already counts this link, so a first link with id 0 passes (0 < 1). A first link
    // with id 5 is only a candidate: if six links are read in the end, it keeps its id. A link
    // below the size needs no second look, since the count only grows while records come.
    Aside(ENetworkElementKind::kLink, &link_->id, line, column);
  } else if (static_cast<std::size_t>(written) >= network_.Links().size()) {
    // Past the links read so far: it may lie past them all once the file is read.
    farLinks_.push_back({link_, line, column});
  }
}

// Does not call MeetRecord: without an earlier BeginLink, which does, link_ is null and nothing is
// stored.
void CNetworkFileBuilder::AddSegment(int line, int column, CSegment segment) {
  // Cleared before the return below, so that the lane groups and lanes of a skipped segment are
  // dropped silently with it.
  segment_ = nullptr;
  group_ = nullptr;
  if (link_ == nullptr) return;  // its link was skipped and reported
  const int written = segment.id;
  CSegment* holder = written_.Segment(network_, written);
  // Done on the local segment before it is handed over, so that the network receives the arc data
  // with it.
  segment.UpdateArcCentre();
  segment.link = link_;
  // The lane groups and lanes come from the file, not from the segment's counts.
  segment_ = network_.InsertSegment(segment, /*storeOnly=*/true);
  link_->segments.push_back(segment_);
  if (written < 0 || holder != nullptr) {
    written_.NoteFirst(written, holder != nullptr ? holder : segment_);
    Aside(ENetworkElementKind::kSegment, &segment_->id, line, column);
  }
}

void CNetworkFileBuilder::AddLaneGroup(int line, int column, CLaneGroup group) {
  group_ = nullptr;
  if (segment_ == nullptr) return;
  // Asked of the network directly, not of written_, because no other record names a lane group by
  // id. It must come before AddLaneGroup, after which the id would be found in every case.
  const bool aside = group.id < 0 || network_.FindLaneGroup(group.id) != nullptr;
  group.segment = segment_;
  network_.AddLaneGroup(group);
  // The index gives an id to the element stored last.
  group_ = network_.FindLaneGroup(group.id);
  segment_->laneGroups.push_back(group_);
  if (aside) Aside(ENetworkElementKind::kLaneGroup, &group_->id, line, column);
}

void CNetworkFileBuilder::AddLane(int line, int column, CLane lane) {
  if (group_ == nullptr) return;
  const int written = lane.id;
  CLane* holder = written_.Lane(network_, written);
  lane.laneGroup = group_;
  // Taken from the group, so the lane and its group cannot disagree about their segment. The lane
  // is then listed in both, in the order of the file.
  lane.segment = group_->segment;
  CLane* stored = network_.AddLane(lane);
  group_->lanes.push_back(stored);
  if (stored->segment) stored->segment->lanes.push_back(stored);
  if (written < 0 || holder != nullptr) {
    written_.NoteFirst(written, holder != nullptr ? holder : stored);
    Aside(ENetworkElementKind::kLane, &stored->id, line, column);
  }
}

void CNetworkFileBuilder::AddLaneConnection(int line, int column, int upstreamLaneId, int downstreamLaneId) {
  MeetRecord();
  CLane* up = written_.Lane(network_, upstreamLaneId);
  CLane* down = written_.Lane(network_, downstreamLaneId);
  // One missing end drops the whole connection; the upstream lane is named first if both are
  // missing. Lanes must therefore be read before the connections that use them.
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
  CSegment* segment = written_.Segment(network_, segmentId);
  if (segment == nullptr) {
    return Report(line, column,
                  Named("sensor", sensor.id) + ": " + Named("segment", segmentId) +
                      " does not exist; the sensor is skipped",
                  Missing(ZhNamed("检测器", sensor.id), "节段", segmentId, "该检测器未读入"));
  }
  // Sensors are not looked up by id from other records here, so a repeated id is simply set aside
  // without noting a first holder.
  const bool aside = sensor.id < 0 || network_.FindSensor(sensor.id) != nullptr;
  sensor.segment = segment;
  // -1 is tested before the lookup because a lane may itself have been written with id -1 and
  // would be found. A lane id that names nothing gives null without a report, and the sensor stays
  // on its segment.
  sensor.lane = laneId == -1 ? nullptr : written_.Lane(network_, laneId);
  CSensor* stored = network_.AddSensor(sensor);
  segment->sensors.push_back(stored);
  if (aside) Aside(ENetworkElementKind::kSensor, &stored->id, line, column);
}

void CNetworkFileBuilder::AddControlDevice(int line, int column, CControlDevice device, int segmentId,
                                           int laneId) {
  MeetRecord();
  CSegment* segment = written_.Segment(network_, segmentId);
  if (segment == nullptr) {
    return Report(line, column,
                  Named("control device", device.id) + ": " + Named("segment", segmentId) +
                      " does not exist; the device is skipped",
                  Missing(ZhNamed("控制设备", device.id), "节段", segmentId, "该设备未读入"));
  }
  // Follows AddSensor: the check precedes storing, since the device would otherwise find itself
  // under its own id.
  const bool aside = device.id < 0 || network_.FindControlDevice(device.id) != nullptr;
  device.segment = segment;
  // As for sensors, -1 means no lane even if the file holds a lane written as -1.
  device.lane = laneId == -1 ? nullptr : written_.Lane(network_, laneId);
  CControlDevice* stored = network_.AddControlDevice(device);
  segment->devices.push_back(stored);
  if (aside) Aside(ENetworkElementKind::kControlDevice, &stored->id, line, column);
}

void CNetworkFileBuilder::AddTurnProhibitor(int line, int column, int fromLinkId, int toLinkId) {
  MeetRecord();
  CLink* from = written_.Link(network_, fromLinkId);
  CLink* to = written_.Link(network_, toLinkId);
  if (from == nullptr || to == nullptr) {
    return Report(line, column,
                  "turn prohibition " + std::to_string(fromLinkId) + " -> " + std::to_string(toLinkId) + ": " +
                      Named("link", from == nullptr ? fromLinkId : toLinkId) +
                      " does not exist; the prohibition is skipped",
                  Missing(Zh("转弯禁止 ") + std::to_string(fromLinkId) + " -> " + std::to_string(toLinkId), "节点连接",
                          from == nullptr ? fromLinkId : toLinkId, "该转弯禁止未读入"));
  }
  // A prohibition has no id of its own, so nothing is ever set aside here; it keeps pointers to
  // the links, which stay right when GiveIds renumbers them.
  CTurnProhibitors prohibitor;
  prohibitor.fromLink = from;
  prohibitor.toLink = to;
  network_.AddTurnProhibitor(prohibitor);
}

namespace {

using Kind = ENetworkElementKind;

struct KindWords {
  const char* english;
  const char* chinese;
  // Other records name the kind by id (and what they name goes with the id as written).
  bool named;
};

// `named` decides whether NoteOf tells what other records mean by the written id; it is true for
// the kinds looked up through written_. Control devices fall under the default.
KindWords WordsOf(Kind kind) {
  switch (kind) {
    case Kind::kNode: return {"node", "节点", true};
    case Kind::kLink: return {"link", "节点连接", true};
    case Kind::kSegment: return {"segment", "节段", true};
    case Kind::kLaneGroup: return {"lane group", "车道组", false};
    case Kind::kLane: return {"lane", "车道", true};
    case Kind::kSensor: return {"sensor", "检测器", false};
    case Kind::kZone: return {"zone", "交通小区", true};
    default: return {"control device", "控制设备", false};
  }
}

// The lowest ids no element of the list holds, one for each element set aside of its kind, in
// the order of the file.
template <class List, class Aside>
void GiveLowestFree(const List& elements, Kind kind, std::vector<Aside>& aside) {
  // A copy of the ids as written, including those of the elements set aside. A repeated id belongs
  // there because the earlier element keeps it. A link past the count does no harm: with links 0,
  // 1 and 9, the 9 is held but the link gets 2.
  std::vector<int> held;
  held.reserve(elements.size());
  for (const auto& e : elements)
    if (e.id >= 0) held.push_back(e.id);
  std::sort(held.begin(), held.end());
  std::size_t at = 0;
  int next = 0;
  for (Aside& a : aside) {
    if (a.kind != kind) continue;
    // With ids 0, 1, 1, 3 and -4, held is 0, 1, 1, 3. The second 1 gets 2: the walk passes 0 and
    // 1, and skips the duplicate 1 without advancing `next`. Then -4 gets 4, as 3 is held. Neither
    // index goes back, so one pass serves the whole list.
    while (at < held.size() && held[at] <= next) {
      if (held[at] == next) ++next;
      ++at;
    }
    *a.id = next++;
  }
}

}  // namespace

// Valid only after the id is given, since it reads the new id through the pointer and the old one
// from `written`. A second node 7 that became 2 reads: "node 7: the id is taken by an earlier
// node; read as node 2; the records naming node 7 mean the earlier one".
CReadProblem CNetworkFileBuilder::NoteOf(const SetAside& aside) const {
  const KindWords words = WordsOf(aside.kind);
  const int given = *aside.id;
  // The written id names this element (not an earlier one that keeps it).
  const bool its = aside.why != Why::kRepeated;
  const std::string writtenName = Named(words.english, aside.written);
  std::string message = writtenName;
  std::string reason = ZhNamed(words.chinese, aside.written);
  switch (aside.why) {
    case Why::kNegative:
      message += ": a negative id";
      reason += Zh(" 的编号是负数");
      break;
    case Why::kRepeated:
      message += std::string(": the id is taken by an earlier ") + words.english;
      reason += Zh(" 的编号与前面的") + Zh(words.chinese) + Zh("重复");
      break;
    case Why::kPastTheLinks:
      message += ": past the " + std::to_string(network_.Links().size()) + " links of the file (a run numbers links from 0)";
      reason += Zh(" 的编号超出了文件中 ") + std::to_string(network_.Links().size()) +
                Zh(" 条节点连接的编号范围 (运行要求节点连接从 0 起连续编号)");
      break;
  }
  message += "; read as " + Named(words.english, given);
  reason += Zh(", 读入后编号为 ") + std::to_string(given);
  if (aside.kind == Kind::kSensor || aside.kind == Kind::kLaneGroup) {
    // Its values are those of the position its id now gives it, as for every element.
    const bool sensor = aside.kind == Kind::kSensor;
    message += "; it takes the values at position " + std::to_string(given) + " of the files that pair values by position";
    reason += Zh(sensor ? "; 按位置排列数据的文件 (检测器流量、速度、方差) 中位置 " : "; 车道组流量文件中位置 ") +
              std::to_string(given) + Zh(" 的数据归它");
  } else if (words.named) {
    message += its ? "; the records naming " + writtenName + " mean it"
                   : "; the records naming " + writtenName + " mean the earlier one";
    reason += Zh("; 其他记录中的") + ZhNamed(words.chinese, aside.written) + Zh(its ? " 指的是它" : " 指的是前面的那个");
  }
  return {file_, aside.line, aside.column, std::move(message), std::move(reason)};
}

// Must run before any id is given, because it takes the link's current id as the written one. With
// three links 0, 1 and 9, the last is set aside as 9 >= 3; a candidate below the final count is
// left alone.
void CNetworkFileBuilder::AsideLinksPastTheCount() {
  const std::size_t links = network_.Links().size();
  bool any = false;
  for (const FarLink& far : farLinks_) {
    if (static_cast<std::size_t>(far.link->id) < links) continue;
    written_.NoteFirst(far.link->id, far.link);
    aside_.push_back({Kind::kLink, &far.link->id, far.link->id, far.line, far.column, Why::kPastTheLinks, nullptr});
    any = true;
  }
  farLinks_.clear();
  // Ids are given, and told, in the order of the file.
  if (any)
    std::stable_sort(aside_.begin(), aside_.end(), [](const SetAside& a, const SetAside& b) {
      // Needed because the far links were appended behind all other entries, whatever their place
      // in the file.
      return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
}

// Runs after the ids are given, so first->id is already the new id while aside.written is the old
// one.
void CNetworkFileBuilder::NoteIdsAsWritten() {
  for (const SetAside& aside : aside_) {
    // A repeated id still names the earlier element, which holds it.
    if (aside.why == Why::kRepeated) continue;
    // Only the first element written with the id: a later one with the same negative id is not
    // what the id names.
    const auto note = [&](const auto* first) {
      // Compares the addresses of the id fields, not their values, to tell whether the entry is
      // the very element noted first. The lambda is generic because each kind has its own element
      // type.
      if (first != nullptr && &first->id == aside.id) network_.NoteIdAsWritten(aside.kind, aside.written, first->id);
    };
    switch (aside.kind) {
      case Kind::kNode: note(written_.Node(network_, aside.written)); break;
      case Kind::kLink: note(written_.Link(network_, aside.written)); break;
      case Kind::kSegment: note(written_.Segment(network_, aside.written)); break;
      case Kind::kZone: note(written_.Zone(network_, aside.written)); break;
      default: break;  // named by position, or by the network file alone
    }
  }
}

void CNetworkFileBuilder::GiveIds(std::vector<CReadProblem>& notes) {
  // Comes first, while the ids are still as written and the number of links is final, so that far
  // links take part in everything below.
  AsideLinksPastTheCount();
  // A zone no node names goes with the other zones without nodes, as it would with any id.
  std::erase_if(aside_, [](const SetAside& a) { return a.zoneNodes != nullptr && a.zoneNodes->empty(); });
  // Without entries no id changes, so the index can stay as it is.
  if (aside_.empty()) return;
  // Each call handles one kind on its own, so the order of these calls does not matter; the order
  // within aside_ decides who gets the lower id.
  GiveLowestFree(network_.Zones(), Kind::kZone, aside_);
  GiveLowestFree(network_.Nodes(), Kind::kNode, aside_);
  GiveLowestFree(network_.Links(), Kind::kLink, aside_);
  GiveLowestFree(network_.Segments(), Kind::kSegment, aside_);
  GiveLowestFree(network_.LaneGroups(), Kind::kLaneGroup, aside_);
  GiveLowestFree(network_.Lanes(), Kind::kLane, aside_);
  GiveLowestFree(network_.Sensors(), Kind::kSensor, aside_);
  GiveLowestFree(network_.ControlDevices(), Kind::kControlDevice, aside_);
  // The ids were changed directly in the elements, so the network's index by id is stale until
  // this call.
  network_.ReindexElements();
  NoteIdsAsWritten();
  for (const SetAside& aside : aside_) {
    written_.NoteGiven(aside.kind, *aside.id);
    LogReadProblem(notes, NoteOf(aside));
  }
  // The entries point into elements of the network, so they are dropped once used, before later
  // steps change the network. A repeated call then finds nothing to do.
  aside_.clear();
}
