/*
 * Turns a simulated window's raw records into per-period results held by the objects handed to
 * SetInputs. Time values are first reduced to seconds after the window start and then to period
 * indexes, so the start time and period length must be set before a window is processed. Travel
 * times flow in two stages: packet records become segment means with gaps filled, and these are
 * summed along each link. Before elements are addressed by place, the matching slot map is brought
 * in line with the network. Missing inputs make a step do nothing.
 */
#include "estimation/MoeManager.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "core/RunFeedback.h"
#include "core/SimTime.h"
#include "estimation/AssignmentMatrixBuilder.h"
#include "network/Link.h"
#include "network/Segment.h"
#include "network/TrafficNetwork.h"
#include "paths/LinkTimeTable.h"
#include "supply/MoeRecordTable.h"
#include "supply/MoeSeries.h"
#include "supply/OdIntervalTable.h"

namespace {

// A recorded time below this marks a packet that had not left the segment when its period closed,
// not a very fast one.
constexpr double kShortestTravelTime = 1e-6;

template <class Series>
double SumOfValues(const Series* series) {
  if (series == nullptr) return 0.0;
  double sum = 0.0;
  for (double v : series->GetValues()) sum += v;
  return sum;
}

}  // namespace

// The pointers are kept but not owned. Call this before SetStartTime, which passes the start on
// only to a link time table that is already set.
void CMoeManager::SetInputs(CMoeRecordTable* records, CFlowSeries* sensorFlows, CFlowSeries* laneGroupFlows,
                            CSpeedSeries* sensorSpeeds, CDensitySeries* densities, CQueueLengthSeries* queueLengths,
                            CLinkTimeTable* linkTimes, CTrafficNetwork* network, CAssignmentMatrixBuilder* builder,
                            COdIntervalTable* odTable) {
  records_ = records;
  sensorFlows_ = sensorFlows;
  laneGroupFlows_ = laneGroupFlows;
  sensorSpeeds_ = sensorSpeeds;
  densities_ = densities;
  queueLengths_ = queueLengths;
  linkTimes_ = linkTimes;
  network_ = network;
  builder_ = builder;
  odTable_ = odTable;
}

void CMoeManager::SetStartTime(int secondsOfDay) {
  startTime_ = secondsOfDay;
  if (linkTimes_ != nullptr) linkTimes_->SetWindowStart(secondsOfDay);
}

unsigned CMoeManager::RelativeSeconds(std::time_t t) const {
  const int relative = CSimTime(t).GetSecondsOfDay() - startTime_;
  return relative > 0 ? static_cast<unsigned>(relative) : 0u;
}

// With T = 300 and t 900 s after t0 the result is 3. Used as a window end, that 3 is exclusive:
// periods 0 to 2 are covered.
int CMoeManager::PeriodOf(std::time_t t) const {
  return period_ > 0 ? static_cast<int>(RelativeSeconds(t) / static_cast<unsigned>(period_)) : 0;
}

// ---- aggregation ----

void CMoeManager::AggregateFlows(std::time_t start, std::time_t end) {
  if (network_ == nullptr) return;
  const unsigned s = RelativeSeconds(start);
  const unsigned e = RelativeSeconds(end);
  if (sensorFlows_ != nullptr) {
    sensorSlots_.Follow(*network_);
    sensorFlows_->Aggregate(s, e, sensorSlots_);
  }
  if (laneGroupFlows_ != nullptr) {
    laneGroupSlots_.Follow(*network_);
    laneGroupFlows_->Aggregate(s, e, laneGroupSlots_);
  }
}

void CMoeManager::AggregateSpeeds(std::time_t start, std::time_t end) {
  if (network_ == nullptr || sensorSpeeds_ == nullptr) return;
  sensorSlots_.Follow(*network_);
  sensorSpeeds_->Aggregate(RelativeSeconds(start), RelativeSeconds(end), sensorSlots_);
}

void CMoeManager::AggregateDensities(std::time_t start, std::time_t end) {
  if (network_ == nullptr || densities_ == nullptr) return;
  segmentSlots_.Follow(*network_);
  densities_->Aggregate(RelativeSeconds(start), RelativeSeconds(end), segmentSlots_);
}

void CMoeManager::AggregateQueueLengths(std::time_t start, std::time_t end) {
  if (network_ == nullptr || queueLengths_ == nullptr) return;
  laneSlots_.Follow(*network_);
  queueLengths_->Aggregate(RelativeSeconds(start), RelativeSeconds(end), laneSlots_);
}

// Also aggregates the sensor flows, as AggregateFlows handles both series. Without a network
// nothing is aggregated and the sum is taken over what the series already holds.
double CMoeManager::SumLaneGroupFlows(const CTimeInterval& interval) {
  AggregateFlows(interval.GetStartSeconds(), interval.GetEndSeconds());
  return SumOfValues(laneGroupFlows_);
}

double CMoeManager::SumSegmentDensities(const CTimeInterval& interval) {
  AggregateDensities(interval.GetStartSeconds(), interval.GetEndSeconds());
  return SumOfValues(densities_);
}

double CMoeManager::SumLaneQueueLengths(const CTimeInterval& interval) {
  AggregateQueueLengths(interval.GetStartSeconds(), interval.GetEndSeconds());
  return SumOfValues(queueLengths_);
}

// ---- link travel times ----

void CMoeManager::BeginWindow(std::time_t /*start*/, std::time_t end) {
  if (linkTimes_ == nullptr || network_ == nullptr) return;
  // The count runs from t0, not from the window's start, because periods are indexed from t0; that
  // is why start is not needed.
  linkTimes_->ResetWindowTables(network_->GetLinkCount(), PeriodOf(end));
}

void CMoeManager::ComputeSegmentTravelTimes(std::time_t start, std::time_t end) {
  if (records_ == nullptr || network_ == nullptr) return;
  const int first = PeriodOf(start);
  const int last = PeriodOf(end);
  // By the segment's place in the network's list: a row holds one cell per segment however its
  // ids are spelt (a record of a segment the network does not have has none).
  segmentSlots_.Follow(*network_);
  // Sized by last rather than last - first, since the loops below write at period indexes counted
  // from t0.
  records_->InitTable(last, segmentSlots_.GetCount());

  // Per period the (place, key) pairs of packets still on a segment at its end, in record order.
  std::vector<std::vector<std::pair<int, int>>> gaps(static_cast<std::size_t>(std::max(last - first, 0)));
  std::map<std::pair<int, int>, std::pair<double, int>> sums;  // (place, key) -> (sum, count)
  for (int b = first; b < last; ++b) {
    if (ShouldStop(feedback_)) return;
    sums.clear();
    std::vector<std::pair<int, int>>& periodGaps = gaps[static_cast<std::size_t>(b - first)];
    if (auto records = records_->CreatePeriodIterator(b)) {
      for (records->First(); !records->IsDone(); records->Next()) {
        const CTravelRecord& r = *records->CurrentItem();
        const int place = segmentSlots_.SlotOf(r.segment);
        if (place < 0) continue;
        if (r.travelTime >= kShortestTravelTime) {
          // A new entry starts at sum 0 and count 0. Times of 20 and 30 give a mean of 25; an
          // unfinished packet of the same key changes neither sum nor count.
          auto& [sum, count] = sums[{place, r.key}];
          sum += r.travelTime;
          ++count;
        } else {
          periodGaps.emplace_back(place, r.key);
        }
      }
    }
    for (const auto& [at, sumCount] : sums)
      records_->SetValue(at.first, at.second, b, sumCount.first / static_cast<double>(sumCount.second));
  }
  const double speed = linkTimes_ != nullptr ? linkTimes_->GetFreeFlowSpeed() : 0.0;
  const std::vector<int>& ids = segmentSlots_.Ids();
  for (int b = first; b < last; ++b) {
    for (const auto& [place, key] : gaps[static_cast<std::size_t>(b - first)]) {
      // Gaps are tried in period order, and a free-flow time written below is already in the table
      // when later gaps are tried.
      if (records_->Interpolate(place, key, b)) continue;
      const CSegment* s = network_->FindSegment(ids[static_cast<std::size_t>(place)]);
      // Without a positive speed the gap stays open instead of being divided by zero. A length of
      // 500 at speed 10 would give 50.
      if (s == nullptr || !(speed > 0.0)) continue;
      records_->SetValue(place, key, b, s->GetLength(false) / speed);
    }
  }
  // Comes last so that it works on filled gaps; a stopped run returns before it.
  records_->CarryLastPeriod();
}

// The segment times must be computed first: that call also updates segmentSlots_, which the link
// loop uses to find its cells.
void CMoeManager::CollectInterval(int start, int end) {
  ComputeSegmentTravelTimes(start, end);
  if (linkTimes_ == nullptr) return;
  const int kind = linkTimes_->GetSimulatedKind();
  linkTimes_->SetActiveTable(kind);
  // Set before the check on network and records, since FinishInterval relies on endPeriod_.
  firstPeriod_ = PeriodOf(start);
  endPeriod_ = PeriodOf(end);
  if (network_ == nullptr || records_ == nullptr) return;

  CMoeRecordTable::Cell cell;
  std::size_t visited = 0;
  for (const CLink& link : network_->Links()) {
    // Asks for a stop once per 1024 links, links without segments included. Periods already
    // written stay in the table.
    if ((++visited & 1023u) == 0 && ShouldStop(feedback_)) return;
    if (link.segments.empty()) continue;
    const int lastSegment = link.segments.back() ? link.segments.back()->id : -1;
    for (int period = firstPeriod_; period < endPeriod_; ++period) {
      // Example: a first segment with times 20 for key 4 and 35 for key 7, then a last one with 10
      // and 15, gives 20 + 10 = 30 towards 4 and 20 + 15 = 35 towards 7.
      double acc = 0.0;
      for (const CSegmentRef& segment : link.segments) {
        if (!segment) break;
        records_->GetCell(segmentSlots_.SlotOf(segment->id), period, cell);
        if (segment->id == lastSegment) {
          for (const auto& [key, value] : cell) {
            const double time = network_->IsTurnProhibited(link.id, key) ? kProhibitedTurnTime : acc + value;
            linkTimes_->SetPeriodValue(kind, link.id, key, period, time);
          }
          break;
        }
        // Tested only after the last segment has been handled: an empty last cell just writes
        // nothing, while an empty earlier one would make the sum too short.
        if (cell.empty()) break;
        acc += cell.begin()->second;
      }
    }
  }
}

void CMoeManager::FinishInterval() {
  // Needs a preceding CollectInterval, which sets the exclusive end: an endPeriod_ of 3 loads
  // period 2.
  if (linkTimes_ != nullptr) linkTimes_->LoadPeriod(endPeriod_ - 1);
}

void CMoeManager::CopyWindowTravelTimes(const CTimeInterval& window) {
  // The ends are handed over as they are, not as period indexes.
  if (linkTimes_ != nullptr) linkTimes_->CopyPeriods(window.GetStartSeconds(), window.GetEndSeconds());
}

// ---- OD ----

void CMoeManager::CopyHistoricalOd(std::time_t start, std::time_t end) {
  if (odTable_ == nullptr || builder_ == nullptr) return;
  const CTimeInterval window(start, end);
  const CIntervalRecord* historical = odTable_->GetHistoricalOd(window, 0);
  COdIntervalTable::RecordList* list = builder_->GetOdRecords();
  if (historical == nullptr || list == nullptr) return;
  // Overwriting the first matching record keeps a repeated call for the same window from appending
  // another copy.
  for (CIntervalRecord& record : *list) {
    if (record.MatchesInterval(window)) {
      record.Assign(*historical);
      return;
    }
  }
  list->push_back(*historical);
}
