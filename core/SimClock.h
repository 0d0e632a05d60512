#pragma once

#include <ctime>
#include <string>
#include <utility>

#include "core/SimTime.h"
#include "core/TimeInterval.h"

// Divides the time after a start moment into numbered intervals of equal length and keeps the
// number of the current one. Interval n (1-based) covers
// [start + L*(n - 1), start + L*n]; a time on a boundary opens the later interval.
class CSimClock {
 public:
  // Start 0, length 60 s, index 1, period [0, 60].
  CSimClock();
  virtual ~CSimClock() = default;

  virtual void Assign(const CSimClock& other);
  virtual std::time_t GetStartSeconds() const { return start_.value; }
  // "%H:%M:%S" of the start.
  virtual std::string GetStartText() const { return start_.Format(1); }
  virtual int GetIntervalLength() const { return intervalLength_; }
  virtual int GetCurrentIndex() const { return currentIndex_; }
  virtual std::pair<std::time_t, std::time_t> GetPeriod() const { return period_.GetBounds(); }
  // The period in mode 1: "[07:00:00, 07:15:00]".
  virtual std::string GetPeriodText() const { return period_.Format(1); }
  virtual void SetStartTime(CSimTime start) { start_ = start; }
  virtual void SetStartSeconds(std::time_t start) { start_.SetTime(start); }
  // Hours:minutes:seconds on today's date.
  virtual void SetStartText(const std::string& text) { start_.Parse(text, 1); }
  virtual void SetIntervalLength(int seconds) { intervalLength_ = seconds; }
  virtual void SetCurrentIndex(int index) { currentIndex_ = index; }
  virtual void SetPeriod(std::pair<std::time_t, std::time_t> bounds) {
    period_.SetSeconds(bounds.first, bounds.second);
  }
  virtual void SetPeriodText(const std::string& text) { period_.Parse(text, 1); }
  virtual void SetCurrentIndexByTime(std::time_t t) { SetCurrentIndex(GetIndexOfTime(t)); }
  virtual void SetCurrentIndexByText(const std::string& text);
  // (t - start) div L + 1, rounding down: a time before the start gives 0 or a negative number
  // (the intervals before interval 1). A length of 0 or less gives 1 for every time.
  virtual int GetIndexOfTime(std::time_t t) const;
  virtual std::pair<std::time_t, std::time_t> GetIntervalBounds(int n) const;
  // Interval n in mode 1.
  virtual std::string GetIntervalText(int n) const;

 private:
  CSimTime start_{static_cast<std::time_t>(0)};
  int intervalLength_ = 60;
  CTimeInterval period_;
  int currentIndex_ = 1;
};
