#include "netfiles/ReadResult.h"

#include "platform/TextCodec.h"

std::string ReadProblemText(const CReadProblem& problem) {
  std::string text = problem.file;
  if (problem.line > 0) {
    text.append(platform::Utf8ToGbk(" 第 ")).append(std::to_string(problem.line));
    text.append(platform::Utf8ToGbk(" 行第 ")).append(std::to_string(problem.column)).append(platform::Utf8ToGbk(" 列"));
  }
  text.append(": ");
  text.append(problem.reason.empty() ? platform::Utf8ToGbk("内容不符合文件的格式") : problem.reason);
  text.append(platform::Utf8ToGbk("。"));
  if (!problem.message.empty()) text.append("\n    (").append(problem.message).append(")");
  return text;
}
