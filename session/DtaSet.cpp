#include "session/DtaSet.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "core/RunFeedback.h"
#include "dtainput/DtaParamFile.h"
#include "dtainput/DtaParams.h"
#include "dtainput/InputFileReader.h"
#include "dtainput/OdDemand.h"
#include "dtainput/RunPeriod.h"
#include "dtainput/SocioEconomicData.h"
#include "dtainput/SurveillanceData.h"
#include "estimation/AssignmentMatrixBuilder.h"
#include "estimation/EstimationController.h"
#include "estimation/MoeManager.h"
#include "estimation/OdEstimator.h"
#include "estimation/PredictionController.h"
#include "estimation/RealTimeManager.h"
#include "estimation/WebsterTiming.h"
#include "netfiles/GradeLengthPceFile.h"
#include "network/TrafficNetwork.h"
#include "paths/BehaviorModel.h"
#include "paths/LinkTimeTable.h"
#include "paths/PathTable.h"
#include "paths/RoutingGraph.h"
#include "platform/AtomicSave.h"
#include "platform/CLocale.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "platform/UserDialogs.h"
#include "supply/AssignmentMapBuilder.h"
#include "supply/LoadedOdCounter.h"
#include "supply/MoeStore.h"
#include "supply/OdIntervalTable.h"
#include "supply/PacketGenerator.h"
#include "supply/PacketStore.h"
#include "supply/SupplySimulator.h"
#include "supply/TurnsWithoutLanes.h"
#include "session/ProjectFolders.h"
#include "session/ProjectReach.h"
#include "session/RunOutputs.h"
#include "session/TaskResult.h"

namespace {

// The OD interval the generator and the assignment-map builder are created with (minutes); the
// load gives them the run's.
constexpr int kDefaultIntervalMinutes = 15;

// Stream k's seed from the set's seed: distinct streams get unrelated seeds in 1 .. 2^31 - 2.
std::int32_t StreamSeed(std::uint32_t seed, std::uint32_t k) {
  std::uint64_t z = (static_cast<std::uint64_t>(seed) << 8) + k + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<std::int32_t>(1 + z % (CRandomStream::kModulus - 1));
}

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

// The files a run of `taskCode` may write into `folder`, the input folder: the path sets (and the
// backup of a file that does not fit), the default link times where there are none, and the
// Matlab rows beside the observations.
std::vector<std::string> RunFilesIn(const std::string& folder, const CDtaParams& params, int taskCode) {
  std::vector<std::string> files{platform::JoinPath(folder, "paths.dat")};
  if (const std::string history = params.InputPath("linktime.dat");
      !history.empty() && !platform::FileExists(history) && platform::SamePath(platform::FolderToOpen(history), folder))
    files.push_back(history);
  for (const session::CRunOutput& output : session::RunOutputFiles(params, taskCode))
    if (output.place == session::OutputPlace::kBesideInput &&
        platform::SamePath(platform::FolderToOpen(output.path), folder))
      files.push_back(output.path);
  return files;
}

// The output and temporary folders a run would make from a name of dtaParam.dat that reads two ways
// (CDtaParams::NameReadings) while the reading taken (the GBK one) names no folder: the other names
// one that exists, or, being UTF-8 (as an earlier version wrote the folders chosen), one the run
// could make as well. The user says which: 是 the GBK reading, 否 the other, 取消 (the default) runs
// nothing and makes no folder. One question for a name both keys give.
session::CRunCheck AskFolderReadings(CDtaParams& params) {
  bool askedBoth = false;
  for (std::string CDtaParams::*field : {&CDtaParams::OutputDirectory, &CDtaParams::TmpDirectory}) {
    if (askedBoth) break;
    const CDtaParams::NameReadings* readings = params.GetNameReadings(field);
    if (readings == nullptr || readings->tookWritten || platform::FolderExists(params.*field)) continue;
    const std::string asGbk = readings->asGbk;
    const std::string other = readings->asWritten;
    const bool otherExists = platform::FolderExists(other);
    const std::string parent = platform::FolderOf(other);
    if (!otherExists && !(platform::IsUtf8(readings->fileText) && !parent.empty() && platform::FolderExists(parent)))
      continue;
    const bool both = field == &CDtaParams::OutputDirectory && params.TmpDirectory == params.OutputDirectory;
    askedBoth = both;
    const std::string key = field == &CDtaParams::OutputDirectory ? (both ? "输出目录和临时目录 (OutputDirectory, TmpDirectory)"
                                                                          : "输出目录 (OutputDirectory)")
                                                                 : "临时目录 (TmpDirectory)";
    const std::string otherHow = platform::IsUtf8(readings->fileText) ? "按 UTF-8 读: " : "按磁盘上的 GBK 字节: ";
    const std::string text =
        Gbk(("运行要新建" + key + ", 而 dtaParam.dat 中它的名字可以有两种读法:\n按 GBK 读: ").c_str()) +
        platform::PathText(asGbk) + Gbk("  (不存在)\n") + Gbk(otherHow.c_str()) + platform::PathText(other) +
        Gbk(otherExists ? "  (已存在)" : "  (也不存在)") +
        Gbk("\n\n选“是”: 按 GBK 读, 新建并写入第一个文件夹。\n选“否”: 按另一种读法, 写入第二个文件夹 (没有就新建)。\n"
            "选“取消”: 不运行, 不新建任何文件夹。");
    const int answer = platform::UserDialogs().MessageBox(
        text, Gbk("提示"),
        platform::IUserDialogs::kYesNoCancel | platform::IUserDialogs::kIconQuestion | platform::IUserDialogs::kDefaultButton3);
    if (answer == platform::IUserDialogs::kIdYes) continue;
    if (answer != platform::IUserDialogs::kIdNo)
      return session::CRunCheck::Refuse(
          Gbk("dtaParam.dat 中") + Gbk(key.c_str()) + Gbk(" 的名字可以有两种读法, 没有选定: 什么也没有运行, 没有新建文件夹。") +
          Gbk("要运行, 请再运行一次并选定一种读法, 或在“系统参数设置”中选定这个文件夹。"));
    params.*field = other;
    if (both) params.TmpDirectory = other;
  }
  return session::CRunCheck::Pass();
}

}  // namespace

session::CRunCheck CDtaSet::SettleFolderReadings(CRunFeedback* feedback) {
  const auto note = [&](const std::string& text) {
    loadNotes_.push_back(text);
    ReportWarning(feedback, text);
  };
  if (FolderReadings.Ask(*params_)) {
    const session::CFolderReadingsWritten back = FolderReadings.WriteBack(Files, NetworkPath);
    loadWrote_.insert(loadWrote_.end(), back.written.written.begin(), back.written.written.end());
    if (!back.told.empty()) note(back.told);
    // The same file again (its problems told already), taking the folders chosen.
    params_->ChooseReadings(FolderReadings.Choices());
    (void)params_->Read();
    params_->EliminateLinks = DelLinkForPathSet;
  }
  for (const DtaParamFoldersOfOneName& name : DtaParamFoldersOfTwo(*params_)) note(name.taken);
  return AskFolderReadings(*params_);
}

namespace {

// An input folder apart from the network's that holds another network's project (a folder
// dtaParam.dat names: a received project's "../P2") takes the run's own files only at the user's
// word, as a save asks before it edits a file there; 否 runs nothing and writes nothing.
session::CRunCheck AskWritingIntoOtherProject(const CDtaParams& params, const std::string& networkPath, int taskCode) {
  if (networkPath.empty()) return session::CRunCheck::Pass();
  const std::string own = session::RealPath(platform::FolderToOpen(networkPath));
  // By the folder each file really lies in: a link leads the write there.
  std::vector<std::pair<std::string, std::vector<std::string>>> folders;
  for (const std::string& file : RunFilesIn(params.InputDirectory, params, taskCode)) {
    const std::string folder = session::RealPath(platform::FolderToOpen(platform::SaveTargetOf(platform::ToLocalPath(file))));
    if (folder == own) continue;
    const auto it = std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return f.first == folder; });
    if (it != folders.end()) it->second.push_back(file);
    else folders.push_back({folder, {file}});
  }
  for (const auto& [folder, files] : folders) {
    const session::COtherProject others = session::OtherProjectFilesIn(folder, {networkPath});
    if (!others.Shown() || session::AskEditingBeside(folder, others, files)) continue;
    return session::CRunCheck::Refuse(
        Gbk("输入文件夹 ") + platform::NameText(folder) +
        (others.files.empty() ? Gbk(" 中的文件无法列出, 可能有另一个路网的文件") : Gbk(" 中有另一个路网的文件")) +
        Gbk(", 运行会在那里写入文件, 没有得到同意: 什么也没有运行, 没有写入任何文件。"
            "请在“系统参数设置”中为本路网另设输入文件夹。"));
  }
  return session::CRunCheck::Pass();
}

// What a run would write outside what its project reaches, found before it starts: the folders it
// writes into that are not granted (its output and temporary folders, its input folder, the folders
// where its own files beside the inputs really lie), and the files it would write through a link
// out of the project (or into a folder not granted). An output the run removes at its start is none
// of these: its link goes, never what it leads to (`removed` names those that lead out).
struct CRunWritesOutside {
  std::vector<std::pair<std::string, std::string>> folders;  // real folder, what it is to the run (GBK)
  std::vector<session::COutsideTarget> needed;    // files the run cannot do without
  std::vector<session::COutsideTarget> optional;  // the load's own files: paths.dat, the default linktime.dat
  std::vector<session::COutputLink> removed;
  bool Empty() const { return folders.empty() && needed.empty() && optional.empty(); }
};

CRunWritesOutside RunWritesOutside(const CDtaParams& params, const std::string& networkPath, int taskCode, bool tollMode) {
  CRunWritesOutside outside;
  const session::CProjectReach reach = session::CProjectReach::OfFolder(platform::FolderToOpen(networkPath));
  const auto note = [&](const std::string& folder, const std::string& what) {
    if (folder.empty() || reach.Reaches(folder)) return;
    const std::string real = session::RealPath(folder);
    const auto it = std::find_if(outside.folders.begin(), outside.folders.end(), [&](const auto& a) { return a.first == real; });
    if (it == outside.folders.end()) outside.folders.emplace_back(real, what);
    else if (it->second.find(what) == std::string::npos) it->second += "; " + what;
  };
  // The toll tool's load writes no run folder and no output: only the stations' path sets where
  // paths.dat does not fit the network (written anew, the file kept aside).
  if (!tollMode) {
    note(params.OutputDirectory, Gbk("输出目录 (OutputDirectory)"));
    note(params.TmpDirectory, Gbk("临时文件目录 (TmpDirectory)"));
  }
  const std::vector<std::string> inInput =
      tollMode ? std::vector<std::string>{platform::JoinPath(params.InputDirectory, "paths.dat")}
               : RunFilesIn(params.InputDirectory, params, taskCode);
  // (The tool goes on without its path sets written: its input folder is no folder it needs.)
  if (!inInput.empty() && !tollMode) note(params.InputDirectory, Gbk("输入目录 (InputDirectory)"));
  std::vector<std::string> needed;
  std::vector<std::string> removed;
  for (const session::CRunOutput& output : tollMode ? std::vector<session::CRunOutput>{} : session::RunOutputFiles(params, taskCode)) {
    if (output.place == session::OutputPlace::kBesideInput)
      note(platform::FolderToOpen(output.path), Gbk("检测数据文件所在的文件夹"));
    (session::RemovedAtStart(output, taskCode) ? removed : needed).push_back(output.path);
  }
  // The load's own files beside the inputs go without a word where the user keeps them: the path
  // sets stay in memory, the free-flow times are the load's default.
  std::vector<std::string> optional;
  for (const std::string& path : inInput)
    if (std::find(needed.begin(), needed.end(), path) == needed.end()) optional.push_back(path);
  // A file in a folder named above is asked about with its folder.
  const auto alone = [&](std::vector<session::COutsideTarget> targets) {
    std::erase_if(targets, [&](const session::COutsideTarget& t) {
      return std::any_of(outside.folders.begin(), outside.folders.end(), [&](const auto& f) { return f.first == t.folder; });
    });
    return targets;
  };
  outside.needed = alone(reach.Unreached(needed));
  outside.optional = alone(reach.Unreached(optional));
  namespace fs = std::filesystem;
  for (session::COutsideTarget& link : reach.Unreached(removed)) {
    std::error_code error;
    if (fs::is_symlink(platform::ToLocalPath(link.path), error)) outside.removed.push_back({link.path, link.real});
  }
  return outside;
}

}  // namespace

// The run asks once, before it touches a file, about what it would write outside what its project
// reaches, naming each folder and each file with where it leads; 否 is the default. 是 grants the
// folders to the project (remembered) and runs. 否 writes nothing there: a run that cannot do without
// one of them runs nothing; one that can (the load's paths.dat and default linktime.dat) runs without
// writing them and its line says so. The write door refuses whatever was not asked about.
session::CRunCheck CDtaSet::AskRunWrites(int taskCode, bool tollMode, CRunFeedback* feedback) {
  if (NetworkPath.empty()) return session::CRunCheck::Pass();
  CRunWritesOutside outside = RunWritesOutside(*params_, NetworkPath, taskCode, tollMode);
  outputLinks_ = std::move(outside.removed);
  if (outside.Empty()) return session::CRunCheck::Pass();
  std::vector<session::COutsideTarget> files = outside.needed;
  files.insert(files.end(), outside.optional.begin(), outside.optional.end());
  std::string folders;
  for (const auto& [folder, what] : outside.folders) folders += "\n" + platform::NameText(folder) + Gbk("  (") + what + Gbk(")");
  const std::string networkFolder = platform::NameText(session::RealPath(params_->GetNetworkFolder()));
  std::string text;
  if (files.empty()) {
    text = Gbk("运行将在本路网的文件夹 ") + networkFolder + Gbk(" 以外的以下文件夹中写入文件, 这些文件夹还没有允许这个路网使用:") +
           folders;
  } else {
    text = Gbk("运行将写入本路网的文件夹 ") + networkFolder +
           Gbk(" 以外的以下文件 (符号链接所指向的文件, 或没有允许本路网使用的文件夹中的文件), 它们可能是别的程序或别人的文件:\n") +
           session::OutsideTargetLines(files);
    if (!folders.empty()) text += Gbk("\n以及以下还没有允许这个路网使用的文件夹:") + folders;
  }
  const bool runsWithout = outside.folders.empty() && outside.needed.empty();
  text += Gbk("\n\n选“是”: 允许这个路网使用这些文件夹, 并记住, 然后运行。\n选“否”: ") +
          (runsWithout ? Gbk("运行照常进行, 但不写入这些文件, 它们保持原样 (路径集只留在内存中, 历史行程时间用自由流行程时间)。")
                       : Gbk("不运行, 不写入任何文件。"));
  const int answer = platform::UserDialogs().MessageBox(
      text, Gbk("提示"), platform::IUserDialogs::kYesNo | platform::IUserDialogs::kIconWarning | platform::IUserDialogs::kDefaultButton2);
  if (answer == platform::IUserDialogs::kIdYes) {
    std::vector<std::string> granted;
    for (const auto& [folder, what] : outside.folders) granted.push_back(folder);
    for (const session::COutsideTarget& file : files)
      if (file.grantable) granted.push_back(file.folder);
    session::CProjectReach::OfFolder(params_->GetNetworkFolder()).Grant(granted);
    return session::CRunCheck::Pass();
  }
  if (runsWithout) {
    // Kept as they are: the load leaves them alone, and the line says so.
    for (const session::COutsideTarget& file : outside.optional) withheld_.push_back(file.path);
    loadNotes_.push_back(session::UnreachedKeptText(outside.optional));
    ReportWarning(feedback, loadNotes_.back());
    return session::CRunCheck::Pass();
  }
  if (files.empty())
    return session::CRunCheck::Refuse(
        Gbk("运行要写入的以下文件夹在本路网的文件夹以外, 没有得到允许: 什么也没有运行, 没有写入任何文件。") + folders +
        Gbk("\n要运行, 请再运行一次并在询问时选“是”, 或在“系统参数设置”中把这些文件夹设在路网的文件夹中。"));
  std::string refused = Gbk("运行要写入的文件在本路网的文件夹和允许它使用的文件夹以外, 没有得到允许: 什么也没有运行, 没有写入任何文件。\n") +
                        session::UnreachedKeptText(files);
  if (!folders.empty()) refused += Gbk("\n还没有允许这个路网使用的文件夹:") + folders;
  refused += Gbk("\n也可以删除这些符号链接 (运行会在原处写出自己的文件), 或在“系统参数设置”中另设输出路径和临时文件路径。");
  return session::CRunCheck::Refuse(refused);
}

CDtaSet::CDtaSet(CTrafficNetwork& network) : network_(network) {
  RunStart.SetNow();
  DisplayInterval.Set(RunStart, RunStart);
}

CDtaSet::~CDtaSet() { ReleaseDtaObjects(); }

bool CDtaSet::HasNodes() const { return network_.GetNodeCount() != 0; }

bool CDtaSet::HasZones() const { return network_.GetZoneCount() != 0; }

void CDtaSet::CreateDtaObjects() {
  ReleaseDtaObjects();
  runOutputs_.Forget();
  params_ = std::make_unique<CDtaParams>();
  routingGraph_ = std::make_unique<CRoutingGraph>(&network_);
  pathTable_ = std::make_unique<CPathTable>();
  packetStore_ = std::make_unique<CPacketStore>();
  moeStore_ = std::make_unique<CMoeStore>();
  simulator_ = std::make_unique<CSupplySimulator>();
  realTime_ = std::make_unique<CRealTimeManager>();
  loadedOdCounter_ = std::make_unique<CLoadedOdCounter>();
  packetGenerator_ = std::make_unique<CPacketGenerator>(kDefaultIntervalMinutes);
  mapBuilder_ = std::make_unique<CAssignmentMapBuilder>(kDefaultIntervalMinutes);
  surveillance_ = std::make_unique<CSurveillanceData>();
  // The rows it writes beside the observation files go through their owner.
  surveillance_->SetInputFolderWriter(&Files);
  odDemand_ = std::make_unique<COdDemand>();
  odIntervalTable_ = std::make_unique<COdIntervalTable>();
  matrixBuilder_ = std::make_unique<CAssignmentMatrixBuilder>();
  odEstimator_ = std::make_unique<COdEstimator>();
  behaviorModel_ = std::make_unique<CBehaviorModel>();
  socioEconomic_ = std::make_unique<CSocioEconomicData>();
  moeManager_ = std::make_unique<CMoeManager>();
  linkTimeTable_ = std::make_unique<CLinkTimeTable>();
  webster_ = std::make_unique<CWebsterTiming>();
  estimation_ = std::make_unique<CEstimationController>();
  prediction_ = std::make_unique<CPredictionController>();
}

void CDtaSet::ReleaseSimulation() {
  if (!simulator_) return;
  simulator_->Clear();
  simulator_->RunMode = CSupplySimulator::kRunEstimation;
  Animating = false;
  simulationReleased_ = true;
}

void CDtaSet::ReleaseDtaObjects() {
  // What a run wrote aside goes: its outputs stay as the last finished run left them.
  runOutputs_.Abandon();
  // The simulator lets go of the packets before the store destroys them; the network forgets the
  // demand store before it goes.
  if (simulator_) simulator_->Clear();
  if (packetStore_) packetStore_->Clear();
  if (pathTable_) pathTable_->Clear();
  if (routingGraph_) routingGraph_->Clear();
  if (odDemand_ && network_.GetOdDemand() == odDemand_.get()) network_.SetOdDemand(nullptr);
  params_.reset();
  routingGraph_.reset();
  pathTable_.reset();
  packetStore_.reset();
  moeStore_.reset();
  simulator_.reset();
  realTime_.reset();
  loadedOdCounter_.reset();
  packetGenerator_.reset();
  mapBuilder_.reset();
  odEstimator_.reset();
  surveillance_.reset();
  odDemand_.reset();
  odIntervalTable_.reset();
  matrixBuilder_.reset();
  behaviorModel_.reset();
  socioEconomic_.reset();
  moeManager_.reset();
  linkTimeTable_.reset();
  webster_.reset();
  estimation_.reset();
  prediction_.reset();
  DtaPrepared = false;
  simulationReleased_ = false;
}

session::CRunCheck CDtaSet::PrepareDtaSystem(bool tollMode, CRunFeedback* feedback, int taskCode) {
  CreateDtaObjects();
  return LoadDtaInputs(tollMode, feedback, taskCode);
}

void CDtaSet::ApplyRunParameters() {
  EstimationInterval = params_->OdInterval;
  SetRunStart(params_->StartSimulation);
  UpdateInterval = params_->UpdateInterval;
  AdvanceInterval = params_->AdvanceInterval;
  RunLength = static_cast<unsigned>(params_->StopSimulation.GetSecondsOfDay() - params_->StartSimulation.GetSecondsOfDay());
  Clock.SetStartTime(RunStart);
  Clock.SetIntervalLength(UpdateInterval);
}

void CDtaSet::SetRunStart(const CSimTime& t) {
  RunStart = t;
  if (loadedOdCounter_) loadedOdCounter_->SetSimulationStart(t);
}

void CDtaSet::DeleteRunOutputFiles() {
  if (!params_) return;
  // Whatever is there goes, a link leading nowhere too (the link itself, never what it leads to).
  for (const char* name : session::kEarlierRunOutputs) platform::RemoveFile(platform::JoinPath(params_->OutputDirectory, name));
}

session::CRunCheck CDtaSet::LoadDtaInputs(bool tollMode, CRunFeedback* feedback, int taskCode) {
  DtaPrepared = false;
  loadWrote_.clear();
  loadNotes_.clear();
  outputLinks_.clear();
  withheld_.clear();
  if (!params_) CreateDtaObjects();
  if (!HasNodes()) return session::CRunCheck::Pass();

  // Folders and run parameters, checked before anything else is read or written.
  session::CRunCheck check = session::CheckNetworkFolder(NetworkPath, false);
  if (check) {
    params_->SetDirectories(NetworkPath);
    // The run's own files beside its inputs go only where this project reaches.
    Files.NoteRunFolder(params_->GetNetworkFolder());
    check = session::CheckNetworkFolder(NetworkPath, !tollMode && !params_->HasParamFile());
  }
  if (check) {
    // The toll tool reads the run parameters where there are some and writes none: what it takes
    // of them (the free-flow speed, the path sets' parameters) serves it as well from the defaults,
    // and its outputs lie beside its records, not in a run folder.
    if (!tollMode && !params_->HasParamFile()) {
      // A new folder's runs write into its folder "output" (made by the run, as the sample's):
      // with one folder for all, the outputs would land on the observation inputs.
      params_->OutputDirectory = params_->TmpDirectory = "output";
      params_->NetworkFile = platform::FileNameOf(NetworkPath);
      // Through the owner of the files beside the network, as every writer of them.
      const bool written = Files.SaveRunParameters(params_->GetParamFilePath(), *params_, *params_).ok;
      if (written) loadWrote_.push_back(params_->GetParamFilePath());
      params_->SetDirectories(NetworkPath);
      if (!written) check = session::CheckNetworkFolder(NetworkPath, true);
    }
  }
  if (check) {
    // What the parameter file holds out of range is the run's watcher's to hear, like every read.
    params_->ChooseReadings(FolderReadings.Choices());
    if (!tollMode || params_->HasParamFile()) ReportReadProblems(feedback, params_->Read());
    params_->EliminateLinks = DelLinkForPathSet;
    if (!tollMode && !isCopy_) check = SettleFolderReadings(feedback);
    if (check) check = tollMode ? session::CheckRunFolders(*params_) : session::CheckRun(*params_);
    if (check && !tollMode) check = session::CheckRunOutputs(*params_, taskCode, NetworkPath);
    if (check && !isCopy_) check = AskRunWrites(taskCode, tollMode, feedback);
    if (check && !isCopy_) check = AskWritingIntoOtherProject(*params_, NetworkPath, taskCode);
    // The first file the load touches: the folders the run writes to, made when missing.
    if (check && !tollMode) check = session::CreateRunFolders(*params_);
  }
  if (check) {
    const bool loaded = tollMode ? LoadTollInputs(feedback) : LoadFullInputs(feedback);
    if (!loaded) check = session::CRunCheck::Refuse(feedback != nullptr && feedback->HasFailed() ? feedback->GetFailure()
                                                                                      : std::string(session::kCancelledText));
  }
  if (!check) {
    ReleaseDtaObjects();
    return check;
  }
  DtaPrepared = true;
  return check;
}

bool CDtaSet::LoadPathSets(const std::vector<int>& destinations, bool writePathFile, CRunFeedback* feedback) {
  pathTable_->SetRunFeedback(feedback);
  const std::string file = platform::JoinPath(params_->InputDirectory, "paths.dat");
  if (!isCopy_) readPathFile_ = platform::FileExists(file);
  // A file read only in part (a grammar error stopped or skipped some of it) which the generation
  // below would write over.
  bool partlyRead = false;
  // A file that did not fit the network: every set was generated again.
  bool regenerated = false;
  // The sets are written as paths.dat: generated again for a file that did not fit, or for
  // destinations it lacked. The user's file is kept aside in the same commit where it did not
  // serve whole.
  bool write = false;
  // A file this window read with the network, or one of its runs wrote, for the network before
  // edits since that opened or closed turns (a lane connection drawn or removed, a prohibitor): its
  // paths would take a turn now closed or miss one now open. Every set is generated again and
  // written in its place (the runs' own file, which a save would remove anyway).
  const bool madeForOtherTurns = readPathFile_ && !isCopy_ && Files.PathSetsMadeForOtherTurns(file, network_);
  if (madeForOtherTurns) {
    pathTable_->Clear();
    // <file>: 其中的路径集是为编辑之前的路网 (节点连接或不通行的转向不同) 生成的, 路径已重新生成
    ReportWarning(feedback, platform::PathText(file) +
                                Gbk(": 其中的路径集是为编辑之前的路网 (节点连接或不通行的转向不同) 生成的, 路径已重新生成"));
    write = writePathFile;
  } else if (readPathFile_) {
    const CReadResult read = pathTable_->ReadPathFile(file);
    ReportReadProblems(feedback, read);
    regenerated = pathTable_->RegeneratedForFile();
    partlyRead = !regenerated && read.status != ReadStatus::Whole && platform::FileExists(file);
    write = regenerated && !isCopy_;
  }
  if (ShouldStop(feedback)) return false;
  for (int d : regeneratePaths_) pathTable_->RemoveDestination(d);
  generatedPaths_.clear();
  // A file written for other destinations (the toll stations', or before zones were added) does
  // not serve this run: the destinations it lacks are generated and added.
  std::vector<int> missing;
  for (int d : destinations)
    if (!pathTable_->HasDestination(d)) missing.push_back(d);
  std::sort(missing.begin(), missing.end());
  missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
  if (!missing.empty()) {
    // 正在生成路径集
    if (feedback != nullptr) feedback->SetStage("\xD5\xFD\xD4\xDA\xC9\xFA\xB3\xC9\xC2\xB7\xBE\xB6\xBC\xAF");
    pathTable_->GenerateForDestinations(missing);
    generatedPaths_ = missing;
    write = write || (writePathFile && !isCopy_);
  }
  if (ShouldStop(feedback)) return false;
  // Through the owner of the files beside the network, as every writer of them.
  std::string kept;
  std::string notWritten;
  // Not where the user kept the file as it is (AskRunWrites).
  if (Withheld(file)) write = false;
  const bool written = write && Files.SavePathSets(file, params_->GetNetworkFolder(), *pathTable_,
                                                   regenerated || partlyRead, &kept, &notWritten, madeForOtherTurns);
  if (written) loadWrote_.push_back(file);
  if (!kept.empty()) loadWrote_.push_back(kept);
  if (write && !written) {
    // <file>: 路径已生成, 但没有写入该文件
    ReportWarning(feedback, platform::PathText(file) + ": \xC2\xB7\xBE\xB6\xD2\xD1\xC9\xFA\xB3\xC9, \xB5\xAB\xC3\xBB\xD3\xD0\xD0\xB4"
                                  "\xC8\xEB\xB8\xC3\xCE\xC4\xBC\xFE" +
                                  (notWritten.empty() ? std::string() : "\n" + notWritten));
  } else if (!kept.empty()) {
    ReportWarning(feedback, platform::PathText(file) + ": " + (partlyRead ? Gbk("文件未能完整读取: ") : std::string()) +
                                Gbk("原文件已另存为 ") + platform::PathText(kept) +
                                (partlyRead ? Gbk(", 缺少的路径已重新生成") : Gbk(", 路径已按路网重新生成并写入该文件")));
  }
  return !ShouldStop(feedback);
}

void CDtaSet::NoteDemandOutsideTheRun(CRunFeedback* feedback) {
  // The file the tables were read from: demand.dat, else the estimates a run left.
  std::string file = params_->InputPath("demand.dat");
  if (!platform::FileExists(file)) file = params_->InputPath("Est_demand.dat");
  // Pairs naming zones the network lacks: the log has the load's problem, the run's line says it too.
  if (const std::string& missing = odDemand_->GetMissingZonesNote(); !missing.empty())
    loadNotes_.push_back(platform::PathText(file) + ": " + missing);
  const COdDemand::TableSet* tables = odDemand_->GetTableSet(COdDemand::kHistorical);
  if (tables == nullptr || tables->empty()) return;
  std::vector<long> starts;
  for (const auto& entry : *tables) starts.push_back(entry.first.GetStart().GetSecondsOfDay());
  const CRunPeriod period = CRunPeriod::Of(*params_);
  // Blocks before or after the period are the file's other hours; only blocks the run should have
  // taken and cannot are said.
  const bool none = !period.TakesAny(starts);
  const std::vector<long> misaligned = none ? starts : period.Misaligned(starts);
  if (misaligned.empty()) return;
  const std::string intervals = platform::FormatC("OD时段 (每 %d 分钟一个) 起点上", params_->OdInterval);
  std::string note;
  if (none) {
    note = "需求的起始时间 (" + CRunPeriod::ClockList(misaligned) + ") 都不在运行时段 " + period.Text() + " 的" +
           intervals + ", 本次运行不加载其中任何车辆";
  } else {
    note = "起始时间为 " + CRunPeriod::ClockList(misaligned) + " 的需求在运行时段 " + period.Text() + " 内, 但不在" +
           intervals + ", 本次运行不加载其中的车辆";
  }
  note = platform::PathText(file) + ": " + Gbk(note.c_str());
  ReportWarning(feedback, note + Gbk("。请在“需求数据”中按运行时段的OD时段起点输入需求, 或在“系统参数设置”中改变运行时段。"));
  loadNotes_.push_back(note);
}

namespace {

// "节点 1 处从节段 0 到节段 7" (UTF-8).
std::string TurnText(const CTurnWithoutLanes& t) {
  return t.toSegment >= 0 ? platform::FormatC("节点 %d 处从节段 %d 到节段 %d", t.node, t.fromSegment, t.toSegment)
                          : platform::FormatC("节点 %d 处从节段 %d 到节点连接 %d", t.node, t.fromSegment, t.toLink);
}

// The first ten items joined by ", ", and how many there are when there are more: " 等 12 处"
// with the unit "处" (UTF-8).
template <class T, class Text>
std::string ListText(const std::vector<T>& items, Text text, const char* unit) {
  constexpr std::size_t kListed = 10;
  std::string list;
  for (std::size_t i = 0; i < items.size() && i < kListed; ++i) list += (i == 0 ? "" : ", ") + text(items[i]);
  if (items.size() > kListed) list += platform::FormatC(" 等 %zu ", items.size()) + unit;
  return list;
}

}  // namespace

void CDtaSet::NoteTurnsWithoutLanes(CRunFeedback* feedback) {
  // Paths take no such turn (the routing graph closes them): this would be a path set from
  // elsewhere that the checks let through.
  const std::vector<CTurnWithoutLanes> turns = FindTurnsWithoutLanes(network_, *pathTable_, params_->AllowEnrouteChoice);
  if (!turns.empty()) {
    const std::string note = Gbk(("没有车道连接: " + ListText(turns, TurnText, "处") +
                                  ", 路径经过这里的车辆将一直停在节段末端, 不能离开")
                                     .c_str());
    ReportWarning(feedback, note + Gbk("。请用“添加车道连接线”为这些转向画出车道连接, 或用“添加转弯禁止”禁止它们 (路径不再经过); "
                                       "没有画过车道连接的路网, 可以先运行“网络校正”生成车道连接。"));
    loadNotes_.push_back(note);
  }

  // What closing the turns without lanes costs the run: the turns its vehicles would take, and
  // the trips left without a path.
  const CTurnsClosedForLanes closed = FindTurnsClosedForLanes(network_, *pathTable_, odDemand_.get());
  if (closed.Empty()) return;
  std::string text;
  if (!closed.turns.empty())
    text = "没有车道连接的转向不通行, 路径不经过: " + ListText(closed.turns, TurnText, "处");
  if (!closed.trips.empty()) {
    const auto trip = [](const CTripWithoutPath& t) {
      return platform::FormatC("%d -> %d (节点 %d 到节点 %d)", t.originZone, t.destinationZone, t.originNode,
                               t.destinationNode);
    };
    text += (text.empty() ? "" : "; ") + std::string("因此没有路径的OD对: ") + ListText(closed.trips, trip, "对") +
            ", 这些车辆不能出发";
  }
  const std::string note = Gbk(text.c_str());
  ReportWarning(feedback, note + Gbk("。要让车辆通过, 请运行“网络校正”为这些转向补上车道连接 (掉头除外), 或用“添加车道连接线”画出; "
                                     "要关闭的转向请用“添加转弯禁止”禁止。"));
  loadNotes_.push_back(note);
}

bool CDtaSet::LoadTollInputs(CRunFeedback* feedback) {
  // Every reader of the load reports to the run's feedback, in the order the load meets them.
  SetRunFeedback(feedback);
  Clock.SetStartTime(TollStart);
  Clock.SetIntervalLength(ReplayStep);
  routingGraph_->SetNetwork(&network_);
  if (!routingGraph_->Build()) {
    ReportFailure(feedback, routingGraph_->GetBuildProblem());
    return false;
  }
  // The replay compares the paths' times with the observed ones: without the network and the
  // free-flow speed every link would take no time and every ratio would be 0.
  linkTimeTable_->SetFreeFlowSpeed(params_->FreeFlowSpeed);
  linkTimeTable_->SetParams(params_.get());
  linkTimeTable_->SetNetwork(&network_);
  pathTable_->SetInputs(params_.get(), linkTimeTable_.get(), routingGraph_.get(), odDemand_.get());
  std::vector<int> stations;
  network_.FillNodeIdsByName(StationNames, stations);
  stations.erase(std::remove(stations.begin(), stations.end(), -1), stations.end());
  // The stations' path sets stay in memory: paths.dat is the runs' file.
  if (!LoadPathSets(stations, false, feedback)) return false;
  simulator_->Init(params_.get(), &network_, packetStore_.get(), routingGraph_.get(), pathTable_.get(), moeStore_.get(),
                   mapBuilder_.get(), surveillance_.get(), moeManager_.get());
  SetRunFeedback(feedback);
  SeedStreams();
  return true;
}

bool CDtaSet::LoadFullInputs(CRunFeedback* feedback) {
  CDtaParams& params = *params_;
  const std::string& input = params.InputDirectory;
  // Every reader of the load reports to the run's feedback, in the order the load meets them
  // (the OD estimator's set-up reads fmatrix.dat and varcov.dat).
  SetRunFeedback(feedback);
  ApplyRunParameters();
  // Demand.
  odDemand_->SetParams(&params);
  odDemand_->SetNetwork(&network_);
  network_.SetOdDemand(odDemand_.get());
  // An edit of PCE系数设定 that no save has written yet is the table the run uses; a copy keeps the
  // table of the network it copies, which its original's load has settled.
  if (!isCopy_ && !Files.HasPceEdit()) ReportReadProblems(feedback, ReadGradeLengthPce(network_));
  ReportReadProblems(feedback, odDemand_->LoadBaseDemand(false));
  NoteDemandOutsideTheRun(feedback);
  odIntervalTable_->SetDemandStore(odDemand_.get());
  // A city's inputs take seconds each to read: a cancel is looked at between them.
  if (ShouldStop(feedback)) return false;
  // Routing graph and path sets towards every loader's node.
  routingGraph_->SetNetwork(&network_);
  if (!routingGraph_->Build()) {
    ReportFailure(feedback, routingGraph_->GetBuildProblem());
    return false;
  }
  pathTable_->SetInputs(&params, linkTimeTable_.get(), routingGraph_.get(), odDemand_.get());
  std::vector<int> destinations;
  for (const CLoader& loader : network_.Loaders()) destinations.push_back(loader.node ? loader.node->id : loader.id);
  if (!LoadPathSets(destinations, true, feedback)) return false;
  pathTable_->BuildIndexes();
  if (ShouldStop(feedback)) return false;
  // Once, where the paths are known: the simulation itself only finds its packets waiting.
  if (!isCopy_) NoteTurnsWithoutLanes(feedback);
  // MOE store and simulator.
  moeStore_->SetStartTime(params.StartSimulation.GetSecondsOfDay());
  moeStore_->SetCollectionInterval(static_cast<double>(UpdateInterval));
  simulator_->Init(&params, &network_, packetStore_.get(), routingGraph_.get(), pathTable_.get(), moeStore_.get(),
                   mapBuilder_.get(), surveillance_.get(), moeManager_.get());
  // The facade and the route-choice coefficients.
  realTime_->SetInputs(loadedOdCounter_.get(), packetGenerator_.get(), mapBuilder_.get(), odEstimator_.get(),
                       odIntervalTable_.get(), matrixBuilder_.get(), &network_, surveillance_.get(), packetStore_.get(),
                       behaviorModel_.get(), pathTable_.get(), EstimationInterval, socioEconomic_.get(), RunStart.value);
  realTime_->SetRouteChoiceCoefficients(params.Beta1, params.Beta2, params.Beta3);
  // Loaded-OD counter, packet generator, assignment map.
  loadedOdCounter_->Init(odIntervalTable_.get(), packetStore_.get(), &network_);
  loadedOdCounter_->SetIntervalMinutes(EstimationInterval);
  loadedOdCounter_->SetSimulationStart(params.StartSimulation);
  packetGenerator_->Init(odIntervalTable_.get(), odEstimator_.get(), packetStore_.get(), behaviorModel_.get(),
                         socioEconomic_.get(), pathTable_.get(), &network_);
  packetGenerator_->SetIntervalMinutes(EstimationInterval);
  mapBuilder_->Init(packetStore_.get(), behaviorModel_.get(), pathTable_.get(), &network_);
  mapBuilder_->SetIntervalMinutes(EstimationInterval);
  // Observations and incidents.
  surveillance_->SetFilePaths(platform::JoinPath(input, params.SensorsFile), platform::JoinPath(input, "est_lg_flow.dat"),
                              platform::JoinPath(input, "speed.dat"), platform::JoinPath(input, params.IncidentFile));
  surveillance_->SetNetwork(&network_);
  surveillance_->SetTimeOffset(RunStart.GetSecondsOfDay());
  ReportReadProblems(feedback, surveillance_->ReadIncidents(surveillance_->GetIncidentPath()));
  Observations.BuildObservationTables(*this, feedback);
  if (ShouldStop(feedback)) return false;
  // Assignment matrices and the OD estimator.
  matrixBuilder_->SetInputs(&network_, pathTable_.get(), packetStore_.get(), &moeStore_->GetLinkFlows(),
                            &odIntervalTable_->GetUpdatedOdRecords(), odDemand_.get());
  matrixBuilder_->SetIntervalLength(EstimationInterval);
  matrixBuilder_->SetStartTime(RunStart.GetSecondsOfDay());
  matrixBuilder_->SetIntervalCount(static_cast<int>(RunLength / (60u * static_cast<unsigned>(EstimationInterval))));
  odEstimator_->SetInputs(&params, odIntervalTable_.get(), matrixBuilder_.get(), &network_, surveillance_.get());
  odEstimator_->SetFiledSensorCount(FiledSensorVariances());
  odEstimator_->Setup();
  if (ShouldStop(feedback)) return false;
  // Behaviour model and traveller classes.
  ReportReadProblems(feedback, behaviorModel_->ReadParams(platform::JoinPath(input, params.BehParamFile)));
  behaviorModel_->SetPathTable(pathTable_.get());
  socioEconomic_->SetParams(&params);
  socioEconomic_->SetNetwork(&network_);
  // MOE manager.
  moeManager_->SetInputs(&moeStore_->GetRecords(), &moeStore_->GetLinkFlows(), &moeStore_->GetLaneGroupFlows(),
                         &moeStore_->GetLinkSpeeds(), &moeStore_->GetDensities(), &moeStore_->GetQueueLengths(),
                         linkTimeTable_.get(), &network_, matrixBuilder_.get(), odIntervalTable_.get());
  moeManager_->SetRunStart(RunStart.GetSecondsOfDay());
  moeManager_->SetPeriod(MoePeriod);
  // Link travel times: the history over the run and one OD interval more, the simulated and the
  // updated times over one OD interval.
  const int links = network_.GetLinkCount();
  const int interval = params.OdInterval * 60;
  linkTimeTable_->InitHistoricalTable(links, (static_cast<int>(RunLength) + interval) / MoePeriod);
  linkTimeTable_->InitSimulatedTable(links, interval / MoePeriod);
  linkTimeTable_->InitUpdatedTable(links, interval / MoePeriod);
  linkTimeTable_->SetFreeFlowSpeed(params.FreeFlowSpeed);
  linkTimeTable_->SetParams(&params);
  linkTimeTable_->SetNetwork(&network_);
  linkTimeTable_->SetTimeBase(params.StartSimulation, MoePeriod);
  // The runs' history by default: the free-flow times go into the input folder when it has none
  // (never over one there), through the owner of the files beside the network. A copy reads what
  // the set it copies wrote.
  if (const std::string history = params.InputPath("linktime.dat");
      !isCopy_ && !history.empty() && !platform::FileExists(history) && !Withheld(history)) {
    std::string notWritten;
    if (Files.SaveDefaultLinkTimes(history, params.GetNetworkFolder(), linkTimeTable_->FormatDefaultLinkTimeFile(),
                                   &notWritten))
      loadWrote_.push_back(history);
    else if (!notWritten.empty())
      ReportWarning(feedback, notWritten);
  }
  ReportReadProblems(feedback, linkTimeTable_->ReadLinkTimeFile(platform::JoinPath(input, params.HistTTFile)));
  if (ShouldStop(feedback)) return false;
  // Webster timing and the controllers.
  webster_->SetInputs(&params, &network_, surveillance_.get());
  estimation_->SetInputs(realTime_.get(), simulator_.get(), &network_, moeManager_.get(), params.MaxEstIter, &params);
  prediction_->SetInputs(realTime_.get(), simulator_.get(), params.MaxPredIter, &network_, moeManager_.get(),
                         linkTimeTable_.get(), &params);
  // The simulator's run.
  UpdateCount = static_cast<int>(RunLength) / UpdateInterval;
  AdvancesPerUpdate = UpdateInterval / AdvanceInterval;
  simulator_->Duration = static_cast<int>(RunLength);
  simulator_->UpdateInterval = UpdateInterval;
  simulator_->AdvanceInterval = AdvanceInterval;
  UpdateIndex = 0;
  AdvanceIndex = 0;
  SetRunFeedback(feedback);
  SeedStreams();
  return true;
}

bool CDtaSet::Withheld(const std::string& path) const {
  return std::any_of(withheld_.begin(), withheld_.end(), [&](const std::string& p) { return platform::SamePath(p, path); });
}

int CDtaSet::FiledSensorVariances() const {
  if (isCopy_) return filedSensorVariances_;
  const session::CFiledPositions& filed = Files.Filed();
  return filed.Known() ? static_cast<int>(filed.Extent(session::PositionalInput::kVariances)) : -1;
}

void CDtaSet::SetRunFeedback(CRunFeedback* feedback) {
  if (!params_) return;
  pathTable_->SetRunFeedback(feedback);
  simulator_->SetRunFeedback(feedback);
  packetGenerator_->SetRunFeedback(feedback);
  odEstimator_->SetRunFeedback(feedback);
  estimation_->SetRunFeedback(feedback);
  prediction_->SetRunFeedback(feedback);
  moeManager_->SetRunFeedback(feedback);
  socioEconomic_->SetRunFeedback(feedback);
  surveillance_->SetRunFeedback(feedback);
}

void CDtaSet::SeedStreams() {
  // A seed given to the set, else the run parameters' RandomSeed, else the clock's second.
  if (seed_) {
    lastSeed_ = *seed_;
  } else if (params_->RandomSeed > 0) {
    lastSeed_ = static_cast<std::uint32_t>(params_->RandomSeed);
  } else {
    lastSeed_ = static_cast<std::uint32_t>(std::time(nullptr));
  }
  simulator_->SetRandomSeed(StreamSeed(lastSeed_, 0));
  packetGenerator_->GetRandomStream().SetSeed(StreamSeed(lastSeed_, 1));
  behaviorModel_->GetRandomStream().SetSeed(StreamSeed(lastSeed_, 2));
  socioEconomic_->RandomStream().SetSeed(StreamSeed(lastSeed_, 3));
  estimation_->GetOptimizer().SetSeed(StreamSeed(lastSeed_, 4));
}
