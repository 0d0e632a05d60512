#include "platform/AtomicSave.h"

#include "platform/FileBytes.h"
#include "platform/FolderLock.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/RegularFile.h"
#include "platform/SaveRecord.h"
#include "platform/WriteDoor.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <sys/xattr.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

using save_record::ErrorText;
using save_record::RecordFile;
using save_record::StepGoesOn;

namespace {

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The records of this process's commits left half done (absolute paths). A list: a commit splices
// in the places it made before its first rename, without memory.
std::mutex& HalfDoneMutex() {
  static std::mutex mutex;
  return mutex;
}

std::list<std::string>& HalfDone() {
  static std::list<std::string> records;
  return records;
}

// The bare name at the end of a path, without memory.
const char* NameIn(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// A file the save made, removed through its folder held open since the claim (without memory, and
// in the folder the door judged then); by its path where the folder could not be held.
int RemoveSideFile(int dir, const std::string& path) {
  if (dir < 0) return save_record::RemoveFile(path);
  const int code = RemoveEntryIn(dir, NameIn(path));
  return code == ENOENT ? 0 : code;
}

// ---- the temporaries others write --------------------------------------------------------------

// An aside temporary (AtomicSave::OpenAside) of a live save of this process: its folder (device and
// inode) and name, and the file another save of the process put in its place, held since that
// save created it, until its own save takes it.
struct AsideHold {
  const void* save = nullptr;
  std::size_t index = 0;
  std::uint64_t folderDevice = 0;
  std::uint64_t folderInode = 0;
  std::string name;
  int handed = -1;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

std::mutex& AsideMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<AsideHold>& Asides() {
  static std::vector<AsideHold> holds;
  return holds;
}

// Whether any is held: a commit looks no further when none is.
std::atomic<std::size_t> asidesHeld{0};

}  // namespace

// ---- the save's records ------------------------------------------------------------------------

// One record in each folder of the save, each held locked (flock) while the save runs, which tells
// a recovery of any process that the save is live; on a file system without locks the record's
// host, boot and process say it. A folder gets its claim when the save first opens a file there;
// the commit makes every claim a whole record (written beside it, synced, renamed over it) and
// removes them when it is done. What the removal needs (the paths, the folders held, the claim's
// text) is made with the claims: it takes no memory.
class AtomicSave::Records {
 public:
  struct Folder {
    std::string path;  // local, as FolderToOpen gives it
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // The record's paths, made with the claim: removing them takes no memory.
    std::string recordPath;
    std::string writtenPath;
    std::string donePath;
    int fd = -1;        // the record held (the claim, then the whole record)
    int dir = -1;       // the folder, held to remove the save's files in it (OpenEntriesFolder)
    bool whole = false;  // the record in place is whole (not a claim)
    bool gone = false;   // its record is removed and let go
  };

  Records() : id_(save_record::NewSaveId()) {}
  ~Records() {
    try {
      const std::string* failed = nullptr;
      if (Remove(false) != 0) KeepOver(&failed);
    } catch (...) {
      // The records stay for the next recovery (see ~AtomicSave).
    }
  }
  Records(const Records&) = delete;
  Records& operator=(const Records&) = delete;

  const std::string& Id() const { return id_; }
  std::vector<Folder>& Folders() { return folders_; }
  const std::vector<Folder>& Folders() const { return folders_; }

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
    folder.donePath = JoinPath(folderPath, save_record::RecordName(id_, RecordFile::kDone));
    save_record::Record record = Stamped();
    std::string claim = save_record::Format(record);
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
    // Not synced: a claim only keeps side files of its save from looking like no one's.
    code = WriteAll(folders_.back().fd, claim);
    // The deciding record's, kept to say again should its removal fail (Unclaim).
    if (index == 0) claim_ = std::move(claim);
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
      failed = folders_[f].writtenPath;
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
    failed = folders_[0].writtenPath;
    if (!StepGoesOn(SaveStep::RecordWritten, 0)) {
      closeWritten();
      return EIO;
    }
    // The parts after the first before it: should the process end between, a claim left beside a
    // whole record tells the recovery that nothing was replaced yet.
    for (std::size_t f = folders_.size(); f-- > 0;) {
      failed = folders_[f].recordPath;
      if (const int code = RenameEntryIn(folders_[f].dir, NameIn(folders_[f].writtenPath), NameIn(failed)); code != 0) {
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
    for (const Folder& folder : folders_) paths.push_back(folder.recordPath);
    return paths;
  }

  // Removes every record (and what is being written beside one), the part that decides last, and
  // gives up the locks. With `sync` each removal is made durable before the next: a save of several
  // folders first renames its deciding record ".done", so that the other parts go only while that
  // one says the save is over. 0, or the errno value of the first failure, whose path `failed` then
  // points to: the records not yet removed stay, still held (KeepOver says what they are then).
  // Without memory.
  int Remove(bool sync, const std::string** failed = nullptr) {
    if (released_ || folders_.empty()) return 0;
    int first = 0;
    const auto note = [&](int code, const std::string& path) {
      if (code != 0 && first == 0) {
        first = code;
        if (failed != nullptr) *failed = &path;
      }
    };
    for (const Folder& folder : folders_)
      if (!folder.gone) note(RemoveSideFile(folder.dir, folder.writtenPath), folder.writtenPath);
    if (first != 0) return first;
    Folder& lead = folders_.front();
    if (sync && folders_.size() > 1 && !leadDone_) {
      note(RenameEntryIn(lead.dir, NameIn(lead.recordPath), NameIn(lead.donePath)), lead.recordPath);
      if (first != 0) return first;
      leadDone_ = true;
      note(save_record::SyncHeldFolder(lead.dir), lead.path);
    }
    // The other parts, last first: a part removed is no longer held.
    for (std::size_t f = folders_.size(); f-- > 1 && first == 0;) {
      Folder& folder = folders_[f];
      if (folder.gone || folder.fd < 0) continue;
      note(RemoveSideFile(folder.dir, folder.recordPath), folder.recordPath);
      if (first == 0) ::close(std::exchange(folder.fd, -1));
    }
    if (first != 0) return first;
    for (std::size_t f = 1; f < folders_.size(); ++f) {
      Folder& folder = folders_[f];
      if (folder.gone) continue;
      if (sync) note(save_record::SyncHeldFolder(folder.dir), folder.path);
      ::close(std::exchange(folder.dir, -1));
      folder.gone = true;
    }
    if (first != 0) return first;
    if (!lead.gone) {
      // Renamed ".done" only by a commit's removal.
      const std::string& path = leadDone_ ? lead.donePath : lead.recordPath;
      note(RemoveSideFile(lead.dir, path), path);
      if (first != 0) return first;
      if (sync) note(save_record::SyncHeldFolder(lead.dir), lead.path);
    }
    Release();
    return first;
  }

  // The records that could not all go stay, saying what the next recovery finds: that the save is
  // over (its deciding record renamed ".done"), or, where even that rename fails (a folder that
  // became read-only), the deciding record rewritten in place as a claim, which says that nothing
  // of it is to be completed or undone. Either way the recovery removes the side files and records
  // it claims without a word, never telling of a save cut short that was not. Gives up the locks.
  // 0, or the errno value of what failed, `failed` then pointing to the deciding record: it may
  // still say that the save is under way, and the next open completes or undoes it by its files.
  // Without memory.
  int KeepOver(const std::string** failed) {
    if (released_) return 0;
    int code = 0;
    if (!folders_.empty() && folders_[0].whole && !leadDone_ && !folders_[0].gone) {
      Folder& lead = folders_[0];
      *failed = &lead.recordPath;
      if (RenameEntryIn(lead.dir, NameIn(lead.recordPath), NameIn(lead.donePath)) == 0) {
        leadDone_ = true;
        *failed = &lead.donePath;
        code = save_record::SyncHeldFolder(lead.dir);
      } else {
        code = Unclaim(lead.fd);
      }
    }
    Release();
    return code;
  }

  // Gives up the locks; the records stay for a recovery to act on. What is known of them stays for
  // what the save tells.
  void Release() {
    for (Folder& folder : folders_) {
      if (folder.fd >= 0) ::close(std::exchange(folder.fd, -1));
      if (folder.dir >= 0) ::close(std::exchange(folder.dir, -1));
    }
    released_ = true;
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
  // whatever its folder allows), rewritten as the claim it was, durable: 0 or the errno value.
  int Unclaim(int fd) const {
    if (fd < 0) return EBADF;
    const ssize_t n = ::pwrite(fd, claim_.data(), claim_.size(), 0);
    if (n != static_cast<ssize_t>(claim_.size())) return n < 0 ? errno : EIO;
    if (::ftruncate(fd, static_cast<off_t>(claim_.size())) != 0 || ::fsync(fd) != 0) return errno;
    return 0;
  }

  // Held while the save runs. A file system without locks goes unlocked: the record's host, boot
  // and process tell the recovery the save is live.
  static void Lock(int fd) { TryLock(fd, true); }

  std::string id_;
  std::vector<Folder> folders_;
  std::string claim_;      // the deciding record's claim, as written
  bool leadDone_ = false;  // the deciding record is renamed ".done"
  bool released_ = false;  // the locks are given up: what stays is the recovery's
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

namespace {

// The extended attributes of `target` given to the file open at `replacement`: 0, or the errno value
// of one that could not be read or kept. What no process of this kind may set (another namespace's:
// EPERM, EACCES) and a file system without them are passed over, as a copy made by hand would pass
// them over.
int KeepAttributes(const std::string& target, int replacement) {
  const auto passedOver = [](int code) { return code == ENOTSUP || code == EPERM || code == EACCES; };
  std::string names;
  for (;;) {
    const ssize_t size = ::llistxattr(target.c_str(), nullptr, 0);
    if (size < 0) return passedOver(errno) || errno == ENOENT ? 0 : errno;
    if (size == 0) return 0;
    names.resize(static_cast<std::size_t>(size));
    const ssize_t n = ::llistxattr(target.c_str(), names.data(), names.size());
    if (n >= 0) {
      names.resize(static_cast<std::size_t>(n));
      break;
    }
    if (errno != ERANGE) return passedOver(errno) ? 0 : errno;  // grown meanwhile: asked again
  }
  std::string value;
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
    const char* name = names.c_str() + at;
    ssize_t n = -1;
    for (int attempt = 0; attempt < 4 && n < 0; ++attempt) {
      const ssize_t size = ::lgetxattr(target.c_str(), name, nullptr, 0);
      if (size < 0) break;
      value.resize(static_cast<std::size_t>(size));
      n = ::lgetxattr(target.c_str(), name, value.data(), value.size());
      if (n < 0 && errno != ERANGE) break;
    }
    if (n < 0) {
      if (errno == ENODATA || passedOver(errno)) continue;  // gone meanwhile, or not ours to read
      return errno;
    }
    if (::fsetxattr(replacement, name, value.data(), static_cast<std::size_t>(n), 0) != 0 && !passedOver(errno))
      return errno;
  }
  return 0;
}

}  // namespace

bool KeepPermissions(const std::string& target, int replacement) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return errno == ENOENT;
  // The attributes first: an access list among them moves the mode, which is then set as it was.
  if (const int code = KeepAttributes(target, replacement); code != 0) {
    errno = code;
    return false;
  }
  return ::fchmod(replacement, st.st_mode & 07777) == 0;
}

std::vector<std::string> HalfDoneSavesIn(const std::vector<std::string>& folders) {
  std::lock_guard<std::mutex> lock(HalfDoneMutex());
  std::list<std::string>& records = HalfDone();
  // Put right meanwhile (a recovery removed them): forgotten.
  records.remove_if([](const std::string& record) { return save_record::NothingAt(record); });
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

// The bytes of the regular file `from` (a link not followed: the caller followed it) onto `to`, the
// descriptor of a new file: 0, or the errno value of what failed. Nothing at `from`: 0, and nothing
// is copied.
int CopyTarget(const std::string& from, int to) {
  const int fd = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  struct stat st {};
  const int code = ::fstat(fd, &st) != 0  ? errno
                   : S_ISDIR(st.st_mode)  ? EISDIR
                   : !S_ISREG(st.st_mode) ? kNotRegularFile
                                          : CopyBytes(fd, to);
  ::close(fd);
  return code;
}

// What the file held open (to write) at `fd` holds, read through a descriptor of its own opened on
// that very file (/proc/self/fd), never by a name another account could have given another file.
bool ContentsHeld(int fd, save_record::Contents& contents) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  const int readable = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (readable < 0) return false;
  const bool read = save_record::ContentsOfOpen(readable, contents);
  const int code = errno;
  ::close(readable);
  errno = code;
  return read;
}

}  // namespace

std::string AtomicSave::OpenAside(const std::string& targetPath, Aside aside) {
  entries_.push_back(NewEntry(targetPath));
  Entry& e = entries_.back();
  e.aside = true;
  e.unwritten = aside;
  struct stat st {};
  const bool there = ::stat(e.localTarget.c_str(), &st) == 0;
  if (int code = 0; IsWriteProtected(e.localTarget, &code)) {
    RecordFailure(targetPath, "cannot replace " + e.localTarget + ": the file has no write permission", code);
    return {};
  }
  if (there && !S_ISREG(st.st_mode)) {
    // Told now, before anything is written for it, rather than when the commit meets it.
    const int code = S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
    RecordFailure(targetPath, ErrorText("cannot replace", e.localTarget, code), code);
    return {};
  }
  if (!FolderFor(targetPath, e.localTarget, e.folder)) return {};
  // Named first, so that an abandon removes it whatever the system refuses once it is made.
  e.temporary = PathBeside(e.localTarget, save_record::SideName(FileNameOf(e.localTarget), "tmp", records_->Id()));
  // Made now and held from its making on: its writers open it by its path, and whatever else stands
  // under that name at the commit is not what they wrote.
  e.held = OpenForWriting(e.temporary, WriteOpen::kCreateNew);
  if (e.held < 0) {
    const int code = errno;
    e.temporary.clear();  // whatever is there is not the save's
    RecordFailure(targetPath, ErrorText("cannot create a temporary file for", e.localTarget, code), code);
    return {};
  }
  struct stat held {};
  int code = ::fstat(e.held, &held) != 0 ? errno : 0;
  e.heldDevice = static_cast<std::uint64_t>(held.st_dev);
  e.heldInode = static_cast<std::uint64_t>(held.st_ino);
  if (code == 0 && aside == Aside::kAddedTo) code = CopyTarget(e.localTarget, e.held);
  if (code != 0) {
    RecordFailure(targetPath,
                  ErrorText(aside == Aside::kAddedTo ? "cannot copy the file to add to" : "cannot hold the temporary file",
                            aside == Aside::kAddedTo ? e.localTarget : e.temporary, code),
                  code);
    return {};
  }
  HoldAside(e);
  return e.temporary;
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

void AtomicSave::Abandon() {
  if (finished_) return;
  // Room to note what the system keeps; without it the removals go on all the same.
  try {
    left_.reserve(2 * entries_.size() + 2);
  } catch (const std::bad_alloc&) {
  }
  Tidy(false);
  Told();
}

int AtomicSave::FolderHeld(const Entry& e) const {
  return records_ && e.folder < records_->Folders().size() ? records_->Folders()[e.folder].dir : -1;
}

void AtomicSave::LetGoOfTemporaries() {
  for (Entry& e : entries_) {
    e.writer->Close();
    if (e.held >= 0) ::close(std::exchange(e.held, -1));
  }
  if (asidesHeld.load(std::memory_order_acquire) == 0) return;
  std::lock_guard<std::mutex> lock(AsideMutex());
  std::vector<AsideHold>& holds = Asides();
  const auto mine = std::remove_if(holds.begin(), holds.end(), [this](AsideHold& hold) {
    if (hold.save != this) return false;
    if (hold.handed >= 0) ::close(std::exchange(hold.handed, -1));
    return true;
  });
  asidesHeld.fetch_sub(static_cast<std::size_t>(holds.end() - mine), std::memory_order_release);
  holds.erase(mine, holds.end());
}

void AtomicSave::HoldAside(const Entry& e) {
  const Records::Folder& folder = records_->Folders()[e.folder];
  // A folder that could not be looked at is told apart by nothing: nothing is handed over there.
  if (folder.device == 0 && folder.inode == 0) return;
  AsideHold hold;
  hold.save = this;
  hold.folderDevice = folder.device;
  hold.folderInode = folder.inode;
  hold.name = NameIn(e.temporary);
  std::lock_guard<std::mutex> lock(AsideMutex());
  Asides().push_back(std::move(hold));
  asidesHeld.fetch_add(1, std::memory_order_release);
}

void AtomicSave::HandOver(const Entry& e) const {
  if (asidesHeld.load(std::memory_order_acquire) == 0 || !records_) return;
  const Records::Folder& folder = records_->Folders()[e.folder];
  const char* name = NameIn(e.localTarget);
  std::lock_guard<std::mutex> lock(AsideMutex());
  for (AsideHold& hold : Asides()) {
    if (hold.save == this || hold.folderDevice != folder.device || hold.folderInode != folder.inode || hold.name != name)
      continue;
    // A descriptor of its own (-1 when the system gives none: the other save then finds a file it
    // does not hold, and puts nothing in place).
    if (hold.handed >= 0) ::close(hold.handed);
    hold.handed = ::fcntl(e.held, F_DUPFD_CLOEXEC, 0);
    hold.device = e.heldDevice;
    hold.inode = e.heldInode;
  }
}

void AtomicSave::TakeHandedOver(Entry& e) {
  if (asidesHeld.load(std::memory_order_acquire) == 0) return;
  const char* name = NameIn(e.temporary);
  std::lock_guard<std::mutex> lock(AsideMutex());
  for (AsideHold& hold : Asides()) {
    if (hold.save != this || hold.name != name || hold.handed < 0) continue;
    if (e.held >= 0) ::close(e.held);
    e.held = std::exchange(hold.handed, -1);
    e.heldDevice = hold.device;
    e.heldInode = hold.inode;
  }
}

bool AtomicSave::HoldsWhatWasWritten(const Entry& e, std::size_t index, bool atTarget) {
  const std::string& path = atTarget ? e.localTarget : e.temporary;
  const int dir = FolderHeld(e);
  struct stat st {};
  const int found = dir >= 0 ? ::fstatat(dir, NameIn(path), &st, AT_SYMLINK_NOFOLLOW) : ::lstat(path.c_str(), &st);
  if (found == 0 && static_cast<std::uint64_t>(st.st_dev) == e.heldDevice &&
      static_cast<std::uint64_t>(st.st_ino) == e.heldInode)
    return true;
  Note(Unsaid::What::kSwapped, index, kTemporarySwapped, atTarget);
  return false;
}

void AtomicSave::Note(Unsaid::What what, std::size_t index, int code, bool atTarget) {
  if (!Succeeded()) return;
  unsaid_.what = what;
  unsaid_.index = index;
  unsaid_.atTarget = atTarget;
  unsaid_.code = code;
}

void AtomicSave::NoteLeft(const std::string& path, int code) {
  if (left_.size() < left_.capacity()) left_.push_back({&path, code});
}

void AtomicSave::Tidy(bool sync) {
  LetGoOfTemporaries();
  bool kept = false;
  for (Entry& e : entries_) {
    const int dir = FolderHeld(e);
    for (const std::string* side : {&e.temporary, &e.backup}) {
      if (side->empty()) continue;
      if (const int code = RemoveSideFile(dir, *side); code != 0) {
        NoteLeft(*side, code);
        kept = true;
      }
    }
  }
  if (records_) {
    const std::string* failed = nullptr;
    int code = 0;
    if (kept || (code = records_->Remove(sync, &failed)) != 0) {
      if (code != 0) NoteLeft(*failed, code);
      // The deciding record could not be made to say that nothing is to be done: told too.
      if (const int held = records_->KeepOver(&failed); held != 0) {
        NoteLeft(*failed, held);
        unsettled_ = failed;
      }
    }
  }
  finished_ = true;
}

bool AtomicSave::Told() {
  if (unsaid_.what != Unsaid::What::kNone) {
    const Unsaid said = unsaid_;
    const Entry& e = entries_[said.what == Unsaid::What::kNotSynced ? 0 : said.index];
    switch (said.what) {
      case Unsaid::What::kNone: break;
      case Unsaid::What::kSwapped:
        RecordFailure(e.target,
                      "cannot replace " + e.localTarget + ": " + (said.atTarget ? e.localTarget : e.temporary) +
                          " is not the file the save wrote (another program or account put another file or a link in "
                          "its place)",
                      said.code);
        break;
      case Unsaid::What::kNotReplaced:
        RecordFailure(e.target, ErrorText("cannot replace", e.localTarget, said.code), said.code);
        break;
      case Unsaid::What::kNotRemoved:
        RecordFailure(e.target, ErrorText("cannot remove", e.localTarget, said.code), said.code);
        break;
      case Unsaid::What::kNotSynced:
        RecordFailure(e.target, ErrorText("cannot sync the folder", records_->Folders()[said.index].path, said.code),
                      said.code);
        break;
    }
  }
  for (const Left& left : left_) leftBehind_.emplace_back(*left.path, left.code);
  left_.clear();
  if (unsettled_ != nullptr) recordUnsettled_ = *std::exchange(unsettled_, nullptr);
  if (standing_ == Standing::kHalfDone)
    for (std::size_t i = 0; i < changed_.size() && i < entries_.size(); ++i)
      (changed_[i] ? newTargets_ : oldTargets_).push_back(entries_[i].target);
  return standing_ == Standing::kNew && Succeeded();
}

void AtomicSave::SetJournalFolder(const std::string& folder) {
  journalFolder_ = ToLocalPath(folder);
  if (journalFolder_.empty()) journalFolder_.push_back('.');  // GCC 12 misreports assigning "." as an overlapping copy
}

// The commit, step by step: the temporaries whole on the disk; backups of the files replaced; the
// records, whole and durable; the last look at the targets; then, without memory, the renames, the
// folders synced, the records removed (or kept for the recovery); last, what happened in words. A
// save of one file skips the backups and records: its one rename is whole.
bool AtomicSave::Commit() {
  assert(!finished_ && "Commit runs once");
  if (!FinishTemporaries()) return Abandoned();
  const bool journaled = entries_.size() > 1;
  if (journaled) {
    TakeBackups();
    if (!WriteRecords()) return Abandoned();
  }
  if (!TargetsAsExpected()) return Abandoned();
  ReadyToSettle(journaled);
  try {
    Settle(journaled);
  } catch (...) {
    // Nothing between the renames asks for memory; should anything throw there all the same, what
    // is renamed stays, with the records and the temporaries and backups they claim, for the
    // recovery to complete or undo the save. Before the first rename the save is abandoned as the
    // exception leaves it.
    if (std::find(changed_.begin(), changed_.end(), true) != changed_.end()) KeepForTheRecovery();
    throw;
  }
  return Told();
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
  if (e.temporary.empty()) return;  // never made: recorded
  // A save of this process that put a file of its own in the temporary's place handed it over.
  TakeHandedOver(e);
  struct stat st {};
  if (::fstat(e.held, &st) != 0) {
    const int code = errno;
    RecordFailure(e.target, ErrorText("cannot write", e.temporary, code), code);
    return;
  }
  if (st.st_size == 0) {
    // Nothing was written: the target stays as it is, or goes, and the empty temporary goes now.
    if (const int code = RemoveSideFile(FolderHeld(e), e.temporary); code != 0) {
      RecordFailure(e.target, ErrorText("cannot remove", e.temporary, code), code);
      return;
    }
    ::close(std::exchange(e.held, -1));
    e.temporary.clear();
    if (e.unwritten == Aside::kReplacing && !save_record::NothingAt(e.localTarget)) e.remove = true;
    return;
  }
  // Read, given its mode and made durable through the descriptor held since its making; the commit
  // finds it swapped for another file or a link before it puts anything in place.
  save_record::Contents fresh;
  if (errno = 0; !ContentsHeld(e.held, fresh)) {
    const int code = errno != 0 ? errno : EIO;
    RecordFailure(e.target, ErrorText("cannot read", e.temporary, code), code);
  } else if (!KeepPermissions(e.localTarget, e.held)) {
    const int code = errno;
    RecordFailure(e.target, ErrorText("cannot give the new file the permissions of", e.localTarget, code), code);
  } else if (const int code = ::fsync(e.held) == 0 ? 0 : errno; code != 0) {
    RecordFailure(e.target, ErrorText("cannot write", e.temporary, code), code);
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
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (!entries_[i].remove && !entries_[i].temporary.empty() && !HoldsWhatWasWritten(entries_[i], i, false)) return false;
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

void AtomicSave::ReadyToSettle(bool journaled) {
  changed_.assign(entries_.size(), false);
  // Room to note each temporary and backup the tidying may leave, and a record.
  left_.reserve(2 * entries_.size() + 2);
  // The records' places in the process's list of saves left half done, should this one be.
  if (journaled && records_)
    for (std::string& path : records_->Paths()) halfDoneReady_.push_back(save_record::AbsolutePath(std::move(path)));
}

void AtomicSave::Settle(bool journaled) {
  const bool replaced = ReplaceTargets();
  if (!replaced && PutBack()) {
    Tidy(journaled);
    return;
  }
  standing_ = Standing::kHalfDone;
  // Replaced (or left half new): durable before the records go, or the records stay.
  if (!SyncTargets() || !replaced) {
    KeepHalfDone();
    return;
  }
  standing_ = Standing::kNew;
  // Done. The backups go first: a record outliving them still finds every file new.
  Tidy(journaled);
  if (journaled) StepGoesOn(SaveStep::RecordRemoved, 0);
}

// The renames, then the removals (until then a failure has nothing of them to put back). True when
// every target is replaced or removed; changed_ marks those that hold what the save made.
bool AtomicSave::ReplaceTargets() {
  const std::size_t count = entries_.size();
  for (std::size_t i = 0; i < count; ++i) {
    Entry& e = entries_[i];
    if (e.remove) continue;
    // The temporary looked at once more (the renames before took a while), and the target after
    // its rename: the name may change hands between the look and the rename.
    if (!HoldsWhatWasWritten(e, i, false)) return false;
    const int code = StepGoesOn(SaveStep::Rename, i) ? RenameEntryIn(FolderHeld(e), NameIn(e.temporary), NameIn(e.localTarget)) : EIO;
    if (code != 0) {
      Note(Unsaid::What::kNotReplaced, i, code);
      return false;
    }
    e.temporary.clear();
    if (!HoldsWhatWasWritten(e, i, true)) {
      // Another's file took the target's place: put back with the others where that can be done
      // (from its backup, or by removing it where there was no file).
      changed_[i] = !e.backup.empty() || !e.existed;
      return false;
    }
    changed_[i] = true;
    HandOver(e);
    StepGoesOn(SaveStep::Renamed, i);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const Entry& e = entries_[i];
    if (!e.remove) continue;
    if (const int code = RemoveSideFile(FolderHeld(e), e.localTarget); code != 0) {
      Note(Unsaid::What::kNotRemoved, i, code);
      return false;
    }
    changed_[i] = true;
  }
  return true;
}

// After a failed rename or removal: every target put back, but only when every one can go back. A
// file that cannot (no backup) keeps the others as they are, so that the records still describe a
// save the recovery can complete. True when nothing of the save is left in the targets.
bool AtomicSave::PutBack() {
  const std::size_t count = entries_.size();
  for (std::size_t i = 0; i < count; ++i)
    if (changed_[i] && entries_[i].backup.empty() && entries_[i].existed) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (!changed_[i]) continue;
    Entry& e = entries_[i];
    const int dir = FolderHeld(e);
    int code = StepGoesOn(SaveStep::PutBack, i) ? 0 : EIO;
    if (code == 0 && !e.backup.empty()) {
      code = e.remove ? save_record::RenameIntoNothingIn(dir, NameIn(e.backup), NameIn(e.localTarget))
                      : RenameEntryIn(dir, NameIn(e.backup), NameIn(e.localTarget));
      if (code == 0) e.backup.clear();
    } else if (code == 0) {
      code = RemoveSideFile(dir, e.localTarget);
    }
    if (code == 0) changed_[i] = false;
  }
  return std::find(changed_.begin(), changed_.end(), true) == changed_.end();
}

// The renames (or their undoing) on the disk before the records go: without them nothing could
// finish or undo the renames after a crash. False (the failure noted) when a folder's sync fails.
bool AtomicSave::SyncTargets() {
  if (!records_) return true;
  const std::vector<Records::Folder>& folders = records_->Folders();
  int code = 0;
  std::size_t failed = folders.size();
  for (std::size_t f = 0; f < folders.size(); ++f) {
    bool touched = false;
    for (std::size_t i = 0; i < entries_.size() && !touched; ++i) touched = changed_[i] && entries_[i].folder == f;
    if (!touched) continue;
    if (failed == folders.size()) failed = f;  // the first, should the step be refused
    if (const int synced = save_record::SyncHeldFolder(folders[f].dir); synced != 0 && code == 0) {
      code = synced;
      failed = f;
    }
  }
  if (code == 0 && Succeeded() && !StepGoesOn(SaveStep::TargetsSynced, 0)) code = EIO;
  if (code == 0) return true;
  Note(Unsaid::What::kNotSynced, failed < folders.size() ? failed : 0, code);
  return false;
}

bool AtomicSave::Abandoned() {
  left_.reserve(2 * entries_.size() + 2);
  Tidy(/*sync=*/entries_.size() > 1);
  Told();
  return false;
}

void AtomicSave::KeepForTheRecovery() noexcept {
  standing_ = Standing::kHalfDone;
  if (records_) {
    std::lock_guard<std::mutex> lock(HalfDoneMutex());
    HalfDone().splice(HalfDone().end(), halfDoneReady_);
    records_->Release();
  }
  LetGoOfTemporaries();
  finished_ = true;
}

void AtomicSave::KeepHalfDone() {
  // One file: its rename is whole, there is nothing for a recovery to do.
  if (entries_.size() == 1) {
    Tidy(false);
    return;
  }
  if (records_) {
    std::lock_guard<std::mutex> lock(HalfDoneMutex());
    HalfDone().splice(HalfDone().end(), halfDoneReady_);
    records_->Release();
  }
  LetGoOfTemporaries();
  finished_ = true;
}

}  // namespace platform
