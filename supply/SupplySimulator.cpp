/*
 * Builds the simulation's own components from the traffic network, ties them together and prepares
 * them for each simulated window. Init stores the inputs and calls BuildComponents, which empties
 * the simulator, adds a component per network element, resolves the references by id and finally
 * hands the components pointers into shared counter arrays. ResetComponents starts a window and
 * ends by ranking the nodes, on which the load per node and the marking of entries depend. Clear
 * undoes the build and also rejoins segments split for incidents, so it works on the network as
 * well as on the simulator.
 */
#include "supply/SupplySimulator.h"

#include <algorithm>
#include <climits>
#include <ctime>

#include "dtainput/DtaParams.h"
#include "network/TrafficNetwork.h"
#include "paths/RoutingGraph.h"
#include "platform/CRand.h"
#include "supply/PacketStore.h"

CSupplySimulator::CSupplySimulator() { incidentIndex_.reserve(100); }

// Clear reads and may change the network, so a network that is set must still exist when the
// simulator is destroyed.
CSupplySimulator::~CSupplySimulator() { Clear(); }

void CSupplySimulator::Init(CDtaParams* params, CTrafficNetwork* network, CPacketStore* store, CRoutingGraph* graph,
                            CPathTable* paths, CMoeStore* moe, IEnRouteChooser* enRoute,
                            CSurveillanceData* surveillance, IMoeIntervalCollector* moeManager) {
  // A network set aside goes back to the network it came from.
  TakeNetworkBack();
  params_ = params;
  network_ = network;
  store_ = store;
  graph_ = graph;
  paths_ = paths;
  moe_ = moe;
  enRoute_ = enRoute;
  surveillance_ = surveillance;
  moeManager_ = moeManager;
  // Without parameters the model choice stays as it was.
  if (params_ != nullptr) UseAmsModel = params_->UseAmsModel;
  BuildComponents();
}

// Adds components of every kind before linking, because LinkComponents finds them by id across the
// stores and leaves out whatever is not there yet. A null network leaves the simulator empty.
void CSupplySimulator::BuildComponents() {
  Clear();
  if (network_ == nullptr) return;
  for (const CLane& lane : network_->Lanes()) lanes_.Add(lane.id).Id = lane.id;
  for (const CLaneGroup& group : network_->LaneGroups()) laneGroups_.Add(group.id).Id = group.id;
  for (const CLink& link : network_->Links()) links_.Add(link.id).Id = link.id;
  for (const CLoader& loader : network_->Loaders()) {
    // A loader is stored under its node's id, or its own id when it has no node. LinkComponents
    // must look it up by the same rule.
    const int id = loader.node ? loader.node->id : loader.id;
    loaders_.Add(id).Id = id;
  }
  for (const CNode& node : network_->Nodes()) nodes_.Add(node.id).Id = node.id;
  for (const CSegment& segment : network_->Segments()) {
    CSimSegment& s = segments_.Add(segment.id);
    s.Id = segment.id;
    // Clear sets the counter back to 0, so a fresh build numbers the segments 0, 1, 2 and so on in
    // network order.
    s.Slot = nextSegmentSlot_++;
  }
  for (const CSensor& sensor : network_->Sensors()) sensors_.Add(sensor.id).Id = sensor.id;
  LinkComponents();
  WireActivityCells();
}

// Gives each link the addresses of its cells in two flat arrays indexed by its place in links_.
// The arrays must not be resized afterwards without running this again, or the links would write
// through stale pointers.
void CSupplySimulator::WireActivityCells() {
  linkMoving_.assign(links_.Size(), 0);
  linkQueued_.assign(links_.Size(), 0);
  for (std::size_t i = 0; i < links_.Size(); ++i) {
    CSimLink& link = links_[i];
    link.ListPosition = static_cast<int>(i);
    link.movingCell = &linkMoving_[i];
    link.queuedCell = &linkQueued_[i];
    // Starts the cells from the links' present counts, so wiring while traffic is on the links
    // keeps both in agreement.
    linkMoving_[i] = link.Moving;
    linkQueued_[i] = link.Queued;
  }
  for (CSimNode* node : nodes_) {
    node->inLinkPositions.clear();
    // An empty reference is kept as -1, so that entry k here still belongs to entry k of inLinks.
    for (const CSimRef<CSimLink>& link : node->inLinks) node->inLinkPositions.push_back(link ? link->ListPosition : -1);
  }
  for (CSimLane* lane : lanes_) lane->FollowStepClock(&stepStamp_);
  blockedLinks_.clear();
  enteringLinks_.clear();
  enteringLater_.clear();
}

// Gives each node its place in the computed order and rebuilds the load per place. It must follow
// every change of nodeOrderComponents_, since ranks and load cells index into it.
void CSupplySimulator::RankNodes() {
  // Nodes missing from the order keep this value, which marks them as unranked in the loop below.
  for (CSimNode* n : nodes_) n->Rank = INT_MAX;
  for (std::size_t r = 0; r < nodeOrderComponents_.size(); ++r) nodeOrderComponents_[r]->Rank = static_cast<int>(r);
  // The assignment may move the array, so every link gets a new cell pointer, or null, in the loop
  // that follows.
  nodeLoad_.assign(nodeOrderComponents_.size(), 0);
  for (CSimLink* link : links_) {
    const CSimNode* node = link->downstreamNode.Get();
    if (node == nullptr || node->Rank == INT_MAX) {
      link->nodeLoadCell = nullptr;
      continue;
    }
    // Links into the same node share one cell: 3 moving and 2 queued on one link plus 4 moving on
    // another make 9.
    link->nodeLoadCell = &nodeLoad_[static_cast<std::size_t>(node->Rank)];
    *link->nodeLoadCell += link->Moving + link->Queued;
  }
}

// Compares the rank of the node at the link's downstream end with the rank the pass has reached; a
// segment without a link or node counts as unmarked.
bool CSupplySimulator::IsEntryMarked(const CSimSegment& segment) const {
  const CSimLink* link = segment.link.Get();
  const CSimNode* node = link != nullptr ? link->downstreamNode.Get() : nullptr;
  return node != nullptr && node->Rank < passRank_;
}

void CSupplySimulator::CopySegmentParameters(CSimSegment& component, const CSegmentTrafficAttr& a) const {
  component.Alpha = a.alpha;
  component.Beta = a.beta;
  // The network holds km/h and the components m/s: 90 becomes 25.
  component.FreeSpeed = a.freeFlowSpeed / 3.6;
  component.MinSpeed = a.minSpeed / 3.6;
  component.JamDensity = a.jamDensity;
  component.CriticalDensity = a.breakpointDensity;
  component.SirLength = a.sirLength;
}

// Clears the references before testing the network lane, so a lane without one ends up unconnected
// instead of keeping old links. The lane's networkLane must be set beforehand.
void CSupplySimulator::RefreshLaneLinks(CSimLane& lane) {
  const CLane* network = lane.networkLane;
  lane.reachableLinks.clear();
  lane.segment = {};
  lane.connectedSegment = {};
  if (network == nullptr) return;
  lane.LaneGroupId = network->laneGroup ? network->laneGroup->id : -1;
  lane.LaneIndex = static_cast<std::uint8_t>(network->position);
  for (const CLinkRef& l : network->reachableLinks)
    if (CSimLink* link = l ? links_.Find(l->id) : nullptr) lane.reachableLinks.push_back(link);
  if (network->segment) lane.segment = segments_.Find(network->segment->id);
  // Only the first downstream lane decides the connected segment, even if there are several.
  if (!network->downstreamLanes.empty() && network->downstreamLanes.front() &&
      network->downstreamLanes.front()->segment) {
    lane.connectedSegment = segments_.Find(network->downstreamLanes.front()->segment->id);
  }
  lane.RefreshNetworkReach();
}

// Rebuilds the group's lanes and the links they reach from the network, which must not be null
// here. A group no longer in the network ends up with both lists empty.
void CSupplySimulator::RefreshLaneGroupLinks(CSimLaneGroup& group) {
  const CLaneGroup* network = network_->FindLaneGroup(group.Id);
  group.lanes.clear();
  group.reachableLinkIds.clear();
  if (network == nullptr) return;
  for (const CLaneRef& l : network->lanes) {
    if (!l) continue;
    if (CSimLane* lane = lanes_.Find(l->id)) group.lanes.push_back(lane);
    for (const CLinkRef& reach : l->reachableLinks)
      if (reach) group.reachableLinkIds.push_back(reach->id);
  }
  // Lanes of one group often reach the same link, and std::unique drops only neighbouring
  // duplicates, so the sort must come first: 7, 5, 7 becomes 5, 7, 7 and then 5, 7.
  std::sort(group.reachableLinkIds.begin(), group.reachableLinkIds.end());
  group.reachableLinkIds.erase(std::unique(group.reachableLinkIds.begin(), group.reachableLinkIds.end()),
                               group.reachableLinkIds.end());
  group.LaneCount = static_cast<std::int16_t>(network->GetLaneCount());
}

void CSupplySimulator::RefreshSegmentSensors(CSimSegment& segment) {
  // Emptied first, so that a repeated refresh does not list a sensor twice.
  segment.sensors.clear();
  if (segment.networkSegment == nullptr) return;
  for (const CSensorRef& s : segment.networkSegment->sensors) {
    if (!s) continue;
    CSimSensor* sensor = sensors_.Find(s->id);
    if (sensor == nullptr) continue;
    sensor->SegmentId = s->segment ? s->segment->id : (s->lane ? s->lane->id : -1);
    sensor->Position = s->position;
    sensor->LaneId = s->GetLaneId();
    sensor->LaneIndex = s->GetLaneIndex();
    segment.sensors.push_back(sensor);
  }
}

// Resolves the references between components from those between network elements. Lists are
// cleared before they are filled, so it can run again on existing components; an element without a
// component is left out, and lists of components therefore hold no null entries.
void CSupplySimulator::LinkComponents() {
  // The network pointers come first because RefreshLaneLinks reads them.
  for (const CLane& lane : network_->Lanes()) {
    if (CSimLane* c = lanes_.Find(lane.id)) c->networkLane = const_cast<CLane*>(&lane);
  }
  for (CSimLane* lane : lanes_) RefreshLaneLinks(*lane);
  for (const CLaneGroup& g : network_->LaneGroups()) {
    CSimLaneGroup* c = laneGroups_.Find(g.id);
    if (c == nullptr) continue;
    c->SegmentId = g.segment ? g.segment->id : SIM_ID_UNSET;
    c->networkLaneGroup = const_cast<CLaneGroup*>(&g);
    c->SaturationFlow = g.saturationFlow;
    c->NetworkLaneCount = g.GetLaneCount();
    c->BlockedLanes = 0;
    c->Capacity = c->StepCapacity = g.saturationFlow;
    c->LaneGroupFactor = g.greenRatio;
    // The group's rate is the flow per lane times its lanes, 0.5 with 3 lanes giving 1.5. The
    // floor keeps it above zero for a group without flow or lanes.
    c->DischargeRate = std::max(g.saturationFlow * g.GetLaneCount(), kFloor);
    RefreshLaneGroupLinks(*c);
  }
  for (const CLink& l : network_->Links()) {
    CSimLink* c = links_.Find(l.id);
    if (c == nullptr) continue;
    c->Length = l.length;
    // Keeps the network's segment order, on which the distances below, IsLastSegment and
    // NextSegmentComponent rely.
    c->segments.clear();
    for (const CSegmentRef& s : l.segments)
      if (CSimSegment* segment = s ? segments_.Find(s->id) : nullptr) c->segments.push_back(segment);
    c->downstreamLinkIds.clear();
    c->downstreamNode = l.downstreamNode ? nodes_.Find(l.downstreamNode->id) : nullptr;
    if (l.downstreamNode)
      for (const CLinkRef& out : l.downstreamNode->outLinks)
        if (out) c->downstreamLinkIds.push_back(out->id);
  }
  for (const CLoader& l : network_->Loaders()) {
    CSimLoader* c = loaders_.Find(l.node ? l.node->id : l.id);
    if (c != nullptr && l.node) c->node = nodes_.Find(l.node->id);
  }
  for (const CNode& n : network_->Nodes()) {
    CSimNode* c = nodes_.Find(n.id);
    if (c == nullptr) continue;
    c->inLinks.clear();
    c->outLinks.clear();
    for (const CLinkRef& l : n.inLinks)
      if (CSimLink* link = l ? links_.Find(l->id) : nullptr) c->inLinks.push_back(link);
    for (const CLinkRef& l : n.outLinks)
      if (CSimLink* link = l ? links_.Find(l->id) : nullptr) c->outLinks.push_back(link);
  }
  for (const CSegment& s : network_->Segments()) {
    CSimSegment* c = segments_.Find(s.id);
    if (c == nullptr) continue;
    // Set before RefreshSegmentSensors, which gives the segment no sensors while this pointer is
    // null.
    c->networkSegment = const_cast<CSegment*>(&s);
    c->NetworkLaneCount = s.laneCount;
    c->LinkId = s.link ? s.link->id : -1;
    c->link = s.link ? links_.Find(s.link->id) : nullptr;
    c->Length = s.GetLength(true);
    c->TruckSpeedCap = s.ResetTruckSpeedLimit();
    CopySegmentParameters(*c, s.trafficAttr);
    c->laneGroups.clear();
    for (const CLaneGroupRef& g : s.laneGroups)
      if (CSimLaneGroup* group = g ? laneGroups_.Find(g->id) : nullptr) c->laneGroups.push_back(group);
    RefreshSegmentSensors(*c);
    c->PrepareLaneSets();
  }
  // Distances along each link from the lengths the components use, so that they add up to the
  // link's length.
  for (CSimLink* link : links_) {
    // Segments of 120, 80 and 50 m start at 0, 120 and 200 m.
    double distance = 0.0;
    for (const CSimRef<CSimSegment>& s : link->segments) {
      s->DistanceFromLinkStart = distance;
      distance += s->Length;
    }
  }
}

// Copies the network's own parameters again, which also replaces values tried through
// ApplySpeedDensityRecords.
void CSupplySimulator::LoadSegmentParameters() {
  if (network_ == nullptr) return;
  for (const CSegment& s : network_->Segments())
    if (CSimSegment* c = segments_.Find(s.id)) CopySegmentParameters(*c, s.trafficAttr);
}

// Tries speed-density records on the components alone: each segment's attributes are copied, the
// copy is changed and the network keeps its values.
void CSupplySimulator::ApplySpeedDensityRecords(const std::vector<CSpeedDensityParams>& byRoadClass) {
  if (network_ == nullptr) return;
  for (const CSegment& s : network_->Segments()) {
    const int type = s.trafficAttr.type;
    // A segment whose type has no record keeps the parameters its component has now.
    if (type < 0 || static_cast<std::size_t>(type) >= byRoadClass.size()) continue;
    CSimSegment* c = segments_.Find(s.id);
    if (c == nullptr) continue;
    CSegmentTrafficAttr tried = s.trafficAttr;
    tried.SetSpeedDensityParams(byRoadClass[static_cast<std::size_t>(type)]);
    CopySegmentParameters(*c, tried);
  }
}

// Uses find, so asking for a pair that was never loaded gives 0 without adding an entry.
double CSupplySimulator::GetLoadedCount(int originNode, int destinationNode) const {
  const auto it = loadedCounts_.find(LoadedKey(originNode, destinationNode));
  return it != loadedCounts_.end() ? it->second : 0.0;
}

void CSupplySimulator::ClearTraffic() {
  for (CSimSegment* s : segments_) s->ClearMovingPackets();
  for (CSimLane* l : lanes_) l->Clear();
  for (CSimLink* l : links_) l->ClearEnteringPackets();
  ClearLoaders();
}

void CSupplySimulator::ClearLoaders() {
  for (CSimLoader* l : loaders_) l->Clear();
}

void CSupplySimulator::Clear() {
  // The splits made for incidents are the simulation's: they go with it, from the network its
  // components point at.
  TakeNetworkBack();
  if (network_ != nullptr) RejoinPiecesInNetwork(*network_, IncidentPieceJoints());
  incidentPieces_.clear();
  // Runs while the component stores are still filled, since it reaches the packets through them.
  ClearTraffic();
  incidentIndex_.clear();
  incidents_.clear();
  partialLaneGroups_.clear();
  laneGroups_.Clear();
  signalSteps_.Clear();
  lanes_.Clear();
  links_.Clear();
  loaders_.Clear();
  nodes_.Clear();
  savedState_.clear();
  savedWaiting_.clear();
  sensorOrder_.clear();
  segments_.Clear();
  sensors_.Clear();
  nodeOrder_.clear();
  nodeOrderComponents_.clear();
  // The links point into these arrays, so the arrays are emptied only after the links have gone.
  linkMoving_.clear();
  linkQueued_.clear();
  nodeLoad_.clear();
  blockedLinks_.clear();
  blockedGroups_.clear();
  wereBlocked_.clear();
  enteringLinks_.clear();
  enteringLater_.clear();
  queueWindows_.clear();
  nearWindows_.clear();
  nextSegmentSlot_ = 0;
  Clock = CSimTime();
  CurrentTime = 0.0;
  Duration = UpdateInterval = AdvanceInterval = 0;
}

// Prepares the components for a window starting at t without removing the traffic on them. The
// node order comes near the end because its costs use the segments' speeds and its loads use the
// links' counts, both after their Reset.
void CSupplySimulator::ResetComponents(double t) {
  // The pieces incidents split off keep their place in incidentPieces_: they rejoin once their
  // incidents have gone, in this window or a later one.
  for (CSimSegment* s : segments_) s->Reset(kQueueSpacing);
  for (CSimLaneGroup* g : laneGroups_) {
    g->Reset(t);
    // FindPartialLaneGroup returns this pointer, so it must be null by the time partialLaneGroups_
    // is emptied.
    g->partial = nullptr;
    g->blockingSeen = 0;
    if (const CLaneGroup* network = g->networkLaneGroup) {
      // Read again from the network, so the window starts from its present flow and lane count.
      g->SaturationFlow = network->saturationFlow;
      g->NetworkLaneCount = network->GetLaneCount();
    }
  }
  partialLaneGroups_.clear();
  blockedGroups_.clear();
  if (network_ != nullptr) signalSteps_.StartWindow(*network_);
  for (CSimLoader* l : loaders_) l->Reset();
  for (CSimLane* l : lanes_) {
    l->ResetCounters();
    // Traffic carried into the window keeps the queue it stands in.
    l->QueueLength = kQueueSpacing * l->GetQueuedUnits();
  }
  for (CSimLink* l : links_) l->Reset();
  ComputeNodeOrder();
  RebuildSensorOrder();
}

void CSupplySimulator::ComputeNodeOrder() {
  nodeOrder_.clear();
  if (graph_ != nullptr && !graph_->IsEmpty()) {
    // The order follows the links' current costs (their travel times now); the graph keeps the
    // costs it was built with.
    std::vector<double> builtCosts;
    builtCosts.reserve(graph_->Links().size());
    for (CRoutingLink& r : graph_->Links()) {
      // Stored for every routing link, including those without a component, so that the indexes
      // match when the costs are put back.
      builtCosts.push_back(r.cost);
      if (const CSimLink* link = links_.Find(r.id)) {
        double cost = 0.0;
        // Sums travel times: 100 m at 10 m/s and 50 m at 5 m/s cost 20 s. The floor turns a
        // standstill into a very high cost instead of a division by zero.
        for (const CSimRef<CSimSegment>& s : link->segments) cost += s->Length / std::max(s->Speed, kFloor);
        r.cost = cost;
      }
    }
    graph_->ComputeNodeOrder(nodeOrder_);
    for (std::size_t i = 0; i < builtCosts.size(); ++i) graph_->Links()[i].cost = builtCosts[i];
  } else {
    // Without a usable graph the nodes are taken in the order they were added.
    for (const CSimNode* n : nodes_) nodeOrder_.push_back(n->Id);
  }
  nodeOrderComponents_.clear();
  // Ids without a component are dropped, so a rank is a place in nodeOrderComponents_ and may
  // differ from the place in nodeOrder_.
  for (int id : nodeOrder_)
    if (CSimNode* n = nodes_.Find(id)) nodeOrderComponents_.push_back(n);
  RankNodes();
}

std::int32_t CSupplySimulator::StreamSeed() {
  // A set seed makes runs repeatable. Otherwise the clock in whole seconds is used, so two calls
  // within one second give the same seed.
  return seed_ ? *seed_ : static_cast<std::int32_t>(std::time(nullptr));
}

void CSupplySimulator::SeedCGenerator() { platform::Srand(static_cast<unsigned>(StreamSeed())); }

// Null means either an unknown group or one without a partial group; the caller cannot tell which.
CSimLaneGroup* CSupplySimulator::FindPartialLaneGroup(int id) const {
  const CSimLaneGroup* group = laneGroups_.Find(id);
  return group != nullptr ? group->partial : nullptr;
}

// Adds moving, queued and entering packets; those still waiting at loaders are counted by
// CountWaitingPackets.
std::size_t CSupplySimulator::CountPacketsInNetwork() const {
  std::size_t n = 0;
  for (const CSimSegment* s : segments_) n += s->MovingPackets().size();
  for (const CSimLane* l : lanes_) n += l->Queue().size();
  for (const CSimLink* l : links_) n += l->EnteringPackets().size();
  return n;
}

std::size_t CSupplySimulator::CountWaitingPackets() const {
  std::size_t n = 0;
  for (const CSimLoader* l : loaders_) n += l->GetWaitingCount() + const_cast<CSimLoader*>(l)->RandomPackets().size();
  return n;
}

CSimSegment* CSupplySimulator::SegmentOfLane(const CSimLane& lane) const { return lane.segment.Get(); }

// A segment without a link, or on a link with no segments, counts as last, which agrees with
// NextSegmentComponent returning null for it.
bool CSupplySimulator::IsLastSegment(const CSimSegment& segment) const {
  const CSimLink* link = segment.link.Get();
  return link == nullptr || link->segments.empty() || link->segments.back().Get() == &segment;
}

CSimSegment* CSupplySimulator::NextSegmentComponent(const CSimSegment& segment) const {
  const CSimLink* link = segment.link.Get();
  if (link == nullptr) return nullptr;
  // Writing i + 1 < size instead of i < size - 1 keeps an empty list from wrapping the unsigned
  // size around. The last segment is never matched and falls through to null.
  for (std::size_t i = 0; i + 1 < link->segments.size(); ++i)
    if (link->segments[i].Get() == &segment) return link->segments[i + 1].Get();
  return nullptr;
}
