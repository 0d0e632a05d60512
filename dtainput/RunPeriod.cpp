/*
 * Checks block start times against the grid of OD intervals of a run and renders times as clock
 * text; TakesAny and Misaligned both build on Takes.
 */
#include "dtainput/RunPeriod.h"

#include "dtainput/DtaParams.h"
#include "platform/CLocale.h"

namespace {

std::string Clock(long seconds) {
  // The second modulo brings negative values into the day: -60 becomes 86340, shown as 23:59:00,
  // while 86400 wraps to 00:00:00.
  const long s = ((seconds % 86400) + 86400) % 86400;
  return platform::FormatC("%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
}

}  // namespace

CRunPeriod CRunPeriod::Of(const CDtaParams& params) {
  CRunPeriod period;
  period.start = params.StartSimulation.GetSecondsOfDay();
  period.stop = params.StopSimulation.GetSecondsOfDay();
  period.interval = params.OdInterval * 60;
  return period;
}

bool CRunPeriod::Takes(long secondsOfDay) const {
  // Testing the interval first keeps the modulo from dividing by zero. With start 25200 and
  // interval 900, 26100 is taken; 26000 leaves 800 and is not.
  if (interval <= 0 || !Within(secondsOfDay)) return false;
  return (secondsOfDay - start) % interval == 0;
}

bool CRunPeriod::TakesAny(const std::vector<long>& starts) const {
  for (const long s : starts)
    if (Takes(s)) return true;
  return false;
}

std::string CRunPeriod::Text() const { return Clock(start) + "-" + Clock(stop); }

std::vector<long> CRunPeriod::Misaligned(const std::vector<long>& starts) const {
  std::vector<long> misaligned;
  // Without a positive interval Takes refuses everything, so each start within the period is
  // listed.
  for (const long s : starts)
    if (Within(s) && !Takes(s)) misaligned.push_back(s);
  return misaligned;
}

std::string CRunPeriod::ClockList(const std::vector<long>& seconds, std::size_t most) {
  std::string text;
  for (std::size_t i = 0; i < seconds.size(); ++i) {
    if (i == most) return text + ", ...";
    text += (i == 0 ? "" : ", ") + Clock(seconds[i]);
  }
  return text;
}
