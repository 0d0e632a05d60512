// The save of the network: the network file and signal.txt, which the network writes whole, and
// every file beside it that the save changes, edited: the positional inputs that follow the
// elements' numbering and take the typed observations, the run inputs that name zones, links and
// segments by id (their ids follow the numbering), the PCE table edited in PCE系数设定, the
// network's name in dtaParam.dat, and paths.dat, whose path sets name the old ids.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "dtainput/DtaParamFile.h"
#include "dtainput/DtaParams.h"
#include "netfiles/GradeLengthPceFile.h"
#include "netfiles/NetworkFileWriter.h"
#include "netfiles/SignalFile.h"
#include "netfiles/WriteResult.h"
#include "network/Node.h"
#include "network/TrafficNetwork.h"
#include "paths/PathSetBasis.h"
#include "platform/AtomicSave.h"
#include "platform/FileStamp.h"
#include "platform/FolderLock.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/SystemErrorText.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "platform/UserDialogs.h"
#include "platform/WriteDoor.h"
#include "session/IdNamedInputs.h"
#include "session/InputPairing.h"
#include "session/NetworkSaveTexts.h"
#include "session/ObservationTables.h"
#include "session/ProjectFiles.h"
#include "session/ProjectFolders.h"
#include "session/ProjectReach.h"

namespace session {

namespace {

using Dialogs = platform::IUserDialogs;

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

// Whether two paths name the same file (also when neither exists yet); never for an empty one.
bool Same(const std::string& a, const std::string& b) { return !a.empty() && !b.empty() && platform::SamePath(a, b); }

std::optional<std::string> BytesOf(const std::string& path) {
  std::string bytes;
  if (!platform::FileExists(path) || !platform::ReadWholeFile(path, bytes)) return std::nullopt;
  return bytes;
}

// ---- the numbering a save gives ----

// How many elements of each kind whose ids the DTA set and the view keep.
struct IdState {
  int counts[8] = {};
  bool operator==(const IdState&) const = default;
};

IdState CountIds(const CTrafficNetwork& n) {
  return {{n.GetNodeCount(), n.GetLinkCount(), n.GetSegmentCount(), n.GetLaneGroupCount(), n.GetLaneCount(),
           n.GetSensorCount(), n.GetControlDeviceCount(), n.GetZoneCount()}};
}

template <class List>
bool AnyRenumbered(const List& elements) {
  for (const auto& e : elements)
    if (e.previousId != e.id) return true;
  return false;
}

bool IdsRenumbered(const CTrafficNetwork& n) {
  return AnyRenumbered(n.Nodes()) || AnyRenumbered(n.Links()) || AnyRenumbered(n.Segments()) ||
         AnyRenumbered(n.LaneGroups()) || AnyRenumbered(n.Lanes()) || AnyRenumbered(n.Sensors()) ||
         AnyRenumbered(n.ControlDevices()) || AnyRenumbered(n.Zones());
}

template <class List>
bool InListOrder(const List& elements) {
  int k = 0;
  for (const auto& e : elements)
    if (e.id != k++) return false;
  return true;
}

// The ids signal.txt names (nodes, links, segments) are those the save gives (0, 1, 2 ... in list
// order), and no node is left without links: the save changes none of them.
bool SignalIdsAsSaved(const CTrafficNetwork& n) {
  for (const CNode& node : n.Nodes())
    if (node.GetLinkCount() == 0) return false;
  return InListOrder(n.Nodes()) && InListOrder(n.Links()) && InListOrder(n.Segments());
}

std::vector<int> IsolatedNodeIds(const CTrafficNetwork& n) {
  std::vector<int> ids;
  for (const CNode& node : n.Nodes())
    if (node.GetLinkCount() == 0) ids.push_back(node.id);
  return ids;
}

const char* PositionalChange(const CPositionalSave::File& file) {
  if (!file.follows) return "将写入“检测数据录入”中输入的数据, 原来的路网也将读到它们。";
  if (file.typed)
    return "其中的数据将随另存的路网的检测器或车道组编号移动, 并写入“检测数据录入”中输入的数据; "
           "原来的路网读到的数据将与它的检测器或车道组不再对应。";
  return "其中的数据将随另存的路网的检测器或车道组编号移动; 原来的路网读到的数据将与它的检测器或车道组不再对应。";
}

ProjectFile KindOf(PositionalInput input) {
  switch (input) {
    case PositionalInput::kSensorFlows: return ProjectFile::kSensorFlows;
    case PositionalInput::kSpeeds: return ProjectFile::kSpeeds;
    case PositionalInput::kVariances: return ProjectFile::kVariances;
    case PositionalInput::kLaneGroupFlows: return ProjectFile::kLaneGroupFlows;
  }
  return ProjectFile::kSensorFlows;
}

bool IsPositional(ProjectFile kind) {
  return kind == ProjectFile::kSensorFlows || kind == ProjectFile::kSpeeds || kind == ProjectFile::kVariances ||
         kind == ProjectFile::kLaneGroupFlows;
}


}  // namespace

// One save's course (ProjectFiles.h gives the steps).
class CNetworkSave {
 public:
  CNetworkSave(CProjectFiles& owner, const CNetworkSaveRequest& request, CTrafficNetwork& network,
               CObservationTables& typed)
      : owner_(owner), request_(request), network_(network), typed_(typed) {}

  CNetworkSaveOutcome Run();

 private:
  // Whose a file the save changes is.
  enum class Whose {
    kOwn,         // the network's own, or new
    kLeftBehind,  // shared with the network file a Save As leaves behind: asked about
    kOther,       // in the folder a Save As goes to, not read by this network: asked about
  };
  struct Item {
    CPlannedFile file;
    Whose whose = Whose::kOwn;
    std::string change;  // GBK: what the change does, for the question that names it
    // A positional file that follows the save's numbering: it goes with the network file or
    // nothing goes.
    bool follows = false;
    bool typed = false;  // a positional file that takes typed values
    const char* named = nullptr;  // a file naming elements by id: which (UTF-8, NamedKindText)
  };
  // A file of the folder a Save As goes to that this network did not read: another network's.
  struct OtherFile {
    ProjectFile kind;
    std::string path;
  };

  // The steps of Run once the questions are answered: the folders locked, nothing changed while
  // the questions were up, the network renumbered, the plan checked against the disk again, the
  // commit, and what the document and the user learn of it.
  std::vector<std::string> FoldersToLock() const;
  bool LockReached(platform::FolderLock& lock);
  bool UnchangedWhileAsked();
  void WriteUnderLock();
  // The numbering the save gives, followed by the document; the bytes of signal.txt.
  std::string Renumber();
  std::string WithRemoved(std::string text) const;
  bool PlanStillHolds(const std::vector<std::pair<std::string, int>>& asked);
  CWriteResult CommitPlan(const std::string& signalBytes);
  void TellFailed(const CWriteResult& result);
  void Settle(const CWriteResult& result);
  std::vector<CInputFileProblem> SettlePairing();
  void TellSaved(const CWriteResult& result, const std::vector<CInputFileProblem>& kept,
                 const std::vector<std::string>& notPairing);
  // The lock files the system kept when the lock let go.
  void TellKeptLocks(const std::vector<std::pair<std::string, int>>& kept);

  // Takes `folders` into the lock (LockProjectFolders). A save of this process left half done in
  // them holds this one back only where it writes (WrittenFolders): a Save As into another folder
  // is the way out the refusal of the others gives.
  bool TakeFolders(platform::FolderLock& lock, const std::vector<std::string>& folders, std::string& busy);
  std::vector<std::string> WrittenFolders() const;
  // Where the files lie and whose they are; nothing but dtaParam.dat is read.
  void Survey();
  // What each file becomes, from the file on disk, for the numbering the save gives; false (and
  // outcome_.message) when the save cannot go.
  bool Plan();
  void PlanPositional();
  // The run inputs naming elements by id whose ids the save's numbering changes; false (and
  // outcome_.message) when one cannot follow.
  bool PlanIdNamed();
  void PlanPce();
  void PlanRunParams();
  void PlanPathSets();
  // Why the save removes paths.dat at `path` (UTF-8), or null when its path sets still serve the
  // network saved.
  const char* WhyPathSetsGo(const std::string& path);
  // What the owner knows of paths.dat after a save that committed `files`, and what the user is told
  // of it (GBK; empty: nothing).
  std::string SettlePathSets(const std::vector<CPlannedFile>& files);
  Whose WhoseIs(const std::string& path, const std::string& sourcePath) const;
  void Add(Item item);
  // The files of another network go from the plan (the user kept them), with what they took.
  void DropOthers();
  bool OthersArePositional() const;
  std::vector<CPlannedFile> PlannedFiles() const;
  // Survey and plan while no other window's save is under way; false (and outcome_.message) when
  // one is, or when the save cannot go.
  bool PlanBetweenSaves();
  // The files the document read against those on disk now: false when the save cannot go (and
  // outcome_.message); notes the files another window saved that the save would write over.
  bool FilesReadStillPair();
  // Whether the user lets the save write over another window's save of those files.
  bool AskOverwriting() const;
  // Every question; false when the user declined the save.
  bool Ask();
  // What the save reaches at the door from now on (atWork_).
  void PutReachAtWork();
  // The files the save would write outside what the project reaches (outside_): through a link,
  // or into a folder not granted. 是 grants those folders.
  bool AskOutside();
  // A folder the save edits holds another network's project (otherThere_).
  bool AskOtherProject();
  // The positional files that follow the save's numbering outside the network's own folder (an
  // input folder other networks may read too), that no other question names.
  std::vector<std::string> SharedFollowing() const;
  bool AskSharedNumbering();
  // The values no element takes that the files following the numbering would lose.
  std::vector<const CPositionalSave::Unclaimed*> UnclaimedDropped() const;
  bool AskUnclaimed();
  // The files the user kept out of the save as outside what the project reaches go from the plan.
  void DropKeptOutside();
  // The typed values of a positional file no longer in the plan stay typed.
  void KeepUnplannedTyped();
  // The folders the plan edits (where the files really lie) that hold another network's project,
  // each with the files of it the plan edits.
  void NoteEditedThere();
  // What a Save As into another folder without run parameters leaves behind: the inputs of the
  // network read that the folder of the one saved lacks (GBK), empty when there are none. Those of
  // `notPairing` (positional inputs that do not pair with the network saved) are never advised to
  // be copied: the text says they follow another numbering.
  std::string InputsLeftBehind(const std::vector<std::string>& notPairing) const;
  // The positional inputs of the network read that do not pair with the network as saved (written
  // since the document read them, following the numbering before the save, or not pairing with
  // the network file read): before the settling forgets it.
  std::vector<std::string> InputsNotPairing() const;
  // What the files' questions are about: a replan must come to the same.
  std::vector<std::pair<std::string, int>> Asked() const;

  CProjectFiles& owner_;
  const CNetworkSaveRequest& request_;
  CTrafficNetwork& network_;
  CObservationTables& typed_;
  CNetworkSaveOutcome outcome_;

  // The survey.
  std::string readFrom_;  // the network file the document was read from or last saved as
  bool inPlace_ = false;
  CDtaParams target_;
  CDtaParams source_;
  bool follow_ = false;  // the positional inputs are the ones the network's runs read now
  std::string signalPath_;
  bool signalBesideReadFrom_ = false;
  std::vector<OtherFile> others_;

  // The plan.
  CPositionalSave positional_;
  // What the ids the run inputs name elements by name once saved (worked out once, before the save
  // renumbers the network), and what the save writes into those files.
  std::optional<CSavedIds> savedIds_;
  CIdNamedSave idNamed_;
  // Saved into another folder: the run inputs left behind whose ids the numbering changes.
  std::vector<std::string> idNamedBehind_;
  CFiledPositions plannedAfter_;
  std::vector<Item> items_;
  std::vector<std::string> unwritten_;    // GBK lines: files the save leaves out, and why
  std::vector<std::string> othersKept_;  // files of another network the save would have changed
  bool pceHeld_ = false;  // GradeLengthPCE.dat holds the edit of PCE系数设定 already
  // The basis of the network's path sets as the save numbers it (worked out once, before it does).
  std::optional<CPathSetBasis> savedPathBasis_;
  std::string pathSetsGone_;  // GBK: paths.dat removed by the plan, and why
  // Every file the plan may read, stamped before it does.
  std::vector<std::pair<std::string, platform::FileStamp>> stamps_;

  // The network file and signal.txt where another window's save of them would be written over.
  std::vector<std::string> overwritten_;
  // The network file and signal.txt as the save means to replace them: the commit refuses either
  // once it is another file.
  platform::FileStamp networkFrom_;
  platform::FileStamp signalFrom_;

  // What the project reaches: the network's saved, and (a save of the files read) the one read.
  CProjectReach targetReach_;
  CProjectReach sourceReach_;
  // The files the plan writes outside what the project reaches.
  std::vector<COutsideTarget> outside_;
  // The folders of the links no grant covers (the network file, signal.txt) that the user let this
  // save write through: the door lets the save through them while it runs, and no longer.
  std::vector<std::string> agreedOnce_;
  // The save's own reach at the door (PutReachAtWork): the project saved into, the one read (a Save
  // As into another folder writes the inputs that follow the network there, and locks its folders),
  // and the folders agreed once; what none of them reaches was asked about, whatever else the
  // process has open.
  platform::WriteReachScope atWork_;
  // The input folder's files that show another network's project there (OtherProjectFilesIn).
  COtherProject otherProject_;
  // The folders the plan edits that hold another network's project: the files that show it, and
  // the files there the plan edits.
  struct OtherThere {
    std::string folder;
    COtherProject others;
    std::vector<std::string> edited;
  };
  std::vector<OtherThere> otherThere_;
  // A save of this process left files half done in a folder this save locked (TakeFolders), and
  // what the refusal says.
  bool halfDoneSeen_ = false;
  std::string halfDoneText_;

  // The isolated nodes the renumbering removed (GBK), told with whatever the save says.
  std::string removed_;
  // The names dtaParam.dat held in UTF-8 that its edit writes back in GBK (GBK), told once saved.
  std::string recoded_;
  // The files committed.
  std::vector<CPlannedFile> files_;

  // The answers.
  bool keepOthers_ = false;
  std::vector<std::string> keptOutside_;  // files outside what the project reaches, left as they are
  std::vector<std::string> agreedOutside_;  // files outside it the user let this save write
};

bool CNetworkSave::TakeFolders(platform::FolderLock& lock, const std::vector<std::string>& folders, std::string& busy) {
  if (LockProjectFolders(lock, folders, busy)) return true;
  if (!lock.BusyFolder().empty()) return false;
  // Only a save of this process left half done there stands in the way. Every folder is taken (a
  // folder the lock holds already counts once); whether it holds this save back is known once the
  // survey knows where the save writes.
  for (const std::string& folder : folders)
    if (!folder.empty() && !lock.Take(folder, std::chrono::milliseconds(kOtherSaveWaitMs))) return false;
  halfDoneSeen_ = true;
  halfDoneText_ = std::move(busy);
  busy.clear();
  return true;
}

std::vector<std::string> CNetworkSave::WrittenFolders() const {
  std::vector<std::string> folders{platform::FolderToOpen(request_.path), target_.InputDirectory};
  // Saved into another folder on inputs of its own, nothing of the folders read is written.
  if (follow_ && !readFrom_.empty()) {
    folders.push_back(platform::FolderToOpen(readFrom_));
    folders.push_back(source_.InputDirectory);
  }
  return folders;
}

void CNetworkSave::PutReachAtWork() {
  std::vector<std::shared_ptr<const platform::IWriteReach>> parts{WriteReachOfFolder(platform::FolderToOpen(request_.path))};
  if (!readFrom_.empty()) parts.push_back(WriteReachOfFolder(platform::FolderToOpen(readFrom_)));
  if (!agreedOnce_.empty()) parts.push_back(std::make_shared<platform::FoldersReach>(agreedOnce_));
  atWork_.Reset(std::make_shared<platform::AnyOfReaches>(std::move(parts)));
}

void CNetworkSave::Survey() {
  const std::string& path = request_.path;
  readFrom_ = Same(request_.documentPath, request_.networkPath) ? request_.networkPath : std::string();
  inPlace_ = !readFrom_.empty() && Same(path, readFrom_);
  target_ = RunParamsOf(path);
  source_ = readFrom_.empty() ? CDtaParams() : readFrom_ == path ? target_ : RunParamsOf(readFrom_);
  // The positional inputs follow the network where a run of the saved file reads the same files as
  // one of the file it was read from. Saved elsewhere, the network takes only the typed
  // observations into the files a run of the saved file reads.
  const std::string targetFlows = target_.InputPath(target_.SensorsFile);
  follow_ = inPlace_ || (!readFrom_.empty() && Same(targetFlows, source_.InputPath(source_.SensorsFile)));
  signalPath_ = platform::PathBeside(path, "signal.txt");
  signalBesideReadFrom_ = !readFrom_.empty() && Same(signalPath_, platform::PathBeside(readFrom_, "signal.txt"));
  // The inputs the network's runs read, in a folder that holds another network's project too: its
  // files are named by every save that edits there (a Save As into another folder asks about the
  // files there that this network did not read, below).
  otherProject_ = follow_ ? OtherProjectFilesIn(target_.InputDirectory, {path, readFrom_}) : COtherProject();
  // Where they reach is all the save asks of them (not what the files name).
  targetReach_ = CProjectReach::OfFolder(platform::FolderToOpen(path));
  sourceReach_ = readFrom_.empty() ? CProjectReach() : CProjectReach::OfFolder(platform::FolderToOpen(readFrom_));
  PutReachAtWork();

  // Saved into another folder: the run inputs there that this network did not read are another
  // network's until the user says otherwise.
  others_.clear();
  if (follow_) return;
  // The run parameters there name the file saved: the folder's inputs are meant for it.
  if (target_.HasParamFile() && !target_.NetworkFile.empty() &&
      Same(platform::JoinPath(platform::FolderOf(path), target_.NetworkFile), path))
    return;
  const auto note = [&](ProjectFile kind, const std::string& there, const std::string& own) {
    if (there.empty() || !platform::FileExists(there) || Same(there, own)) return;
    others_.push_back({kind, there});
  };
  note(ProjectFile::kRunParams, target_.HasParamFile() ? target_.GetParamFilePath() : std::string(),
       readFrom_.empty() ? std::string() : source_.GetParamFilePath());
  const std::string flowsWritten = owner_.observationFile_;
  for (PositionalInput input : kPositionalInputs) {
    const std::string there = InputPathOf(target_, input);
    if (input == PositionalInput::kSensorFlows && Same(there, flowsWritten)) continue;
    note(KindOf(input), there, readFrom_.empty() ? std::string() : InputPathOf(source_, input));
  }
  const auto input = [&](ProjectFile kind, const char* name) {
    note(kind, target_.InputPath(name), readFrom_.empty() ? std::string() : source_.InputPath(name));
  };
  input(ProjectFile::kDemand, "demand.dat");
  input(ProjectFile::kTruckDemand, "truck_demand.dat");
  input(ProjectFile::kTransition, "fmatrix.dat");
  input(ProjectFile::kPce, "GradeLengthPCE.dat");
  input(ProjectFile::kPathSets, "paths.dat");
}

CNetworkSave::Whose CNetworkSave::WhoseIs(const std::string& path, const std::string& sourcePath) const {
  if (follow_) return !inPlace_ && Same(path, sourcePath) ? Whose::kLeftBehind : Whose::kOwn;
  for (const OtherFile& other : others_)
    if (Same(other.path, path)) return Whose::kOther;
  return Whose::kOwn;
}

void CNetworkSave::Add(Item item) {
  // Planned from the file as it was before it was read: a write in between is seen at the verify.
  item.file.from = platform::StampOf(item.file.path);
  for (const auto& [path, stamp] : stamps_)
    if (path == item.file.path) item.file.from = stamp;
  items_.push_back(std::move(item));
}

bool CNetworkSave::OthersArePositional() const {
  return std::any_of(others_.begin(), others_.end(), [](const OtherFile& other) { return IsPositional(other.kind); });
}

void CNetworkSave::DropOthers() {
  // The positional files pair with the same sensors: none goes in beside another network's.
  const bool positional = OthersArePositional();
  const auto dropped = [&](const Item& item) {
    return item.whose == Whose::kOther || (positional && IsPositional(item.file.kind));
  };
  // What the save leaves unwritten is told afterwards: the positional files only took typed
  // observations, which are told as kept out of another network's files.
  for (const Item& item : items_)
    if (dropped(item) && !IsPositional(item.file.kind)) othersKept_.push_back(item.file.path);
  items_.erase(std::remove_if(items_.begin(), items_.end(), dropped), items_.end());
  KeepUnplannedTyped();
}

void CNetworkSave::KeepUnplannedTyped() {
  // Typed values that do not go in stay typed.
  for (PositionalInput input : kPositionalInputs) {
    const std::string path = InputPathOf(target_, input);
    const bool planned =
        std::any_of(items_.begin(), items_.end(), [&](const Item& item) { return item.file.path == path; });
    if (!planned) positional_.typedTaken[static_cast<std::size_t>(input)] = false;
  }
}

std::vector<CPlannedFile> CNetworkSave::PlannedFiles() const {
  // What the verify compares, without the bytes: the plan of a city's files holds megabytes.
  std::vector<CPlannedFile> files;
  files.reserve(items_.size());
  for (const Item& item : items_) files.push_back({item.file.kind, item.file.path, item.file.from, item.file.remove, {}, {}});
  return files;
}

void CNetworkSave::PlanPositional() {
  const std::array<bool, 4> foreign = owner_.PositionalForeign();
  // The files as they are now: one whose shape does not fit the network takes no typed value by
  // position, and cannot follow a renumbering; one that pairs again is the network's.
  if (follow_) owner_.CheckPairing(target_);
  const std::array<bool, 4>& unpaired = owner_.unpaired_;
  if (follow_) {
    positional_ = PlanPositionalSave(target_, network_, owner_.filed_, typed_, foreign, unpaired,
                                     owner_.PositionalOutOfShape());
  } else {
    positional_ = typed_.HasEnteredValues() ? PlanTypedCarry(source_, target_, network_, owner_.filed_, typed_)
                                            : CPositionalSave();
  }
  for (CPositionalSave::File& file : positional_.files) {
    Item item;
    item.file.kind = KindOf(file.input);
    item.file.path = file.path;
    // The plan keeps the bytes once.
    item.file.bytes = std::move(file.bytes);
    item.whose = WhoseIs(file.path, readFrom_.empty() ? std::string() : InputPathOf(source_, file.input));
    item.change = Gbk(PositionalChange(file));
    if (item.whose == Whose::kOther) item.change = Gbk("将写入“检测数据录入”中输入的数据。");
    item.follows = file.follows;
    item.typed = file.typed;
    Add(std::move(item));
  }
  // The positional files another network keeps that this save would have changed.
  if (!follow_) return;
  const CFiledPositions& after = plannedAfter_;
  for (PositionalInput input : kPositionalInputs) {
    const std::size_t i = static_cast<std::size_t>(input);
    if (!foreign[i] && !unpaired[i]) continue;
    const std::string path = InputPathOf(target_, input);
    if (path.empty() || !platform::FileExists(path) || after.IsAligned(input, network_)) continue;
    if (foreign[i]) othersKept_.push_back(path);
    else unwritten_.push_back(UnpairedInputText(path, input, "这次保存没有按新的编号改写它。"));
  }
}

bool CNetworkSave::PlanIdNamed() {
  idNamed_ = CIdNamedSave();
  idNamedBehind_.clear();
  if (!savedIds_) savedIds_ = CSavedIds::Of(network_);
  // Saved into another folder without run parameters: the inputs left behind name the elements as
  // the network read numbers them, which the save tells before it advises copying them.
  if (!follow_ && !readFrom_.empty() && !target_.HasParamFile())
    for (const CIdNamedSave::File& file : PlanIdNamedSave(source_, *savedIds_, {}).files) idNamedBehind_.push_back(file.path);
  // The names follow where the saved network's runs read the files the network's runs read now.
  if (!follow_) return true;
  idNamed_ = PlanIdNamedSave(target_, *savedIds_, stamps_);
  if (!idNamed_.cannotFollow.empty()) {
    outcome_.message = IdNamedCannotFollowText(idNamed_.cannotFollow);
    return false;
  }
  // Saved under another name with other inputs (a sensor-flow file named by an absolute path), the
  // files here are not the ones the network's runs read; the files the user kept as another
  // network's stay as they are.
  std::erase_if(idNamed_.files, [&](const CIdNamedSave::File& file) {
    if (!inPlace_ && !Same(file.path, InputPathOf(source_, file.input))) return true;
    if (!owner_.IsForeign(ProjectFileOf(file.input))) return false;
    othersKept_.push_back(file.path);
    return true;
  });
  for (CIdNamedSave::File& file : idNamed_.files) {
    const std::string sourcePath = InputPathOf(source_, file.input);
    Item item;
    item.file.kind = ProjectFileOf(file.input);
    item.file.path = file.path;
    item.file.write = std::move(file.write);
    item.whose = WhoseIs(file.path, sourcePath);
    item.change = IdNamedChangeText(file.input, item.whose == Whose::kLeftBehind);
    // The names go with the network file, or nothing goes.
    item.follows = true;
    item.named = NamedKindText(file.input);
    Add(std::move(item));
  }
  return true;
}

void CNetworkSave::PlanPce() {
  const std::string path = target_.InputPath("GradeLengthPCE.dat");
  if (path.empty()) return;
  const std::string sourcePath = readFrom_.empty() ? std::string() : source_.InputPath("GradeLengthPCE.dat");
  const bool exists = platform::FileExists(path);
  Item item;
  item.file.kind = ProjectFile::kPce;
  item.file.path = path;
  item.whose = WhoseIs(path, sourcePath);
  if (owner_.pceEdit_) {
    if (follow_ && owner_.IsForeign(ProjectFile::kPce)) {
      if (exists) othersKept_.push_back(path);
      return;
    }
    const CProjectFiles::PceEdit& edit = *owner_.pceEdit_;
    const char* const kPceKept = "PCE系数设定中修改的PCE系数没有写入, 仍保留在文档中。";
    std::string problem;
    const std::optional<std::string> text = exists ? BytesOf(path) : std::nullopt;
    if (exists && !text) {
      unwritten_.push_back(platform::PathText(path) + Gbk(": 文件无法读取。") + Gbk(kPceKept));
      return;
    }
    // The values PCE系数设定 changed, where they stand in the file. No file to edit: written whole.
    if (!text) {
      item.file.write = WriteAsText(FormatGradeLengthPce(edit.keysAfter, edit.after));
    } else if (EditGradeLengthPceText(*text, edit.keysBefore, edit.before, edit.keysAfter, edit.after, item.file.bytes,
                                      problem)) {
      if (*text == item.file.bytes) {
        pceHeld_ = true;
        return;
      }
    } else {
      // Grades the sheet added, removed or renumbered have no place in the file to be edited at: the
      // file is written whole, but only while it holds exactly the table the sheet started from, so
      // that nothing of another program's goes with it. Otherwise (the file's shape changed
      // outside, or it no longer holds what was read) nothing of it is replaced.
      std::vector<int> fileKeys;
      CGradeLengthPceTable fileTable;
      std::string unparsed;
      const bool ownShape = !SamePceTableShape(edit.keysBefore, edit.before, edit.keysAfter, edit.after);
      if (ownShape && ParseGradeLengthPce(*text, fileKeys, fileTable, unparsed) && fileKeys == edit.keysBefore &&
          fileTable == edit.before) {
        item.file.bytes.clear();
        item.file.write = WriteAsText(FormatGradeLengthPce(edit.keysAfter, edit.after));
      } else {
        // The editor's problem names the line where it found the file's shape other.
        if (ownShape)
          problem = Gbk(": PCE系数设定增删或改动了坡度表, 只能整个重写该文件, 而文件已不是读入时的PCE系数表 "
                        "(另一个程序改动了它), 整个重写会丢掉那些改动");
        unwritten_.push_back(platform::PathText(path) + (ownShape ? "" : " ") + problem + Gbk("。\n") + Gbk(kPceKept) +
                             Gbk(" 要写入, 请先使该文件与PCE系数设定读入时一致, 或重新打开路网后再修改。"));
        return;
      }
    }
    item.change = item.whose == Whose::kLeftBehind
                      ? Gbk("将写入“PCE系数设定”中修改的PCE系数, 原来的路网也将读到它们。")
                      : Gbk("将写入“PCE系数设定”中修改的PCE系数。");
  } else if (!follow_ && !exists && !sourcePath.empty() && platform::FileExists(sourcePath)) {
    // The table goes with the network into a folder that has none.
    const std::optional<std::string> text = BytesOf(sourcePath);
    if (!text) return;
    item.file.bytes = *text;
  } else {
    return;
  }
  if (IsWriteProtectedFile(path)) {
    unwritten_.push_back(WriteProtectedText(path, "PCE系数设定中修改的PCE系数没有写入, 仍保留在文档中。"));
    return;
  }
  Add(std::move(item));
}

void CNetworkSave::PlanRunParams() {
  recoded_.clear();
  // The run parameters are the user's file: a save changes in it only the name of the network file,
  // when the network is saved under another name (and writes back in GBK a name it held in UTF-8).
  if (Same(request_.path, request_.documentPath) || !target_.HasParamFile()) return;
  const std::string path = target_.GetParamFilePath();
  const std::string sourcePath = readFrom_.empty() ? std::string() : source_.GetParamFilePath();
  if (follow_ && owner_.IsForeign(ProjectFile::kRunParams)) {
    othersKept_.push_back(path);
    return;
  }
  CDtaParams after = target_;
  after.NetworkFile = platform::FileNameOf(request_.path);
  const std::vector<std::string_view> keys = ChangedDtaParamKeys(target_, after);
  if (keys.empty()) return;
  Item item;
  item.file.kind = ProjectFile::kRunParams;
  item.file.path = path;
  item.whose = WhoseIs(path, sourcePath);
  const std::optional<std::string> text = BytesOf(path);
  std::string problem;
  if (!text) {
    unwritten_.push_back(platform::PathText(path) + Gbk(": 文件无法读取, 其中的路网文件名(NetworkFile)没有改为 ") +
                         platform::NameText(platform::FileNameOf(request_.path)) + Gbk("。"));
    return;
  }
  if (!EditDtaParamText(*text, after, keys, item.file.bytes, &problem)) {
    unwritten_.push_back(platform::PathText(path) + ": " + problem);
    return;
  }
  if (item.file.bytes == *text) return;
  if (IsWriteProtectedFile(path)) {
    unwritten_.push_back(WriteProtectedText(path, "其中的路网文件名(NetworkFile)没有改为保存的文件名。"));
    return;
  }
  item.change = Gbk("其中的路网文件名(NetworkFile)将改为 ") + platform::NameText(platform::FileNameOf(request_.path)) + Gbk("。");
  recoded_ = RecodedDtaParamText(after, RecodedDtaParamKeys(after));
  if (!recoded_.empty()) item.change += recoded_;
  Add(std::move(item));
}

const char* CNetworkSave::WhyPathSetsGo(const std::string& path) {
  const std::optional<CProjectFiles::PathSetsMade>& made = owner_.pathSets_;
  if (!made || !Same(made->path, path) || !platform::SameWrite(made->stamp, platform::StampOf(path)))
    return "本文档不知道其中的路径集是为哪个路网生成的 (它既不是与路网一起读入的那个文件, 也不是本文档的运行写出的)";
  // Worked out before the save renumbers the network: a plan made again afterwards (on the network
  // numbered as saved, isolated nodes gone) means the same ids.
  if (!savedPathBasis_) savedPathBasis_ = PathSetBasisOf(network_, PathSetIds::kAsSaved);
  if (*savedPathBasis_ == made->basis) return nullptr;
  if (savedPathBasis_->links != made->basis.links)
    return "其中的路径集按原来的节点连接、节点编号和不通行的转向 (禁止的转向, 没有车道连接的转向) 生成, 与保存的路网不再相符";
  return "节点连接的自由流行驶时间 (节段的长度或速度) 有了变化, 其中的路径集是按原来的行驶时间生成的";
}

void CNetworkSave::PlanPathSets() {
  pathSetsGone_.clear();
  const std::string path = target_.InputPath("paths.dat");
  if (path.empty() || !platform::FileExists(path)) return;
  if (follow_ && owner_.IsForeign(ProjectFile::kPathSets)) {
    othersKept_.push_back(path);
    return;
  }
  // The path sets stay while the network saved has the links, ends, turns and costs they were made
  // for; otherwise they go, and the next run generates them anew.
  const char* why = WhyPathSetsGo(path);
  if (why == nullptr) return;
  pathSetsGone_ = platform::PathText(path) + Gbk(": 已删除, 因为") + Gbk(why) + Gbk("。下次运行时将重新生成路径集。");
  Item item;
  item.file.kind = ProjectFile::kPathSets;
  item.file.path = path;
  item.file.remove = true;
  const std::string sourcePath = readFrom_.empty() ? std::string() : source_.InputPath("paths.dat");
  item.whose = WhoseIs(path, sourcePath);
  if (item.whose == Whose::kOwn && !inPlace_ && !readFrom_.empty() && Same(path, platform::PathBeside(readFrom_, "paths.dat")))
    item.whose = Whose::kLeftBehind;
  item.change = Gbk("将被删除 (") + Gbk(why) +
                (item.whose == Whose::kLeftBehind ? Gbk("), 原来的路网的下次运行也将重新生成路径集。")
                                                  : Gbk("), 下次运行将重新生成路径集。"));
  Add(std::move(item));
}

bool CNetworkSave::Plan() {
  items_.clear();
  unwritten_.clear();
  othersKept_.clear();
  pceHeld_ = false;
  plannedAfter_ = owner_.filed_.AfterSaveNumbering(network_);
  // Every file is stamped before it is read: a write while the plan reads it shows at the verify.
  stamps_.clear();
  for (PositionalInput input : kPositionalInputs) {
    for (const CDtaParams* params : {&target_, &source_}) {
      const std::string path = InputPathOf(*params, input);
      if (!path.empty()) stamps_.emplace_back(path, platform::StampOf(path));
    }
  }
  for (const std::string& path : {target_.InputPath("GradeLengthPCE.dat"), source_.InputPath("GradeLengthPCE.dat"),
                                  target_.GetParamFilePath(), target_.InputPath("paths.dat")})
    if (!path.empty()) stamps_.emplace_back(path, platform::StampOf(path));
  for (const IdNamedInput input : kIdNamedInputs)
    if (const std::string path = InputPathOf(target_, input); !path.empty()) stamps_.emplace_back(path, platform::StampOf(path));
  PlanPositional();
  if (!positional_.cannotFollow.empty()) {
    outcome_.message = DescribeCannotFollow(positional_.cannotFollow);
    return false;
  }
  if (!PlanIdNamed()) return false;
  PlanPce();
  PlanRunParams();
  PlanPathSets();
  if (keepOthers_) DropOthers();
  if (!keptOutside_.empty()) DropKeptOutside();
  // What the save writes, the network file and signal.txt included, outside what the project
  // reaches: a file of the folders the network was read from is the project's as far as that one
  // reaches.
  std::vector<std::string> targets{request_.path, signalPath_};
  for (const Item& item : items_) targets.push_back(item.file.path);
  outside_ = targetReach_.Unreached(targets, {request_.path, signalPath_});
  if (follow_)
    std::erase_if(outside_, [&](const COutsideTarget& t) { return t.grantable && sourceReach_.Reaches(t.folder); });
  NoteEditedThere();
  return true;
}

void CNetworkSave::NoteEditedThere() {
  otherThere_.clear();
  // Where each file really lies: a link leads the write into the folder it leads to. The network's
  // own folder counts where it is the input folder (another network file there reads the same
  // inputs); a Save As into another folder asks about that folder's files as another network's.
  const std::string own = RealPath(platform::FolderToOpen(request_.path));
  const std::string input = follow_ ? RealPath(target_.InputDirectory) : std::string();
  std::vector<std::string> paths{request_.path, signalPath_};
  for (const Item& item : items_) paths.push_back(item.file.path);
  for (const std::string& path : paths) {
    const std::string folder = RealPath(platform::FolderToOpen(platform::SaveTargetOf(platform::ToLocalPath(path))));
    if (folder == own && folder != input) continue;
    auto it = std::find_if(otherThere_.begin(), otherThere_.end(), [&](const OtherThere& o) { return o.folder == folder; });
    if (it == otherThere_.end()) {
      // The input folder's were looked at by the survey.
      const COtherProject others = folder == input ? otherProject_ : OtherProjectFilesIn(folder, {request_.path, readFrom_});
      if (!others.Shown()) continue;
      otherThere_.push_back({folder, others, {}});
      it = std::prev(otherThere_.end());
    }
    it->edited.push_back(ShownPath(path));
  }
}

void CNetworkSave::DropKeptOutside() {
  const auto kept = [&](const Item& item) {
    return std::any_of(keptOutside_.begin(), keptOutside_.end(), [&](const std::string& p) { return Same(p, item.file.path); });
  };
  for (const Item& item : items_) {
    if (!kept(item)) continue;
    const std::string real = RealPath(platform::SaveTargetOf(platform::ToLocalPath(item.file.path)));
    const std::string line =
        ShownPath(item.file.path) == real
            ? platform::PathText(item.file.path) + Gbk(": 它在没有允许本路网使用的文件夹中, 按你的选择没有写入, 该文件保持原样。")
            : platform::PathText(item.file.path) + Gbk(": 它是通向本路网的文件夹和允许它使用的文件夹以外的文件 ") +
                  platform::NameText(real) +
                  Gbk(" 的符号链接, 按你的选择没有写入, 该文件保持原样。");
    if (IsPositional(item.file.kind) && item.typed) {
      positional_.typedKept.push_back({item.file.path, line});
    } else {
      unwritten_.push_back(line);
    }
  }
  items_.erase(std::remove_if(items_.begin(), items_.end(), kept), items_.end());
  KeepUnplannedTyped();
}

std::vector<std::pair<std::string, int>> CNetworkSave::Asked() const {
  std::vector<std::pair<std::string, int>> asked;
  for (const Item& item : items_)
    if (item.whose != Whose::kOwn) asked.emplace_back(item.file.path, static_cast<int>(item.whose));
  // The links out of the project's folders, and the files of another network's project with those
  // of its folder the save edits.
  constexpr int kOutside = 100;
  constexpr int kOtherProject = 101;
  constexpr int kEditedThere = 102;
  for (const COutsideTarget& target : outside_) asked.emplace_back(target.path + " -> " + target.real, kOutside);
  for (const OtherThere& there : otherThere_) {
    for (const std::string& path : there.others.files) asked.emplace_back(path, kOtherProject);
    if (there.others.unlisted != 0) asked.emplace_back(there.folder, kOtherProject);
    for (const std::string& path : there.edited) asked.emplace_back(path, kEditedThere);
  }
  // The files renumbered outside the network's folder, and the values no element takes.
  constexpr int kShared = 103;
  constexpr int kUnclaimed = 104;
  for (const std::string& path : SharedFollowing()) asked.emplace_back(path, kShared);
  for (const CPositionalSave::Unclaimed* unclaimed : UnclaimedDropped())
    asked.emplace_back(unclaimed->path + ": " + ListedNumbers(unclaimed->positions, unclaimed->total), kUnclaimed);
  return asked;
}

bool CNetworkSave::FilesReadStillPair() {
  overwritten_.clear();
  networkFrom_ = platform::StampOf(request_.path);
  signalFrom_ = platform::StampOf(signalPath_);
  const CFilesRead& read = owner_.read_;
  const platform::FileStamp* networkRead = readFrom_.empty() ? nullptr : read.Find(readFrom_);
  if (networkRead == nullptr) return true;
  // Every save writes the network file: another one there means another save (a folder or no file
  // in its place is none, and the commit tells of it).
  const platform::FileStamp networkNow = inPlace_ ? networkFrom_ : platform::StampOf(readFrom_);
  const bool networkChanged =
      networkNow.exists && !platform::FolderExists(readFrom_) && !platform::SameWrite(*networkRead, networkNow);
  // The files that pair by position were written for that save's numbering. The document's
  // positions are stale: neither the network file written over them nor an edit by those
  // positions may go in (saved into another folder, the typed values go there in the network's
  // own files, made anew by those positions). With the network file as read, a change of them is
  // an edit by hand of values, made for the same numbering: the plan takes it from the disk.
  //
  // The input folder holds another network's project: a positional input written since the
  // document read it may be that network's save, its values placed for that network's elements.
  // Taken for an edit by hand, its values would go to other elements here.
  const bool stalePositions = networkChanged && (follow_ || typed_.HasEnteredValues());
  if (stalePositions || (follow_ && otherProject_.Shown())) {
    std::vector<std::string> written;
    // Files the document never read: the input folder was set to another one since the open.
    std::vector<std::string> neverRead;
    for (PositionalInput input : kPositionalInputs) {
      const std::string path = InputPathOf(source_, input);
      if (path.empty()) continue;
      const platform::FileStamp now = platform::StampOf(path);
      const platform::FileStamp* was = read.Find(path);
      if (was == nullptr ? now.exists : !platform::SameWrite(*was, now)) (was == nullptr ? neverRead : written).push_back(path);
    }
    if (!stalePositions && !neverRead.empty()) {
      outcome_.message = DescribeReadElsewhere(source_.InputDirectory, otherProject_, neverRead);
      return false;
    }
    written.insert(written.end(), neverRead.begin(), neverRead.end());
    if (!written.empty()) {
      outcome_.message = stalePositions ? DescribeNoLongerRead(readFrom_, written)
                                        : DescribeWrittenBeside(otherProject_, written);
      return false;
    }
  }
  // The files the network writes whole: another window's save of them is written over only when
  // the user says so (AskOverwriting).
  if (networkChanged && inPlace_) overwritten_.push_back(request_.path);
  const platform::FileStamp* signalRead = signalBesideReadFrom_ ? read.Find(signalPath_) : nullptr;
  if (signalRead != nullptr && signalFrom_.exists && !platform::FolderExists(signalPath_) &&
      !platform::SameWrite(*signalRead, signalFrom_))
    overwritten_.push_back(signalPath_);
  return true;
}

bool CNetworkSave::AskOverwriting() const {
  if (overwritten_.empty()) return true;
  std::string text;
  for (const std::string& path : overwritten_) text += platform::PathText(path) + "\n";
  text += Gbk("以上文件在本文档读入(或上次保存)之后被另一个窗口或程序改动过。保存将用本文档的路网覆盖它们, "
              "那边所做的修改将丢失。\n\n选“是”: 照此保存。\n选“否”: 不保存; 可以把本文档另存为另一个文件。");
  return platform::UserDialogs().MessageBox(text, Gbk("提示"),
                                            Dialogs::kYesNo | Dialogs::kIconWarning | Dialogs::kDefaultButton2) ==
         Dialogs::kIdYes;
}

bool CNetworkSave::AskOutside() {
  if (outside_.empty()) return true;
  // The network file, signal.txt and the files that follow the save's numbering go together or not
  // at all: kept as they are, nothing can be saved.
  const bool together = std::any_of(outside_.begin(), outside_.end(), [&](const COutsideTarget& target) {
    if (Same(target.path, request_.path) || Same(target.path, signalPath_)) return true;
    return std::any_of(items_.begin(), items_.end(),
                       [&](const Item& item) { return item.follows && Same(item.file.path, target.path); });
  });
  std::vector<std::string> folders;
  for (const COutsideTarget& target : outside_)
    if (target.grantable && std::find(folders.begin(), folders.end(), target.folder) == folders.end())
      folders.push_back(target.folder);
  const bool beside = std::any_of(outside_.begin(), outside_.end(), [](const COutsideTarget& t) { return !t.grantable; });
  const std::string lines = OutsideTargetLines(outside_);
  std::string text = Gbk("保存将写入本路网的文件夹 ") + platform::NameText(targetReach_.NetworkFolder()) +
                     Gbk(" 以外的以下文件 (符号链接所指向的文件, 或没有允许本路网使用的文件夹中的文件), "
                         "它们可能是别的程序或别人的文件:\n") +
                     lines;
  if (beside) text += Gbk("\n路网文件和 signal.txt 只属于路网的文件夹: 它们通向别处时, 每次保存都会询问。");
  text += Gbk("\n\n选“是”: 照此保存, 写入这些文件");
  if (!folders.empty()) {
    text += Gbk(", 并记住允许本路网使用以下文件夹 (以后不再询问):");
    for (const std::string& folder : folders) text += "\n" + platform::NameText(folder);
    text += "\n";
  } else {
    text += Gbk("。\n");
  }
  text += Gbk("选“否”: 这些文件保持原样");
  text += together ? Gbk("; 路网文件须与它们一起写入, 所以这次不保存。") : Gbk(", 其余文件照常保存。");
  const int answer = platform::UserDialogs().MessageBox(
      text, Gbk("提示"), Dialogs::kYesNo | Dialogs::kIconWarning | Dialogs::kDefaultButton2);
  if (answer == Dialogs::kIdYes) {
    // Granted from now on: a plan made again finds them reached, and only the links that no grant
    // covers asked about.
    targetReach_.Grant(folders);
    std::vector<std::string> once;
    for (const COutsideTarget& target : outside_)
      if (!target.grantable) once.push_back(target.folder);
    if (!once.empty()) {
      agreedOnce_.insert(agreedOnce_.end(), once.begin(), once.end());
      PutReachAtWork();
    }
    for (const COutsideTarget& target : outside_)
      if (target.grantable) agreedOutside_.push_back(target.path);
    std::erase_if(outside_, [](const COutsideTarget& t) { return t.grantable; });
    return true;
  }
  if (together) {
    outcome_.message = Gbk("没有保存, 原来的文件保持不变: 以下文件在本路网的文件夹和允许它使用的文件夹以外 "
                           "(符号链接所指向的文件, 或没有允许使用的文件夹中的文件), 按你的选择没有写入, "
                           "而路网文件须与它们一起写入:\n") +
                       lines;
    outcome_.message += beside ? Gbk("\n路网文件和 signal.txt 须在路网的文件夹中: 要保存, 请把通向别处的链接换成这里的文件, "
                                     "或把路网另存到另一个文件夹。")
                               : Gbk("\n要保存到这里, 请再保存一次并在询问时选“是”; 也可以把路网另存到另一个文件夹。");
    return false;
  }
  for (const COutsideTarget& target : outside_) keptOutside_.push_back(target.path);
  DropKeptOutside();
  outside_.clear();
  NoteEditedThere();
  return true;
}

bool CNetworkSave::AskOtherProject() {
  for (const OtherThere& there : otherThere_) {
    const bool input = follow_ && RealPath(target_.InputDirectory) == there.folder;
    const char* has = there.others.files.empty() ? "可能有另一个路网的文件:" : "还有另一个路网的文件:";
    std::string text = platform::NameText(there.folder) +
                       (input ? Gbk(" 是本路网的输入文件夹, 其中") : Gbk(" 中")) + Gbk(has);
    text += there.others.Lines();
    text += Gbk("\n这次保存将改动该文件夹中的以下文件, 那个路网可能也读入它们, 其中按位置排列的数据属于它的检测器或车道组:");
    for (const std::string& file : there.edited) text += "\n" + platform::PathText(file);
    text += Gbk("\n\n选“是”: 照此保存。\n选“否”: 不保存, 这些文件保持不变。要使两个路网各有自己的输入文件, "
                "可以把本路网另存到另一个文件夹。");
    if (platform::UserDialogs().MessageBox(text, Gbk("提示"),
                                           Dialogs::kYesNo | Dialogs::kIconWarning | Dialogs::kDefaultButton2) ==
        Dialogs::kIdYes)
      continue;
    // 否: what happened, as the other questions' 否 says it.
    outcome_.message = Gbk("没有保存, 原来的文件保持不变: 按你的选择, 没有改动 ") + platform::NameText(there.folder) +
                       Gbk(" 中另一个路网可能也读入的文件。\n文档中的修改都还保留; 要使两个路网各有自己的输入文件, "
                           "可以把本路网另存到另一个文件夹。");
    return false;
  }
  return true;
}

bool CNetworkSave::Ask() {
  Dialogs& dialogs = platform::UserDialogs();
  const std::string caption = Gbk("提示");
  if (!AskOverwriting() || !AskOutside() || !AskOtherProject()) return false;
  if (!AskSharedNumbering() || !AskUnclaimed()) return false;
  // signal.txt has a fixed name: a folder holding another network's plans would lose them. (The
  // file of the folder the document was read from is asked about below, with what else changes.)
  if (!signalBesideReadFrom_ && platform::FileExists(signalPath_) &&
      !Same(platform::FolderOf(request_.path), owner_.signalFolder_) &&
      dialogs.MessageBox(platform::PathText(signalPath_) + Gbk("\n该文件夹中已有信号配时文件 signal.txt, 它不是本路网读入的, 可能属于另一个路网。"
                                           "保存将用本路网的信号配时覆盖它。是否继续保存?"),
                         caption, Dialogs::kYesNo | Dialogs::kIconWarning) != Dialogs::kIdYes)
    return false;

  // The files of another network in the folder saved into: the save makes them this network's (its
  // later saves edit them, moving their values with its own elements), so they are named and
  // changed only when the user says so, and kept out of every later save when not. So even where
  // no run parameters there name another network file: observations with no network beside them
  // are still someone's.
  if (!others_.empty()) {
    const std::string saved = platform::NameText(platform::FileNameOf(request_.path));
    std::string text = Gbk("该文件夹中已有以下运行输入文件, 它们不是本路网读入的, 可能属于另一个路网:");
    for (const OtherFile& other : others_) {
      text += "\n" + platform::PathText(other.path) + ": ";
      const auto changed = std::find_if(items_.begin(), items_.end(),
                                        [&](const Item& item) { return Same(item.file.path, other.path); });
      text += changed != items_.end() ? changed->change : Gbk("这次保存不改动它。");
    }
    text += Gbk("\n\n选“是”: 照此保存, 这些文件此后属于 ") + saved + Gbk(", 以后的保存随它改动它们。") +
            Gbk("\n选“否”: 保存路网, 但这些文件保持不变, 以后的保存也不改动它们; 输入的检测数据仍保留在文档中。") +
            Gbk("\n选“取消”: 不保存。");
    const int answer = dialogs.MessageBox(text, caption, Dialogs::kYesNoCancel | Dialogs::kIconWarning);
    if (answer != Dialogs::kIdYes && answer != Dialogs::kIdNo) return false;
    keepOthers_ = answer == Dialogs::kIdNo;
    if (keepOthers_) DropOthers();
  }

  // Under another name, what the file left behind reads changes only when the user says so.
  if (readFrom_.empty() || inPlace_) return true;
  // The positional files first, then signal.txt, then the rest, as a run reads them.
  std::vector<std::string> changes;
  const auto positional = [](const Item& item) { return IsPositional(item.file.kind); };
  for (const Item& item : items_)
    if (item.whose == Whose::kLeftBehind && positional(item))
      changes.push_back(platform::PathText(item.file.path) + Gbk(": ") + item.change);
  // Without a renumbering the plans are written as they would be read back; with one, they name the
  // saved network's ids.
  if (signalBesideReadFrom_ && !(SignalIdsAsSaved(network_) && BytesOf(signalPath_) == SignalFileBytes(network_)))
    changes.push_back(platform::PathText(signalPath_) + Gbk(": ") +
                      Gbk("将写入另存的路网的信号配时(按它的节点和路段编号), 原来的路网将读到它们。"));
  for (const Item& item : items_)
    if (item.whose == Whose::kLeftBehind && !positional(item))
      changes.push_back(platform::PathText(item.file.path) + Gbk(": ") + item.change);
  if (changes.empty()) return true;
  const std::string left = platform::NameText(platform::FileNameOf(readFrom_));
  const std::string saved = platform::NameText(platform::FileNameOf(request_.path));
  std::string text = saved + Gbk(" 与原来的路网 ") + left + Gbk(" 读入同一组输入文件。这次另存为将改动 ") + left +
                     Gbk(" 读入的以下文件:");
  for (const std::string& change : changes) text += "\n" + change;
  text += Gbk("\n\n选“是”: 照此保存, 这些文件此后随 ") + saved + Gbk(", ") + left +
          Gbk(" 将读到上面所说的内容。\n选“否”: 不保存, ") + left +
          Gbk(" 读入的文件保持不变。可以另存到另一个文件夹, 使两个路网各有自己的输入文件。");
  return dialogs.MessageBox(text, caption, Dialogs::kYesNo | Dialogs::kIconWarning | Dialogs::kDefaultButton2) ==
         Dialogs::kIdYes;
}

CNetworkSaveOutcome CNetworkSave::Run() {
  if (!PlanBetweenSaves() || !Ask()) return outcome_;
  // Only now, every question answered, are the folders locked: no other window is kept from saving
  // while a question of this one is up, no lock file stands in a folder while it is (nor after this
  // window dies then), and none ever in a folder the project does not reach.
  platform::FolderLock lock(platform::FolderLock::Mode::kExclusive);
  if (LockReached(lock) && UnchangedWhileAsked()) WriteUnderLock();
  std::vector<std::pair<std::string, int>> kept;
  lock.Release(&kept);
  TellKeptLocks(kept);
  return outcome_;
}

bool CNetworkSave::PlanBetweenSaves() {
  // What the plan reads is read while no other window's save is under way there: the folders held
  // shared, as an open holds them (no lock file, no other window's plan held back), and let go
  // before the first question.
  platform::FolderLock reading(platform::FolderLock::Mode::kShared);
  std::vector<std::string> folders{platform::FolderToOpen(request_.path)};
  if (Same(request_.documentPath, request_.networkPath)) folders.push_back(platform::FolderToOpen(request_.networkPath));
  std::string busy;
  if (LockProjectFolders(reading, folders, busy)) {
    Survey();
    // A save of this window left files half done where this one writes: said before anything is asked.
    if (LockProjectFolders(reading, FoldersToLock(), busy)) busy = HalfDoneSavesText(WrittenFolders());
  }
  if (busy.empty()) return FilesReadStillPair() && Plan();
  outcome_.message = reading.BusyFolder().empty() ? Gbk("没有保存, ") + busy : Gbk("没有保存, 原来的文件保持不变: ") + busy;
  return false;
}

std::vector<std::string> CNetworkSave::FoldersToLock() const {
  // The network's folders first, then the input folders their run parameters name, as every writer
  // takes them; of those, the ones the project reaches (a folder the user did not grant is one the
  // save writes nothing into).
  std::vector<std::string> folders{platform::FolderToOpen(request_.path)};
  if (!readFrom_.empty()) folders.push_back(platform::FolderToOpen(readFrom_));
  folders.push_back(target_.InputDirectory);
  folders.push_back(source_.InputDirectory);
  std::erase_if(folders, [&](const std::string& folder) {
    return !targetReach_.Reaches(folder) && (readFrom_.empty() || !sourceReach_.Reaches(folder));
  });
  return folders;
}

bool CNetworkSave::LockReached(platform::FolderLock& lock) {
  std::string busy;
  const bool taken = TakeFolders(lock, FoldersToLock(), busy);
  if (taken && halfDoneSeen_ && !platform::HalfDoneSavesIn(WrittenFolders()).empty()) busy = halfDoneText_;
  else if (taken) return true;
  // Files left half new by an earlier save (no folder was busy) are not "as they were": the problem
  // says what they are.
  outcome_.message = lock.BusyFolder().empty() ? Gbk("没有保存, ") + busy : Gbk("没有保存, 原来的文件保持不变: ") + busy;
  return false;
}

bool CNetworkSave::UnchangedWhileAsked() {
  // Nothing was locked while the questions were up: another window may have saved meanwhile, and
  // every save writes the network file. The files the plan reads are looked at after the
  // renumbering, and planned again where they changed (PlanStillHolds).
  std::string changed;
  if (!platform::SameWrite(platform::StampOf(request_.path), networkFrom_)) changed += "\n" + platform::PathText(request_.path);
  if (!platform::SameWrite(platform::StampOf(signalPath_), signalFrom_)) changed += "\n" + platform::PathText(signalPath_);
  if (changed.empty()) return true;
  outcome_.message = Gbk("没有保存, 原来的文件保持不变: 回答询问期间, 以下文件被另一个窗口或程序改动过:") + changed +
                     Gbk("\n文档中的修改都还保留。请再保存一次, 保存时会按它们现在的内容重新询问。");
  return false;
}

void CNetworkSave::WriteUnderLock() {
  const std::vector<std::pair<std::string, int>> asked = Asked();
  // The save renumbers the network, which the animation's thread steps otherwise.
  if (request_.beginChange && !request_.beginChange()) return;
  const std::string signalBytes = Renumber();
  // Until the files naming elements by id are written, the network names the elements by the ids
  // they hold.
  if (!PlanStillHolds(asked)) return KeepIdsAsFiled(network_, idNamed_);
  const CWriteResult result = CommitPlan(signalBytes);
  if (!result.ok) {
    KeepIdsAsFiled(network_, idNamed_);
    return TellFailed(result);
  }
  Settle(result);
}

std::string CNetworkSave::Renumber() {
  const IdState before = CountIds(network_);
  const std::vector<int> isolated = IsolatedNodeIds(network_);
  std::string signalBytes = PrepareNetworkSave(network_);
  // Written or not, the elements have their new ids from now on.
  owner_.FollowRenumbering(network_, typed_);
  outcome_.renumbered = !(CountIds(network_) == before) || IdsRenumbered(network_);
  if (!isolated.empty() && network_.GetNodeCount() < before.counts[0]) {
    std::vector<int> gone = isolated;
    gone.resize(std::min(gone.size(), static_cast<std::size_t>(before.counts[0] - network_.GetNodeCount())));
    removed_ = RemovedNodesText(gone);
  }
  return signalBytes;
}

std::string CNetworkSave::WithRemoved(std::string text) const {
  return removed_.empty() ? text : text + "\n" + removed_;
}

bool CNetworkSave::PlanStillHolds(const std::vector<std::pair<std::string, int>>& asked) {
  // The numbering the plan foresaw must be the one the network now has, and every file the one the
  // plan read: otherwise the plan is made again from what is there now (on the renumbered network).
  std::vector<std::string> changed = ChangedSincePlanned(PlannedFiles());
  for (int attempt = 0; !(owner_.filed_ == plannedAfter_) || !changed.empty(); ++attempt) {
    if (attempt == 2) {
      outcome_.message = WithRemoved(Gbk("没有保存, 原来的文件保持不变: 以下文件在保存期间一再被另一个程序改动:\n") +
                                     (changed.empty() ? std::string() : platform::PathText(changed.front())) + Gbk("\n请再保存一次。"));
      return false;
    }
    if (!Plan()) {
      outcome_.message = WithRemoved(outcome_.message);
      return false;
    }
    if (Asked() != asked) {
      outcome_.message = WithRemoved(
          Gbk("没有保存, 原来的文件保持不变: 询问期间文件夹中的文件有了变化(另一个程序新建、删除或改动了文件), "
              "上面的询问已不完全。请再保存一次。"));
      return false;
    }
    changed = ChangedSincePlanned(PlannedFiles());
  }
  return true;
}

CWriteResult CNetworkSave::CommitPlan(const std::string& signalBytes) {
  files_.clear();
  files_.reserve(items_.size());
  for (Item& item : items_) files_.push_back(std::move(item.file));
  items_.clear();
  return CommitPlanned(files_, platform::FolderOf(request_.path), [&](platform::AtomicSave& save) {
    // Written whole, but only over the files the save looked at.
    save.Expect(request_.path, networkFrom_);
    save.Expect(signalPath_, signalFrom_);
    AddNetworkSave(save, network_, request_.path, request_.title, signalBytes);
  });
}

void CNetworkSave::TellFailed(const CWriteResult& result) {
  // A positional file the commit left new holds the values for the numbering the elements have
  // now (the network followed it): it pairs with them as it is.
  for (const CPositionalSave::File& file : positional_.files)
    if (follow_ && std::any_of(result.leftNew.begin(), result.leftNew.end(), [&](const std::string& p) { return Same(p, file.path); }))
      owner_.filed_.NoteAligned(file.input, network_);
  outcome_.message = WithRemoved((result.leftNew.empty() ? Gbk("保存失败, 网络未保存, 原来的文件保持不变。\n")
                                                         : Gbk("保存失败, 网络未保存; ") + LeftMixedText(result)) +
                                 result.DescribeForUser());
  if (!result.leftBehind.empty()) outcome_.message += "\n" + result.LeftBehindForUser();
}

void CNetworkSave::Settle(const CWriteResult& result) {
  outcome_.saved = true;
  const std::vector<std::string> notPairing = InputsNotPairing();
  std::vector<CInputFileProblem> kept = SettlePairing();
  if (pceHeld_ || std::any_of(files_.begin(), files_.end(), [](const CPlannedFile& f) { return f.kind == ProjectFile::kPce; }))
    owner_.pceEdit_.reset();
  owner_.signalFolder_ = platform::FolderOf(request_.path);
  owner_.SetNetworkPath(request_.path);
  // What the document knows of the disk now: the files as this save left them.
  owner_.read_.stamps.clear();
  owner_.read_.stamps.emplace_back(request_.path, platform::StampOf(request_.path));
  owner_.read_.stamps.emplace_back(signalPath_, platform::StampOf(signalPath_));
  for (PositionalInput input : kPositionalInputs) {
    const std::string path = InputPathOf(target_, input);
    if (!path.empty()) owner_.read_.stamps.emplace_back(path, platform::StampOf(path));
  }
  TellSaved(result, kept, notPairing);
}

std::vector<CInputFileProblem> CNetworkSave::SettlePairing() {
  // Which files pair with the elements now, whose each file is, what stays typed.
  std::vector<CInputFileProblem> kept = FinishPositionalSave(positional_, network_, owner_.filed_, typed_);
  if (follow_) return kept;
  // The files of the saved file's folder are its own from now on, unless the user kept them as
  // another network's.
  owner_.filed_.NoteAllAligned(network_);
  owner_.foreign_.clear();
  owner_.unpaired_ = {};
  owner_.shapes_ = {};
  if (keepOthers_) {
    for (const OtherFile& other : others_) owner_.foreign_.insert(other.kind);
    if (OthersArePositional()) {
      for (PositionalInput input : kPositionalInputs) owner_.foreign_.insert(KindOf(input));
      if (!typed_.EnteredSensorFlows.empty()) kept.push_back(ForeignInputProblem(target_.InputPath(target_.SensorsFile)));
      if (!typed_.EnteredSpeeds.empty()) kept.push_back(ForeignInputProblem(target_.InputPath("speed.dat")));
    }
  } else if (!positional_.files.empty() && kept.empty()) {
    owner_.observationFile_ = target_.InputPath(target_.SensorsFile);
  }
  return kept;
}

void CNetworkSave::TellSaved(const CWriteResult& result, const std::vector<CInputFileProblem>& kept,
                             const std::vector<std::string>& notPairing) {
  const std::string told = DescribeLeftOut(kept, unwritten_, othersKept_);
  const std::string behind = InputsLeftBehind(notPairing);
  if (!told.empty()) {
    outcome_.message = WithRemoved(behind.empty() ? told : told + "\n" + behind);
  } else if (!removed_.empty() || !behind.empty()) {
    outcome_.message =
        Gbk("网络已保存。\n") + (behind.empty() ? removed_ : removed_.empty() ? behind : behind + "\n" + removed_);
    outcome_.information = true;
  }
  if (const std::string unnamed = UnnamedIdsText(idNamed_); !unnamed.empty()) {
    outcome_.information = outcome_.message.empty() || outcome_.information;
    outcome_.message += (outcome_.message.empty() ? Gbk("网络已保存。\n") : std::string("\n")) + unnamed;
  }
  if (!recoded_.empty()) {
    outcome_.information = outcome_.message.empty() || outcome_.information;
    outcome_.message += (outcome_.message.empty() ? Gbk("网络已保存。\n") : std::string("\n")) + recoded_;
  }
  if (const std::string paths = SettlePathSets(files_); !paths.empty()) {
    outcome_.information = outcome_.message.empty() || outcome_.information;
    outcome_.message += (outcome_.message.empty() ? Gbk("网络已保存。\n") : std::string("\n")) + paths;
  }
  // What the commit could not tidy away is told, and left for the next open to remove.
  if (!result.leftBehind.empty()) {
    outcome_.information = outcome_.message.empty() || outcome_.information;
    outcome_.message += (outcome_.message.empty() ? Gbk("网络已保存。\n") : std::string("\n")) + result.LeftBehindForUser();
  }
}

void CNetworkSave::TellKeptLocks(const std::vector<std::pair<std::string, int>>& kept) {
  if (kept.empty()) return;
  std::string text = Gbk("这次保存用来与其他窗口轮流保存的锁文件未能删除:");
  for (const auto& [file, code] : kept) text += "\n" + platform::PathText(file) + " (" + platform::SystemErrorText(code) + ")";
  text += Gbk("\n本窗口 (以及本程序的其他窗口) 以后的保存和打开会认出它, 不受影响; 在本程序关闭之前, 其他程序和其他电脑上的"
              "保存会等它。本程序关闭后它自动失效, 也可以那时删除它。");
  outcome_.information = outcome_.message.empty() || outcome_.information;
  outcome_.message += (outcome_.message.empty() ? std::string() : std::string("\n")) + text;
}

std::string CNetworkSave::SettlePathSets(const std::vector<CPlannedFile>& files) {
  std::optional<CProjectFiles::PathSetsMade>& made = owner_.pathSets_;
  const std::string path = target_.InputPath("paths.dat");
  const bool removed = std::any_of(files.begin(), files.end(), [](const CPlannedFile& f) {
    return f.kind == ProjectFile::kPathSets && f.remove;
  });
  // Kept: made for the network as saved, which has its ids now.
  if (!removed && made && Same(made->path, path) && platform::SameWrite(made->stamp, platform::StampOf(path))) {
    made->basis = PathSetBasisOf(network_, PathSetIds::kAsTheyAre);
    return {};
  }
  made.reset();
  return removed ? pathSetsGone_ : std::string();
}

std::vector<std::string> CNetworkSave::InputsNotPairing() const {
  std::vector<std::string> files;
  if (follow_ || readFrom_.empty() || target_.HasParamFile()) return files;
  for (PositionalInput input : kPositionalInputs) {
    const std::string path = InputPathOf(source_, input);
    if (path.empty() || !platform::FileExists(path)) continue;
    const platform::FileStamp* read = owner_.read_.Find(path);
    const bool written = read == nullptr || !platform::SameWrite(*read, platform::StampOf(path));
    if (written || owner_.IsUnpaired(input) || owner_.IsForeign(KindOf(input)) || !owner_.filed_.IsAligned(input, network_))
      files.push_back(path);
  }
  return files;
}

std::string CNetworkSave::InputsLeftBehind(const std::vector<std::string>& notPairing) const {
  // Saved into a project of its own (its run parameters there name the inputs to read), the
  // network takes that project's inputs, about which the save asked.
  if (follow_ || readFrom_.empty() || target_.HasParamFile()) return {};
  // The run inputs of the network read, each where a run of the one saved looks for it.
  std::vector<std::pair<std::string, std::string>> inputs{
      {source_.HasParamFile() ? source_.GetParamFilePath() : std::string(), target_.GetParamFilePath()}};
  for (const char* name : {"demand.dat", "truck_demand.dat", "varcov.dat", "fmatrix.dat", "speed.dat", "est_lg_flow.dat",
                           "socioeco.dat"})
    inputs.emplace_back(source_.InputPath(name), target_.InputPath(name));
  for (std::string CDtaParams::*key :
       {&CDtaParams::SensorsFile, &CDtaParams::HistTTFile, &CDtaParams::BehParamFile, &CDtaParams::IncidentFile})
    inputs.emplace_back(source_.InputPath(source_.*key), target_.InputPath(target_.*key));
  std::string names;
  std::string other;
  std::string renamed;
  const auto among = [](const std::vector<std::string>& paths, const std::string& path) {
    return std::any_of(paths.begin(), paths.end(), [&](const std::string& p) { return Same(p, path); });
  };
  for (const auto& [from, to] : inputs) {
    if (from.empty() || to.empty() || !platform::FileExists(from) || platform::FileExists(to)) continue;
    std::string& list = among(notPairing, from) ? other : among(idNamedBehind_, from) ? renamed : names;
    list += (list.empty() ? "" : ", ") + platform::NameText(platform::FileNameOf(from));
  }
  const std::string saved = platform::NameText(platform::FileNameOf(request_.path));
  std::string text;
  if (!names.empty())
    text = Gbk("另存到的文件夹中没有原来的路网的以下输入文件, ") + saved + Gbk(" 的运行读不到它们 (它们仍在 ") +
           platform::PathText(source_.InputDirectory) + Gbk("); 需要时请把它们复制到 ") +
           platform::PathText(target_.InputDirectory) + Gbk(":\n") + names;
  // Their values stand by position for another numbering than the network saved: copied, they
  // would give its sensors and lane groups values of others.
  if (!other.empty())
    text += (text.empty() ? std::string() : std::string("\n")) + Gbk("以下文件 (在 ") +
            platform::PathText(source_.InputDirectory) +
            Gbk(") 按另一个编号排列 (本窗口读入之后被另一个窗口或程序的保存改写, 或按原来的路网的编号, 而另存的路网已重新编号), 与 ") +
            saved + Gbk(" 的检测器或车道组不对应, 复制过去会把数据配给别的检测器或车道组, 请不要复制它们:\n") + other;
  // They name zones, links or segments by the ids of the network read, which the save numbered anew.
  if (!renamed.empty())
    text += (text.empty() ? std::string() : std::string("\n")) + Gbk("以下文件 (在 ") +
            platform::PathText(source_.InputDirectory) + Gbk(") 按原来的路网的编号指明小区、节点连接或节段, 而 ") + saved +
            Gbk(" 已重新编号, 照原样复制过去它们会指别的小区、节点连接或节段, 请不要复制它们:\n") + renamed;
  return text;
}

std::vector<std::string> CNetworkSave::SharedFollowing() const {
  std::vector<std::string> files;
  const std::string own = RealPath(platform::FolderToOpen(request_.path));
  const auto editedThere = [&](const std::string& path) {
    return std::any_of(otherThere_.begin(), otherThere_.end(), [&](const OtherThere& there) {
      return std::any_of(there.edited.begin(), there.edited.end(), [&](const std::string& p) { return Same(p, ShownPath(path)); });
    });
  };
  for (const Item& item : items_) {
    if (!item.follows || item.whose != Whose::kOwn) continue;
    // Named already: as a file of another network's project's folder, or as a link out of the
    // project's folders the user let the save write through.
    if (editedThere(item.file.path) ||
        std::any_of(outside_.begin(), outside_.end(), [&](const COutsideTarget& t) { return Same(t.path, item.file.path); }) ||
        std::any_of(agreedOutside_.begin(), agreedOutside_.end(), [&](const std::string& p) { return Same(p, item.file.path); }))
      continue;
    // Where it is written: through a link, the folder it leads to.
    const std::string real = platform::SaveTargetOf(platform::ToLocalPath(item.file.path));
    if (!platform::Within(RealPath(platform::FolderToOpen(real)), own)) files.push_back(item.file.path);
  }
  return files;
}

bool CNetworkSave::AskSharedNumbering() {
  const std::vector<std::string> files = SharedFollowing();
  if (files.empty()) return true;
  std::vector<std::string> folders;
  for (const std::string& file : files) {
    // Where it is written: through a link, the folder it leads to.
    const std::string folder = RealPath(platform::FolderToOpen(platform::SaveTargetOf(platform::ToLocalPath(file))));
    if (std::none_of(folders.begin(), folders.end(), [&](const std::string& f) { return Same(f, folder); }))
      folders.push_back(folder);
  }
  // The elements whose numbering the files follow: by position the sensors or lane groups, by id
  // the zones, links or segments.
  std::string elements;
  bool byPosition = false;
  bool byId = false;
  for (const Item& item : items_) {
    if (std::none_of(files.begin(), files.end(), [&](const std::string& f) { return Same(f, item.file.path); })) continue;
    const std::string named = Gbk(item.named != nullptr ? item.named : "检测器或车道组");
    (item.named != nullptr ? byId : byPosition) = true;
    if (elements.find(named) == std::string::npos) elements += (elements.empty() ? "" : Gbk("、")) + named;
  }
  std::string text = elements + Gbk("的编号有变化, 这次保存将按新的编号改写以下文件夹中") +
                     Gbk(byId ? (byPosition ? "按位置或按编号与它们对应的文件, " : "按编号指明它们的文件, ")
                              : "按位置排列数据的文件, ") +
                     Gbk("它们不在本路网的文件夹 ") + platform::PathText(platform::FolderToOpen(request_.path)) + Gbk(" 中:");
  for (const std::string& folder : folders) text += "\n" + platform::NameText(folder);
  text += Gbk("\n将改写的文件:");
  for (const std::string& file : files) text += "\n" + platform::PathText(file);
  text += Gbk("\n读入这些文件的其他路网 (与本路网共用这个输入文件夹的路网) 将与它们不再对应: 它们的") + elements +
          Gbk("将读到别的") + elements + Gbk("的数据。") +
          Gbk("\n\n选“是”: 照此保存。\n选“否”: 不保存, 所有文件保持不变。要使本路网有自己的输入文件, 可以把它另存到另一个文件夹, "
              "并在运行参数中使用那里的输入文件。");
  if (platform::UserDialogs().MessageBox(text, Gbk("提示"),
                                         Dialogs::kYesNo | Dialogs::kIconWarning | Dialogs::kDefaultButton2) ==
      Dialogs::kIdYes)
    return true;
  // 否: what was left as it was and what the user can do, as every other question's 否 says it.
  outcome_.message = Gbk("没有保存, 路网文件和其他文件都保持不变: 按你的选择, 没有按新的编号改写以下文件夹中的文件:");
  for (const std::string& folder : folders) outcome_.message += "\n" + platform::NameText(folder);
  outcome_.message += Gbk("\n文档中的修改都还保留。要保存, 可以再保存一次并在询问时选“是” (读入这些文件的其他路网将与它们不再对应); "
                          "要使本路网有自己的输入文件, 可以把它另存到另一个文件夹, 并在运行参数中使用那里的输入文件。");
  return false;
}

std::vector<const CPositionalSave::Unclaimed*> CNetworkSave::UnclaimedDropped() const {
  std::vector<const CPositionalSave::Unclaimed*> dropped;
  for (const CPositionalSave::Unclaimed& unclaimed : positional_.unclaimed)
    if (std::any_of(items_.begin(), items_.end(),
                    [&](const Item& item) { return item.follows && Same(item.file.path, unclaimed.path); }))
      dropped.push_back(&unclaimed);
  return dropped;
}

bool CNetworkSave::AskUnclaimed() {
  const std::vector<const CPositionalSave::Unclaimed*> dropped = UnclaimedDropped();
  if (dropped.empty()) return true;
  std::string lines;
  for (const CPositionalSave::Unclaimed* unclaimed : dropped) {
    const bool groups = CFiledPositions::OfLaneGroups(unclaimed->input);
    const bool variances = unclaimed->input == PositionalInput::kVariances;
    lines += "\n" + platform::PathText(unclaimed->path) + Gbk(": 位置 ") + ListedNumbers(unclaimed->positions, unclaimed->total) +
             Gbk(variances ? " 的方差" : " 的数值 (每个数据块中)") + Gbk("不属于任何") + Gbk(groups ? "车道组" : "检测器");
  }
  const std::string text =
      Gbk("这次保存将按新的编号 (列表中的次序 0, 1, 2 ...) 改写按位置排列数据的文件。读入的路网文件中没有这些位置的编号, "
          "以下数值不属于任何检测器或车道组, 改写后将被删去:") +
      lines +
      Gbk("\n\n选“是”: 照此保存, 删去这些数值。\n选“否”: 不保存, 所有文件保持不变。要保留这些数值, 可以先使路网文件中"
          "检测器或车道组的编号与这些位置对应 (例如在文本编辑器中改正编号), 或把这些数值移到对应的位置, 再打开路网并保存。");
  if (platform::UserDialogs().MessageBox(text, Gbk("提示"),
                                         Dialogs::kYesNo | Dialogs::kIconWarning | Dialogs::kDefaultButton2) ==
      Dialogs::kIdYes)
    return true;
  outcome_.message = Gbk("没有保存, 路网文件和其他文件都保持不变。按你的选择, 以下文件中不属于任何检测器或车道组的数值保留在文件中:") + lines;
  return false;
}

CNetworkSaveOutcome CProjectFiles::SaveNetwork(const CNetworkSaveRequest& request, CTrafficNetwork& network,
                                               CObservationTables& typed) {
  CNetworkSave save(*this, request, network, typed);
  return save.Run();
}

}  // namespace session
