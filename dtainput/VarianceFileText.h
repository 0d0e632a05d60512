#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/SpanEdit.h"
#include "dtainput/TextLines.h"

namespace platform {
class TextFileWriter;
}

// varcov.dat (the variances of the sensors' counts, one per sensor in id order, then one per OD
// pair in the order of the OD-pair index) as the text it is, its numbers as the OD estimator reads
// them (text_lines::CBlankTokens, each token one finite number: ReadFiniteNumber). Its edits
// change the numbers they name and the blanks between them on the lines they touch; every other
// byte, the numbers' digits as written and the line ends included, stays.
//
// Each edit works on the text as the edits before it left it.
class CVarianceFileText {
 public:
  // Where and why the file cannot be edited: the line (0 when none) and the reason (GBK, without
  // the file's name and line).
  struct Problem {
    int line = 0;
    std::string text;
  };

  // An empty file.
  CVarianceFileText();
  explicit CVarianceFileText(std::string text);
  // The file at `path`; false (and an empty text) when it cannot be read.
  bool Read(const std::string& path);

  // The sensor variances (the file's first numbers) moved by `positions` (the position a sensor
  // had when the file was written -> the sensor's id now, -1 gone) for `sensorCount` sensors: the
  // variances take the places of the sensors' in id order, those of sensors gone are dropped, and
  // a sensor added gets "1" after the last one (before the first number of a file without sensor
  // variances). A line whose variances change keeps its separators as far as it has as many; the
  // numbers after the sensors' (the OD pairs') and every other line stay as written. A file shorter
  // than the sensors it was written for gains no values (a sensor past its end without a variance,
  // before one with, gets "0"). False (and `problem`), with the text unchanged, when one of the
  // sensor variances is not a number: where the variances after it belong cannot be told.
  bool FollowSensors(const std::vector<int>& positions, int sensorCount, Problem& problem);

  // `added` variances "1" for OD pairs appended to the index, after the last variance: on its line
  // as the numbers there are separated, or a line each after it when it stands alone on its line.
  // False (and `problem`), with the text unchanged, when a token is not a number or the file does
  // not hold exactly `sensorCount` + `pairCount` numbers: the new variances would not be read as
  // the new pairs'.
  bool AppendPairVariances(int sensorCount, std::size_t pairCount, std::size_t added, Problem& problem);

  // How many numbers the file holds, as the OD estimator counts them (every token of every line).
  std::size_t GetNumberCount() const { return tokens_.tokens.size(); }

  // Whether the text differs from the file's.
  bool HasChanges() const { return editedBefore_ || !edit_.IsEmpty(); }
  // The text with the edits made.
  std::string Text() const { return edit_.Text(); }
  // The same into a file, byte for byte.
  void WriteTo(platform::TextFileWriter& file) const { edit_.WriteTo(file); }

 private:
  // Before an edit: the text as the edits before it left it becomes the text edited.
  void TakeEdits();
  std::string_view Original() const { return edit_.Original(); }

  CSpanEdit edit_;
  text_lines::CBlankTokens tokens_;
  bool editedBefore_ = false;  // the text edited is what edits before left of the file's
};
