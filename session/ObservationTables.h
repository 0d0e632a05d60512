#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/SimTime.h"
#include "core/TimeInterval.h"
#include "platform/FileStamp.h"
#include "session/FiledPositions.h"

class CDtaSet;
class CRunFeedback;
class CSurveillanceData;
class CTrafficNetwork;

// The observations typed in on the document (检测数据录入) that no save has written yet: per OD
// interval of the run and sensor id, a flow and a speed, each only where the user typed one. They
// lie over what the observation files hold, which the DTA set's surveillance data reads: the
// sensor-data dialog shows a sensor's typed values where there are any and the files' elsewhere,
// a run takes them in place of the files' values (as it takes the network's edits not saved) and
// writes none of them into a file, and a save writes exactly the typed values into the files
// (session/SensorInputFiles.h), after which they go from here.
//
// The tables outlive the DTA set's rebuilds (the set keeps them beside its components) and follow
// the sensors through every renumbering of the network.
class CObservationTables {
 public:
  // Sensor id to the value typed for it, per OD interval [start, start + the OD interval].
  using Entries = std::map<CTimeInterval, std::map<int, double>>;

  // The run's OD intervals and what the observation files hold as one reader of them holds it: a
  // DTA set's surveillance data (ObservedOf), or CObservedInputs' without a set. No surveillance
  // data: the files hold nothing.
  struct Observed {
    std::vector<CTimeInterval> periods;
    const CSurveillanceData* files = nullptr;
  };
  static Observed ObservedOf(const CDtaSet& set);
  // The run's OD intervals [start + k I, start + (k + 1) I], `runSeconds` / I of them (I the
  // interval in seconds; none for an interval that is not positive).
  static std::vector<CTimeInterval> PeriodsOf(const CSimTime& start, unsigned runSeconds, int intervalSeconds);

  // The surveillance data reads every observation file and takes the typed values over them
  // (PutTypedValues); what the reads found wrong goes to `feedback`. Nothing without a set.
  void BuildObservationTables(CDtaSet& set, CRunFeedback* feedback = nullptr);
  // The set's surveillance data gives the runs the typed values in place of the files' (a flow or
  // speed typed for sensor k is sensor k's, wherever the position of its id lies in the file's
  // block; CSurveillanceData::SetTypedValues), as a save writes them at the position the sensor
  // then takes; its maps keep the files' values, which the dialog shows beside them. A typed value
  // of a sensor the network does not have is left out, and `feedback` told which.
  void PutTypedValues(CDtaSet& set, CRunFeedback* feedback = nullptr) const;
  // The run's OD intervals [RunStart + k I, RunStart + (k + 1) I], RunLength / I of them. False
  // (and an empty list) when the set has no run parameters: without the set of a run, the document
  // reads the parameters and the observation files on their own (session::CObservedInputs).
  static bool GetObservationPeriods(const CDtaSet& set, std::vector<CTimeInterval>& periods);
  // Sensor k's flow and speed for each of the run's OD intervals, in time order: the value typed
  // for it, else the file's value at `flowPosition` (`speedPosition`) of the block of the
  // interval's start as the surveillance data read it, else NaN (none). A negative position: the
  // file has no value of the sensor.
  void GetSensorObservations(const CDtaSet& set, int k, int flowPosition, int speedPosition,
                             std::vector<double>& flows, std::vector<double>& speeds) const {
    GetSensorObservations(ObservedOf(set), k, flowPosition, speedPosition, flows, speeds);
  }
  void GetSensorObservations(const Observed& observed, int k, int flowPosition, int speedPosition,
                             std::vector<double>& flows, std::vector<double>& speeds) const;
  // What the files alone hold for the sensor at those positions, per OD interval (NaN: none).
  static void GetFiledObservations(const Observed& observed, int flowPosition, int speedPosition,
                                   std::vector<double>& flows, std::vector<double>& speeds);
  // Takes sensor k's series back (one value per OD interval of the run, as Get gives them): a
  // value that differs from what Get gives is typed for its interval, one equal to the file's
  // value is no longer typed; NaN is no value: where the file holds none either, a value typed
  // there goes (a file cannot leave out a value it holds). Nothing without run parameters. A value
  // no file could hold as it is (a flow that is no whole count of vehicles, which the files and the
  // runs' reader keep whole, or any value outside what the readers take) takes nothing of either
  // series: false.
  bool SetSensorObservations(const CDtaSet& set, int k, int flowPosition, int speedPosition,
                             const std::vector<double>& flows, const std::vector<double>& speeds) {
    return SetSensorObservations(ObservedOf(set), k, flowPosition, speedPosition, flows, speeds);
  }
  bool SetSensorObservations(const Observed& observed, int k, int flowPosition, int speedPosition,
                             const std::vector<double>& flows, const std::vector<double>& speeds);
  // After a renumbering of the network's ids: every typed value moves to its sensor's new id (the
  // values of deleted sensors go).
  void RenumberObservationData(const CTrafficNetwork& network);

  // What a save that may write the typed values notes as it begins (once nothing else steps the
  // set), so that the set's surveillance data can follow it without reading the files again.
  struct BeforeSave {
    Entries flows;
    Entries speeds;
    // The sensor-flow and speed files pair every sensor with the position of its id: a save that
    // keeps the ids moves no value.
    bool aligned = false;
    // The stamps of the sensor-flow, lane-group-flow and speed files where the surveillance data
    // holds them as they are on disk (CSurveillanceData::HeldFileStamp).
    std::array<std::optional<platform::FileStamp>, 3> held;
  };
  BeforeSave NoteBeforeSave(const CDtaSet& set, const session::CFiledPositions& filed) const;
  // After a save of the network to `networkPath` that kept every id and wrote typed values from here
  // (`before`: as it began): the set's surveillance data shows the observation files as a read of
  // them now would. A file the save did not change stays as held; one it changed only by the typed
  // values (the file of the run parameters beside `networkPath`, every value staying at its
  // position) takes exactly the texts written, as a read converts them; otherwise every file is
  // read again (its findings go to `feedback`).
  void FollowSave(CDtaSet& set, const BeforeSave& before, const std::string& networkPath,
                  CRunFeedback* feedback = nullptr);
  bool HasEnteredValues() const { return !EnteredSensorFlows.empty() || !EnteredSpeeds.empty(); }
  // What a run of the set takes from here in place of the observation files' values, as its log
  // and its line say it (GBK): how many typed flows and speeds of the run's OD intervals, of which
  // sensors, and that the files stay as they are; empty when it takes none (nothing typed, nothing
  // typed for the run's intervals, or only for sensors the network does not have: PutTypedValues tells
  // those).
  // After the load (PutTypedValues).
  std::string TypedValuesInUseText(const CDtaSet& set) const;

  Entries EnteredSensorFlows;
  Entries EnteredSpeeds;
};
