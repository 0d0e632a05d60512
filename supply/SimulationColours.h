#pragma once

#include "platform/Types.h"

// The colour scales of the simulation drawing.

// By speed in km/h: slow red through yellow and light green to dark green from 100 km/h on.
constexpr COLORREF SpeedColour(double kmh) {
  if (kmh < 25.0) return MakeRgb(255, 65, 0);
  if (kmh < 50.0) return MakeRgb(255, 255, 0);
  if (kmh < 75.0) return MakeRgb(132, 255, 0);
  if (kmh < 100.0) return MakeRgb(66, 195, 66);
  return MakeRgb(57, 150, 74);
}

// By density in vehicle units per km and lane: the speed scale run backwards.
constexpr COLORREF DensityColour(double perKm) {
  if (perKm < 15.0) return MakeRgb(57, 150, 74);
  if (perKm < 30.0) return MakeRgb(66, 195, 66);
  if (perKm < 45.0) return MakeRgb(132, 255, 0);
  if (perKm < 60.0) return MakeRgb(255, 255, 0);
  return MakeRgb(255, 65, 0);
}

// Packets standing in a queue, moving packets when their speed is not drawn, and segments, links
// and lanes drawn without a measure.
inline constexpr COLORREF kQueuedPacketColour = MakeRgb(255, 128, 255);
inline constexpr COLORREF kMovingPacketColour = MakeRgb(0, 255, 0);
inline constexpr COLORREF kNoMeasureColour = MakeRgb(128, 128, 128);
inline constexpr COLORREF kGreenMovementColour = MakeRgb(0, 255, 0);
inline constexpr COLORREF kIncidentColour = MakeRgb(255, 0, 0);
