#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "core/SimTime.h"

// One OD entry of a demand file block: origin and destination as the file gives them (zone ids,
// or node ids in the clock-time layout), whole: zone ids reach 99,999.
struct CDemandEntry {
  int origin = 0;
  int destination = 0;
  double value = 0.0;
  int line = 0;  // of the entry in its file, for messages

  bool operator==(const CDemandEntry&) const = default;
};

// One block of a demand file: the OD values of one OD interval, which starts at `startTime`.
// Entry n is OD pair n: the position, not the ids, decides the pair.
struct CDemandBlock {
  CSimTime startTime;
  std::vector<CDemandEntry> entries;
  double scalingFactor = 1.0;
  int line = 0;  // of the block's start in its file, for messages
};

// The comment lines every written demand file begins with ("\n" as the writer's line end).
inline constexpr const char* kDemandFileHeader =
    "# time(seconds since midnight) vehicle_type_code scaling_factor\n"
    "# {\n"
    "# \torigin_node destination_node current_interval_demand\n"
    "# }\n";

class CPlainEntries;
struct CPlainEntry;

// Appends the plain entries, "{" origin destination demand "}", that come next in `plain`'s
// characters (netfiles/FastLexerInput.h), taken `run.size()` at a time into `run`, to `entries`;
// the demand parsers leave the rest to their rules.
inline constexpr std::size_t kPlainDemandRun = 64;
void TakePlainDemandEntries(CPlainEntries& plain, std::span<CPlainEntry> run, std::vector<CDemandEntry>& entries);

// Where the demand parsers hand each block once its closing brace is read. The parser reuses the
// block for the next one when the call returns.
class CDemandBlockSink {
 public:
  virtual ~CDemandBlockSink() = default;
  virtual void AddDemandBlock(CDemandBlock& block) = 0;
};
