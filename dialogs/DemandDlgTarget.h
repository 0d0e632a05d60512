#pragma once

#include "core/SimTime.h"

// Where the demand editor's reader (grammars/DemandDlgParser.g) hands what it reads: the scaling
// factor of each block and each of its cells, the moment they are read. The editor's demand table
// is the target; tests record the calls.
class IDemandDlgTarget {
 public:
  virtual ~IDemandDlgTarget() = default;
  // The factor of the matrix that starts at `start`.
  virtual void SetScaleFactor(const CSimTime& start, double factor) = 0;
  // Entry (origin, destination) of the matrix that starts at `start`; origin and destination as
  // the file gives them, not yet checked.
  virtual void SetMatrixCell(const CSimTime& start, long origin, long destination, double value) = 0;
};
