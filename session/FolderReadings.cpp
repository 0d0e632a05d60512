#include "session/FolderReadings.h"

#include "dtainput/DtaParamFile.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/TextCodec.h"
#include "platform/UserDialogs.h"
#include "session/TaskResult.h"

namespace session {

namespace {

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

// Whether the name as written, taken, can be written back in GBK bytes that name it alone: UTF-8
// text GBK can hold (the disk's own GBK bytes are written so already).
bool WrittenBackAlone(const CDtaParams::NameReadings& readings) {
  std::string gbk;
  return platform::IsUtf8(readings.fileText) && platform::NameToGbk(readings.fileText, gbk) && gbk != readings.fileText;
}

std::string QuestionText(const DtaParamFoldersOfOneName& name) {
  const CDtaParams::NameReadings& r = name.readings;
  return Gbk("dtaParam.dat 中") + name.label + Gbk(" 的名字可以有两种读法, 两个文件夹都存在:\n") +
         DtaParamReadingText(r, false) + ": " + platform::PathText(r.asGbk) + Gbk("  (到目前为止运行用的是它)\n") +
         DtaParamReadingText(r, true) + ": " + platform::PathText(r.asWritten) +
         Gbk("\n\n选“是”: 用第一个, dtaParam.dat 不变。\n选“否”: 用第二个, ") +
         Gbk(WrittenBackAlone(r) ? "并把这个名字按 GBK 写回 dtaParam.dat, 以后它只指第二个。"
                                 : "文件中的名字分不出两者, 只在这个窗口中用它, 下次打开时再询问。") +
         Gbk("\n\n另一个文件夹和其中的文件保持原样。这个窗口中不再询问; 把不用的文件夹改名或移走, 就不会再有这个问题。");
}

}  // namespace

bool CFolderReadings::Ask(const CDtaParams& params) {
  bool other = false;
  for (const DtaParamFoldersOfOneName& name : DtaParamFoldersOfTwo(params)) {
    if (name.readings.chosen) continue;
    const int answer = platform::UserDialogs().MessageBox(
        QuestionText(name), kPromptCaption, platform::IUserDialogs::kYesNo | platform::IUserDialogs::kIconQuestion);
    const bool written = answer == platform::IUserDialogs::kIdNo;
    for (std::string CDtaParams::*field : name.fields) choices_.push_back({field, name.readings.fileText, written});
    other = other || written;
  }
  return other;
}

CFolderReadingsWritten CFolderReadings::WriteBack(CProjectFiles& files, const std::string& networkPath) const {
  CFolderReadingsWritten outcome;
  // The file as it stands (the GBK readings taken), and as the answers take it: the names taken as
  // written are its recoded keys.
  const CDtaParams before = RunParamsOf(networkPath);
  const CDtaParams after = RunParamsOf(networkPath, choices_);
  if (RecodedDtaParamKeys(after).empty()) return outcome;
  outcome.written = files.SaveRunParameters(after.GetParamFilePath(), before, after);
  outcome.failed = !outcome.written.ok || outcome.written.declined || outcome.written.written.empty();
  if (!outcome.failed) {
    outcome.told = outcome.written.note;
    return outcome;
  }
  outcome.told = platform::PathText(after.GetParamFilePath()) +
                 Gbk(": 名字没有写回, 文件保持原样; 这个窗口中仍用你选的文件夹, 下次打开时会再询问。");
  if (!outcome.written.problem.empty()) outcome.told += "\n" + outcome.written.problem;
  return outcome;
}

}  // namespace session
