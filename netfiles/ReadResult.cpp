/*
 * Builds the GBK message a user reads for one problem: the place, the reason with a full stop,
 * then the technical text in brackets.
 */
#include "netfiles/ReadResult.h"

#include "platform/Folders.h"
#include "platform/TextCodec.h"

std::string ReadProblemText(const CReadProblem& problem) {
  // The file as the user finds it: "P/../IN/flow.dat" as ".../IN/flow.dat", in the message's text.
  std::string text = platform::PathText(problem.file);
  if (problem.line > 0) {
    text.append(platform::Utf8ToGbk(" 第 ")).append(std::to_string(problem.line)).append(platform::Utf8ToGbk(" 行"));
    // Nested under the line, since a column means nothing without one.
    if (problem.column > 0)
      text.append(platform::Utf8ToGbk("第 ")).append(std::to_string(problem.column)).append(platform::Utf8ToGbk(" 列"));
  }
  text.append(": ");
  if (!problem.reason.empty()) {
    text.append(problem.reason);
  } else {
    switch (problem.kind) {
      case CReadProblem::Kind::kUnopened: text.append(platform::Utf8ToGbk("文件无法打开")); break;
      case CReadProblem::Kind::kSyntax: text.append(platform::Utf8ToGbk("内容不符合文件的格式")); break;
      case CReadProblem::Kind::kContent: text.append(platform::Utf8ToGbk("数据有误")); break;
      case CReadProblem::Kind::kMemory: text.append(platform::Utf8ToGbk("内存不足")); break;
    }
  }
  const std::string stop = platform::Utf8ToGbk("。");
  // Compares the last bytes, so a reason already ending in the Chinese full stop gets no second
  // one; the size test keeps the subtraction from wrapping below zero.
  if (text.size() < stop.size() || text.compare(text.size() - stop.size(), stop.size(), stop) != 0) text.append(stop);
  if (!problem.message.empty()) text.append("\n    (").append(problem.message).append(")");
  return text;
}
