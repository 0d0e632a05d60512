#pragma once

#include "platform/FileStamp.h"
#include "platform/TextFile.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Saves several files together or not at all. Each target is first written to a temporary
// file in the target's own folder; Commit renames them all into place only when every one was
// opened, written and closed without error. On any failure the temporaries are removed, the
// previous files stay as they were, and FailedTarget()/Error() say which file failed and why.
//
//   platform::AtomicSave save;
//   save.SetJournalFolder(networkFolder);  // optional: where the save's record goes
//   WriteSignals(save.Open(folder + "/signal.txt"));
//   WriteNetwork(save.Open(path));
//   if (!save.Commit()) report(save.FailedTarget(), save.Error());
//
// Targets are replaced one by one by rename; should a rename fail half way, the targets
// already replaced are put back from hard-link backups taken just before.
//
// A save of several files also survives the end of its process (a crash, a kill, a power cut)
// half way through the renames. Before the first rename, Commit writes a record of the save (the
// journal) into the journal folder: every target, its temporary and backup, whether it existed,
// and the temporary's device and inode numbers, which the target takes over when its rename is
// done. The temporaries, the record and every folder involved are synced to the disk before the
// first rename, the targets' folders after the last one; the record goes when the save is done.
// While the commit runs the process holds an exclusive lock (flock) on the record. The next
// RecoverInterruptedSaves on that folder finds a record no live process holds and puts its files
// right: it completes the save when each target is replaced or its temporary is still there
// intact, and undoes it from the backups otherwise. A save of one file needs no record: its one
// rename replaces the file whole or not at all.
//
// On a file system without hard links (link() fails: EPERM, ENOTSUP, EXDEV, ...) no backups are
// taken: a failed or interrupted rename of a file that existed before cannot be undone, and that
// file keeps its new contents while the others keep their old ones. The recovery can still
// complete such a save from its record when the temporaries survive.
//
// Leftovers are recognised by their names, ".<file>.tmp-<pid>-<n>" and ".<file>.bak-<pid>-<n>"
// beside each target, ".save-<pid>-<n>.journal" for a record: the recovery removes those of
// processes that no longer run. It tells live processes by their ids on this machine, so a folder
// saved into from two machines at once (a network share) is not swept from either.
//
// A replaced file keeps its permission bits (a private or a shared file stays so), and a target
// that is a symbolic link is saved through: the file it leads to is replaced, the link stays. A
// file without write permission (IsWriteProtected) is not replaced: the save fails on it, as on a
// folder it cannot write into, and leaves every target as it was.
namespace platform {

// The file a save to `localPath` replaces: the path itself, or, when it is a symbolic link, the
// file the link leads to, followed link by link (a relative link counts from the link's own
// folder). A link that leads to no file yet gives the path it names, so the save creates it.
std::string SaveTargetOf(const std::string& localPath);
// Whether the file at `localPath` exists and may not be written: no write bit in its mode (which
// holds for every user, root as well), or no write access for this process. `code` receives the
// errno value that says so (EACCES for the mode).
bool IsWriteProtected(const std::string& localPath, int* code = nullptr);
// Gives the new file `replacement` the permission bits of `target`. True when done or when the
// target does not exist (the new file keeps its own).
bool KeepPermissions(const std::string& target, const std::string& replacement);

// What RecoverInterruptedSaves did with the record of one save.
struct RecoveredSave {
  enum class Outcome {
    Completed,   // every target now holds the save's new contents
    Undone,      // every target is back as it was before the save (one that did not exist is gone)
    Unreadable,  // the record cannot be read: nothing was touched, the record is left in place
  };
  Outcome outcome = Outcome::Completed;
  // The save's files (local paths, symbolic links followed), in the order the save opened them;
  // empty when the record is unreadable.
  std::vector<std::string> targets;
  // The record's path.
  std::string record;
  // Empty when every file was put right; otherwise, in one line, what could not be done: a file
  // that existed before and has no backup to be put back from, or a file the system would not
  // rename or remove. In the latter case the record stays, with the save's temporaries and
  // backups, for the next recovery to try again.
  std::string problem;
};

// Puts right the saves that ended half way (their process died) whose records are in `folder`,
// and removes what saves left there: to be called before anything reads the files of a save
// that keeps its records in `folder`. A record whose save is still running (its lock is held,
// by this process or another) is left alone. Then the temporaries, backups and half-written
// records in `folder` of processes that no longer run are removed, unless a record left in place
// names their process; those of live processes stay. A save that died before its record was in
// place never touched its targets: it leaves only such files, beside each target (so in other
// folders too, which their own call sweeps). One entry per record found and not running, in the
// order of the records' names.
std::vector<RecoveredSave> RecoverInterruptedSaves(const std::string& folder);

// The steps of AtomicSave::Commit, in their order, for tests that make one fail or end the process
// there. `index` is the target's (in the order opened) where a step concerns one, 0 otherwise.
enum class SaveStep {
  TemporaryWritten,  // the temporary is written and synced. false: the write fails (EIO)
  BackupLink,        // before the hard-link backup of a target that exists. false: link() fails
                     // as on a file system without hard links (EPERM): no backup
  RecordWritten,     // the record is written and synced under its temporary name. false: the
                     // write fails (EIO)
  RecordInPlace,     // the record has its own name and every folder of the save is synced; no
                     // target is replaced yet. false: the folders' sync fails (EIO)
  Rename,            // before a target's rename. false: the rename fails (EIO)
  Renamed,           // after a target's rename
  TargetsSynced,     // every target replaced and its folder synced; the record is still there
  RecordRemoved,     // the record is removed and its folder synced; the backups are still there
};
// Called at each step of every commit of the process while set; an empty function removes it.
// For tests only: no product code sets it. The return value counts where the step says so.
using SaveFaultHook = std::function<bool(SaveStep step, std::size_t index)>;
void SetSaveFaultHookForTesting(SaveFaultHook hook);

class AtomicSave {
 public:
  AtomicSave() = default;
  ~AtomicSave();  // abandons the save unless it was committed
  AtomicSave(const AtomicSave&) = delete;
  AtomicSave& operator=(const AtomicSave&) = delete;

  // A writer on a new temporary file for the target. When the temporary cannot be created
  // the failure is recorded and the writer returned is closed (it ignores writes), so the
  // caller can write on and learn of the failure from Commit. The reference stays valid
  // until this object is destroyed. Each target may be opened once.
  TextFileWriter& Open(const std::string& targetPath);

  // The folder that takes the save's record (see above): by default the folder of the first target
  // opened. Saves whose files belong together keep their records in one folder, where the
  // recovery looks for them.
  void SetJournalFolder(const std::string& folder);

  // The target goes with the save: Commit removes it once every other target is in place, and a
  // failure or an interrupted save puts it back with the others (from its hard-link backup). A
  // target that does not exist is nothing to remove. Each target is opened or removed once.
  void Remove(const std::string& targetPath);

  // The target must still be the file `stamp` describes (which file it is, its size and the time
  // of its last write; `stamp.exists` false: no file there) when the commit replaces or removes
  // it: checked just before the first rename, once the save's record is in place. Otherwise the
  // commit fails on that target with ESTALE and leaves every target as it was. A target opened
  // or removed without one is not checked.
  void Expect(const std::string& targetPath, const FileStamp& stamp);

  // Records a failure found by the caller (say, data it could not write); Commit then fails.
  void MarkFailed(const std::string& targetPath, const std::string& error);

  // Closes every writer and, when all succeeded, moves every file into place. True on
  // success. After a failure nothing of this save is left on disk.
  bool Commit();
  // Closes and removes the temporaries; the targets are untouched.
  void Abandon();

  // The target (as given to Open) of the first failure, and its message; empty when none.
  const std::string& FailedTarget() const { return failedTarget_; }
  const std::string& Error() const { return error_; }
  // The system's errno value of the first failure; 0 when none, or when the caller marked it.
  int ErrorCode() const { return errorCode_; }

 private:
  struct Entry {
    std::string target;       // as given
    std::string localTarget;  // the file replaced: local path, symbolic links followed
    std::string temporary;  // empty when it could not be created, or for a removal
    std::unique_ptr<TextFileWriter> writer;
    bool remove = false;  // the target goes
  };

  void RecordFailure(const std::string& target, const std::string& error, int code);
  bool Succeeded() const { return failedTarget_.empty() && error_.empty(); }

  std::vector<Entry> entries_;
  struct Expected {
    std::string target;       // as given
    std::string localTarget;  // local path, symbolic links followed
    FileStamp stamp;
  };

  // The first target that is no longer the file its caller stamped, as given; empty when none.
  const std::string* ChangedTarget() const;

  std::vector<Expected> expected_;
  std::string journalFolder_;  // local path; empty: the first target's folder
  std::string failedTarget_;
  std::string error_;
  int errorCode_ = 0;
  bool finished_ = false;
};

}  // namespace platform
