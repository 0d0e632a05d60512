#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "session/FiledPositions.h"

class CDtaParams;
class CTrafficNetwork;

namespace session {

// Whether the file of a positional input pairs with the elements it is for by its shape alone, as
// it is on disk now, whatever a save remembers of it. The files hold no ids: a value's element is
// its place in its block (in varcov.dat, among the file's numbers), so a file pairs as far as its
// shape can tell when no value stands past the last position it was written for (the extent,
// CFiledPositions::Extent):
//
//   flow.dat (the SensorsFile), speed.dat, est_lg_flow.dat: no block holds more values than the
//     extent (as read: the largest id the network file gave + 1). A block with fewer values pairs:
//     the elements after its last value have no observation there, as a sensor drawn since the
//     file was written has none (a save gives it none), and a run reads no value for them; the
//     open says so of elements without a value in any block (ShapeNote).
//   varcov.dat: exactly the extent's sensor variances (as read: the network's number of sensors)
//     followed by one variance per OD pair of the first block of demand.dat (the OD-pair index of
//     the runs), or no number at all. Fewer do not pair either: which are missing cannot be told (a
//     save of another network reading the same folder renumbered it, and the OD pairs' all stand
//     one place off), though a run takes the first numbers as the sensors' and 0 for the rest.
//     Without a demand.dat whose first block can be read, where the sensor variances end cannot
//     be told, and the file is taken to pair.
//
// A file that is missing or cannot be opened pairs: a run reads nothing of it (its readers tell
// of what they cannot read).
struct CInputShape {
  bool looked = false;  // a file was there and its values were counted
  // The observation files: how many values their longest block holds (the elements past it have
  // no value in any block).
  std::size_t longest = 0;
  // varcov.dat: how many numbers it holds, and the OD pairs of demand.dat's first block.
  std::size_t numbers = 0;
  std::optional<std::size_t> pairs;
  // Why the file does not pair (GBK, naming where: the block's start and line, or the numbers
  // counted), empty when it pairs.
  std::string why;
};

// The file at `params`' place of `input` by its shape against `extent` positions. The observation
// files are counted by a lean scan of their characters (ScanObservationBlockLengths), by the runs'
// parser when the scan cannot tell.
CInputShape LookAtShape(const CDtaParams& params, PositionalInput input, std::size_t extent);

// Why the file does not pair with `positions` places (LookAtShape's `why`).
std::string WhyOutOfShape(const CDtaParams& params, PositionalInput input, std::size_t positions);

// What the open says of a file that pairs by its shape (GBK, without the file's name; empty when
// there is nothing to say): the positions below the extent that hold values but that no element
// takes (the network file gave no element their ids), and the elements of `filed` that have no
// value in any block of a file that holds values (every block holds fewer values than the
// elements reach: elements drawn since the file was written, or a file written for another
// numbering; a file without any value is as none) or, in varcov.dat, no
// variance (a sensor whose id is not below the number of sensors). `network` names the sensors
// without a variance.
std::string ShapeNote(const CInputShape& shape, PositionalInput input, const CFiledPositions& filed,
                      const CTrafficNetwork& network);

// The numbers of `values`, the first few of them with ", ..." and how many in all past those (GBK).
std::string ListedNumbers(const std::vector<int>& values, std::size_t total);

}  // namespace session
