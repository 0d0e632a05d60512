#pragma once

#include <string>
#include <vector>

// One problem a grammar reader met, where the runtime located it.
struct CReadProblem {
  std::string file;
  int line = 0;    // 0 when the problem has no position (an exception thrown by a rule action)
  int column = 0;
  std::string message;

  bool operator==(const CReadProblem&) const = default;
};

// How a read ended.
enum class ReadStatus {
  Whole,      // the start rule ran to its end without a grammar error
  Recovered,  // grammar errors were reported and the tokens around them skipped
  Stopped,    // the file could not be opened, or a lexical error or an exception ended the read
};

// What a reader tells its caller besides what it put into its target. Readers keep what they read
// before a problem, so a caller that cares builds into a fresh object and swaps it in only when the
// read was whole.
struct CReadResult {
  ReadStatus status = ReadStatus::Whole;
  bool opened = false;  // a file that cannot be opened is not read at all
  std::vector<CReadProblem> problems;  // in the order met; each was also written to stderr

  bool IsWhole() const { return opened && status == ReadStatus::Whole; }
};
