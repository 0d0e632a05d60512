#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Iterator.h"
#include "network/ControlDevice.h"
#include "network/DoublePoint.h"
#include "network/ElementRef.h"
#include "network/Lane.h"
#include "network/LaneGroup.h"
#include "network/Link.h"
#include "network/Loader.h"
#include "network/NetworkChangeLog.h"
#include "network/NetworkElement.h"
#include "network/NetworkElementObserver.h"
#include "network/NetworkIdPools.h"
#include "network/Node.h"
#include "network/NodeTurnLine.h"
#include "network/Segment.h"
#include "network/Sensor.h"
#include "network/SignalController.h"
#include "network/TrafficNetworkContents.h"
#include "network/TurnProhibitors.h"
#include "network/Zone.h"
#include "platform/Types.h"

class IOdDemandAccess;
class INetworkViewObserver;
class CNetworkSpatialIndex;
struct CWorldBox;
class CNetworkDrawState;
class CSegmentPassNotes;
class CTimeInterval;
namespace platform {
class IDrawContext;
}

// The iterators handed to the DTA engine; the current item is the stored node or link.
class CNodeIterator : public CListIterator<CNode> {
 public:
  using CListIterator<CNode>::CListIterator;
};
class CLinkIterator : public CListIterator<CLink> {
 public:
  using CListIterator<CLink>::CListIterator;
};

// The one container of a road network. It owns every element by value; elements refer to each
// other through non-owning references, and the delete operations remove what cannot live without
// a deleted element together with every reference to it.
//
// Its data is private: callers read through the view below (lists in order, finds by id, counts
// from the lists) and change it through the named operations, which keep the rules themselves
// (adding a link lists it at its nodes, counts follow the lists, the id pools answer every next
// id) and bump the revision number that caches compare.
//
// Never copied as a value: embed it or allocate it (CopyContentsOf fills one with another's contents).
class CTrafficNetwork : public CNetworkElement, private network_detail::CNetworkContents {
 public:
  static const CRuntimeClass classCTrafficNetwork;

  CTrafficNetwork();
  ~CTrafficNetwork() override;
  CTrafficNetwork(const CTrafficNetwork&) = delete;
  CTrafficNetwork& operator=(const CTrafficNetwork&) = delete;

  const CRuntimeClass* GetRuntimeClass() const override;

  // Empties the network for a new document. The view observer, `periodCycleUnits` and the cycle
  // bounds survive; the PCE table returns to its defaults.
  void ResetNetwork();
  void SetOdDemand(IOdDemandAccess* demand);
  void SetHighlightView(INetworkViewObserver* view) { highlightView = view; }
  INetworkViewObserver* GetHighlightView() const { return highlightView; }
  // Holders of references into the network (INetworkElementObserver) hear of every element
  // removed and of every reset or exchange of contents. Any number may listen; registering twice
  // registers once. They stay registered across resets; each unregisters before it goes.
  void AddElementObserver(INetworkElementObserver* observer);
  void RemoveElementObserver(INetworkElementObserver* observer);

  // ---- replacing the contents (TrafficNetworkSwap.cpp) ----
  // Exchanges with `other` everything a reset clears (the contents: elements with their indexes,
  // the id pools, GIS polylines, PCE table, extents, document info and the OD demand pointer).
  // What a reset keeps (view observer, period cycle units and bounds) stays with each network.
  // Elements keep their addresses, so references between them stay valid. Readers build into a
  // fresh network and swap it in only when the file was opened.
  void SwapContents(CTrafficNetwork& other);
  // The same exchange for a while, told to no element observer: for a caller that exchanges the
  // contents back before anything follows the references the observers hold, which meanwhile
  // name elements put aside in `other` (they stay where they are, untouched). What follows the
  // revision (a picture, an index) sees a change, as for every exchange.
  void SwapContentsForAWhile(CTrafficNetwork& other);
  // Replaces the contents (what SwapContents exchanges) with an independent copy of `other`'s as
  // they are in memory: every element with all its fields, the references between elements
  // pointing at the copies, the id indexes and pools, the tables and the document info; the OD
  // demand pointer (`other`'s store) is not taken. What a reset keeps stays this network's. The copy
  // answers every read and every operation as `other` would (ids, list order, lookups), and
  // nothing in it points into `other`. `other` is only read: copies of one network may be made side
  // by side while nothing writes it. (TrafficNetworkCopy.cpp)
  void CopyContentsOf(const CTrafficNetwork& other);

  // A number that changes with every change of the network through its operations (an element
  // added, deleted, moved, geometry or topology rebuilt, ids renumbered, contents swapped or
  // reset) and never comes back, in this network or any other: what is derived from the network
  // (the spatial index, a view's drawing state) stays valid while it stays the same. Fields of
  // elements written through their pointers are not seen; edits that move geometry go through
  // the operations (MoveNode, ResetEndNodeTurnLines, ...).
  std::uint64_t GetRevision() const { return revision_.load(std::memory_order_relaxed); }
  // The revision number of the last change of which elements the lists hold, and in what order
  // (an element added or deleted, contents swapped or reset); moves leave it as it is. Whatever
  // keeps arrays of the elements follows it, whatever keeps their geometry GetRevision.
  std::uint64_t GetStructureRevision() const { return structureRevision_.load(std::memory_order_relaxed); }
  // The changes since a revision element by element (added, removed, changed), for what follows
  // the network to follow an edit where it touched; changes not told that way (loading,
  // renumbering, a topology rebuild, a correction) restart the log, and whatever is behind it
  // starts afresh. Changes of what nothing derived from the network reads (lane connections, ids,
  // signal timings, attributes) move the revision without an entry.
  const CNetworkChangeLog& GetChangeLog() const { return changeLog_; }
  // The revision number of the last change that a picture of the network may show and that the
  // change log does not tell (turn prohibitions, lane connections, stored turn lines, signal
  // timings, a change told without its element); changes of what no picture reads (ids handed
  // out, the extents, tables) leave it. A picture that saw this number and follows the log since
  // its revision has seen every change drawn.
  std::uint64_t GetDrawnDetailsRevision() const { return drawnDetailsRevision_.load(std::memory_order_relaxed); }

  // ===== read-only view ===================================================================
  // Every kind in list order (insertion order; ids are dense list positions after a save).
  // Callers outside the network read through these and change through the operations below.
  const CElementList<CNode>& Nodes() const { return nodes; }
  const CElementList<CLink>& Links() const { return links; }
  const CElementList<CSegment>& Segments() const { return segments; }
  const CElementList<CLane>& Lanes() const { return lanes; }
  const CElementList<CLaneGroup>& LaneGroups() const { return laneGroups; }
  const CElementList<CSensor>& Sensors() const { return sensors; }
  const CElementList<CControlDevice>& ControlDevices() const { return controlDevices; }
  const CElementList<CSignalController>& SignalControllers() const { return signalControllers; }
  const CElementList<CLoader>& Loaders() const { return loaders; }
  const CElementList<CZone>& Zones() const { return zones; }
  const CElementList<CTurnProhibitors>& TurnProhibitors() const { return turnProhibitors; }
  const CElementList<CNodeTurnLine>& NodeTurnLines() const { return nodeTurnLines; }
  const std::vector<std::vector<CDoublePoint>>& GisPolylines() const { return gisPolylines; }
  int GetNodeCount() const { return static_cast<int>(nodes.size()); }
  int GetLinkCount() const { return static_cast<int>(links.size()); }
  int GetSegmentCount() const { return static_cast<int>(segments.size()); }
  int GetLaneCount() const { return static_cast<int>(lanes.size()); }
  int GetLaneGroupCount() const { return static_cast<int>(laneGroups.size()); }
  int GetSensorCount() const { return static_cast<int>(sensors.size()); }
  int GetControlDeviceCount() const { return static_cast<int>(controlDevices.size()); }
  int GetSignalControllerCount() const { return static_cast<int>(signalControllers.size()); }
  int GetLoaderCount() const { return static_cast<int>(loaders.size()); }
  int GetZoneCount() const { return static_cast<int>(zones.size()); }
  int GetTurnProhibitorCount() const { return static_cast<int>(turnProhibitors.size()); }
  // left = least x, top = greatest y, right = greatest x, bottom = least y.
  const CDoubleRect& GetExtents() const { return extents; }
  const std::vector<int>& GetPceColumnKeys() const { return pceColumnKeys; }
  const CGradeLengthPceTable& GetGradeLengthPceTable() const { return gradeLengthPceTable; }
  IOdDemandAccess* GetOdDemand() const { return odDemand; }
  const std::string& GetDocumentTitle() const { return documentTitle; }
  const CDoubleRect& GetDocumentRect() const { return documentRect; }
  const CSignalParameterIndex& GetSignalParameterIndex() const { return signalParameterIndex; }
  const std::map<int, double>& GetPeriodCycleUnits() const { return periodCycleUnits; }
  double GetCycleUnitLowerBound() const { return cycleUnitLowerBound; }
  double GetCycleUnitUpperBound() const { return cycleUnitUpperBound; }
  const CNetworkIdPools& GetIdPools() const { return *idPools; }

  // ===== id pools =========================================================================
  // The one id scheme: FirstFree gives the lowest free id of a kind (the next id to hand out),
  // Mark takes it, Release gives it back.
  int FirstFreeNodeId() { return idPools->FirstFreeNodeId(); }
  void MarkNodeId(int id);
  void ReleaseNodeId(int id);
  int FirstFreeLinkId() { return idPools->FirstFreeLinkId(); }
  void MarkLinkId(int id);
  void ReleaseLinkId(int id);
  int FirstFreeSegmentId() { return idPools->FirstFreeSegmentId(); }
  void MarkSegmentId(int id);
  void ReleaseSegmentId(int id);
  int FirstFreeLaneGroupId() { return idPools->FirstFreeLaneGroupId(); }
  void MarkLaneGroupId(int id);
  void ReleaseLaneGroupId(int id);
  int FirstFreeLaneId() { return idPools->FirstFreeLaneId(); }
  void MarkLaneId(int id);
  void ReleaseLaneId(int id);
  int FirstFreeSensorId() { return idPools->FirstFreeSensorId(); }
  void MarkSensorId(int id);
  void ReleaseSensorId(int id);
  int FirstFreeControlDeviceId() { return idPools->FirstFreeControlDeviceId(); }
  void MarkControlDeviceId(int id);
  void ReleaseControlDeviceId(int id);
  int FirstFreeSignalControllerId() { return idPools->FirstFreeSignalControllerId(); }
  void MarkSignalControllerId(int id);
  void ReleaseSignalControllerId(int id);
  int FirstFreeZoneId() { return idPools->FirstFreeZoneId(); }
  void MarkZoneId(int id);
  void ReleaseZoneId(int id);
  // Marks the id of every element in the lists as used (after loading and importing; the pools
  // are not cleared first).
  void RebuildIdPools();
  // What a network file does not store but its elements imply, worked out once its elements are
  // read: link lengths, segment order, reverse links and directions, each segment's lane and
  // lane-group counts from its lists and its lane numbering, the lanes' reachable links sorted,
  // zones without nodes dropped and the others' label points, the loaders from the zones.
  void CompleteLoadedNetwork();

  // ===== adding and creating (TrafficNetworkAdd.cpp) ======================================
  // Each add stores a copy at the end of the kind's list and gives back the stored element. An
  // id already present is accepted: both elements stay in the list and the index refers to the
  // newer one. Ids are not marked in the pools here: the editor marks the ids it takes, readers
  // rebuild the pools once everything is read.
  CNode* AddNode(const CNode& node);
  // Also lists the stored link among its upstream node's out-links and its downstream node's
  // in-links (when it has them).
  CLink* AddLink(const CLink& link);
  // Also gives the stored segment the lane groups and lanes its counts ask for and regenerates
  // its link's lane connections.
  CSegment* AddSegment(const CSegment& segment);
  // AddSegment; with `storeOnly` the lane groups and lanes are left to the caller (file readers).
  CSegment* InsertSegment(const CSegment& segment, bool storeOnly);
  // Gives back the lane-group count after the add.
  int AddLaneGroup(const CLaneGroup& group);
  CLane* AddLane(const CLane& lane);
  CSensor* AddSensor(const CSensor& sensor);
  CControlDevice* AddControlDevice(const CControlDevice& device);
  CSignalController* AddSignalController(const CSignalController& controller);
  // Ignored (null) unless the loader has a node and the loader's id is that node's id.
  CLoader* AddLoader(const CLoader& loader);
  CZone* AddZone(const CZone& zone);
  void AddTurnProhibitor(const CTurnProhibitors& prohibitor);
  // Connects two stored lanes (a file's lane connection, the lane connector tool's):
  // `downstream` joins the upstream lane's downstream lanes and, when it lies in another link,
  // that link its reachable links (once). The network remembers a connection between lanes of
  // segments that do not follow each other, so that deleting either lane removes it.
  void AddLaneConnection(CLane* upstream, CLane* downstream);
  // The lane connector tool's second click on a connection: `downstream` leaves the upstream
  // lane's downstream lanes, its link the reachable links unless another connection leads there.
  // Nothing (and the revision stays) when the lanes are not connected.
  void RemoveLaneConnection(CLane* upstream, CLane* downstream);
  void AddNodeTurnLine(const CNodeTurnLine& line);
  // Room in the id indexes for that many elements to come (readers, from the counts a file
  // announces).
  void ReserveNodes(std::size_t nodeCount);
  void ReserveLinks(std::size_t linkCount, std::size_t segmentCount, std::size_t laneGroupCount,
                    std::size_t laneCount);
  // Tables read from their own files. A PCE table equal to the one held changes nothing (and the
  // revision stays).
  void SetGisPolylines(std::vector<std::vector<CDoublePoint>> polylines);
  void SetGradeLengthPceTable(std::vector<int> columnKeys, CGradeLengthPceTable table);
  // The controller's timing plan at `start` becomes `phases` (the phase dialog's Apply, Webster's
  // greens), or goes. Plans are changed through these, so that the revision moves; storing the
  // plan already held, or removing one the controller lacks, changes nothing and leaves it.
  void SetSignalPlan(CSignalController* controller, int start, const CPhaseMap& phases);
  void RemoveSignalPlan(CSignalController* controller, int start);
  // The controller's plans become `plans`, which takes those it held (a swap, no memory asked for:
  // a run's snapshot put back as the run fails). Plans equal to those held change nothing.
  void SwapSignalPlans(CSignalController* controller, std::map<int, CPhaseMap>& plans) noexcept;
  // Period start (s since midnight) -> cycle length in units of 300 s, as the optimisation sets it.
  void SetPeriodCycleUnits(std::map<int, double> units);
  // Moves the node to the point (the editor's drag, the node dialog's coordinates). The outlines
  // of its links stay attached: the end of each arriving link's last segment and the start of
  // each leaving link's first segment move as far as the node did (ResetEndNodeTurnLines), their
  // other points stay.
  void MoveNode(CNode* node, const CDoublePoint& position);
  // The editor wrote the element's own fields in place (a property dialog's OK: a name, a road
  // class, a width): the revision moves and the change is noted for what follows the network.
  void ElementEdited(ENetworkElementKind kind, const CNetworkElement& element) noexcept;
  // The link's order number among the links of its upstream node (`atUpstreamNode`) or of its
  // downstream node (调整节点连接排序号).
  void SetLinkOrder(CLink* link, bool atUpstreamNode, int order);

  // Make the segment's lanes / lane groups match its laneCount / laneGroupCount (removing from
  // the end, adding with fresh pool ids), then regenerate its link's lane connections.
  void UpdateSegmentLanes(CSegmentRef segment);
  void UpdateSegmentLaneGroups(CSegmentRef segment);
  // The editor's drawn segments; the caller has marked `segmentId` in the segment pool. The
  // segment goes to the end of the link's segments when `append` is set, else to the front.
  void CreateStraightSegment(CLinkRef link, int segmentId, double startX, double startY, double endX,
                             double endY, bool append, int segmentType, COLORREF colour);
  // Three points of the left edge in drawing order; collinear points make a straight segment.
  void CreateArcSegment(CLinkRef link, int segmentId, double x1, double y1, double x2, double y2, double x3,
                        double y3, bool append, int segmentType, COLORREF colour);

  // ===== lookups (TrafficNetworkLookup.cpp) ===============================================
  // The stored element with the id, null when none. FindNode gives null for negative ids.
  CNode* FindNode(int id) const;
  CLink* FindLink(int id) const;
  CSegment* FindSegment(int id) const;
  CLaneGroup* FindLaneGroup(int id) const;
  CLane* FindLane(int id) const;
  CSensor* FindSensor(int id) const;
  CControlDevice* FindControlDevice(int id) const;
  CSignalController* FindSignalController(int id) const;
  CLoader* FindLoader(int id) const;
  CZone* FindZone(int id) const;

  // Replaces `out` by the positions of the prohibitions whose upstream link has the id.
  void GetTurnProhibitorsOfLink(int linkId, std::vector<CTurnProhibitorPosition>& out) const;
  // Appends (does not empty `out` first) the positions of the node's turn lines.
  void GetNodeTurnLines(int nodeId, std::vector<CNodeTurnLinePosition>& out) const;

  static bool LinkEndsAtNode(CLinkRef link, CNodeRef node);
  // Lane groups of U some of whose lanes lead into segment V.
  void GetLaneGroupsLeadingToSegment(std::vector<CLaneGroupRef>& out, CSegmentRef u, CSegmentRef v) const;
  // Lane groups of the last segment of `upstream` that accept the downstream link set.
  void GetLastSegmentLaneGroupsForLinks(std::vector<CLaneGroupRef>& out, CLinkRef upstream,
                                        const std::vector<CLinkRef>& downstream) const;
  // out[i] = id of the last node (list order) named names[i], 0 when none.
  void FillNodeIdsByName(const std::vector<std::string>& names, std::vector<int>& out) const;

  // ===== cascading deletes (TrafficNetworkDelete.cpp) =====================================
  // Each takes the stored element (by address), deletes what cannot live without it, removes
  // every reference to it, releases its id and erases it. An element that is not in the network
  // (a copy, or one deleted already) is not erased.
  void DeleteNode(CNode* node);
  void DeleteLink(CLink* link);
  void DeleteSegment(CSegmentRef segment);
  void DeleteLaneGroup(CLaneGroup* group);
  void DeleteLane(CLaneRef lane);
  void DeleteSensor(CSensor* sensor);
  void DeleteControlDevice(CControlDevice* device);
  void DeleteSignalController(CSignalController* controller);
  void DeleteLoader(CLoader* loader);
  void DeleteZone(CZone* zone);
  // Erases every signal controller and nothing else: the devices and nodes that name them keep
  // their ids (a signal file read next names them again).
  void DropSignalControllers();

  // ===== topology (TrafficNetworkTopology.cpp) ============================================
  // Where the topology rebuild leaves the nodes. FromLinkEnds puts each node with links on the
  // mean of its links' outline ends: for a network whose nodes were never placed (an import) or
  // when the user asks for the network to be corrected. Kept leaves every node where the user put
  // it, as every edit and every save must: a node whose links were drawn a little beside it would
  // otherwise jump at the next delete or save, and an edited position would be undone.
  enum class NodePositions { FromLinkEnds, Kept };
  // Recomputes derived data: node positions (as `positions` says), link lengths and segment
  // order, reverse links, lane groups of unassigned lanes, reachable-link lists, segment widths
  // and lane numbering, empty zones, counts. `removeIsolatedNodes` also deletes nodes without
  // links.
  void RebuildTopology(bool removeIsolatedNodes, NodePositions positions = NodePositions::FromLinkEnds);

  // ===== node boundary correction (TrafficNetworkCorrection.cpp) =========================
  // Moves the node-side edge ends of the node's approaches so that neighbouring boundaries meet,
  // aligns the two carriageways of two-way roads and squares off the approach ends. Nothing
  // happens unless the node allows it or `force` is set; with `force` the user confirms each
  // joint at a real intersection.
  void CorrectNodeBoundaryIntersections(CNodeRef node, bool force);
  // Drops every node turn line, then corrects every node (list order) without asking.
  void CorrectAllNodeBoundaries();
  // Join the facing edges of two neighbouring approaches; true when an edge end moved.
  bool JoinEdgesAtIntersection(CLinkRef a, CLinkRef b, bool force);
  bool JoinEdgesAtPassage(CLinkRef a, CLinkRef b);
  // The first of `links` running from the link's downstream node to its upstream node (nodes
  // compared by id); empty when there is none.
  static CLinkRef FindReverseLinkAtNode(const std::vector<CLinkRef>& nodeLinks, CLinkRef link);
  static CLinkRef FindReverseLink(const std::vector<CLinkRef>& links, CLinkRef link);
  // At least three distinct roads meet among these links (a link and its reverse count as one).
  static bool IsRealIntersection(const std::vector<CLinkRef>& nodeLinks);
  // The same over the node's arriving and leaving links.
  static bool IsRealIntersection(const CNode& node);
  // What the network correction changed. Each element counts once, under the first of these its
  // change falls under.
  struct CCorrectionReport {
    std::size_t nodesRemoved = 0;      // isolated nodes deleted
    std::size_t zonesRemoved = 0;      // zones left without nodes, deleted
    std::size_t nodesMoved = 0;
    std::size_t linkOrders = 0;        // links given another place at a node (upSortNum, downSortNum)
    std::size_t segmentsReshaped = 0;  // segments whose left edge or width changed (the outline a save keeps)
    // Segments whose right edge alone was joined to a neighbour's at a node: a save lays it again
    // beside the left edge, so the joint lasts until then. Counted only where something else changed.
    std::size_t segmentsJoined = 0;
    std::size_t lanesReconnected = 0;  // lanes whose lane connections changed
    std::size_t otherElements = 0;     // elements changed otherwise (a link's length, a lane's group ...)
    // Anything a save keeps; false when the network is left exactly as it was (no revision moves).
    bool changed = false;
    bool regenerated = false;                 // every link's connections made anew by the default rule
    std::size_t connectionsAtNodes = 0;       // connections at nodes afterwards
    std::vector<std::pair<int, int>> served;  // turns no lane served that got connections (AddMissingLaneConnections)
  };
  // The network correction command: topology rebuild without isolated nodes, segment joints
  // realigned, every node's boundaries corrected, default lane connections offered, and
  // connections made for the turns still without any (AddMissingLaneConnections), whatever the
  // answer: kept connections stay as they are. What it changed is compared with the network as it
  // was; a correction that changes nothing leaves every revision (and so the document) as it was.
  CCorrectionReport CorrectNetwork();

  // ===== MITSIMLab import (TrafficNetworkImport.cpp) ======================================
  // Turns what a MITSIMLab file gave (segments with one edge and a bulge, one lane group each,
  // nodes without positions, short segments) into a network the editor and simulation can use:
  // segment geometry and counts, lane groups at the ends of links, short segments merged, the
  // topology rebuilt.
  void CompleteMitsimImport();

  // ===== split and merge (TrafficNetworkSplitMerge.cpp) ===================================
  // Splits the segment at `fraction` of its length from its upstream start: it keeps the upstream
  // part and its id, a new segment after it takes the downstream part with the lanes' onward
  // connections, sensors and devices beyond the point. Gives back the segment; nothing changes
  // unless 0 < fraction < 1 by more than 1e-6.
  CSegmentRef SplitSegment(CSegmentRef segment, double fraction);
  // `segment` takes over the extent and everything on `downstream`, its successor in the same
  // link, which is then deleted (the view is told first). Gives back `segment`, or nothing (and
  // changes nothing) when the two differ in lane or lane-group count or do not follow each other.
  CSegmentRef MergeDownstreamSegment(CSegmentRef segment, CSegmentRef downstream);
  // Merges every segment shorter than `minimumLength` (plain length) into the segment before it,
  // where the counts allow; the first segment always stays.
  void MergeShortSegmentsOfLink(CLinkRef link, double minimumLength);

  // ===== lane connections, turn prohibitions, turn lines (TrafficNetworkConnections.cpp) ==
  // The link's inner connections and its default connections at its downstream node.
  void RegenerateLaneConnections(CLinkRef link);
  bool HasLaneConnections() const;
  // Lane connections between lanes of different links (those at nodes).
  std::size_t CountLaneConnectionsAtNodes() const;
  // Asks the user first when connections exist ("请注意"), then regenerates every link's; false
  // when the user kept the connections.
  bool RegenerateAllLaneConnections();
  // Connections for every turn no lane serves (CLink::HasLaneInto) but U-turns and prohibited
  // turns, the others left as they are: the lanes the default rule lets take the turn, each into
  // the lane of its index or the last lane of a narrower segment; where the rule lets none (six
  // lanes or more), the lane on the turn's side into the downstream lane on that side (each lane
  // into its own for a turn straight on). The turns served so (from-link id, to-link id), in link
  // order. The routing closes a turn no lane serves (paths/RoutingGraph.h).
  std::vector<std::pair<int, int>> AddMissingLaneConnections();
  // Removes (prohibited) or adds the lane connections of the one turn fromLink -> toLink.
  void SetTurnLaneConnections(const CTurnProhibitors& turn, bool prohibited);
  // What the turn prohibitor tool's toggle did.
  struct CTurnToggle {
    bool prohibited = false;  // the turn is prohibited now (its connections went with it)
    // Allowed again: the turn's connections as they stood before its prohibition (true), or, where
    // the prohibition knew none (read from a file, or the turn had none) or none of their lanes is
    // left, those of the default rule (false).
    bool remembered = false;
    std::size_t lost = 0;  // remembered connections whose lanes are no longer there
    std::vector<std::pair<int, int>> lanes;  // the connections the turn has now (upstream, downstream lane id)
  };
  // Prohibits the turn when it is not prohibited, its lane connections going and kept with the
  // prohibition; otherwise deletes the prohibition and gives the turn back the connections kept
  // with it, each at its place among its lane's downstream lanes, or, where there are none, the
  // connections of the default rule for the turn (those AddMissingLaneConnections gives).
  CTurnToggle ToggleTurnProhibitor(CLink* fromLink, CLink* toLink);

  bool IsTurnProhibited(int fromLinkId, int toLinkId) const;
  // Deletes the first stored prohibition with the same two links.
  void DeleteTurnProhibitor(const CTurnProhibitors& prohibitor);
  // The end position of the list means nothing to delete.
  void DeleteTurnProhibitorAt(CElementList<CTurnProhibitors>::const_iterator position);

  void DeleteNodeTurnLines(CNode* node);
  // Moves one outline point of the segment (CSegment::MoveOutlinePoint); its link's length
  // follows.
  void MoveOutlinePoint(CSegmentRef segment, int outlineIndex, const CDoublePoint& point);
  // MoveOutlinePoint, and drops the turn lines of the end node(s) the segment touches.
  void ResetEndNodeTurnLines(CSegmentRef segment, int outlineIndex, const CDoublePoint& point);
  // Draws the turn line of the movement incoming -> outgoing at the node (the links' sides as
  // their outboundAtNode says) and records it among the node's worked-out turn lines of the
  // view's drawing state, when given; false (nothing drawn) for the movement into the reverse link.
  bool DrawTurnLine(const CNode& node, CLinkRef incoming, CLinkRef outgoing, platform::IDrawContext& dc,
                    const CPoint& origin, double scale, CNetworkDrawState* state = nullptr) const;

  // ===== renumbering, iterators, extents, document info (TrafficNetworkRenumber.cpp) ======
  // Ids of nodes, links, segments, lanes, lane groups, sensors and zones become 0, 1, 2 ... in
  // list order (previousId keeps the old one); the pools are rebuilt.
  void RenumberElementIds();
  // A reader changed the ids of elements it stored in place (an element whose id as written the
  // network cannot hold gets one of its own once the whole file is known): every id index is made
  // again from its list, the turn prohibitions' and the turn lines' included. The pools are the
  // reader's to rebuild, as after any read.
  void ReindexElements();
  // The ids a network file wrote that its read could not keep (a negative id, a link's past the
  // number of links), each with the id the read gave the element (CNetworkFileBuilder::GiveIds).
  // The run inputs beside the file that name elements by id (the zones of demand.dat and
  // socioeco.dat, the links of linktime.dat, the segments of incident.dat) mean by such an id the
  // element that got it, as the file's own records do. Kept until the ids are numbered again
  // (RenumberElementIds, before every save): the save writes those files with the ids it gives
  // (session::CNetworkSave), or, where it wrote nothing, notes again the ids they still name each
  // element by (`given` -1: an id that names no element).
  void NoteIdAsWritten(ENetworkElementKind kind, int written, int given);
  // The id of the element a run input names by `id`: the id the read gave for it, else `id`.
  int IdOfWritten(ENetworkElementKind kind, int id) const;
  // The ids of `kind` noted so (NoteIdAsWritten), each with the id it names, in no order.
  std::vector<std::pair<int, int>> IdsAsWritten(ENetworkElementKind kind) const;
  // The sensor's id after the last renumbering (-1 when unknown); unchanged when none happened.
  int MapSensorId(int sensorId) const;
  bool HasSensorIdMap() const { return !sensorIdMap.empty(); }
  // Null for an empty list. Valid while the list is unchanged.
  std::unique_ptr<CNodeIterator> CreateNodeIterator();
  std::unique_ptr<CLinkIterator> CreateLinkIterator();
  void ComputeNetworkExtents();
  void SetDocumentInfo(const std::string& title, const CDoubleRect& rect);

  // ===== zones and loaders (TrafficNetworkZones.cpp) ======================================
  // `zone` is a stored zone: it receives the nodes inside it, each with a loader.
  void AssignNodesToZone(CZone* zone);
  // Replaces every zone by one small zone around each origin node (ascending ids).
  void CreateZonesForDemand(const std::set<int>& originNodeIds);
  void RebuildLoadersFromZones();

  // ===== signal plans over time periods (TrafficNetworkSignals.cpp) =======================
  // Records in every lane group the number of the phase that serves it in its controller's
  // earliest plan.
  void ProcessSignalPlans();
  // The window step of the controller with the id (nothing when there is none): green ratios
  // and window capacities of its lane groups for [t, t + windowLength]; `laneGroupIds` receives
  // the ids of the lane groups whose values were set.
  void UpdateSignalControllerForWindow(int controllerId, int t, int windowLength, std::set<int>& laneGroupIds);
  void ApplySignalTimingForWindow(CSignalController& controller, int t, int windowLength,
                                  std::set<int>& laneGroupIds);
  void GetSignalControllerIds(std::vector<int>& out) const;
  // (upstream segment, downstream segment) of every movement green in [t, t + length).
  void GetGreenMovements(int t, int length, std::vector<CSegmentMovement>& out) const;

  // ===== optimisation parameter vectors (TrafficNetworkSignals.cpp) =======================
  void CollectSignalTimingVector(std::vector<double>& theta, std::vector<double>& upper,
                                 std::vector<double>& lower);
  void ApplySignalTimingVector(const std::vector<double>& theta);
  // Cycle bounds in seconds.
  void PrepareSignalCycleParameters(int lowerCycle, int upperCycle);
  void CollectSignalGreenRatioVector(std::vector<double>& theta, std::vector<double>& upper,
                                     std::vector<double>& lower);
  void ApplySignalGreenRatioVector(const std::vector<double>& theta);
  // Controllers (id = device id + 80000) of the devices on the node's approach segments.
  void GetDeviceSignalControllers(const CNode* node, std::vector<CSignalController*>& out) const;
  void GetSaturationFlows(std::vector<double>& out) const;
  void SetSaturationFlows(const std::vector<double>& values);
  void ApplySegmentTypeDefaults();
  // Every segment of road class t (0 <= t < size) takes byRoadClass[t]'s speed-density values.
  void ApplySpeedDensityByRoadClass(const std::vector<CSpeedDensityParams>& byRoadClass);

  // ===== grade/length PCE lookup (TrafficNetworkPce.cpp) ==================================
  double LookupGradeLengthPce(double gradePercent, double truckPercent, double lengthMiles) const;

  // ===== drawing (draw/TrafficNetworkDraw.cpp) ============================================
  // Each takes the device context, the view origin (the whole-metre world point at device (0, 0))
  // and the scale in metres per pixel, puts back what it selected, and draws nothing at a scale
  // that is not positive. Rectangles are in world metres, corners in any order.
  //
  // The view paints, under its own display flags: DrawGisPolylines, ResetSegmentDisplay and
  // HighlightLinks, its segments, DrawLinks, DrawNodes, its links and nodes, DrawOdDesireLines,
  // DrawZones, the OD pair's nodes, DrawSegments, DrawSignalControllers, DrawControlDevices,
  // DrawLaneConnections (and DrawLaneConnectionsOf), DrawTurnProhibitors, DrawSensors.
  //
  // Drawing reads the network and never writes it. What a drawing works out for later (how
  // segments are shown, the lines links were drawn on, node areas' turn lines, the cache of the
  // passes) goes to the view's drawing state (network/draw/NetworkDrawState.h), which the routines
  // taking one fill; without one they draw as for a view that has just been opened.
  //
  // What the network-wide passes DrawNodes, DrawLinks and DrawSegmentOutlines draw: every
  // primitive of the elements' own routines, or only those that can change the picture on a
  // device whose lines leave out their end point (the drawing context's line model), which gives
  // the same pixels with far fewer primitives when a city network is seen from afar (thin lines
  // that end where they start, a segment's left edge under an identical right edge, joints whose
  // segments meet exactly). The view draws the visible ones; under a raster operation other than
  // CopyPen every primitive is drawn.
  enum class DrawPrimitives { All, Visible };
  void DrawNodes(platform::IDrawContext& dc, const CPoint& origin, double scale, const CRect& clip,
                 DrawPrimitives primitives = DrawPrimitives::All, CNetworkDrawState* state = nullptr) const;
  // The lines between the edges of neighbouring links around the node: while the node's
  // turnLinesDirty is set (at a real intersection) worked out and kept in the drawing state (and
  // taken from there at the next painting), else the stored ones.
  void DrawNodeArea(const CNode& node, platform::IDrawContext& dc, const CPoint& origin, double scale,
                    const CRect& clip, CNetworkDrawState* state = nullptr) const;
  // Turn lines of the node, when the node lies in `clip`.
  static void DrawTurnLinesIn(const CNode& node, const std::vector<CNodeTurnLine>& lines, platform::IDrawContext& dc,
                              const CPoint& origin, double scale, const CRect& clip);
  // The node's stored turn lines, when the node lies in `clip`.
  void DrawStoredTurnLines(const CNode& node, platform::IDrawContext& dc, const CPoint& origin, double scale,
                           const CRect& clip) const;
  void DrawSensors(platform::IDrawContext& dc, const CPoint& origin, double scale) const;
  void DrawControlDevices(platform::IDrawContext& dc, const CPoint& origin, double scale) const;
  void DrawSignalControllers(platform::IDrawContext& dc, const CPoint& origin, double scale) const;
  void DrawZones(platform::IDrawContext& dc, const CPoint& origin, double scale) const;
  // Lines between the zones of every OD pair of the interval, as wide as the pair's share of the
  // largest demand; nothing without OD demand.
  void DrawOdDesireLines(const CTimeInterval& interval, platform::IDrawContext& dc, const CPoint& origin,
                         double scale) const;
  void DrawGisPolylines(platform::IDrawContext& dc, const CPoint& origin, double scale) const;
  // The largest width and the largest height, in device units, of the node and link names in the
  // font they are drawn in: how far names may reach beyond the nodes they stand beside.
  CSize GetNameExtent(platform::IDrawContext& dc) const;
  // An arrow from the end of `upstream` into `downstream`.
  void DrawTurnMovement(const CSegment& upstream, const CSegment& downstream, COLORREF colour,
                        platform::IDrawContext& dc, const CPoint& origin, double scale) const;
  void DrawSegmentMovements(const CSegment& segment, platform::IDrawContext& dc, const CPoint& origin,
                            double scale) const;
  void DrawLaneConnection(const CLane& lane, const CLane& downstream, platform::IDrawContext& dc,
                          const CPoint& origin, double scale) const;
  // Every lane's connections inside its link (not those across a node).
  void DrawLaneConnections(platform::IDrawContext& dc, const CPoint& origin, double scale) const;
  // Every connection of the given lanes.
  void DrawLaneConnectionsOf(const std::vector<CLaneRef>& lanes, platform::IDrawContext& dc, const CPoint& origin,
                             double scale) const;
  void DrawTurnProhibitor(const CLink& from, const CLink& to, platform::IDrawContext& dc, const CPoint& origin,
                          double scale) const;
  void DrawTurnProhibitors(platform::IDrawContext& dc, const CPoint& origin, double scale) const;
  // Network-wide display passes: toll marks of all segments; joints between the segments of
  // every link that meet `clip`; highlighting the segments of some links; every segment back to
  // pen width 1 and its road class colour (reads the user settings; AccessError without them).
  // With the notes of this painting's DrawSegmentOutlines (Visible), the segments it read are not
  // read again.
  void DrawSegments(platform::IDrawContext& dc, const CPoint& origin, double scale,
                    const CSegmentPassNotes* notes = nullptr, CNetworkDrawState* state = nullptr) const;
  void DrawLinks(platform::IDrawContext& dc, const CPoint& origin, double scale, const CRect& clip,
                 DrawPrimitives primitives = DrawPrimitives::All, CNetworkDrawState* state = nullptr) const;
  // CSegment::DrawWithOutline for each of the segments in order (CollectSegmentsInRect gives the
  // visible ones); the same primitives, with the next segments' memory asked for ahead. Notes, when
  // given, take what the later DrawSegments of the same painting needs of the segments read.
  void DrawSegmentOutlines(const std::vector<CSegment*>& segments, platform::IDrawContext& dc, const CPoint& origin,
                           double scale, bool withRightEdge, DrawPrimitives primitives = DrawPrimitives::All,
                           CSegmentPassNotes* notes = nullptr, CNetworkDrawState* state = nullptr) const;
  // The same for CLink::Draw (the lines drawn recorded in the state, for PickLink) and for
  // CNode::Draw (not selected).
  void DrawLinkLines(const std::vector<CLink*>& links, platform::IDrawContext& dc, const CPoint& origin,
                     double scale, CNetworkDrawState* state = nullptr) const;
  void DrawNodeCircles(const std::vector<CNode*>& nodes, platform::IDrawContext& dc, const CPoint& origin,
                       double scale) const;
  // How the view's drawing state shows segments: the segments of the links with those ids at pen
  // width 2 in the colour; every segment at width 1 in its road class colour.
  void HighlightLinks(const std::vector<int>& linkIds, COLORREF colour, CNetworkDrawState& state) const;
  void ResetSegmentDisplay(CNetworkDrawState& state) const;
  // ResetSegmentDisplay, then DrawSegmentOutlines(segments, with right edges, Visible, notes): how
  // the view paints them first.
  void ResetDisplayAndDrawSegmentOutlines(const std::vector<CSegment*>& segments, platform::IDrawContext& dc,
                                          const CPoint& origin, double scale, CSegmentPassNotes* notes,
                                          CNetworkDrawState& state) const;

  // ===== picking (draw/TrafficNetworkPick.cpp) ============================================
  // Points in world metres, except the device point of PickControlDevice. Where several nodes or
  // several segments are hit the user chooses one by id (platform::UserDialogs().ChooseElement);
  // a cancelled or empty choice gives none. Other kinds give the first hit in list order.
  //
  // A spatial index (built on first use) keeps picks under a millisecond on city networks. It is
  // built again after the revision number changed (GetRevision): geometry moved by writing an
  // element's fields directly is seen after the next operation, so editors move through the
  // operations (MoveNode, MoveOutlinePoint, ...).
  CNode* PickNode(const CDoublePoint& p, double scale, bool wide);
  CSegment* PickSegment(const CDoublePoint& p);
  // The first link whose line, as last drawn into the view's drawing state, passes within
  // `halfWidth` metres (a link not drawn since the network last changed lies on the world origin).
  CLink* PickLink(const CDoublePoint& p, double halfWidth, const CNetworkDrawState& state);
  CLaneRef PickLane(const CDoublePoint& p);
  CSensor* PickSensor(const CDoublePoint& p);
  CControlDeviceRef PickControlDevice(const CDoublePoint& devicePoint, const CPoint& origin, double scale);
  CZone* PickZone(const CDoublePoint& p);
  // The downstream segment of `upstream` whose movement line passes within 2 m of the point.
  CSegment* PickSegmentMovement(const CSegment& upstream, const CDoublePoint& p) const;
  // The outbound link of the node whose movement from `upstream` passes within 2 m of the point.
  CLinkRef PickLinkMovement(const CNode& node, const CLink& upstream, const CDoublePoint& p) const;

  // What a view rectangle shows, in list order, found through the index: segments for which
  // CSegment::IntersectsRect holds, nodes whose position lies in it (edges included), and links
  // with both nodes whose node-to-node line, widened by `margin` metres, meets it.
  void CollectSegmentsInRect(const CRect& rect, std::vector<CSegment*>& out);
  void CollectNodesInRect(const CRect& rect, std::vector<CNode*>& out);
  void CollectLinksInRect(const CRect& rect, double margin, std::vector<CLink*>& out);
  // Where the edits since `revision` changed what a picture shows, as a world box (empty when
  // nothing), and whether a name may be drawn there: see CNetworkSpatialIndex::ChangedAreaSince.
  // False when it cannot be told.
  bool ChangedAreaSince(std::uint64_t revision, CWorldBox& area, bool& named) const;

  // The default PCE column keys and table.
  static std::vector<int> DefaultPceColumnKeys();
  static CGradeLengthPceTable DefaultGradeLengthPceTable();

 private:
  // Where an element of a kind is kept; the templates in the .cpp files work on any kind.
  template <class T>
  struct Store {
    CElementList<T>& list;
    CElementIndex<T>& index;
    network_detail::ShadowMap<T>& shadow;
  };
  Store<CNode> NodeStore() { return {nodes, nodeIndex, shadowNodes_}; }
  Store<CLink> LinkStore() { return {links, linkIndex, shadowLinks_}; }
  Store<CSegment> SegmentStore() { return {segments, segmentIndex, shadowSegments_}; }
  Store<CLane> LaneStore() { return {lanes, laneIndex, shadowLanes_}; }
  Store<CLaneGroup> LaneGroupStore() { return {laneGroups, laneGroupIndex, shadowLaneGroups_}; }
  Store<CSensor> SensorStore() { return {sensors, sensorIndex, shadowSensors_}; }
  Store<CControlDevice> DeviceStore() { return {controlDevices, controlDeviceIndex, shadowDevices_}; }
  Store<CSignalController> ControllerStore() {
    return {signalControllers, signalControllerIndex, shadowControllers_};
  }
  Store<CLoader> LoaderStore() { return {loaders, loaderIndex, shadowLoaders_}; }
  Store<CZone> ZoneStore() { return {zones, zoneIndex, shadowZones_}; }

  // A new revision number (GetRevision): every operation that changes the network makes one.
  // Touch: a change not told element by element (the change log restarts). TouchDetails: a change
  // of what nothing derived from the network reads (lane connections, signal timings, attributes),
  // which a picture may show (GetDrawnDetailsRevision). TouchData: one that no picture shows
  // either (ids handed out, the extents, tables). Note*: one element added, removed (after it was
  // erased; its removal is also told to the element observers) or changed.
  void Touch();
  void TouchDetails() noexcept;
  void TouchData();
  void NoteAdded(ENetworkElementKind kind, CNetworkElement& element);
  void NoteRemoved(ENetworkElementKind kind, std::uint32_t ordinal, const void* address, int id);
  void NoteChanged(ENetworkElementKind kind, const CNetworkElement* element) noexcept;
  // Stores a copy of the element at the end of its list with its list ordinal, and notes it.
  template <class T>
  T* StoreElement(Store<T> store, const T& element, ENetworkElementKind kind);
  // Erases the element at the position (with its index entry) and notes its removal.
  template <class T, class Pos>
  void EraseElement(Store<T> store, Pos position, ENetworkElementKind kind);
  // The next list ordinal; when they run out, every stored element is numbered again in list order.
  std::uint32_t TakeListOrdinal();
  void RenumberListOrdinals();
  // Held by every operation that removes elements: the removals are told to the observers once
  // the outermost operation is over (a removal outside any is told at once).
  class CRemovalBatch {
   public:
    explicit CRemovalBatch(CTrafficNetwork& net) : net_(net) { ++net_.removalDepth_; }
    ~CRemovalBatch() {
      if (--net_.removalDepth_ == 0) net_.TellRemovals();
    }
    CRemovalBatch(const CRemovalBatch&) = delete;
    CRemovalBatch& operator=(const CRemovalBatch&) = delete;

   private:
    CTrafficNetwork& net_;
  };
  void TellRemovals();
  void TellContentsReplaced();

  bool SplitLastSegmentLaneGroups(CSegment& segment);
  // A link whose freshLink is set loses its segments to the first one drawn on it.
  void ClearFreshLinkSegments(CLink& link);
  // Puts a stored segment at the end of the link's segments, or at the front.
  void PlaceInLink(CLink& link, CSegment* stored, bool append);
  // Stores a drawn segment, puts it in the link (PlaceInLink), then gives it its lane groups and
  // lanes, which regenerates the link's lane connections.
  void PlaceDrawnSegment(CLink& link, const CSegment& segment, bool append);
  // Makes the segment's lane groups match its laneGroupCount (removing from the end, adding with
  // fresh pool ids); UpdateSegmentLaneGroups without the regeneration of connections.
  void ResizeSegmentLaneGroups(CSegment& segment);
  // The segments whose lanes the neighbour walk of a lane delete looks at: the previous segment of
  // the link, or the last segments of the links arriving at its upstream node.
  static std::vector<CSegment*> SegmentsLeadingInto(const CSegment& segment);
  // Every stored loader of the node (by address), also those a later duplicate id hides.
  std::vector<CLoader*> LoadersOfNode(const CNode* node) const;
  // Erase one element with its id; nothing else is touched.
  void EraseSignalControllerOnly(CSignalController* controller);
  void EraseControlDeviceOnly(CControlDevice* device);
  void EraseLoaderOnly(CLoader* loader);
  // Drops the movements naming the segment from the controllers of the segments that lead into it.
  void ScrubSegmentMovements(const CSegment* segment);
  void EraseTurnProhibitor(CTurnProhibitorPosition position);
  // The network correction's comparison: what it may change, as it was (TrafficNetworkCorrection.cpp).
  struct CCorrectionBefore;
  void CompareWithBefore(const CCorrectionBefore& before, CCorrectionReport& report) const;
  // Puts every element the correction may have written back as it was.
  void RestoreBefore(const CCorrectionBefore& before);
  // Rebuilds both turn-prohibition indexes from the list (after link ids changed).
  void RebuildTurnProhibitorIndexes();

  INetworkViewObserver* highlightView = nullptr;  // not owned; survives reset
  std::vector<INetworkElementObserver*> elementObservers_;  // not owned; survive reset
  // Those listening as removals are told (TellRemovals), with room for all kept as they register.
  std::vector<INetworkElementObserver*> removalListeners_;
  std::vector<CRemovedElement> pendingRemovals_;
  int removalDepth_ = 0;
  bool tellingRemovals_ = false;
  CNetworkChangeLog changeLog_;
  // Period start (s since midnight) -> cycle length in units of 300 s; reset keeps it.
  std::map<int, double> periodCycleUnits;
  double cycleUnitLowerBound = 0.0;
  double cycleUnitUpperBound = 0.0;
  std::atomic<std::uint64_t> revision_{0};
  std::atomic<std::uint64_t> structureRevision_{0};
  std::atomic<std::uint64_t> drawnDetailsRevision_{0};
  // Above 0 while a command that finds out afterwards whether it changed anything works
  // (CorrectNetwork): the values it writes into elements move no revision and log no change; it
  // touches once at its end, where something changed. Elements added or removed are told at once.
  int revisionHold_ = 0;

  // The spatial index and element arrays of picking and drawing, made on first use; a cache, so
  // const operations may fill it (draw/TrafficNetworkPick.cpp).
  CNetworkSpatialIndex& SpatialIndex() const;
  mutable std::shared_ptr<CNetworkSpatialIndex> spatialIndex_;
};
