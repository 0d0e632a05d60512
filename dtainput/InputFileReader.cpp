#include "dtainput/InputFileReader.h"

#include <unistd.h>

#include <cerrno>

#include "netfiles/ReadProblemLog.h"
#include "platform/RegularFile.h"
#include "platform/SystemErrorText.h"
#include "platform/TextCodec.h"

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
  std::string userReason = platform::Utf8ToGbk("文件无法打开");
  const int fd = platform::OpenRegularFile(path);
  if (fd < 0) {
    const int code = errno;
    reason = platform::SystemErrorDetail(code);
    userReason += platform::Utf8ToGbk(", ") + platform::SystemErrorText(code);
  } else {
    ::close(fd);
  }
  std::vector<CReadProblem> missing;
  LogReadProblem(missing, {path, 0, 0, "cannot open the file: " + reason, CReadProblem::Kind::kUnopened, userReason});
  result.problems.insert(result.problems.begin(), missing.front());
}
