#pragma once

#include <string>
#include <utility>
#include <vector>

// One problem a grammar reader met, where the runtime located it.
struct CReadProblem {
  CReadProblem() = default;
  CReadProblem(std::string file, int line, int column, std::string message, std::string reason = {})
      : file(std::move(file)), line(line), column(column), message(std::move(message)), reason(std::move(reason)) {}

  std::string file;
  int line = 0;    // 0 when the problem has no position (an exception thrown by a rule action)
  int column = 0;
  std::string message;  // the technical text, as written to stderr
  // What the user is told: a Chinese sentence (GBK) of what was wrong and what became of it
  // ("节点 3 的编号与前面的节点重复, 该节点未读入"); empty when the reader had none to give.
  std::string reason;

  bool operator==(const CReadProblem&) const = default;
};

// The problem as the user reads it (GBK): the file, line and column, the reason, and the
// technical text on an indented line of its own, e.g.
//   "/data/net.dat 第 12 行第 5 列: 此处的内容不符合文件格式, 已跳过。\n    (unexpected token: x)"
// A problem without a position names the file alone; one without a reason says that the file
// could not be read as its format asks.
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

  bool IsWhole() const { return opened && status == ReadStatus::Whole; }
};
