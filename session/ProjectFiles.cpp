#include "session/ProjectFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <exception>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "dtainput/DemandFileEdits.h"
#include "dtainput/DtaParamFile.h"
#include "dtainput/DtaParams.h"
#include "netfiles/WriteResult.h"
#include "paths/PathTable.h"
#include "paths/RoutingGraph.h"
#include "platform/AtomicSave.h"
#include "platform/FolderLock.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/SystemErrorText.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "platform/ThreadStart.h"
#include "platform/UserDialogs.h"
#include "platform/WriteDoor.h"
#include "session/InputPairing.h"
#include "session/ProjectFolders.h"
#include "session/ProjectReach.h"
#include "session/RunOutputs.h"
#include "session/ObservationTables.h"
#include "tollod/TollStationOD.h"

namespace session {

namespace {

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

// The folders a writer of the files beside a network in `networkFolder` locks, in order.
std::vector<std::string> ProjectFoldersOf(const std::string& networkFolder, const CDtaParams& params) {
  std::vector<std::string> folders{networkFolder};
  if (!params.InputDirectory.empty()) folders.push_back(params.InputDirectory);
  return folders;
}

// Who holds the folder by its lock file (a file system without flock), since when, and when the user
// may remove it; empty when the folder's flock is held.
std::string LockFileHolderText(const platform::LockFileHolder& holder) {
  using Kind = platform::LockFileHolder::Kind;
  const std::string minutes = std::to_string(platform::kForeignLockSeconds / 60);
  const std::string remove =
      Gbk("如果确定那里没有窗口在保存这个路网, 可以删除这个锁文件后再试; 它写下 ") + minutes + Gbk(" 分钟后也会自动失效。");
  const std::string age = std::to_string(std::max<std::int64_t>(holder.ageSeconds, 0) / 60);
  const std::string intro = Gbk("\n(这个文件夹所在的文件系统不支持文件锁, 各处的保存由锁文件 ") + platform::PathText(holder.file) + Gbk(" 轮流进行; ");
  switch (holder.kind) {
    case Kind::kThisMachine: {
      const std::string pid = std::to_string(holder.pid);
      // Another window of this very process is saving: ending the process would end this window too.
      if (holder.thisProcess)
        return intro + Gbk("它属于本程序的另一个窗口, 与本窗口同在本机的进程 ") + pid + Gbk(" 中, 写于约 ") + age +
               Gbk(" 分钟前。本程序的保存只在写入文件的那几秒钟持有它, 不在询问时持有; 请等那个窗口保存完成后再试。)");
      const std::string program = holder.program.empty() ? std::string() : " (" + holder.program + ")";
      // A save holds it only while it writes its files, never while it asks: held for minutes, its
      // window is stuck.
      return intro + Gbk("它属于本机的进程 ") + pid + program + Gbk(", 写于约 ") + age +
             Gbk(" 分钟前。本程序的保存只在写入文件的那几秒钟持有它, 不在询问时持有。如果那个窗口已无响应, "
                 "请结束进程 ") +
             pid + Gbk("; 进程结束后锁文件自动失效, 下次保存会接手它, 也可以那时删除它。)");
    }
    case Kind::kOtherMachine:
      return intro + Gbk("它属于电脑 ") + holder.host + Gbk(" 上的进程 ") + std::to_string(holder.pid) + Gbk(", 写于约 ") +
             age + Gbk(" 分钟前。") + remove + Gbk(")");
    case Kind::kUnreadable:
      return intro + Gbk("这个文件无法读取 (不是本程序写下的, 或者还没有写完), 写于约 ") + age + Gbk(" 分钟前。") + remove +
             Gbk(")");
    default: return {};
  }
}

// The real folder of the file at `path` (where it lies, every link followed).
std::string RealFolderOf(const std::string& path) {
  return RealPath(platform::FolderToOpen(platform::SaveTargetOf(platform::ToLocalPath(path))));
}

// `paths` by the real folder each lies in, in the order first met.
std::vector<std::pair<std::string, std::vector<std::string>>> ByRealFolder(const std::vector<std::string>& paths) {
  std::vector<std::pair<std::string, std::vector<std::string>>> folders;
  for (const std::string& path : paths) {
    const std::string folder = RealFolderOf(path);
    const auto it = std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return f.first == folder; });
    if (it != folders.end()) it->second.push_back(path);
    else folders.push_back({folder, {path}});
  }
  return folders;
}

// The one question of a writer that can ask, before its work: the files of `paths` that would be
// written outside what `reach` reaches (through a link out of it, or into a folder not granted),
// named with where they lead, 否 the default (AskReaching). 是 grants their folders and the writer
// goes on; 否 keeps them as they are, and `outcome` says so. The door refuses what was not asked.
bool AskWritingOutside(CProjectReach reach, const std::vector<std::string>& paths, CFilesWritten& outcome) {
  const std::vector<COutsideTarget> outside = reach.Unreached(paths);
  if (AskReaching(reach, outside)) return true;
  outcome.ok = false;
  outcome.problem = UnreachedKeptText(outside);
  return false;
}

// A file of a run's own (a run cannot ask) that the door would not let through now: true, and
// `problem` (GBK, when given) names it, where it leads and what the user can do.
bool RefusedAtTheDoor(const std::string& path, std::string* problem) {
  const platform::DoorVerdict verdict = platform::JudgeWrite(path);
  if (verdict.admitted) return false;
  if (problem != nullptr) *problem = UnreachedKeptText({{path, verdict.real, verdict.realFolder, true}}, false);
  return true;
}

// A commit of a run's own files: true when done, otherwise `problem` (GBK, when given) says why.
bool Committed(const CWriteResult& result, std::string* problem) {
  if (!result.ok && problem != nullptr) *problem = result.DescribeForUser();
  return result.ok;
}

}  // namespace

CProjectReach CProjectFiles::ReachFrom(const std::string& networkFolder) const {
  return CProjectReach::OfFolder(networkPath_.empty() ? networkFolder : platform::FolderToOpen(networkPath_));
}

namespace {

// Why a writer could not take its turn in `folder` by a lock file, where no other writer holds it
// (GBK): the lock file could not be made, a stale one it took over could not be removed, or
// something that is no file stands at the lock file's name; what it did, and what the user can do.
std::string LockFileRefusedText(const std::string& folder, const platform::LockFileHolder& holder) {
  const std::string intro = Gbk("文件夹 ") + platform::PathText(folder) +
                            Gbk(" 所在的文件系统不支持文件锁, 保存要在其中建立锁文件 ") +
                            platform::NameText(std::string(platform::kLockFileName)) + Gbk(" 才能与其他窗口轮流进行, ");
  const std::string none = Gbk("\n这次没有写入任何文件。");
  if (holder.kind == platform::LockFileHolder::Kind::kInTheWay)
    return intro + Gbk("但 ") + platform::PathText(holder.file) + Gbk(" 是") + holder.what +
           Gbk(", 不是本程序的锁文件; 本程序不会移动或删除它。") + none +
           Gbk("请查看它, 确认没有用处后把它删除或改名, 然后再试一次。");
  if (holder.staleLeftAside)
    return intro + Gbk("那里原有一个过期的锁文件 (写下它的程序已经结束), 这次保存接手了它: 已把它改名为 ") +
           platform::PathText(holder.file) + Gbk(", 但未能删除它: ") + platform::SystemErrorText(holder.error) + Gbk("。") +
           none + Gbk("这个文件不再锁住任何东西, 可以删除它; 然后再试一次。");
  std::string advice = Gbk("请再试一次。");
  if (holder.error == EACCES || holder.error == EPERM || holder.error == EROFS)
    advice = Gbk("请检查这个文件夹的写入权限后再试一次。");
  else if (holder.error == ENOSPC || holder.error == EDQUOT)
    advice = Gbk("请检查磁盘空间后再试一次。");
  return intro + Gbk("但建立它时系统拒绝了对 ") + platform::PathText(holder.file) + Gbk(" 的改动: ") +
         platform::SystemErrorText(holder.error) + Gbk("。") + none + advice;
}

}  // namespace

bool LockProjectFolders(platform::FolderLock& lock, const std::vector<std::string>& folders, std::string& problem) {
  for (const std::string& folder : folders) {
    if (folder.empty() || lock.Take(folder, std::chrono::milliseconds(kOtherSaveWaitMs))) continue;
    const platform::LockFileHolder& holder = lock.BusyHolder();
    if (holder.kind == platform::LockFileHolder::Kind::kCannotLock ||
        holder.kind == platform::LockFileHolder::Kind::kInTheWay) {
      problem = LockFileRefusedText(folder, holder);
      return false;
    }
    problem = Gbk("另一个窗口正在保存这个文件夹中的路网文件: ") + platform::PathText(folder) +
              Gbk("\n这次没有写入任何文件。请等它保存完成后再试一次。") + LockFileHolderText(holder);
    return false;
  }
  // A save of this program left its files there half new and half old: another write would leave
  // its record describing files it no longer knows, and the next open could not put them right.
  if (lock.GetMode() != platform::FolderLock::Mode::kExclusive) return true;
  problem = HalfDoneSavesText(folders);
  return problem.empty();
}

std::string HalfDoneSavesText(const std::vector<std::string>& folders) {
  const std::vector<std::string> halfDone = platform::HalfDoneSavesIn(folders);
  if (halfDone.empty()) return {};
  return Gbk("没有写入任何文件: 之前的一次保存没能完成, 也没能撤销, 它的文件一部分是新的, 一部分是旧的 (记录: ") +
         platform::PathText(halfDone.front()) +
         Gbk(")。\n请关闭并重新打开这个路网, 打开时会完成或撤销那次保存, 然后再写入; "
             "要保留本窗口中还没有保存的修改, 可以先把路网另存为到另一个文件夹。");
}

const platform::FileStamp* CFilesRead::Find(const std::string& path) const {
  if (path.empty()) return nullptr;
  for (const auto& [file, stamp] : stamps)
    if (file == path || platform::SamePath(file, path)) return &stamp;
  return nullptr;
}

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

std::string LeftMixedText(const CWriteResult& result) {
  if (result.leftNew.empty()) return {};
  const auto list = [](const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) text += (text.empty() ? "" : ", ") + platform::PathText(path);
    return text;
  };
  // Every file replaced, but the folders' sync failed: none is old, and none is sure to be on the disk.
  if (result.leftOld.empty())
    return Gbk("文件都已换成新的内容, 但未能确认已写到磁盘上: ") + list(result.leftNew) +
           Gbk("。下次打开路网时将确认这次写入。\n");
  return Gbk("已经换上的文件未能换回, 文件新旧不一: 以下文件已是新的内容: ") + list(result.leftNew) +
         Gbk("; 以下文件仍是原来的内容: ") + list(result.leftOld) + Gbk("。下次打开路网时将完成或撤销这次写入。\n");
}

std::array<bool, 4> CProjectFiles::PositionalForeign() const {
  return {foreign_.count(ProjectFile::kSensorFlows) > 0, foreign_.count(ProjectFile::kSpeeds) > 0,
          foreign_.count(ProjectFile::kVariances) > 0, foreign_.count(ProjectFile::kLaneGroupFlows) > 0};
}

void CProjectFiles::NoteRead(const std::string& networkPath, const CTrafficNetwork& network, CFilesRead read) {
  Clear();
  filed_.NoteRead(network);
  signalFolder_ = platform::FolderOf(networkPath);
  SetNetworkPath(networkPath);
  read_ = std::move(read);
  // The path sets on disk as the network was read: made for it, as far as anything tells (a file
  // that does not fit it is generated again by the first run, which says so).
  if (const platform::FileStamp* stamp = read_.pathSets.empty() ? nullptr : read_.Find(read_.pathSets);
      stamp != nullptr && stamp->exists)
    pathSets_ = PathSetsMade{read_.pathSets, *stamp, PathSetBasisOf(network, PathSetIds::kAsTheyAre)};
}

void CProjectFiles::SetNetworkPath(const std::string& networkPath) {
  networkPath_ = networkPath;
  reachAtWork_->Follow(WriteReachOf(networkPath));
}

void CProjectFiles::NoteRunFolder(const std::string& networkFolder) {
  if (networkPath_.empty()) reachAtWork_->Follow(WriteReachOfFolder(networkFolder));
}

CFilesRead CProjectFiles::StampFilesBeside(const std::string& networkPath, bool positional) {
  return StampFilesBeside(networkPath, positional ? RunParamsOf(networkPath) : CDtaParams(), positional);
}

CFilesRead CProjectFiles::StampFilesBeside(const std::string& networkPath, const CDtaParams& params, bool positional) {
  CFilesRead read;
  const auto stamp = [&read](const std::string& path) {
    if (!path.empty()) read.stamps.emplace_back(path, platform::StampOf(path));
  };
  stamp(networkPath);
  stamp(platform::PathBeside(networkPath, "signal.txt"));
  if (!positional) return read;
  for (PositionalInput input : kPositionalInputs) stamp(InputPathOf(params, input));
  read.pathSets = params.InputPath("paths.dat");
  stamp(read.pathSets);
  return read;
}

void CProjectFiles::NoteWritten(const std::vector<std::string>& written) {
  for (auto& [file, stamp] : read_.stamps)
    for (const std::string& path : written)
      if (file == path || platform::SamePath(file, path)) stamp = platform::StampOf(file);
}

void CProjectFiles::Clear() {
  filed_.Clear();
  foreign_.clear();
  signalFolder_.clear();
  SetNetworkPath({});
  observationFile_.clear();
  pceEdit_.reset();
  read_ = CFilesRead();
  pathSets_.reset();
  unpaired_ = {};
  shapes_ = {};
}

void CProjectFiles::FollowRenumbering(const CTrafficNetwork& network, CObservationTables& typed) {
  filed_.FollowRenumbering(network);
  typed.RenumberObservationData(network);
}

std::vector<CInputFileProblem> CProjectFiles::MisalignedInputs(const CDtaParams& params,
                                                               const CTrafficNetwork& network) const {
  std::array<std::string, 4> outOfShape;
  for (const CUnpairedInput& input : CheckPairing(params)) outOfShape[static_cast<std::size_t>(input.input)] = input.why;
  return session::MisalignedInputs(params, network, filed_, PositionalForeign(), unpaired_, outOfShape);
}

std::vector<CUnpairedInput> CProjectFiles::CheckPairing(const CDtaParams& params) const {
  // The inputs to look at again: those whose file or what it is measured against changed since
  // the last look.
  std::array<Shape, 4> fresh;
  std::array<bool, 4> again{};
  for (PositionalInput input : kPositionalInputs) {
    const std::size_t i = static_cast<std::size_t>(input);
    const Shape& shape = shapes_[i];
    const std::string path = InputPathOf(params, input);
    const platform::FileStamp stamp = platform::StampOf(path);
    const platform::FileStamp demand =
        input == PositionalInput::kVariances ? platform::StampOf(params.InputPath("demand.dat")) : platform::FileStamp();
    const std::size_t extent = filed_.Extent(input);
    again[i] = !(shape.looked && shape.path == path && platform::SameWrite(stamp, shape.stamp) &&
                 platform::SameWrite(demand, shape.demand) && extent == shape.extent);
    if (again[i]) fresh[i] = {true, path, stamp, demand, extent, {}};
  }
  // The sensor flows and the speeds are a city's largest inputs: the speeds are looked at on a
  // thread of their own meanwhile (one after the other where no thread can be had). Each look only
  // reads its file and writes its own entry.
  const auto look = [&](PositionalInput input) {
    const std::size_t i = static_cast<std::size_t>(input);
    fresh[i].shape = LookAtShape(params, input, fresh[i].extent);
  };
  const std::size_t speedsAt = static_cast<std::size_t>(PositionalInput::kSpeeds);
  std::exception_ptr speedsFailed;
  std::thread speeds;
  if (again[speedsAt] && again[static_cast<std::size_t>(PositionalInput::kSensorFlows)])
    speeds = platform::StartThread([&] {
      try {
        look(PositionalInput::kSpeeds);
      } catch (...) {
        speedsFailed = std::current_exception();
      }
    });
  try {
    for (PositionalInput input : kPositionalInputs) {
      const std::size_t i = static_cast<std::size_t>(input);
      if (again[i] && !(i == speedsAt && speeds.joinable())) look(input);
    }
  } catch (...) {
    if (speeds.joinable()) speeds.join();
    throw;
  }
  if (speeds.joinable()) speeds.join();
  if (speedsFailed) std::rethrow_exception(speedsFailed);

  std::vector<CUnpairedInput> unpaired;
  for (PositionalInput input : kPositionalInputs) {
    const std::size_t i = static_cast<std::size_t>(input);
    if (again[i]) shapes_[i] = std::move(fresh[i]);
    const Shape& shape = shapes_[i];
    if (!shape.shape.why.empty()) unpaired.push_back({input, shape.path, shape.shape.why});
  }
  return unpaired;
}

std::vector<CUnpairedInput> CProjectFiles::PositionNotes(const CDtaParams& params, const CTrafficNetwork& network) const {
  CheckPairing(params);
  std::vector<CUnpairedInput> notes;
  for (PositionalInput input : kPositionalInputs) {
    const Shape& shape = shapes_[static_cast<std::size_t>(input)];
    if (unpaired_[static_cast<std::size_t>(input)] || PositionalForeign()[static_cast<std::size_t>(input)]) continue;
    if (std::string note = ShapeNote(shape.shape, input, filed_, network); !note.empty())
      notes.push_back({input, shape.path, std::move(note)});
  }
  return notes;
}

bool CProjectFiles::IsUnpaired(PositionalInput input) const {
  const std::size_t i = static_cast<std::size_t>(input);
  return unpaired_[i] || !shapes_[i].shape.why.empty();
}

std::array<bool, 4> CProjectFiles::PositionalOutOfShape() const {
  std::array<bool, 4> outOfShape{};
  for (PositionalInput input : kPositionalInputs)
    outOfShape[static_cast<std::size_t>(input)] = !shapes_[static_cast<std::size_t>(input)].shape.why.empty();
  return outOfShape;
}

int CProjectFiles::ShownPositionOf(PositionalInput input, int id) const {
  return IsUnpaired(input) ? -1 : filed_.PositionOf(input, id);
}

void CProjectFiles::NotePceEdited(const std::vector<int>& keysBefore, const CGradeLengthPceTable& before,
                                  const std::vector<int>& keysAfter, const CGradeLengthPceTable& after) {
  // Edits pile up until a save writes them: the file still holds the table before the first.
  if (!pceEdit_) pceEdit_ = PceEdit{keysBefore, before, {}, {}};
  pceEdit_->keysAfter = keysAfter;
  pceEdit_->after = after;
  if (pceEdit_->keysAfter == pceEdit_->keysBefore && pceEdit_->after == pceEdit_->before) pceEdit_.reset();
}

// Taken only once every question is answered, and only in the folders the project reaches (those
// the user just granted among them): a question left up holds back no other window, and a folder
// not granted gets no lock file. No other window's writer commits in them meanwhile.
bool CProjectFiles::LockAnswered(platform::FolderLock& lock, const std::string& networkFolder,
                                 std::vector<std::string> folders, CFilesWritten& outcome) const {
  const CProjectReach reach = ReachFrom(networkFolder);
  std::erase_if(folders, [&reach](const std::string& folder) { return !folder.empty() && !reach.Reaches(folder); });
  if (LockProjectFolders(lock, folders, outcome.problem)) return true;
  outcome.ok = false;
  return false;
}

CFilesWritten CProjectFiles::SaveRunParameters(const std::string& path, const CDtaParams& before,
                                               const CDtaParams& after) {
  // The project's writer: its files are judged by what the project reaches.
  const platform::WriteReachScope atWork(reachAtWork_);
  CFilesWritten outcome;
  if (path.empty()) return outcome;
  // Planned twice at most: once, and again when another window or program wrote the file while the
  // questions were up.
  for (int attempt = 0; attempt < 2; ++attempt) {
    CPlannedFile file{ProjectFile::kRunParams, path, platform::StampOf(path), false, {}, {}};
    if (!file.from.exists) {
      // Nothing to keep: the file is written whole, its names in GBK.
      std::string problem;
      if (!DtaParamNamesFitGbk(after, &problem)) {
        outcome.ok = false;
        outcome.problem = platform::PathText(path) + ": " + problem;
        return outcome;
      }
      file.write = WriteAsText(FormatDtaParamFile(after));
    } else {
      const std::vector<std::string_view> keys = ChangedDtaParamKeys(before, after);
      if (keys.empty()) return outcome;
      std::string text;
      std::string problem;
      if (!platform::ReadWholeFile(path, text)) {
        outcome.ok = false;
        outcome.problem = platform::PathText(path) + Gbk(": 文件无法读取, 保持原样。");
        return outcome;
      }
      if (!EditDtaParamText(text, after, keys, file.bytes, &problem)) {
        outcome.ok = false;
        outcome.problem = platform::PathText(path) + ": " + problem;
        return outcome;
      }
      if (file.bytes == text) return outcome;
    }
    if (file.from.exists && IsForeign(ProjectFile::kRunParams) &&
        platform::UserDialogs().MessageBox(
            platform::PathText(path) + Gbk("\n该文件属于另一个路网(另存为时选择了保留它), 本路网的运行也读入它。是否把修改写入该文件?"),
            Gbk("提示"), platform::IUserDialogs::kYesNo | platform::IUserDialogs::kIconWarning) !=
            platform::IUserDialogs::kIdYes) {
      outcome.declined = true;
      return outcome;
    }
    // A file outside what the project reaches, and a folder of another network's project (where
    // the file really lies; unless the file was just asked about as another network's), are
    // written into only at the user's word.
    if (!AskWritingOutside(ReachFrom(platform::FolderToOpen(path)), {path}, outcome)) return outcome;
    const std::string folder = RealFolderOf(path);
    if (!(file.from.exists && IsForeign(ProjectFile::kRunParams)) &&
        !AskEditingBeside(folder, OtherProjectFilesIn(folder, {networkPath_}), {path})) {
      outcome.declined = true;
      return outcome;
    }
    const std::vector<CPlannedFile> files{std::move(file)};
    platform::FolderLock lock(platform::FolderLock::Mode::kExclusive);
    if (!LockAnswered(lock, platform::FolderToOpen(path), {platform::FolderToOpen(path)}, outcome)) return outcome;
    if (!ChangedSincePlanned(files).empty()) continue;
    const CWriteResult written = CommitPlanned(files, platform::FolderOf(path));
    if (!written.ok) {
      outcome.ok = false;
      outcome.problem = written.DescribeForUser() +
                        (written.leftBehind.empty() ? std::string() : "\n" + written.LeftBehindForUser());
      return outcome;
    }
    // Written at the user's word: the network's runs read it as their own from now on.
    foreign_.erase(ProjectFile::kRunParams);
    outcome.written.push_back(path);
    // Names the file held in UTF-8 went back in GBK with the edit.
    if (files.front().from.exists) outcome.note = RecodedDtaParamText(after, RecodedDtaParamKeys(after));
    NoteWritten(outcome.written);
    return outcome;
  }
  outcome.ok = false;
  outcome.problem = platform::PathText(path) + Gbk(": 文件在写入时被另一个程序改动, 没有写入。请再试一次。");
  return outcome;
}

CFilesWritten CProjectFiles::SaveDemandEdits(const CDtaParams& params, int sensorCount, const CDemandFileEdits& total,
                                             const CDemandFileEdits& truck) {
  // The project's writer: its files are judged by what the project reaches.
  const platform::WriteReachScope atWork(reachAtWork_);
  CFilesWritten outcome;
  if (total.IsEmpty() && truck.IsEmpty()) return outcome;
  if (params.InputDirectory.empty()) {
    outcome.ok = false;
    outcome.problem = Gbk("运行参数中的输入目录为空, 需求文件无处写入。");
    return outcome;
  }
  // The OD pairs' variances follow the sensors' in varcov.dat: in a file that does not pair with
  // the network's sensors they would land in the wrong places.
  CheckPairing(params);
  if (const std::string variances = params.InputPath("varcov.dat");
      IsUnpaired(PositionalInput::kVariances) && platform::FileExists(variances)) {
    outcome.ok = false;
    outcome.problem = UnpairedInputText(variances, PositionalInput::kVariances, "需求数据的修改没有写入任何文件。");
    return outcome;
  }
  COdPairFiles files;
  files.demand = params.InputPath("demand.dat");
  files.truck = params.InputPath("truck_demand.dat");
  files.variances = params.InputPath("varcov.dat");
  files.transition = params.InputPath("fmatrix.dat");
  // The sensor variances the file holds before the OD pairs' are as many as the network file it
  // pairs with gave sensors (edits not saved leave them so).
  files.sensorCount = filed_.Known() ? static_cast<int>(filed_.Extent(PositionalInput::kVariances)) : sensorCount;
  const auto kindOf = [&files](const std::string& path) {
    if (path == files.demand) return ProjectFile::kDemand;
    if (path == files.truck) return ProjectFile::kTruckDemand;
    if (path == files.variances) return ProjectFile::kVariances;
    return ProjectFile::kTransition;
  };
  // Planned twice at most: once, and again when another window or program wrote a file while the
  // questions were up.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const CDemandEditsPlan plan = PlanDemandEdits(files, total, truck);
    if (!plan.ok) {
      outcome.ok = false;
      outcome.problem = plan.problem;
      return outcome;
    }
    std::vector<CPlannedFile> planned;
    for (const CDemandEditsPlan::File& file : plan.files)
      planned.push_back({kindOf(file.path), file.path, file.from, false, {}, file.write});
    if (planned.empty()) return outcome;
    if (!AskDemandFiles(planned, params.GetNetworkFolder(), outcome)) return outcome;
    platform::FolderLock lock(platform::FolderLock::Mode::kExclusive);
    if (!LockAnswered(lock, params.GetNetworkFolder(), ProjectFoldersOf(params.GetNetworkFolder(), params), outcome))
      return outcome;
    if (!ChangedSincePlanned(planned).empty()) continue;
    const CWriteResult written = CommitPlanned(planned, params.GetNetworkFolder());
    if (!written.ok) {
      outcome.ok = false;
      outcome.leftMixed = !written.leftNew.empty();
      outcome.problem = LeftMixedText(written) + written.DescribeForUser() +
                        (written.leftBehind.empty() ? std::string() : "\n" + written.LeftBehindForUser());
      return outcome;
    }
    // Written at the user's word: the network's runs read them as their own from now on.
    for (const CPlannedFile& file : planned) {
      foreign_.erase(file.kind);
      outcome.written.push_back(file.path);
    }
    NoteWritten(outcome.written);
    outcome.addedPairs.assign(plan.addedPairs.begin(), plan.addedPairs.end());
    return outcome;
  }
  outcome.ok = false;
  outcome.problem = Gbk("需求文件在写入时被另一个程序改动, 没有写入。请再确定一次。");
  return outcome;
}

bool CProjectFiles::AskDemandFiles(const std::vector<CPlannedFile>& planned, const std::string& networkFolder,
                                  CFilesWritten& outcome) {
  std::string others;
  std::vector<std::string> paths;
  for (const CPlannedFile& file : planned) {
    paths.push_back(file.path);
    if (IsForeign(file.kind)) others += "\n" + platform::PathText(file.path);
  }
  // The files go together: one outside what the project reaches, kept as it is, keeps them all.
  if (!AskWritingOutside(ReachFrom(networkFolder), paths, outcome)) return false;
  // A folder where they really lie holds another network's project: asked, unless its files are
  // asked about below as that network's.
  if (others.empty()) {
    for (const auto& [folder, files] : ByRealFolder(paths)) {
      if (AskEditingBeside(folder, OtherProjectFilesIn(folder, {networkPath_}), files)) continue;
      outcome.declined = true;
      return false;
    }
    return true;
  }
  if (platform::UserDialogs().MessageBox(Gbk("以下文件属于另一个路网(另存为时选择了保留它们), 本路网的运行也读入它们:") +
                                             others + Gbk("\n是否把需求数据的修改写入这些文件?"),
                                         Gbk("提示"), platform::IUserDialogs::kYesNo | platform::IUserDialogs::kIconWarning) ==
      platform::IUserDialogs::kIdYes)
    return true;
  outcome.declined = true;
  return false;
}

bool CProjectFiles::SavePathSets(const std::string& path, const std::string& journalFolder, const CPathTable& table,
                                 bool keepAside, std::string* kept, std::string* problem, bool generatedWhole) {
  // The project's writer: its files are judged by what the project reaches.
  const platform::WriteReachScope atWork(reachAtWork_);
  if (path.empty()) return false;
  // No other window's writer plans or commits in the folders meanwhile.
  platform::FolderLock lock(platform::FolderLock::Mode::kExclusive);
  std::string busy;
  if (!LockProjectFolders(lock, {journalFolder, platform::FolderToOpen(path)}, busy)) return false;
  if (IsForeign(ProjectFile::kPathSets) && platform::FileExists(path)) return false;
  // A run cannot ask (it asked before it began): what the door would refuse is not planned.
  if (RefusedAtTheDoor(path, problem)) return false;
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
    // Nor is a backup's name that is a link out of it (one to no file yet looks free).
    if (RefusedAtTheDoor(backup, problem)) return false;
    files.push_back(std::move(aside));
    // What was read is what the commit replaces.
    if (!ChangedSincePlanned(files).empty()) return false;
    if (!Committed(CommitPlanned(files, journalFolder), problem)) return false;
    if (kept != nullptr) *kept = backup;
    NotePathSetsWritten(path, files.front().from, table, generatedWhole);
    return true;
  }
  if (!Committed(CommitPlanned(files, journalFolder), problem)) return false;
  NotePathSetsWritten(path, files.front().from, table, generatedWhole);
  return true;
}

void CProjectFiles::NotePathSetsWritten(const std::string& path, const platform::FileStamp& replaced,
                                        const CPathTable& table, bool generatedWhole) {
  const CRoutingGraph* graph = table.GetRoutingGraph();
  const CTrafficNetwork* network = graph != nullptr ? graph->GetNetwork() : nullptr;
  if (network == nullptr) {
    pathSets_.reset();
    return;
  }
  const CPathSetBasis basis = PathSetBasisOf(*network, PathSetIds::kAsTheyAre);
  // Every set generated for the run's network (no file there, or one that did not fit it); or the
  // sets read from the file, completed, were made for that network too.
  const bool generated = !replaced.exists || table.RegeneratedForFile() || generatedWhole;
  const bool readAsMade = pathSets_ && platform::SamePath(pathSets_->path, path) &&
                          platform::SameWrite(pathSets_->stamp, replaced) && pathSets_->basis == basis;
  if (generated || readAsMade) {
    pathSets_ = PathSetsMade{path, platform::StampOf(path), basis};
  } else {
    pathSets_.reset();
  }
}

bool CProjectFiles::PathSetsMadeForOtherTurns(const std::string& path, const CTrafficNetwork& network) const {
  if (!pathSets_ || !platform::SamePath(pathSets_->path, path) || !platform::SameWrite(pathSets_->stamp, platform::StampOf(path)))
    return false;
  return pathSets_->basis.links != PathSetBasisOf(network, PathSetIds::kAsTheyAre).links;
}

bool CProjectFiles::SaveDefaultLinkTimes(const std::string& path, const std::string& journalFolder, std::string text,
                                         std::string* problem) {
  // The project's writer: its files are judged by what the project reaches.
  const platform::WriteReachScope atWork(reachAtWork_);
  if (path.empty()) return false;
  platform::FolderLock lock(platform::FolderLock::Mode::kExclusive);
  std::string busy;
  if (!LockProjectFolders(lock, {journalFolder, platform::FolderToOpen(path)}, busy)) return false;
  const std::vector<CPlannedFile> files{
      {ProjectFile::kLinkTimes, path, platform::StampOf(path), false, {}, WriteAsText(std::move(text))}};
  // A file there is the user's history, whatever is in it.
  if (files.front().from.exists) return false;
  // A run cannot ask (it asked before it began): what the door would refuse is not planned.
  if (RefusedAtTheDoor(path, problem)) return false;
  return Committed(CommitPlanned(files, journalFolder), problem);
}

CWriteResult CProjectFiles::WriteWhole(File file, const std::string& path,
                                       const std::function<void(platform::TextFileWriter&)>& write) {
  // The project's writer: its files are judged by what the project reaches.
  const platform::WriteReachScope atWork(reachAtWork_);
  const ProjectFile kind = file == File::kMatlabFlows ? ProjectFile::kMatlabFlows : ProjectFile::kMatlabSpeeds;
  platform::FolderLock lock(platform::FolderLock::Mode::kExclusive);
  CWriteResult busy;
  std::string problem;
  if (!LockProjectFolders(lock, {platform::FolderToOpen(path)}, problem)) {
    busy.ok = false;
    busy.problems.push_back({path, "another window's save holds the folder, or an earlier save left its files half done", EBUSY});
    return busy;
  }
  // A run cannot ask (it asked before it began): what the door would refuse is not planned.
  if (std::string refused; RefusedAtTheDoor(path, &refused)) {
    CWriteResult kept;
    kept.ok = false;
    kept.problems.push_back({path, refused, platform::kOutsideReach});
    return kept;
  }
  const std::vector<CPlannedFile> files{{kind, path, platform::StampOf(path), false, {}, write}};
  return CommitPlanned(files, platform::FolderOf(path));
}

std::string CProjectFiles::HoldForReading(platform::FolderLock& lock, const std::string& networkPath) {
  const CDtaParams params = RunParamsOf(networkPath);
  return HoldForReading(lock, networkPath, params, CProjectReach(networkPath, params));
}

std::string CProjectFiles::HoldForReading(platform::FolderLock& lock, const std::string& networkPath,
                                          const CDtaParams& params, const CProjectReach& reach) {
  const std::string folder = platform::FolderToOpen(networkPath);
  std::string busy;
  // The input folder only where the project reaches it: no lock is taken in a folder not granted.
  std::vector<std::string> folders;
  for (const std::string& f : ProjectFoldersOf(folder, params))
    if (reach.Reaches(f)) folders.push_back(f);
  if (!LockProjectFolders(lock, {folder}, busy) || !LockProjectFolders(lock, folders, busy))
    return Gbk("另一个窗口正在保存这个路网的文件, 打开时还没有保存完: ") + platform::PathText(lock.BusyFolder()) +
           Gbk("\n读入的文件可能一部分是保存前的, 一部分是保存后的。请等该窗口保存完成后重新打开这个路网。") +
           LockFileHolderText(lock.BusyHolder());
  return {};
}

namespace {

// The names of the project's own files, the only ones a save record may name: the network file
// opened and the one the folder's dtaParam.dat names (a Save As beside it under a new name names it
// there), the files its runs read and write beside it and in its input folder, paths.dat's backups,
// the sensor flows under whatever name dtaParam.dat gives them, the toll tool's outputs (written
// beside its records, which may lie beside the network), and, where the open adds them, the runs'
// outputs (put in place in one commit when a run finishes).
struct ProjectNames {
  std::set<std::string, std::less<>> names;
  platform::ProjectFileNames Predicate() const {
    return [names = names](std::string_view name) {
      if (names.count(name) > 0 || CTollStationOD::IsOutputName(name)) return true;
      // paths.dat.bak, paths.dat.bak2, ... paths.dat.bak1000 (SavePathSets).
      constexpr std::string_view kKept = "paths.dat.bak";
      if (name.substr(0, kKept.size()) != kKept) return false;
      const std::string_view number = name.substr(kKept.size());
      return number.empty() || (number.size() <= 4 && number.front() != '0' &&
                                std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }));
    };
  }
};

bool AnyNew(const std::vector<std::string>& folders, const std::vector<std::string>& known) {
  return std::any_of(folders.begin(), folders.end(), [&](const std::string& f) {
    return std::none_of(known.begin(), known.end(), [&](const std::string& k) { return platform::SamePath(f, k); });
  });
}

// Where `path` stands after the recovery of `save`: 'n' new, 'o' old, 'c' changed since, 0 when it
// is none of the save's files.
char StandingOf(const platform::RecoveredSave& save, const std::string& path) {
  const auto in = [&](const std::vector<std::string>& list) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& p) { return platform::SamePath(p, path); });
  };
  if (in(save.newTargets)) return 'n';
  if (in(save.oldTargets)) return 'o';
  if (in(save.changed)) return 'c';
  return 0;
}

std::string Names(const std::vector<std::string>& paths) {
  std::string names;
  for (const std::string& path : paths) names += (names.empty() ? "" : ", ") + platform::NameText(platform::FileNameOf(path));
  return names;
}

// Why a record is not acted on, in a sentence without its end.
std::string RefusedText(const platform::RecoveredSave& save) {
  using Why = platform::RecoveredSave::Why;
  const std::string name = Gbk("“") + platform::NameText(save.detail) + Gbk("”");
  switch (save.why) {
    case Why::kNamesAPath: return Gbk("它用路径指向文件 ") + name + Gbk(", 而本程序的记录只写同一文件夹中的文件名");
    case Why::kNotAProjectFile: return Gbk("它提到的文件 ") + name + Gbk(" 不是这个路网的文件");
    case Why::kNamedTwice: return Gbk("它两次提到同一个文件 ") + name;
    case Why::kOtherPartMissing:
      return Gbk("那次保存还写了另一个文件夹中的文件, 那里的记录在这个路网的文件夹和允许它使用的文件夹中没有找到 "
                 "(它可能属于共用那个文件夹的另一个路网)");
    case Why::kPartsDisagree: return Gbk("那次保存在各个文件夹中的记录对不上 (它们不是同一次保存写下的)");
    case Why::kEarlierVersion: return Gbk("它是本程序早先的版本写下的记录, 其中的文件无法按内容核对");
    case Why::kNameMismatch: return Gbk("记录的文件名与其中记下的那次保存不符");
    case Why::kNothingMatches:
      return Gbk("它记下的文件都不是它所说的内容(它可能是别处的记录, 或者这些文件在中断后都被改动过)");
    case Why::kNotARecord: return Gbk("文件中不是本程序的保存记录");
    case Why::kDamaged: return Gbk("这个保存记录已经损坏(不完整, 或者校验和不符)");
    case Why::kTooLarge: return Gbk("它比本程序写下的任何保存记录都大");
    case Why::kNoAccess: return Gbk("系统不允许读取它 (") + platform::SystemErrorText(save.code) + Gbk(")");
    default: return {};
  }
}

// How long a record of another machine counts as its save's, as the recovery takes it.
constexpr std::int64_t kOtherMachineLiveNs = std::int64_t{3600} * 1'000'000'000;

// A time of the clock (nanoseconds since 1970) as the user reads it: "2024-06-07 08:15:00".
std::string ClockText(std::int64_t ns) {
  const std::time_t seconds = static_cast<std::time_t>(ns / 1'000'000'000);
  std::tm fields{};
  if (localtime_r(&seconds, &fields) == nullptr) return std::to_string(seconds);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields);
  return text;
}

// What the system said, and of which file.
std::string SystemText(const platform::RecoveredSave& save) {
  return platform::PathText(save.detail) + Gbk(": ") + platform::SystemErrorText(save.code);
}

// One record's line at the open.
std::string RecoveryText(const platform::RecoveredSave& save) {
  using Outcome = platform::RecoveredSave::Outcome;
  using Why = platform::RecoveredSave::Why;
  const std::string changed =
      save.changed.empty() ? std::string()
                           : Gbk("; 以下文件在中断后被改动过, 保持改动后的样子, 不是那次保存写下的内容: ") + Names(save.changed);
  // After a change made: what could not be made durable or removed, and what comes of it.
  std::string after;
  if (save.why == Why::kNotSynced)
    after = Gbk("。但未能确认这些改动已写到磁盘上(") + SystemText(save) + Gbk("), 保存的记录保留在 ") + platform::PathText(save.record) +
            Gbk(", 下次打开时再确认");
  else if (save.why == Why::kNotTidied)
    after = Gbk("。那次保存留下的文件 ") + platform::PathText(save.detail) + Gbk(" 未能删除(") + platform::SystemErrorText(save.code) +
            Gbk("), 下次打开时再删除");
  // Its parts in the other folders were put right by the open of a copy of this folder (or of the
  // folder it was copied from): this one went the same way.
  const std::string elsewhere =
      save.othersSettled ? Gbk(" (那次保存在其他文件夹中的文件已在打开这个路网文件夹的一份副本, 或它的原件时") +
                               Gbk(save.outcome == Outcome::Completed ? "完成, 这里随之完成)" : "撤销, 这里随之撤销)")
                         : std::string();
  std::string text;
  switch (save.outcome) {
    case Outcome::Completed:
      text = (save.changed.empty() ? Gbk("上次被中断的保存已在打开前完成, 这些文件都是保存后的内容: ")
                                   : Gbk("上次被中断的保存只完成了一部分: 以下文件是保存后的内容: ")) +
             Names(save.newTargets) + elsewhere + changed + after;
      break;
    case Outcome::Undone:
      text = (save.changed.empty() ? Gbk("上次被中断的保存已在打开前撤销, 这些文件都保持保存前的内容: ")
                                   : Gbk("上次被中断的保存只撤销了一部分: 以下文件保持保存前的内容: ")) +
             Names(save.oldTargets) + elsewhere + changed + after;
      break;
    case Outcome::Unfinished:
      text = Gbk("上次被中断的保存未能在打开前完成, 也未能撤销, 文件新旧不一: 以下文件是保存后的内容: ") +
             Names(save.newTargets) + Gbk("; 以下文件是保存前的内容: ") + Names(save.oldTargets) + changed;
      if (save.why == Why::kPiecesGone)
        text += Gbk("。完成它所需的临时文件和撤销它所需的备份文件有的已经不在");
      else if (save.why == Why::kChangeFailed)
        text += Gbk("。系统没有让改动文件 ") + SystemText(save);
      else if (save.why == Why::kNotSynced)
        text += Gbk("。未能确认改动已写到磁盘上(") + SystemText(save) + Gbk(")");
      else if (save.why == Why::kNotTidied)
        text += Gbk("。那次保存留下的文件 ") + SystemText(save) + Gbk(" 未能删除");
      text += Gbk("。保存的记录保留在 ") + platform::PathText(save.record) + Gbk(", 下次打开时再试");
      break;
    case Outcome::Refused: {
      text = Gbk("保存记录 ") + platform::PathText(save.record) + Gbk(" 没有被采用, 没有按它改动任何文件: ") + RefusedText(save) +
             Gbk("。");
      const bool named = !save.targets.empty();
      if (!save.newTargets.empty() && !save.oldTargets.empty())
        text += Gbk("它记下的文件可能新旧不一: 以下文件是那次保存写下的内容: ") + Names(save.newTargets) +
                Gbk("; 以下文件是保存前的内容: ") + Names(save.oldTargets) + Gbk("。");
      else if (!save.oldTargets.empty() && save.changed.empty())
        text += Gbk("它记下的文件都是保存前的内容: ") + Names(save.oldTargets) + Gbk("。");
      else if (!save.newTargets.empty() && save.changed.empty())
        text += Gbk("它记下的文件都是那次保存写下的内容: ") + Names(save.newTargets) + Gbk("。");
      else if (named)
        text += Gbk("它记下的文件是: ") + Names(save.targets) + Gbk("。");
      if (save.why == platform::RecoveredSave::Why::kOtherPartMissing || save.why == platform::RecoveredSave::Why::kPartsDisagree)
        text += Gbk("如果这个文件夹是复制来的, 复制时符号链接被换成了它们所指向的文件 (例如 cp -rL), "
                    "或有文件夹被移动过, 那次保存的其余记录可能还在原来的地方: 打开记录所在的那个路网时, "
                    "会完成或撤销那次保存。");
      // A temporary that holds the only copy of what the save wrote for a file still old is never
      // among what the user is told to remove.
      std::vector<std::string> sides;
      for (const std::string& side : save.sideFiles)
        if (std::find(save.newerTemporaries.begin(), save.newerTemporaries.end(), side) == save.newerTemporaries.end())
          sides.push_back(side);
      if (!save.newerTemporaries.empty())
        text += Gbk("以下临时文件中是那次保存写下的新内容, 它们对应的文件仍是保存前的内容: ") + Names(save.newerTemporaries) +
                Gbk("。要采用新内容, 请用它替换对应的文件; 删除它, 新内容就丢失了。");
      text += named ? Gbk("否则, 请核对这些文件后删除这个记录文件") : Gbk("请确认这个记录文件不再需要后删除它");
      if (!sides.empty())
        text += Gbk("和那次保存在同一文件夹中留下的") + Gbk(save.newerTemporaries.empty() ? "" : "其他") +
                Gbk("临时文件和备份文件 (") + Names(sides) + Gbk(")");
      text += Gbk(", 以后打开时就不再提到它");
      break;
    }
    case Outcome::Unreadable:
      if (save.why == Why::kFolderNotListed) {
        text = Gbk("文件夹 ") + platform::PathText(save.record) + Gbk(" 中的文件无法列出 (") +
               platform::SystemErrorText(save.code) +
               Gbk("), 打开时没有查看其中是否有中断的保存留下的记录; 如果有, 那里的文件可能只保存了一半。"
                   "请检查这个文件夹 (权限、磁盘) 后重新打开这个路网, 打开时会完成或撤销那次保存");
        break;
      }
      text = Gbk("文件 ") + platform::PathText(save.record) + Gbk(" 的名字是保存记录的名字, 但无法读取: ") + RefusedText(save) +
             Gbk("。没有按它改动任何文件。");
      if (!save.sideOf.empty())
        text += Gbk("同一文件夹中有那次保存留下的临时文件或备份文件, 以下文件可能只保存了一半: ") + Names(save.sideOf) +
                Gbk("。");
      if (save.why == platform::RecoveredSave::Why::kNoAccess)
        text += Gbk("请让能读取它的用户打开这个路网, 或者给自己读取它的权限后重新打开, 打开时会按它完成或撤销那次保存; "
                    "它不再需要时也可以删除它, 以后打开时就不再提到它");
      else
        text += save.sideOf.empty() ? Gbk("请确认这个记录文件不再需要后删除它, 以后打开时就不再提到它")
                                    : Gbk("请核对这些文件后删除这个记录文件, 以后打开时就不再提到它");
      break;
    case Outcome::EmptyRemoved: {
      const std::string sides =
          save.sideFiles.empty() ? std::string() : Gbk("那次保存留下的临时文件 ") + Names(save.sideFiles);
      text = Gbk("保存记录 ") + platform::PathText(save.record) +
             Gbk(" 是空的: 写下它的那次保存刚开始就中断了, 没有改动任何文件。");
      if (save.why == Why::kNotTidied)
        text += Gbk("它") + (sides.empty() ? std::string() : Gbk("和") + sides) + Gbk(" 未能全部删除 (") +
                SystemText(save) + Gbk("), 下次打开时再删除");
      else
        text += Gbk("已删除") + (sides.empty() ? std::string() : Gbk(", 连同") + sides);
      break;
    }
    case Outcome::Running: {
      text = Gbk("保存记录 ") + platform::PathText(save.record) + Gbk(" 所记的保存可能仍在进行 (") +
             (save.hostIsThis ? Gbk("本机") : Gbk("电脑 ") + save.runningOn + Gbk(" ")) + Gbk("上的进程 ") +
             std::to_string(save.runningPid) + Gbk(", 写于 ") + ClockText(save.written) +
             Gbk("): 文件所在的文件系统不支持文件锁, 无法确定那次保存是否已经结束, 所以没有按它改动任何文件。");
      if (!save.newTargets.empty() && !save.oldTargets.empty())
        text += Gbk("它记下的文件现在新旧不一: 以下文件是那次保存写下的内容: ") + Names(save.newTargets) +
                Gbk("; 以下文件是保存前的内容: ") + Names(save.oldTargets) + Gbk("。");
      else if (!save.targets.empty())
        text += Gbk("它记下的文件是: ") + Names(save.targets) + Gbk("。");
      text += Gbk("如果那个窗口仍在保存, 请等它保存完成后重新打开这个路网。如果那次保存已经中断 (那个程序已经关闭");
      text += save.hostIsThis ? Gbk("), 请在进程 ") + std::to_string(save.runningPid) + Gbk(" 结束后重新打开")
                              : Gbk(", 或那台电脑已经关机), 请在 ") + ClockText(save.written + kOtherMachineLiveNs) +
                                    Gbk(" 之后重新打开");
      text += Gbk(", 打开时会完成或撤销那次保存");
      break;
    }
  }
  return text;
}

// The folders whose file system takes no locks, told once each in this process.
bool FirstToldWithoutLocks(const std::string& folder) {
  static std::mutex mutex;
  static std::set<std::string> told;
  std::lock_guard<std::mutex> lock(mutex);
  return told.insert(platform::ToLocalPath(folder)).second;
}

}  // namespace

CRecoveryAtOpen CProjectFiles::RecoverInterruptedSaves(const std::string& networkPath) {
  CDtaParams params = RunParamsOf(networkPath);
  return RecoverInterruptedSaves(networkPath, params, CProjectReach(networkPath, params));
}

CRecoveryAtOpen CProjectFiles::RecoverInterruptedSaves(const std::string& networkPath, CDtaParams& params,
                                                       const CProjectReach& reach) {
  // The folders dtaParam.dat names, as far as the project reaches them (its own folder and those
  // the user granted); should the recovery put back or complete a dtaParam.dat that names others,
  // those are looked at too, as far again.
  ProjectNames project{CProjectReach::FileNames(networkPath, params)};
  // A run's outputs too: a run puts them in place in one commit, which a crash may cut short.
  for (std::string& name : RunOutputNames()) project.names.insert(std::move(name));
  std::vector<std::string> folders = reach.ReachedFolders();
  std::vector<std::string> notLooked = reach.UngrantedFolders();
  std::vector<platform::RecoveredSave> saves = platform::RecoverInterruptedSaves(folders, project.Predicate());
  // The recovery changes no file but those of the records it found: without one, dtaParam.dat is
  // as read.
  if (!saves.empty()) {
    params = RunParamsOf(networkPath, params.GetReadingChoices());
    project.names.merge(CProjectReach::FileNames(networkPath, params));
    const CProjectReach after(networkPath, params);
    for (const std::string& folder : after.UngrantedFolders())
      if (std::find(notLooked.begin(), notLooked.end(), folder) == notLooked.end()) notLooked.push_back(folder);
    if (const std::vector<std::string>& now = after.ReachedFolders(); AnyNew(now, folders)) {
      folders.insert(folders.end(), now.begin(), now.end());
      for (platform::RecoveredSave& again : platform::RecoverInterruptedSaves(folders, project.Predicate())) {
        const auto same = std::find_if(saves.begin(), saves.end(), [&](const platform::RecoveredSave& s) {
          return platform::SamePath(s.record, again.record);
        });
        if (same != saves.end()) *same = std::move(again);
        else saves.push_back(std::move(again));
      }
    }
  }

  CRecoveryAtOpen outcome;
  std::string& told = outcome.message;
  for (const platform::RecoveredSave& save : saves) {
    // The positional inputs this save leaves not pairing with the network file.
    std::vector<std::string> unpaired;
    const char network = StandingOf(save, networkPath);
    for (PositionalInput input : kPositionalInputs) {
      const std::string path = InputPathOf(params, input);
      const char standing = path.empty() || network == 0 ? 0 : StandingOf(save, path);
      if (standing != 0 && (standing != network || standing == 'c')) {
        outcome.unpaired[static_cast<std::size_t>(input)] = true;
        unpaired.push_back(path);
      }
    }
    if (!told.empty()) told += "\n";
    told += RecoveryText(save);
    outcome.warning = outcome.warning || save.why != platform::RecoveredSave::Why::kNone || !save.changed.empty() ||
                      !unpaired.empty();
    if (!unpaired.empty())
      told += Gbk("\n在此之前, 以下文件与路网文件不对应, 其中的数据不一定属于对应的检测器或车道组: ") + Names(unpaired);
  }
  // The folders not granted that hold what looks like a save's record, which the open did not look
  // at: said once, with what the user can do.
  std::vector<std::string> withRecords;
  for (const std::string& folder : notLooked)
    if (platform::HoldsSaveRecords(folder)) withRecords.push_back(folder);
  if (!withRecords.empty()) {
    if (!told.empty()) told += "\n";
    told += Gbk("以下文件夹在本路网的文件夹以外, 没有得到允许, 打开时没有查看其中中断的保存留下的记录:");
    for (const std::string& folder : withRecords) told += "\n" + platform::PathText(folder);
    told += Gbk("\n那些记录可能属于使用这些文件夹的另一个路网, 打开那个路网时会处理它们; "
                "如果它们属于这个路网, 请重新打开它, 在询问时允许它使用这些文件夹。");
    outcome.warning = true;
  }
  // Saves of two windows there cannot wait for each other: said once.
  std::vector<std::string> looked;
  for (const std::string& folder : ProjectFoldersOf(platform::FolderToOpen(networkPath), params)) {
    if (folder.empty() || !reach.Reaches(folder) ||
        std::any_of(looked.begin(), looked.end(), [&](const std::string& f) { return platform::SamePath(f, folder); }))
      continue;
    looked.push_back(folder);
    if (platform::FolderTakesLocks(folder) || !FirstToldWithoutLocks(folder)) continue;
    if (!told.empty()) told += "\n";
    told += Gbk("文件夹 ") + platform::PathText(folder) + Gbk(" 所在的文件系统不支持文件锁: 保存时改由其中的锁文件 ") +
            platform::PathText(platform::JoinPath(folder, platform::kLockFileName)) +
            Gbk(" 让两个窗口(或两台电脑)的保存轮流进行, 轮不到的保存会等一会儿, 仍轮不到就不写入并说明原因。"
                "异常退出的程序留下的锁文件, 本机的会被认出并接手; 另一台电脑的在写下 ") +
            std::to_string(platform::kForeignLockSeconds / 60) +
            Gbk(" 分钟后失效, 在此之前可以确认那台电脑上没有在保存后删除它。");
    outcome.warning = true;
  }
  return outcome;
}

}  // namespace session
