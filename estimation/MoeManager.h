#pragma once

#include <ctime>

#include "core/TimeInterval.h"
#include "dtainput/ElementSlots.h"
#include "supply/SupplyInterfaces.h"

class CAssignmentMatrixBuilder;
class CDensitySeries;
class CFlowSeries;
class CLinkTimeTable;
class CMoeRecordTable;
class COdIntervalTable;
class CQueueLengthSeries;
class CRunFeedback;
class CSpeedSeries;
class CTrafficNetwork;

// Turns what the supply simulation collected in a simulated window into the window's results: it
// aggregates the MOE series over a window, builds the mean segment travel times per collection
// period and writes link travel times per downstream link into the link travel-time table, prepares
// and copies that table's window periods, puts a window's historical OD into the loaded-OD record
// list, and sums lane-group flows, densities and queue lengths for the signal optimisation.
//
// Windows are pairs of time values (seconds since 1970); each end is taken as its seconds of day
// minus the window start t0 (SetStartTime), and relative seconds divided by the period length T
// give period indexes: period p covers [t0 + pT, t0 + (p + 1)T). An end before t0 counts as t0.
// The series keep their values per element at the element's place in the network's list
// (CElementSlots), whatever ids edits not saved left missing: the outputs list the elements as
// the same edits saved first list them; so are the mean segment travel times: a table row holds
// one cell per segment, whatever its ids.
class CMoeManager : public IMoeIntervalCollector {
 public:
  static constexpr double kProhibitedTurnTime = 1000000.0;

  CMoeManager() = default;
  virtual ~CMoeManager() = default;
  CMoeManager(const CMoeManager&) = delete;
  CMoeManager& operator=(const CMoeManager&) = delete;

  void SetInputs(CMoeRecordTable* records, CFlowSeries* sensorFlows, CFlowSeries* laneGroupFlows,
                 CSpeedSeries* sensorSpeeds, CDensitySeries* densities, CQueueLengthSeries* queueLengths,
                 CLinkTimeTable* linkTimes, CTrafficNetwork* network, CAssignmentMatrixBuilder* builder,
                 COdIntervalTable* odTable);
  void SetRunStart(int secondsOfDay) { runStart_ = secondsOfDay; }
  int GetRunStart() const { return runStart_; }
  // t0; the link travel-time table counts its window periods from it too.
  void SetStartTime(int secondsOfDay);
  int GetStartTime() const { return startTime_; }
  void SetPeriod(int seconds) { period_ = seconds; }
  int GetPeriod() const { return period_; }
  // The running task's feedback: CollectInterval, a city's longest step after the simulation
  // itself, stops part way when it asks to (the window is then dropped by its caller).
  void SetRunFeedback(CRunFeedback* feedback) { feedback_ = feedback; }

  // Each aggregates the window into one value per element of the network (sensors, lane groups,
  // segments, lanes), in the order of the network's list.
  void AggregateFlows(std::time_t start, std::time_t end);
  void AggregateSpeeds(std::time_t start, std::time_t end);
  void AggregateDensities(std::time_t start, std::time_t end);
  void AggregateQueueLengths(std::time_t start, std::time_t end);

  // Every link travel-time table but the historical one gets (end - t0) / T empty periods of one
  // map per link.
  void BeginWindow(std::time_t start, std::time_t end);
  // The window's segment travel times (ComputeSegmentTravelTimes), then per link and period the
  // time through the link towards each downstream link (the link's segments summed, each by its
  // smallest key, the last one per key; 1000000 s for a prohibited turn) into the simulated kind,
  // which becomes the kind the path table reads. A period in which some segment before the last
  // has no time leaves the link without a value for it.
  void CollectInterval(int start, int end) override;
  // Mean travel time per period, segment and key of the window's closed periods into the record
  // table; a key with packets still on the segment at a period end is filled from its neighbouring
  // periods, or with the segment's free-flow time when no period knows it.
  void ComputeSegmentTravelTimes(std::time_t start, std::time_t end);
  // The link travel-time table's current values become the last collected period.
  void FinishInterval();
  // The simulated times of the window become the updated ones.
  void CopyWindowTravelTimes(const CTimeInterval& window);
  // The window's historical OD record replaces (or joins) the window's record of the loaded-OD
  // list; nothing when either is missing.
  void CopyHistoricalOd(std::time_t start, std::time_t end);

  // Sums over all elements after aggregating the interval; 0 without values.
  double SumLaneGroupFlows(const CTimeInterval& interval);
  double SumSegmentDensities(const CTimeInterval& interval);
  double SumLaneQueueLengths(const CTimeInterval& interval);

  // The period of the window that holds t: (seconds of day of t - t0) / T; 0 while T is not
  // positive or t lies before t0.
  int GetPeriodIndex(std::time_t t) const { return PeriodOf(t); }
  int GetFirstCollectedPeriod() const { return firstPeriod_; }
  int GetEndCollectedPeriod() const { return endPeriod_; }
  CFlowSeries* GetSensorFlows() const { return sensorFlows_; }
  CFlowSeries* GetLaneGroupFlows() const { return laneGroupFlows_; }
  CSpeedSeries* GetSensorSpeeds() const { return sensorSpeeds_; }
  CDensitySeries* GetDensities() const { return densities_; }
  CQueueLengthSeries* GetQueueLengths() const { return queueLengths_; }
  CLinkTimeTable* GetLinkTimeTable() const { return linkTimes_; }

 private:
  // Seconds of day of t minus t0, never below 0.
  unsigned RelativeSeconds(std::time_t t) const;
  // Relative seconds / T; 0 while T is not positive.
  int PeriodOf(std::time_t t) const;

  int runStart_ = 0;
  int startTime_ = 0;
  CMoeRecordTable* records_ = nullptr;
  CFlowSeries* sensorFlows_ = nullptr;
  CFlowSeries* laneGroupFlows_ = nullptr;
  CSpeedSeries* sensorSpeeds_ = nullptr;
  CDensitySeries* densities_ = nullptr;
  CQueueLengthSeries* queueLengths_ = nullptr;
  int firstPeriod_ = 0;
  int endPeriod_ = 0;
  int period_ = 0;
  CLinkTimeTable* linkTimes_ = nullptr;
  CTrafficNetwork* network_ = nullptr;
  CAssignmentMatrixBuilder* builder_ = nullptr;
  COdIntervalTable* odTable_ = nullptr;
  CRunFeedback* feedback_ = nullptr;
  // The places of the network's elements, each built again only when the network's structure
  // changed.
  CElementSlots sensorSlots_{CElementSlots::Kind::kSensors};
  CElementSlots laneGroupSlots_{CElementSlots::Kind::kLaneGroups};
  CElementSlots segmentSlots_{CElementSlots::Kind::kSegments};
  CElementSlots laneSlots_{CElementSlots::Kind::kLanes};
};
