#pragma once

#include <ctime>
#include <string>
#include <utility>

#include "core/SimTime.h"

// A time window [start, end] in seconds (CSimTime values). Both ends count as inside, and
// consecutive intervals share their boundary. Nothing keeps start at or below end.
//
// As a map key an interval is ordered by its end alone: two intervals with the same end are one
// key. Equality compares both ends.
//
// Construction (default or from two times) and Shifted, ShiftedBack and Next reseed the calling
// thread's platform::Rand() generator with the current second; copying does not.
class CTimeInterval {
 public:
  CTimeInterval();
  CTimeInterval(std::time_t start, std::time_t end);
  CTimeInterval(const CTimeInterval& other) : start_(other.start_), end_(other.end_) {}
  CTimeInterval& operator=(const CTimeInterval& other) = default;
  virtual ~CTimeInterval() = default;

  void SetRange(std::time_t start, std::time_t end) { SetSeconds(start, end); }
  std::pair<std::time_t, std::time_t> GetBounds() const { return {start_, end_}; }
  // [start + n*L, end + n*L] with L the length.
  CTimeInterval Shifted(int n) const;
  CTimeInterval ShiftedBack(int n) const;
  // The following interval of the same length.
  CTimeInterval Next() const { return Shifted(1); }

  // Parse in mode 1 (hours:minutes:seconds).
  virtual void SetText(const std::string& text) { Parse(text, 1); }
  virtual void Assign(const CTimeInterval& other) { SetSeconds(other.start_, other.end_); }
  virtual void SetStartSeconds(std::time_t start) { start_ = start; }
  virtual void SetStart(const CSimTime& start) { start_ = start.value; }
  virtual void SetEndSeconds(std::time_t end) { end_ = end; }
  virtual void SetEnd(const CSimTime& end) { end_ = end.value; }
  virtual std::time_t GetStartSeconds() const { return start_; }
  virtual std::time_t GetEndSeconds() const { return end_; }
  virtual CSimTime GetStart() const { return CSimTime(start_); }
  virtual CSimTime GetEnd() const { return CSimTime(end_); }
  virtual int GetLength() const { return static_cast<int>(end_ - start_); }
  // "[" start ", " end "]", each end in CSimTime mode 1 or 2 when the mode is 1 or 2, else as
  // calendar text: "[07:00:00, 07:15:00]".
  virtual std::string Format(int mode) const;
  // [t - h, t + h].
  virtual void SetAround(const CSimTime& t, int h);
  // Reads the text form: fields split at ',', '[' and ']' removed, each end read by
  // CSimTime::Parse in mode 1 or 2 when the mode is 1 or 2, else as calendar text. A missing
  // end reads as an empty field (midnight today in modes 1 and 2).
  virtual void Parse(const std::string& text, int mode);
  virtual void Set(const CSimTime& start, const CSimTime& end) { SetSeconds(start.value, end.value); }
  virtual void SetSeconds(std::time_t start, std::time_t end) {
    start_ = start;
    end_ = end;
  }
  // The grid cell of length L that holds t: [origin + L*k, origin + L*(k+1)] with k the floor of
  // (t - origin) / L, so a time on a grid line opens the cell after it and a time before the
  // origin gets a cell before it. L = 0 gives the empty cell [t, t]. Gives the new end.
  virtual std::time_t AlignToGrid(const CSimTime& t, const CSimTime& origin, unsigned int length);
  // start <= t <= end.
  virtual bool Contains(const CSimTime& t) const { return start_ <= t.value && t.value <= end_; }
  virtual bool ContainsInterval(const CTimeInterval& other) const {
    return other.start_ >= start_ && other.end_ <= end_;
  }
  // Compares the clock times alone (on today's date): an interval whose clock times wrap past
  // midnight (23:00 to 01:00) contains no time of day.
  virtual bool ContainsTimeOfDay(const CSimTime& t) const;

 private:
  std::time_t start_ = 0;
  std::time_t end_ = 0;
};

inline bool operator==(const CTimeInterval& a, const CTimeInterval& b) {
  return a.GetStartSeconds() == b.GetStartSeconds() && a.GetEndSeconds() == b.GetEndSeconds();
}
inline bool operator<(const CTimeInterval& a, const CTimeInterval& b) {
  return a.GetEndSeconds() < b.GetEndSeconds();
}
