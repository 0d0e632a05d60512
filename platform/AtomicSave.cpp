#include "platform/AtomicSave.h"

#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/SaveRecord.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

using save_record::AddFolderOf;
using save_record::ErrorText;
using save_record::SideName;
using save_record::StepGoesOn;

namespace {

std::string ErrnoText(const char* what, const std::string& path) { return ErrorText(what, path, errno); }

// For a file its writer no longer holds open (its caller closed it). 0 or the errno value.
int SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int code = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return code;
}

// The folders that take a copy of the record: the journal folder first, then every other folder
// of a target, each once (a folder reached under two names counts once).
std::vector<std::string> RecordFolders(const std::string& journalFolder, const std::vector<std::string>& targetFolders) {
  std::vector<std::string> candidates{journalFolder};
  candidates.insert(candidates.end(), targetFolders.begin(), targetFolders.end());
  std::vector<std::string> folders;
  std::vector<std::pair<dev_t, ino_t>> seen;
  for (std::string& folder : candidates) {
    struct stat st {};
    const bool known = ::stat(folder.c_str(), &st) == 0;
    const std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
    if (std::find(folders.begin(), folders.end(), folder) != folders.end() ||
        (known && std::find(seen.begin(), seen.end(), key) != seen.end()))
      continue;
    if (known) seen.push_back(key);
    folders.push_back(std::move(folder));
  }
  return folders;
}

// The record of one save while it runs, one copy in each of its folders, and the locks on them
// that tell the recovery of another process (or of this one) that the save is live. Each copy is
// written whole under a temporary name, synced and renamed, so that its own name never holds part
// of a record.
class RunningRecord {
 public:
  RunningRecord() = default;
  RunningRecord(const RunningRecord&) = delete;
  RunningRecord& operator=(const RunningRecord&) = delete;
  ~RunningRecord() { Remove(false); }

  // 0 when every copy is in place under its own name, locked; otherwise the errno value, and
  // `failed` names the file that failed (the copies made so far stay until Remove).
  int Write(const std::vector<std::string>& folders, const std::vector<save_record::Entry>& entries, std::string& failed) {
    if (int code = Create(folders, failed); code != 0) return code;
    // Each copy keeps the paths of its own folder from there, so that a folder moved or reached under
    // another name after a crash is still put right.
    for (Copy& copy : copies_) {
      const std::string absoluteFolder = save_record::AbsolutePath(copy.folder);
      save_record::Record record;
      for (const Copy& other : copies_) record.copies.push_back(save_record::PathForRecord(other.final, absoluteFolder));
      record.entries = entries;
      for (save_record::Entry& e : record.entries) {
        for (std::string* path : {&e.target, &e.temporary, &e.backup})
          if (!path->empty()) *path = save_record::PathForRecord(*path, absoluteFolder);
      }
      const std::string text = save_record::Format(record);
      failed = copy.temporary;
      // No recovery would read a larger one.
      if (text.size() > save_record::kMaxRecordBytes || entries.size() > save_record::kMaxEntries) return EFBIG;
      for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(copy.fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += static_cast<std::size_t>(n);
      }
      if (::fsync(copy.fd) != 0) return errno;
    }
    failed = copies_.front().temporary;
    if (!StepGoesOn(SaveStep::RecordWritten, 0)) return EIO;
    for (Copy& copy : copies_) {
      failed = copy.final;
      if (const int code = save_record::RenameIntoNothing(copy.temporary, copy.final); code != 0) return code;
      copy.placed = true;
    }
    failed.clear();
    return 0;
  }

  // The copies' own names and folders.
  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const Copy& copy : copies_) paths.push_back(copy.final);
    return paths;
  }

  // Removes every copy (synced to the disk when `sync`) and gives up the locks.
  void Remove(bool sync) {
    for (const Copy& copy : copies_) ::unlink((copy.placed ? copy.final : copy.temporary).c_str());
    if (sync) {
      std::vector<std::string> folders;
      for (const Copy& copy : copies_) folders.push_back(copy.folder);
      save_record::SyncFolders(folders);
    }
    Release();
  }

  // Gives up the locks; the copies stay for a recovery to act on.
  void Release() {
    for (const Copy& copy : copies_)
      if (copy.fd >= 0) ::close(copy.fd);
    copies_.clear();
  }

 private:
  struct Copy {
    std::string folder;
    std::string temporary;
    std::string final;
    int fd = -1;
    bool placed = false;
  };

  // One name free in every folder, its copies made there and locked.
  int Create(const std::vector<std::string>& folders, std::string& failed) {
    const std::string stem = std::string(save_record::kRecordPrefix) + std::to_string(::getpid()) + '-';
    int code = EEXIST;
    for (int attempt = 0; attempt < 100 && code == EEXIST; ++attempt) {
      Remove(false);
      code = 0;
      const std::string name = stem + std::to_string(save_record::NextSideNumber());
      for (const std::string& folder : folders) {
        Copy copy;
        copy.folder = folder;
        copy.final = JoinPath(folder, name + std::string(save_record::kRecordSuffix));
        copy.temporary = JoinPath(folder, name + std::string(save_record::kRecordTemporarySuffix));
        failed = copy.temporary;
        // A record of an earlier process of the same id is not written over.
        if (!save_record::NothingAt(copy.final)) {
          code = EEXIST;
          break;
        }
        copy.fd = ::open(copy.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (copy.fd < 0) {
          code = errno;
          break;
        }
        copies_.push_back(std::move(copy));
        if (::flock(copies_.back().fd, LOCK_EX | LOCK_NB) != 0) {
          code = errno;
          break;
        }
      }
    }
    if (code != 0) return code;
    failed.clear();
    return 0;
  }

  std::vector<Copy> copies_;
};

// The records of this process's commits left half done (absolute paths).
std::mutex& HalfDoneMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::string>& HalfDone() {
  static std::vector<std::string> records;
  return records;
}

void NoteHalfDone(const std::vector<std::string>& records) {
  std::lock_guard<std::mutex> lock(HalfDoneMutex());
  for (const std::string& record : records) HalfDone().push_back(save_record::AbsolutePath(record));
}

}  // namespace

std::string SaveTargetOf(const std::string& localPath) {
  // As many links as the system itself follows before it gives up (ELOOP); a loop is left as is.
  constexpr int kMaxLinks = 40;
  std::string path = localPath;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string link(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return path;
    link.resize(static_cast<std::size_t>(n));
    path = link.front() == '/' ? link : PathBeside(path, link);
  }
  return localPath;
}

bool IsWriteProtected(const std::string& localPath, int* code) {
  struct stat st {};
  if (::stat(localPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // No write bit for anyone: the owner's choice, which holds for root too (whom access() lets
  // write anything).
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    if (code != nullptr) *code = EACCES;
    return true;
  }
  if (::access(localPath.c_str(), W_OK) == 0) return false;
  if (errno != EACCES && errno != EPERM && errno != EROFS) return false;
  if (code != nullptr) *code = errno;
  return true;
}

bool KeepPermissions(const std::string& target, const std::string& replacement) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return errno == ENOENT;
  return ::chmod(replacement.c_str(), st.st_mode & 07777) == 0;
}

std::vector<std::string> HalfDoneSavesIn(const std::vector<std::string>& folders) {
  std::lock_guard<std::mutex> lock(HalfDoneMutex());
  std::vector<std::string>& records = HalfDone();
  // Put right meanwhile (a recovery removed them): forgotten.
  records.erase(std::remove_if(records.begin(), records.end(),
                               [](const std::string& record) { return save_record::NothingAt(record); }),
                records.end());
  std::vector<std::string> found;
  for (const std::string& record : records)
    for (const std::string& folder : folders)
      if (!folder.empty() && SamePath(FolderOf(record), folder)) {
        found.push_back(record);
        break;
      }
  return found;
}

AtomicSave::~AtomicSave() {
  if (!finished_) Abandon();
}

void AtomicSave::RecordFailure(const std::string& target, const std::string& error, int code) {
  if (failedTarget_.empty() && error_.empty()) {
    failedTarget_ = target;
    error_ = error;
    errorCode_ = code;
  }
}

TextFileWriter& AtomicSave::Open(const std::string& targetPath) {
  assert(!finished_ && "a committed or abandoned save takes no more files");
  Entry entry;
  entry.target = targetPath;
  entry.localTarget = SaveTargetOf(ToLocalPath(targetPath));
  for (const Entry& e : entries_) {
    assert(e.localTarget != entry.localTarget && "each target is saved once");
    (void)e;
  }
  entry.writer = std::make_unique<TextFileWriter>();
  // A file the user may not write is not replaced behind the permission's back, as a folder the
  // user may not write is not written into.
  if (int code = 0; IsWriteProtected(entry.localTarget, &code)) {
    RecordFailure(targetPath, "cannot replace " + entry.localTarget + ": the file has no write permission", code);
    entries_.push_back(std::move(entry));
    return *entries_.back().writer;
  }
  // A stale name left by a crashed process is skipped by trying the next one.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temporary = SideName(entry.localTarget, "tmp");
    if (entry.writer->Open(temporary, TextFileWriter::Mode::CreateNew)) {
      entry.temporary = temporary;
      break;
    }
    if (entry.writer->ErrorCode() != EEXIST) break;
  }
  if (entry.temporary.empty()) {
    RecordFailure(targetPath,
                  "cannot create a temporary file for " + entry.localTarget + ": " + entry.writer->Error(),
                  entry.writer->ErrorCode());
  }
  entries_.push_back(std::move(entry));
  return *entries_.back().writer;
}

void AtomicSave::Remove(const std::string& targetPath) {
  assert(!finished_ && "a committed or abandoned save takes no more files");
  Entry entry;
  entry.target = targetPath;
  entry.localTarget = SaveTargetOf(ToLocalPath(targetPath));
  // Nothing there: nothing to do, and nothing to put back.
  if (::access(entry.localTarget.c_str(), F_OK) != 0) return;
  for (const Entry& e : entries_) {
    assert(e.localTarget != entry.localTarget && "each target is saved once");
    (void)e;
  }
  entry.writer = std::make_unique<TextFileWriter>();
  entry.remove = true;
  entries_.push_back(std::move(entry));
}

void AtomicSave::Expect(const std::string& targetPath, const FileStamp& stamp) {
  expected_.push_back({targetPath, SaveTargetOf(ToLocalPath(targetPath)), stamp});
}

const std::string* AtomicSave::ChangedTarget() const {
  for (const Expected& e : expected_) {
    // Not the change time: the backup's hard link moves it without touching the file.
    if (!SameWrite(StampOf(e.localTarget), e.stamp)) return &e.target;
  }
  return nullptr;
}

void AtomicSave::MarkFailed(const std::string& targetPath, const std::string& error) {
  RecordFailure(targetPath, error, 0);
}

void AtomicSave::Abandon() {
  for (Entry& e : entries_) {
    e.writer->Close();
    if (!e.temporary.empty()) ::unlink(e.temporary.c_str());
    e.temporary.clear();
  }
  finished_ = true;
}

void AtomicSave::SetJournalFolder(const std::string& folder) { journalFolder_ = ToLocalPath(folder); }

bool AtomicSave::Commit() {
  assert(!finished_ && "Commit runs once");
  // The temporaries whole on the disk, with the permission bits of the files they replace (set
  // before the sync, which makes them durable too).
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (e.remove || e.temporary.empty()) continue;  // nothing to write, or never created: recorded
    if (Succeeded() && !KeepPermissions(e.localTarget, e.temporary)) {
      const int code = errno;
      RecordFailure(e.target, ErrnoText("cannot give the new file the permissions of", e.localTarget), code);
    }
    if (e.writer->IsOpen()) {
      if (!e.writer->Close(/*syncToDisk=*/Succeeded())) {
        RecordFailure(e.target, e.writer->Error(), e.writer->ErrorCode());
        continue;
      }
    } else if (e.writer->Failed()) {  // closed by the caller, and that failed
      RecordFailure(e.target, e.writer->Error(), e.writer->ErrorCode());
      continue;
    } else if (const int code = Succeeded() ? SyncFile(e.temporary) : 0; code != 0) {
      RecordFailure(e.target, ErrorText("cannot write", e.temporary, code), code);
      continue;
    }
    if (Succeeded() && !StepGoesOn(SaveStep::TemporaryWritten, i)) {
      RecordFailure(e.target, ErrorText("cannot write", e.temporary, EIO), EIO);
    }
  }
  if (!Succeeded()) {
    Abandon();
    return false;
  }

  const std::size_t count = entries_.size();
  // One file needs neither backup nor record: its one rename replaces it whole or not at all.
  const bool journaled = count > 1;
  std::vector<std::string> targetFolders;
  for (const Entry& e : entries_) AddFolderOf(targetFolders, e.localTarget);

  // Backups of the files being replaced, so that a failed or interrupted rename can be undone, and
  // what the record says of each file.
  std::vector<std::string> backups(count);
  std::vector<save_record::Entry> lines(journaled ? count : 0);
  for (std::size_t i = 0; i < count && journaled; ++i) {
    const Entry& e = entries_[i];
    save_record::Entry& line = lines[i];
    line.target = e.localTarget;
    line.temporary = e.remove ? std::string() : e.temporary;
    line.removed = e.remove;
    line.existed = !save_record::NothingAt(e.localTarget);
    if (line.existed && StepGoesOn(SaveStep::BackupLink, i)) {
      std::string backup = SideName(e.localTarget, "bak");
      if (::link(e.localTarget.c_str(), backup.c_str()) == 0) backups[i] = line.backup = backup;
    }
    // The backup is the file put back: its identity is the one the target had. Without one, the
    // target's as it is now.
    if (line.existed) save_record::IdentityOf(line.backup.empty() ? e.localTarget : line.backup, line.before);
    if (!e.remove && !save_record::IdentityOf(e.temporary, line.written)) {
      const int code = errno != 0 ? errno : EIO;
      RecordFailure(e.target, ErrorText("cannot read", e.temporary, code), code);
    }
  }
  auto removeBackups = [&backups] {
    for (std::string& backup : backups) {
      if (!backup.empty()) ::unlink(backup.c_str());
      backup.clear();
    }
  };

  // The record of the save, in place and durable with every folder of the save before the first
  // rename: from then on the recovery can finish or undo what this process leaves half done.
  RunningRecord record;
  if (journaled) {
    const std::string journal =
        journalFolder_.empty() ? FolderToOpen(ToLocalPath(entries_.front().target)) : journalFolder_;
    const std::vector<std::string> recordFolders = RecordFolders(journal, targetFolders);
    if (Succeeded()) {
      std::string failed;
      if (const int code = record.Write(recordFolders, lines, failed); code != 0) {
        // The user hears of the record, which is what could not be written (the disk full, say).
        RecordFailure(failed, ErrorText("cannot write the record of the save", failed, code), code);
      }
    }
    if (Succeeded()) {
      std::vector<std::string> folders = targetFolders;
      for (const std::string& folder : recordFolders) AddFolderOf(folders, JoinPath(folder, "x"));
      std::string failed = journal;
      int code = save_record::SyncFolders(folders, &failed);
      if (code == 0 && !StepGoesOn(SaveStep::RecordInPlace, 0)) code = EIO;
      if (code != 0) RecordFailure(entries_.front().target, ErrorText("cannot sync the folder", failed, code), code);
    }
    if (!Succeeded()) {
      record.Remove(/*sync=*/true);
      removeBackups();
      Abandon();
      return false;
    }
  }

  // The last look before anything is replaced: a file another program wrote since its caller read
  // it (while the temporaries were written, say) is not written over.
  if (const std::string* changed = ChangedTarget()) {
    RecordFailure(*changed, "cannot replace " + *changed + ": another program changed it since it was read", ESTALE);
    if (journaled) record.Remove(/*sync=*/true);
    removeBackups();
    Abandon();
    return false;
  }

  std::size_t renamed = 0;
  for (; renamed < count; ++renamed) {
    Entry& e = entries_[renamed];
    if (e.remove) continue;  // once every file is in place
    int code = 0;
    if (!StepGoesOn(SaveStep::Rename, renamed)) {
      code = EIO;
    } else if (std::rename(e.temporary.c_str(), e.localTarget.c_str()) != 0) {
      code = errno;
    }
    if (code != 0) {
      RecordFailure(e.target, ErrorText("cannot replace", e.localTarget, code), code);
      break;
    }
    e.temporary.clear();
    StepGoesOn(SaveStep::Renamed, renamed);
  }
  // The removals last: until then a failure has nothing of them to put back.
  std::size_t removed = 0;
  if (renamed == count) {
    for (; removed < count; ++removed) {
      const Entry& e = entries_[removed];
      if (!e.remove) continue;
      if (::unlink(e.localTarget.c_str()) != 0 && errno != ENOENT) {
        const int code = errno;
        RecordFailure(e.target, ErrorText("cannot remove", e.localTarget, code), code);
        break;
      }
    }
  }
  const bool ok = renamed == count && removed == count;
  // The targets that hold what this save made: the renamed ones, and the removals done.
  std::vector<bool> changedNow(count, false);
  for (std::size_t i = 0; i < renamed; ++i) changedNow[i] = !entries_[i].remove || i < removed;
  if (!ok) {
    // Put back only when every one can go back: a file that cannot (no backup) keeps the others
    // as they are, so that the record still describes a save the recovery can complete.
    bool canGoBack = true;
    for (std::size_t i = 0; i < count; ++i)
      if (changedNow[i] && backups[i].empty() && lines[i].existed) canGoBack = false;
    for (std::size_t i = 0; i < count && canGoBack; ++i) {
      if (!changedNow[i]) continue;
      const Entry& e = entries_[i];
      int code = StepGoesOn(SaveStep::PutBack, i) ? 0 : EIO;
      if (code == 0 && !backups[i].empty()) {
        code = e.remove ? save_record::RenameIntoNothing(backups[i], e.localTarget)
                        : (std::rename(backups[i].c_str(), e.localTarget.c_str()) == 0 ? 0 : errno);
        if (code == 0) backups[i].clear();
      } else if (code == 0 && ::unlink(e.localTarget.c_str()) != 0 && errno != ENOENT) {
        code = errno;
      }
      if (code == 0) changedNow[i] = false;
    }
  }
  const bool mixed = std::find(changedNow.begin(), changedNow.end(), true) != changedNow.end();
  // The renames (or their undoing) on the disk before the record goes: without the record nothing
  // could finish or undo them after a crash.
  if (renamed > 0) save_record::SyncFolders(targetFolders);
  if (ok) {
    StepGoesOn(SaveStep::TargetsSynced, 0);
  } else if (mixed) {
    // Some targets new, some old: the record, the temporaries and the backups stay, so that the
    // next recovery (the next open, in this process or another) completes or undoes the save.
    for (std::size_t i = 0; i < count; ++i) (changedNow[i] ? newTargets_ : oldTargets_).push_back(entries_[i].target);
    NoteHalfDone(record.Paths());
    record.Release();
    for (Entry& e : entries_) e.writer->Close();
    finished_ = true;
    return false;
  }
  if (journaled) {
    record.Remove(/*sync=*/true);
    if (ok) StepGoesOn(SaveStep::RecordRemoved, 0);
  }
  removeBackups();
  Abandon();
  return ok;
}

}  // namespace platform
