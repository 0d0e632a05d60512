#pragma once

#include <functional>
#include <string>

#include "netfiles/WriteResult.h"

class CDtaParams;

namespace session {

// Old position (the element's id when the input files were last written for the network) to the
// element's id now; -1 for an element that is gone.
using PositionMap = std::function<int(int)>;

// What a save that gave sensors or lane groups new ids did to them: the positions the input files
// were written for (0 .. count - 1), where each of them is now, and how many there are now.
struct CPositionRenumbering {
  int oldCount = 0;
  int newCount = 0;
  PositionMap map;

  // Every old position keeps its id: the files need no change (elements added after them get
  // the positions after theirs).
  bool IsIdentity() const;
};

// The run inputs of the input folder that pair their values with sensors and lane groups by
// position, rewritten so that every element keeps its own values after a save renumbered them:
// the sensor flows (SensorsFile), "speed.dat" and "varcov.dat" (its leading sensor variances) by
// `sensors`, "est_lg_flow.dat" by `laneGroups`. A value of an element that is gone is dropped.
// Each file is rewritten atomically in its own layout, or left as it is when it does not exist;
// one that cannot be read whole or cannot be written is left as it is and named in the result
// (not ok). With `skipFlowsAndSpeeds` the sensor flows and speeds are left to the caller, which
// writes them from the observations it holds.
CWriteResult RenumberPositionalInputs(const CDtaParams& params, const CPositionRenumbering& sensors,
                                      const CPositionRenumbering& laneGroups, bool skipFlowsAndSpeeds);

// "varcov.dat" as text with its first `sensors.oldCount` numbers moved by the renumbering; the
// numbers after them (the OD pairs') and every line holding none of the sensors' stay as written;
// lines end in "\n" (the writer stores CR LF).
// A sensor added gets the variance "1", the one a set-up without the file gives every sensor (an
// OD variance must not slide into its place).
std::string RenumberVariancesText(const std::string& text, const CPositionRenumbering& sensors);

}  // namespace session
