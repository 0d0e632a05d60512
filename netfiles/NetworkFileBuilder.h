#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "netfiles/ReadResult.h"

class CTrafficNetwork;
class CZone;
class CNode;
class CLink;
class CSegment;
class CLaneGroup;
class CLane;
class CSensor;
class CControlDevice;

// The target of the own network file parser's actions. The parser hands over each element as it
// has read it (by value: the parser moves it in); the builder links it to the elements it names
// and adds it to the network.
//
// It refuses what the network could not hold soundly, reports it (file, line, column of the
// record's id) and goes on with the next record:
//  - an element whose id an element of the same kind already holds is skipped, with what is
//    nested in it (a link's segments, a segment's lane groups, a lane group's lanes);
//  - a link whose node, a segment-bound element whose segment, a lane connection whose lane or a
//    turn prohibition whose link does not exist is skipped; a node whose zone does not exist is
//    kept without a zone.
class CNetworkFileBuilder {
 public:
  CNetworkFileBuilder(CTrafficNetwork& network, std::string file, std::vector<CReadProblem>& problems);

  // The counts a section head announces, taken as room to make in the id indexes before the
  // records come. A head may be wrong: no count is taken past what a file of `fileBytes` (see
  // SetFileSize; 0 until then) could hold, and nothing else depends on them.
  void SetFileSize(std::uintmax_t fileBytes) { fileBytes_ = fileBytes; }
  void ExpectNodes(int nodes);
  void ExpectLinks(int links, int segments, int laneGroups, int lanes);

  // `zone` carries id, name and boundary.
  void AddZone(int line, int column, const CZone& zone);
  // `node` carries everything but its zone; a negative zone id means none.
  void AddNode(int line, int column, CNode node, int zoneId);
  // `link` carries its own fields; its segments follow until the next BeginLink.
  void BeginLink(int line, int column, CLink link, int upstreamNodeId, int downstreamNodeId);
  // A segment of the current link, with fields and edges; arc data is derived here.
  void AddSegment(int line, int column, CSegment segment);
  void AddLaneGroup(int line, int column, CLaneGroup group);
  void AddLane(int line, int column, CLane lane);
  void AddLaneConnection(int line, int column, int upstreamLaneId, int downstreamLaneId);
  // `sensor` carries its own fields; lane -1, or a lane id that names no lane, means none.
  void AddSensor(int line, int column, CSensor sensor, int segmentId, int laneId);
  void AddControlDevice(int line, int column, CControlDevice device, int segmentId, int laneId);
  void AddTurnProhibitor(int line, int column, int fromLinkId, int toLinkId);

  // A problem of the record at the line and column (also written to stderr), with the user's
  // reason (GBK, CReadProblem).
  void Report(int line, int column, std::string message, std::string reason);
  // A number too large for a double, whose field keeps the value it had.
  void ReportNumberTooLarge(int line, int column, const std::string& number);

  // Called once, when the first record of any section arrives (whether it is kept or skipped): from
  // then on the file is a network file, whatever else it holds.
  void SetFirstRecordHook(std::function<void()> hook) { firstRecordHook_ = std::move(hook); }
  bool HasMetRecords() const { return metRecords_; }

 private:
  // `count` capped at what the file could hold; 0 for a count not worth acting on.
  std::size_t Plausible(int count) const;
  void MeetRecord() {
    if (metRecords_) return;
    metRecords_ = true;
    if (firstRecordHook_) firstRecordHook_();
  }

  CTrafficNetwork& network_;
  std::string file_;
  std::vector<CReadProblem>& problems_;
  std::uintmax_t fileBytes_ = 0;
  std::function<void()> firstRecordHook_;
  bool metRecords_ = false;
  // The records that nested records belong to; null while such a record is being skipped.
  CLink* link_ = nullptr;
  CSegment* segment_ = nullptr;
  CLaneGroup* group_ = nullptr;
};
