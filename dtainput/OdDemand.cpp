/*
 * Keeps origin-destination demand as one table per time interval, in a separate set for each group
 * of demand kinds, and maps table indexes to zone pairs and back. The base, truck and estimated
 * getters load their file on demand before looking up an interval. GetTable is const and loads
 * nothing: it falls back on the first base table, so base demand has to be present before it can
 * give one. The normalised flows join both halves, taking values from GetTable and pairs from the
 * registered indexes.
 */
#include "dtainput/OdDemand.h"

#include <cstddef>
#include <utility>

#include "dtainput/DtaParams.h"
#include "network/TrafficNetwork.h"

namespace {

// Kinds 3 and 4 share one table set; six sets for seven kinds.
int SetIndexOfKind(int kind) {
  // An unknown kind gives -1, which SetOfKind turns into a null set, so that storing under it does
  // nothing.
  switch (kind) {
    case COdDemand::kHistorical: return 0;
    case COdDemand::kTruck: return 1;
    case COdDemand::kUpdated: return 2;
    case COdDemand::kEstimated:
    case COdDemand::kEstimatedRead: return 3;
    case COdDemand::kPredicted: return 4;
    case COdDemand::kPlanning: return 5;
    default: return -1;
  }
}

}  // namespace

COdDemand::COdDemand() = default;
COdDemand::~COdDemand() = default;

void COdDemand::SetZoneCounts(int origins, int destinations) {
  originZoneCount_ = origins;
  destinationZoneCount_ = destinations;
}

COdDemand::TableSet* COdDemand::SetOfKind(int kind) {
  const int i = SetIndexOfKind(kind);
  return i < 0 ? nullptr : &tableSets_[i];
}

const COdDemand::TableSet* COdDemand::SetOfKind(int kind) const {
  const int i = SetIndexOfKind(kind);
  return i < 0 ? nullptr : &tableSets_[i];
}

const COdDemand::TableSet* COdDemand::GetTableSet(int kind) const { return SetOfKind(kind); }

const COdDemand::Table* COdDemand::Find(const TableSet& set, const CTimeInterval& interval) {
  const auto it = set.find(interval);
  return it == set.end() ? nullptr : &it->second;
}

const COdDemand::Table* COdDemand::GetBaseTable(const CTimeInterval& interval) {
  if (!baseLoaded_) LoadDemandFile(kHistorical);
  return Find(tableSets_[0], interval);
}

// Truck tables already stored through SetIntervalVector keep the file from being read, unlike the
// base and estimated getters, which go by their flag alone.
const COdDemand::Table* COdDemand::GetTruckTable(const CTimeInterval& interval) {
  if (tableSets_[1].empty() && !truckLoaded_) LoadDemandFile(kTruck);
  return Find(tableSets_[1], interval);
}

const COdDemand::Table* COdDemand::GetEstimatedTable(const CTimeInterval& interval) {
  if (!estimatedLoaded_) LoadDemandFile(kEstimatedRead);
  return Find(tableSets_[3], interval);
}

// Only an exact find in the kind's own set gives that set's table. An unknown kind, an empty set,
// a missing interval and kEstimatedRead all end at the first base table, or at null when that is
// empty.
const COdDemand::Table* COdDemand::GetTable(const CTimeInterval& interval, int kind) const {
  if (kind != kEstimatedRead) {
    if (const TableSet* set = SetOfKind(kind); set && !set->empty()) {
      if (const Table* t = Find(*set, interval)) return t;
    }
  }
  return firstBaseTable_.empty() ? nullptr : &firstBaseTable_;
}

void COdDemand::SetIntervalVector(const Table& values, const CTimeInterval& interval, int kind) {
  TableSet* set = SetOfKind(kind);
  if (!set || values.empty()) return;
  // An existing table of the same end keeps its key and takes the new values.
  set->insert_or_assign(interval, values);
}

// The checks come before the move, so a table that is turned down keeps its values for the caller.
void COdDemand::SetIntervalVector(Table&& values, const CTimeInterval& interval, int kind) {
  TableSet* set = SetOfKind(kind);
  if (!set || values.empty()) return;
  set->insert_or_assign(interval, std::move(values));
}

void COdDemand::SetKind4Table(const Table& values, const CTimeInterval& interval) {
  SetIntervalVector(values, interval, kEstimatedRead);
}

void COdDemand::AddOdPair(int origin, int destination, unsigned index) {
  // Registration adds indexes in ascending order, and the pairs of a written file in theirs: a
  // hint at the end makes each insertion constant time then (and costs little otherwise).
  indexToPair_.insert_or_assign(indexToPair_.end(), index, OdPair(origin, destination));
  pairToIndex_.insert_or_assign(pairToIndex_.end(), OdPair(origin, destination), static_cast<int>(index));
}

// An index not registered is inserted with the pair (0, 0), which is why this method cannot be
// const.
COdDemand::OdPair COdDemand::FindOdPair(unsigned index) { return indexToPair_[index]; }

// An unregistered pair is inserted with index 0, so a result of 0 does not show that the pair was
// registered.
int COdDemand::GetOdPairIndex(int origin, int destination) {
  return pairToIndex_[OdPair(origin, destination)];
}

void COdDemand::ClearOdPairs() {
  indexToPair_.clear();
  pairToIndex_.clear();
}

// Each value is divided by the table's largest: 2, 8, 4 become 0.25, 1, 0.5. `flows` is cleared
// first and stays empty when there is no table.
void COdDemand::GetNormalisedOdFlows(const CTimeInterval& interval, int kind,
                                     std::map<OdPair, double>& flows) const {
  flows.clear();
  const Table* t = GetTable(interval, kind);
  if (!t || t->empty()) return;
  double largest = (*t)[0];
  for (double v : *t) {
    if (v > largest) largest = v;
  }
  // A table of zeros has no flows to draw (and no quotient to take).
  if (largest == 0.0) return;
  for (std::size_t i = 0; i < t->size(); ++i) {
    // An index without a pair stands for (0, 0), as FindOdPair would give it.
    const auto it = indexToPair_.find(static_cast<unsigned>(i));
    const OdPair pair = it == indexToPair_.end() ? OdPair(0, 0) : it->second;
    // Indexes without a pair share the key (0, 0), where the last one's quotient stays.
    flows[pair] = (*t)[i] / largest;
  }
}

void COdDemand::CollectOtherZoneLinks(int zoneId, std::set<int>& links) const {
  links.clear();
  if (!network_) return;
  std::vector<int> ids;
  for (const CZone& zone : network_->Zones()) {
    if (zone.id == zoneId) continue;
    zone.CollectOutboundLinkIds(ids);
    // `ids` is used again for each zone; the set drops repeats, including links that several zones
    // share.
    links.insert(ids.begin(), ids.end());
  }
}

std::string COdDemand::InputDirectory() const {
  return params_ ? params_->InputDirectory : std::string();
}

std::string COdDemand::TmpDirectory() const {
  return params_ ? params_->TmpDirectory : std::string();
}

void COdDemand::GetNormalisedOdFlows(const CTimeInterval& interval,
                                     std::map<std::pair<int, int>, double>& flows) const {
  GetNormalisedOdFlows(interval, kHistorical, flows);
}
