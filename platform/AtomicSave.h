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
// already replaced are put back from hard-link backups taken just before. Should a file not go
// back (its rename back fails, or there is no backup), nothing more is undone: the commit fails
// with NewTargets() and OldTargets() saying which files hold what, and keeps its record, its
// temporaries and backups for the next recovery, which completes or undoes the save.
//
// A save of several files also survives the end of its process (a crash, a kill, a power cut)
// half way through the renames. Before the first rename, Commit writes a record of the save (the
// journal, "corvane save record 2") into the journal folder and a copy of it into every other
// folder that holds a target, each copy naming all of them: every target, its temporary and
// backup, whether it existed, the temporary's identity (device, inode, size, time of the last
// write), which the target takes over when its rename is done, and the target's identity before
// the save, which its hard-link backup shares. The temporaries, the record and every folder
// involved are synced to the disk before the first rename, the targets' folders after the last
// one; the record goes when the save is done. While the commit runs the process holds an
// exclusive lock (flock) on every copy.
//
// RecoverInterruptedSaves, given the folders of a project, finds the records in them that no live
// process holds and acts on one only when it can only be this program's own record of a save of
// those files:
//  - it is whole, no larger than any save writes, and of this version;
//  - every target, temporary, backup and copy it names lies directly in one of the folders given
//    (its folder resolved, symbolic links and all; no ".." in the path), and none is a symbolic
//    link or anything but a regular file;
//  - every temporary and backup has the name of one of the record's own process (the process id
//    in the record's name) beside its own target, every copy the record's own name;
//  - no target is named twice, the record names itself among its copies, and at least one file it
//    names is on the disk with the identity the record gives it (a sender of a folder cannot know
//    the identities its files get where they are unpacked).
// Otherwise it touches nothing, leaves the record, and says which record and why. A record it acts
// on puts each file right by its identity, checked just before every rename, put-back and removal:
// a target that still is the file backed up and whose temporary is intact may be completed; one
// that has the temporary's identity may be undone from its backup (the backup's identity checked);
// any other (written since the crash, or its pieces gone) is left as it is. The save is completed
// when that leaves every other target new, else undone when that leaves every other one old;
// otherwise nothing is touched, the record stays for a later try, and the result says which files
// are new and which are old. A save of one file needs no record: its one rename replaces the file
// whole or not at all.
//
// On a file system without hard links (link() fails: EPERM, ENOTSUP, EXDEV, ...) no backups are
// taken: a failed or interrupted rename of a file that existed before cannot be undone. The
// recovery can still complete such a save from its record when the temporaries survive.
//
// Leftovers are recognised by their names, ".<file>.tmp-<pid>-<n>" and ".<file>.bak-<pid>-<n>"
// beside each target, ".save-<pid>-<n>.journal" for a record: the recovery removes those of
// processes that no longer run from the folders it is given, keeping those of a process whose
// record it leaves in place. It tells live processes by their ids on this machine, so a folder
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

// The records this process left in place after a commit that could put back only part of its
// files (AtomicSave::NewTargets), in one of `folders` and still there: until a recovery puts them
// right (the next open of their project), their files are half new and half old, and a later save
// of those files would make the record describe files it no longer knows.
std::vector<std::string> HalfDoneSavesIn(const std::vector<std::string>& folders);

// What RecoverInterruptedSaves did with the record of one save.
struct RecoveredSave {
  enum class Outcome {
    Completed,   // every target holds the save's new contents (but those in `changed`)
    Undone,      // every target is back as it was before the save (but those in `changed`); one
                 // that did not exist is gone
    Unfinished,  // neither could be done: `newTargets` hold the save's contents, `oldTargets` the
                 // earlier ones; the record is left in place, with the save's temporaries and
                 // backups, for a later recovery to try again
    Refused,     // the record is not one this program wrote for these folders (see above):
                 // nothing was touched, the record is left in place
    Unreadable,  // the record cannot be read (damaged, or larger than any save writes): nothing
                 // was touched, the record is left in place
  };
  Outcome outcome = Outcome::Completed;
  // The save's files (local paths, symbolic links followed), in the order the save opened them;
  // empty when the record is unreadable or refused.
  std::vector<std::string> targets;
  // Of those, where they stand now: with the save's new contents (a file it removes: gone), as
  // before the save, and neither (written since the crash: left as it is).
  std::vector<std::string> newTargets;
  std::vector<std::string> oldTargets;
  std::vector<std::string> changed;
  // The record's path.
  std::string record;
  // Empty when every file was put right; otherwise, in one line, what could not be done (a file
  // the system would not rename or remove, a temporary or a backup that is gone), or why the
  // record is refused or cannot be read.
  std::string problem;
};

// Puts right the saves that ended half way (their process died) whose records lie in `folders`,
// the folders of one project (the network's folder, the input folder its runs read, the folders
// of its files within them), and removes what saves left there: to be called before anything
// reads those files. A record is acted on only as the comment above says; a record whose save is
// still running (its lock is held, by this process or another) is left alone. Then the
// temporaries, backups and half-written records in those folders of processes that no longer run
// are removed, unless a record left in place (in any of the folders) names their process; those of
// live processes stay. One entry per record found and not running, in the order the records were
// written (the copies of one record count once).
std::vector<RecoveredSave> RecoverInterruptedSaves(const std::vector<std::string>& folders);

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
  PutBack,           // a failed commit puts a replaced target back (or removes one it made).
                     // false: that fails (EIO)
};
// Called at each step of every commit of the process while set; an empty function removes it.
// For tests only: no product code sets it. The return value counts where the step says so.
using SaveFaultHook = std::function<bool(SaveStep step, std::size_t index)>;
void SetSaveFaultHookForTesting(SaveFaultHook hook);

// The changes RecoverInterruptedSaves makes to a target, for tests that make one fail (as in a
// folder that has become read-only). `target` is the target's path as the recovery uses it.
enum class RecoveryStep {
  Rename,   // a temporary renamed onto its target
  PutBack,  // a backup renamed back onto its target
  Remove,   // a target removed (one the save removes, or one it made that goes again)
};
// false: the change fails (EACCES). Called at each change of every recovery of the process while
// set; an empty function removes it. For tests only.
using RecoveryFaultHook = std::function<bool(RecoveryStep step, const std::string& target)>;
void SetRecoveryFaultHookForTesting(RecoveryFaultHook hook);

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
  // success. After a failure nothing of this save is left on disk, unless a target could not be
  // put back (NewTargets()).
  bool Commit();
  // Closes and removes the temporaries; the targets are untouched.
  void Abandon();

  // The file (a target as given to Open, or the record of the save) of the first failure, and its
  // message; empty when none.
  const std::string& FailedTarget() const { return failedTarget_; }
  const std::string& Error() const { return error_; }
  // The system's errno value of the first failure; 0 when none, or when the caller marked it.
  int ErrorCode() const { return errorCode_; }
  // After a failed commit that could not put every target back: the targets (as given) that hold
  // the new contents, and the others, which hold the old ones. Both empty when every target is as
  // it was. The record stays for the next recovery then.
  const std::vector<std::string>& NewTargets() const { return newTargets_; }
  const std::vector<std::string>& OldTargets() const { return oldTargets_; }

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
  std::vector<std::string> newTargets_;
  std::vector<std::string> oldTargets_;
  std::string failedTarget_;
  std::string error_;
  int errorCode_ = 0;
  bool finished_ = false;
};

}  // namespace platform
