/*
 * Turns local calendar fields and texts into a time_t and back. The setters start from today's
 * fields, overwrite the ones they are given and convert through MakeLocalTime; Parse splits a text
 * and hands the numbers to those setters. Format and the getters go the other way and break the
 * value down afresh on each call, so results depend on the process's time zone.
 */
#include "core/SimTime.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/TextTokens.h"

namespace {

std::tm LocalBreakdown(std::time_t t) {
  std::tm fields{};
  localtime_r(&t, &fields);
  return fields;
}

std::tm NowBreakdown() { return LocalBreakdown(std::time(nullptr)); }

// Converts local fields back to a time. The daylight-saving flag is left to the conversion, so
// a winter date parsed in summer (or the reverse) is not shifted by the present season's hour.
std::time_t MakeLocalTime(std::tm fields) {
  // A negative flag makes mktime work out itself whether daylight saving applies on that date.
  fields.tm_isdst = -1;
  return std::mktime(&fields);
}

// Decimal reading as atol does it: leading blanks, optional sign, digits; no digits reads as 0.
int ReadNumber(const std::vector<std::string>& fields, std::size_t index) {
  // A missing field counts as 0, so "07:15" read in mode 1 gives 07:15:00.
  if (index >= fields.size()) return 0;
  return static_cast<int>(std::strtol(fields[index].c_str(), nullptr, 10));
}

const std::string& FieldAt(const std::vector<std::string>& fields, std::size_t index) {
  // Static, because the function returns a reference that must outlive the call.
  static const std::string empty;
  return index < fields.size() ? fields[index] : empty;
}

// Both tables are indexed directly by tm_mon and tm_wday, which count from 0 with January and
// Sunday first, so their order matters.
constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Matches case and spelling exactly and returns 1 to 12, or 0 for no match.
int MonthFromName(const std::string& name) {
  for (int i = 0; i < 12; ++i) {
    if (name == kMonthNames[i]) return i + 1;
  }
  return 0;
}

}  // namespace

CSimTime::CSimTime() { SetTimeOfDay(0, 0, 0); }

CSimTime::CSimTime(int hour, int minute, int second) { SetTimeOfDay(hour, minute, second); }

std::time_t CSimTime::SetNow() {
  value = std::time(nullptr);
  return value;
}

void CSimTime::SetSecondsOfDay(int n) {
  std::tm fields = NowBreakdown();
  fields.tm_hour = 0;
  fields.tm_min = 0;
  fields.tm_sec = 0;
  // Adds elapsed seconds to today's midnight, so n may be negative or exceed a day. On a day when
  // the clocks change, the result can differ from the clock time that SetTimeOfDay gives for the
  // same count.
  value = MakeLocalTime(fields) + n;
}

std::time_t CSimTime::SetTimeOfDay(int hour, int minute, int second) {
  std::tm fields = NowBreakdown();
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  // Fields out of range are carried over by mktime: hour 25 becomes 01:00 tomorrow.
  value = MakeLocalTime(fields);
  return value;
}

std::time_t CSimTime::SetDateTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm fields = NowBreakdown();
  // The tm structure counts years from 1900 and months from 0, so 2024 and March are stored as 124
  // and 2.
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  value = MakeLocalTime(fields);
  return value;
}

void CSimTime::Parse(const std::string& text, int mode) {
  std::vector<std::string> fields;
  if (mode == 1) {
    SplitByDelimiter(text, ':', fields);
    SetTimeOfDay(ReadNumber(fields, 0), ReadNumber(fields, 1), ReadNumber(fields, 2));
  } else if (mode == 2) {
    // Mode 2 drops any seconds in the text and sets them to 0.
    SplitByDelimiter(text, ':', fields);
    SetTimeOfDay(ReadNumber(fields, 0), ReadNumber(fields, 1), 0);
  } else {
    // Weekday, month, day, clock time, year; the weekday is not used.
    SplitByDelimiter(text, ' ', fields);
    const int month = MonthFromName(FieldAt(fields, 1));
    const int day = ReadNumber(fields, 2);
    const int year = ReadNumber(fields, 4);
    std::vector<std::string> clock;
    SplitByDelimiter(FieldAt(fields, 3), ':', clock);
    SetDateTime(year, month, day, ReadNumber(clock, 0), ReadNumber(clock, 1), ReadNumber(clock, 2));
  }
}

std::string CSimTime::Format(int mode) const {
  const std::tm f = LocalBreakdown(value);
  char buf[128];
  if (mode == 1) {
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", f.tm_hour, f.tm_min, f.tm_sec);
  } else if (mode == 0) {
    // The ctime layout, without its line end and independent of the process locale.
    const char* weekday = (f.tm_wday >= 0 && f.tm_wday < 7) ? kDayNames[f.tm_wday] : "???";
    const char* month = (f.tm_mon >= 0 && f.tm_mon < 12) ? kMonthNames[f.tm_mon] : "???";
    // The width of 3 pads a one-digit day with a second blank, as in "Thu Jan  1 00:00:00 1970".
    std::snprintf(buf, sizeof buf, "%s %s%3d %02d:%02d:%02d %d", weekday, month, f.tm_mday,
                  f.tm_hour, f.tm_min, f.tm_sec, f.tm_year + 1900);
  } else {
    std::snprintf(buf, sizeof buf, "%02d:%02d", f.tm_hour, f.tm_min);
  }
  return buf;
}

// Measures the time elapsed since local midnight of the value's own date, not today's. Where
// clocks jump from 02:00 to 03:00, 03:00 that day gives 7200, not 10800.
int CSimTime::GetSecondsOfDay() const {
  const std::tm f = LocalBreakdown(value);
  CSimTime midnight(value);
  midnight.SetDateTime(f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, 0, 0, 0);
  return static_cast<int>(value - midnight.value);
}

int CSimTime::GetYear() const { return LocalBreakdown(value).tm_year + 1900; }
int CSimTime::GetMonth() const { return LocalBreakdown(value).tm_mon + 1; }
int CSimTime::GetDay() const { return LocalBreakdown(value).tm_mday; }
int CSimTime::GetHour() const { return LocalBreakdown(value).tm_hour; }
int CSimTime::GetMinute() const { return LocalBreakdown(value).tm_min; }
int CSimTime::GetSecond() const { return LocalBreakdown(value).tm_sec; }
