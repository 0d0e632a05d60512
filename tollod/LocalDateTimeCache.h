#pragma once

#include <ctime>
#include <unordered_map>

// Local date and clock fields turned into time values exactly as CSimTime::SetDateTime turns
// them (fields out of range normalised by the conversion), together with the seconds since
// the value's own local midnight (CSimTime::GetSecondsOfDay) and its month and day. Each
// (date, hour) is converted once and remembered: a file of toll records spanning a few days
// needs a few dozen calendar conversions instead of several per record.
class CLocalDateTimeCache {
 public:
  struct Fields {
    std::time_t value = 0;
    int secondsOfDay = 0;
    int month = 0;  // 1 to 12
    int day = 0;    // day of the month
  };

  // minute and second are clock fields of 0 to 59; hour, day, month and year may be anything.
  Fields Convert(int year, int month, int day, int hour, int minute, int second);

 private:
  struct Key {
    int year, month, day, hour;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };
  struct HourStart {
    std::time_t value;     // the date at hour:00:00
    std::time_t midnight;  // 00:00:00 of that value's own date
    int month, day;
  };

  HourStart Lookup(const Key& key);

  std::unordered_map<Key, HourStart, KeyHash> hours_;
  // The hours last used, the newest first: a record's exit and entry mostly fall into two.
  static constexpr int kRecent = 4;
  Key recentKeys_[kRecent] = {{0, 0, 0, -1}, {0, 0, 0, -1}, {0, 0, 0, -1}, {0, 0, 0, -1}};
  HourStart recent_[kRecent] = {};
};
