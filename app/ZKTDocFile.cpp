// The document's file commands: new, save, save as, the question before unsaved changes go, the
// MITSIMLab and GIS exchange, and what a save does beside the network file.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "app/NetworkView.h"
#include "app/ProgressBar.h"
#include "app/ZKTDoc.h"
#include "dtainput/DtaParamFile.h"
#include "dtainput/DtaParams.h"
#include "netfiles/GisNetworkImport.h"
#include "netfiles/GisPolylines.h"
#include "netfiles/GradeLengthPceFile.h"
#include "netfiles/MitsimNetworkImport.h"
#include "netfiles/MitsimNetworkWriter.h"
#include "netfiles/NetworkFileWriter.h"
#include "network/Node.h"
#include "platform/Path.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "platform/UserDialogs.h"
#include "session/ObservationTables.h"
#include "session/SensorInputFiles.h"

namespace {

using Dialogs = platform::IUserDialogs;

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

constexpr const char* kMitsimExtension = ".MITSIMDat";

void Warn(const std::string& gbkText) {
  platform::UserDialogs().MessageBox(gbkText, Gbk("提示"), Dialogs::kOk | Dialogs::kIconWarning);
}

// The name without folder and without its last extension.
std::string TitleOf(const std::string& path) {
  std::string name = platform::FileNameOf(path);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// How many elements of each kind whose ids the DTA set and the view keep, and whether any of them
// now has another id than before the last renumbering.
struct IdState {
  int counts[8] = {};
  bool operator==(const IdState&) const = default;
};

template <class List>
bool AnyRenumbered(const List& elements) {
  for (const auto& e : elements)
    if (e.previousId != e.id) return true;
  return false;
}

IdState CountIds(const CTrafficNetwork& n) {
  return {{n.GetNodeCount(), n.GetLinkCount(), n.GetSegmentCount(), n.GetLaneGroupCount(), n.GetLaneCount(),
           n.GetSensorCount(), n.GetControlDeviceCount(), n.GetZoneCount()}};
}

// The ids of the nodes without links, which a save leaves out of the file and the network.
std::vector<int> IsolatedNodeIds(const CTrafficNetwork& n) {
  std::vector<int> ids;
  for (const CNode& node : n.Nodes())
    if (node.GetLinkCount() == 0) ids.push_back(node.id);
  return ids;
}

// What the user is told about the nodes a save removed (GBK), by the ids they had on the screen.
std::string RemovedNodesText(const std::vector<int>& ids) {
  constexpr std::size_t kListed = 20;
  std::string list;
  for (std::size_t i = 0; i < ids.size() && i < kListed; ++i) list += (i == 0 ? "" : ", ") + std::to_string(ids[i]);
  if (ids.size() > kListed) list += ", ...";
  return Gbk("没有节点连接线的孤立节点不保存, 已从路网中删除 ") + std::to_string(ids.size()) + Gbk(" 个 (节点号 ") +
         list + Gbk(")。");
}

// Whether two paths name the same file (also when neither exists yet).
bool SameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code error;
  const std::filesystem::path pa = platform::ToLocalPath(CAppProfile::AbsolutePath(a));
  const std::filesystem::path pb = platform::ToLocalPath(CAppProfile::AbsolutePath(b));
  if (std::filesystem::equivalent(pa, pb, error)) return true;
  return std::filesystem::weakly_canonical(pa, error) == std::filesystem::weakly_canonical(pb, error);
}

bool IdsRenumbered(const CTrafficNetwork& n) {
  return AnyRenumbered(n.Nodes()) || AnyRenumbered(n.Links()) || AnyRenumbered(n.Segments()) ||
         AnyRenumbered(n.LaneGroups()) || AnyRenumbered(n.Lanes()) || AnyRenumbered(n.Sensors()) ||
         AnyRenumbered(n.ControlDevices()) || AnyRenumbered(n.Zones());
}

// The run parameters as a run of the network file at `networkPath` finds them: its folder, then
// what its dtaParam.dat says.
CDtaParams RunParamsOf(const std::string& networkPath) {
  CDtaParams params;
  params.SetDirectories(networkPath);
  if (params.HasParamFile()) params.Read();
  return params;
}

// What the user is told of the typed observations a save could not write, or kept out of another
// network's files (GBK); empty when there are none.
std::string DescribeSaveProblems(const CWriteResult& result, const std::vector<session::CInputFileProblem>& inputs) {
  std::string unwritten;
  std::string foreign;
  for (const session::CInputFileProblem& input : inputs) (input.foreign ? foreign : unwritten) += "\n" + input.text;
  std::string text;
  if (!result.problems.empty() || !unwritten.empty()) {
    text = Gbk("网络已保存, 但以下文件未能写入:");
    if (!result.problems.empty()) text += "\n" + result.DescribeForUser();
    if (!unwritten.empty()) text += unwritten + Gbk("\n输入的检测数据仍保留在文档中, 下次保存时再写入。");
  }
  if (!foreign.empty())
    text += (text.empty() ? Gbk("网络已保存, ") : std::string("\n")) + Gbk("输入的检测数据没有写入以下文件:") + foreign +
            Gbk("\n这些数据仍保留在文档中; 以后的保存也不会把它们写入另一个路网的文件。要保存它们, 请另存到另一个文件夹。");
  return text;
}

// Why a save wrote nothing (GBK): the files that must follow the save's numbering and cannot.
std::string DescribeCannotFollow(const std::vector<session::CInputFileProblem>& files) {
  std::string text = Gbk("没有保存, 路网文件和其他文件都保持不变: 检测器或车道组有增删或重新编号, "
                         "按位置与它们对应的以下文件必须随之改写, 但无法改写:");
  for (const session::CInputFileProblem& file : files) text += "\n" + file.text;
  return text + Gbk("\n在此之前, 这些文件仍与磁盘上的路网文件对应, 文档中的修改都还保留。");
}

// The whole file at `path`; nothing when it cannot be read.
std::optional<std::string> BytesOf(const std::string& path) {
  std::string bytes;
  if (!platform::FileExists(path) || !platform::ReadWholeFile(path, bytes)) return std::nullopt;
  return bytes;
}

}  // namespace

bool CZKTDoc::SaveModified() {
  if (!IsModified()) return true;
  switch (platform::UserDialogs().MessageBox(Gbk("文档已被修改, 是否保存?"), Gbk("提示"),
                                             Dialogs::kYesNoCancel | Dialogs::kIconWarning)) {
    case Dialogs::kIdYes:
      // A save that was cancelled or failed keeps the document: its changes are not lost.
      return OnFileSave();
    case Dialogs::kIdNo:
      return true;
    default:
      return false;
  }
}

void CZKTDoc::OnFileNew() {
  CDocumentEdit edit(*this, CDocumentEdit::Kind::kWhole);
  if (!edit) return;
  if (OnNewDocument()) ShowNewNetwork();
}

void CZKTDoc::ShowNewNetwork() {
  for (CEditorView* view : Views()) {
    auto* network = dynamic_cast<CZKTView*>(view);
    if (network == nullptr) {
      view->OnUpdate();
      continue;
    }
    if (network->TimeLine != nullptr) {
      network->TimeLine->ResetTimes();
      network->TimeLine->update();
    }
    network->OnInitialUpdate();
  }
}

std::string CZKTDoc::DialogFolder() const {
  const std::string& own = !GetPathName().empty() ? GetPathName() : dta_.NetworkPath;
  if (!own.empty()) return platform::FolderOf(CAppProfile::AbsolutePath(own));
  return profile_.LastFolder();
}

std::optional<std::string> CZKTDoc::AskFileName(platform::IUserDialogs::FileRequest request) {
  request.folder = DialogFolder();
  std::optional<std::string> path = platform::UserDialogs().RequestFileName(request);
  if (path && path->empty()) path.reset();
  if (path) profile_.SetLastFolder(platform::FolderOf(CAppProfile::AbsolutePath(*path)));
  return path;
}

namespace {

// What Save, Save As and the export say of a network without nodes, which no file can hold.
constexpr const char* kNothingToSave = "路网中没有节点, 没有可保存的路网。请先打开或绘制路网。";

}  // namespace

bool CZKTDoc::OnFileSaveAs() {
  if (network_.GetNodeCount() == 0) {
    Tell(kNothingToSave);
    return false;
  }
  Dialogs::FileRequest request;
  request.save = true;
  request.filter = Gbk("Corvane格式路网文件(*.dat;*.txt)|*.dat;*.txt|所有文件(*.*)|*.*||");
  request.defaultExtension = "*.dat";
  // A background picture's name is proposed without its extension: the network must not go over it.
  request.fileName = IsNetworkFile(GetPathName()) ? platform::FileNameOf(GetPathName()) : TitleOf(GetPathName());
  const std::optional<std::string> path = AskFileName(request);
  if (!path) return false;
  const std::string title = TitleOf(*path);
  if (CDtaParams* params = Params()) params->NetworkFile = platform::FileNameOf(*path);
  if (!SaveNetworkFiles(*path, title)) return false;
  // The document is the new file from now on: a later Save writes there, and runs use its folder.
  SetPathName(*path);
  dta_.NetworkPath = *path;
  MarkModified(false);
  return true;
}

bool CZKTDoc::OnFileSave() {
  if (network_.GetNodeCount() == 0) {
    Tell(kNothingToSave);
    return false;
  }
  const std::string path = GetPathName();
  // A document opened from a picture has no network file: the network is not written over it.
  if (path.empty() || !IsNetworkFile(path)) return OnFileSaveAs();
  // The title the system shows for the file: its name, extension included.
  const std::string title = platform::FileNameOf(path);
  if (CDtaParams* params = Params()) params->NetworkFile = title;
  if (!SaveNetworkFiles(path, title)) return false;
  MarkModified(false);
  return true;
}

namespace {

// What a Save As under another name would change of the files the network file it leaves behind
// reads, one line each (GBK); and the question about it.
struct InputsLeftBehind {
  std::string leftName;
  std::string savedName;
  std::vector<std::string> changes;

  void Note(const std::string& path, const char* what) { changes.push_back(path + Gbk(": ") + Gbk(what)); }
  std::string Question() const {
    std::string text = savedName + Gbk(" 与原来的路网 ") + leftName +
                       Gbk(" 读入同一组输入文件。这次另存为将改动 ") + leftName + Gbk(" 读入的以下文件:");
    for (const std::string& change : changes) text += "\n" + change;
    return text + Gbk("\n\n选“是”: 照此保存, 这些文件此后随 ") + savedName + Gbk(", ") + leftName +
           Gbk(" 将读到上面所说的内容。\n选“否”: 不保存, ") + leftName +
           Gbk(" 读入的文件保持不变。可以另存到另一个文件夹, 使两个路网各有自己的输入文件。");
  }
};

}  // namespace

bool CZKTDoc::SaveNetworkFiles(const std::string& path, const std::string& title) {
  if (path.empty()) {
    Warn(Gbk("网络文件路径名为空!"));
    return false;
  }
  // The network file the document was read from or last saved as: a save under another name
  // leaves what it reads as it is unless the user says otherwise. None for a new or imported
  // network.
  const std::string readFrom = SameFile(GetPathName(), dta_.NetworkPath) ? dta_.NetworkPath : std::string();
  const bool inPlace = !readFrom.empty() && SameFile(path, readFrom);
  const CDtaParams target = RunParamsOf(path);
  const CDtaParams source = readFrom.empty() ? CDtaParams() : RunParamsOf(readFrom);
  const std::string targetFlows = target.InputPath(target.SensorsFile);
  const std::string targetSpeeds = target.InputPath("speed.dat");
  // The run inputs that pair values with sensors and lane groups by position follow the network
  // where a run of the saved file reads the same files as one of the file it was read from. Saved
  // elsewhere, the network takes only the observations typed in (检测数据录入) into the
  // observation files a run of the saved file reads.
  const bool follow = inPlace || (!readFrom.empty() && SameFile(targetFlows, source.InputPath(source.SensorsFile)));
  session::CPositionalSave inputs;
  if (follow) {
    // A file that cannot follow keeps the whole save back: the network file and the files that
    // pair with it by position stay as they are, in one numbering.
    inputs = session::PlanPositionalSave(target, network_, filed_, dta_.Observations);
    if (!inputs.cannotFollow.empty()) {
      Warn(DescribeCannotFollow(inputs.cannotFollow));
      return false;
    }
  }
  // signal.txt has a fixed name: a folder holding another network's plans would lose them. (The
  // file of the folder the document was read from is asked about below, with what else changes.)
  const std::string signalPath = platform::PathBeside(path, "signal.txt");
  const bool besideReadFrom = !readFrom.empty() && SameFile(signalPath, platform::PathBeside(readFrom, "signal.txt"));
  if (!besideReadFrom && platform::FileExists(signalPath) && !SameFile(platform::FolderOf(path), signalFolder_) &&
      platform::UserDialogs().MessageBox(
          signalPath + Gbk("\n该文件夹中已有信号配时文件 signal.txt, 它不是本路网读入的, 可能属于另一个路网。"
                           "保存将用本路网的信号配时覆盖它。是否继续保存?"),
          Gbk("提示"), Dialogs::kYesNo | Dialogs::kIconWarning) != Dialogs::kIdYes)
    return false;
  // Observation files there that this document neither read nor wrote may belong to another
  // network: the typed values go into them only when the user says so, and otherwise stay typed.
  bool keptOut = false;
  if (!follow) {
    std::string existing;
    for (const std::string& file : {targetFlows, targetSpeeds})
      if (!file.empty() && platform::FileExists(file)) existing += "\n" + file;
    keptOut = dta_.Observations.HasEnteredValues() && !existing.empty() && !SameFile(targetFlows, observationFile_) &&
              platform::UserDialogs().MessageBox(
                  Gbk("该文件夹中已有检测数据文件, 它们不是本路网读入的, 可能属于另一个路网:") + existing +
                      Gbk("\n保存将用本路网的检测数据(含“检测数据录入”中输入的数据)覆盖它们。是否覆盖?\n"
                          "选“否”则保留这些文件, 输入的检测数据不写入它们, 仍保留在文档中。"),
                  Gbk("提示"), Dialogs::kYesNo | Dialogs::kIconWarning) != Dialogs::kIdYes;
    if (!keptOut) inputs = session::PlanTypedCarry(source, target, network_, filed_, dta_.Observations);
  }
  // The save renumbers the network under the animation's thread otherwise; the simulation and its
  // pictures, which name the old elements, go.
  CDocumentEdit edit(*this, CDocumentEdit::Kind::kWhole);
  if (!edit) return false;
  const IdState before = CountIds(network_);
  const std::vector<int> isolated = IsolatedNodeIds(network_);
  const std::string signalBytes = PrepareNetworkSave(network_);
  // Written or not, the elements have their new ids from now on.
  FollowRenumbering();
  const bool idsChanged = !(CountIds(network_) == before) || IdsRenumbered(network_);
  // The save drops the nodes without links; the user learns which went, written or not.
  std::string removed;
  if (!isolated.empty() && network_.GetNodeCount() < before.counts[0]) {
    std::vector<int> gone = isolated;
    gone.resize(std::min(gone.size(), static_cast<std::size_t>(before.counts[0] - network_.GetNodeCount())));
    removed = RemovedNodesText(gone);
  }
  // The run parameters are the user's file: a save changes in it only the name of the network
  // file, when the network is saved under another name.
  const bool namesNetwork = !SameFile(path, GetPathName()) && target.HasParamFile();
  const std::string pcePath =
      network_.GetOdDemand() != nullptr ? target.InputPath("GradeLengthPCE.dat") : std::string();
  const std::string pceBytes = pcePath.empty() ? std::string() : GradeLengthPceBytes(network_);
  const std::string pathSets = platform::PathBeside(path, "paths.dat");

  // Under another name, what the file left behind reads changes only when the user says so.
  if (!readFrom.empty() && !inPlace) {
    InputsLeftBehind asked{platform::FileNameOf(readFrom), platform::FileNameOf(path), {}};
    // (Saved into another folder, the observation files written are the saved file's own.)
    for (const session::CPositionalSave::File& file : inputs.files) {
      if (!follow) break;
      if (!file.follows) {
        asked.Note(file.path, "将写入“检测数据录入”中输入的数据, 原来的路网也将读到它们。");
      } else if (file.typed) {
        asked.Note(file.path, "其中的数据将随另存的路网的检测器或车道组编号移动, 并写入“检测数据录入”中输入的数据; "
                              "原来的路网读到的数据将与它的检测器或车道组不再对应。");
      } else {
        asked.Note(file.path, "其中的数据将随另存的路网的检测器或车道组编号移动; "
                              "原来的路网读到的数据将与它的检测器或车道组不再对应。");
      }
    }
    if (besideReadFrom && BytesOf(signalPath) != signalBytes)
      asked.Note(signalPath, "将写入另存的路网的信号配时(按它的节点和路段编号), 原来的路网将读到它们。");
    if (!pcePath.empty() && SameFile(pcePath, source.InputPath("GradeLengthPCE.dat")) && BytesOf(pcePath) != pceBytes)
      asked.Note(pcePath, "将写入另存的路网的坡度/坡长PCE系数表, 原来的路网也将读到它。");
    if (namesNetwork && SameFile(target.GetParamFilePath(), source.GetParamFilePath()))
      asked.Note(target.GetParamFilePath(), "其中的路网文件名(NetworkFile)将改为另存的文件名。");
    if (platform::FileExists(pathSets) && (SameFile(pathSets, source.InputPath("paths.dat")) ||
                                           SameFile(pathSets, platform::PathBeside(readFrom, "paths.dat"))))
      asked.Note(pathSets, "将被删除, 原来的路网的下次运行将重新生成路径集。");
    if (!asked.changes.empty() &&
        platform::UserDialogs().MessageBox(asked.Question(), Gbk("提示"),
                                           Dialogs::kYesNo | Dialogs::kIconWarning | Dialogs::kDefaultButton2) !=
            Dialogs::kIdYes) {
      if (idsChanged) ForgetOldIds();
      if (!removed.empty()) Warn(Gbk("没有保存。\n") + removed);
      return false;
    }
  }

  std::vector<CFileBytes> together;
  for (const session::CPositionalSave::File& file : inputs.files)
    if (file.follows) together.push_back({file.path, file.bytes});
  CWriteResult result = CommitNetworkSave(network_, path, title, signalBytes, together);
  together.clear();
  std::vector<session::CInputFileProblem> kept;
  if (result.ok) {
    // What is written beside the network file once it is in place is named; it does not undo the
    // save. The PCE table goes with the network into its run's input folder.
    if (!pcePath.empty() && BytesOf(pcePath) != pceBytes) {
      const CWriteResult pce = SaveBytes(pcePath, pceBytes);
      result.problems.insert(result.problems.end(), pce.problems.begin(), pce.problems.end());
    }
    if (namesNetwork) {
      const CWriteResult params = NameNetworkInDtaParamFile(path);
      result.problems.insert(result.problems.end(), params.problems.begin(), params.problems.end());
    }
    // The path sets name the old ids: the next run generates them anew.
    std::error_code ignored;
    std::filesystem::remove(platform::ToLocalPath(pathSets), ignored);

    const bool typedBefore = dta_.Observations.HasEnteredValues();
    kept = session::FinishPositionalSave(inputs, network_, filed_, dta_.Observations);
    if (!follow) {
      // The files of the saved file's folder are its own from now on, unless the user kept them
      // as another network's.
      filed_.NoteAllAligned(network_);
      if (keptOut) {
        filed_.NoteForeign(session::PositionalInput::kSensorFlows);
        filed_.NoteForeign(session::PositionalInput::kSpeeds);
        if (!dta_.Observations.EnteredSensorFlows.empty()) kept.push_back(session::ForeignInputProblem(targetFlows));
        if (!dta_.Observations.EnteredSpeeds.empty()) kept.push_back(session::ForeignInputProblem(targetSpeeds));
      } else if (typedBefore && kept.empty()) {
        observationFile_ = targetFlows;
      }
    }
    // A set that stays shows the observations as the files now hold them.
    if (!idsChanged && typedBefore != dta_.Observations.HasEnteredValues()) dta_.Observations.BuildObservationTables(dta_);
    signalFolder_ = platform::FolderOf(path);
  }
  if (idsChanged) ForgetOldIds();
  if (!result.ok) {
    Warn(Gbk("保存失败, 网络未保存, 原来的文件保持不变。\n") + result.DescribeForUser() +
         (removed.empty() ? std::string() : "\n" + removed));
    return false;
  }
  const std::string told = DescribeSaveProblems(result, kept);
  if (!told.empty()) {
    Warn(told + (removed.empty() ? std::string() : "\n" + removed));
  } else if (!removed.empty()) {
    platform::UserDialogs().MessageBox(Gbk("网络已保存。\n") + removed, Gbk("提示"),
                                       Dialogs::kOk | Dialogs::kIconInformation);
  }
  profile_.AddToRecentFileList(path);
  return true;
}

void CZKTDoc::FollowRenumbering() {
  filed_.FollowRenumbering(network_);
  dta_.Observations.RenumberObservationData(network_);
}

void CZKTDoc::ReportMisalignedInputs() {
  if (dta_.NetworkPath.empty()) return;
  for (const session::CInputFileProblem& input : session::MisalignedInputs(RunParamsOf(dta_.NetworkPath), network_, filed_))
    feedback_.Warn(input.text);
}

void CZKTDoc::ForgetOldIds() {
  ReleaseDtaObjects();
  Replaying = false;
  PathOrigin = PathDestination = -1;
  RequestAnimationPaths(-1, -1, 0);
  // Isolated nodes are dropped by the save: a selected one goes from the selection.
  if (SelectedNode) {
    bool present = false;
    for (const CNode& node : network_.Nodes()) present = present || &node == SelectedNode.Get();
    if (!present) SelectedNode.Clear();
  }
  if (CZKTView* view = NetworkView()) {
    view->Layers.PathDisplay = 0;
    view->OnUpdate();
  }
}

void CZKTDoc::OnImportMitsimNetwork() {
  Dialogs::FileRequest request;
  request.title = Gbk("导入MITSIMLab格式路网文件");
  request.filter = Gbk("MITSIMLab格式路网文件(*.MITSIMDat;*.txt)|*.MITSIMDat;*.txt|所有文件(*.*)|*.*||");
  const std::optional<std::string> path = AskFileName(request);
  // The import replaces the network: unsaved changes are asked about first.
  if (!path) return;
  CDocumentEdit edit(*this, CDocumentEdit::Kind::kWhole);
  if (!edit || !SaveModified()) return;
  ReleaseDtaObjects();
  Replaying = false;
  CMitsimImportResult imported = ImportMitsimNetwork(network_, *path);
  if (!imported.replaced) {
    Warn(Gbk("未能导入MITSIMLab格式路网文件, 打开的路网保持不变。\n") +
         (imported.read.problems.empty() ? *path + Gbk(": 文件中没有路网。")
                                         : ReadProblemText(imported.read.problems.front())));
    return;
  }
  lastRead_ = std::move(imported.read);
  networkLoaded_ = true;
  filed_.Clear();
  dta_.Observations = CObservationTables();
  observationFile_.clear();
  signalFolder_.clear();
  dta_.NetworkPath = *path;
  // The imported network has no file of its own format yet: a Save asks for one rather than
  // writing over the file opened before.
  SetPathName({});
  edit.Changed();
  edit.Commit();
  ShowNewNetwork();
  ReportReadProblems();
}

void CZKTDoc::OnExportMitsimNetwork() {
  if (network_.GetNodeCount() == 0) {
    Tell("路网中没有节点, 没有可导出的路网。请先打开或绘制路网。");
    return;
  }
  Dialogs::FileRequest request;
  request.save = true;
  request.title = Gbk("导出为MITSIMLab格式路网文件");
  request.filter = Gbk("MITSIMLab格式网络文件(*.MITSIMDat)|*.MITSIMDat||");
  request.defaultExtension = "*.MITSIMDat";
  // The network's own name with the export's extension: proposing the network file itself would
  // invite writing the export over it.
  if (!GetPathName().empty()) request.fileName = TitleOf(GetPathName()) + kMitsimExtension;
  // The refusal of the network's own file comes before any question about replacing it.
  request.askBeforeReplacing = false;
  std::optional<std::string> path = AskFileName(request);
  if (!path) return;
  // A name typed without an extension gets the export's own.
  if (platform::FileNameOf(*path).find('.') == std::string::npos) *path += kMitsimExtension;
  if (!GetPathName().empty() && SameFile(*path, GetPathName())) {
    Warn(Gbk("不能导出到打开的路网文件本身, 它将被覆盖: ") + *path + Gbk("\n请另选一个文件名。"));
    return;
  }
  if (platform::FileExists(*path) &&
      platform::UserDialogs().MessageBox(*path + Gbk("\n该文件已存在。是否替换?"), Gbk("导出为MITSIMLab格式路网文件"),
                                         Dialogs::kYesNo | Dialogs::kIconWarning) != Dialogs::kIdYes)
    return;
  // The writer reads the lane groups the animation's thread writes: the thread stops meanwhile.
  // The network stays as it is, so the simulation stays, and the animation goes on.
  CDocumentEdit edit(*this, CDocumentEdit::Kind::kLook);
  if (!edit) return;
  const std::string title = TitleOf(*path);
  if (CDtaParams* params = Params()) params->NetworkFile = title;
  const CWriteResult written = ExportMitsimNetwork(network_, *path, title);
  if (!written.ok) Warn(Gbk("导出失败。\n") + written.DescribeForUser());
}

void CZKTDoc::OnImportGisNetwork() {
  Dialogs::FileRequest request;
  request.title = Gbk("导入GIS中间格式路网文件");
  request.filter = Gbk("GIS中间格式路网文件(*.dat;*.txt)|*.dat;*.txt|所有文件(*.*)|*.*||");
  const std::optional<std::string> path = AskFileName(request);
  // The polylines join the network as a background: the network's elements, the DTA set and its
  // simulation stay, and the animation goes on (its thread stops while they are read in).
  if (!path) return;
  CDocumentEdit edit(*this, CDocumentEdit::Kind::kLook);
  if (!edit) return;
  const CGisPolylines shown = network_.GisPolylines();
  const CReadResult read = ImportGisNetwork(network_, *path);
  if (!read.opened) {
    Warn(Gbk("未能导入GIS中间格式路网文件, 打开的路网保持不变。\n") +
         (read.problems.empty() ? *path + Gbk(": 文件无法打开。") : ReadProblemText(read.problems.front())));
    return;
  }
  // A file that gave no polyline is no GIS file (the reader stops quietly at the first thing that
  // is no group of points): the background shown stays, and the user hears why nothing came.
  if (network_.GisPolylines().empty()) {
    network_.SetGisPolylines(shown);
    network_.ComputeNetworkExtents();
    const std::string problems = DescribeReadProblems(read, kListedReadProblems);
    const std::size_t firstBreak = problems.find('\n');
    Warn(Gbk("未能导入GIS中间格式路网文件, 打开的路网和背景保持不变: ") + *path +
         Gbk("\n文件中没有GIS中间格式的折线。GIS中间格式的文件由若干组点构成, 每组一条折线, 写在花括号中, "
             "每个点写作 x:y, 例如 { 0:0 100:0 100:50 }。") +
         (firstBreak == std::string::npos ? std::string() : problems.substr(firstBreak)));
    return;
  }
  networkLoaded_ = true;
  for (CEditorView* view : Views())
    if (auto* network = dynamic_cast<CZKTView*>(view)) network->OnInitialUpdate();
  if (!read.IsWhole()) {
    const std::string problems = DescribeReadProblems(read, kListedReadProblems);
    const std::size_t firstBreak = problems.find('\n');
    Warn(Gbk("GIS中间格式路网文件未能完整读取: ") + *path +
         (firstBreak == std::string::npos ? std::string() : problems.substr(firstBreak)));
  }
}
