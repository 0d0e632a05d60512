#pragma once

#include "supply/MoeRecordTable.h"
#include "supply/MoeSeries.h"
#include "dtainput/SimComponent.h"

// Where the supply simulation leaves its measures of effectiveness: nine accumulators fed with
// observations while packets move and at every collection period end, closed per period and reset
// per simulated window. The MOE manager reads six of them; the drawing reads the last period's
// densities and queue lengths.
class CMoeStore : public CSimComponent {
 public:
  CMoeStore() : CSimComponent(SIM_MOE_STORE) {}
  ~CMoeStore() override = default;
  CMoeStore(const CMoeStore&) = delete;
  CMoeStore& operator=(const CMoeStore&) = delete;

  void SetStartTime(int seconds) { StartTime = seconds; }
  int GetStartTime() const { return StartTime; }
  // Keeps the value given; the six period series get it in whole seconds, at least 60.
  void SetCollectionInterval(double seconds);
  double GetCollectionInterval() const { return CollectionInterval; }

  void ClosePeriodFlows();
  void ClosePeriodSpeeds() { linkSpeeds_.ClosePeriod(); }
  void ClosePeriodQueues() { queueLengths_.ClosePeriod(); }
  void ClosePeriodRecords() { records_.ClosePeriod(); }
  void ClosePeriodAux() { aux_.ClosePeriod(); }
  void ClosePeriodDensities() { densities_.ClosePeriod(); }

  // Times are kept in whole seconds (truncated).
  void RecordLinkFlow(int element, int packet, double units, double time);
  void RecordLaneGroupFlow(int element, int packet, double units, double time);
  void RecordLinkSpeed(int element, int packet, double units, double speed);
  void RecordSecondSpeed(int element, int packet, double units, double speed);
  void RecordSegmentTravelTime(int segment, int link, int downstreamLink, double time, double travelTime, int);
  void RecordDensity(int segment, double density) { densities_.AddObservation({segment, 0, density}); }
  void RecordQueueLength(int lane, int laneGroup, double length) {
    queueLengths_.AddObservation({lane, laneGroup, length});
  }

  // Every observation of the element leaves the densities, or the queue lengths and the
  // auxiliary table, current and closed.
  void ForgetDensityElement(int element) { densities_.RemoveElement(element); }
  void ForgetQueueElement(int element);

  // Empties every accumulator, densities first, travel-time records last.
  void Reset();

  CSpeedSeries& GetLinkSpeeds() { return linkSpeeds_; }
  CSpeedSeries& GetSecondSpeeds() { return secondSpeeds_; }
  CFlowSeries& GetLinkFlows() { return linkFlows_; }
  CFlowSeries& GetSecondFlows() { return secondFlows_; }
  CFlowSeries& GetLaneGroupFlows() { return laneGroupFlows_; }
  CQueueLengthSeries& GetQueueLengths() { return queueLengths_; }
  CMoeRecordTable& GetRecords() { return records_; }
  CDensitySeries& GetDensities() { return densities_; }
  CMoeAuxTable& GetAux() { return aux_; }
  const CDensitySeries& GetDensities() const { return densities_; }
  const CQueueLengthSeries& GetQueueLengths() const { return queueLengths_; }

  int StartTime = 0;
  double CollectionInterval = 0.0;

 private:
  CSpeedSeries linkSpeeds_;
  CSpeedSeries secondSpeeds_;
  CFlowSeries linkFlows_;
  CFlowSeries secondFlows_;
  CFlowSeries laneGroupFlows_;
  CQueueLengthSeries queueLengths_;
  CMoeRecordTable records_;
  CDensitySeries densities_;
  CMoeAuxTable aux_;
};
