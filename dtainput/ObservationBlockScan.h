#pragma once

#include <cstddef>
#include <string>
#include <vector>

// How many values each block of an observation file holds (ObservationFile.h has the layout),
// counted by a lean scan of its characters instead of the parser: the open looks at every
// positional input's blocks, and a day of one-minute blocks is a hundred megabytes and more.
struct CObservationBlockLength {
  long key = 0;
  std::size_t values = 0;
};

// The blocks of the file at `path` in file order, with the number of values of each, as the runs'
// reader reads them with every block (ReadObservationFile with `readAll`, ReadObservationBlocks):
// only for a file of the plain form the writers write, every part after blanks (spaces, tabs) and
// line ends (LF, CR LF, a lone CR):
//   a key of at most nine digits, "{", triples of numbers of digits (with at most one point
//   between digits), "}"; then the next key or the end of the file.
// Anything else the parser would have to read (a comment, a sign, an exponent, a block cut short,
// a word after the last block ...), a file that cannot be opened as a regular file, or a read
// that fails: false, and `blocks` is to be taken from the parser. Holds one entry per block, never
// more of the file than a buffer.
bool ScanObservationBlockLengths(const std::string& path, std::vector<CObservationBlockLength>& blocks);
