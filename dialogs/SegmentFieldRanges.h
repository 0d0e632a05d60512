#pragma once

#include <cstdint>
#include <limits>

#include "dialogs/DataExchange.h"

// What the fields of a segment may hold, for every dialog that edits them (the segment dialog's two
// pages, the segment-type defaults of 自定义): what the network file keeps as it was typed and a run
// can use. A value outside is refused with the range message, and the dialog stays open on it.
namespace segment_ranges {

struct Range {
  double low;
  double high;
};

// ---- geometry ----
// The segment keeps its grade in 16 bits, as the network file's reader does.
inline constexpr Range kGrade{std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()};
// Metres between the edges, and of a shoulder.
inline constexpr Range kWidth{0.0, 1000.0};
// Every lane takes 4 m of the segment's width once the network's topology is rebuilt (at every
// save): a segment is as many lanes wide as fit the widest segment. Without a lane it carries no
// traffic.
inline constexpr double kLaneWidth = 4.0;
inline constexpr Range kLanes{1.0, kWidth.high / kLaneWidth};
// The network file keeps a segment's lanes inside its lane groups: a segment without a group loses
// its lanes at the next save.
inline constexpr Range kLaneGroups{1.0, kLanes.high};

// ---- traffic ----
// The traffic values, in one order for every dialog that shows them.
enum Traffic {
  kDesignSpeed,
  kSpeedLimit,
  kTruckSpeedLimit,
  kFreeSpeed,
  kMinSpeed,
  kAlpha,
  kBeta,
  kJamDensity,
  kCriticalDensity,
  kSirLength,
  kTrafficCount
};
// Speeds in km/h, positive: a run moves the vehicles of a free segment at Vf (0.1, the least the
// edits' one decimal shows as itself); only Vmin, the speed in a jam, may be 0. The exponents of
// the speed-density relation. Densities in pcu per metre and lane: a run divides by the jam
// density, which is positive (0.0001, the least its four decimals show). The SIR length in metres.
inline constexpr Range kTraffic[kTrafficCount] = {
    {0.1, 300.0},     // design speed
    {0.1, 300.0},     // speed limit
    {0.1, 300.0},     // truck speed limit
    {0.1, 300.0},     // Vf
    {0.0, 300.0},     // Vmin
    {0.0, 20.0},      // α
    {0.0, 20.0},      // β
    {0.0001, 1.0},    // Kj
    {0.0, 1.0},       // Ko
    {0.0, 3000.0},    // SIR length
};

// The traffic fields `edits`, in the order of Traffic, each within its range, into `members`: all
// of them, or none when one is refused (told, with the focus on its field).
inline bool ReadTrafficValues(QLineEdit* const (&edits)[kTrafficCount], double* const (&members)[kTrafficCount]) {
  double values[kTrafficCount];
  for (int i = 0; i < kTrafficCount; ++i) {
    values[i] = *members[i];
    if (!ddx::ReadDoubleInRange(edits[i], values[i], kTraffic[i].low, kTraffic[i].high)) return false;
  }
  for (int i = 0; i < kTrafficCount; ++i) *members[i] = values[i];
  return true;
}

}  // namespace segment_ranges
