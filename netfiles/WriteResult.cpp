#include "netfiles/WriteResult.h"

#include "platform/AtomicSave.h"
#include "platform/TextFile.h"

CWriteResult CommitSave(platform::AtomicSave& save) {
  CWriteResult result;
  if (!save.Commit()) {
    result.ok = false;
    result.problems.push_back({save.FailedTarget(), save.Error()});
  }
  return result;
}

CWriteResult AppendRecordTo(const std::string& path, std::string_view text) {
  CWriteResult result;
  std::string error;
  if (!platform::AppendRecord(path, text, &error)) {
    result.ok = false;
    result.problems.push_back({path, error});
  }
  return result;
}

void MergeWriteResult(CWriteResult& result, const CWriteResult& other) {
  result.ok = result.ok && other.ok;
  result.problems.insert(result.problems.end(), other.problems.begin(), other.problems.end());
}
