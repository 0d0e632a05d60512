/*
 * Shifts, formats, parses and tests a window held as two second counts. Text in either direction
 * goes through CSimTime for each end, with the mode first reduced to one of three values. Shifting
 * builds a new interval through the two-time constructor, which is where the reseeding comes from,
 * while Parse, SetAround and AlignToGrid overwrite both ends in place.
 */
#include "core/TimeInterval.h"

#include <algorithm>
#include <vector>

#include "core/TextTokens.h"
#include "platform/CRand.h"

namespace {

void ReseedFromClock() { platform::Srand(static_cast<unsigned int>(std::time(nullptr))); }

int TimeModeFor(int intervalMode) { return (intervalMode == 1 || intervalMode == 2) ? intervalMode : 0; }

std::string WithoutChar(std::string text, char c) {
  std::erase(text, c);
  return text;
}

// Floor division for a positive divisor.
long long FloorDiv(long long a, long long b) {
  // Integer division truncates toward zero, so a negative inexact quotient is lowered by one: -1 /
  // 900 gives 0 with remainder -1, hence -1.
  long long q = a / b;
  if ((a % b != 0) && (a < 0)) --q;
  return q;
}

CSimTime ClockTimeToday(const CSimTime& t) {
  const int hour = t.GetHour();
  const int minute = t.GetMinute();
  const int second = t.GetSecond();
  return CSimTime(hour, minute, second);
}

}  // namespace

CTimeInterval::CTimeInterval() { ReseedFromClock(); }

CTimeInterval::CTimeInterval(std::time_t start, std::time_t end) : start_(start), end_(end) {
  ReseedFromClock();
}

CTimeInterval CTimeInterval::Shifted(int n) const {
  // `n` is widened before the multiplication so the product is formed in time_t; a negative `n`
  // moves the window back.
  const std::time_t offset = static_cast<std::time_t>(n) * (end_ - start_);
  return CTimeInterval(start_ + offset, end_ + offset);
}

CTimeInterval CTimeInterval::ShiftedBack(int n) const {
  const std::time_t offset = static_cast<std::time_t>(n) * (end_ - start_);
  return CTimeInterval(start_ - offset, end_ - offset);
}

std::string CTimeInterval::Format(int mode) const {
  const int timeMode = TimeModeFor(mode);
  std::string text;
  text.reserve(64);
  text.push_back('[');
  text.append(CSimTime(start_).Format(timeMode));
  text.append(", ");
  text.append(CSimTime(end_).Format(timeMode));
  text.push_back(']');
  return text;
}

void CTimeInterval::SetAround(const CSimTime& t, int h) {
  start_ = t.value - h;
  end_ = t.value + h;
}

void CTimeInterval::Parse(const std::string& text, int mode) {
  const int timeMode = TimeModeFor(mode);
  std::vector<std::string> fields;
  SplitByDelimiter(text, ',', fields);
  // Guarantees that both fields exist before they are indexed; fields after the second are
  // ignored.
  fields.resize(std::max<std::size_t>(fields.size(), 2));
  CSimTime t(static_cast<std::time_t>(0));
  t.Parse(WithoutChar(fields[0], '['), timeMode);
  start_ = t.value;
  t.Parse(WithoutChar(fields[1], ']'), timeMode);
  end_ = t.value;
}

std::time_t CTimeInterval::AlignToGrid(const CSimTime& t, const CSimTime& origin, unsigned int length) {
  // Also keeps the zero length away from the division below.
  if (length == 0) {
    start_ = end_ = t.value;
    return end_;
  }
  const long long cell = static_cast<long long>(length);
  // With origin 0 and length 900, t = 1000 gives k = 1 and the cell [900, 1800]; t = -1 gives k =
  // -1 and [-900, 0].
  const long long k = FloorDiv(static_cast<long long>(t.value - origin.value), cell);
  start_ = origin.value + static_cast<std::time_t>(k * cell);
  end_ = start_ + static_cast<std::time_t>(cell);
  return end_;
}

bool CTimeInterval::ContainsTimeOfDay(const CSimTime& t) const {
  // All three times are put on the same date, so the comparison depends on the clock fields alone.
  const CSimTime from = ClockTimeToday(CSimTime(start_));
  const CSimTime to = ClockTimeToday(CSimTime(end_));
  const CSimTime at = ClockTimeToday(t);
  return at >= from && at <= to;
}
