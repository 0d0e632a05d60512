// The segment operations that read the user settings: per-type speed-density defaults and colours.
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

void CSegment::ApplyTypeColour() {
  const UserDefinedSettings& s = Settings();
  switch (trafficAttr.type) {
    case 1:
    case 2: colour = s.DefaultRampColor.value; break;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8: colour = s.DefaultArterialColor.value; break;
    case 9: colour = s.DefaultHwyColor.value; break;
    default: colour = s.DefaultFreewayColor.value; break;
  }
}
