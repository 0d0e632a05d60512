#pragma once

#include <map>
#include <vector>

#include "core/TimeInterval.h"
#include "netfiles/WriteResult.h"

class CDtaSet;
class CRunFeedback;

// The observations being edited on the document: per OD interval of the run one flow and one
// speed per sensor position (position = sensor id). They are filled from the observation files
// through the DTA set's surveillance data, serve one sensor's series to the sensor-data dialog,
// take the edited series back and go to the observation files when the network is saved; a save
// renumbers the ids, so each value first moves to its sensor's new id.
//
// The tables outlive the DTA set's rebuilds (the set keeps them beside its components).
class CObservationTables {
 public:
  // Ordered by the interval's end (CTimeInterval's order).
  using Map = std::map<CTimeInterval, std::vector<double>>;

  // The surveillance data reads every observation file; the tables take its sensor-flow and
  // speed maps, each key's end moved to its start + the OD interval; what the reads found wrong
  // goes to `feedback`. Tables holding values typed since they were last written keep them (the
  // files do not have them yet). Nothing without a set.
  void BuildObservationTables(CDtaSet& set, CRunFeedback* feedback = nullptr);
  // The run's OD intervals [RunStart + k I, RunStart + (k + 1) I], RunLength / I of them. False
  // (and an empty list) when the set has no run parameters: the document prepares it first.
  static bool GetObservationPeriods(const CDtaSet& set, std::vector<CTimeInterval>& periods);
  // Sensor k's value of every entered interval, in time order (0 where an interval's vector is
  // too short); builds the tables first while they are empty.
  void GetSensorObservations(CDtaSet& set, int k, std::vector<double>& flows, std::vector<double>& speeds);
  // Sets sensor k's values for the run's intervals (flows[i] for interval i), creating every
  // interval's entry and lengthening its vectors with zeros to the sensor count (speed entries too,
  // even without speeds); the tables are Typed. Nothing without run parameters or without flows.
  void SetSensorObservations(const CDtaSet& set, int k, const std::vector<double>& flows,
                             const std::vector<double>& speeds);
  // After a renumbering of the network's ids: every interval's flows and speeds move to their
  // sensors' new ids, in vectors of their own of the sensor count (values of deleted sensors are
  // dropped).
  void RenumberObservationData(const CDtaSet& set);
  // RenumberObservationData, then the tables replace the surveillance data's maps (each when not
  // empty) and the observation files are written (the tables are no longer Typed once both are);
  // the files that could not be are named in the result. Nothing without a set.
  CWriteResult SaveObservationData(CDtaSet& set);

  Map EnteredSensorFlows;
  Map EnteredSpeeds;
  bool Typed = false;  // values were typed in since the tables were last written to their files
};
