#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/TimeInterval.h"
#include "netfiles/WriteResult.h"
#include "network/NetworkElement.h"
#include "platform/UserDialogs.h"
#include "tollod/TollRecords.h"
#include "tollod/TollRouteLength.h"

class CDtaParams;
class CPathTable;
class CTrafficNetwork;
namespace platform {
class AtomicSave;
}

// The toll-station statistics tool. It reads the station name table ("tollName.dat") and a
// file of vehicle toll records (one line per vehicle: exit station, exit date and time, entry
// station, entry date and time, vehicle type), keeps the trips per entry date, and writes from
// them the OD matrix of every time slice of the statistics window, the entries and exits per
// station and slice, and the mean travel times between consecutive stations; it reads the
// average travel times back for the document's replay.
//
// A tool lives for one command: construction, SetTimeSlices, ReadTollStationNames,
// GetStationNames, SetContext, ReadTollVehicleRecords, then WriteOdForMatlab, which writes
// every output. Station names are GBK text throughout, compared byte by byte.
class CTollStationOD : public CNetworkElement {
 public:
  // Window today 00:00 to 23:59, 15-minute slices; seeds the thread's rand() with the time.
  CTollStationOD();
  CTollStationOD(const CTollStationOD&) = delete;
  CTollStationOD& operator=(const CTollStationOD&) = delete;
  ~CTollStationOD() override;

  // Borrowed from the document; any may be null. The network gives the stations' nodes, the
  // path table the path lengths of the plausibility test (without it no trip is plausible).
  void SetContext(CDtaParams* params, CTrafficNetwork* network, CPathTable* pathTable);
  // Path lengths from elsewhere than the path table (borrowed; null: no trip is plausible).
  void SetRouteLength(ITollRouteLength* routeLength);

  // The statistics window and the slice length in minutes.
  void SetTimeSlices(const CTimeInterval& window, int minutes);
  // The same from the time-range dialog: the window runs from the start's clock time to the
  // end's clock time on the chosen date.
  void SetTimeSlices(const platform::IUserDialogs::StatTimeRange& range);
  static CTimeInterval StatisticsWindow(const platform::IUserDialogs::StatTimeRange& range);

  // Reads folder + "\tollName.dat" into both station indexes (emptied first). False, with
  // nothing changed, when the file cannot be opened. Lines of fewer than two tokens are skipped.
  bool ReadTollStationNames(const std::string& folder);
  // Every station name in ascending id order.
  void GetStationNames(std::vector<std::string>& names) const;
  // Writes the station table (the id, a tab, the name; a name holding blanks or tabs in braces
  // so that it reads back whole), ascending ids, replacing the file.
  CWriteResult WriteStationTable(const std::string& path) const;

  // Reads the record file: trips by entry date and both station indexes are replaced. Lines that
  // do not start with a GBK byte (0x80 or above) after trimming are not records; records with
  // fewer than seven tokens or a date of fewer than three parts, the same station twice, a
  // duration that is not within (0 s, 24 h], or (without noWindow) an entry outside the window
  // are dropped. The station table is then read from the record file's folder; when there is
  // none, the stations met are numbered 0, 1, ... in byte order of their names. Finally the
  // stations' nodes are looked up. False, with nothing changed, when the file cannot be opened.
  bool ReadTollVehicleRecords(const std::string& path, bool noWindow);
  const TollReadSummary& GetReadSummary() const { return readSummary_; }
  // The range the records read are about, for the time-range dialog to open on: the entry date
  // with the most trips (the earliest of equals), from the start of the period of `minutes` (counted
  // from midnight) that holds its first entry to the end of the one that holds its last, 23:59:59
  // at the latest; ok clear. Nothing when no trip was kept.
  std::optional<platform::IUserDialogs::StatTimeRange> ProposeStatTimeRange(int minutes) const;
  // The trips of the window's date whose entry falls into one of its slices: what the outputs
  // count.
  long long CountTripsInWindow() const;

  // Sets every trip's entry and exit station id from the station table and fills `pairs` with
  // every ordered pair of two different stations (allPairs) or the pairs that trips make. A
  // station name missing from the table sounds one 1000 Hz beep of 100 ms the first time this
  // tool meets it; its trips keep the ids they had and count nowhere (GetUnknownStations).
  void AssignStationIds(std::set<std::pair<int, int>>& pairs, bool allPairs);
  // The names of the last AssignStationIds pass that the table lacked, in name order.
  std::vector<TollUnknownStation> GetUnknownStations() const;

  // Station name -> network node id, for the stations whose name a network node carries.
  void BuildStationNodeMap();

  // The outputs. WriteOdForMatlab writes "tollOD.dat" at the path and "od_for_matlab.dat"
  // beside it, the station table when the folder has none, then the ramp flows and both
  // travel-time files, all in one save: every one new, or, where one cannot be written, every one
  // as it was (the earlier statistics of the folder stay whole), and the result names it. The
  // writers of the parts below write theirs alone, whole or not at all.
  CWriteResult WriteOdForMatlab(const std::string& odPath);
  // Whether `name` is one of the files the outputs above write beside the records ("tollOD.dat",
  // "od_for_matlab.dat", "tollName.dat", the ramp flows and the travel times): the only files a
  // record of the tool's saves names.
  static bool IsOutputName(std::string_view name);
  // Those names, in the order the outputs are written.
  static const std::vector<const char*>& OutputNames();
  CWriteResult WriteRampFlows(const std::string& folder);
  CWriteResult WriteTravelTimesBetweenRamps(const std::string& folder, bool ascending);
  CWriteResult WriteAverageTravelTimes(const std::string& folder);

  // True when t seconds between the two stations (entry first) is a speed of 12 to 240 km/h over
  // the best path between their nodes; false for an unknown station or a pair without a path.
  bool IsPlausibleTravelTime(const std::string& entryName, const std::string& exitName, double t);

  // Appends one record per line of an "avg_tt.dat" (after reading the station table of its
  // folder). False when the file cannot be opened.
  bool LoadAverageTravelTimes(const std::string& path);
  const std::vector<TollTravelTimeRecord>& GetTravelTimeRecords() const { return travelTimes_; }

  // Read access for callers and tests.
  const CTimeInterval& GetWindow() const { return window_; }
  int GetSliceSeconds() const { return sliceSeconds_; }
  const std::map<int, std::string>& StationsById() const { return stationsById_; }
  const std::map<std::string, int>& StationsByName() const { return stationsByName_; }
  const std::map<std::string, int>& StationNodes() const { return stationNodes_; }
  // Trips by entry date: key (month, day).
  const std::map<std::pair<int, int>, std::vector<TollTripRecord>>& TripsByDate() const { return tripsByDate_; }
  const std::string& TripExitName(const TollTripRecord& trip) const { return tripNames_[trip.exitName]; }
  const std::string& TripEntryName(const TollTripRecord& trip) const { return tripNames_[trip.entryName]; }

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  class SliceGrid;

  std::uint32_t InternTripName(std::string_view name);
  void NumberStationsMet();
  void AddStation(int id, const std::string& name);
  std::optional<double> CachedPathLength(int originNode, int destinationNode);
  bool IsPlausibleBetweenNodes(std::optional<int> entryNode, std::optional<int> exitNode, double t);
  std::optional<int> StationNode(const std::string& name) const;
  // Accumulates the mean travel times between consecutive stations and writes them to the file.
  CWriteResult WriteConsecutiveTravelTimes(const std::string& path, bool allDates, int direction);
  // The outputs' texts, each opened in `save` (committed by the caller).
  void SaveOdForMatlab(platform::AtomicSave& save, const std::string& odPath);
  void SaveStationTable(platform::AtomicSave& save, const std::string& path) const;
  void SaveRampFlows(platform::AtomicSave& save, const std::string& folder);
  void SaveConsecutiveTravelTimes(platform::AtomicSave& save, const std::string& path, bool allDates, int direction);

  CDtaParams* params_ = nullptr;
  CTrafficNetwork* network_ = nullptr;
  CPathTable* pathTable_ = nullptr;
  std::unique_ptr<ITollRouteLength> pathTableLengths_;
  ITollRouteLength* routeLength_ = nullptr;

  CTimeInterval window_;
  int sliceSeconds_ = 900;

  std::map<int, std::string> stationsById_;
  std::map<std::string, int> stationsByName_;  // std::string orders bytes as unsigned
  std::map<std::string, int> stationNodes_;
  std::map<std::pair<int, int>, std::vector<TollTripRecord>> tripsByDate_;
  std::vector<TollTravelTimeRecord> travelTimes_;

  // Every station name the kept trips carry, numbered in the order met.
  std::vector<std::string> tripNames_;
  std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> tripNameIndex_;

  TollReadSummary readSummary_;
  std::map<std::string, int> unknownStations_;  // name -> trips, last AssignStationIds pass
  std::set<std::string> beepedNames_;
  std::map<std::pair<int, int>, std::optional<double>> pathLengths_;  // (origin, destination) node
};
