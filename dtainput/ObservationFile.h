#pragma once

#include <cstddef>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/TimeInterval.h"
#include "dtainput/InputFileReader.h"
#include "netfiles/ReadResult.h"
#include "netfiles/WriteResult.h"

class CObservationBlockSink;
namespace platform {
class TextFileWriter;
}

// The observation files: sensor flows, lane-group flows and speeds, each a sequence of blocks
//   key            the start of the observation interval, seconds since midnight
//   {
//   \t0\t1\tvalue  position, an unused number, the value; one triple a line as written
//   }
// read into a map from interval to the block's values in file order. A block read on a day is
// keyed by the interval [midnight + key, midnight + key] of that day.
using CObservationMap = std::map<CTimeInterval, std::vector<double>>;

// The values of an observation file that a run takes as they are written, both ends included:
// nothing below 0 (no count or speed is negative), nothing above the largest whole count the
// reader keeps (a larger count is cut to it; a speed as large is none). What a user types for a
// file is held to it, so that the reader neither changes it nor stops at it.
inline constexpr double kLowestObservedValue = 0.0;
inline constexpr double kHighestObservedValue = 2147483647.0;

// How a value text becomes the stored value.
enum class ObservationValue {
  WholeCount,  // flows: the integer part (12.7 gives 12, -0.5 gives 0)
  Real,        // speeds: the number as written
};

// The value a read stores for the text of a value.
double ObservationValueOf(std::string_view text, ObservationValue conversion);

// A value's text as a writer put it into an observation file: at `position` of the first block of
// `key` (seconds of day), in place of the value there, after the block's last value, or as the
// first value of a block it added.
struct CObservationValueText {
  long key = 0;
  std::size_t position = 0;
  std::string text;
};

// Where the blocks of one observation file begin, learnt by the reads of it, so that a window read
// goes straight to its block instead of parsing the file from its beginning. Only blocks parsed
// without a problem are noted, each key at its first block; past the last such block (the
// frontier) a read goes on as from the beginning. Once a read has parsed the whole file without a
// problem the index knows every block: a key it lacks has none. A file that changes (another
// size, time or identity) is indexed afresh.
class CObservationIndex {
 public:
  // Forgets everything.
  void Clear();

  // Used by ReadObservationFile.
  struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = -1;
    long long modified = 0;  // nanoseconds
    bool operator==(const FileIdentity&) const = default;
  };
  FileIdentity identity;
  std::map<long, CInputPosition> blocks;
  // The line of the first value past the reader's element count, by block key, for the blocks
  // read that hold more values than it (ReadObservationFile's `elements`).
  std::map<long, int> surplusLines;
  CInputPosition frontier;  // after the last block of the clean part from the beginning
  bool complete = false;
};

// Reads the blocks of the file at `path` into `map`: with `readAll` every block, of two blocks of
// one key the first (the one a window read takes; the result names the later ones with their lines
// and times, once per file); without, only the first block whose key is `windowKey`, after which
// reading stops. A block that is read empties the values its entry held; a block without
// triples makes no entry. Values read before an error stay. A file that does not exist reads as
// empty (the result names it). A block read with more values than `elements` (the network's
// sensors or lane groups) has the line of its first surplus value noted in the index.
CReadResult ReadObservationFile(const std::string& path, ObservationValue conversion, long windowKey,
                                bool readAll, CObservationMap& map, CObservationIndex& index,
                                std::size_t elements = static_cast<std::size_t>(-1));

// Every block of the file at `path` in file order, as ReadObservationFile reads it with `readAll`
// (the same grammar, the same problems), handed to `sink` as the parser reads it.
CReadResult ReadObservationBlocks(const std::string& path, CObservationBlockSink& sink);

// The row layout for Matlab, into `file`: one line per entry in ascending order of time, each value
// in the general format of six significant digits followed by a tab.
void WriteMatlabRows(const CObservationMap& map, platform::TextFileWriter& file);

// `name` in the folder of `path`: the text up to the last '\' or '/', then `name`. The path is the
// file system's (UTF-8: no byte of a character is a separator; a name read from a GBK file is
// converted when read, platform::NameFromGbk). Empty for a path without a folder: there is no folder
// to put the file in (the bare name would be a file of whatever folder the program runs in).
std::string SiblingPath(const std::string& path, const std::string& name);
