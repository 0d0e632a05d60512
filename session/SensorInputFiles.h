#pragma once

#include <string>
#include <vector>

#include "session/FiledPositions.h"

class CDtaParams;
class CObservationTables;
class CTrafficNetwork;

namespace session {

// A positional input a save left as it was, and why (GBK, a sentence that names the file).
struct CInputFileProblem {
  std::string file;
  std::string text;
  // Its values no longer pair with their sensors or lane groups (else only typed values wait).
  bool misaligned = false;
};

// What a save does to the positional inputs of `params`' input folder: each file whose elements
// were added, deleted or renumbered since it was written (`filed`), and the flows and speeds that
// values were typed for (`typed`), are rewritten; every other file is not touched. The rewrite
// starts from the file as it is on disk, read whole, and changes only what the change implies:
// values move with their elements (a position number written as the old position becomes the new
// one), a deleted element's values go, a value typed replaces exactly that sensor's value of that
// interval (a block or a triple is added where the file has none); an element without values
// stays without, and every other byte stays as written. A sensor added gets the variance 1 in
// "varcov.dat", before the OD pairs' (the one a set-up without the file gives every sensor).
//
// A file that cannot be read whole, holds values past the elements it was written for, would
// need a value for an element that has none, or (varcov.dat) holds what is not a number, is left
// as it is and returned; so is one that cannot be written. `filed` keeps what such a file still
// owes its elements, `typed` the values not written, for the next save; the others are aligned.
std::vector<CInputFileProblem> SavePositionalInputs(const CDtaParams& params, const CTrafficNetwork& network,
                                                    CFiledPositions& filed, CObservationTables& typed);

// The typed flows and speeds written into the observation files of another folder (a save under
// another name): each starts from the network's own file, `flowSource` or `speedSource` (as
// SavePositionalInputs would rewrite it; nothing there changes), or from nothing when there is
// none, with the typed values in it. The values written go from `typed`; a file that cannot be
// made is returned.
std::vector<CInputFileProblem> CarryTypedObservations(const std::string& flowSource, const std::string& speedSource,
                                                      const CTrafficNetwork& network, const CFiledPositions& filed,
                                                      CObservationTables& typed, const std::string& flowTarget,
                                                      const std::string& speedTarget);

// The positional inputs of `params`' folder that exist and no longer pair their values with
// their elements, each with a sentence saying so (GBK), for a run that reads them.
std::vector<CInputFileProblem> MisalignedInputs(const CDtaParams& params, const CTrafficNetwork& network,
                                                const CFiledPositions& filed);

// "varcov.dat" as text with its sensor variances moved by `positions` (position to the sensor's
// id now, -1 gone) for `sensorCount` sensors: the numbers after them (the OD pairs') and every
// line whose sensor variances do not change stay as written, line ends included; a line whose do
// keeps its separators. A sensor added gets the variance "1"; a file shorter than the sensors it
// was written for gains no values. False (and `problem` says why, GBK) when a number of the file
// is not a number: where the variances after it belong cannot be told.
bool FollowVariancesText(const std::string& text, const std::vector<int>& positions, int sensorCount,
                         std::string& followed, std::string& problem);

}  // namespace session
