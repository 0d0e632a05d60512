#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/RandomStream.h"
#include "core/SimTime.h"
#include "dtainput/Incident.h"
#include "paths/PathRecord.h"
#include "platform/Types.h"
#include "supply/ComponentArray.h"
#include "supply/Packet.h"
#include "supply/SimLane.h"
#include "supply/SimLaneGroup.h"
#include "supply/SimLink.h"
#include "supply/SimLoader.h"
#include "supply/SimNode.h"
#include "supply/SignalStepCache.h"
#include "supply/SimSegment.h"
#include "supply/TripTally.h"

class CDtaParams;
class CRunFeedback;
class CTrafficNetwork;
class CPacketStore;
class CRoutingGraph;
class CPathTable;
class CMoeStore;
class CDestinationPaths;
struct CSegmentTrafficAttr;
struct CSpeedDensityParams;
class CSurveillanceData;
class CTimeInterval;
class IEnRouteChooser;
class CNetworkDrawState;
class CSimulationPicture;
class IMoeIntervalCollector;
namespace platform {
class IDrawContext;
}

// The supply side of the DTA engine. It holds one simulation component for every lane, lane
// group, link, loader, node, segment and sensor of the road network, moves the packets of the
// packet store through them over an update/advance time loop, applies incidents and feeds the MOE
// store. Units: seconds (the current time in seconds since midnight), metres, m/s, vehicle units.
//
// The simulator owns its components and never a packet: the store owns packets, components link
// them, and a packet the store destroys leaves its component first. Every random draw comes from
// the platform's streams; SetRandomSeed makes runs repeat bit for bit, and without it they are
// seeded from the clock.
class CSupplySimulator {
 public:
  static constexpr double kQueueSpacing = 5.5;
  static constexpr double kUnitSize = 5.0;
  static constexpr double kFloor = 1e-6;

  // Run modes: estimation, prediction and calibration runs; the historical-OD animation; the
  // animation of internal random demand; the output runs.
  enum : std::int16_t { kRunEstimation = 0, kRunHistoricalAnimation = 2, kRunRandomAnimation = 3, kRunOutput = 4 };

  CSupplySimulator();
  virtual ~CSupplySimulator();
  CSupplySimulator(const CSupplySimulator&) = delete;
  CSupplySimulator& operator=(const CSupplySimulator&) = delete;

  // ---- object and component build ----
  void Init(CDtaParams* params, CTrafficNetwork* network, CPacketStore* store, CRoutingGraph* graph,
            CPathTable* paths, CMoeStore* moe, IEnRouteChooser* enRoute, CSurveillanceData* surveillance,
            IMoeIntervalCollector* moeManager);
  void BuildComponents();
  void LoadSegmentParameters();
  // Forgets every component, incident and packet link; the pieces incidents split off rejoin the
  // network first (the network must still be there, as it is for the DTA set's release, which
  // may come after an edit the simulation does not follow: see RejoinPiecesInNetwork).
  void Clear();
  void ClearTraffic();
  void ClearLoaders();
  void ResetComponents(double t);
  // Where a run is told what it cannot simulate; may be null. Run also stops at the next advance
  // once the feedback asks to stop; the caller then drops the window's results.
  void SetRunFeedback(CRunFeedback* feedback) { feedback_ = feedback; }
  CRunFeedback* GetRunFeedback() const { return feedback_; }
  // A fixed seed for every random stream of the simulator (and the calling thread's C generator);
  // none: the clock, as a run without it.
  void SetRandomSeed(std::optional<std::int32_t> seed) { seed_ = seed; }
  // The speed-density values of road classes 0.. (one record each) for the simulation segments
  // of those classes, as a calibration tries them; classes without a record keep their values.
  void ApplySpeedDensityRecords(const std::vector<CSpeedDensityParams>& byRoadClass);

  // ---- time loop ----
  // Duration / U updates of A-second advance steps from `start`. A duration of 0 or less, a step
  // length of 0 or less, or an advance step longer than the update simulates nothing and says so
  // (the loop would otherwise count a negative length as billions of updates, or leave every
  // packet where it stands).
  void Run(unsigned start, double duration, double updateInterval, double advanceInterval, double epsilon);
  void BeginUpdate();
  void Advance();
  void EndUpdate();
  // Whether the next BeginUpdate may split or join the network's segments: an incident starts
  // short of its segment's end, one ends (its pieces may rejoin), or split pieces rejoin. Never
  // false when it does; a caller that lets another thread read the network steps such an update
  // where the network's readers are.
  bool NetworkChangeDue() const;

  // ---- packet movement ----
  void MoveNodePackets();
  void MoveLinkPackets();
  void MovePacket(CPacket* packet);
  void MovePacketAms(CPacket* packet);
  void ChooseNextLink(CPacket* packet);
  void ChooseNextLinkEnRoute(CPacket* packet);

  // ---- loaders and internal demand ----
  void ReleaseLoaderPackets();
  void ReleaseRandomDemand();
  void StartRandomDemand(int duration);
  // The internal demand: from every loader 3500 draws of another loader. A draw whose destination
  // no link out of its origin has a path to makes no packet; it is counted
  // (GetWindowTrips().withoutPath) after it has drawn its departure, so that the others draw alike.
  void GenerateRandomPackets(int duration);
  // Some link out of the node has a path towards the node `destination`.
  bool HasPathFrom(const CSimNode* node, int destination) const;
  bool CanEnterSegment(const CSimSegment& segment, double entryTime, double units) const;
  bool HasRoom(const CSimSegment& segment) const { return segment.Room >= 1.0; }

  // ---- anisotropic step ----
  void AmsStep();
  void UpdateLinkSpeeds(CSimLink& link);
  CSimSegment* NextSegmentComponent(const CSimSegment& segment) const;
  CSimSegment* NextSegmentOnWay(CPacket* packet);

  // ---- incidents ----
  void LoadIncidents();
  void InsertIncident(const CIncident& incident);
  void CancelIncident(int segmentId);
  void RemoveIncident(int segmentId);
  void SetLaneGroupCapacity(CSimLaneGroup& group, int period, double factor) const;
  const CIncident* FindIncident(const CSimSegment& segment) const;
  const CIncident* FindIncidentOfLaneGroup(const CSimLaneGroup& group) const {
    const CSimSegment* segment = segments_.Find(group.SegmentId);
    return segment != nullptr ? FindIncident(*segment) : nullptr;
  }
  // The incidents in force, in the order they were inserted.
  std::vector<const CIncident*> IncidentsInForce() const;
  std::size_t GetIncidentCount() const { return incidents_.size(); }
  // The pieces an incident split off its segment are the simulation's own, not the user's (a split
  // the view asks for, OnSegmentSplit, is the user's and stays): they rejoin the segment before
  // them once their incident has gone (ended and the upstream piece empty, or cancelled: at once),
  // and whatever ends the simulation (Clear) rejoins them first, so that the network is left as
  // the user made it.
  bool HasIncidentPieces() const { return !incidentPieces_.empty(); }
  // The user's segment a piece belongs to: the segment before it that no incident split off (the
  // one it rejoins, with the pieces between them); -1 when the segment is no such piece.
  int UsersSegmentOfPiece(int segmentId) const;
  // The segment whose incident in force split the piece off (where 取消事件 ends it); -1 when
  // that incident has ended (the piece rejoins once the segment before it is empty) or the
  // segment is no piece.
  int IncidentSegmentOfPiece(int segmentId) const;

  // ---- the user's network for a while (SupplySimulatorUsersNetwork.cpp) ----
  // A save or an export writes the user's network, without the pieces. SetNetworkAside puts it in
  // the network's place: a copy of the network with every piece rejoined, while the network the
  // simulation steps is set aside whole, every element at its address and untouched (its
  // components and incidents point at them). TakeNetworkBack puts that network back: the
  // simulation is exactly as it was (the same pieces, incidents, packets) and steps on as if
  // nothing had happened. Nothing may step or change the simulation in between. Clear takes the
  // network back first and then rejoins the pieces in place, so that a simulation released
  // meanwhile (a save past its gate) leaves the user's network in the elements everyone else
  // points at. SetNetworkAside does nothing (false) without pieces or while it is aside already.
  bool SetNetworkAside();
  void TakeNetworkBack();
  bool IsNetworkAside() const { return networkAside_ != nullptr; }

  // ---- windows, traffic state, statistics ----
  void StartWindow(const CTimeInterval& window, bool clearTraffic);
  void ResetPacketCursor() { cursorSet_ = false; }
  void RemoveWaitingPackets();
  void SaveTrafficState();
  void RestoreTrafficState();
  // The segments' speeds in segment order, which a window's node order follows and its first
  // steps read: runs that must not depend on what ran before them (the SPSA evaluations) start
  // from the same speeds. Setting takes as many as there are segments.
  void GetSegmentSpeeds(std::vector<double>& out) const;
  void SetSegmentSpeeds(const std::vector<double>& speeds);
  void CollectSnapshot();
  int CountVehicles() const;
  void ResetDelayStatistics();
  double GetAverageDelay() const;
  double GetResidualDelay();
  void RecordSensorData();
  void RebuildSensorOrder();
  void RecordSegmentTravelTimes();
  // The ratio of the path table's time to the observed time of each leg of a route, per link of
  // the leg (0 where the observation is below 1e-6); empty unless there is one node more than
  // there are observations.
  std::unordered_map<int, double> ColourRouteByTravelTimeRatio(const std::vector<int>& nodeIds,
                                                               const std::vector<double>& observed) const;
  // The observed speed (m/s) of each leg of a route, per link of the leg: the length of the path
  // table's path of the leg over its observed time (0 where the observation is below 1e-6), the
  // value ColourLinksByValue colours on the speed scale; empty unless there is one node more than
  // there are observations.
  std::unordered_map<int, double> RouteSpeeds(const std::vector<int>& nodeIds, const std::vector<double>& observed) const;
  // Writes the departure times of packets that wait in the loaders into them and puts them in their
  // place in the store (runs end with it, windows begin with it).
  void SettleWaitingDepartures();

  // ---- segment split and merge ----
  void OnSegmentSplit(int segmentId, int newSegmentId, double fraction);
  CSimSegment* SplitSegmentComponent(CSimSegment* segment, int newSegmentId, double fraction);
  void OnSegmentsMerged(int segmentId, int downstreamSegmentId);
  void MergeSegmentComponents(CSimSegment* upstream, CSimSegment* downstream);

  // ---- drawing (SupplySimulatorDraw.cpp) ----
  // On the view's device context with its origin (the whole-metre world point at device (0, 0))
  // and scale (metres per pixel); visible rectangles are in world metres. Whatever is selected into
  // the context is put back. How the segments are to be shown by the view's own segment drawing
  // (speed, density, queue and replay colours) goes to the view's drawing state as measures; the
  // drawing reads the simulation and the network and writes neither.
  // What the drawing shows of the simulation now, into a picture that can be drawn while the
  // simulation goes on (supply/SimulationPicture.h). Observations of a period that `previous`
  // already holds are shared with it. The drawing routines below draw such a picture.
  void TakePicture(CSimulationPicture& picture, const CSimulationPicture* previous = nullptr) const;
  void DrawVehicles(platform::IDrawContext& dc, const CPoint& origin, double scale, const CRect& visible,
                    CNetworkDrawState& state) const;
  void ColourSegmentsBySpeed(CNetworkDrawState& state) const;
  void DrawDensities(platform::IDrawContext& dc, const CPoint& origin, double scale, CNetworkDrawState& state) const;
  void DrawQueueLengths(platform::IDrawContext& dc, const CPoint& origin, double scale,
                        CNetworkDrawState& state) const;
  void DrawIncidents(platform::IDrawContext& dc, const CPoint& origin, double scale) const;
  void DrawGreenMovements(platform::IDrawContext& dc, const CPoint& origin, double scale, const CRect& visible) const;
  // Link id -> speed in m/s.
  void ColourLinksByValue(const std::unordered_map<int, double>& values, CNetworkDrawState& state) const;

  // ---- components and counts ----
  CSimLane* FindLane(int id) const { return lanes_.Find(id); }
  CSimLaneGroup* FindLaneGroup(int id) const { return laneGroups_.Find(id); }
  CSimLaneGroup* FindPartialLaneGroup(int id) const;
  CSimLink* FindLink(int id) const { return links_.Find(id); }
  CSimLoader* FindLoader(int id) const { return loaders_.Find(id); }
  CSimNode* FindNode(int id) const { return nodes_.Find(id); }
  CSimSegment* FindSegment(int id) const { return segments_.Find(id); }
  CSimSensor* FindSensor(int id) const { return sensors_.Find(id); }
  const CComponentArray<CSimSegment>& Segments() const { return segments_; }
  const CComponentArray<CSimLane>& Lanes() const { return lanes_; }
  const CComponentArray<CSimLaneGroup>& LaneGroups() const { return laneGroups_; }
  const CComponentArray<CSimLink>& Links() const { return links_; }
  const CComponentArray<CSimLoader>& Loaders() const { return loaders_; }
  const CComponentArray<CSimNode>& Nodes() const { return nodes_; }
  const CComponentArray<CSimSensor>& Sensors() const { return sensors_; }
  const std::vector<int>& NodeOrder() const { return nodeOrder_; }
  // Packets on segments, in lanes and handed to links; waiting in loaders; that left the network.
  std::size_t CountPacketsInNetwork() const;
  std::size_t CountWaitingPackets() const;
  std::uint64_t GetArrivedCount() const { return arrivedCount_; }
  // What the window under way did with its trips since StartWindow (or StartRandomDemand).
  CWindowTrips GetWindowTrips() const;
  // Where the packets stand now: in the network, waiting at their loaders with a first link or
  // without one.
  CTripsLeft CountTripsLeft() const;
  // Packets the loaders released since the current window started, per (origin node, destination
  // node); a pair that released none is missing (counts 0).
  double GetLoadedCount(int originNode, int destinationNode) const;
  const std::unordered_map<std::uint64_t, double>& LoadedCounts() const { return loadedCounts_; }
  static std::uint64_t LoadedKey(int originNode, int destinationNode) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(originNode)) << 32) |
           static_cast<std::uint32_t>(destinationNode);
  }
  // Sums of the times packets entered and left the network (their difference, once the network is
  // empty, is the vehicle time simulated).
  double GetEntryTimeSum() const { return entryTimeSum_; }
  double GetExitTimeSum() const { return exitTimeSum_; }
  double GetLastExitTime() const { return lastExitTime_; }
  double GetTotalDelay() const { return totalDelay_; }
  int GetTraversalCount() const { return traversalCount_; }

  int Duration = 0;
  int UpdateInterval = 0;
  int AdvanceInterval = 0;
  CSimTime Clock;
  double CurrentTime = 0.0;
  bool UseAmsModel = true;
  std::int16_t RunMode = kRunEstimation;

 private:
  // Where a packet stands when a move begins.
  struct MoveContext {
    CPacket* packet = nullptr;
    CSimLane* lane = nullptr;
    CSimLaneGroup* group = nullptr;
    CSimSegment* segment = nullptr;
    double x = 0.0;  // position at the start of the move, at most 1
    double u = 0.0;  // time used at the start of the move
    double remaining = 0.0;
    double pendingBefore = 0.0;
    bool ams = false;
  };
  // Per lane of a segment in the anisotropic step: the queue, nearest the end first, with running
  // unit sums and the two cursors of the window walks.
  struct QueueWindow {
    CSimLane* lane = nullptr;
    std::vector<CPacket*> packets;
    std::vector<double> sums;  // sums[i] = units of packets[0 .. i)
    std::size_t cursor = 0;
    std::size_t stop = 0;
  };
  // A segment's packets near its entry for this step's anisotropic step: a stretch of the step's
  // shared lists (the packets from the downstream end, and the units from each to the upstream end).
  struct NearWindow {
    std::uint64_t stamp = 0;
    std::uint32_t begin = 0;
    std::uint32_t count = 0;
    std::uint32_t suffixBegin = 0;
  };

  // Component build.
  void LinkComponents();
  void CopySegmentParameters(CSimSegment& component, const CSegmentTrafficAttr& a) const;
  void RefreshLaneLinks(CSimLane& lane);
  void RefreshLaneGroupLinks(CSimLaneGroup& group);
  void RefreshSegmentSensors(CSimSegment& segment);
  void ComputeNodeOrder();
  std::int32_t StreamSeed();
  void SeedCGenerator();

  // One update and step.
  void UpdateLaneGroupBlocking(CSimLaneGroup& group);
  bool IsLaneBlocked(const CSimLane& lane) const;
  void ApplySignalController(int controllerId);
  void PrepareLaneGroup(CSimLaneGroup& group);
  double SumSegmentCapacity(const CSimSegment& segment) const;
  void RejoinSplitSegments();
  // An incident's piece that rejoins the segment before it now, with that segment, or none: neither
  // carries an incident in force, and (unless `evenWithTraffic`) the upstream one is empty.
  std::pair<CSimSegment*, CSimSegment*> RejoiningPair(bool evenWithTraffic) const;
  // Rejoins such pieces one pair after the other (each merge may free what another pair named).
  void RejoinPieces(bool evenWithTraffic);
  // An incident's piece and the segment the simulation has before it in their link: the one it
  // was split off, or what the simulation's own splits and merges made of it since.
  struct PieceJoint {
    int pieceId = -1;
    int beforeId = -1;
  };
  // The rejoin of Clear and SetNetworkAside, on a network alone: an edit the simulation does not
  // follow may have removed what its components point at, so each piece (in the order they were
  // split off) is looked up in the network by id, and rejoins the segment before it where that is
  // still the segment the simulation had there (or what an earlier rejoin merged it into), however
  // the edit moved their ends. Where the two no longer meet as the split left them, the rejoined
  // segment is made whole from its left edge, as a move of its end makes it.
  static void RejoinPiecesInNetwork(CTrafficNetwork& network, const std::vector<PieceJoint>& pieces);
  // Read from the components' own lists, never from the network elements they point at.
  std::vector<PieceJoint> IncidentPieceJoints() const;
  void SetClock(int secondsOfDay);
  // (t truncated - the clock's time of day) is a multiple of max(U, 60).
  bool IsMeasurementTime() const;

  // Activity: which links and nodes have packets, so that a step passes over the idle ones.
  void WireActivityCells();
  void RankNodes();
  // D's node-entry mark: the node at the end of its link has been visited in this step's node pass.
  bool IsEntryMarked(const CSimSegment& segment) const;
  void NoteEntering(CSimLink& link, bool wasEmpty);
  void RenewBlockedMovements();

  // Movement.
  bool MoveOne(CPacket* packet, bool ams);
  bool MoveMoving(MoveContext& c);
  bool MoveQueued(MoveContext& c);
  bool MoveAtConstantSpeed(MoveContext& c);
  bool MoveTowardsQueue(MoveContext& c);
  bool MoveBehindQueue(MoveContext& c, double tail);
  void AdvanceInQueue(CPacket* packet, CSimLane* lane, CSimLaneGroup* group, CSimSegment* segment);
  void JoinQueue(CPacket* packet, CSimLane* lane, CSimLaneGroup* group, CSimSegment* segment);
  // Gives false when the packet left the network (it may no longer exist).
  bool TransferPacket(double a, CPacket* packet, CSimLane* lane, CSimLaneGroup* group, CSimSegment* segment);
  void ExitNetwork(CPacket* packet, CSimLane* lane, CSimSegment* segment);
  void RemovePacket(CPacket* packet);
  CSimLaneGroup* NextLaneGroup(CPacket* packet, CSimLane* lane, CSimSegment* segment);
  // The next link by the en-route choice when the run allows it, else by the path table.
  void ChooseNext(CPacket* packet);
  CSimLaneGroup* PartialIfReaching(CSimLaneGroup* group, int linkId) const;
  double RateOf(const CSimLaneGroup& group) const;
  double SpeedCap(const CPacket& packet, const CSimSegment& segment, double v) const;
  CSimSegment* SegmentOf(const CSimLaneGroup& group) const { return segments_.Find(group.SegmentId); }
  CSimSegment* SegmentOfLane(const CSimLane& lane) const;
  bool IsLastSegment(const CSimSegment& segment) const;
  // Credits the sensors of the segment between the positions the packet covered in this move (the
  // end included when it left the segment).
  void CreditSensors(const CPacket* packet, const CSimSegment* segment, const CSimLaneGroup* group, double to,
                     bool left);
  // The packet leaves the segment at offset a: delay statistics, traversal record, the lane or
  // segment lets go of it, the lane group meters it.
  void LeaveSegment(double a, CPacket* packet, CSimLane* lane, CSimLaneGroup* group, CSimSegment* segment);
  bool CanAcceptPacket(const CSimSegment& next, const CPacket& packet, const CSimLane& lane, bool linkChange) const;
  void EnterSegment(CPacket* packet, CSimSegment* segment, double entryTime);
  double LastPacketSpeed(const CSimSegment& segment) const;

  // Loaders.
  void ReleaseGroup(CSimLoader& loader, CWaitingGroup& group);
  // The loader's admission time for the segment, not earlier than now (the loader keeps it so).
  double AdmissionTime(CSimLoader& loader, const CSimSegment& segment);
  // The packet enters the segment from the loader at the entry time.
  void Admit(CSimLoader& loader, CPacket* packet, CSimSegment* segment, double entryTime);

  // Anisotropic step.
  void PrepareQueueWindows(const CSimSegment& segment);
  QueueWindow* QueueWindowOf(const CSimLane* lane);
  double SumQueueBetween(QueueWindow& w, double upper, double lower);
  NearWindow& NearWindowOf(CSimSegment& segment);
  double SumNear(NearWindow& w, double bound);

  // Incidents.
  struct IncidentEntry {
    CIncident incident;
    bool inForce = false;  // its start has come and it acts on its segment's lane groups
    int pieceId = -1;      // the piece its split made, while it stands
  };
  void ApplyIncident(IncidentEntry& entry);
  void StartDueIncidents();
  void SplitForIncident(IncidentEntry& entry, CSimSegment& segment);

  // Split and merge.
  // The split of SplitSegmentComponent: the new downstream piece, or null when nothing was split.
  CSimSegment* SplitOff(CSimSegment* segment, double fraction);
  CSimSegment* PreviousSegmentComponent(const CSimSegment& segment) const;
  CSimLane& AddLaneComponent(const CLane& lane);
  void RefreshLinkDistances(CSimLink& link);

  CDtaParams* params_ = nullptr;
  CRunFeedback* feedback_ = nullptr;
  CTrafficNetwork* network_ = nullptr;
  CPacketStore* store_ = nullptr;
  CRoutingGraph* graph_ = nullptr;
  CPathTable* paths_ = nullptr;
  CMoeStore* moe_ = nullptr;
  IEnRouteChooser* enRoute_ = nullptr;
  CSurveillanceData* surveillance_ = nullptr;
  IMoeIntervalCollector* moeManager_ = nullptr;

  std::list<IncidentEntry> incidents_;
  std::unordered_map<int, std::list<IncidentEntry>::iterator> incidentIndex_;
  CComponentArray<CSimLane> lanes_;
  CComponentArray<CSimLaneGroup> laneGroups_;
  // A lane group some of whose lanes are blocked gets a second component holding the others.
  std::unordered_map<int, std::unique_ptr<CSimLaneGroup>> partialLaneGroups_;
  CComponentArray<CSimLink> links_;
  CComponentArray<CSimLoader> loaders_;
  CComponentArray<CSimNode> nodes_;
  std::vector<CPacket> savedState_;
  std::vector<int> savedWaiting_;  // ids of the packets that waited in loaders when the state was saved
  CComponentArray<CSimSegment> segments_;
  CComponentArray<CSimSensor> sensors_;
  std::set<int> sensorOrder_;
  CPacketRef packetCursor_;
  std::vector<int> nodeOrder_;
  std::vector<CSimNode*> nodeOrderComponents_;
  bool cursorSet_ = false;

  int traversalCount_ = 0;
  double totalDelay_ = 0.0;
  double residualDelay_ = 0.0;
  std::uint64_t arrivedCount_ = 0;
  // The window under way (GetWindowTrips): packets taken in, the arrivals before it started, the
  // internal demand that found no path.
  std::uint64_t windowTakenIn_ = 0;
  std::uint64_t windowArrivedBefore_ = 0;
  std::uint64_t windowWithoutPath_ = 0;
  double entryTimeSum_ = 0.0;
  double exitTimeSum_ = 0.0;
  double lastExitTime_ = 0.0;

  int clockSecondsOfDay_ = 0;
  std::vector<int> controllerIds_;
  CSignalStepCache signalSteps_;
  std::optional<std::int32_t> seed_;
  std::unordered_map<std::uint64_t, double> loadedCounts_;
  CRandomStream crossingStream_;
  std::int32_t stepSeed_ = 0;

  // Buffers kept between steps so that the passes allocate nothing once they have grown.
  std::vector<CPacket*> crossing_;
  std::vector<CSimLink*> candidates_;
  std::vector<CPacket*> blocked_;
  std::vector<CPacket*> ahead_;
  std::vector<CPacket*> entering_;
  std::vector<CPacket*> sorted_;
  std::vector<double> sortedSums_;
  std::vector<QueueWindow> queueWindows_;
  std::vector<NearWindow> nearWindows_;  // by segment slot
  std::vector<CPacket*> nearPackets_;
  std::vector<double> nearSuffix_;
  std::vector<CPacket*> nearScratch_;
  int nextSegmentSlot_ = 0;
  // The pieces incidents split off, in the order they were made, until they rejoin (across
  // window starts: the reset clears their marks, not this list).
  std::vector<CSimSegment*> incidentPieces_;
  // The network the simulation steps while the user's is in its place (SetNetworkAside).
  std::unique_ptr<CTrafficNetwork> networkAside_;
  std::uint64_t amsStamp_ = 0;
  // The path sets of each destination node, by node id (looked up once per window): the flat
  // arrays themselves, so that a packet's next link costs the reads of its own offset and pair and
  // not those of the sets' object as well.
  struct DestinationView {
    const std::uint32_t* offsets = nullptr;
    const CPathPair* pairs = nullptr;
    int linkCount = 0;
    bool known = false;
  };
  const DestinationView& PathsTowards(int destination);
  void PrefetchPathPair(const CPacket& packet) const;
  // By destination node id up to about twice the number of nodes (one array access per packet
  // step, as for a network numbered 0, 1, 2 ...), by hash for a larger id: storage follows the
  // number of nodes whatever their ids.
  std::vector<DestinationView> destinationViews_;
  std::unordered_map<int, DestinationView> farDestinationViews_;

  // Per link (by list position) the packets moving on it and queued on it; per node (by its place
  // in the node order) the packets on its incoming links; the links whose blocked movements were
  // recorded in the last step; the links with packets to enter in the link pass, by list position.
  std::vector<int> linkMoving_;
  std::vector<int> linkQueued_;
  std::vector<int> nodeLoad_;
  std::vector<CSimLink*> blockedLinks_;
  std::vector<CSimLaneGroup*> blockedGroups_;  // lane groups with blocked lanes after the last update
  std::vector<CSimLaneGroup*> wereBlocked_;
  std::uint64_t updateStamp_ = 0;
  std::vector<int> enteringLinks_;
  std::vector<int> enteringLater_;
  int passRank_ = -1;
  bool inLinkPass_ = false;
  int linkPassPosition_ = -1;
  std::uint64_t stepStamp_ = 1;

  // Where and when the current move began (saved around a move that continues on the next segment).
  double moveFrom_ = 0.0;
  double moveFromTime_ = 0.0;
};
