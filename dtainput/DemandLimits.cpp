#include "dtainput/DemandLimits.h"

#include <cmath>

#include "platform/CLocale.h"

bool ClipToOdCellCeiling(double& vehicles) {
  if (std::isfinite(vehicles) && std::fabs(vehicles) <= kMaxVehiclesPerOdCell) return false;
  vehicles = std::isnan(vehicles) ? 0.0 : std::copysign(kMaxVehiclesPerOdCell, vehicles);
  return true;
}

std::string OdCellValueProblem(double vehicles, bool negativeAllowed) {
  if (std::isnan(vehicles)) return "is not a number";
  if (std::isinf(vehicles)) return "is infinite";
  if (vehicles < 0.0 && !negativeAllowed) return "is negative";
  if (std::fabs(vehicles) > kMaxVehiclesPerOdCell)
    return platform::FormatC("is above the ceiling of %.0f vehicles per OD cell and interval", kMaxVehiclesPerOdCell);
  return {};
}
