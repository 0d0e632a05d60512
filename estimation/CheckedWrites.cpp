#include "estimation/CheckedWrites.h"

#include "core/RunFeedback.h"
#include "platform/SystemErrorText.h"

bool CCheckedWrites::Check(const CWriteResult& result) {
  if (HasFailed()) return false;
  if (result.ok) return true;
  // Told in the window: a Chinese sentence naming the file and why, the system's words after it.
  const CWriteProblem p = result.problems.empty() ? CWriteProblem{} : result.problems.front();
  Refuse(platform::WriteFailureText(p.file, p.code, p.message));
  return false;
}

void CCheckedWrites::Refuse(std::string_view text) {
  if (HasFailed()) return;
  failure_.assign(text);
  ReportFailure(feedback_, failure_);
}
