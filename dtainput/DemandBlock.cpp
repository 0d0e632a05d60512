#include "dtainput/DemandBlock.h"

#include <algorithm>
#include <cstdint>

#include "netfiles/FastLexerInput.h"
#include "netfiles/NumberText.h"

namespace {

// As NumberTextToLong and NumberTextToDouble give the number's text, from the value the scan read
// where it is exact (a text of at most 18 characters, and 15 for a double, which holds 15 digits
// exactly; "-0" is a negative zero).
int EntryInt(const CPlainEntry& e, std::size_t k) {
  if (e.texts[k].size() > 18) return static_cast<int>(NumberTextToLong(e.texts[k]));
  return static_cast<int>(std::clamp<std::int64_t>(e.wholes[k], INT32_MIN, INT32_MAX));
}

double EntryDouble(const CPlainEntry& e, std::size_t k) {
  if (e.texts[k].size() > 15 || (e.wholes[k] == 0 && e.texts[k].front() == '-')) return NumberTextToDouble(e.texts[k]);
  return static_cast<double>(e.wholes[k]);
}

}  // namespace

void TakePlainDemandEntries(CPlainEntries& plain, std::span<CPlainEntry> run, std::vector<CDemandEntry>& entries) {
  // Plain demand entries hold no points: every number is whole.
  while (const std::size_t n = plain.TakePlainEntries('{', 3, false, '}', run.data(), run.size())) {
    for (const CPlainEntry& e : run.first(n)) entries.push_back({EntryInt(e, 0), EntryInt(e, 1), EntryDouble(e, 2), e.lines[2]});
  }
}
