#pragma once

#include <string_view>

#include "core/SimTime.h"

// One cell of a demand file as the editor's reader met it: the numbers converted, their texts as
// written (valid during the call only) and the line the cell starts on, for messages.
struct CDemandDlgCell {
  long origin = 0;
  long destination = 0;
  double value = 0.0;
  int line = 0;
  std::string_view originText;
  std::string_view destinationText;
  std::string_view valueText;
};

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
  // A cell read from a file, with where it stands and how it is written: by default the entry
  // above.
  virtual void ReadMatrixCell(const CSimTime& start, const CDemandDlgCell& cell) {
    SetMatrixCell(start, cell.origin, cell.destination, cell.value);
  }
};
