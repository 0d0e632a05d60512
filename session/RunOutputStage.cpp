#include "session/RunOutputStage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>

#include "core/RunFeedback.h"
#include "dtainput/DtaParams.h"
#include "dtainput/SurveillanceData.h"
#include "platform/AtomicSave.h"
#include "platform/FolderLock.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/SystemErrorText.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "platform/WriteDoor.h"
#include "session/DtaSet.h"
#include "session/ProjectFiles.h"
#include "session/ProjectReach.h"
#include "session/RunOutputs.h"

namespace session {

namespace {

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

// The bare names of `paths`, ", " between them.
std::string NamesOf(const std::vector<std::string>& paths) {
  std::string names;
  for (const std::string& path : paths)
    names += (names.empty() ? "" : ", ") + platform::NameText(platform::FileNameOf(path));
  return names;
}

// What earlier runs left half done in `folders`: a killed run's temporaries and claims go, and a
// commit cut short is completed or undone by what its files hold; the log says what was put right.
// Records of the project's saves met there are put right as the open puts them right.
void PutRightEarlierRuns(const std::vector<std::string>& folders, const CDtaSet& set, CRunFeedback& feedback) {
  std::set<std::string, std::less<>> names;
  for (std::string& name : RunOutputNames()) names.insert(std::move(name));
  if (const CDtaParams* params = set.GetParams(); params != nullptr && !set.NetworkPath.empty())
    names.merge(CProjectReach::FileNames(set.NetworkPath, *params));
  using Outcome = platform::RecoveredSave::Outcome;
  for (const platform::RecoveredSave& save :
       platform::RecoverInterruptedSaves(folders, [&names](std::string_view name) { return names.count(name) > 0; })) {
    switch (save.outcome) {
      case Outcome::Completed:
        feedback.Info(Gbk("上次被中断的写出已完成, 以下文件都是那次写出的内容: ") + NamesOf(save.newTargets));
        break;
      case Outcome::Undone:
        feedback.Info(Gbk("上次被中断的写出已撤销, 以下文件都是那次写出之前的内容: ") + NamesOf(save.targets));
        break;
      case Outcome::Running:
        break;
      case Outcome::EmptyRemoved:
        if (save.why == platform::RecoveredSave::Why::kNone) {
          feedback.Info(Gbk("上次被中断的写出留下的空记录 ") + platform::PathText(save.record) +
                        Gbk(" 已删除 (那次写出刚开始就中断了, 没有改动任何文件)"));
          break;
        }
        [[fallthrough]];
      default:
        if (save.why == platform::RecoveredSave::Why::kFolderNotListed) {
          feedback.Warn(Gbk("文件夹 ") + platform::PathText(save.record) + Gbk(" 中的文件无法列出 (") +
                        platform::SystemErrorText(save.code) + Gbk("), 运行没有查看其中被中断的写出留下的记录。"));
          break;
        }
        feedback.Warn(Gbk("文件夹中有一次被中断的写出留下的记录 ") + platform::PathText(save.record) +
                      Gbk(", 运行没有处理它 (打开路网时会说明原因和可以怎么做)。"));
        break;
    }
  }
}

// Whatever stands at `path` that is not a file of the run's kind (a symbolic link, a pipe) goes,
// itself, never what a link leads to: the run does without it and writes a file of its own there.
// 0, or the errno value of a removal that failed.
int RemoveNonFile(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::symlink_status(platform::ToLocalPath(path), error);
  if (error || !fs::exists(status) || fs::is_regular_file(status) || fs::is_directory(status)) return 0;
  if (platform::RemoveFile(path) || errno == ENOENT) return 0;
  return errno;
}

}  // namespace

CRunOutputStage::CRunOutputStage() = default;

CRunOutputStage::~CRunOutputStage() { Abandon(); }

std::vector<CRunOutputStage::Output> CRunOutputStage::Plan(const CDtaParams& params, int code) {
  std::vector<Output> outputs;
  for (const CRunOutput& output : RunOutputFiles(params, code)) {
    auto it = std::find_if(outputs.begin(), outputs.end(),
                           [&](const Output& o) { return o.path == output.path || platform::SamePath(o.path, output.path); });
    if (it == outputs.end()) {
      outputs.push_back({});
      it = std::prev(outputs.end());
      it->path = output.path;
    }
    it->written = it->written || !output.deletedAtStart;
    it->removedAtStart = it->removedAtStart || RemovedAtStart(output, code);
    it->addedTo = it->addedTo || output.addedTo;
    it->besideInput = it->besideInput || output.place == OutputPlace::kBesideInput;
  }
  return outputs;
}

bool CRunOutputStage::Begin(CDtaSet& set, int code, CRunFeedback& feedback) {
  Abandon();
  Forget();
  CDtaParams* params = set.GetParams();
  if (params == nullptr) return true;
  std::vector<Output> outputs = Plan(*params, code);
  if (outputs.empty()) return true;

  // Where the outputs really lie (a link the user allowed leads the write elsewhere).
  std::vector<std::string> folders;
  for (const Output& output : outputs) {
    std::string folder = platform::FolderToOpen(platform::SaveTargetOf(platform::ToLocalPath(output.path)));
    if (std::none_of(folders.begin(), folders.end(), [&](const std::string& f) { return platform::SamePath(f, folder); }))
      folders.push_back(std::move(folder));
  }
  PutRightEarlierRuns(folders, set, feedback);

  for (const Output& output : outputs) {
    if (!output.removedAtStart) continue;
    if (const int code = RemoveNonFile(output.path); code != 0) {
      feedback.Fail(platform::WriteFailureText(output.path, code,
                                               "cannot remove " + output.path + ": " + std::strerror(code)));
      outputs_ = std::move(outputs);
      dropped_ = true;
      return false;
    }
  }

  auto save = std::make_unique<platform::AtomicSave>();
  for (Output& output : outputs) {
    output.entry = platform::EntryStampOf(output.path);
    output.file = platform::StampOf(output.path);
    // The last look of the commit: a file another program wrote meanwhile is not written over.
    save->Expect(output.path, output.file);
    if (!output.written) {
      save->Remove(output.path);
      continue;
    }
    using Aside = platform::AtomicSave::Aside;
    output.aside = save->OpenAside(output.path, output.addedTo          ? Aside::kAddedTo
                                                : output.removedAtStart ? Aside::kReplacing
                                                                        : Aside::kNew);
    if (output.aside.empty()) {
      feedback.Fail(platform::WriteFailureText(save->FailedTarget(), save->ErrorCode(), save->Error()));
      // The save goes, and what it made with it: every output stays as it is.
      outputs_ = std::move(outputs);
      dropped_ = true;
      return false;
    }
  }

  std::vector<std::pair<std::string, std::string>> aside;
  std::vector<std::pair<std::string, std::string>> names;
  for (const Output& output : outputs) {
    if (output.aside.empty()) continue;
    aside.emplace_back(output.path, output.aside);
    names.emplace_back(platform::PathText(output.aside), platform::PathText(output.path));
  }
  room_.emplace();
  save_ = std::move(save);
  outputs_ = std::move(outputs);
  set_ = &set;
  feedback_ = &feedback;
  begun_ = true;
  params->WriteAside(std::move(aside));
  feedback.ShowNamesAs(std::move(names));
  if (CSurveillanceData* surveillance = set.GetSurveillanceData()) surveillance->SetInputFolderWriter(this);
  return true;
}

std::string CRunOutputStage::ChangedText(const Output& output) const {
  if (platform::SameWrite(platform::EntryStampOf(output.path), output.entry) &&
      platform::SameWrite(platform::StampOf(output.path), output.file))
    return {};
  // A link put there that leads where the door lets nothing through: told as the door tells it.
  if (!platform::JudgeWrite(output.path).admitted) return platform::WriteFailureText(output.path, platform::kOutsideReach, {});
  return Gbk("文件 ") + platform::PathText(output.path) +
         Gbk(" 在运行期间被别的程序改动、替换或删除了, 运行没有覆盖它: 本次运行的输出都没有写出。");
}

bool CRunOutputStage::Commit(std::string& failure) {
  failure.clear();
  if (!begun_) return true;
  for (const Output& output : outputs_) {
    if (failure = ChangedText(output); !failure.empty()) {
      Abandon();
      return false;
    }
  }
  // The rows beside the observations are the project's files: written as their owner writes them,
  // with the folder held against the saves of other windows.
  std::vector<std::string> project;
  for (const Output& output : outputs_)
    if (output.besideInput && !output.aside.empty()) project.push_back(platform::FolderToOpen(output.path));
  platform::FolderLock lock(platform::FolderLock::Mode::kExclusive);
  if (!project.empty() && !LockProjectFolders(lock, project, failure)) {
    Abandon();
    return false;
  }
  room_.reset();
  CWriteResult result;
  try {
    result = CommitSave(*save_);
  } catch (...) {
    // The system refused memory before the first rename, or once the commit had settled, as it
    // was telling what it did (nothing between asks for any): the line says what stands, the
    // outputs of the last finished run where every one is as it was, and otherwise none of them.
    Settled(save_->TargetsAsTheyWere());
    throw;
  }
  CRunFeedback* feedback = feedback_;
  Settled(result.ok ? false : result.leftNew.empty());
  // What the system kept beside the outputs (a folder made read-only meanwhile) is named: the
  // record that claims it says the commit is over, and the next run or open removes it.
  const std::string left = result.LeftBehindForUser();
  if (result.ok) {
    if (!left.empty() && feedback != nullptr) feedback->Warn(left);
    return true;
  }
  // Told as every write a run could not make: the file and why in Chinese, the system's words after.
  const CWriteProblem p = result.problems.empty() ? CWriteProblem{} : result.problems.front();
  failure = LeftMixedText(result) + platform::WriteFailureText(p.file, p.code, p.message) +
            (left.empty() ? std::string() : "\n" + left);
  return false;
}

void CRunOutputStage::Settled(bool dropped) noexcept {
  save_.reset();
  Unhook();
  begun_ = false;
  dropped_ = dropped;
}

void CRunOutputStage::Abandon() noexcept {
  if (!begun_) return;
  begun_ = false;
  dropped_ = true;
  // What the run made aside goes with the save (its destructor takes no memory where the system
  // removes what it made).
  save_.reset();
  room_.reset();
  Unhook();
}

void CRunOutputStage::Unhook() noexcept {
  if (set_ != nullptr) {
    if (CDtaParams* params = set_->GetParams()) params->WriteAside({});
    if (CSurveillanceData* surveillance = set_->GetSurveillanceData()) surveillance->SetInputFolderWriter(&set_->Files);
  }
  if (feedback_ != nullptr) {
    try {
      feedback_->ShowNamesAs({});
    } catch (...) {
      // Its lock only: nothing to put right.
    }
  }
  set_ = nullptr;
  feedback_ = nullptr;
}

void CRunOutputStage::Forget() {
  if (begun_) return;
  dropped_ = false;
  outputs_.clear();
}

std::string CRunOutputStage::KeptText() const {
  if (!dropped_) return {};
  // By folder, in the order the run names its outputs.
  std::vector<std::pair<std::string, std::vector<std::string>>> kept;
  for (const Output& output : outputs_) {
    // A folder in an output's place (which refused the run) is no output.
    std::error_code error;
    if (!std::filesystem::is_regular_file(platform::ToLocalPath(output.path), error)) continue;
    const std::string folder = platform::FolderOf(output.path);
    auto it = std::find_if(kept.begin(), kept.end(), [&](const auto& k) { return k.first == folder; });
    if (it == kept.end()) it = kept.insert(kept.end(), {folder, {}});
    it->second.push_back(output.path);
  }
  std::string text = Gbk("本次运行写出的输出已全部丢弃");
  if (kept.empty()) return text + Gbk(", 没有留下输出文件");
  text += Gbk(", 以下输出文件仍是上次完整运行留下的:");
  for (const auto& [folder, files] : kept) text += " " + platform::PathText(folder) + ": " + NamesOf(files) + ";";
  text.pop_back();
  return text;
}

CWriteResult CRunOutputStage::WriteWhole(File file, const std::string& path,
                                         const std::function<void(platform::TextFileWriter&)>& write) {
  const auto it = std::find_if(outputs_.begin(), outputs_.end(), [&](const Output& o) {
    return !o.aside.empty() && (o.path == path || platform::SamePath(o.path, path));
  });
  if (!begun_ || it == outputs_.end()) {
    if (set_ != nullptr) return set_->Files.WriteWhole(file, path, write);
    CWriteResult refused;
    refused.ok = false;
    refused.problems.push_back({path, "no writer of the input folder's files: the file is not written"});
    return refused;
  }
  platform::TextFileWriter out;
  if (out.Open(it->aside)) write(out);
  if (out.Close()) return {};
  CWriteResult failed;
  failed.ok = false;
  failed.problems.push_back({path, out.Error(), out.ErrorCode()});
  return failed;
}

}  // namespace session
