/*
 * Turns the packets of a time window into counts per OD pair and writes them into the interval
 * table. The window is cut into whole OD intervals; for each one, the packets selected by the
 * store are filtered by departure time, mapped from nodes to zones to a pair index, and tallied in
 * a map before the table's record is touched. Init must supply the table and the store first, and
 * the window call also needs a positive interval length.
 */
#include "supply/LoadedOdCounter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/TimeInterval.h"
#include "dtainput/OdDemand.h"
#include "network/Node.h"
#include "network/TrafficNetwork.h"
#include "network/Zone.h"
#include "supply/OdIntervalTable.h"
#include "supply/PacketStore.h"

void CLoadedOdCounter::Init(COdIntervalTable* table, CPacketStore* store, CTrafficNetwork* network) {
  table_ = table;
  store_ = store;
  network_ = network;
}

void CLoadedOdCounter::CountLoadedOdForWindow(int s, int e) {
  const std::int64_t length = static_cast<std::int64_t>(IntervalMinutes) * 60;
  if (length <= 0 || e <= s) return;
  // With 15-minute intervals, s = 0 and e = 3000 give 3000 / 900 = 3 intervals, and the last 300
  // seconds are left out. The cap keeps the count within int16_t.
  const auto n = static_cast<std::int16_t>(std::min<std::int64_t>((static_cast<std::int64_t>(e) - s) / length, 32767));
  const CSimTime midnight;
  CTimeInterval interval(midnight.value, midnight.value);
  for (std::int16_t i = 0; i < n; ++i) {
    const std::time_t start = midnight.value + s + static_cast<std::time_t>(i) * length;
    interval.SetSeconds(start, start + length);
    CountLoadedOd(interval);
  }
}

int CLoadedOdCounter::ZoneOfNode(int nodeId) const {
  if (network_ == nullptr) return nodeId;  // without a network, node and zone ids are taken as one
  const CNode* node = network_->FindNode(nodeId);
  return node != nullptr && node->GetZoneHandle() ? node->GetZoneHandle()->id : -1;
}

int CLoadedOdCounter::FindPairIndex(int originNode, int destinationNode) const {
  // Relies on the caller having checked table_, as CountLoadedOd does before its loop.
  const COdDemand* demand = table_->GetDemandStore();
  if (demand == nullptr) return -1;
  const int origin = ZoneOfNode(originNode);
  const int destination = ZoneOfNode(destinationNode);
  if (origin < 0 || destination < 0) return -1;
  const auto& pairs = demand->GetPairToIndex();
  const auto it = pairs.find({origin, destination});
  return it == pairs.end() ? -1 : it->second;
}

void CLoadedOdCounter::CountLoadedOd(const CTimeInterval& interval) {
  if (table_ == nullptr || store_ == nullptr) return;
  const CSimTime start = interval.GetStart();
  const CPacketWindow window{static_cast<unsigned>(start.GetSecondsOfDay()),
                             static_cast<unsigned>(interval.GetEnd().GetSecondsOfDay())};
  std::unique_ptr<CIterator<CPacket>> packets = store_->SelectPacketsInWindow(window);
  if (!packets) return;

  // Departure times are taken as seconds of the day and moved to the interval's date before the
  // comparison: for an interval starting at 08:00, a departure of 28950.7 is cut to 28950 and
  // becomes 08:02:30 of that day.
  const std::time_t midnight = start.value - start.GetSecondsOfDay();
  std::unordered_map<int, int> counts;
  counts.reserve(100);
  for (packets->First(); !packets->IsDone(); packets->Next()) {
    const CPacket& p = *packets->CurrentItem();
    const CSimTime departure(midnight + static_cast<std::time_t>(std::trunc(p.DepartureTime)));
    if (!interval.Contains(departure)) continue;
    const int index = FindPairIndex(p.OriginNode, p.DestinationNode);
    if (index >= 0) ++counts[index];
  }
  if (counts.empty()) return;

  int largest = 0;
  for (const auto& entry : counts) largest = std::max(largest, entry.first);
  // Sized by the largest index, not by the number of pairs counted: counts for pairs 2 and 7 need
  // 8 values.
  const auto needed = static_cast<std::size_t>(largest) + 1;
  CIntervalRecord* record = table_->GetUpdatedOd(interval, 0);
  if (record == nullptr) {
    table_->SetUpdatedOd(CIntervalRecord(COdIntervalTable::kLoaded, interval, std::vector<double>(needed, 0.0)));
    record = table_->GetUpdatedOd(interval, 0);
    if (record == nullptr) return;
  }
  // Without this, SetValue would silently drop the counts beyond the record's end. A longer record
  // is never cut.
  if (record->GetSize() < needed) record->Resize(needed);
  for (const auto& [index, count] : counts) record->SetValue(index, static_cast<double>(count));
}
