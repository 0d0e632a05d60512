#include "platform/AtomicSave.h"

#include "platform/FolderLock.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/RegularFile.h"
#include "platform/SaveRecord.h"
#include "platform/WriteDoor.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

using save_record::ErrorText;
using save_record::RecordFile;
using save_record::StepGoesOn;
using save_record::WriteAll;

namespace {

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The records of this process's commits left half done (absolute paths).
std::mutex& HalfDoneMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::string>& HalfDone() {
  static std::vector<std::string> records;
  return records;
}

}  // namespace

// ---- the save's records ------------------------------------------------------------------------

namespace {

// A file the save made, removed through its folder held open since the claim (without memory, and
// in the folder the door judged then); by its path where the folder could not be held.
int RemoveSideFile(int dir, const std::string& path) {
  if (dir < 0) return save_record::RemoveFile(path);
  const std::size_t slash = path.rfind('/');
  const int code = RemoveEntryIn(dir, path.c_str() + (slash == std::string::npos ? 0 : slash + 1));
  return code == ENOENT ? 0 : code;
}

}  // namespace

// One record in each folder of the save, each held locked (flock) while the save runs, which tells
// a recovery of any process that the save is live; on a file system without locks the record's
// host, boot and process say it. A folder gets its claim when the save first opens a file there;
// the commit makes every claim a whole record (written beside it, synced, renamed over it) and
// removes them when it is done.
class AtomicSave::Records {
 public:
  struct Folder {
    std::string path;  // local, as FolderToOpen gives it
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // The record's paths, made with the claim: removing them takes no memory.
    std::string recordPath;
    std::string writtenPath;
    int fd = -1;        // the record held (the claim, then the whole record)
    int dir = -1;       // the folder, held to remove the save's files in it (OpenEntriesFolder)
    bool whole = false;  // the record in place is whole (not a claim)
  };

  Records() : id_(save_record::NewSaveId()) {}
  ~Records() {
    try {
      std::string failed;
      if (Remove(false) != 0) KeepOver(failed);
    } catch (...) {
      // The records stay for the next recovery (see ~AtomicSave).
    }
  }
  Records(const Records&) = delete;
  Records& operator=(const Records&) = delete;

  const std::string& Id() const { return id_; }
  std::vector<Folder>& Folders() { return folders_; }
  std::string PathIn(std::size_t folder, RecordFile kind) const {
    return JoinPath(folders_[folder].path, save_record::RecordName(id_, kind));
  }

  // The folder's index, its claim made when it is new to the save; false with the errno value in
  // `code` when the claim cannot be made.
  bool Claim(const std::string& folderPath, std::size_t& index, int& code) {
    struct stat st {};
    const bool known = ::stat(folderPath.c_str(), &st) == 0;
    for (std::size_t i = 0; i < folders_.size(); ++i) {
      // A folder reached under two names counts once.
      if (folders_[i].path == folderPath ||
          (known && folders_[i].device == st.st_dev && folders_[i].inode == st.st_ino)) {
        index = i;
        return true;
      }
    }
    Folder folder;
    folder.path = folderPath;
    folder.device = known ? static_cast<std::uint64_t>(st.st_dev) : 0;
    folder.inode = known ? static_cast<std::uint64_t>(st.st_ino) : 0;
    folder.recordPath = JoinPath(folderPath, save_record::RecordName(id_, RecordFile::kRecord));
    folder.writtenPath = JoinPath(folderPath, save_record::RecordName(id_, RecordFile::kWritten));
    // Its place first: a claim made is held here, whatever the system refuses afterwards, so that
    // an abandon removes it.
    folders_.reserve(folders_.size() + 1);
    folder.dir = OpenEntriesFolder(folder.recordPath);
    if (folder.dir < 0) {
      code = errno;
      return false;
    }
    try {
      folder.fd = OpenForWriting(folder.recordPath, WriteOpen::kCreateNew, 0600);
    } catch (...) {
      ::close(folder.dir);
      throw;
    }
    if (folder.fd < 0) {
      code = errno;
      ::close(folder.dir);
      return false;
    }
    folders_.push_back(std::move(folder));
    index = folders_.size() - 1;
    Lock(folders_.back().fd);
    save_record::Record record = Stamped();
    // Not synced: a claim only keeps side files of its save from looking like no one's.
    code = WriteAll(folders_.back().fd, save_record::Format(record));
    return code == 0;
  }

  // Every claim made whole: `entries` by folder. 0 when every record is in place under its own name,
  // locked; otherwise the errno value, and `failed` names the file that failed (the records written
  // so far stay until Remove).
  int MakeWhole(const std::vector<std::vector<save_record::Entry>>& entries, std::string& failed) {
    std::vector<int> written(folders_.size(), -1);
    const auto closeWritten = [&written] {
      for (int& fd : written)
        if (fd >= 0) ::close(std::exchange(fd, -1));
    };
    // One stamp for every part: the recovery takes records of one identifier for one save only
    // when their writer and time agree.
    const save_record::Record stamp = Stamped();
    for (std::size_t f = 0; f < folders_.size(); ++f) {
      save_record::Record record = stamp;
      record.committing = true;
      record.part = f + 1;
      record.parts = folders_.size();
      record.entries = entries[f];
      // The other parts' files by their contents: a part found alone can tell what became of them.
      for (std::size_t g = 0; g < folders_.size(); ++g)
        if (g != f)
          for (const save_record::Entry& e : entries[g]) record.elsewhere.push_back({g + 1, e.kind, e.fresh, e.old});
      const std::string text = save_record::Format(record);
      failed = PathIn(f, RecordFile::kWritten);
      // No recovery would read a larger one.
      if (text.size() > save_record::kMaxRecordBytes || record.entries.size() > save_record::kMaxEntries ||
          record.elsewhere.size() > save_record::kMaxEntries) {
        closeWritten();
        return EFBIG;
      }
      written[f] = OpenForWriting(failed, WriteOpen::kCreateNew, 0600);
      int code = written[f] < 0 ? errno : 0;
      if (code == 0) {
        Lock(written[f]);
        code = WriteAll(written[f], text);
      }
      if (code == 0 && ::fsync(written[f]) != 0) code = errno;
      if (code != 0) {
        closeWritten();
        return code;
      }
    }
    failed = PathIn(0, RecordFile::kWritten);
    if (!StepGoesOn(SaveStep::RecordWritten, 0)) {
      closeWritten();
      return EIO;
    }
    // The parts after the first before it: should the process end between, a claim left beside a
    // whole record tells the recovery that nothing was replaced yet.
    for (std::size_t f = folders_.size(); f-- > 0;) {
      failed = PathIn(f, RecordFile::kRecord);
      if (const int code = RenameEntry(PathIn(f, RecordFile::kWritten), failed); code != 0) {
        closeWritten();
        return code;
      }
      ::close(std::exchange(folders_[f].fd, std::exchange(written[f], -1)));
      folders_[f].whole = true;
    }
    failed.clear();
    return 0;
  }

  // The paths of the records in place.
  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (std::size_t f = 0; f < folders_.size(); ++f) paths.push_back(PathIn(f, RecordFile::kRecord));
    return paths;
  }

  // Removes every record (and what is being written beside one), the part that decides last, and
  // gives up the locks. With `sync` each removal is made durable before the next: a save of several
  // folders first renames its deciding record ".done", so that the other parts go only while that
  // one says the save is over. 0, or the errno value of the first failure, named in `failed`: the
  // records not yet removed stay, still held (KeepOver says what they are then).
  int Remove(bool sync, std::string* failed = nullptr) {
    int first = 0;
    const auto note = [&](int code, const std::string& path) {
      if (code != 0 && first == 0) {
        first = code;
        if (failed != nullptr) *failed = path;
      }
    };
    for (const Folder& folder : folders_) note(RemoveSideFile(folder.dir, folder.writtenPath), folder.writtenPath);
    if (first != 0) return first;
    if (sync && folders_.size() > 1 && !leadDone_) {
      note(RenameEntry(PathIn(0, RecordFile::kRecord), PathIn(0, RecordFile::kDone)), PathIn(0, RecordFile::kRecord));
      if (first != 0) return first;
      leadDone_ = true;
      std::string folder;
      note(save_record::SyncFolders({folders_[0].path}, &folder), folder);
    }
    // The other parts, last first: a part removed is no longer held.
    std::vector<std::string> others;
    for (std::size_t f = folders_.size(); f-- > 1 && first == 0;) {
      note(RemoveSideFile(folders_[f].dir, folders_[f].recordPath), folders_[f].recordPath);
      if (first == 0) {
        if (sync) others.push_back(folders_[f].path);
        ::close(std::exchange(folders_[f].fd, -1));
        ::close(std::exchange(folders_[f].dir, -1));
        folders_.pop_back();
      }
    }
    if (first != 0) return first;
    if (sync && !others.empty()) {
      std::string folder;
      note(save_record::SyncFolders(others, &folder), folder);
    }
    if (!folders_.empty()) {
      // Renamed ".done" only by a commit's removal, which may take memory for its path.
      const std::string lead = leadDone_ ? PathIn(0, RecordFile::kDone) : std::string();
      const std::string& path = leadDone_ ? lead : folders_[0].recordPath;
      note(RemoveSideFile(folders_[0].dir, path), path);
      if (first != 0) return first;
      if (sync) {
        std::string folder;
        note(save_record::SyncFolders({folders_[0].path}, &folder), folder);
      }
    }
    Release();
    return first;
  }

  // The records that could not all go stay, saying what the next recovery finds: that the save is
  // over (its deciding record renamed ".done"), or, where even that rename fails (a folder that
  // became read-only), the deciding record rewritten in place as a claim, which says that nothing
  // of it is to be completed or undone. Either way the recovery removes the side files and records
  // it claims without a word, never telling of a save cut short that was not. Gives up the locks.
  // 0, or the errno value of what failed, `failed` the deciding record: it may then still say that
  // the save is under way, and the next open completes or undoes it by its files.
  int KeepOver(std::string& failed) {
    int code = 0;
    if (!folders_.empty() && folders_[0].whole && !leadDone_) {
      failed = PathIn(0, RecordFile::kRecord);
      if (RenameEntry(failed, PathIn(0, RecordFile::kDone)) == 0) {
        leadDone_ = true;
        failed = PathIn(0, RecordFile::kDone);
        code = save_record::SyncFolders({folders_[0].path});
      } else {
        code = Unclaim(folders_[0].fd);
      }
    }
    Release();
    return code;
  }

  // Gives up the locks; the records stay for a recovery to act on.
  void Release() {
    for (Folder& folder : folders_) {
      if (folder.fd >= 0) ::close(std::exchange(folder.fd, -1));
      if (folder.dir >= 0) ::close(std::exchange(folder.dir, -1));
    }
    folders_.clear();
  }

 private:
  save_record::Record Stamped() const {
    save_record::Record record;
    record.saveId = id_;
    record.host = save_record::ThisHost();
    record.boot = save_record::ThisBoot();
    record.pid = static_cast<long>(::getpid());
    record.writtenNs = NowNs();
    return record;
  }

  // The deciding record, through the descriptor held since it was made (which writes the file
  // whatever its folder allows), rewritten as a claim, durable: 0 or the errno value.
  int Unclaim(int fd) const {
    if (fd < 0) return EBADF;
    const std::string claim = save_record::Format(Stamped());
    const ssize_t n = ::pwrite(fd, claim.data(), claim.size(), 0);
    if (n != static_cast<ssize_t>(claim.size())) return n < 0 ? errno : EIO;
    if (::ftruncate(fd, static_cast<off_t>(claim.size())) != 0 || ::fsync(fd) != 0) return errno;
    return 0;
  }

  // Held while the save runs. A file system without locks goes unlocked: the record's host, boot
  // and process tell the recovery the save is live.
  static void Lock(int fd) { TryLock(fd, true); }

  std::string id_;
  std::vector<Folder> folders_;
  bool leadDone_ = false;  // the deciding record is renamed ".done"
};

// ---- links and permissions -------------------------------------------------------------------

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

bool KeepPermissions(const std::string& target, int replacement) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return errno == ENOENT;
  return ::fchmod(replacement, st.st_mode & 07777) == 0;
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

// ---- the save --------------------------------------------------------------------------------

AtomicSave::AtomicSave() = default;

AtomicSave::~AtomicSave() {
  if (finished_) return;
  // Also while an exception (the system refusing memory in the middle of the writing) leaves the
  // caller: the abandon takes no memory where every removal succeeds, and a destructor lets
  // nothing out; what it could not remove stays named by the save's records, which the next
  // save or open of the folder puts right.
  try {
    Abandon();
  } catch (...) {
  }
}

void AtomicSave::RecordFailure(const std::string& target, const std::string& error, int code) {
  if (failedTarget_.empty() && error_.empty()) {
    failedTarget_ = target;
    error_ = error;
    errorCode_ = code;
  }
}

bool AtomicSave::FolderFor(const std::string& target, const std::string& localTarget, std::size_t& folder) {
  if (!records_) records_ = std::make_unique<Records>();
  int code = 0;
  // The journal folder is the save's first, the part that decides.
  if (records_->Folders().empty()) {
    const std::string journal = journalFolder_.empty() ? FolderToOpen(localTarget) : journalFolder_;
    if (!records_->Claim(journal, folder, code)) {
      RecordFailure(target, ErrorText("cannot write the record of the save", JoinPath(journal, ".save-*"), code), code);
      return false;
    }
  }
  if (!records_->Claim(FolderToOpen(localTarget), folder, code)) {
    RecordFailure(target,
                  ErrorText("cannot write the record of the save", JoinPath(FolderToOpen(localTarget), ".save-*"), code),
                  code);
    return false;
  }
  return true;
}

AtomicSave::Entry AtomicSave::NewEntry(const std::string& targetPath) {
  assert(!finished_ && "a committed or abandoned save takes no more files");
  // The entry's place first: a temporary created is listed, whatever the system refuses
  // afterwards, so that an abandon removes it.
  entries_.reserve(entries_.size() + 1);
  Entry entry;
  entry.target = targetPath;
  entry.localTarget = SaveTargetOf(ToLocalPath(targetPath));
  for (const Entry& e : entries_) {
    assert(e.localTarget != entry.localTarget && "each target is saved once");
    (void)e;
  }
  entry.writer = std::make_unique<TextFileWriter>();
  return entry;
}

TextFileWriter& AtomicSave::Open(const std::string& targetPath) {
  // Listed (in the room NewEntry kept) before its temporary is made: whatever the system refuses
  // from there on (the memory of the file's buffer too), an abandon removes what was made.
  entries_.push_back(NewEntry(targetPath));
  Entry& entry = entries_.back();
  // A file the user may not write is not replaced behind the permission's back, as a folder the
  // user may not write is not written into.
  if (int code = 0; IsWriteProtected(entry.localTarget, &code)) {
    RecordFailure(targetPath, "cannot replace " + entry.localTarget + ": the file has no write permission", code);
  } else if (FolderFor(targetPath, entry.localTarget, entry.folder)) {
    entry.temporary = PathBeside(
        entry.localTarget, save_record::SideName(FileNameOf(entry.localTarget), "tmp", records_->Id()));
    if (entry.writer->Open(entry.temporary, TextFileWriter::Mode::CreateNew)) {
      entry.writer->KeepChecksum();
      // A descriptor of the save's own: the writer's may be closed by the caller before the commit.
      entry.held = ::fcntl(entry.writer->Descriptor(), F_DUPFD_CLOEXEC, 0);
      struct stat st {};
      if (entry.held < 0 || ::fstat(entry.held, &st) != 0) {
        const int code = errno;
        RecordFailure(targetPath, ErrorText("cannot hold the temporary file", entry.temporary, code), code);
      } else {
        entry.heldDevice = static_cast<std::uint64_t>(st.st_dev);
        entry.heldInode = static_cast<std::uint64_t>(st.st_ino);
      }
    } else {
      // Not made, or removed again by the writer: the name is no side file of the save's.
      entry.temporary.clear();
      RecordFailure(targetPath,
                    "cannot create a temporary file for " + entry.localTarget + ": " + entry.writer->Error(),
                    entry.writer->ErrorCode());
    }
  }
  return *entry.writer;
}

namespace {

// The bytes of the regular file `from` (a link not followed: the caller followed it) into `to`,
// read and written a piece at a time; 0, or the errno value of what failed. Nothing at `from`: 0,
// and nothing is written.
int CopyInto(const std::string& from, TextFileWriter& to) {
  const int fd = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  struct Closing {
    int fd;
    ~Closing() { ::close(fd); }
  } closing{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  const std::unique_ptr<char[]> buffer(new char[kChunk]);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.get(), kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    to.WriteBytes(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
    if (to.Failed()) return to.ErrorCode() != 0 ? to.ErrorCode() : EIO;
  }
}

}  // namespace

std::string AtomicSave::OpenAside(const std::string& targetPath, Aside aside) {
  Entry entry = NewEntry(targetPath);
  entry.aside = true;
  entry.unwritten = aside;
  std::string temporary;
  struct stat st {};
  const bool there = ::stat(entry.localTarget.c_str(), &st) == 0;
  if (int code = 0; IsWriteProtected(entry.localTarget, &code)) {
    RecordFailure(targetPath, "cannot replace " + entry.localTarget + ": the file has no write permission", code);
  } else if (there && !S_ISREG(st.st_mode)) {
    // Told now, before anything is written for it, rather than when the commit meets it.
    const int code = S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
    RecordFailure(targetPath, ErrorText("cannot replace", entry.localTarget, code), code);
  } else if (FolderFor(targetPath, entry.localTarget, entry.folder)) {
    entry.temporary = PathBeside(entry.localTarget,
                                 save_record::SideName(FileNameOf(entry.localTarget), "tmp", records_->Id()));
    temporary = entry.temporary;
    if (aside == Aside::kAddedTo) {
      int code = 0;
      if (entry.writer->Open(temporary, TextFileWriter::Mode::CreateNew)) {
        code = CopyInto(entry.localTarget, *entry.writer);
        if (!entry.writer->Close() && code == 0) code = entry.writer->ErrorCode() != 0 ? entry.writer->ErrorCode() : EIO;
      } else {
        code = entry.writer->ErrorCode() != 0 ? entry.writer->ErrorCode() : EIO;
      }
      if (code != 0) {
        RecordFailure(targetPath, ErrorText("cannot copy the file to add to", entry.localTarget, code), code);
        temporary.clear();
      }
      // Its own writer is done with it: the others write it by its path.
      entry.writer = std::make_unique<TextFileWriter>();
    }
  }
  entries_.push_back(std::move(entry));
  return temporary;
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
  FolderFor(targetPath, entry.localTarget, entry.folder);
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

void AtomicSave::Abandon() { Tidy(false); }

void AtomicSave::LetGoOfTemporaries() {
  for (Entry& e : entries_) {
    e.writer->Close();
    if (e.held >= 0) ::close(std::exchange(e.held, -1));
  }
}

bool AtomicSave::HoldsWhatWasWritten(const Entry& e, const std::string& path) {
  // Without memory where the file is the save's: a refusal of memory here would leave the commit
  // half way.
  const std::vector<Records::Folder>* folders = records_ ? &records_->Folders() : nullptr;
  const int dir = folders != nullptr && e.folder < folders->size() ? (*folders)[e.folder].dir : -1;
  const std::size_t slash = path.rfind('/');
  const char* name = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  struct stat st {};
  const int found = dir >= 0 ? ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) : ::lstat(path.c_str(), &st);
  if (found == 0 && static_cast<std::uint64_t>(st.st_dev) == e.heldDevice &&
      static_cast<std::uint64_t>(st.st_ino) == e.heldInode)
    return true;
  RecordFailure(e.target,
                "cannot replace " + e.localTarget + ": " + path +
                    " is not the file the save wrote (another program or account put another file or a link in its "
                    "place)",
                kTemporarySwapped);
  return false;
}

void AtomicSave::Tidy(bool sync) {
  LetGoOfTemporaries();
  for (Entry& e : entries_) {
    for (std::string* side : {&e.temporary, &e.backup}) {
      if (side->empty()) continue;
      const int dir = records_ && e.folder < records_->Folders().size() ? records_->Folders()[e.folder].dir : -1;
      if (const int code = RemoveSideFile(dir, *side); code != 0) leftBehind_.push_back({*side, code});
      side->clear();
    }
  }
  if (records_) {
    std::string failed;
    int code = 0;
    if (!leftBehind_.empty() || (code = records_->Remove(sync, &failed)) != 0) {
      if (code != 0) leftBehind_.push_back({failed, code});
      // The deciding record could not be made to say that nothing is to be done: told too.
      if (const int kept = records_->KeepOver(failed); kept != 0) {
        leftBehind_.push_back({failed, kept});
        recordUnsettled_ = failed;
      }
    }
  }
  finished_ = true;
}

void AtomicSave::SetJournalFolder(const std::string& folder) {
  journalFolder_ = ToLocalPath(folder);
  if (journalFolder_.empty()) journalFolder_.push_back('.');  // GCC 12 misreports assigning "."
}

// The commit, step by step: the temporaries whole on the disk; backups of the files replaced; the
// records, whole and durable; the last look at the targets; the renames; the folders synced; the
// records removed. A save of one file skips the backups and records: its one rename is whole.
bool AtomicSave::Commit() {
  assert(!finished_ && "Commit runs once");
  if (!FinishTemporaries()) return Abandoned();
  const bool journaled = entries_.size() > 1;
  if (journaled) {
    TakeBackups();
    if (!WriteRecords()) return Abandoned();
  }
  if (!TargetsAsExpected()) return Abandoned();
  std::vector<bool> changedNow(entries_.size(), false);
  try {
    const bool replaced = ReplaceTargets(changedNow);
    const bool allBack = !replaced && PutBack(changedNow);
    if (allBack) return Abandoned();
    // Replaced (or left half new): durable before the records go, or the records stay.
    if (!SyncTargets(changedNow) || !replaced) return KeptHalfDone(changedNow);
  } catch (...) {
    // The system refused memory between the renames: what is renamed stays, and so do the records
    // and the temporaries and backups they claim, for the recovery to complete or undo the save.
    if (std::find(changedNow.begin(), changedNow.end(), true) != changedNow.end()) KeepForTheRecovery();
    throw;
  }
  // Done. The backups go first: a record outliving them still finds every file new.
  Tidy(/*sync=*/journaled);
  if (journaled) StepGoesOn(SaveStep::RecordRemoved, 0);
  return true;
}

// The temporaries whole on the disk, with the permission bits of the files they replace (set before
// the sync, which makes them durable too), and what each holds.
bool AtomicSave::FinishTemporaries() {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    e.existed = !save_record::NothingAt(e.localTarget);
    if (e.aside && Succeeded()) {
      FinishAside(i);
      continue;
    }
    if (e.remove || e.temporary.empty()) continue;  // nothing to write, or never created: recorded
    if (Succeeded() && !KeepPermissions(e.localTarget, e.held)) {
      const int code = errno;
      RecordFailure(e.target, ErrorText("cannot give the new file the permissions of", e.localTarget, code), code);
    }
    if (e.writer->IsOpen()) {
      if (!e.writer->Close(/*syncToDisk=*/Succeeded())) {
        RecordFailure(e.target, e.writer->Error(), e.writer->ErrorCode());
        continue;
      }
    } else if (e.writer->Failed()) {  // closed by the caller, and that failed
      RecordFailure(e.target, e.writer->Error(), e.writer->ErrorCode());
      continue;
    } else if (const int code = !Succeeded() || ::fsync(e.held) == 0 ? 0 : errno; code != 0) {
      RecordFailure(e.target, ErrorText("cannot write", e.temporary, code), code);
      continue;
    }
    e.writer->Checksum(e.freshSize, e.freshHash);
    if (Succeeded() && !StepGoesOn(SaveStep::TemporaryWritten, i)) {
      RecordFailure(e.target, ErrorText("cannot write", e.temporary, EIO), EIO);
    }
  }
  // The aside targets nothing was written for and that stay as they are: nothing to do for them.
  if (Succeeded())
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [](const Entry& e) { return e.aside && !e.remove && e.temporary.empty(); }),
                   entries_.end());
  return Succeeded();
}

void AtomicSave::FinishAside(std::size_t index) {
  Entry& e = entries_[index];
  if (e.temporary.empty()) return;  // never opened: recorded
  if (save_record::NothingAt(e.temporary)) {
    // Nothing was written: the target stays as it is, or goes.
    e.temporary.clear();
    if (e.unwritten == Aside::kReplacing && !save_record::NothingAt(e.localTarget)) e.remove = true;
    return;
  }
  save_record::Contents fresh;
  // Held from here on as a temporary of Open is: its mode is set through this descriptor, and the
  // commit finds it swapped for another file or a link before it puts anything in place.
  struct stat st {};
  e.held = ::open(e.temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (e.held < 0 || ::fstat(e.held, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int code = e.held < 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
    RecordFailure(e.target, ErrorText("cannot hold the temporary file", e.temporary, code), code);
  } else if (e.heldDevice = static_cast<std::uint64_t>(st.st_dev), e.heldInode = static_cast<std::uint64_t>(st.st_ino);
             !KeepPermissions(e.localTarget, e.held)) {
    const int code = errno;
    RecordFailure(e.target, ErrorText("cannot give the new file the permissions of", e.localTarget, code), code);
  } else if (const int code = ::fsync(e.held) == 0 ? 0 : errno; code != 0) {
    RecordFailure(e.target, ErrorText("cannot write", e.temporary, code), code);
  } else if (errno = 0; !save_record::ContentsOf(e.temporary, fresh)) {
    const int code = errno != 0 ? errno : EIO;
    RecordFailure(e.target, ErrorText("cannot read", e.temporary, code), code);
  } else if (!StepGoesOn(SaveStep::TemporaryWritten, index)) {
    RecordFailure(e.target, ErrorText("cannot write", e.temporary, EIO), EIO);
  }
  e.freshSize = fresh.size;
  e.freshHash = fresh.hash;
}

// Hard-link backups of the files being replaced, so that a failed or interrupted rename can be
// undone, and what each held: the backup read once (the target itself without one).
void AtomicSave::TakeBackups() {
  for (std::size_t i = 0; i < entries_.size() && Succeeded(); ++i) {
    Entry& e = entries_[i];
    if (!e.existed) continue;
    if (StepGoesOn(SaveStep::BackupLink, i)) {
      std::string backup =
          PathBeside(e.localTarget, save_record::SideName(FileNameOf(e.localTarget), "bak", records_->Id()));
      if (LinkEntry(e.localTarget, backup) == 0) e.backup = std::move(backup);
    }
    save_record::Contents old;
    errno = 0;
    if (!save_record::ContentsOf(e.backup.empty() ? e.localTarget : e.backup, old)) {
      const int code = errno != 0 ? errno : EIO;
      // A folder (or a pipe) where the file should be is what the save cannot replace.
      const bool notAFile = code == EISDIR || code == kNotRegularFile;
      RecordFailure(e.target, ErrorText(notAFile ? "cannot replace" : "cannot read", e.localTarget, code), code);
    }
    e.oldSize = old.size;
    e.oldHash = old.hash;
  }
}

// Each folder's record whole, in place and durable with every folder of the save before the first
// rename: from then on the recovery can finish or undo what this process leaves half done.
bool AtomicSave::WriteRecords() {
  if (!Succeeded()) return false;
  std::vector<std::vector<save_record::Entry>> byFolder(records_->Folders().size());
  for (const Entry& e : entries_) {
    save_record::Entry line;
    line.name = FileNameOf(e.localTarget);
    line.kind = e.remove ? save_record::Entry::Kind::kRemove
                         : e.existed ? save_record::Entry::Kind::kReplace : save_record::Entry::Kind::kNew;
    line.fresh = {e.freshSize, e.freshHash};
    line.old = {e.oldSize, e.oldHash};
    line.backedUp = !e.backup.empty();
    byFolder[e.folder].push_back(std::move(line));
  }
  std::string failed;
  if (const int code = records_->MakeWhole(byFolder, failed); code != 0) {
    // The user hears of the record, which is what could not be written (the disk full, say).
    RecordFailure(failed, ErrorText("cannot write the record of the save", failed, code), code);
    return false;
  }
  std::vector<std::string> folders;
  for (const Records::Folder& folder : records_->Folders()) folders.push_back(folder.path);
  int code = save_record::SyncFolders(folders, &failed);
  if (code == 0 && !StepGoesOn(SaveStep::RecordInPlace, 0)) code = EIO;
  if (code != 0) {
    RecordFailure(entries_.front().target, ErrorText("cannot sync the folder", failed, code), code);
    return false;
  }
  return true;
}

// The last look before anything is replaced: a file another program wrote since its caller read it
// (while the temporaries were written, say) is not written over, nor is anything in a folder whose
// lock file this process made was taken over meanwhile by another writer that found it stale (on a
// file system without flock: FolderLock.h): that writer may be saving there now.
bool AtomicSave::TargetsAsExpected() {
  for (const Entry& e : entries_)
    if (!e.remove && !e.temporary.empty() && !HoldsWhatWasWritten(e, e.temporary)) return false;
  if (const std::string* changed = ChangedTarget()) {
    RecordFailure(*changed, "cannot replace " + *changed + ": another program changed it since it was read", ESTALE);
    return false;
  }
  if (records_) {
    std::vector<std::string> folders;
    for (const Records::Folder& folder : records_->Folders()) folders.push_back(folder.path);
    if (std::string lost; !LockFilesStillHeld(folders, &lost)) {
      RecordFailure(entries_.front().target,
                    "cannot replace " + entries_.front().target + ": the lock file " + lost +
                        " is no longer this save's (another writer took it over)",
                    kLockTakenOver);
      return false;
    }
  }
  return true;
}

// The renames, then the removals (until then a failure has nothing of them to put back). True when
// every target is replaced or removed; `changedNow` marks those that hold what the save made.
bool AtomicSave::ReplaceTargets(std::vector<bool>& changedNow) {
  const std::size_t count = entries_.size();
  for (std::size_t i = 0; i < count; ++i) {
    Entry& e = entries_[i];
    if (e.remove) continue;
    // The temporary looked at once more (the renames before took a while), and the target after
    // its rename: the name may change hands between the look and the rename.
    if (!HoldsWhatWasWritten(e, e.temporary)) return false;
    const int code = StepGoesOn(SaveStep::Rename, i) ? RenameEntry(e.temporary, e.localTarget) : EIO;
    if (code != 0) {
      RecordFailure(e.target, ErrorText("cannot replace", e.localTarget, code), code);
      return false;
    }
    e.temporary.clear();
    if (!HoldsWhatWasWritten(e, e.localTarget)) {
      // Another's file took the target's place: put back with the others where that can be done
      // (from its backup, or by removing it where there was no file).
      changedNow[i] = !e.backup.empty() || !e.existed;
      return false;
    }
    changedNow[i] = true;
    StepGoesOn(SaveStep::Renamed, i);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const Entry& e = entries_[i];
    if (!e.remove) continue;
    if (const int code = save_record::RemoveFile(e.localTarget); code != 0) {
      RecordFailure(e.target, ErrorText("cannot remove", e.localTarget, code), code);
      return false;
    }
    changedNow[i] = true;
  }
  return true;
}

// After a failed rename or removal: every target put back, but only when every one can go back. A
// file that cannot (no backup) keeps the others as they are, so that the records still describe a
// save the recovery can complete. True when nothing of the save is left in the targets.
bool AtomicSave::PutBack(std::vector<bool>& changedNow) {
  const std::size_t count = entries_.size();
  for (std::size_t i = 0; i < count; ++i)
    if (changedNow[i] && entries_[i].backup.empty() && entries_[i].existed) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (!changedNow[i]) continue;
    Entry& e = entries_[i];
    int code = StepGoesOn(SaveStep::PutBack, i) ? 0 : EIO;
    if (code == 0 && !e.backup.empty()) {
      code = e.remove ? save_record::RenameIntoNothing(e.backup, e.localTarget)
                      : save_record::RenameOver(e.backup, e.localTarget);
      if (code == 0) e.backup.clear();
    } else if (code == 0) {
      code = save_record::RemoveFile(e.localTarget);
    }
    if (code == 0) changedNow[i] = false;
  }
  return std::find(changedNow.begin(), changedNow.end(), true) == changedNow.end();
}

// The renames (or their undoing) on the disk before the records go: without them nothing could
// finish or undo the renames after a crash. False (the failure recorded) when a folder's sync fails.
bool AtomicSave::SyncTargets(const std::vector<bool>& changedNow) {
  std::vector<std::string> folders;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (!changedNow[i]) continue;
    std::string folder = FolderToOpen(entries_[i].localTarget);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
  }
  std::string failed;
  int code = save_record::SyncFolders(folders, &failed);
  if (code == 0 && Succeeded() && !StepGoesOn(SaveStep::TargetsSynced, 0)) {
    code = EIO;
    failed = folders.empty() ? std::string() : folders.front();
  }
  if (code == 0) return true;
  RecordFailure(entries_.front().target, ErrorText("cannot sync the folder", failed, code), code);
  return false;
}

bool AtomicSave::Abandoned() {
  Tidy(/*sync=*/entries_.size() > 1);
  return false;
}

void AtomicSave::KeepForTheRecovery() noexcept {
  if (records_) {
    try {
      std::vector<std::string> paths = records_->Paths();
      std::lock_guard<std::mutex> lock(HalfDoneMutex());
      for (std::string& path : paths) HalfDone().push_back(save_record::AbsolutePath(std::move(path)));
    } catch (...) {
      // Not even that much memory: the records stay all the same, and the next recovery finds them.
    }
    records_->Release();
  }
  finished_ = true;
}

bool AtomicSave::KeptHalfDone(const std::vector<bool>& changedNow) {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    (changedNow[i] ? newTargets_ : oldTargets_).push_back(entries_[i].target);
  // One file: its rename is whole, there is nothing for a recovery to do.
  if (entries_.size() == 1) {
    Tidy(false);
    return false;
  }
  if (records_) {
    std::vector<std::string> paths = records_->Paths();
    {
      std::lock_guard<std::mutex> lock(HalfDoneMutex());
      for (std::string& path : paths) HalfDone().push_back(save_record::AbsolutePath(std::move(path)));
    }
    records_->Release();
  }
  LetGoOfTemporaries();
  finished_ = true;
  return false;
}

}  // namespace platform
