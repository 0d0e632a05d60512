#pragma once

#include <string>
#include <string_view>

#include "netfiles/WriteResult.h"

class CRunFeedback;

// The output writes of a run: every write's result goes through Check. The first one that failed
// is the run's failure (the file and the reason, told the watcher through CRunFeedback::Fail,
// which stops the task at its next check); the writes after it are skipped, so a run that cannot
// write stops at once instead of going on to fill the disk or log one failure per file.
class CCheckedWrites {
 public:
  explicit CCheckedWrites(CRunFeedback* feedback = nullptr) : feedback_(feedback) {}
  void SetRunFeedback(CRunFeedback* feedback) { feedback_ = feedback; }

  // False once a write has failed (this one or an earlier one); the caller writes no more.
  bool Check(const CWriteResult& result);
  // A failure found before writing (a folder that is not set).
  void Refuse(std::string_view text);
  bool HasFailed() const { return !failure_.empty(); }
  // The first failure as the user is told it (GBK: the file, why, and the system's words); empty
  // while there is none.
  const std::string& GetFailure() const { return failure_; }
  // A new run: no failure.
  void Reset() { failure_.clear(); }

 private:
  CRunFeedback* feedback_ = nullptr;
  std::string failure_;
};
