#pragma once

#include <array>
#include <cstddef>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Iterator.h"
#include "core/SimTime.h"
#include "core/TimeInterval.h"
#include "dtainput/ElementSlots.h"
#include "dtainput/Incident.h"
#include "dtainput/InputFolderWriter.h"
#include "dtainput/ObservationFile.h"
#include "netfiles/ReadResult.h"
#include "netfiles/WriteResult.h"
#include "platform/FileStamp.h"

class CRunFeedback;
class CTrafficNetwork;

// What was observed on the real road: counts at sensors, lane-group flows, speeds, each a map
// from observation interval to the values of one block of its file (a value's position is its
// only identity: users pair values with their elements by position), and the incident records.
// It reads the three observation files and the incident file of the input folder, hands the
// measurements of a window to the estimation side, and writes flows and speeds in a row layout
// for Matlab. The observation files themselves are the user's: they are edited in place
// (CObservationFileText), never written anew from the maps.
//
// Keys of a read block are [midnight + key, midnight + key] of the day of reading; a window is
// looked up by its start. The owner may put maps of its own in place of the sensor-flow and speed
// maps (the Matlab writers use only their order).
class CSurveillanceData {
 public:
  CSurveillanceData();
  virtual ~CSurveillanceData();

  // The full paths of the four files, in this order.
  void SetFilePaths(const std::string& sensorFlows, const std::string& laneGroupFlows,
                    const std::string& speeds, const std::string& incidents);
  void SetNetwork(const CTrafficNetwork* network) { network_ = network; }
  // Where the reads the store makes on its own (GetLaneGroupFlows) report what they find; none:
  // nobody hears them but stderr. The reads called by others give their findings to the caller.
  void SetRunFeedback(CRunFeedback* feedback) { feedback_ = feedback; }
  // The run start: midnight of today plus the seconds.
  void SetTimeOffset(int secondsOfDay);

  // Read the file into its map: with `readAll` every block (of two blocks of one time the first,
  // as a window read takes it; the result names the others); without, only the first block whose
  // key is the seconds of day of `windowStart` (the end is not used), after which reading stops.
  // A block that is read replaces its entry's values. Each file's block positions are learnt as it
  // is read, so a window read goes straight to its block. With a network, blocks holding values
  // past the position of its last sensor id (lane-group id for the lane-group flows) are reported
  // once per file, at the line of the first value too many, with their count, the network's count
  // of the elements and the first few block times: the values past the last element match none.
  CReadResult ReadSensorFlows(std::time_t windowStart, std::time_t windowEnd, bool readAll);
  CReadResult ReadLaneGroupFlows(std::time_t windowStart, std::time_t windowEnd, bool readAll);
  CReadResult ReadSpeeds(std::time_t windowStart, std::time_t windowEnd, bool readAll);
  // Empties the three maps; the incident records stay.
  void ClearObservations();
  // ClearObservations, then every block of the sensor-flow, lane-group-flow and speed files; what
  // the blocks hold beyond the network is told again.
  std::array<CReadResult, 3> ReadAll();

  // The three observation files, in the order of ReadAll.
  enum class ObservedFile { kSensorFlows, kLaneGroupFlows, kSpeeds };
  // The stamp of the file when its map holds what a read of the whole file as it is on disk now
  // gives: ReadAll read it from the file as it is (on this day: the keys lie on the day of
  // reading), and no read since took a block from it changed; none otherwise. (What the owner
  // changes in a map through its accessors is the owner's to account for.)
  std::optional<platform::FileStamp> HeldFileStamp(ObservedFile file) const;
  // A writer changed the file, whose map held it as it was (HeldFileStamp before the write), by
  // exactly `values`, in their order: the map takes them as a read converts their texts, and holds
  // the file as it is now, without reading it. False when a value cannot stand where it is said
  // to (past the end of its block's values here): the map holds the file no longer, and the owner
  // reads it again.
  bool TakeWrittenValues(ObservedFile file, const std::vector<CObservationValueText>& values);

  // Replaces the incident records by those of the incident file at `path`. With a network, a
  // segment its file wrote with an id its read could not keep is named by that id here too
  // (CTrafficNetwork::IdOfWritten), and the records naming segments it does not have are reported
  // once, at the line of the first, with their count and the first few ids as the file writes
  // them: no incident is applied for them.
  CReadResult ReadIncidents(const std::string& path);
  // Where a record of the incident file stands: its line and its segment id as written (an id
  // past the range of the record's field keeps its digits in messages).
  struct IncidentSource {
    int line = 0;
    std::string segmentText;
  };
  void AddIncident(const CIncidentRecord& record, IncidentSource source) {
    incidents_.push_back(record);
    incidentSources_.push_back(std::move(source));
  }
  void AddIncident(const CIncidentRecord& record) { AddIncident(record, IncidentSource()); }
  void ClearIncidents() {
    incidents_.clear();
    incidentSources_.clear();
  }
  const std::vector<CIncidentRecord>& GetIncidents() const { return incidents_; }

  // The values of the entry at the window's start for the network's sensors, in the order of its
  // list (the order in which a run keeps what it simulates per sensor, and a save numbers the
  // sensors): the sensor of id i takes the value typed for it for the window (SetTypedValues), else
  // the value at position i. They end with the last sensor that has a value; a sensor
  // before it without one (its position past the end of the entry) reads 0, as a distance reads a
  // value missing at the end, and is false in `measured` when asked (one flag per value given).
  // Values at positions of no sensor are not given. Without a network, the entry's values in the
  // order of their positions. Null when there are none: the map is empty, or the entry is empty or
  // missing (a missing entry is then made, empty, as a lookup enters it). The iterator walks the
  // map's own storage where the sensors' ids are their places (0, 1, 2 ... in list order) and no
  // value is typed, valid until that entry changes; otherwise values held apart from the map,
  // valid until the next lookup of the same window.
  std::unique_ptr<CValueIterator> GetMeasuredFlows(const CTimeInterval& window, std::vector<bool>* measured = nullptr);
  std::unique_ptr<CValueIterator> GetMeasuredSpeeds(const CTimeInterval& window);

  // Values that lie over the sensor-flow or speed file's for the runs: the observations typed in
  // and not saved yet, per block start (seconds of day) and sensor id. The measured values a run
  // looks up (GetMeasuredFlows, GetMeasuredSpeeds) give a sensor the value typed for it in place of
  // the file's, every read and window read after it included, wherever the position of its id lies
  // (past the end of its block, other positions missing before it), and so do the Matlab rows; the
  // maps and the files keep the files' values. Without a network the ids are positions: a value
  // just past the end of its block is appended, one with another position missing before it has
  // no place and is left out.
  using CTypedValues = std::map<long, std::map<std::size_t, double>>;
  // Replaces the typed values of the file (kSensorFlows or kSpeeds; the lane-group flows take none).
  void SetTypedValues(ObservedFile file, CTypedValues values);
  struct CUnplacedValue {
    long key = 0;              // the block's start, seconds of day
    std::size_t position = 0;  // the typed value's
    std::size_t missing = 0;   // the first position before it that the block has no value for
  };
  // The typed values of the file that no run uses: with a network those of a sensor it does not
  // have (`missing` is then the position itself); without, those that have no place in the blocks
  // as they are held now.
  std::vector<CUnplacedValue> UnplacedTypedValues(ObservedFile file) const;

  // Empties `flows`, then appends, for each position in order, the lane-group flow at that
  // position of the block whose time has the end of `interval` (the earliest block when none
  // has). Reads the whole lane-group-flow file first when nothing of it is held (its findings go
  // to the run feedback). A position
  // beyond the block's values gives no value: nothing is appended for it.
  void GetLaneGroupFlows(const CTimeInterval& interval, const std::vector<int>& positions,
                         std::vector<double>& flows);

  // The maps as rows for Matlab, as the runs take them: the values typed lying over them, and each
  // row the values of the network's sensors in the order of its list, up to the last one that has
  // a value (the positions no sensor pairs with left out; a block none has makes no row), so that
  // the rows of edits not saved are those of the same edits saved first. "flow_Matlab.dat" /
  // "speed_Matlab.dat" in the folder of the sensor-flow / speed path, handed whole to the writer
  // of the input folder (refused without one: nothing else writes a file there).
  void SetInputFolderWriter(IInputFolderWriter* writer) { folderWriter_ = writer; }
  CWriteResult WriteMatlabFlows() const;
  CWriteResult WriteMatlabSpeeds() const;

  // The maps themselves, for the owner to walk or replace whole.
  CObservationMap& SensorFlows() { return sensorFlows_; }
  CObservationMap& LaneGroupFlows() { return laneGroupFlows_; }
  CObservationMap& Speeds() { return speeds_; }
  const CObservationMap& SensorFlows() const { return sensorFlows_; }
  const CObservationMap& LaneGroupFlows() const { return laneGroupFlows_; }
  const CObservationMap& Speeds() const { return speeds_; }

  const std::string& GetSensorFlowPath() const { return sensorFlowPath_; }
  const std::string& GetLaneGroupFlowPath() const { return laneGroupFlowPath_; }
  const std::string& GetSpeedPath() const { return speedPath_; }
  const std::string& GetIncidentPath() const { return incidentPath_; }
  const CSimTime& GetRunStart() const { return runStart_; }
  const CTrafficNetwork* GetNetwork() const { return network_; }

 private:
  // The entry at the window's start, by position; null for none.
  static const std::vector<double>* Lookup(CObservationMap& map, const CTimeInterval& window);
  // Lookup with the typed values of the window in place, in `typedBlocks` (see GetMeasuredFlows).
  static const std::vector<double>* LookupTyped(CObservationMap& map, const CTypedValues& typed,
                                                std::map<long, std::vector<double>>& typedBlocks,
                                                const CTimeInterval& window);
  // The values typed for the window, null for none.
  static const std::map<std::size_t, double>* TypedAt(const CTypedValues& typed, const CTimeInterval& window);
  // The entry's values for the network's sensors with `typed` (by sensor id) lying over them (see
  // GetMeasuredFlows), in `bySensor` where they are not the entry's own. Without a network, the
  // entry's values (the typed ones placed in it already: LookupTyped).
  std::unique_ptr<CValueIterator> ForSensors(const std::vector<double>* block, const std::map<std::size_t, double>* typed,
                                             std::map<long, std::vector<double>>& bySensor,
                                             const CTimeInterval& window, std::vector<bool>* measured);
  // The positions of the file that pair with an element: as far as the network's ids reach (its
  // sensors' or, `laneGroups`, its lane groups'); all without a network.
  std::size_t PositionsMatched(bool laneGroups);
  static std::size_t IndexOf(ObservedFile file) { return static_cast<std::size_t>(file); }
  const std::string& PathOf(ObservedFile file) const;
  // A read of part of the file, or of all of it into the values held: the map holds the file no
  // longer when it changed since ReadAll read it.
  void NotePartRead(ObservedFile file);
  // The report of blocks of `map` longer than `matched` (the positions that pair with the
  // network's lane groups, or its sensors, of which it has `elements`), once per file (`told`).
  static void CheckBlockLengths(const CObservationMap& map, std::size_t matched, int elements, bool laneGroups,
                                const std::string& path, const CObservationIndex& index, bool& told,
                                CReadResult& result);

  const CTrafficNetwork* network_ = nullptr;
  CRunFeedback* feedback_ = nullptr;
  IInputFolderWriter* folderWriter_ = nullptr;
  std::string sensorFlowPath_;
  std::string laneGroupFlowPath_;
  std::string speedPath_;
  std::string incidentPath_;
  CSimTime runStart_;
  CObservationMap sensorFlows_;
  CObservationMap laneGroupFlows_;
  CObservationMap speeds_;
  CTypedValues typedFlows_;
  CTypedValues typedSpeeds_;
  // The blocks with the typed values in place that the lookups last made, by block start, and the
  // values for the sensors that they last gave where they are not a block's own.
  std::map<long, std::vector<double>> typedFlowBlocks_;
  std::map<long, std::vector<double>> typedSpeedBlocks_;
  std::map<long, std::vector<double>> flowsBySensor_;
  std::map<long, std::vector<double>> speedsBySensor_;
  // The places of the network's sensors and lane groups.
  CElementSlots sensorSlots_{CElementSlots::Kind::kSensors};
  CElementSlots laneGroupSlots_{CElementSlots::Kind::kLaneGroups};
  std::vector<CIncidentRecord> incidents_;
  std::vector<IncidentSource> incidentSources_;  // one per record, in the same order
  CObservationIndex sensorFlowIndex_;
  CObservationIndex laneGroupFlowIndex_;
  CObservationIndex speedIndex_;
  bool toldSensorFlows_ = false;
  bool toldLaneGroupFlows_ = false;
  bool toldSpeeds_ = false;
  // Per file, its stamp when ReadAll read it, while the map holds it as read (see HeldFileStamp).
  std::array<std::optional<platform::FileStamp>, 3> held_;
  std::time_t heldDay_ = 0;  // the midnight of the day ReadAll read on
};
