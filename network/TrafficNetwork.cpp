#include "network/TrafficNetwork.h"

// Construction, reset and the network-wide tables of the container.

#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>

namespace {

// Hash maps of the network start with room for this many buckets.
constexpr std::size_t kInitialBuckets = 100;

// Revision numbers are handed out from one counter for every network, so that one number never
// stands for two states, not even of two networks that came to live at the same address.
std::atomic<std::uint64_t> lastRevision{0};

}  // namespace

namespace network_detail {

CNetworkContents::CNetworkContents() : idPools(std::make_unique<CNetworkIdPools>()) {
  sensorIdMap.rehash(kInitialBuckets);
  nodeIndex.rehash(kInitialBuckets);
  linkIndex.rehash(kInitialBuckets);
  segmentIndex.rehash(kInitialBuckets);
  laneIndex.rehash(kInitialBuckets);
  nodeTurnLineIndex.rehash(kInitialBuckets);
  turnProhibitorIndex.rehash(kInitialBuckets);
  loaderIndex.rehash(kInitialBuckets);
  sensorIndex.rehash(kInitialBuckets);
  controlDeviceIndex.rehash(kInitialBuckets);
  signalControllerIndex.rehash(kInitialBuckets);
  signalParameterIndex.rehash(kInitialBuckets);
  laneGroupIndex.rehash(kInitialBuckets);
  zoneIndex.rehash(kInitialBuckets);
  pceColumnKeys = CTrafficNetwork::DefaultPceColumnKeys();
  gradeLengthPceTable = CTrafficNetwork::DefaultGradeLengthPceTable();
}

CNetworkContents::~CNetworkContents() = default;

}  // namespace network_detail

const CRuntimeClass CTrafficNetwork::classCTrafficNetwork{"CTrafficNetwork",
                                                          static_cast<int>(sizeof(CTrafficNetwork))};

CTrafficNetwork::CTrafficNetwork() { Touch(); }

// The lists destroy their elements in reverse order of declaration. Elements never own one
// another, so the order between kinds does not matter.
CTrafficNetwork::~CTrafficNetwork() = default;

const CRuntimeClass* CTrafficNetwork::GetRuntimeClass() const { return &classCTrafficNetwork; }

namespace {

std::uint64_t NextRevision() { return lastRevision.fetch_add(1, std::memory_order_relaxed) + 1; }

}  // namespace

void CTrafficNetwork::Touch() {
  if (revisionHold_ > 0) return;
  const std::uint64_t revision = NextRevision();
  revision_.store(revision, std::memory_order_relaxed);
  structureRevision_.store(revision, std::memory_order_relaxed);
  drawnDetailsRevision_.store(revision, std::memory_order_relaxed);
  changeLog_.Restart(revision);
}

void CTrafficNetwork::TouchDetails() noexcept {
  if (revisionHold_ > 0) return;
  const std::uint64_t revision = NextRevision();
  revision_.store(revision, std::memory_order_relaxed);
  drawnDetailsRevision_.store(revision, std::memory_order_relaxed);
}

void CTrafficNetwork::TouchData() {
  if (revisionHold_ == 0) revision_.store(NextRevision(), std::memory_order_relaxed);
}

void CTrafficNetwork::NoteAdded(ENetworkElementKind kind, CNetworkElement& element) {
  const std::uint64_t revision = NextRevision();
  revision_.store(revision, std::memory_order_relaxed);
  structureRevision_.store(revision, std::memory_order_relaxed);
  changeLog_.Add({revision, CNetworkChange::EType::kAdded, kind, element.listOrdinal_, &element});
}

void CTrafficNetwork::NoteRemoved(ENetworkElementKind kind, std::uint32_t ordinal, const void* address, int id) {
  const std::uint64_t revision = NextRevision();
  revision_.store(revision, std::memory_order_relaxed);
  structureRevision_.store(revision, std::memory_order_relaxed);
  changeLog_.Add({revision, CNetworkChange::EType::kRemoved, kind, ordinal, address});
  if (elementObservers_.empty()) return;
  pendingRemovals_.push_back({kind, id, address});
  if (removalDepth_ == 0) TellRemovals();
}

void CTrafficNetwork::NoteChanged(ENetworkElementKind kind, const CNetworkElement* element) noexcept {
  if (element == nullptr) {
    TouchDetails();
    return;
  }
  if (revisionHold_ > 0) return;
  const std::uint64_t revision = NextRevision();
  revision_.store(revision, std::memory_order_relaxed);
  changeLog_.Add({revision, CNetworkChange::EType::kChanged, kind, element->listOrdinal_, element});
}

std::uint32_t CTrafficNetwork::TakeListOrdinal() {
  if (nextListOrdinal == std::numeric_limits<std::uint32_t>::max()) RenumberListOrdinals();
  return nextListOrdinal++;
}

void CTrafficNetwork::RenumberListOrdinals() {
  // Four thousand million elements stored since the last reset: number the stored ones again from
  // 1, each list in its order; whatever kept ordinals starts afresh.
  std::uint32_t next = 1;
  const auto number = [&next](auto& list) {
    for (auto& element : list) element.listOrdinal_ = next++;
  };
  number(nodes);
  number(links);
  number(segments);
  number(lanes);
  number(laneGroups);
  number(sensors);
  number(controlDevices);
  number(signalControllers);
  number(loaders);
  number(zones);
  nextListOrdinal = next;
  Touch();
}

void CTrafficNetwork::AddElementObserver(INetworkElementObserver* observer) {
  if (observer == nullptr) return;
  if (std::find(elementObservers_.begin(), elementObservers_.end(), observer) == elementObservers_.end()) {
    elementObservers_.push_back(observer);
    // Room for the list of those listening while removals are told, which is made as the outermost
    // removing operation ends (CRemovalBatch's destructor), where a refusal could not pass.
    removalListeners_.reserve(elementObservers_.capacity());
  }
}

void CTrafficNetwork::RemoveElementObserver(INetworkElementObserver* observer) {
  std::erase(elementObservers_, observer);
}

void CTrafficNetwork::TellRemovals() {
  // An observer may change the network while it hears (removing more, which is told in turn), and
  // may unregister itself or others: each is asked whether it still listens before it hears. What
  // an observer's own change removes waits for the walk below, so that every observer hears the
  // removals in one order.
  if (tellingRemovals_) return;
  tellingRemovals_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{tellingRemovals_};
  while (!pendingRemovals_.empty()) {
    const std::vector<CRemovedElement> removed = std::exchange(pendingRemovals_, {});
    for (const CRemovedElement& r : removed) {
      removalListeners_.assign(elementObservers_.begin(), elementObservers_.end());
      for (std::size_t i = 0; i < removalListeners_.size(); ++i) {
        INetworkElementObserver* const o = removalListeners_[i];
        if (std::find(elementObservers_.begin(), elementObservers_.end(), o) != elementObservers_.end())
          o->OnElementRemoved(r);
      }
    }
  }
}

void CTrafficNetwork::TellContentsReplaced() {
  pendingRemovals_.clear();  // whatever was still to be told went with the rest
  const std::vector<INetworkElementObserver*> listening = elementObservers_;
  for (INetworkElementObserver* o : listening)
    if (std::find(elementObservers_.begin(), elementObservers_.end(), o) != elementObservers_.end())
      o->OnContentsReplaced();
}

void CTrafficNetwork::ResetNetwork() {
  static_cast<network_detail::CNetworkContents&>(*this) = network_detail::CNetworkContents();
  Touch();
  TellContentsReplaced();
}

void CTrafficNetwork::SetOdDemand(IOdDemandAccess* demand) {
  odDemand = demand;
  TouchDetails();
}

void CTrafficNetwork::SetGisPolylines(std::vector<std::vector<CDoublePoint>> polylines) {
  gisPolylines = std::move(polylines);
  TouchDetails();
}

void CTrafficNetwork::SetGradeLengthPceTable(std::vector<int> columnKeys, CGradeLengthPceTable table) {
  if (columnKeys == pceColumnKeys && table == gradeLengthPceTable) return;
  pceColumnKeys = std::move(columnKeys);
  gradeLengthPceTable = std::move(table);
  TouchData();
}

void CTrafficNetwork::SetPeriodCycleUnits(std::map<int, double> units) {
  periodCycleUnits = std::move(units);
  TouchData();
}

void CTrafficNetwork::MoveNode(CNode* node, const CDoublePoint& position) {
  if (node == nullptr) return;
  const CDoublePoint shift = position - node->GetPosition();
  node->SetPosition(position);
  NoteChanged(ENetworkElementKind::kNode, node);
  if (shift.x == 0.0 && shift.y == 0.0) return;
  for (const CLinkRef& in : node->inLinks)
    if (CSegment* last = in ? in->GetLastSegment() : nullptr)
      ResetEndNodeTurnLines(last, CSegment::kLeftEnd, last->leftEnd + shift);
  for (const CLinkRef& out : node->outLinks)
    if (CSegment* first = out ? out->GetFirstSegment() : nullptr)
      ResetEndNodeTurnLines(first, CSegment::kLeftStart, first->leftStart + shift);
}

void CTrafficNetwork::ElementEdited(ENetworkElementKind kind, const CNetworkElement& element) noexcept {
  NoteChanged(kind, &element);
}

void CTrafficNetwork::SetLinkOrder(CLink* link, bool atUpstreamNode, int order) {
  if (link == nullptr) return;
  short& stored = atUpstreamNode ? link->upstreamOrder : link->downstreamOrder;
  if (stored == static_cast<short>(order)) return;
  stored = static_cast<short>(order);
  NoteChanged(ENetworkElementKind::kLink, link);
}

// Taking and giving back ids changes what the network will hand out next.
#define CORVANE_ID_POOL_OPERATIONS(Kind)                     \
  void CTrafficNetwork::Mark##Kind##Id(int id) {             \
    idPools->Mark##Kind##Id(id);                             \
    TouchData();                                             \
  }                                                          \
  void CTrafficNetwork::Release##Kind##Id(int id) {          \
    idPools->Release##Kind##Id(id);                          \
    TouchData();                                             \
  }
CORVANE_ID_POOL_OPERATIONS(Node)
CORVANE_ID_POOL_OPERATIONS(Link)
CORVANE_ID_POOL_OPERATIONS(Segment)
CORVANE_ID_POOL_OPERATIONS(LaneGroup)
CORVANE_ID_POOL_OPERATIONS(Lane)
CORVANE_ID_POOL_OPERATIONS(Sensor)
CORVANE_ID_POOL_OPERATIONS(ControlDevice)
CORVANE_ID_POOL_OPERATIONS(SignalController)
CORVANE_ID_POOL_OPERATIONS(Zone)
#undef CORVANE_ID_POOL_OPERATIONS

std::vector<int> CTrafficNetwork::DefaultPceColumnKeys() { return {2, 4, 5, 6, 8, 10, 15, 20, 25}; }

CGradeLengthPceTable CTrafficNetwork::DefaultGradeLengthPceTable() {
  // Passenger-car equivalents of trucks on grades, by grade (%), length of grade (miles) and
  // truck share (the column keys).
  return {
      {2,
       {{0, {1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5}},
        {0.25, {1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5}},
        {0.5, {1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5}},
        {0.75, {2, 2, 2, 2, 1.5, 1.5, 1.5, 1.5, 1.5}},
        {1, {2.5, 2.5, 2.5, 2.5, 2, 2, 2, 2, 2}},
        {1.5, {3, 3, 2.5, 2.5, 2, 2, 2, 2, 2}}}},
      {3,
       {{0, {1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5}},
        {0.25, {2, 2, 2, 2, 2, 2, 1.5, 1.5, 1.5}},
        {0.5, {2.5, 2.5, 2, 2, 2, 2, 2, 2, 2}},
        {0.75, {3, 3, 2.5, 2.5, 2.5, 2.5, 2, 2, 2}},
        {1, {3.5, 3.5, 3, 3, 3, 3, 2.5, 2.5, 2.5}},
        {1.5, {4, 3.5, 3, 3, 3, 3, 2.5, 2.5, 2.5}}}},
      {4,
       {{0, {1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5}},
        {0.25, {3, 2.5, 2.5, 2.5, 2, 2, 2, 2, 2}},
        {0.5, {3.5, 3, 3, 3, 2.5, 2.5, 2.5, 2.5, 2.5}},
        {0.75, {4, 3.5, 3.5, 3.5, 3, 3, 3, 3, 3}},
        {1, {5, 4, 4, 4, 3.5, 3.5, 3, 3, 3}},
        {1.5, {5, 4, 4, 4, 3.5, 3.5, 3, 3, 3}}}},
      {5,
       {{0, {2, 2, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5}},
        {0.25, {4, 3, 2.5, 2.5, 2, 2, 2, 2, 2}},
        {0.33, {4.5, 4, 3.5, 3, 2.5, 2.5, 2.5, 2.5, 2.5}},
        {0.5, {5, 4.5, 4, 3.5, 3, 3, 3, 3, 3}},
        {0.75, {5.5, 5, 4.5, 4, 3.5, 3, 3, 3, 3}},
        {1, {6, 5, 5, 4.5, 3.5, 3.5, 3.5, 3.5, 3.5}}}},
      {6,
       {{0, {4, 3, 2.5, 2.5, 2.5, 2.5, 2.5, 2, 2}},
        {0.25, {4.5, 4, 3.5, 3.5, 3.5, 3, 2.5, 2.5, 2.5}},
        {0.33, {5, 4.5, 4, 4, 3.5, 3, 2.5, 2.5, 2.5}},
        {0.5, {5.5, 5, 4.5, 4.5, 4, 3.5, 3, 3, 3}},
        {0.75, {6, 5.5, 5, 5, 4.5, 4, 3.5, 3.5, 3.5}},
        {1, {7.6, 6, 5.5, 5.5, 5, 4.5, 4, 4, 4}}}},
  };
}

