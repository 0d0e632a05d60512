#pragma once

#include <string>
#include <string_view>
#include <vector>

class CDtaParams;
class CSimTime;

// dtaParam.dat, the run-parameter file: five bracketed sections of key lines, written in one fixed
// layout by CDtaParams::Write and read back by CDtaParams::Read through the generated reader. The
// keys, their sections, how each is read and how it is written are one table (DtaParamFile.cpp).

// The sections whose key lines hold numbers.
enum class DtaParamSection { Simulation, Default, Controller, PathTopology };

// The reader's actions. A [Files] key takes the string's text; a numeric key converts the number
// text as its field wants it (integers take the text's leading integer part, as atol does; flags
// are set from that integer part). A key the section does not know is ignored.
void SetDtaParamFileKey(CDtaParams& params, const std::string& key, const std::string& value);
// Every numeric key has a range of values a run can use (DtaParamFile.cpp); a value outside it
// (or not finite) leaves the field as it was, and the result says so. Empty when the value was
// taken or the key is not one of the section's. `reason`, when given, receives the same as the
// user is told it (GBK, a Chinese sentence; CReadProblem::reason).
std::string SetDtaParamNumberKey(CDtaParams& params, DtaParamSection section, const std::string& key,
                                 const std::string& number, std::string* reason = nullptr);
// What the reader says of a numeric key whose value is text that does not read as one number
// ("-1e-2" lexes as -1, e, -2): the key keeps its value. `reason` as above.
std::string DtaParamNotOneNumber(const std::string& key, const std::string& text, std::string* reason = nullptr);
// The values a run can use for a numeric key, both ends included (an integer key compares its
// integer part; a flag takes every value, its ends infinite). The reader keeps a field whose file
// value lies outside, and the run-parameter dialog takes no value outside, both from this one
// table.
struct DtaParamRange {
  std::string_view key;
  DtaParamSection section;
  bool integral;  // read as its integer part
  double lowest;
  double highest;
};
// Every numeric key, in the order the file holds them.
const std::vector<DtaParamRange>& DtaParamRanges();
// The range of a numeric key; null for any other key.
const DtaParamRange* FindDtaParamRange(std::string_view key);
// The field of a numeric key as a number (a flag as 1 or 0); NaN for any other key.
double GetDtaParamNumber(const CDtaParams& params, std::string_view key);

// The run period's clock times ("07:00:00") on the day of reading.
void SetDtaParamRunTime(CSimTime& time, const std::string& clock);

// The whole file as CDtaParams::Write writes it, with "\n" line ends (the file gets CR LF) and a
// line end after the last line only with `finalLineEnd`. While the input folder is the network
// file's folder (CDtaParams::InputIsNetworkFolder) the file names none: `inputComment` (a "//"
// line) stands in its place, so that a copied folder reads its own inputs.
std::string FormatDtaParamFile(const CDtaParams& params, std::string_view inputComment = {}, bool finalLineEnd = false);
