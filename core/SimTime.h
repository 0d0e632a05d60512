#pragma once

#include <ctime>
#include <string>

// A point in time: seconds since 1970-01-01 00:00:00 UTC. Every calendar reading is taken in the
// machine's local time zone. Operations that build a time from clock fields alone (hours,
// minutes, seconds) put it on the date of the day the program runs; fields out of range are
// normalised by the conversion (second 60 is the next minute, hour 25 is 01:00 of the next day).
//
// Text modes of Format and Parse:
//   1  "07:05:00"                     (hours:minutes:seconds)
//   2  "07:05"                        (hours:minutes)
//   0  "Wed Jan  2 02:03:55 1980"     (calendar text, English names whatever the locale)
// Format writes "07:05" for any other mode; Parse reads the calendar text for any other mode.
class CSimTime {
 public:
  // Today's date at 00:00:00 local time.
  CSimTime();
  // Today's date at that clock time.
  CSimTime(int hour, int minute, int second);
  explicit CSimTime(std::time_t t) : value(t) {}
  CSimTime(const CSimTime&) = default;
  CSimTime& operator=(const CSimTime&) = default;
  virtual ~CSimTime() = default;

  void SetTime(std::time_t t) { value = t; }
  // The present moment; gives the new value.
  std::time_t SetNow();
  // Today's midnight plus n seconds (n of 86400 or more lands on a later day).
  void SetSecondsOfDay(int n);
  // Today's date at that clock time; gives the new value.
  std::time_t SetTimeOfDay(int hour, int minute, int second);
  // That local date and time (year with four digits, month 1 to 12); gives the new value.
  std::time_t SetDateTime(int year, int month, int day, int hour, int minute, int second);

  // Reads a text in the given mode. Nothing is validated: missing fields and fields without
  // digits read as 0, a month name outside "Jan".."Dec" (case matters) reads as month 0.
  void Parse(const std::string& text, int mode);
  std::string Format(int mode) const;

  // Seconds since 00:00:00 of the value's own local date.
  int GetSecondsOfDay() const;
  int GetYear() const;
  int GetMonth() const;
  int GetDay() const;
  int GetHour() const;
  int GetMinute() const;
  int GetSecond() const;

  // Read directly by interval arithmetic and file output; written through SetTime.
  std::time_t value = 0;
};

// A duration in seconds carried in a CSimTime: a.value - b.value.
inline CSimTime operator-(const CSimTime& a, const CSimTime& b) { return CSimTime(a.value - b.value); }
inline bool operator<(const CSimTime& a, const CSimTime& b) { return a.value < b.value; }
inline bool operator==(const CSimTime& a, const CSimTime& b) { return a.value == b.value; }
inline bool operator>(const CSimTime& a, const CSimTime& b) { return a.value > b.value; }
inline bool operator<=(const CSimTime& a, const CSimTime& b) { return a.value <= b.value; }
inline bool operator>=(const CSimTime& a, const CSimTime& b) { return a.value >= b.value; }
