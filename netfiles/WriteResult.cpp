/*
 * Carries the outcome of saves and appends into a CWriteResult and words it for the user.
 * CommitSave and AppendRecordTo build results from what the platform layer reports,
 * MergeWriteResult folds one result into another, and the two ForUser methods turn the collected
 * problems into GBK text.
 */
#include "netfiles/WriteResult.h"

#include "platform/AtomicSave.h"
#include "platform/Folders.h"
#include "platform/RegularFile.h"
#include "platform/SystemErrorText.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "platform/WriteDoor.h"

std::string CWriteResult::DescribeForUser() const {
  std::string text;
  for (const CWriteProblem& p : problems) {
    if (!text.empty()) text += '\n';
    // The door's refusal names the link and where it leads.
    if (p.code == platform::kOutsideReach) {
      // This text and the two below stand alone, so continue skips both the errno wording and the
      // technical line.
      text += platform::OutsideReachText(p.file);
      continue;
    }
    // One it could not judge: says why, and what the user can do.
    if (p.code == platform::kPlaceUnknown) {
      text += platform::PlaceUnknownText(p.file);
      continue;
    }
    // A FIFO, a socket or a device at the file's name: said what it is.
    if (p.code == platform::kNotRegularFile) {
      text += platform::NotRegularFileText(p.file);
      continue;
    }
    // Code 0 means there is no system error to quote, so a general phrase takes its place.
    text += platform::Utf8ToGbk("文件 ") + platform::PathText(p.file) + platform::Utf8ToGbk(" 未能写入: ") +
            (p.code != 0 ? platform::SystemErrorText(p.code) : platform::Utf8ToGbk("写入时出错")) +
            platform::Utf8ToGbk("。");
    // The system's words, with the file system's names in them.
    if (!p.message.empty()) text += "\n    (" + platform::NameText(p.message) + ")";
  }
  return text;
}

std::string CWriteResult::LeftBehindForUser() const {
  if (leftBehind.empty()) return {};
  std::string text = platform::Utf8ToGbk("这次写入留下的以下文件未能删除: ");
  for (std::size_t i = 0; i < leftBehind.size(); ++i) {
    const CWriteProblem& p = leftBehind[i];
    // The reason comes from the code alone, because CommitSave leaves the message of these entries
    // empty.
    text += (i > 0 ? std::string(", ") : std::string()) + platform::PathText(p.file) + " (" +
            platform::SystemErrorText(p.code) + ")";
  }
  if (unsettledRecord.empty())
    return text + platform::Utf8ToGbk("。它们不影响写入的结果, 下次打开这个路网时会被删除, 不会再提到。");
  return text + platform::Utf8ToGbk("。它们不影响这次写入的结果。其中保存记录 ") + unsettledRecord +
         platform::Utf8ToGbk(" 也未能标记为已结束: 下次打开这个路网时, 会按它把那次保存的文件全部完成或全部撤销, "
                             "说明结果, 然后删除这些文件。");
}

CWriteResult CommitSave(platform::AtomicSave& save) {
  CWriteResult result;
  if (!save.Commit()) {
    result.ok = false;
    result.problems.push_back({save.FailedTarget(), save.Error(), save.ErrorCode()});
    // Only a failed commit fills these two lists; after a success both stay empty.
    result.leftNew = save.NewTargets();
    result.leftOld = save.OldTargets();
  }
  // This stands outside the failure branch because a successful commit can leave files behind too,
  // and ok is not changed by them.
  for (const auto& [path, code] : save.LeftBehind()) result.leftBehind.push_back({path, {}, code});
  result.unsettledRecord = save.UnsettledRecord();
  return result;
}

CWriteResult AppendRecordTo(const std::string& path, std::string_view text) {
  CWriteResult result;
  std::string error;
  int code = 0;
  if (!platform::AppendRecord(path, text, &error, &code)) {
    result.ok = false;
    result.problems.push_back({path, error, code});
  }
  return result;
}

// A default result is ok, so it can serve as the start for folding in several others. The lists
// are appended without removing repeats: a file that failed in both results is named twice.
void MergeWriteResult(CWriteResult& result, const CWriteResult& other) {
  result.ok = result.ok && other.ok;
  result.problems.insert(result.problems.end(), other.problems.begin(), other.problems.end());
  result.leftNew.insert(result.leftNew.end(), other.leftNew.begin(), other.leftNew.end());
  result.leftOld.insert(result.leftOld.end(), other.leftOld.begin(), other.leftOld.end());
  result.leftBehind.insert(result.leftBehind.end(), other.leftBehind.begin(), other.leftBehind.end());
  // There is room for one record only, so the first one noted is kept.
  if (result.unsettledRecord.empty()) result.unsettledRecord = other.unsettledRecord;
}
