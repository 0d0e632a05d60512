#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "dtainput/InputFolderWriter.h"
#include "netfiles/WriteResult.h"
#include "network/TrafficNetworkContents.h"
#include "paths/PathSetBasis.h"
#include "platform/FileStamp.h"
#include "platform/WriteDoor.h"
#include "session/FiledPositions.h"
#include "session/InputPairing.h"
#include "session/SensorInputFiles.h"

class CDtaParams;
class CObservationTables;
class CPathTable;
class CTrafficNetwork;
struct CDemandFileEdits;
namespace session {
class CProjectReach;
}
namespace platform {
class AtomicSave;
class FolderLock;
class TextFileWriter;
}

// The one owner of the files beside a network: it knows every file the network's runs read or its
// saves write, which network each belongs to, and the one editor of each. Every writer (the save
// and Save As, the demand sheet, the run parameters, the PCE table, the typed observations, and a
// run's own files beside its inputs: paths.dat and its backups, the default linktime.dat, the
// Matlab rows of the observations) goes through the same steps:
//
//   (lock   the project's folders, against the writers of other windows, until the commit is done;)
//   plan    what each file becomes, from the file as it is on disk;
//   ask     every question, each naming the files it is about;
//   verify  each file is still the one the plan read; otherwise plan again, or refuse naming it;
//   commit  every file in one journalled transaction: all or none, across a crash too;
//   settle  what the owner and the document know afterwards, and what the user is told.
//
// A file is edited, never regenerated: its editor changes the values that changed and keeps every
// other byte. The network file and signal.txt are the exceptions: the network owns them and writes
// them whole. Files that pair values with elements by position (the observations, the sensor and
// OD-pair variances, the lane-group flows, the OD-pair files) move together with what they pair
// with or not at all.
namespace session {

enum class ProjectFile {
  kNetwork,
  kSignals,         // signal.txt beside the network file
  kPce,             // GradeLengthPCE.dat in the input folder
  kRunParams,       // dtaParam.dat beside the network file
  kDemand,          // demand.dat
  kTruckDemand,     // truck_demand.dat
  kVariances,       // varcov.dat
  kTransition,      // fmatrix.dat
  kSensorFlows,     // the run parameters' SensorsFile (flow.dat)
  kSpeeds,          // speed.dat
  kLaneGroupFlows,  // est_lg_flow.dat
  kPathSets,        // paths.dat in the input folder
  kPathSetsKept,    // paths.dat as it was before the run wrote it anew (paths.dat.bak, ...)
  kLinkTimes,       // linktime.dat in the input folder (HistTTFile), written by a run when missing
  kTravellers,      // socioeco.dat in the input folder
  kIncidents,       // the run parameters' IncidentFile (incident.dat) in the input folder
  kMatlabFlows,     // flow_Matlab.dat beside the sensor-flow file, rewritten by the estimation runs
  kMatlabSpeeds,    // speed_Matlab.dat beside the speed file, likewise
};

// One file a writer changes, as planned from the file on disk.
struct CPlannedFile {
  ProjectFile kind = ProjectFile::kNetwork;
  std::string path;
  platform::FileStamp from;  // the file the plan read (not `exists`: there was none)
  bool remove = false;       // the file goes
  std::string bytes;         // what it becomes
  // Writes what it becomes instead of `bytes` (a large file, written piece by piece).
  std::function<void(platform::TextFileWriter&)> write;
};

// `text` with "\n" line ends, to be written with CR LF ones (as TextFileWriter::Write writes text):
// what a file written whole (never one edited) becomes.
std::function<void(platform::TextFileWriter&)> WriteAsText(std::string text);

// The files of `files` that are no longer the ones their plan read (another program wrote, replaced
// or removed one meanwhile), in plan order.
std::vector<std::string> ChangedSincePlanned(const std::vector<CPlannedFile>& files);

// Writes every file of `files`, and what `extra` opens in the same save, as one journalled
// transaction whose record lies in `journalFolder`.
CWriteResult CommitPlanned(const std::vector<CPlannedFile>& files, const std::string& journalFolder,
                           const std::function<void(platform::AtomicSave&)>& extra = {});

// The files that say whether the network on disk is still the one the document read: the network
// file, its signal.txt and the inputs that pair values with sensors and lane groups by position,
// each stamped before the document read the network (or as the document's last save left it); and
// paths.dat, whose path sets name the network's ids.
struct CFilesRead {
  std::vector<std::pair<std::string, platform::FileStamp>> stamps;
  // paths.dat where the network's runs read it (stamped among the others); empty when not stamped.
  std::string pathSets;

  // The stamp of the file at `path`; nullptr when it was not stamped.
  const platform::FileStamp* Find(const std::string& path) const;
};

// For a commit that failed and could not put every file back (CWriteResult::leftNew): which files
// hold the new contents and which the old ones, and that the next open completes or undoes it
// (GBK, ending in a line break); empty when every file is as it was.
std::string LeftMixedText(const CWriteResult& result);

// What the document asks of a save of its network.
struct CNetworkSaveRequest {
  std::string path;          // the network file to write
  std::string title;         // its [Title]
  std::string documentPath;  // the document's file now (empty: never saved)
  std::string networkPath;   // the network file the document was read from or last saved as
  // The network is about to change (its ids renumbered): the document stops what steps it. False:
  // it may not change now, nothing is saved.
  std::function<bool()> beginChange;
};

struct CNetworkSaveOutcome {
  bool saved = false;
  // The elements' ids changed (the save renumbered them, written or not): what holds the old ids
  // lets go of them.
  bool renumbered = false;
  // What the user is told (GBK), a warning unless `information`; empty: nothing (a save that went
  // as asked, or one the user declined).
  std::string message;
  bool information = false;
};

// What the recovery at an open did (CProjectFiles::RecoverInterruptedSaves).
struct CRecoveryAtOpen {
  // What the user is told (GBK), one line per record found; empty when there was none.
  std::string message;
  bool warning = false;  // something is left undone or untrusted (not only information)
  // The positional inputs (by PositionalInput) that a save of the network file, cut short, left not
  // pairing with it: one holds the save's contents and the other the earlier ones, or either was
  // written since. Until an open finds them paired, the document does not take them as its own.
  std::array<bool, 4> unpaired{};
};

// A positional input that does not pair with the network by its shape (WhyOutOfShape,
// session/InputPairing.h).
struct CUnpairedInput {
  PositionalInput input = PositionalInput::kSensorFlows;
  std::string file;
  std::string why;  // GBK: where and how the shape does not fit, without the file's name
};

// What a writer other than the save did.
struct CFilesWritten {
  bool ok = true;                  // every file it was to change is changed (or there was none)
  bool declined = false;           // the user said no to a question: nothing was written
  std::vector<std::string> written;  // the files changed, in plan order
  std::string problem;             // GBK: why nothing was written (or, `leftMixed`, why not all)
  std::string note;                // GBK: what the user is told of the files written, besides
  // Not ok, and some files hold the new contents all the same (a file could not be put back):
  // `problem` says which.
  bool leftMixed = false;
  // The demand sheet's: OD pairs it appended after the pairs every file lists.
  std::vector<std::pair<int, int>> addedPairs;
};

class CProjectFiles final : public IInputFolderWriter {
 public:
  CProjectFiles() = default;
  // One owner per document: a copy would follow the same project's reach.
  CProjectFiles(const CProjectFiles&) = delete;
  CProjectFiles& operator=(const CProjectFiles&) = delete;

  // ---- what the owner knows ----
  // The network was read from `networkPath`: every file beside it is its own, pairing positions
  // with the ids the file gave, and its signal.txt holds its plans. `read`: those files as they
  // stood before the network was read (StampFilesBeside); a save checks them against the disk.
  void NoteRead(const std::string& networkPath, const CTrafficNetwork& network, CFilesRead read = {});
  // The network file at `networkPath`, its signal.txt and, unless `positional` is false, the
  // positional inputs its run parameters name, stamped now: taken before the network is read.
  // (Read while another window's save was under way, the positional inputs may belong to either
  // side of it: they are left unstamped, which a save takes as changed.)
  static CFilesRead StampFilesBeside(const std::string& networkPath, bool positional = true);
  // The same with the run parameters the caller read (`params`, RunParamsOf).
  static CFilesRead StampFilesBeside(const std::string& networkPath, const CDtaParams& params, bool positional);
  // A new or imported network: no file is its own yet.
  void Clear();
  // After a renumbering of the network by a save, written or not: the positions the files pair
  // with, and the observations typed in, follow their elements.
  void FollowRenumbering(const CTrafficNetwork& network, CObservationTables& typed);

  const CFiledPositions& Filed() const { return filed_; }
  // The file where the document's runs read it belongs to another network: the user kept it so
  // when a Save As asked. Every later save leaves it as it is, and says so.
  bool IsForeign(ProjectFile file) const { return foreign_.count(file) > 0; }
  // The positional inputs of the network's folder that a run would read for elements they do not
  // belong to (a save that renumbered failed or was declined; a file that does not pair,
  // CheckPairing), each with a sentence saying so.
  std::vector<CInputFileProblem> MisalignedInputs(const CDtaParams& params, const CTrafficNetwork& network) const;

  // ---- the pairing of the positional inputs ----
  // Looks at the positional inputs `params` names as they are on disk now, each against the places
  // the document pairs it with (Filed()), by its shape (WhyOutOfShape); a file looked at before and
  // not changed since is not read again. One that does not pair is not the document's aligned
  // input, whatever made it so (an interrupted save, an edit by hand, another network's save): runs
  // are told (MisalignedInputs), the sensor data shows none of its values as the sensors' own
  // (ShownPositionOf), and no save writes into it by position, until a look finds it paired.
  // Returns those that do not pair by their shape. The speed file is looked at on a thread of its
  // own beside the sensor flows (one after the other where no thread can be had).
  std::vector<CUnpairedInput> CheckPairing(const CDtaParams& params) const;
  // What the open says of the positional inputs that pair by their shape, as they are on disk now
  // against the places the document pairs them with (ShapeNote: positions that hold values no
  // element takes, elements without values), each with the file (`why` holds the note).
  std::vector<CUnpairedInput> PositionNotes(const CDtaParams& params, const CTrafficNetwork& network) const;
  // The file of `input` does not pair: by its shape at the last look (CheckPairing), or as an
  // interrupted save left it (NoteUnpaired).
  bool IsUnpaired(PositionalInput input) const;
  // Where the file of `input` holds the values of element `id`, as far as they are the element's
  // own: -1 when it holds none for it, or does not pair with the network.
  int ShownPositionOf(PositionalInput input, int id) const;

  // ---- the PCE table ----
  // PCE系数设定 changed the network's table from `before` to `after`: the next save writes exactly
  // those values into GradeLengthPCE.dat (as an edit of the file; a table whose shape changed, or a
  // file without one, is written whole).
  void NotePceEdited(const std::vector<int>& keysBefore, const CGradeLengthPceTable& before,
                     const std::vector<int>& keysAfter, const CGradeLengthPceTable& after);
  // The network's table holds an edit that GradeLengthPCE.dat does not have yet: a run keeps the
  // table rather than reading the file over it.
  bool HasPceEdit() const { return pceEdit_.has_value(); }

  // ---- the writers ----
  // Saves the network file and everything that goes with it (see ProjectFiles.cpp).
  CNetworkSaveOutcome SaveNetwork(const CNetworkSaveRequest& request, CTrafficNetwork& network,
                                  CObservationTables& typed);
  // 系统参数设置's OK: what changed from `before` to `after` written into dtaParam.dat at `path`,
  // where each key stands in the file as it is now. A missing file is written whole from `after`:
  // so does a run for a folder without one.
  CFilesWritten SaveRunParameters(const std::string& path, const CDtaParams& before, const CDtaParams& after);

  // 需求数据's OK: what the total and the truck page changed, written into demand.dat and
  // truck_demand.dat of `params`' input folder as they are on disk now, every OD pair keeping its
  // position in every file that lists values by pair (varcov.dat after its sensor variances, as
  // many as the network file read gave sensors, or `sensorCount` for a network read from no file;
  // fmatrix.dat): all of them or none. A file of another network is written only after
  // a question that names it.
  CFilesWritten SaveDemandEdits(const CDtaParams& params, int sensorCount, const CDemandFileEdits& total,
                                const CDemandFileEdits& truck);

  // A run's path sets, generated for the destinations paths.dat lacked, written as the input
  // folder's paths.dat at `path` (whole: the file is the runs' own, not the user's). A paths.dat of
  // another network is not written over (the run cannot ask): false, and the sets stay in memory.
  // With `keepAside` (the file there did not fit the network, or could not be read whole), the file
  // as it was is kept in the same commit under the first of paths.dat.bak, paths.dat.bak2, ... that
  // names no file, which `kept` receives: an earlier backup is never written over. A paths.dat that
  // is a link out of the project's folders (the journal's and that of `path`) is not written
  // through: false, and `problem` (GBK) says so. What the sets written were made for is known
  // afterwards (a save keeps the file while the network keeps that basis): the network of the
  // table's routing graph where it generated every set (`generatedWhole`: the file there was not
  // read), or where the sets it read from the file were made for the same.
  bool SavePathSets(const std::string& path, const std::string& journalFolder, const CPathTable& table,
                    bool keepAside = false, std::string* kept = nullptr, std::string* problem = nullptr,
                    bool generatedWhole = false);
  // The paths.dat at `path` is the one the document knows the making of (read with the network or
  // written by one of its runs, unchanged since), made for other links, link ends or closed turns
  // than `network` has now: edits not saved since (a lane connection that opens or closes a turn,
  // a prohibitor) leave its paths taking a turn closed or missing one opened.
  bool PathSetsMadeForOtherTurns(const std::string& path, const CTrafficNetwork& network) const;

  // linktime.dat at `path` (the input folder's; the runs' history by default) with every link's
  // free-flow time in every period (`text`, "\n" line ends), written only when there is none: one
  // there is the user's history and stays. True when it was written; not through a link out of
  // the project's folders (`problem`, GBK, says so).
  bool SaveDefaultLinkTimes(const std::string& path, const std::string& journalFolder, std::string text,
                            std::string* problem = nullptr);

  // The rows for Matlab an estimation run rewrites beside the observation files at every window.
  CWriteResult WriteWhole(File file, const std::string& path,
                          const std::function<void(platform::TextFileWriter&)>& write) override;

  // ---- at open ----
  // Holds the folders of the network file at `networkPath` and of its inputs shared while the
  // document reads them, so that no save of another window starts meanwhile; waits a short while
  // for one under way. Empty when held; otherwise (the save goes on) what the user is told (GBK):
  // the open may read half of that save.
  static std::string HoldForReading(platform::FolderLock& lock, const std::string& networkPath);
  // The same with the run parameters and the reach of the project the caller has.
  static std::string HoldForReading(platform::FolderLock& lock, const std::string& networkPath, const CDtaParams& params,
                                    const CProjectReach& reach);
  // A save into the folder of `networkPath`, or into the input folder its dtaParam.dat names (or the
  // folder of its sensor flows, or where one of its files that is a link really lies), that a crash
  // or a power cut cut short is completed or undone before anything there is read, and what its
  // records claim there goes. Only a record that names the project's own files, by bare name, whole
  // and as written, is acted on; any other is left as it is and told, with what the user can do.
  static CRecoveryAtOpen RecoverInterruptedSaves(const std::string& networkPath);
  // The same with the run parameters and the reach of the project the caller has; `params` is read
  // again where the recovery changed a file (dtaParam.dat among them may have been completed).
  static CRecoveryAtOpen RecoverInterruptedSaves(const std::string& networkPath, CDtaParams& params,
                                                 const CProjectReach& reach);
  // The network was read after a recovery that left these positional inputs unpaired (see
  // CRecoveryAtOpen): runs are told so, and saves write nothing into them by position.
  void NoteUnpaired(const std::array<bool, 4>& unpaired) { unpaired_ = unpaired; }
  // A run of the network in `networkFolder` is about to write (it asked before it began; the door
  // lets nothing else through): a network read from no file (new, imported) is the project of that
  // folder from now on.
  void NoteRunFolder(const std::string& networkFolder);
  // What the project of the files reaches, following it (the open, a Save As, the first run of a
  // network read from no file): the reach the document's operations carry to the write door
  // (platform/WriteDoor.h): a run on the task worker (session::RunGuarded), the writers here on
  // whatever thread calls them, the animation's steps. Nothing of it holds for a write of another
  // operation of the process.
  std::shared_ptr<const platform::IWriteReach> ReachAtWork() const { return reachAtWork_; }

 private:
  struct PceEdit {
    std::vector<int> keysBefore;
    CGradeLengthPceTable before;
    std::vector<int> keysAfter;
    CGradeLengthPceTable after;
  };
  friend class CNetworkSave;

  // The positional inputs of another network, in the order of PositionalInput.
  std::array<bool, 4> PositionalForeign() const;
  // The positional inputs whose shape did not fit the network at the last look (CheckPairing), in
  // the order of PositionalInput.
  std::array<bool, 4> PositionalOutOfShape() const;
  // The questions of the demand sheet's save before its files are written (outside what the project
  // reaches, another network's folder or files): false, and `outcome` says so, when the user said no.
  bool LockAnswered(platform::FolderLock& lock, const std::string& networkFolder, std::vector<std::string> folders,
                    CFilesWritten& outcome) const;
  bool AskDemandFiles(const std::vector<CPlannedFile>& planned, const std::string& networkFolder, CFilesWritten& outcome);
  // The files of `written` that the document keeps stamps of are stamped again: what a writer of
  // the owner committed is the document's own.
  void NoteWritten(const std::vector<std::string>& written);
  // SavePathSets wrote `table`'s sets as `path`, over the file `replaced`: what they were made for.
  void NotePathSetsWritten(const std::string& path, const platform::FileStamp& replaced, const CPathTable& table,
                           bool generatedWhole);
  // What the project of the network read reaches (its folder and grants), or, for a network read
  // from no file, one in `networkFolder`.
  CProjectReach ReachFrom(const std::string& networkFolder) const;
  // The network file read or saved as: the project whose reach the owner's operations carry from
  // now on (`reachAtWork_`).
  void SetNetworkPath(const std::string& networkPath);

  CFiledPositions filed_;
  std::set<ProjectFile> foreign_;
  // The folder whose signal.txt holds this network's plans (read with it or written by a save);
  // empty for a new or imported network.
  std::string signalFolder_;
  // The network file read or last saved as; empty for a new or imported network.
  std::string networkPath_;
  // What the project of the network's files reaches, from the open to the close, and after a Save As
  // the new folder's: each writer of the owner, and each run, writes under it (ReachAtWork).
  std::shared_ptr<platform::FollowingReach> reachAtWork_ = std::make_shared<platform::FollowingReach>();
  // The sensor flow file a save last wrote the typed observations into, when it was not the
  // network's own.
  std::string observationFile_;
  std::optional<PceEdit> pceEdit_;
  CFilesRead read_;
  // The paths.dat the document knows the making of, as the file stood then: read with the network
  // (made for the network as read, as far as anything tells) or written by one of its runs (made for
  // the network the run had). A save keeps it while the network saved has the same basis.
  struct PathSetsMade {
    std::string path;
    platform::FileStamp stamp;
    CPathSetBasis basis;
  };
  std::optional<PathSetsMade> pathSets_;
  // The positional inputs an interrupted save left not pairing with the network file (by
  // PositionalInput).
  std::array<bool, 4> unpaired_{};
  // What the last look at each positional input's shape found (CheckPairing), by PositionalInput.
  struct Shape {
    bool looked = false;
    std::string path;
    platform::FileStamp stamp;
    platform::FileStamp demand;  // varcov.dat's: demand.dat, whose first block counts the OD pairs
    std::size_t extent = 0;
    CInputShape shape;
  };
  // Looked at on the GUI thread only, as the document's commands and its saves run there.
  mutable std::array<Shape, 4> shapes_;
};

// How long a writer or an open waits for another window's save of the same folders before it
// tells the user.
inline constexpr int kOtherSaveWaitMs = 1000;

// Takes `folders` (a project's network folder first, then its input folder) into `lock`, in that
// order; false and `problem` (GBK) when another window's save holds one of them (the lock's
// BusyFolder names it), or, for a writer, when a save of this process left files in them half new
// and half old (BusyFolder empty).
bool LockProjectFolders(platform::FolderLock& lock, const std::vector<std::string>& folders, std::string& problem);
// Why a writer writes nothing into `folders` (GBK): a save of this process left files there half new
// and half old (platform::HalfDoneSavesIn); empty when none did.
std::string HalfDoneSavesText(const std::vector<std::string>& folders);

}  // namespace session
