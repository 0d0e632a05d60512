#pragma once

#include "platform/FileStamp.h"
#include "platform/TextFile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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
// with NewTargets() and OldTargets() saying which files hold what, and keeps its records, its
// temporaries and backups for the next recovery, which completes or undoes the save.
//
// Everything a commit needs from its first rename on (the names, the folders held open, the text
// of a record rewritten, the room for what it will tell) is made before that rename: from there
// until every target stands as the commit says (all new, all put back, or kept half done with its
// records), it takes no memory, so that a system refusing memory meets it before anything is
// replaced or once all is settled, never in between. Only the telling (Error(), LeftBehind()...)
// takes memory then; should that be refused, TargetsAsTheyWere() still says where the targets
// stand.
//
// A save is tied together by a random identifier, which every file it leaves beside the targets
// carries in its name: ".<name>.tmp-<id>" (the temporary), ".<name>.bak-<id>" (the backup),
// ".save-<id>.journal" (the record). Each folder the save touches gets a record of its own as soon
// as the save opens a file there (a claim, while the temporaries are written: the side files with
// its identifier are its own, nothing is replaced yet). A save of several files, before its first
// rename, makes each of those records whole ("corvane save record 4"): the files of that folder by
// their bare names, what each holds new (its temporary's size and checksum, computed as it was
// written) and held before (its backup's, read once), the other parts' files by those contents
// alone, and a checksum of the record itself. The
// journal folder's record (SetJournalFolder; by default the folder of the first target) is part 1
// of the save and decides for the others, which the recovery finds by the identifier alone. The
// temporaries, the records and every folder involved are synced before the first rename, the
// targets' folders after the last one (a failure there fails the commit and keeps the records);
// the records go when the save is done. A save of one file keeps only its claim: its one rename
// replaces the file whole or not at all.
//
// While the save runs, the process holds an exclusive lock (flock) on each of its records; on a
// file system without locks the record's host, boot and process tell whether it is live.
//
// What a save leaves once it is done or abandoned (its backups, temporaries, records) is removed
// and each removal checked, as the recovery checks its own. Should the system keep one (a folder
// made read-only meanwhile), the commit's outcome stands and LeftBehind() names it; the records stay
// and say that nothing is to be completed or undone (the deciding one renamed ".done", or, where
// even that fails, rewritten in place as a claim), so that the next recovery removes what is left
// without a word, never telling of a save cut short that was not. Where even the rewrite fails (or
// cannot be made durable), UnsettledRecord() names the record. Just before its first rename a
// commit also checks that the lock files this process made for its folders (FolderLock, on a file
// system without flock) are still its own; one taken over by another writer fails it
// (kLockTakenOver) with every target as it was.
//
// RecoverInterruptedSaves, given the folders of a project and the names of the project's own files,
// acts on a save whose records it finds there only when every record is whole (its checksum), of
// this version, names only files of its own folder, by bare name, and only the project's files, and
// the part that decides is found. A file is recognised by its contents: a target that holds the
// save's new contents is done, one that holds the old contents can be completed from its intact
// temporary; one that holds neither was changed since and is left as it is. Otherwise it touches
// nothing, leaves the records, and says which and why. It removes only the side files that a record
// in the same folder claims, by the identifier in their names.
//
// On a file system without hard links (link() fails: EPERM, ENOTSUP, EXDEV, ...) no backups are
// taken: a failed or interrupted rename of a file that existed before cannot be undone. The
// recovery can still complete such a save from its record when the temporaries survive.
//
// A replaced file keeps its permission bits (a private or a shared file stays so) and its extended
// attributes (those the system lets this process set), and a target
// that is a symbolic link is saved through: the file it leads to is replaced, the link stays, and
// the record goes into the folder where that file lies. A file without write permission
// (IsWriteProtected) is not replaced: the save fails on it, as on a folder it cannot write into, and
// leaves every target as it was.
//
// A temporary is known by the descriptor the save holds from its creation on, never by its name
// alone: its permission bits are set, its contents read and its sync made through that descriptor,
// and before the first rename, again just before its own rename and once more after it, its name
// is looked at without following a link. Should another account that may write in the folder (a
// group share) have put a link or another file under the temporary's name, the commit fails
// (kTemporarySwapped) and puts back what it replaced: no file elsewhere changes its bytes or its
// mode through a save, and no planted file takes a target's place. So it is with the temporaries
// others write by their paths (OpenAside): the save makes each and holds it from then on; a save of
// this process that puts a file of its own in place of one (a run writes some of its outputs by a
// save of their own) hands its temporary, held since its creation, over to it.
namespace platform {

// The file a save to `localPath` replaces: the path itself, or, when it is a symbolic link, the
// file the link leads to, followed link by link (a relative link counts from the link's own
// folder). A link that leads to no file yet gives the path it names, so the save creates it.
std::string SaveTargetOf(const std::string& localPath);
// Whether the file at `localPath` exists and may not be written: no write bit in its mode (which
// holds for every user, root as well), or no write access for this process. `code` receives the
// errno value that says so (EACCES for the mode).
bool IsWriteProtected(const std::string& localPath, int* code = nullptr);
// Gives the new file open at `replacement` (a descriptor the write door opened) the permission bits
// and the extended attributes of `target`: through the descriptor, never by a name, which another
// account that may write in the folder could have made a link to a file elsewhere meanwhile. An
// attribute the system lets no process like this one set (another's namespace: EPERM, EACCES), or
// a file system without them, is passed over. True when done or when the target does not exist (the
// new file keeps its own); otherwise false with errno.
bool KeepPermissions(const std::string& target, int replacement);

// The errno-like value of a commit whose temporary file was no longer the file the save wrote by
// the time it was to replace its target (another account that may write in the folder put a link
// or another file under its name): nothing is replaced with it.
inline constexpr int kTemporarySwapped = 0x5453;

// The records this process left in place after a commit that could put back only part of its
// files (AtomicSave::NewTargets), in one of `folders` and still there: until a recovery puts them
// right (the next open of their project), their files are half new and half old, and a later save
// of those files would make the record describe files it no longer knows.
std::vector<std::string> HalfDoneSavesIn(const std::vector<std::string>& folders);

// What RecoverInterruptedSaves did with the records of one save.
struct RecoveredSave {
  enum class Outcome {
    Completed,   // every target holds the save's new contents (but those in `changed`)
    Undone,      // every target is back as it was before the save (but those in `changed`); one
                 // that did not exist is gone
    Unfinished,  // neither could be done: `newTargets` hold the save's contents, `oldTargets` the
                 // earlier ones; the records are left in place, with the save's temporaries and
                 // backups, for a later recovery to try again
    Refused,     // the record is not one the recovery may act on (`why`): nothing was touched,
                 // the record is left in place
    Unreadable,  // the record cannot be read (`why`): nothing was touched, it is left in place
    Running,     // on a file system without locks, the save may still run (a process of this
                 // machine that started before the record was written, or another machine within
                 // the hour): nothing was touched; `runningOn` says where, `written` when
    EmptyRemoved,  // a record of this program's name and of this user's, left empty: its save ended
                   // as it began to write it, before anything was replaced. It was removed with the
                   // side files of its save beside it (`sideFiles`); kNotTidied when the system kept
                   // one (`detail`, `code`: the record stays for a later recovery)
  };
  // Why a record is refused or cannot be read, or why a save is left unfinished.
  enum class Why {
    kNone,
    // Refused:
    kNamesAPath,        // a file name with '/' (or none): `detail` is the name
    kNotAProjectFile,   // a name that is not one of the project's files: `detail`
    kNamedTwice,        // a file named twice: `detail`
    kOtherPartMissing,  // the record that decides (part 1), or one of the parts it counts, is not
                        // in the folders given: the save's files elsewhere cannot be seen
    kPartsDisagree,     // its parts do not fit together (two of one part, a part past the count)
    kEarlierVersion,    // a record of an earlier version of the program
    kNameMismatch,      // the identifier in its name is not the one it holds
    kNothingMatches,    // none of the files it names holds what it says, nor any side file
    // Unreadable:
    kNotARecord,        // a file under a record's name that holds no record
    kDamaged,           // a record not whole or not as written (its checksum does not match)
    kTooLarge,          // larger than any save writes
    kNoAccess,          // the system refused to open it: `code` (EACCES, ...)
    kFolderNotListed,   // not a record: the folder `record` could not be listed (`code`), so the
                        // records in it, if any, were not looked at
    // Unfinished:
    kPiecesGone,        // a temporary needed to complete and a backup needed to undo are gone
    kChangeFailed,      // the system refused a rename or removal: `detail` the file, `code`
    kNotSynced,         // the changes could not be made durable (a folder's sync failed): `detail`
                        // the folder, `code`; the files are as told, the records stay
    kNotTidied,         // a side file or record could not be removed: `detail`, `code`
  };
  Outcome outcome = Outcome::Completed;
  Why why = Why::kNone;
  std::string detail;
  int code = 0;
  // The save's files (local paths), in the order its records name them; for a refused record, the
  // files it names by bare names in its folder (which it may have left half saved).
  std::vector<std::string> targets;
  // Of those, where they stand now: with the save's new contents (a file it removes: gone), as
  // before the save, and neither (written since the crash: left as it is). Said of a refused record
  // too, from what it claims; an unreadable one says nothing.
  std::vector<std::string> newTargets;
  std::vector<std::string> oldTargets;
  std::vector<std::string> changed;
  // For an unreadable record: the files whose temporaries or backups carry its identifier beside it
  // (those a save may have left half saved).
  std::vector<std::string> sideOf;
  // For a record refused or unreadable: the temporaries and backups beside it that carry its
  // identifier (what the user may remove once the files are checked).
  std::vector<std::string> sideFiles;
  // For a save that may still run: the host and process of its writer, and when it wrote (the
  // writer's clock, nanoseconds since 1970); `hostIsThis` when that is this machine.
  std::string runningOn;
  long runningPid = 0;
  bool hostIsThis = false;
  std::int64_t written = 0;
  // The save's other parts were found put right already (their records gone, their files all new
  // or all old: the open of a copy of this folder did it), and this part went the same way.
  bool othersSettled = false;
  // For a record refused: the temporaries beside it that hold the save's new contents of a file
  // that still holds the old ones (the only copy of what the save wrote there).
  std::vector<std::string> newerTemporaries;
  // The record's path (the deciding part's when there is one).
  std::string record;
  // Empty when every file was put right; otherwise, in one line of English for a log, what could
  // not be done, or why the record is refused or cannot be read.
  std::string problem;
};

// Whether `folder` holds a file under a save record's name (looked at by name only: nothing is read);
// true too where its files cannot be listed (whether it holds one cannot be told).
bool HoldsSaveRecords(const std::string& folder);

// Whether a bare file name is one of the project's own files: only those a record may name.
using ProjectFileNames = std::function<bool(std::string_view name)>;

// Puts right the saves that ended half way (their process died) whose records lie in `folders`,
// the folders of one project (the network's folder, the input folder its runs read, the folders
// of its files within them and where its linked files really lie), and removes what those saves
// left there: to be called before anything reads those files. A record is acted on only as the
// comment above says; a save still running (a record's lock held, by this process or another, or
// on a file system without locks, a record of this machine's boot whose process runs, or one of
// another machine written within the hour) is left alone. One entry per save found and not running,
// in the order the saves were written (the parts of one save count once); a claim of a save that
// replaced nothing yet is removed with its side files without an entry.
//
// Records of one identifier in different folders count as one save only where they really fit
// together: the same writer (host, boot, process), the same time written and part count, each part
// once. A record never decides, completes, undoes or tidies what lies in another folder unless it
// fits with that folder's record: a ".done" or a claim that fits nothing tidies its own folder's
// side files alone, and what the others leave is refused and told.
//
// A deciding part found without (some of) the parts it counts, whose records are gone (the open
// of a copy of its folder put the save right there and removed them), is put right the way they
// went, told by contents: when the project's files in the other folders given hold the new
// contents of every file the missing parts change, it is completed; when none holds them and the
// files they replace hold their old ones, it is undone; otherwise it is refused and told. Its own
// folder ends as the others, all new or all old, whichever copy was opened first.
std::vector<RecoveredSave> RecoverInterruptedSaves(const std::vector<std::string>& folders,
                                                   const ProjectFileNames& isProjectFile);

// The steps of AtomicSave::Commit, in their order, for tests that make one fail or end the process
// there. `index` is the target's (in the order opened) where a step concerns one, 0 otherwise.
enum class SaveStep {
  TemporaryWritten,  // the temporary is written and synced. false: the write fails (EIO)
  BackupLink,        // before the hard-link backup of a target that exists. false: link() fails
                     // as on a file system without hard links (EPERM): no backup
  RecordWritten,     // every record is written and synced under its temporary name. false: the
                     // write fails (EIO)
  RecordInPlace,     // every record has its own name and every folder of the save is synced; no
                     // target is replaced yet. false: the folders' sync fails (EIO)
  Rename,            // before a target's rename. false: the rename fails (EIO)
  Renamed,           // after a target's rename
  TargetsSynced,     // every target replaced and its folder synced; the records are still there.
                     // false: the sync fails (EIO)
  RecordRemoved,     // the backups and then the records are removed, their folders synced
  PutBack,           // a failed commit puts a replaced target back (or removes one it made).
                     // false: that fails (EIO)
};
// Called at each step of every commit of the process while set; an empty function removes it.
// For tests only: no product code sets it. The return value counts where the step says so.
using SaveFaultHook = std::function<bool(SaveStep step, std::size_t index)>;
void SetSaveFaultHookForTesting(SaveFaultHook hook);

// The changes RecoverInterruptedSaves makes, for tests that make one fail (as in a folder that has
// become read-only). `target` is the path of the file changed (of the folder for Sync).
enum class RecoveryStep {
  Rename,   // a temporary renamed onto its target
  PutBack,  // a backup renamed back onto its target
  Remove,   // a target removed (one the save removes, or one it made that goes again)
  Sync,     // a folder synced after the changes
  Tidy,     // a side file or record of the save removed once it is put right
};
// false: the change fails (EACCES; EIO for Sync). Called at each change of every recovery of the
// process while set; an empty function removes it. For tests only.
using RecoveryFaultHook = std::function<bool(RecoveryStep step, const std::string& target)>;
void SetRecoveryFaultHookForTesting(RecoveryFaultHook hook);

class AtomicSave {
 public:
  AtomicSave();
  ~AtomicSave();  // abandons the save unless it was committed
  AtomicSave(const AtomicSave&) = delete;
  AtomicSave& operator=(const AtomicSave&) = delete;

  // A writer on a new temporary file for the target. When the temporary cannot be created
  // the failure is recorded and the writer returned is closed (it ignores writes), so the
  // caller can write on and learn of the failure from Commit. The reference stays valid
  // until this object is destroyed. Each target may be opened once.
  TextFileWriter& Open(const std::string& targetPath);

  // How a target written aside (below) starts, and what becomes of it when nothing was written.
  enum class Aside {
    kNew,        // the temporary starts empty; where nothing was written the target stays as it is
    kReplacing,  // likewise, but where nothing was written the target goes (it is of no use any more)
    kAddedTo,    // the temporary starts as a copy of the target (empty where there is none), to be
                 // added to
  };
  // A target whose new contents others write by the temporary's path, piece by piece, over a long
  // time (a run's outputs, record by record): the path of its temporary, made now where Open makes
  // it (empty; kAddedTo: as the copy) and held by the save from its creation on, or empty when the
  // save cannot take the target (the failure recorded, as Open records it). Its writers open it by
  // that path and write into it (none removes it: a save of this process that replaces it hands its
  // own temporary over). At the commit the target takes what the temporary holds then, read once
  // for the record; a temporary left empty (nothing written) leaves the target as `aside` says. The
  // target is taken as it is when this is called: where it is a symbolic link the file it leads to
  // is the one replaced, as with Open.
  std::string OpenAside(const std::string& targetPath, Aside aside);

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
  // Whether every target is as it was before the save, with nothing of the save beside it: before
  // Commit, and after a commit that failed and put everything back (or failed before its first
  // rename), also one that an exception left. False once any target holds what the save made.
  bool TargetsAsTheyWere() const { return standing_ == Standing::kAsBefore; }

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
  // What the save could not remove once it was done or abandoned (a backup, a temporary, a record;
  // or the folder whose sync failed), each with the errno value. The commit's outcome stands: what
  // is left stays claimed by a record that tells the next recovery there is nothing to complete or
  // undo, and that recovery removes it without a word.
  const std::vector<std::pair<std::string, int>>& LeftBehind() const { return leftBehind_; }
  // Of those, the save's deciding record when not even it could be made to say that nothing is to
  // be completed or undone (its rename and its rewrite both refused): the next recovery then
  // completes or undoes the save by what its files hold, and tells so. Empty otherwise.
  const std::string& UnsettledRecord() const { return recordUnsettled_; }

 private:
  // The save's records, one in each folder it touches (AtomicSave.cpp).
  class Records;

  struct Entry {
    std::string target;       // as given
    std::string localTarget;  // the file replaced: local path, symbolic links followed
    std::size_t folder = 0;   // of the save's folders (Records)
    std::string temporary;    // empty when it could not be created, or for a removal
    std::string backup;       // empty when none was taken
    std::unique_ptr<TextFileWriter> writer;
    // The temporary, held by the save itself (whatever its caller does with the writer), and which
    // file it is: its mode, contents and sync go through it, and its name is checked against it.
    int held = -1;
    std::uint64_t heldDevice = 0, heldInode = 0;
    bool remove = false;   // the target goes
    bool aside = false;    // the temporary is written by its path, by others (OpenAside)
    Aside unwritten = Aside::kNew;  // what an aside temporary never made does to the target
    bool existed = false;  // the target was there when the commit began
    // What the target holds new (the temporary, checksummed as it was written) and held before
    // (the backup, read once): size and XXH3 checksum.
    std::uint64_t freshSize = 0, freshHash = 0, oldSize = 0, oldHash = 0;
  };

  // A new entry for `targetPath`, with room kept for it in entries_ (Open, OpenAside).
  Entry NewEntry(const std::string& targetPath);

  // Where the targets stand (TargetsAsTheyWere).
  enum class Standing {
    kAsBefore,  // every target as it was, nothing of the save left beside them
    kNew,       // every target holds what the save made
    kHalfDone,  // some do (changed_), or it cannot be told: the records stay for the recovery
  };

  // What the settling of a commit met, noted without memory and told once it is over (Told).
  struct Unsaid {
    enum class What { kNone, kSwapped, kNotReplaced, kNotRemoved, kNotSynced };
    What what = What::kNone;
    std::size_t index = 0;  // of the entry; of the folder (Records) for kNotSynced
    bool atTarget = false;  // kSwapped: found at the target just after its rename
    int code = 0;
  };
  // A file the save could not remove once done or abandoned, noted without memory.
  struct Left {
    const std::string* path;
    int code;
  };

  // The steps of Commit, in their order; each false when the save cannot go on.
  bool FinishTemporaries();
  // An aside temporary whole on the disk, and what it holds; what one left empty does to its target.
  void FinishAside(std::size_t index);
  void TakeBackups();
  bool WriteRecords();
  bool TargetsAsExpected();
  // Everything the settling needs, made before its first rename (the room for what it tells too).
  void ReadyToSettle(bool journaled);
  // From the first rename until every target stands as the commit says: without memory.
  void Settle(bool journaled);
  bool ReplaceTargets();
  bool PutBack();
  bool SyncTargets();
  // The commit ends with every target as it was: what it made goes, and the failure is told.
  bool Abandoned();
  // The commit ends with targets new and old (changed_): its records and side files stay.
  void KeepHalfDone();
  // An exception leaves the commit between its renames (none should: nothing there asks for
  // memory): everything stays for the recovery.
  void KeepForTheRecovery() noexcept;
  // The temporaries and backups go, then the records (each removal made durable with `sync`);
  // what the system keeps is noted in left_ and stays claimed by the records (Records::KeepOver).
  // Without memory.
  void Tidy(bool sync);
  // What the commit noted, told (Error(), LeftBehind(), NewTargets()...): true when it is done.
  bool Told();
  // The first failure of the settling, noted to be told.
  void Note(Unsaid::What what, std::size_t index, int code, bool atTarget = false);
  void NoteLeft(const std::string& path, int code);
  // The folder held open for the entry's files (Records), -1 when none.
  int FolderHeld(const Entry& e) const;
  // The folder of `localTarget` among the save's, its claim made when it is new there; false when
  // the claim cannot be made (recorded as the target's failure).
  bool FolderFor(const std::string& target, const std::string& localTarget, std::size_t& folder);

  void RecordFailure(const std::string& target, const std::string& error, int code);
  bool Succeeded() const { return failedTarget_.empty() && error_.empty() && unsaid_.what == Unsaid::What::kNone; }

  std::vector<Entry> entries_;
  struct Expected {
    std::string target;       // as given
    std::string localTarget;  // local path, symbolic links followed
    FileStamp stamp;
  };

  // The first target that is no longer the file its caller stamped, as given; empty when none.
  const std::string* ChangedTarget() const;
  // Whether `path` (the temporary of `e`, or after its rename the target) is the file the save
  // wrote, looked at without following a link in the folder the save holds; otherwise the failure is
  // noted (kTemporarySwapped). Without memory.
  bool HoldsWhatWasWritten(const Entry& e, std::size_t index, bool atTarget);
  // The descriptors the save holds let go (an aside's hold with them).
  void LetGoOfTemporaries();
  // The temporaries others write (OpenAside), known to the process's other saves by folder and
  // name: one that replaces such a temporary by a file of its own hands that file over (HandOver),
  // and this save takes it before it looks at what it holds (TakeHandedOver).
  void HoldAside(const Entry& e);
  void HandOver(const Entry& e) const;
  void TakeHandedOver(Entry& e);

  std::vector<Expected> expected_;
  std::unique_ptr<Records> records_;
  std::string journalFolder_;  // local path; empty: the first target's folder
  std::vector<std::string> newTargets_;
  std::vector<std::string> oldTargets_;
  std::vector<std::pair<std::string, int>> leftBehind_;
  std::string recordUnsettled_;
  std::string failedTarget_;
  std::string error_;
  int errorCode_ = 0;
  bool finished_ = false;
  // The settling's own, made before its first rename: which targets hold what the save made, what
  // it met, what it could not remove, and the records' places in the process's list of saves left
  // half done (HalfDoneSavesIn).
  std::vector<bool> changed_;
  Unsaid unsaid_;
  std::vector<Left> left_;
  const std::string* unsettled_ = nullptr;
  std::list<std::string> halfDoneReady_;
  Standing standing_ = Standing::kAsBefore;
};

}  // namespace platform
