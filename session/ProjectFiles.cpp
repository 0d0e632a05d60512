#include "session/ProjectFiles.h"

#include <utility>

#include "dtainput/DemandFileEdits.h"
#include "dtainput/DtaParamFile.h"
#include "dtainput/DtaParams.h"
#include "netfiles/WriteResult.h"
#include "paths/PathTable.h"
#include "platform/AtomicSave.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "platform/UserDialogs.h"
#include "session/ObservationTables.h"

namespace session {

namespace {

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

}  // namespace

std::function<void(platform::TextFileWriter&)> WriteAsText(std::string text) {
  return [text = std::move(text)](platform::TextFileWriter& file) { file.Write(text); };
}

std::vector<std::string> ChangedSincePlanned(const std::vector<CPlannedFile>& files) {
  std::vector<std::string> changed;
  for (const CPlannedFile& file : files)
    if (!(platform::StampOf(file.path) == file.from)) changed.push_back(file.path);
  return changed;
}

CWriteResult CommitPlanned(const std::vector<CPlannedFile>& files, const std::string& journalFolder,
                           const std::function<void(platform::AtomicSave&)>& extra) {
  platform::AtomicSave save;
  if (!journalFolder.empty()) save.SetJournalFolder(journalFolder);
  if (extra) extra(save);
  for (const CPlannedFile& file : files) {
    save.Expect(file.path, file.from);
    if (file.remove) {
      save.Remove(file.path);
    } else if (file.write) {
      file.write(save.Open(file.path));
    } else {
      save.Open(file.path).WriteBytes(file.bytes);
    }
  }
  return CommitSave(save);
}

std::array<bool, 4> CProjectFiles::PositionalForeign() const {
  return {foreign_.count(ProjectFile::kSensorFlows) > 0, foreign_.count(ProjectFile::kSpeeds) > 0,
          foreign_.count(ProjectFile::kVariances) > 0, foreign_.count(ProjectFile::kLaneGroupFlows) > 0};
}

void CProjectFiles::NoteRead(const std::string& networkPath, const CTrafficNetwork& network) {
  Clear();
  filed_.NoteRead(network);
  signalFolder_ = platform::FolderOf(networkPath);
}

void CProjectFiles::Clear() {
  filed_.Clear();
  foreign_.clear();
  signalFolder_.clear();
  observationFile_.clear();
  pceEdit_.reset();
}

void CProjectFiles::FollowRenumbering(const CTrafficNetwork& network, CObservationTables& typed) {
  filed_.FollowRenumbering(network);
  typed.RenumberObservationData(network);
}

std::vector<CInputFileProblem> CProjectFiles::MisalignedInputs(const CDtaParams& params,
                                                               const CTrafficNetwork& network) const {
  return session::MisalignedInputs(params, network, filed_, PositionalForeign());
}

void CProjectFiles::NotePceEdited(const std::vector<int>& keysBefore, const CGradeLengthPceTable& before,
                                  const std::vector<int>& keysAfter, const CGradeLengthPceTable& after) {
  // Edits pile up until a save writes them: the file still holds the table before the first.
  if (!pceEdit_) pceEdit_ = PceEdit{keysBefore, before, {}, {}};
  pceEdit_->keysAfter = keysAfter;
  pceEdit_->after = after;
  if (pceEdit_->keysAfter == pceEdit_->keysBefore && pceEdit_->after == pceEdit_->before) pceEdit_.reset();
}

CFilesWritten CProjectFiles::SaveRunParameters(const std::string& path, const CDtaParams& before,
                                               const CDtaParams& after) {
  CFilesWritten outcome;
  if (path.empty()) return outcome;
  // Planned twice at most: once, and again when another program wrote the file meanwhile.
  for (int attempt = 0; attempt < 2; ++attempt) {
    CPlannedFile file{ProjectFile::kRunParams, path, platform::StampOf(path), false, {}, {}};
    if (!file.from.exists) {
      // Nothing to keep: the file is written whole.
      file.write = WriteAsText(FormatDtaParamFile(after));
    } else {
      const std::vector<std::string_view> keys = ChangedDtaParamKeys(before, after);
      if (keys.empty()) return outcome;
      std::string text;
      std::string problem;
      if (!platform::ReadWholeFile(path, text)) {
        outcome.ok = false;
        outcome.problem = path + Gbk(": 文件无法读取, 保持原样。");
        return outcome;
      }
      if (!EditDtaParamText(text, after, keys, file.bytes, &problem)) {
        outcome.ok = false;
        outcome.problem = path + ": " + problem;
        return outcome;
      }
      if (file.bytes == text) return outcome;
    }
    if (file.from.exists && IsForeign(ProjectFile::kRunParams) &&
        platform::UserDialogs().MessageBox(
            path + Gbk("\n该文件属于另一个路网(另存为时选择了保留它), 本路网的运行也读入它。是否把修改写入该文件?"),
            Gbk("提示"), platform::IUserDialogs::kYesNo | platform::IUserDialogs::kIconWarning) !=
            platform::IUserDialogs::kIdYes) {
      outcome.declined = true;
      return outcome;
    }
    const std::vector<CPlannedFile> files{std::move(file)};
    if (!ChangedSincePlanned(files).empty()) continue;
    const CWriteResult written = CommitPlanned(files, platform::FolderOf(path));
    if (!written.ok) {
      outcome.ok = false;
      outcome.problem = written.DescribeForUser();
      return outcome;
    }
    // Written at the user's word: the network's runs read it as their own from now on.
    foreign_.erase(ProjectFile::kRunParams);
    outcome.written.push_back(path);
    return outcome;
  }
  outcome.ok = false;
  outcome.problem = path + Gbk(": 文件在写入时被另一个程序改动, 没有写入。请再试一次。");
  return outcome;
}

CFilesWritten CProjectFiles::SaveDemandEdits(const CDtaParams& params, int sensorCount, const CDemandFileEdits& total,
                                             const CDemandFileEdits& truck) {
  CFilesWritten outcome;
  if (total.IsEmpty() && truck.IsEmpty()) return outcome;
  if (params.InputDirectory.empty()) {
    outcome.ok = false;
    outcome.problem = Gbk("运行参数中的输入目录为空, 需求文件无处写入。");
    return outcome;
  }
  COdPairFiles files;
  files.demand = params.InputPath("demand.dat");
  files.truck = params.InputPath("truck_demand.dat");
  files.variances = params.InputPath("varcov.dat");
  files.transition = params.InputPath("fmatrix.dat");
  files.sensorCount = sensorCount;
  const auto kindOf = [&files](const std::string& path) {
    if (path == files.demand) return ProjectFile::kDemand;
    if (path == files.truck) return ProjectFile::kTruckDemand;
    if (path == files.variances) return ProjectFile::kVariances;
    return ProjectFile::kTransition;
  };
  // Planned twice at most: once, and again when another program wrote a file meanwhile.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const CDemandEditsPlan plan = PlanDemandEdits(files, total, truck);
    if (!plan.ok) {
      outcome.ok = false;
      outcome.problem = plan.problem;
      return outcome;
    }
    std::vector<CPlannedFile> planned;
    std::string others;
    for (const CDemandEditsPlan::File& file : plan.files) {
      planned.push_back({kindOf(file.path), file.path, file.from, false, {}, file.write});
      if (IsForeign(planned.back().kind)) others += "\n" + file.path;
    }
    if (planned.empty()) return outcome;
    if (!others.empty() &&
        platform::UserDialogs().MessageBox(
            Gbk("以下文件属于另一个路网(另存为时选择了保留它们), 本路网的运行也读入它们:") + others +
                Gbk("\n是否把需求数据的修改写入这些文件?"),
            Gbk("提示"), platform::IUserDialogs::kYesNo | platform::IUserDialogs::kIconWarning) !=
            platform::IUserDialogs::kIdYes) {
      outcome.declined = true;
      return outcome;
    }
    if (!ChangedSincePlanned(planned).empty()) continue;
    const CWriteResult written = CommitPlanned(planned, params.GetNetworkFolder());
    if (!written.ok) {
      outcome.ok = false;
      outcome.problem = written.DescribeForUser();
      return outcome;
    }
    // Written at the user's word: the network's runs read them as their own from now on.
    for (const CPlannedFile& file : planned) {
      foreign_.erase(file.kind);
      outcome.written.push_back(file.path);
    }
    outcome.addedPairs.assign(plan.addedPairs.begin(), plan.addedPairs.end());
    return outcome;
  }
  outcome.ok = false;
  outcome.problem = Gbk("需求文件在写入时被另一个程序改动, 没有写入。请再确定一次。");
  return outcome;
}

bool CProjectFiles::SavePathSets(const std::string& path, const std::string& journalFolder, const CPathTable& table,
                                 bool keepAside, std::string* kept) {
  if (path.empty() || (IsForeign(ProjectFile::kPathSets) && platform::FileExists(path))) return false;
  std::vector<CPlannedFile> files{{ProjectFile::kPathSets, path, platform::StampOf(path), false, {},
                                   [&table](platform::TextFileWriter& file) { table.WritePathText(file); }}};
  if (keepAside && files.front().from.exists) {
    // The user's file goes to a name no file has, in the same commit as the one that replaces it:
    // both or neither, and no earlier backup is lost.
    constexpr int kBackups = 1000;
    std::string backup;
    for (int n = 1; n <= kBackups && backup.empty(); ++n) {
      const std::string name = path + ".bak" + (n == 1 ? std::string() : std::to_string(n));
      if (!platform::StampOf(name).exists) backup = name;
    }
    CPlannedFile aside{ProjectFile::kPathSetsKept, backup, platform::StampOf(backup), false, {}, {}};
    if (backup.empty() || !platform::ReadWholeFile(path, aside.bytes)) return false;
    files.push_back(std::move(aside));
    // What was read is what the commit replaces.
    if (!ChangedSincePlanned(files).empty()) return false;
    if (!CommitPlanned(files, journalFolder).ok) return false;
    if (kept != nullptr) *kept = backup;
    return true;
  }
  return CommitPlanned(files, journalFolder).ok;
}

bool CProjectFiles::SaveDefaultLinkTimes(const std::string& path, const std::string& journalFolder, std::string text) {
  if (path.empty()) return false;
  const std::vector<CPlannedFile> files{
      {ProjectFile::kLinkTimes, path, platform::StampOf(path), false, {}, WriteAsText(std::move(text))}};
  // A file there is the user's history, whatever is in it.
  if (files.front().from.exists) return false;
  return CommitPlanned(files, journalFolder).ok;
}

CWriteResult CProjectFiles::WriteWhole(File file, const std::string& path,
                                       const std::function<void(platform::TextFileWriter&)>& write) {
  const ProjectFile kind = file == File::kMatlabFlows ? ProjectFile::kMatlabFlows : ProjectFile::kMatlabSpeeds;
  const std::vector<CPlannedFile> files{{kind, path, platform::StampOf(path), false, {}, write}};
  return CommitPlanned(files, platform::FolderOf(path));
}

std::string CProjectFiles::RecoverInterruptedSaves(const std::string& networkPath) {
  const std::string folder = platform::FolderOf(networkPath).empty() ? "." : platform::FolderOf(networkPath);
  std::vector<platform::RecoveredSave> saves = platform::RecoverInterruptedSaves(folder);
  // The input folder dtaParam.dat names (read once the network's folder, which holds it, is put
  // right): a save that died before its record was in place left its temporaries there too, and a
  // writer of the input files alone may keep its record there.
  const CDtaParams params = RunParamsOf(networkPath);
  if (!params.InputDirectory.empty() && !platform::SamePath(params.InputDirectory, folder)) {
    std::vector<platform::RecoveredSave> inputs = platform::RecoverInterruptedSaves(params.InputDirectory);
    saves.insert(saves.end(), inputs.begin(), inputs.end());
  }
  std::string told;
  for (const platform::RecoveredSave& save : saves) {
    std::string names;
    for (const std::string& target : save.targets) names += (names.empty() ? "" : ", ") + platform::FileNameOf(target);
    if (!told.empty()) told += "\n";
    switch (save.outcome) {
      case platform::RecoveredSave::Outcome::Completed:
        told += Gbk("上次被中断的保存已在打开前完成, 这些文件都是保存后的内容: ") + names;
        break;
      case platform::RecoveredSave::Outcome::Undone:
        told += Gbk("上次被中断的保存已在打开前撤销, 这些文件都保持保存前的内容: ") + names;
        break;
      case platform::RecoveredSave::Outcome::Unreadable:
        told += Gbk("上次被中断的保存的记录无法读取, 没有改动任何文件: ") + save.record;
        break;
    }
    if (!save.problem.empty()) told += " (" + save.problem + ")";
  }
  return told;
}

}  // namespace session
