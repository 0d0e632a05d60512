#include "platform/AtomicSave.h"

#include "platform/Path.h"

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// A name beside the target that no other save of this process uses: the counter keeps
// concurrent saves apart, the process id other processes.
std::string SideName(const std::string& localTarget, const char* kind) {
  static std::atomic<unsigned> counter{0};
  // Appended piece by piece: GCC 12 misreports "literal" + string as an overlapping copy.
  std::string name(1, '.');
  name.append(FileNameOf(localTarget)).append(1, '.').append(kind).append(1, '-');
  name.append(std::to_string(::getpid())).append(1, '-').append(std::to_string(counter++));
  return PathBeside(localTarget, name);
}

std::string ErrnoText(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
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

bool AtomicSave::Commit() {
  assert(!finished_ && "Commit runs once");
  for (Entry& e : entries_) {
    if (e.writer->IsOpen() && !e.writer->Close(/*syncToDisk=*/true)) {
      RecordFailure(e.target, e.writer->Error(), e.writer->ErrorCode());
    }
  }
  if (error_.empty() && failedTarget_.empty()) {
    for (const Entry& e : entries_) {
      if (!KeepPermissions(e.localTarget, e.temporary)) {
        const int code = errno;
        RecordFailure(e.target, ErrnoText("cannot give the new file the permissions of", e.localTarget), code);
        break;
      }
    }
  }
  if (!error_.empty() || !failedTarget_.empty()) {
    Abandon();
    return false;
  }

  // Backups of the files being replaced, so that a failed rename can be undone.
  std::vector<std::string> backups(entries_.size());
  std::vector<bool> existed(entries_.size(), false);
  for (size_t i = 0; i < entries_.size(); ++i) {
    existed[i] = ::access(entries_[i].localTarget.c_str(), F_OK) == 0;
    if (!existed[i]) continue;
    std::string backup = SideName(entries_[i].localTarget, "bak");
    if (::link(entries_[i].localTarget.c_str(), backup.c_str()) == 0) backups[i] = backup;
  }

  size_t renamed = 0;
  for (; renamed < entries_.size(); ++renamed) {
    Entry& e = entries_[renamed];
    if (std::rename(e.temporary.c_str(), e.localTarget.c_str()) != 0) {
      const int code = errno;
      RecordFailure(e.target, ErrnoText("cannot replace", e.localTarget), code);
      break;
    }
    e.temporary.clear();
  }
  bool ok = renamed == entries_.size();
  if (!ok) {
    for (size_t i = 0; i < renamed; ++i) {
      if (!backups[i].empty()) {
        std::rename(backups[i].c_str(), entries_[i].localTarget.c_str());
        backups[i].clear();
      } else if (!existed[i]) {
        ::unlink(entries_[i].localTarget.c_str());
      }
    }
  }
  for (const std::string& backup : backups) {
    if (!backup.empty()) ::unlink(backup.c_str());
  }
  Abandon();
  return ok;
}

}  // namespace platform
