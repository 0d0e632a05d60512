// The segment operations that read the user settings: per-type speed-density defaults and colours.
#include "network/RoadColours.h"
#include "network/Segment.h"
#include "network/UserDefinedSettings.h"

namespace {
// The settings are held alive by the application; reaching them while nobody does throws AccessError.
UserDefinedSettings& Settings() { return SingletonPtr<UserDefinedSettings>::Instance(); }
}  // namespace

void CSegment::ApplyTypeDefaults() {
  // A type outside the ten road classes has no record; such a segment keeps its values.
  if (const CSegmentTrafficAttr* record = Settings().FindSegmentTypeRecord(trafficAttr.type))
    SetSpeedDensityParams(record->GetSpeedDensityParams());
}

void CSegment::ApplyTypeColour() { colour = CRoadColours::FromSettings().ForType(trafficAttr.type); }

CRoadColours CRoadColours::FromSettings() {
  const UserDefinedSettings& s = Settings();
  return {s.DefaultArterialColor.value, s.DefaultFreewayColor.value, s.DefaultRampColor.value, s.DefaultHwyColor.value};
}
