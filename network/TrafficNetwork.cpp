#include "network/TrafficNetwork.h"

// Construction, reset and the network-wide tables of the container.

#include <atomic>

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

CTrafficNetwork::CTrafficNetwork() { TouchStructure(); }

// The lists destroy their elements in reverse order of declaration. Elements never own one
// another, so the order between kinds does not matter.
CTrafficNetwork::~CTrafficNetwork() = default;

const CRuntimeClass* CTrafficNetwork::GetRuntimeClass() const { return &classCTrafficNetwork; }

void CTrafficNetwork::Touch() {
  revision_.store(lastRevision.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void CTrafficNetwork::TouchStructure() {
  Touch();
  structureRevision_.store(GetRevision(), std::memory_order_relaxed);
}

void CTrafficNetwork::ResetNetwork() {
  static_cast<network_detail::CNetworkContents&>(*this) = network_detail::CNetworkContents();
  TouchStructure();
}

void CTrafficNetwork::SetOdDemand(IOdDemandAccess* demand) {
  odDemand = demand;
  Touch();
}

void CTrafficNetwork::SetGisPolylines(std::vector<std::vector<CDoublePoint>> polylines) {
  gisPolylines = std::move(polylines);
  Touch();
}

void CTrafficNetwork::SetGradeLengthPceTable(std::vector<int> columnKeys, CGradeLengthPceTable table) {
  pceColumnKeys = std::move(columnKeys);
  gradeLengthPceTable = std::move(table);
  Touch();
}

void CTrafficNetwork::SetPeriodCycleUnits(std::map<int, double> units) {
  periodCycleUnits = std::move(units);
  Touch();
}

void CTrafficNetwork::MoveNode(CNode* node, const CDoublePoint& position) {
  if (node == nullptr) return;
  node->SetPosition(position);
  Touch();
}

// Taking and giving back ids changes what the network will hand out next.
#define CORVANE_ID_POOL_OPERATIONS(Kind)                     \
  void CTrafficNetwork::Mark##Kind##Id(int id) {             \
    idPools->Mark##Kind##Id(id);                             \
    Touch();                                                 \
  }                                                          \
  void CTrafficNetwork::Release##Kind##Id(int id) {          \
    idPools->Release##Kind##Id(id);                          \
    Touch();                                                 \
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

