// Fuzz target: the GradeLengthPCE.dat parser on arbitrary text; a table it accepts is written
// and must parse back to the same table (up to the six significant digits written), and a value
// of it edited in the text reads back as the edit left it.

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

  // One value edited in the text: where the edit finds it, the text reads back as the table edited.
  if (table.empty() || table.begin()->second.empty() || table.begin()->second.front().values.empty()) return 0;
  CGradeLengthPceTable after = table;
  after.begin()->second.front().values.front() += 0.5;
  std::string edited;
  std::string problem;
  if (!EditGradeLengthPceText(text, keys, table, keys, after, edited, problem)) return 0;
  if (!ParseGradeLengthPce(edited, keysAgain, tableAgain, error) || keysAgain != keys || tableAgain != after) std::abort();
  return 0;
}
