/*
 * Keeps one OD cell's demand within what a run can use: one function forces a value into range,
 * the other two name the first test it fails, in plain English or GBK.
 */
#include "dtainput/DemandLimits.h"

#include <cmath>

#include "platform/CLocale.h"
#include "platform/TextCodec.h"

bool ClipToOdCellCeiling(double& vehicles) {
  if (std::isfinite(vehicles) && std::fabs(vehicles) <= kMaxVehiclesPerOdCell) return false;
  // NaN needs its own case, as copysign would make it a full ceiling; -250000 becomes -100000.
  vehicles = std::isnan(vehicles) ? 0.0 : std::copysign(kMaxVehiclesPerOdCell, vehicles);
  return true;
}

std::string OdCellValueProblem(double vehicles, bool negativeAllowed) {
  if (std::isnan(vehicles)) return "is not a number";
  if (std::isinf(vehicles)) return "is infinite";
  if (vehicles < 0.0 && !negativeAllowed) return "is negative";
  // The magnitude counts, so -150000 is refused even with negatives allowed.
  if (std::fabs(vehicles) > kMaxVehiclesPerOdCell)
    return platform::FormatC("is above the ceiling of %.0f vehicles per OD cell and interval", kMaxVehiclesPerOdCell);
  return {};
}

std::string OdCellValueReason(double vehicles, bool negativeAllowed) {
  const char* reason = nullptr;
  // NaN fails every comparison below, so untested it would pass as usable.
  if (std::isnan(vehicles)) {
    reason = "不是数值";
  } else if (std::isinf(vehicles)) {
    reason = "为无穷大";
  } else if (vehicles < 0.0 && !negativeAllowed) {
    reason = "为负数";
  } else if (std::fabs(vehicles) > kMaxVehiclesPerOdCell) {
    return platform::Utf8ToGbk(platform::FormatC("超过每个OD单元每时段 %.0f 辆的上限", kMaxVehiclesPerOdCell).c_str());
  }
  return reason != nullptr ? platform::Utf8ToGbk(reason) : std::string();
}
