#include "dtainput/InputFileReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "netfiles/ReadProblemLog.h"
#include "platform/Path.h"

std::string ReadProblemText(const CReadProblem& p) {
  static const std::string kUnopenedPrefix = "cannot open the file: ";
  if (p.reason.empty() && p.kind == CReadProblem::Kind::kUnopened) {
    const std::string why = p.message.rfind(kUnopenedPrefix, 0) == 0 ? p.message.substr(kUnopenedPrefix.size()) : p.message;
    // 无法打开
    return "\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA" + p.file + ": " + why;
  }
  std::string text = p.file;
  // 第 ... 行
  if (p.line > 0) text += " \xB5\xDA" + std::to_string(p.line) + "\xD0\xD0";
  if (!p.reason.empty()) return text + ": " + p.reason;
  // 格式有误: , 数据有误: 
  text += p.kind == CReadProblem::Kind::kSyntax ? "\xB8\xF1\xCA\xBD\xD3\xD0\xCE\xF3: " : "\xCA\xFD\xBE\xDD\xD3\xD0\xCE\xF3: ";
  return text + p.message;
}

void ReportReadProblems(CRunFeedback* feedback, const CReadResult& result) {
  if (feedback == nullptr) return;
  for (const CReadProblem& p : result.problems) feedback->Warn(ReadProblemText(p));
}

void NoteUnopenedInput(CReadResult& result, const std::string& path) {
  if (result.opened) return;
  // Whatever the grammar made of the empty input, nothing of the file was read.
  result.status = ReadStatus::Stopped;
  // The stream keeps no reason of its own; asking the system again gives it.
  std::string reason = "it cannot be read";
  const int fd = ::open(platform::ToLocalPath(path).c_str(), O_RDONLY);
  if (fd < 0) {
    reason = std::strerror(errno);
  } else {
    ::close(fd);
  }
  std::vector<CReadProblem> missing;
  LogReadProblem(missing, {path, 0, 0, "cannot open the file: " + reason, CReadProblem::Kind::kUnopened});
  result.problems.insert(result.problems.begin(), missing.front());
}
