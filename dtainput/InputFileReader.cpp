#include "dtainput/InputFileReader.h"

#include <unistd.h>

#include <cerrno>
#include <exception>
#include <new>
#include <utility>

#include "netfiles/ReadProblemLog.h"
#include "platform/RegularFile.h"
#include "platform/SystemErrorText.h"
#include "platform/TextCodec.h"

void ReportReadProblems(CRunFeedback* feedback, const CReadResult& result) {
  if (feedback == nullptr) return;
  for (const CReadProblem& p : result.problems) {
    // A run cannot go on with part of an input: it fails as where the refusal reached the run
    // itself, whatever the reader's caller makes of the rest.
    if (p.kind == CReadProblem::Kind::kMemory) {
      feedback->Fail(std::make_exception_ptr(std::bad_alloc()));
      continue;
    }
    // A file that could not be opened is told in the user's words alone: the system's text says
    // the same in English, and stays on stderr.
    if (p.kind == CReadProblem::Kind::kUnopened && !p.reason.empty()) {
      CReadProblem told = p;
      told.message.clear();
      feedback->Warn(ReadProblemText(told));
    } else {
      feedback->Warn(ReadProblemText(p));
    }
  }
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
  // What the grammar made of the empty input ("expecting ..., found ''" at line 1) says nothing of
  // the file: it stays on stderr, where the parser wrote it, and the result holds the one problem
  // there is.
  std::vector<CReadProblem> missing;
  LogReadProblem(missing, {path, 0, 0, "cannot open the file: " + reason, CReadProblem::Kind::kUnopened, userReason});
  result.problems = std::move(missing);
}
