#pragma once

#include <cstddef>
#include <string>
#include <vector>

class CDtaParams;

// The run period of the run parameters as the demand's blocks meet it: a run takes the block of
// each of its OD intervals, [start + k I, start + (k + 1) I] while start + k I < stop, by the
// interval (tables are found by their interval), so a block starting anywhere else carries demand
// no run of this period loads. Blocks before or after the period are a file's other hours (a day's
// demand run for the morning); a block within it between two interval starts, or demand of which
// the run takes no block at all, is the user's mistake, which the demand sheet and the runs name.
struct CRunPeriod {
  int start = 0;     // seconds of day
  int stop = 0;      // seconds of day
  int interval = 0;  // seconds; not positive: no interval, and no block is taken

  static CRunPeriod Of(const CDtaParams& params);

  // Whether a run takes the block that starts at `secondsOfDay`.
  bool Takes(long secondsOfDay) const;
  // "07:00:00-09:00:00".
  std::string Text() const;
  // Whether `secondsOfDay` lies in [start, stop).
  bool Within(long secondsOfDay) const { return secondsOfDay >= start && secondsOfDay < stop; }
  // Whether a run takes any of the blocks starting at `starts` (seconds of day).
  bool TakesAny(const std::vector<long>& starts) const;
  // The blocks of `starts` within the period that a run does not take (between two interval
  // starts), in their order.
  std::vector<long> Misaligned(const std::vector<long>& starts) const;
  // "00:00:00, 06:45:00": the first `most` of them as clock times, then ", ..." when there are more
  // (ASCII: it stands in GBK and in UTF-8 texts alike).
  static std::string ClockList(const std::vector<long>& seconds, std::size_t most = 5);
};
