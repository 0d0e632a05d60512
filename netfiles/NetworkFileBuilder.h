#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "netfiles/ReadResult.h"
#include "netfiles/WrittenIds.h"
#include "network/ElementRef.h"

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
// A zone, node, link, segment, lane group, lane, sensor or control device whose id the network
// cannot hold as written (a negative id, or one an earlier element of its kind holds; for a link
// also an id past the number of links the file holds, as the runs address links by id from 0) is
// read all the same, with what is nested in it, and gets an id of its own once the whole file is
// known (GiveIds): the lowest id no element of its kind holds, so that a positional input (sensor
// flows, speeds, variances, lane-group flows) gives it the values at that position, which by the
// file's ids are no element's. The records that name such an id (and signal.txt, through
// WrittenIds) mean the first element the file gave it: a negative or far id its element, a
// repeated id the earlier element, which keeps it; so do the run inputs beside the file
// (CTrafficNetwork::IdOfWritten). Each is told as a note (GiveIds), the read staying whole.
// Zones are named by the node records alone, which write -1 for no zone: a zone whose id an
// earlier zone holds, or whose id is -1, is skipped (no node could name it, and a zone without
// nodes is not kept), and a zone set aside that no node names goes with the zones without nodes,
// untold (CTrafficNetwork::CompleteLoadedNetwork).
//
// What it cannot read soundly it reports (file, line, column of the record's id) and goes on with
// the next record: a link whose node, a segment-bound element whose segment, a lane connection
// whose lane or a turn prohibition whose link does not exist is skipped; a node whose zone does not
// exist is kept without a zone.
class CNetworkFileBuilder {
 public:
  CNetworkFileBuilder(CTrafficNetwork& network, std::string file);

  // Where problems go (also written to stderr) while records are read: the reader's list.
  void SetProblemSink(std::vector<CReadProblem>* problems) { problems_ = problems; }

  // The counts a section head announces, taken as room to make in the id indexes before the
  // records come. A head may be wrong: no count is taken past what a file of `fileBytes` (see
  // SetFileSize; 0 until then) could hold, and nothing else depends on them.
  void SetFileSize(std::uintmax_t fileBytes) { fileBytes_ = fileBytes; }
  void ExpectNodes(int nodes);
  void ExpectLinks(int links, int segments, int laneGroups, int lanes);

  // `zone` carries id, name and boundary.
  void AddZone(int line, int column, const CZone& zone);
  // `node` carries everything but its zone; a zone id of -1 means none.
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

  // Once every record is read (also after a read that broke off): each element set aside gets its
  // id, the network's indexes follow, and `notes` receives one note per element (also written to
  // stderr), in the order of the file. Reports no problem.
  void GiveIds(std::vector<CReadProblem>& notes);
  // The ids as the file wrote them, for signal.txt: valid after GiveIds.
  const CWrittenIds& WrittenIds() const { return written_; }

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

  // Why the network cannot hold an id as written.
  enum class Why { kNegative, kRepeated, kPastTheLinks };
  // An element read with an id the network cannot hold: its kind, its id field, and where, how
  // and why the file wrote it; a zone's nodes (a zone none names is not given an id).
  struct SetAside {
    ENetworkElementKind kind;
    int* id;
    int written;
    int line;
    int column;
    Why why;
    const std::vector<CNodeRef>* zoneNodes;
  };
  // Sets the stored element aside: its id is given later.
  void Aside(ENetworkElementKind kind, int* id, int line, int column, const std::vector<CNodeRef>* zoneNodes = nullptr) {
    aside_.push_back({kind, id, *id, line, column, *id < 0 ? Why::kNegative : Why::kRepeated, zoneNodes});
  }
  // A link whose id may lie past the number of links the file holds (known once it is read whole):
  // the link and where its id stands.
  struct FarLink {
    CLink* link;
    int line;
    int column;
  };
  // Sets aside the links of `farLinks_` whose ids lie past the number of links (the runs address
  // links by id, from 0), each noted as the first of its id.
  void AsideLinksPastTheCount();
  // The network hears of each id as written that no element holds now, with the id its element
  // got (CTrafficNetwork::IdOfWritten).
  void NoteIdsAsWritten();
  // The note of one element set aside, once its id is given.
  CReadProblem NoteOf(const SetAside& aside) const;

  CTrafficNetwork& network_;
  std::string file_;
  std::vector<CReadProblem>* problems_ = nullptr;
  CWrittenIds written_;
  std::vector<SetAside> aside_;
  std::vector<FarLink> farLinks_;
  std::uintmax_t fileBytes_ = 0;
  std::function<void()> firstRecordHook_;
  bool metRecords_ = false;
  // The records that nested records belong to; null while such a record is being skipped.
  CLink* link_ = nullptr;
  CSegment* segment_ = nullptr;
  CLaneGroup* group_ = nullptr;
};
