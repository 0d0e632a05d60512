#pragma once

#include <cstddef>
#include <string>

#include "session/FiledPositions.h"

class CDtaParams;

namespace session {

// Whether the file of a positional input pairs with the elements it is for by its shape alone, as
// it is on disk now, whatever a save remembers of it. The files hold no ids: a value's element is
// its place in its block (in varcov.dat, among the file's numbers), so a file pairs as far as its
// shape can tell when no value stands past the last element it pairs with:
//
//   flow.dat (the SensorsFile), speed.dat, est_lg_flow.dat: no block holds more values than
//     `positions`, the places the file pairs with (the sensors or lane groups by their ids as the
//     network file gave them: the largest id + 1). A block with fewer values pairs: the elements
//     after its last value have no observation there, as a sensor drawn since the file was
//     written has none (a save gives it none), and a run reads no value for them.
//   varcov.dat: no more numbers than `positions` sensor variances followed by one variance per OD
//     pair of the first block of demand.dat (the OD-pair index of the runs). Fewer pair: the OD
//     estimator takes 0 for what is missing. Without a demand.dat whose first block can be read,
//     where the sensor variances end cannot be told, and the file is taken to pair.
//
// A file that is missing or cannot be opened pairs: a run reads nothing of it (its readers tell
// of what they cannot read). Returns why the file at `params`' place of `input` does not pair (GBK,
// naming where: the block's start and line, or the numbers counted), empty when it pairs.
std::string WhyOutOfShape(const CDtaParams& params, PositionalInput input, std::size_t positions);

}  // namespace session
