/*
 * Passes the simulation's observations to the accumulator of each measure, with times cut to whole
 * seconds. SetCollectionInterval gives six of the series their common period length, the
 * ClosePeriod calls end a period, and Reset empties all nine accumulators for another window.
 */
#include "supply/MoeStore.h"

void CMoeStore::SetCollectionInterval(double seconds) {
  CollectionInterval = seconds;
  // The fraction is cut first and the floor applied after: 90.7 gives periods of 90 seconds and 30
  // gives 60, while CollectionInterval keeps 90.7 or 30.
  int p = static_cast<int>(seconds);
  if (p < 60) p = 60;
  linkFlows_.SetPeriodLength(p);
  linkSpeeds_.SetPeriodLength(p);
  densities_.SetPeriodLength(p);
  secondFlows_.SetPeriodLength(p);
  laneGroupFlows_.SetPeriodLength(p);
  queueLengths_.SetPeriodLength(p);
}

void CMoeStore::ClosePeriodFlows() {
  linkFlows_.ClosePeriod();
  laneGroupFlows_.ClosePeriod();
}

void CMoeStore::RecordLinkFlow(int element, int packet, double units, double time) {
  // The cast has to be written out, since a braced list accepts no implicit narrowing from double
  // to int.
  linkFlows_.AddObservation({element, packet, units, static_cast<int>(time)});
}

void CMoeStore::RecordLaneGroupFlow(int element, int packet, double units, double time) {
  laneGroupFlows_.AddObservation({element, packet, units, static_cast<int>(time)});
}

void CMoeStore::RecordLinkSpeed(int element, int packet, double units, double speed) {
  linkSpeeds_.AddObservation({element, packet, static_cast<float>(units), speed});
}

void CMoeStore::RecordSecondSpeed(int element, int packet, double units, double speed) {
  secondSpeeds_.AddObservation({element, packet, static_cast<float>(units), speed});
}

void CMoeStore::RecordSegmentTravelTime(int segment, int link, int downstreamLink, double time, double travelTime,
                                        int) {
  // The unnamed last argument has no influence on the record.
  records_.AddRecord({segment, link, downstreamLink, static_cast<int>(time), travelTime});
}

void CMoeStore::ForgetQueueElement(int element) {
  queueLengths_.RemoveElement(element);
  aux_.RemoveElement(element);
}

void CMoeStore::Reset() {
  densities_.Reset();
  linkFlows_.Reset();
  laneGroupFlows_.Reset();
  queueLengths_.Reset();
  aux_.Reset();
  secondFlows_.Reset();
  secondSpeeds_.Reset();
  linkSpeeds_.Reset();
  records_.Reset();
}
