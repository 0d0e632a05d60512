#include "estimation/CheckedWrites.h"

#include "core/RunFeedback.h"
#include "platform/Path.h"

bool CCheckedWrites::Check(const CWriteResult& result) {
  if (HasFailed()) return false;
  if (result.ok) return true;
  std::string text = "a write failed";
  if (!result.problems.empty()) {
    // The system's reason mostly names the file already.
    const CWriteProblem& p = result.problems.front();
    text = p.message.find(platform::ToLocalPath(p.file)) != std::string::npos ? p.message : p.file + ": " + p.message;
  }
  Refuse(text);
  return false;
}

void CCheckedWrites::Refuse(std::string_view text) {
  if (HasFailed()) return;
  failure_.assign(text);
  ReportFailure(feedback_, failure_);
}
