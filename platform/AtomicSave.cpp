#include "platform/AtomicSave.h"

#include "platform/Path.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <signal.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// A number no other side file of this process has taken: with the process id it keeps the names
// of concurrent saves, and of other processes' saves, apart.
unsigned NextSideNumber() {
  static std::atomic<unsigned> counter{0};
  return counter++;
}

// A name beside the target that no other save of this process uses.
std::string SideName(const std::string& localTarget, const char* kind) {
  // Appended piece by piece: GCC 12 misreports "literal" + string as an overlapping copy.
  std::string name(1, '.');
  name.append(FileNameOf(localTarget)).append(1, '.').append(kind).append(1, '-');
  name.append(std::to_string(::getpid())).append(1, '-').append(std::to_string(NextSideNumber()));
  return PathBeside(localTarget, name);
}

std::string ErrorText(const char* what, const std::string& path, int code) {
  std::string text(what);
  text.append(1, ' ').append(path).append(": ").append(std::strerror(code));
  return text;
}

std::string ErrnoText(const char* what, const std::string& path) { return ErrorText(what, path, errno); }

// ---- the test seam ---------------------------------------------------------------------------

// Set only by tests; a commit without a hook pays one atomic load per step.
std::atomic<bool> hookSet{false};

std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}

SaveFaultHook& Hook() {
  static SaveFaultHook hook;
  return hook;
}

// Whether the step goes on as the system lets it (always, unless a test's hook says otherwise).
bool StepGoesOn(SaveStep step, std::size_t index) {
  if (!hookSet.load(std::memory_order_acquire)) return true;
  SaveFaultHook hook;
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    hook = Hook();
  }
  return !hook || hook(step, index);
}

// ---- folders and files on the disk -----------------------------------------------------------

// The folder that holds `localPath`, as a path that can be opened ("." for a bare name).
std::string FolderToOpen(const std::string& localPath) {
  std::string folder = FolderOf(localPath);
  if (!folder.empty()) return folder;
  return !localPath.empty() && localPath.front() == '/' ? "/" : ".";
}

void AddFolderOf(std::vector<std::string>& folders, const std::string& localPath) {
  std::string folder = FolderToOpen(localPath);
  if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
}

// Makes the folder's entries (the files made, renamed and removed in it) durable. 0 when done, or
// the errno value; a file system that cannot sync a folder at all counts as done.
int SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int code = 0;
  if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) code = errno;
  ::close(fd);
  return code;
}

// 0 when every folder is synced; otherwise the errno value of the first that failed, named in
// `failed` when given.
int SyncFolders(const std::vector<std::string>& folders, std::string* failed = nullptr) {
  int first = 0;
  for (const std::string& folder : folders) {
    const int code = SyncFolder(folder);
    if (first == 0 && code != 0) {
      first = code;
      if (failed != nullptr) *failed = folder;
    }
  }
  return first;
}

// For a file its writer no longer holds open (its caller closed it). 0 or the errno value.
int SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int code = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return code;
}

std::string AbsolutePath(std::string localPath) {
  if (!localPath.empty() && localPath.front() == '/') return localPath;
  std::string cwd(PATH_MAX, '\0');
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) return localPath;
  cwd.resize(std::strlen(cwd.c_str()));
  while (localPath.rfind("./", 0) == 0) localPath.erase(0, 2);
  return localPath.empty() || localPath == "." ? cwd : JoinPath(cwd, localPath);
}

// A path as the record keeps it: from the record's folder when the file is in it or below (so that
// a folder moved or reached under another name after a crash is still put right), whole otherwise.
std::string PathForRecord(const std::string& localPath, const std::string& absoluteRecordFolder) {
  std::string path = AbsolutePath(localPath);
  const std::string folder = absoluteRecordFolder.back() == '/' ? absoluteRecordFolder : absoluteRecordFolder + '/';
  if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0) path.erase(0, folder.size());
  return path;
}

// A path read from the record, for use: one kept from the record's folder is joined to it.
std::string PathFromRecord(const std::string& recorded, const std::string& recordPath) {
  if (recorded.empty() || recorded.front() == '/') return recorded;
  return PathBeside(recordPath, recorded);
}

bool ProcessRuns(long pid) {
  if (pid == static_cast<long>(::getpid())) return true;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// ---- the record of a save --------------------------------------------------------------------

// One target as the record keeps it. The device and inode numbers and the size are the
// temporary's: a target that has them was renamed; a temporary that still has them is intact.
// A target the save removes has no temporary; its numbers are those of the target itself, so that
// a target still there with them is not removed yet.
struct RecordEntry {
  std::string target;
  std::string temporary;
  std::string backup;  // empty when none was taken
  bool existed = false;
  bool removed = false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  unsigned long long size = 0;
};

constexpr std::string_view kRecordHeader = "corvane save record 1\n";
constexpr std::string_view kRecordPrefix = ".save-";
constexpr std::string_view kRecordSuffix = ".journal";
constexpr std::string_view kRecordTemporarySuffix = ".journal-new";

// Paths go with their length before them, so that any byte a file name may hold reads back.
std::string FormatRecord(const std::vector<RecordEntry>& entries) {
  std::string text(kRecordHeader);
  text.append(std::to_string(entries.size())).append(1, '\n');
  for (const RecordEntry& e : entries) {
    text.append(e.removed ? "2 " : e.existed ? "1 " : "0 ").append(std::to_string(e.device)).append(1, ' ');
    text.append(std::to_string(e.inode)).append(1, ' ').append(std::to_string(e.size)).append(1, '\n');
    for (const std::string* path : {&e.target, &e.temporary, &e.backup}) {
      text.append(std::to_string(path->size())).append(1, '\n').append(*path).append(1, '\n');
    }
  }
  text.append("end\n");
  return text;
}

bool ParseNumber(std::string_view text, unsigned long long& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

bool ParseRecord(std::string_view text, std::vector<RecordEntry>& entries) {
  if (text.substr(0, kRecordHeader.size()) != kRecordHeader) return false;
  text.remove_prefix(kRecordHeader.size());
  auto line = [&text](std::string_view& out) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) return false;
    out = text.substr(0, end);
    text.remove_prefix(end + 1);
    return true;
  };
  std::string_view field;
  unsigned long long count = 0;
  if (!line(field) || !ParseNumber(field, count) || count > text.size()) return false;
  entries.assign(static_cast<std::size_t>(count), RecordEntry{});
  for (RecordEntry& e : entries) {
    if (!line(field)) return false;
    unsigned long long numbers[4] = {};
    for (unsigned long long& number : numbers) {
      const auto space = field.find(' ');
      if (!ParseNumber(field.substr(0, space), number)) return false;
      field = space == std::string_view::npos ? std::string_view() : field.substr(space + 1);
    }
    if (!field.empty() || numbers[0] > 2) return false;
    e.existed = numbers[0] >= 1;
    e.removed = numbers[0] == 2;
    e.device = numbers[1];
    e.inode = numbers[2];
    e.size = numbers[3];
    for (std::string* path : {&e.target, &e.temporary, &e.backup}) {
      unsigned long long length = 0;
      if (!line(field) || !ParseNumber(field, length) || length >= text.size() || text[length] != '\n') return false;
      path->assign(text.substr(0, static_cast<std::size_t>(length)));
      text.remove_prefix(static_cast<std::size_t>(length) + 1);
    }
    if (e.target.empty() || e.temporary.empty() != e.removed) return false;
  }
  return line(field) && field == "end" && text.empty();
}

// The process id in the name of a file a save leaves beside its files while it runs: a temporary
// or a backup (".<file>.tmp-<pid>-<n>", ".<file>.bak-<pid>-<n>"), a record (".save-<pid>-<n>.journal")
// or a record being written (".save-<pid>-<n>.journal-new"); 0 for any other name.
long SideFilePid(std::string_view name, bool* isRecord = nullptr) {
  if (isRecord != nullptr) *isRecord = false;
  auto isCount = [](std::string_view digits) {
    unsigned long long value = 0;
    return digits.size() <= 10 && ParseNumber(digits, value);
  };
  auto pidOf = [](std::string_view digits) -> long {
    unsigned long long value = 0;
    if (digits.size() > 10 || !ParseNumber(digits, value) || value == 0 || value > INT_MAX) return 0;
    return static_cast<long>(value);
  };
  auto endsWith = [](std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
  };
  if (name.substr(0, kRecordPrefix.size()) == kRecordPrefix) {
    std::string_view rest = name.substr(kRecordPrefix.size());
    const bool whole = endsWith(rest, kRecordSuffix);
    if (whole || endsWith(rest, kRecordTemporarySuffix)) {
      rest.remove_suffix(whole ? kRecordSuffix.size() : kRecordTemporarySuffix.size());
      const auto dash = rest.find('-');
      const long pid = dash == std::string_view::npos ? 0 : pidOf(rest.substr(0, dash));
      if (pid != 0 && isCount(rest.substr(dash + 1))) {
        if (isRecord != nullptr) *isRecord = whole;
        return pid;
      }
    }
  }
  const auto last = name.rfind('-');
  if (last == std::string_view::npos || last == 0 || !isCount(name.substr(last + 1))) return 0;
  const auto before = name.rfind('-', last - 1);
  if (before == std::string_view::npos) return 0;
  const std::string_view kind = name.substr(0, before);
  if (!endsWith(kind, ".tmp") && !endsWith(kind, ".bak")) return 0;
  if (kind.size() < 6 || kind.front() != '.') return 0;  // a dot, a file name, ".tmp"
  return pidOf(name.substr(before + 1, last - before - 1));
}

bool SameFile(const std::string& path, unsigned long long device, unsigned long long inode,
              const unsigned long long* size = nullptr) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return static_cast<unsigned long long>(st.st_dev) == device && static_cast<unsigned long long>(st.st_ino) == inode &&
         (size == nullptr || static_cast<unsigned long long>(st.st_size) == *size);
}

// The record of one save while it runs, and the lock on it that tells the recovery of another
// process (or of this one) that the save is live. Written whole under a temporary name, synced
// and renamed, so that its own name never holds part of a record.
class RunningRecord {
 public:
  RunningRecord() = default;
  RunningRecord(const RunningRecord&) = delete;
  RunningRecord& operator=(const RunningRecord&) = delete;
  ~RunningRecord() { Remove(false); }

  // 0 when the record is in place under its own name, locked; otherwise the errno value and
  // `path` names the file that failed.
  int Write(const std::string& folder, const std::string& text, std::string& path) {
    const std::string stem = std::string(kRecordPrefix) + std::to_string(::getpid()) + '-';
    std::string temporary;
    int code = 0;
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      const std::string name = stem + std::to_string(NextSideNumber());
      finalPath_ = JoinPath(folder, name + std::string(kRecordSuffix));
      temporary = JoinPath(folder, name + std::string(kRecordTemporarySuffix));
      fd_ = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd_ < 0) code = errno;
      if (fd_ < 0 && code != EEXIST) break;
    }
    path = temporary;
    if (fd_ < 0) return code;
    onDisk_ = temporary;
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return errno;
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n < 0 ? errno : EIO;
      done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd_) != 0) return errno;
    if (!StepGoesOn(SaveStep::RecordWritten, 0)) return EIO;
    path = finalPath_;
    if (std::rename(temporary.c_str(), finalPath_.c_str()) != 0) return errno;
    onDisk_ = finalPath_;
    return 0;
  }

  const std::string& Path() const { return finalPath_; }

  // Removes the record (synced to the disk when `sync`) and gives up the lock.
  void Remove(bool sync) {
    if (!onDisk_.empty()) {
      ::unlink(onDisk_.c_str());
      if (sync) SyncFolder(FolderToOpen(onDisk_));
      onDisk_.clear();
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::string finalPath_;
  std::string onDisk_;  // the name the record has on the disk now; empty when none
};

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
    const FileStamp now = StampOf(e.localTarget);
    // Not the change time: the backup's hard link moves it without touching the file.
    if (now.exists != e.stamp.exists) return &e.target;
    if (now.exists && (now.device != e.stamp.device || now.inode != e.stamp.inode || now.size != e.stamp.size ||
                       now.modifiedNs != e.stamp.modifiedNs))
      return &e.target;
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

  // Backups of the files being replaced, so that a failed or interrupted rename can be undone.
  std::vector<std::string> backups(count);
  std::vector<bool> existed(count, false);
  for (std::size_t i = 0; i < count && journaled; ++i) {
    existed[i] = ::access(entries_[i].localTarget.c_str(), F_OK) == 0;
    if (!existed[i] || !StepGoesOn(SaveStep::BackupLink, i)) continue;
    std::string backup = SideName(entries_[i].localTarget, "bak");
    if (::link(entries_[i].localTarget.c_str(), backup.c_str()) == 0) backups[i] = backup;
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
    const std::string folder =
        journalFolder_.empty() ? FolderToOpen(ToLocalPath(entries_.front().target)) : journalFolder_;
    const std::string absoluteFolder = AbsolutePath(folder);
    std::vector<RecordEntry> lines(count);
    for (std::size_t i = 0; i < count; ++i) {
      struct stat st {};
      const Entry& e = entries_[i];
      const std::string& numbered = e.remove ? e.localTarget : e.temporary;
      if (::lstat(numbered.c_str(), &st) != 0) {
        const int code = errno;
        RecordFailure(e.target, ErrorText("cannot read", numbered, code), code);
        break;
      }
      RecordEntry& line = lines[i];
      line.target = PathForRecord(e.localTarget, absoluteFolder);
      line.temporary = e.remove ? std::string() : PathForRecord(e.temporary, absoluteFolder);
      line.backup = backups[i].empty() ? std::string() : PathForRecord(backups[i], absoluteFolder);
      line.existed = existed[i];
      line.removed = e.remove;
      line.device = static_cast<unsigned long long>(st.st_dev);
      line.inode = static_cast<unsigned long long>(st.st_ino);
      line.size = static_cast<unsigned long long>(st.st_size);
    }
    if (Succeeded()) {
      std::string path;
      if (const int code = record.Write(folder, FormatRecord(lines), path); code != 0) {
        RecordFailure(entries_.front().target, ErrorText("cannot write the record of the save", path, code), code);
      }
    }
    if (Succeeded()) {
      std::vector<std::string> folders = targetFolders;
      AddFolderOf(folders, record.Path());
      std::string failed = FolderToOpen(record.Path());
      int code = SyncFolders(folders, &failed);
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
  if (!ok) {
    for (std::size_t i = 0; i < renamed; ++i) {
      if (entries_[i].remove && i >= removed) continue;  // still there
      if (!backups[i].empty()) {
        std::rename(backups[i].c_str(), entries_[i].localTarget.c_str());
        backups[i].clear();
      } else if (!existed[i]) {
        ::unlink(entries_[i].localTarget.c_str());
      }
    }
  }
  // The renames (or their undoing) on the disk before the record goes: without the record nothing
  // could finish or undo them after a crash.
  if (renamed > 0) SyncFolders(targetFolders);
  if (ok) StepGoesOn(SaveStep::TargetsSynced, 0);
  if (journaled) {
    record.Remove(/*sync=*/true);
    if (ok) StepGoesOn(SaveStep::RecordRemoved, 0);
  }
  removeBackups();
  Abandon();
  return ok;
}

// ---- recovery --------------------------------------------------------------------------------

namespace {

// What became of one record: its save put right and the record gone, the record left in place
// (unreadable, or a file that could not be put back yet), its save still running, or the record
// gone meanwhile (its save or another recovery ended).
enum class RecordState { Done, Left, Live, Gone };

// Finishes the save when every target is replaced or its temporary is intact, undoes it
// otherwise. False when a file could not be renamed or removed back, which a later recovery may
// manage (the folder's permissions put right, say).
bool PutRight(const std::vector<RecordEntry>& entries, RecoveredSave& result) {
  const std::size_t count = entries.size();
  std::vector<bool> renamed(count, false);
  bool complete = true;
  for (std::size_t i = 0; i < count; ++i) {
    const RecordEntry& e = entries[i];
    if (e.removed) {
      // Done when the file is gone; it can always be finished.
      struct stat st {};
      renamed[i] = ::lstat(e.target.c_str(), &st) != 0 && errno == ENOENT;
      continue;
    }
    renamed[i] = SameFile(e.target, e.device, e.inode);
    if (!renamed[i] && !SameFile(e.temporary, e.device, e.inode, &e.size)) complete = false;
  }
  auto note = [&result](const std::string& problem) {
    if (result.problem.empty()) result.problem = problem;
  };
  // The renames first, then the removals, as the save does them.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < count; ++i)
    if (!entries[i].removed) order.push_back(i);
  for (std::size_t i = 0; i < count; ++i)
    if (entries[i].removed) order.push_back(i);
  for (std::size_t k = 0; k < count && complete; ++k) {
    const std::size_t i = order[k];
    if (renamed[i]) continue;
    if (entries[i].removed) {
      if (::unlink(entries[i].target.c_str()) != 0 && errno != ENOENT) {
        note(ErrnoText("cannot remove", entries[i].target));
        complete = false;
        break;
      }
      renamed[i] = true;
      continue;
    }
    if (std::rename(entries[i].temporary.c_str(), entries[i].target.c_str()) != 0) {
      note(ErrnoText("cannot replace", entries[i].target));
      complete = false;  // the files renamed so far go back with the others
      break;
    }
    renamed[i] = true;
  }
  bool settled = true;
  if (!complete) {
    for (std::size_t i = 0; i < count; ++i) {
      const RecordEntry& e = entries[i];
      if (!renamed[i]) continue;
      if (!e.existed) {
        if (::unlink(e.target.c_str()) != 0 && errno != ENOENT) {
          note(ErrnoText("cannot remove", e.target));
          settled = false;
        }
      } else if (e.backup.empty()) {
        note("cannot put back " + e.target + ": no backup was taken (the file system has no hard links)");
      } else if (std::rename(e.backup.c_str(), e.target.c_str()) != 0) {
        note(ErrnoText("cannot put back", e.target));
        settled = settled && errno == ENOENT;  // a backup gone stays gone
      }
    }
  }
  result.outcome = complete ? RecoveredSave::Outcome::Completed : RecoveredSave::Outcome::Undone;
  std::vector<std::string> folders;
  for (const RecordEntry& e : entries) AddFolderOf(folders, e.target);
  SyncFolders(folders);
  return settled;
}

// Puts right the save of the record at `path` unless its process still holds the record's lock.
RecordState RecoverRecord(const std::string& path, RecoveredSave& result) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return RecordState::Gone;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return RecordState::Live;
  }
  // The lock came free because the save (or another recovery) ended and removed the record: the
  // name no longer leads to the file locked.
  struct stat held {};
  struct stat named {};
  if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino) {
    ::close(fd);
    return RecordState::Gone;
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  result.record = path;
  std::vector<RecordEntry> entries;
  if (!ParseRecord(text, entries)) {
    result.outcome = RecoveredSave::Outcome::Unreadable;
    result.problem = "the record " + path + " cannot be read; it is left as it is";
    ::close(fd);
    return RecordState::Left;
  }
  for (RecordEntry& e : entries) {
    for (std::string* recorded : {&e.target, &e.temporary, &e.backup}) *recorded = PathFromRecord(*recorded, path);
    result.targets.push_back(e.target);
  }
  if (!PutRight(entries, result)) {
    ::close(fd);
    return RecordState::Left;
  }
  // The record goes (durably) before the files that nothing then needs: should this end half
  // way, the next recovery finds either the record again or only leftovers of a dead process.
  ::unlink(path.c_str());
  SyncFolder(FolderToOpen(path));
  ::close(fd);
  for (const RecordEntry& e : entries) {
    if (!e.removed && SameFile(e.temporary, e.device, e.inode)) ::unlink(e.temporary.c_str());
    if (!e.backup.empty()) ::unlink(e.backup.c_str());
  }
  return RecordState::Done;
}

std::vector<std::string> RegularFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::lstat(JoinPath(folder, name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<RecoveredSave> RecoverInterruptedSaves(const std::string& folderPath) {
  std::string folder = ToLocalPath(folderPath);
  if (folder.empty()) folder = ".";
  std::vector<RecoveredSave> recovered;
  // Processes whose leftovers stay: one still saving, or one whose record is left in place.
  std::set<long> keep;
  const std::vector<std::string> names = RegularFilesIn(folder);
  for (const std::string& name : names) {
    bool isRecord = false;
    const long pid = SideFilePid(name, &isRecord);
    if (!isRecord) continue;
    RecoveredSave result;
    switch (RecoverRecord(JoinPath(folder, name), result)) {
      case RecordState::Live: keep.insert(pid); break;
      case RecordState::Gone: break;
      case RecordState::Left:
        keep.insert(pid);
        recovered.push_back(std::move(result));
        break;
      case RecordState::Done: recovered.push_back(std::move(result)); break;
    }
  }
  // What saves of processes that no longer run left before their record was in place, or after
  // it was gone: temporaries, backups and records half written, none of which a target needs.
  for (const std::string& name : names) {
    bool isRecord = false;
    const long pid = SideFilePid(name, &isRecord);
    if (pid == 0 || isRecord || keep.count(pid) != 0 || ProcessRuns(pid)) continue;
    ::unlink(JoinPath(folder, name).c_str());
  }
  return recovered;
}

void SetSaveFaultHookForTesting(SaveFaultHook hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  hookSet.store(static_cast<bool>(hook), std::memory_order_release);
  Hook() = std::move(hook);
}

}  // namespace platform
