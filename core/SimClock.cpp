/*
 * Converts between moments and 1-based interval numbers, counting from start_ in steps of
 * intervalLength_.
 */
#include "core/SimClock.h"

CSimClock::CSimClock() { period_.SetRange(0, 60); }

void CSimClock::Assign(const CSimClock& other) {
  period_.Assign(other.period_);
  currentIndex_ = other.currentIndex_;
  intervalLength_ = other.intervalLength_;
  start_ = other.start_;
}

void CSimClock::SetCurrentIndexByText(const std::string& text) {
  CSimTime t(static_cast<std::time_t>(0));
  t.Parse(text, 1);
  SetCurrentIndexByTime(t.value);
}

int CSimClock::GetIndexOfTime(std::time_t t) const {
  const long long length = GetIntervalLength();
  if (length <= 0) return 1;
  const long long d = static_cast<long long>(t - start_.value);
  // Division truncates towards zero, so a negative remainder needs one step down. With length 60,
  // d = -30 gives k = 0, then -1, hence interval 0; d = -60 divides evenly and also gives 0, while
  // d = 60 gives 2.
  long long k = d / length;
  if (d % length != 0 && d < 0) --k;
  return static_cast<int>(k + 1);
}

std::pair<std::time_t, std::time_t> CSimClock::GetIntervalBounds(int n) const {
  const std::time_t length = intervalLength_;
  return {start_.value + length * (n - 1), start_.value + length * n};
}

std::string CSimClock::GetIntervalText(int n) const {
  const auto bounds = GetIntervalBounds(n);
  return CTimeInterval(bounds.first, bounds.second).Format(1);
}
