#pragma once

#include "platform/Types.h"

// The colours segments are shown in by road class: ramps (classes 1 and 2), arterials (4 to 8),
// highways (9) and freeways (every other class, 0 and 3 among them).
struct CRoadColours {
  COLORREF arterial = 0;
  COLORREF freeway = 0;
  COLORREF ramp = 0;
  COLORREF highway = 0;

  COLORREF ForType(int type) const {
    switch (type) {
      case 1:
      case 2: return ramp;
      case 4:
      case 5:
      case 6:
      case 7:
      case 8: return arterial;
      case 9: return highway;
      default: return freeway;
    }
  }
  // The user settings' colours; AccessError while nobody holds the settings.
  static CRoadColours FromSettings();
  bool operator==(const CRoadColours&) const = default;
};
