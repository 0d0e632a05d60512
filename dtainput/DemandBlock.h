#pragma once

#include <cstdint>
#include <vector>

#include "core/SimTime.h"

// One OD entry of a demand file block: origin and destination as the file gives them (zone ids,
// or node ids in the clock-time layout), kept in 16 bits as the files have always stored them.
struct CDemandEntry {
  std::int16_t origin = 0;
  std::int16_t destination = 0;
  double value = 0.0;
};

// One block of a demand file: the OD values of one OD interval, which starts at `startTime`.
// Entry n is OD pair n: the position, not the ids, decides the pair.
struct CDemandBlock {
  CSimTime startTime;
  std::vector<CDemandEntry> entries;
  double scalingFactor = 1.0;
};
