#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// One vehicle's trip on the expressway as its toll record gives it: where and when it left,
// where and when it entered. Origin always means the entry station and destination the exit.
//
// Station names are kept once per tool (CTollStationOD::TripExitName / TripEntryName give the
// text); a record holds their numbers in the tool's name pool, so a day of millions of trips
// costs a few dozen bytes per trip. The clock fields the outputs slice by are kept beside the
// time values, read once when the record was.
struct TollTripRecord {
  std::time_t exitTime = 0;   // seconds since 1970
  std::time_t entryTime = 0;
  std::uint32_t exitName = 0;   // number in the tool's pool of station names
  std::uint32_t entryName = 0;
  std::int32_t vehicleType = 0;  // from the record; no output uses it
  std::int32_t entryStationId = 0;  // both 0 until CTollStationOD::AssignStationIds sets them
  std::int32_t exitStationId = 0;
  std::int32_t entrySecondsOfDay = 0;  // since the local midnight of the entry's own date
  std::int32_t exitSecondsOfDay = 0;
  std::uint8_t exitMonth = 0;  // local date of the exit
  std::uint8_t exitDay = 0;
};

// The mean travel times of one slice, one per pair of consecutive stations (s, s + 1).
struct TollTravelTimeRecord {
  int sliceStart = 0;  // seconds since midnight
  std::vector<double> travelTimes;
};

// A station name of the records that the station table does not hold, and how many trips
// named it in the last pass of CTollStationOD::AssignStationIds; such trips count nowhere.
struct TollUnknownStation {
  std::string name;  // GBK
  int trips = 0;
  bool operator==(const TollUnknownStation&) const = default;
};

// What CTollStationOD::ReadTollVehicleRecords made of a record file.
struct TollReadSummary {
  long long lines = 0;          // every line of the file
  long long recordLines = 0;    // lines that take part (they start with a GBK station name)
  long long shortLines = 0;     // fewer than seven tokens, or a date of fewer than three parts
  long long sameStation = 0;    // entry and exit at the same station
  long long badDuration = 0;    // exit not after the entry, or more than a day after it
  long long outsideWindow = 0;  // entry outside the statistics window (when it applies)
  long long kept = 0;           // trips stored
  bool operator==(const TollReadSummary&) const = default;
};
