/*
 * Turns the OD values of an interval into packets with nodes, departure times and paths. Each
 * public generation call works out the interval's bounds and path times, then GenerateCell takes
 * the cells one by one: a positive count creates packets in generated_, a negative one removes
 * packets already in the store. Finish then chooses paths, sorts by departure and appends the
 * result to the store. Removals therefore never touch packets of the same generation, and they can
 * share one index of the store's packets, which GenerationScope opens and drops.
 */
#include "supply/PacketGenerator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/RunFeedback.h"
#include "core/TimeInterval.h"
#include "dtainput/DemandLimits.h"
#include "dtainput/OdDemand.h"
#include "dtainput/SocioEconomicData.h"
#include "network/Node.h"
#include "network/TrafficNetwork.h"
#include "network/Zone.h"
#include "paths/BehaviorModel.h"
#include "paths/PathTable.h"
#include "platform/CLocale.h"
#include "platform/TextCodec.h"
#include "supply/OdEstimateSource.h"
#include "supply/OdIntervalTable.h"
#include "supply/PacketStore.h"

namespace {

// The origin fills the upper 32 bits and the destination the lower. Both pass through an unsigned
// 32-bit type first, as the sign extension of a negative destination would otherwise overwrite the
// origin's half.
std::uint64_t NodePairKey(int origin, int destination) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(origin)) << 32) |
         static_cast<std::uint32_t>(destination);
}

int SaturatedInt(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Truncation toward zero, kept inside an int.
int WholePart(double v) {
  // The negated comparisons also catch NaN, which ends here. The result is one above the smallest
  // int so that a caller can negate it without overflow, as GenerateCell does for removals.
  if (!(v > -2147483648.0)) return std::numeric_limits<int>::min() + 1;
  if (!(v < 2147483647.0)) return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}

// The ids of the zone's nodes, ascending without repeats; empty for no zone.
std::vector<int> NodeIdsOfZone(const CTrafficNetwork* network, int zoneId) {
  std::vector<int> ids;
  const CZone* zone = network != nullptr ? network->FindZone(zoneId) : nullptr;
  if (zone == nullptr) return ids;
  for (const CNodeRef& n : zone->nodes)
    if (n) ids.push_back(n->id);
  // Repeats must go because the removal search visits each origin and destination combination; a
  // node listed twice would offer the same packets twice.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

}  // namespace

const CNode* DrawZoneNode(const CZone* zone, double u) {
  if (zone == nullptr || zone->nodes.empty()) return nullptr;
  // Scales u to the index range and rounds to the nearest index. With 3 nodes, u below 0.25 gives
  // the first, below 0.75 the second and the rest the third, so the two end nodes are each drawn
  // half as often as the middle one.
  const auto i = static_cast<std::size_t>((static_cast<double>(zone->nodes.size()) - 1.0) * u + 0.5);
  return zone->nodes[std::min(i, zone->nodes.size() - 1)].Get();
}

std::vector<std::pair<const CNode*, const CNode*>> DrawnNodePairs(const CZone& origin, const CZone& destination) {
  std::vector<std::pair<const CNode*, const CNode*>> pairs;
  // The draws where either node changes: (k - 0.5) / (count - 1) for k = 1 .. count - 1.
  std::vector<double> steps{0.0, 1.0};
  for (const CZone* zone : {&origin, &destination}) {
    const std::size_t n = zone->nodes.size();
    // For 3 nodes this adds 0.25 and 0.75. A zone with one node adds nothing, which also keeps the
    // division by n - 1 away from zero.
    for (std::size_t k = 1; k < n; ++k) steps.push_back((static_cast<double>(k) - 0.5) / static_cast<double>(n - 1));
  }
  std::sort(steps.begin(), steps.end());
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
    if (!(steps[i] < steps[i + 1])) continue;
    // Between two neighbouring steps neither node changes, so one draw in the middle stands for
    // the whole stretch. With 3 origin and 2 destination nodes the steps are 0, 0.25, 0.5, 0.75
    // and 1, and the pairs by index are (0,0), (1,0), (1,1) and (2,1): four of the six
    // combinations, because one u picks both nodes.
    const double u = (steps[i] + steps[i + 1]) / 2.0;
    const std::pair<const CNode*, const CNode*> pair{DrawZoneNode(&origin, u), DrawZoneNode(&destination, u)};
    if (pair.first == nullptr || pair.second == nullptr) continue;
    if (pairs.empty() || pairs.back() != pair) pairs.push_back(pair);
  }
  return pairs;
}

// While a generation runs, its removals share one index of the window's packets; the store
// changes only through them until the generated packets are handed over at the end.
class CPacketGenerator::GenerationScope {
 public:
  explicit GenerationScope(CPacketGenerator& g) : g_(g) {
    // An index from before this generation may point to packets the store has since destroyed, so
    // it is marked for rebuilding.
    g_.removal_.built = false;
    g_.generating_ = true;
  }
  ~GenerationScope() {
    g_.generating_ = false;
    // By now Finish may have added packets that the index does not know. Doing this in the
    // destructor covers the early returns as well.
    g_.removal_.built = false;
  }
  GenerationScope(const GenerationScope&) = delete;
  GenerationScope& operator=(const GenerationScope&) = delete;

 private:
  CPacketGenerator& g_;
};

CPacketGenerator::CPacketGenerator(int intervalMinutes) : intervalMinutes_(intervalMinutes) {
  random_.ResetSeed();
  generated_.reserve(1024);
}

CPacketGenerator::~CPacketGenerator() = default;

void CPacketGenerator::Init(COdIntervalTable* table, IOdEstimateSource* estimator, CPacketStore* store,
                            CBehaviorModel* behaviour, CSocioEconomicData* travellers, CPathTable* paths,
                            CTrafficNetwork* network) {
  table_ = table;
  estimator_ = estimator;
  store_ = store;
  behaviour_ = behaviour;
  travellers_ = travellers;
  paths_ = paths;
  network_ = network;
  nodeDraws_.Reset(network, paths);
  // The base is read first and handed back to Reset, so new sources leave the table's start time
  // as it was.
  const int base = pathTimes_.GetBase();
  pathTimes_.SetSources(paths, network);
  pathTimes_.Reset(base);
}

// ---- windows and intervals ------------------------------------------------------------------

std::int64_t CPacketGenerator::IntervalSeconds() const { return static_cast<std::int64_t>(intervalMinutes_) * 60; }

void CPacketGenerator::Bounds(const CTimeInterval& window, std::int16_t k, int& s, int& e) const {
  // Counts in seconds of the window's first day: a window from 07:00 with 15-minute intervals and
  // k = 2 gives 27000 to 27900. The end comes from adding the length, so an interval reaching
  // midnight ends at 86400 and not at 0.
  const std::int64_t start = window.GetStart().GetSecondsOfDay() + k * IntervalSeconds();
  s = SaturatedInt(start);
  e = SaturatedInt(start + IntervalSeconds());
}

void CPacketGenerator::PreparePathTimes(const CTimeInterval& window, std::int16_t k) {
  const std::int64_t length = window.GetLength();
  const std::int64_t interval = IntervalSeconds();
  // A window of several intervals gets one table for its whole length, built at k = 0 and used
  // again for the later k, so its intervals have to be generated starting with 0. A window of
  // exactly one interval gets a table for each call; for a shorter one the table stays as it is.
  if (length > interval && k == 0) {
    const int s = window.GetStart().GetSecondsOfDay();
    BuildPathTimeTable(s, s + length);
  } else if (length == interval) {
    int s = 0;
    int e = 0;
    Bounds(window, k, s, e);
    BuildPathTimeTable(s, e);
  }
}

void CPacketGenerator::BuildPathTimeTable(int from, int to) {
  pathTimes_.Reset(from);
  pathTimes_.AppendSpan(from, to, false);
}

void CPacketGenerator::GeneratePackets(const CTimeInterval& window, std::int16_t k, int kind) {
  const GenerationScope scope(*this);
  // Cleared before any early return, since GeneratePacketsForWindow takes an empty list as the
  // sign to stop.
  generated_.clear();
  if (table_ == nullptr) return;
  const CIntervalRecord* od = nullptr;
  switch (kind) {
    case kHistoricalOd: od = table_->GetHistoricalOd(window, k); break;
    case kLoadedOd: od = table_->GetUpdatedOd(window, k); break;
    case kEstimatedOd:
      od = table_->GetEstimatedOd(window, k);
      // Without an estimate for this window, the one for the window shifted back by one serves in
      // its place.
      if (od == nullptr) od = table_->GetEstimatedOd(window.ShiftedBack(1), k);
      break;
    case kSpareOd4: od = table_->GetOdRecordsKind4(window, k); break;
    case kSpareOd5: od = table_->GetOdRecordsKind5(window, k); break;
    default: return;
  }
  if (od == nullptr) return;
  PreparePathTimes(window, k);
  int s = 0;
  int e = 0;
  Bounds(window, k, s, e);
  const CIntervalRecord* trucks = table_->GetHistoricalTruckOd(window, k);
  for (std::size_t i = 0; i < od->Values.size(); ++i) {
    const int truckCount = trucks != nullptr && i < trucks->Values.size() ? WholePart(trucks->Values[i]) : 0;
    GenerateCell(static_cast<unsigned>(i), od->Values[i], truckCount, s, e);
  }
  ReportRefusals(s, e);
  Finish();
}

void CPacketGenerator::GeneratePacketsFromValues(const CTimeInterval& window, std::int16_t k,
                                                 const std::vector<double>& values) {
  if (values.empty()) return;
  const GenerationScope scope(*this);
  generated_.clear();
  PreparePathTimes(window, k);
  int s = 0;
  int e = 0;
  Bounds(window, k, s, e);
  const CIntervalRecord* cars = table_ != nullptr ? table_->GetHistoricalOd(window, k) : nullptr;
  const CIntervalRecord* trucks = table_ != nullptr ? table_->GetHistoricalTruckOd(window, k) : nullptr;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int n = WholePart(values[i]);
    // The values bring no truck counts of their own, so the historical truck share is applied to
    // them: 20 trucks against a historical value of 100 give 0.2, and a value of 10.7 counts as 10
    // and gets 2 trucks.
    const double share = TruckShare(trucks ? &trucks->Values : nullptr, cars ? &cars->Values : nullptr, i);
    GenerateCell(static_cast<unsigned>(i), values[i], WholePart(share * n), s, e);
  }
  ReportRefusals(s, e);
  Finish();
}

void CPacketGenerator::GeneratePacketsForWindow(const CTimeInterval& window, CRunFeedback* progress) {
  const std::int64_t length = IntervalSeconds();
  const int total = length > 0 ? SaturatedInt(window.GetLength() / length) : 0;
  if (progress != nullptr) progress->Begin(total);
  for (int k = 0; k < total && !ShouldStop(feedback_) && !ShouldStop(progress); ++k) {
    GeneratePackets(window, static_cast<std::int16_t>(k), kHistoricalOd);
    if (generated_.empty()) break;
    if (progress != nullptr) progress->Advance();
  }
  // The window is over: every step counts as done.
  if (progress != nullptr && progress->GetDone() < total) progress->SetDone(total);
}

void CPacketGenerator::GeneratePacketsFromOdVector(const CTimeInterval& interval, const std::vector<double>& values) {
  const GenerationScope scope(*this);
  generated_.clear();
  const int s = interval.GetStart().GetSecondsOfDay();
  const int e = interval.GetEnd().GetSecondsOfDay();
  // Path times already built from the same start are used again, so repeated calls for one
  // interval do not rebuild them.
  if (s != pathTimes_.GetBase()) BuildPathTimeTable(s, e);
  const CIntervalRecord* cars = table_ != nullptr ? table_->GetHistoricalOd(interval, 0) : nullptr;
  const CIntervalRecord* trucks = table_ != nullptr ? table_->GetHistoricalTruckOd(interval, 0) : nullptr;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double share = TruckShare(trucks ? &trucks->Values : nullptr, cars ? &cars->Values : nullptr, i);
    // A value in (0, 1) makes no packet and removes none, as does one in (-1, 0].
    GenerateCell(static_cast<unsigned>(i), values[i], WholePart(share * values[i]), s, e);
  }
  ReportRefusals(s, e);
  // Removals took effect in the store cell by cell, so with nothing created there is nothing left
  // to finish.
  if (generated_.empty()) return;
  Finish();
}

void CPacketGenerator::GeneratePacketsFromOdEstimate(const CTimeInterval& interval) {
  const std::vector<double> values =
      estimator_ != nullptr ? estimator_->GetOdEstimate(interval) : std::vector<double>();
  GeneratePacketsFromOdVector(interval, values);
}

void CPacketGenerator::GeneratePacketsFromOdEstimateForWindow(const CTimeInterval& window) {
  const std::int64_t length = IntervalSeconds();
  if (length <= 0) return;
  const std::int64_t n = window.GetLength() / length;
  CTimeInterval interval(window.GetStartSeconds(), window.GetStartSeconds() + length);
  for (std::int64_t i = 0; i < n; ++i) {
    GeneratePacketsFromOdEstimate(interval);
    interval = interval.Next();
  }
}

double CPacketGenerator::TruckShare(const std::vector<double>* trucks, const std::vector<double>* cars,
                                    std::size_t i) {
  // Written as a negated comparison so that a NaN demand gives a share of 0, just as a zero or
  // negative one does.
  if (trucks == nullptr || cars == nullptr || i >= trucks->size() || i >= cars->size() || !((*cars)[i] > 0.0))
    return 0.0;
  return (*trucks)[i] / (*cars)[i];
}

void CPacketGenerator::GenerateCell(unsigned index, double value, int trucks, int s, int e) {
  COdDemand* demand = table_ != nullptr ? table_->GetDemandStore() : nullptr;
  const COdDemand::OdPair zones = demand != nullptr ? demand->FindOdPair(index) : COdDemand::OdPair{0, 0};
  // Negative values are the removals of an estimate's change; beyond the ceiling either way, or
  // not finite, a value stands for no demand a run can make.
  if (const std::string problem = OdCellValueReason(value, true); !problem.empty()) {
    // Only the first refusal of a generation is described in full; the later ones are just
    // counted. ReportRefusals clears this count, while refusedCells_ keeps adding up across
    // generations.
    if (refusedInGeneration_++ == 0)
      firstRefusal_ =
          platform::FormatC(platform::Utf8ToGbk("OD对 %d -> %d: %g 辆").c_str(), zones.first, zones.second, value) +
          problem;
    ++refusedCells_;
    return;
  }
  const int n = WholePart(value);
  // A value of 3.7 creates 3 packets' worth of demand and -3.7 removes 3. Anything between -1 and
  // 1 becomes 0 and takes the removal branch, which returns at once. The truck count matters only
  // for creation, as a removal works out its own share.
  if (n >= 1)
    CreateCellPackets(n, trucks, s, e, zones.first, zones.second);
  else
    RemoveCellPackets(-n, s, e, zones.first, zones.second);
}

void CPacketGenerator::ReportRefusals(int s, int e) {
  if (refusedInGeneration_ == 0) return;
  // Formats seconds of the day, 27000 as 07:30:00. Hours are not wrapped at midnight, so 87300
  // appears as 24:15:00.
  const auto clock = [](int t) { return platform::FormatC("%02d:%02d:%02d", t / 3600, t / 60 % 60, t % 60); };
  ReportWarning(feedback_, clock(s) + platform::Utf8ToGbk(" 至 ") + clock(e) + platform::Utf8ToGbk(" 生成车辆包时, 有 ") +
                               std::to_string(refusedInGeneration_) +
                               platform::Utf8ToGbk(" 个OD单元的需求无法使用, 未为其生成车辆包 (") + firstRefusal_ +
                               (refusedInGeneration_ > 1 ? ", ..." : "") + ")");
  refusedInGeneration_ = 0;
  firstRefusal_.clear();
}

void CPacketGenerator::Finish() {
  // Has to come before the packets go to the store, which should receive them with their links and
  // paths filled in.
  ChoosePaths();
  // Departure order; packets departing at the same time keep their order of creation.
  std::vector<std::size_t> order(generated_.size());
  // Indexes are sorted instead of packets, so each large packet is copied once into its final
  // place rather than moved about by the sort.
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
    return generated_[a].DepartureTime < generated_[b].DepartureTime;
  });
  std::vector<CPacket> sorted;
  sorted.reserve(generated_.size());
  for (std::size_t i : order) sorted.push_back(generated_[i]);
  generated_.swap(sorted);
  if (store_ != nullptr)
    for (const CPacket& p : generated_) store_->AppendPacket(p);
}

// ---- cells ------------------------------------------------------------------------------------

void CPacketGenerator::CreateCellPackets(int n, int trucks, int s, int e, int originZone, int destinationZone) {
  if (n == 0) return;
  CreatePackets(n, trucks, s, e, originZone, destinationZone);
}

void CPacketGenerator::CreatePackets(int n, int trucks, int s, int e, int originZone, int destinationZone) {
  // Trucks count with their passenger-car equivalent in the cell's demand.
  const double pce = network_ != nullptr ? network_->LookupGradeLengthPce(0.0, 0.0, 0.0) : 1.0;
  // The cell's n is checked against the ceiling; its trucks and travellers are held within it too,
  // whatever the truck table and the PCE say.
  trucks = std::clamp(trucks, 0, static_cast<int>(kMaxVehiclesPerOdCell));
  // The value n is in car units, while the result counts packets. With n = 100, 10 trucks and a
  // PCE of 2, the trucks use up 20 units and 80 cars remain, which makes 90 packets. When the
  // trucks need more than n the total shrinks: n = 3 with 2 trucks gives 2 + (3 - 4) = 1 packet.
  const int travellers =
      std::clamp(WholePart(trucks + (n - trucks * pce)), 0, static_cast<int>(kMaxVehiclesPerOdCell));
  const CZoneNodeDraws::Pair& serving = nodeDraws_.Find(originZone, destinationZone);
  int created = 0;
  const auto make = [&](const std::vector<std::int16_t>& codes) {
    const int id = nextPacketId_++;  // used up even when the traveller yields no packet
    // One draw picks both nodes, and the departure time takes a second draw only if that succeeds.
    // Another order or number of draws would change the packets that follow for the same random
    // sequence.
    const double u = random_.Uniform();
    const CNode* from = nullptr;
    const CNode* to = nullptr;
    if (!CZoneNodeDraws::Draw(serving, u, from, to)) {
      ++unserved_;
      return;
    }
    // The reference holds only until the next emplace_back, which may move the whole vector; it
    // must not be kept beyond this call.
    CPacket& p = generated_.emplace_back();
    p.Id = id;
    p.CreationId = id;
    p.OriginNode = from->id;
    p.DestinationNode = to->id;
    p.TravellerAttr1 = codes.size() > 0 ? codes[0] : 0;
    p.TravellerAttr2 = codes.size() > 1 ? codes[1] : 0;
    p.TravellerAttr3 = codes.size() > 2 ? codes[2] : 0;
    // The first packets created become the trucks. Since created counts successes only, a
    // traveller without a node pair does not use up a truck.
    p.TruckFlag = created < trucks ? 1 : 0;
    // Spreads departures evenly over the interval: from 27000 to 27900 a draw of 0.5 gives 27450.
    p.DepartureTime = s + random_.Uniform() * (e - s);
    p.ScheduleTime = p.DepartureTime;
    ++created;
  };
  if (travellers_ == nullptr) {
    const std::vector<std::int16_t> defaults{0, 0, 0};
    for (int i = 0; i < travellers; ++i) make(defaults);
    return;
  }
  std::unique_ptr<CTravellerSampleIterator> drawn =
      travellers_->SampleTravellers(originZone, destinationZone, {s, e}, travellers);
  for (drawn->First(); !drawn->IsDone(); drawn->Next()) make(drawn->CurrentItem()->Codes);
}

void CPacketGenerator::CollectRemovalCandidates(int s, int e, const std::vector<int>& origins,
                                                const std::vector<int>& destinations,
                                                std::vector<RemovalEntry*>& out) {
  out.clear();
  // The store is scanned once per interval and the packets grouped by node pair, so the many cells
  // of one generation need only look up their pairs. The caller has already made sure that store_
  // is not null.
  if (!removal_.built || removal_.s != s || removal_.e != e) {
    removal_.byNodes.clear();
    removal_.built = true;
    removal_.s = s;
    removal_.e = e;
    const CPacketWindow window{static_cast<unsigned>(s), static_cast<unsigned>(e)};
    if (std::unique_ptr<CIterator<CPacket>> packets = store_->SelectPacketsInWindow(window)) {
      std::size_t rank = 0;
      for (packets->First(); !packets->IsDone(); packets->Next()) {
        CPacket* p = packets->CurrentItem();
        // The rank records the order in which the store delivered the packet, so that candidates
        // from several groups can be put back into that order.
        removal_.byNodes[NodePairKey(p->OriginNode, p->DestinationNode)].push_back({rank++, p});
      }
    }
  }
  int lists = 0;
  for (int o : origins) {
    for (int d : destinations) {
      const auto it = removal_.byNodes.find(NodePairKey(o, d));
      if (it == removal_.byNodes.end()) continue;
      ++lists;
      // The pointers handed out lead into the index itself, which lets the caller mark a packet as
      // taken. They are good until the index is next rebuilt.
      for (RemovalEntry& entry : it->second)
        if (entry.packet != nullptr) out.push_back(&entry);
    }
  }
  // Within one group the ranks already rise, so a single group needs no sorting.
  if (lists > 1)
    std::sort(out.begin(), out.end(), [](const RemovalEntry* a, const RemovalEntry* b) { return a->rank < b->rank; });
}

void CPacketGenerator::RemoveCellPackets(int n, int s, int e, int originZone, int destinationZone) {
  if (n == 0 || store_ == nullptr) return;
  // The truck share of the pair in the interval's historical demand.
  double share = 0.0;
  if (table_ != nullptr) {
    // s and e are seconds of the day, whereas the OD records are keyed by full times, hence the
    // sum with midnight.
    const CSimTime midnight;
    const CTimeInterval interval(midnight.value + s, midnight.value + e);
    const CIntervalRecord* trucks = table_->GetHistoricalTruckOd(interval, 0);
    const COdDemand* demand = table_->GetDemandStore();
    if (trucks != nullptr && demand != nullptr) {
      const auto found = demand->GetPairToIndex().find({originZone, destinationZone});
      if (found != demand->GetPairToIndex().end()) {
        const CIntervalRecord* cars = table_->GetHistoricalOd(interval, 0);
        const double h = cars != nullptr ? cars->GetValue(found->second) : 0.0;
        // Without a truck record, a known pair or a positive historical value the share stays 0
        // and the removal takes cars only.
        if (h > 0.0) share = trucks->GetValue(found->second) / h;
      }
    }
  }
  const double truckQuota = share * n;
  const double pce = network_ != nullptr ? network_->LookupGradeLengthPce(0.0, share, 0.8) : 1.0;
  // Trucks count with their PCE here too: n = 10, a share of 0.2 and a PCE of 2 give a quota of 2
  // trucks and 10 - 4 = 6 cars, so 8 packets leave.
  const double carQuota = n - pce * truckQuota;

  CollectRemovalCandidates(s, e, NodeIdsOfZone(network_, originZone), NodeIdsOfZone(network_, destinationZone),
                           removalCandidates_);
  std::vector<int> ids;
  int cars = 0;
  int trucks = 0;
  for (RemovalEntry* entry : removalCandidates_) {
    if (cars >= carQuota && trucks >= truckQuota) break;
    CPacket* p = entry->packet;
    // The counts are whole and the quotas need not be, so a fraction rounds up: a truck quota of
    // 2.5 still lets a third truck go. A packet whose own quota is full is passed over while the
    // search goes on for the other type.
    if ((p->TruckFlag == 0 && cars < carQuota) || (p->TruckFlag == 1 && trucks < truckQuota)) {
      ++(p->TruckFlag == 0 ? cars : trucks);
      ids.push_back(p->Id);
      // Another cell of this generation may share the nodes; the null keeps it from taking the
      // packet again or following a pointer to one the store has destroyed.
      entry->packet = nullptr;
    }
  }
  store_->RemovePackets(ids);
  // Outside a generation nothing guarantees that the store stays unchanged until the next call, so
  // the index is not kept.
  if (!generating_) removal_.built = false;
}

// ---- path choice ------------------------------------------------------------------------------

void CPacketGenerator::ChoosePaths() {
  // Every packet's candidates at once: their path times are worked out destination by destination.
  departures_.clear();
  // A packet whose origin node is not found still gets an entry, with a null node, because the
  // results are matched to generated_ by position.
  for (const CPacket& p : generated_)
    departures_.push_back({network_ != nullptr ? network_->FindNode(p.OriginNode) : nullptr, p.DestinationNode,
                           pathTimes_.MinuteOf(p.DepartureTime)});
  pathTimes_.CollectCandidatesOfDepartures(departures_, batch_);
  for (std::size_t i = 0; i < generated_.size(); ++i) {
    // Neighbouring entries of first enclose a packet's candidates: with 0, 3, 3, 5 the first
    // packet has candidates 0 to 2, the second none and the third 3 and 4.
    candidates_.assign(batch_.candidates.begin() + static_cast<std::ptrdiff_t>(batch_.first[i]),
                       batch_.candidates.begin() + static_cast<std::ptrdiff_t>(batch_.first[i + 1]));
    ChooseAmong(generated_[i]);
  }
}

void CPacketGenerator::ChoosePath(CPacket& packet) {
  candidates_.clear();
  // Works like the batch above for a single packet; with an unknown origin the list stays empty
  // and the choice is made without candidates.
  if (const CNode* origin = network_ != nullptr ? network_->FindNode(packet.OriginNode) : nullptr)
    pathTimes_.CollectCandidatesOfMinute(*origin, packet.DestinationNode, pathTimes_.MinuteOf(packet.DepartureTime),
                                         candidates_);
  ChooseAmong(packet);
}

void CPacketGenerator::ChooseAmong(CPacket& packet) {
  const int d = packet.DestinationNode;
  CTripContext context;
  context.TravellerAttr3 = packet.TravellerAttr3;
  context.TravellerAttr1 = packet.TravellerAttr1;
  context.TravellerAttr2 = packet.TravellerAttr2;
  context.ReferenceTime = static_cast<std::uint32_t>(WholePart(packet.DepartureTime));
  // The packet's present path and link go into the context before the choice overwrites them
  // below.
  context.CurrentPathIndex = packet.FirstPath;
  context.CurrentFirstLink = packet.FirstLink;
  context.DestinationNode = d;
  const CRouteChoice choice =
      behaviour_ != nullptr ? behaviour_->ComputePathShares(context, candidates_) : CRouteChoice{};
  packet.FirstLink = choice.firstLink;
  packet.FirstPath = choice.pathNumber;
  // The chosen path's travel time in the packet's minute, as its candidate carries it (0 without).
  double travelTime = 0.0;
  // Path numbers start at 1 and candidate indexes at 0, so path number 3 matches index 2. Without
  // a match the expected arrival equals the schedule time.
  for (const CPathCandidate& c : candidates_)
    if (c.firstLink == choice.firstLink && c.pathIndex == choice.pathNumber - 1) travelTime = c.travelTime;
  packet.ExpectedArrivalTime = travelTime + packet.ScheduleTime;
  // Looks up what follows the chosen first link towards the destination, again with the number
  // lowered by one; without a path table the packet gets the default pair.
  const CPathPair next =
      paths_ != nullptr ? paths_->GetPathPair(choice.firstLink, d, choice.pathNumber - 1) : CPathPair{};
  packet.NextLink = next.nextLink;
  packet.NextPath = next.nextPath;
}

