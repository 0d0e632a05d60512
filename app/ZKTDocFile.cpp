// The document's file commands: new, save, save as, the question before unsaved changes go, the
// MITSIMLab and GIS exchange, and what a save does beside the network file.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "app/ChosenFolder.h"
#include "app/NetworkView.h"
#include "app/ProgressBar.h"
#include "app/ZKTDoc.h"
#include "dtainput/DtaParams.h"
#include "netfiles/GisNetworkImport.h"
#include "netfiles/GisPolylines.h"
#include "netfiles/MitsimNetworkImport.h"
#include "netfiles/MitsimNetworkWriter.h"
#include "network/Node.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "platform/UserDialogs.h"
#include "platform/WriteDoor.h"
#include "session/ProjectReach.h"
#include "supply/SupplySimulator.h"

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

// Whether two paths name the same file (also when neither exists yet).
bool SameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code error;
  const std::filesystem::path pa = platform::ToLocalPath(CAppProfile::AbsolutePath(a));
  const std::filesystem::path pb = platform::ToLocalPath(CAppProfile::AbsolutePath(b));
  if (std::filesystem::equivalent(pa, pb, error)) return true;
  return std::filesystem::weakly_canonical(pa, error) == std::filesystem::weakly_canonical(pb, error);
}


// The network as the user made it, for as long as this lives: the pieces the simulation split off
// segments for its incidents are the simulation's, so a file written meanwhile holds none of them.
// The animation's thread stops, and the network it steps waits aside untouched while the user's
// takes its place (CSupplySimulator::SetNetworkAside); a simulation that is still there at the end
// (an export, a save refused before its gate) takes its network back and goes on exactly where it
// stood, every incident in force. A save past its gate releases the simulation, which gives the
// network back and rejoins the pieces in place.
class UsersNetworkHold {
 public:
  explicit UsersNetworkHold(CZKTDoc& doc) : doc_(doc) {
    CSupplySimulator* sim = doc.Simulation();
    if (sim == nullptr || !sim->HasIncidentPieces()) return;
    pause_.emplace(doc, CDocumentEdit::Kind::kLook);
    aside_ = *pause_ && sim->SetNetworkAside();
  }
  ~UsersNetworkHold() {
    if (!aside_) return;
    if (CSupplySimulator* sim = doc_.Simulation()) sim->TakeNetworkBack();
  }
  UsersNetworkHold(const UsersNetworkHold&) = delete;
  UsersNetworkHold& operator=(const UsersNetworkHold&) = delete;

 private:
  CZKTDoc& doc_;
  bool aside_ = false;  // this hold set the network aside (not one around it)
  std::optional<CDocumentEdit> pause_;  // goes after the network came back: the animation goes on from there
};

}  // namespace

bool CZKTDoc::SaveModified() {
  if (!IsModified()) return true;
  switch (platform::UserDialogs().MessageBox(Gbk("文档已被修改, 是否保存?"), Gbk("提示"),
                                             Dialogs::kYesNoCancel | Dialogs::kIconWarning)) {
    case Dialogs::kIdYes:
      // A save that was cancelled or failed keeps the document, and so does one that left typed
      // values unsaved: its changes are not lost.
      return OnFileSave() && !IsModified();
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
  // Before any run the time line shows the period a run of this network would take: its
  // dtaParam.dat's, or the defaults a network without a file starts from.
  // (Those the open read, for the file it opened: it read them once.)
  const CDtaParams params = dta_.NetworkPath.empty()                               ? CDtaParams()
                            : paramsRead_ != nullptr && paramsReadFor_ == dta_.NetworkPath ? *paramsRead_
                                                                                          : RunParamsOf(dta_.NetworkPath);
  paramsRead_.reset();
  for (CEditorView* view : Views()) {
    auto* network = dynamic_cast<CZKTView*>(view);
    if (network == nullptr) {
      view->OnUpdate();
      continue;
    }
    network->SetupTimeline(params);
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
  // The folder the user pointed at is the project the save writes as its own (it becomes the
  // document's once saved); what that project has not been granted stays out of reach.
  const platform::WriteReachScope into(session::WriteReachOf(*path));
  if (!SaveNetworkFiles(*path, title)) return false;
  // The document is the new file from now on: a later Save writes there, and runs use its folder.
  SetPathName(*path);
  dta_.NetworkPath = *path;
  MarkSavedUnlessPending();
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
  MarkSavedUnlessPending();
  return true;
}

void CZKTDoc::MarkSavedUnlessPending() {
  MarkModified(dta_.Observations.HasEnteredValues() || dta_.Files.HasPceEdit());
}

bool CZKTDoc::SaveNetworkFiles(const std::string& path, const std::string& title) {
  if (path.empty()) {
    Warn(Gbk("网络文件路径名为空!"));
    return false;
  }
  // The save plans, asks and writes the user's network.
  const UsersNetworkHold users(*this);
  session::CNetworkSaveRequest request;
  request.path = path;
  request.title = title;
  request.documentPath = GetPathName();
  request.networkPath = dta_.NetworkPath;
  // The save renumbers the network, which the animation's thread steps otherwise; the simulation and
  // its pictures, which name the old elements, go. The edit lasts to the end of the save.
  std::optional<CDocumentEdit> edit;
  // What the set's observations need to follow the typed values into the files, noted once the
  // edit has stopped whatever steps the set.
  CObservationTables::BeforeSave before;
  request.beginChange = [&] {
    edit.emplace(*this, CDocumentEdit::Kind::kWhole);
    if (*edit) before = dta_.Observations.NoteBeforeSave(dta_, dta_.Files.Filed());
    return static_cast<bool>(*edit);
  };
  const bool typedBefore = dta_.Observations.HasEnteredValues();
  const session::CNetworkSaveOutcome outcome = dta_.Files.SaveNetwork(request, network_, dta_.Observations);
  if (outcome.renumbered) {
    ForgetOldIds();
  } else if (outcome.saved && typedBefore != dta_.Observations.HasEnteredValues()) {
    // A set that stays shows the observations as the files now hold them.
    dta_.Observations.FollowSave(dta_, before, path);
  }
  if (!outcome.message.empty())
    platform::UserDialogs().MessageBox(outcome.message, Gbk("提示"),
                                       Dialogs::kOk | (outcome.information ? Dialogs::kIconInformation : Dialogs::kIconWarning));
  else if (edit && !*edit)
    Tell("任务正在运行, 没有保存, 原来的文件保持不变。请等任务结束后再保存。");
  if (outcome.saved) profile_.AddToRecentFileList(path);
  return outcome.saved;
}

void CZKTDoc::ReportMisalignedInputs() {
  if (dta_.NetworkPath.empty()) return;
  for (const session::CInputFileProblem& input : dta_.Files.MisalignedInputs(RunParamsOf(dta_.NetworkPath), network_))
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
         (imported.read.problems.empty() ? platform::PathText(*path) + Gbk(": 文件中没有路网。")
                                         : ReadProblemText(imported.read.problems.front())));
    return;
  }
  lastRead_ = std::move(imported.read);
  networkLoaded_ = true;
  dta_.Files.Clear();
  dta_.Observations = CObservationTables();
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
    Warn(Gbk("不能导出到打开的路网文件本身, 它将被覆盖: ") + platform::PathText(*path) + Gbk("\n请另选一个文件名。"));
    return;
  }
  // The folder the user chose the file in is the export's own reach, as a Save As's is: the export
  // writes there whatever project is open, and nowhere a link there leads out of it, which is said
  // before anything is asked.
  const platform::WriteReachScope chosen(chosen_folder::ReachOf(*path));
  if (const platform::DoorVerdict verdict = platform::JudgeWrite(*path); !verdict.admitted) {
    Warn(Gbk("导出失败。\n") + chosen_folder::OutOfChosenFolderText(*path, verdict, dta_.NetworkPath, "导出"));
    return;
  }
  if (platform::FileExists(*path) &&
      platform::UserDialogs().MessageBox(platform::PathText(*path) + Gbk("\n该文件已存在。是否替换?"), Gbk("导出为MITSIMLab格式路网文件"),
                                         Dialogs::kYesNo | Dialogs::kIconWarning) != Dialogs::kIdYes)
    return;
  // The writer reads the lane groups the animation's thread writes: the thread stops meanwhile.
  // The network stays as it is, so the simulation stays, and the animation goes on.
  CDocumentEdit edit(*this, CDocumentEdit::Kind::kLook);
  if (!edit) return;
  const UsersNetworkHold users(*this);
  const std::string title = TitleOf(*path);
  if (CDtaParams* params = Params()) params->NetworkFile = title;
  const CWriteResult written = ExportMitsimNetwork(network_, *path, title);
  if (!written.ok) Warn(Gbk("导出失败。\n") + chosen_folder::DescribeFailure(written, dta_.NetworkPath, "导出"));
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
         (read.problems.empty() ? platform::PathText(*path) + Gbk(": 文件无法打开。") : ReadProblemText(read.problems.front())));
    return;
  }
  // A file that gave no polyline is no GIS file (the reader stops quietly at the first thing that
  // is no group of points): the background shown stays, and the user hears why nothing came.
  if (network_.GisPolylines().empty()) {
    network_.SetGisPolylines(shown);
    network_.ComputeNetworkExtents();
    const std::string problems = DescribeReadProblems(read, kListedReadProblems);
    const std::size_t firstBreak = problems.find('\n');
    Warn(Gbk("未能导入GIS中间格式路网文件, 打开的路网和背景保持不变: ") + platform::PathText(*path) +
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
    Warn(Gbk("GIS中间格式路网文件未能完整读取: ") + platform::PathText(*path) +
         (firstBreak == std::string::npos ? std::string() : problems.substr(firstBreak)));
  }
}
