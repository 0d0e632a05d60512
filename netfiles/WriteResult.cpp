#include "netfiles/WriteResult.h"

#include "platform/AtomicSave.h"

CWriteResult CommitSave(platform::AtomicSave& save) {
  CWriteResult result;
  if (!save.Commit()) {
    result.ok = false;
    result.problems.push_back({save.FailedTarget(), save.Error()});
  }
  return result;
}
