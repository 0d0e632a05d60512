#pragma once

#include <string>
#include <utility>
#include <vector>

// One problem a grammar reader met, where the runtime located it.
struct CReadProblem {
  // What kind of problem, for the sentence the user is told when the reader gives none of its own.
  enum class Kind {
    kContent,   // a value or an entry the reader's own checks refused, or kept with a remark
    kSyntax,    // the grammar's: a token out of place, a character that starts no token
    kUnopened,  // the file could not be opened
    kMemory,    // the system refused the reader memory: the read stopped there
  };

  CReadProblem() = default;
  CReadProblem(std::string file, int line, int column, std::string message, std::string reason)
      : file(std::move(file)), line(line), column(column), message(std::move(message)), reason(std::move(reason)) {}
  CReadProblem(std::string file, int line, int column, std::string message, Kind kind = Kind::kContent,
               std::string reason = {})
      : file(std::move(file)), line(line), column(column), message(std::move(message)), kind(kind),
        reason(std::move(reason)) {}

  std::string file;
  int line = 0;    // 0 when the problem has no position (an exception thrown by a rule action)
  int column = 0;
  std::string message;  // as written to stderr
  Kind kind = Kind::kContent;
  // What the user is told (GBK, a Chinese sentence without the file and line, which are put
  // before it); empty: a sentence of the kind, with the message as its detail.
  std::string reason;

  bool operator==(const CReadProblem&) const = default;
};

// The problem as the user reads it (GBK): the file (platform::PathText), line and column, the reason, and the
// technical text on an indented line of its own, e.g.
//   "/data/net.dat 第 12 行第 5 列: 此处的内容不符合文件格式, 已跳过。\n    (unexpected token: x)"
// A problem without a position names the file alone (the column is left out when unknown); one
// without a reason of its own gets the sentence of its kind.
std::string ReadProblemText(const CReadProblem& problem);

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
  // What a read took otherwise than the file wrote it, and told (each also written to stderr): an
  // element given an id of its own. Notes leave the read whole.
  std::vector<CReadProblem> notes;

  bool IsWhole() const { return opened && status == ReadStatus::Whole; }
};
