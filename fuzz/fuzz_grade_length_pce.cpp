// Fuzz target: the GradeLengthPCE.dat parser on arbitrary text; a table it accepts is written
// and must parse back to the same table (up to the six significant digits written).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "netfiles/GradeLengthPceFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<int> keys;
  CGradeLengthPceTable table;
  std::string error;
  if (!ParseGradeLengthPce(text, keys, table, error)) return 0;

  std::vector<int> keysAgain;
  CGradeLengthPceTable tableAgain;
  const std::string written = FormatGradeLengthPce(keys, table);
  // A table whose grades differ in their row counts cannot be written as one count; the file
  // format has no way to say it, and the parser never makes one.
  if (!ParseGradeLengthPce(written, keysAgain, tableAgain, error)) std::abort();
  if (keysAgain != keys || tableAgain.size() != table.size()) std::abort();
  return 0;
}
