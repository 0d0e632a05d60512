#include "platform/WriteDoor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "platform/AtomicSave.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/RegularFile.h"

namespace platform {

namespace {

// ---- the reaches of the projects at work ---------------------------------------------------------

std::shared_mutex& ScopesMutex() {
  static std::shared_mutex mutex;
  return mutex;
}
std::vector<const WriteReachScope*>& Scopes() {
  static std::vector<const WriteReachScope*> scopes;
  return scopes;
}

// Whether a change whose real file (or entry) lies in `realFolder` passes, for a path that names
// the folder `namedFolder` (as the caller wrote it, made real).
bool Admits(const std::string& realFolder, const std::string& namedFolder, FileOwner owner) {
  if (owner == FileOwner::kProject) {
    std::shared_lock lock(ScopesMutex());
    bool any = false;
    for (const WriteReachScope* scope : Scopes()) {
      const IWriteReach* reach = scope->Get();
      if (reach == nullptr) continue;
      any = true;
      if (reach->Reaches(realFolder)) return true;
    }
    if (any) return false;
  }
  // No project at work (or the program's own file): nothing leads out of the folder named.
  return Within(realFolder, namedFolder);
}

// The real path of what `fd` has open, as the kernel knows it; empty when it cannot tell.
std::string OpenedPath(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  std::string path(PATH_MAX, '\0');
  const ssize_t n = ::readlink(link, path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size() || path.front() != '/') return {};
  path.resize(static_cast<std::size_t>(n));
  return path;
}

// The folder that `local` names, made real (a missing folder as written, made absolute).
std::string NamedFolder(const std::string& local) { return RealPath(FolderToOpen(local)); }

// A folder opened to change entries in it, once the door has let it be: its descriptor, or -1 with
// errno (kOutsideReach when its real path is not reached).
int OpenCheckedFolder(const std::string& local, FileOwner owner) {
  const std::string folder = FolderToOpen(local);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  std::string real = OpenedPath(dir);
  if (real.empty()) real = RealPath(folder);
  if (!Admits(real, NamedFolder(local), owner)) {
    ::close(dir);
    errno = kOutsideReach;
    return -1;
  }
  return dir;
}

int Fail(int code) {
  errno = code;
  return -1;
}

}  // namespace

// ---- scopes --------------------------------------------------------------------------------------

WriteReachScope::WriteReachScope(std::shared_ptr<const IWriteReach> reach) : reach_(std::move(reach)) {
  std::unique_lock lock(ScopesMutex());
  Scopes().push_back(this);
}

WriteReachScope::~WriteReachScope() {
  std::unique_lock lock(ScopesMutex());
  auto& scopes = Scopes();
  scopes.erase(std::remove(scopes.begin(), scopes.end(), this), scopes.end());
}

void WriteReachScope::Reset(std::shared_ptr<const IWriteReach> reach) {
  std::unique_lock lock(ScopesMutex());
  reach_ = std::move(reach);
  // A scope made empty by default joins the door once it has a reach.
  auto& scopes = Scopes();
  if (std::find(scopes.begin(), scopes.end(), this) == scopes.end()) scopes.push_back(this);
}

// ---- judging -------------------------------------------------------------------------------------

DoorVerdict JudgeWrite(const std::string& path, FileOwner owner) {
  DoorVerdict verdict;
  const std::string local = ToLocalPath(path);
  const std::string target = SaveTargetOf(local);
  verdict.real = RealPath(target);
  verdict.realFolder = RealPath(FolderToOpen(target));
  const std::string named = NamedFolder(local);
  verdict.throughLink = target != local || named != ShownPath(FolderToOpen(local));
  // Nothing can be written where there is no folder: the writer's own failure tells.
  if (!FolderExists(FolderToOpen(target))) {
    verdict.admitted = true;
    return verdict;
  }
  verdict.admitted = Admits(verdict.realFolder, named, owner);
  return verdict;
}

DoorVerdict JudgeEntry(const std::string& path, FileOwner owner) {
  DoorVerdict verdict;
  const std::string local = ToLocalPath(path);
  const std::string folder = FolderToOpen(local);
  verdict.realFolder = RealPath(folder);
  verdict.real = JoinPath(verdict.realFolder, FileNameOf(local));
  verdict.throughLink = verdict.realFolder != ShownPath(folder);
  if (!FolderExists(folder)) {
    verdict.admitted = true;
    return verdict;
  }
  verdict.admitted = Admits(verdict.realFolder, verdict.realFolder, owner);
  return verdict;
}

// ---- acting --------------------------------------------------------------------------------------

int OpenForWriting(const std::string& path, WriteOpen how, mode_t mode, bool* created, FileOwner owner) {
  if (created != nullptr) *created = false;
  const std::string local = ToLocalPath(path);
  // Before anything is opened: a link (or a folder link) leading out is refused without touching
  // what it leads to (opening a device or a FIFO for writing can act on it).
  const DoorVerdict look = JudgeWrite(local, owner);
  if (!look.admitted) return Fail(kOutsideReach);
  const std::string named = NamedFolder(local);
  const int base = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = -1;
  bool made = false;
  // An existing file is opened as it is, looked at, and only then emptied. A new one is made by
  // exclusive create, which follows no link: at the real path the look found, so that a dangling
  // link of the project inside its reach is written through as before.
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    if (how != WriteOpen::kCreateNew) {
      fd = ::open(local.c_str(), base);
      if (fd >= 0) break;
      if (errno != ENOENT) return -1;
    }
    const std::string where = how == WriteOpen::kCreateNew ? local : SaveTargetOf(local);
    fd = ::open(where.c_str(), base | O_CREAT | O_EXCL, mode);
    if (fd >= 0) {
      made = true;
      break;
    }
    if (errno != EEXIST || how == WriteOpen::kCreateNew) return -1;
    // Made meanwhile by someone else: open it as it is.
  }
  if (fd < 0) return -1;
  const auto refuse = [&](int code) {
    const std::string opened = OpenedPath(fd);
    ::close(fd);
    if (made && !opened.empty()) ::unlink(opened.c_str());
    return Fail(code);
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refuse(errno);
  if (!S_ISREG(st.st_mode)) return refuse(kNotRegularFile);
  std::string opened = OpenedPath(fd);
  const std::string openedFolder = opened.empty() ? look.realFolder : FolderToOpen(opened);
  if (!Admits(openedFolder, named, owner) && !(opened.empty() && look.admitted)) return refuse(kOutsideReach);
  // Writes wait as usual from now on.
  const int flags = ::fcntl(fd, F_GETFL);
  int wanted = flags & ~O_NONBLOCK;
  if (how == WriteOpen::kAppend) wanted |= O_APPEND;
  if (flags < 0 || ::fcntl(fd, F_SETFL, wanted) != 0) return refuse(errno);
  if (how == WriteOpen::kTruncate && !made && ::ftruncate(fd, 0) != 0) return refuse(errno);
  if (created != nullptr) *created = made;
  return fd;
}

int RemoveEntry(const std::string& path, FileOwner owner) {
  const std::string local = ToLocalPath(path);
  const int dir = OpenCheckedFolder(local, owner);
  if (dir < 0) return errno;
  const int result = ::unlinkat(dir, FileNameOf(local).c_str(), 0) == 0 ? 0 : errno;
  ::close(dir);
  return result;
}

int RenameEntry(const std::string& from, const std::string& to, FileOwner owner) {
  const std::string localFrom = ToLocalPath(from);
  const std::string localTo = ToLocalPath(to);
  const int fromDir = OpenCheckedFolder(localFrom, owner);
  if (fromDir < 0) return errno;
  const int toDir = OpenCheckedFolder(localTo, owner);
  if (toDir < 0) {
    const int code = errno;
    ::close(fromDir);
    return code;
  }
  const int result =
      ::renameat(fromDir, FileNameOf(localFrom).c_str(), toDir, FileNameOf(localTo).c_str()) == 0 ? 0 : errno;
  ::close(fromDir);
  ::close(toDir);
  return result;
}

int LinkEntry(const std::string& existing, const std::string& newPath, FileOwner owner) {
  const std::string localFrom = ToLocalPath(existing);
  const std::string localTo = ToLocalPath(newPath);
  const int fromDir = OpenCheckedFolder(localFrom, owner);
  if (fromDir < 0) return errno;
  const int toDir = OpenCheckedFolder(localTo, owner);
  if (toDir < 0) {
    const int code = errno;
    ::close(fromDir);
    return code;
  }
  const int result =
      ::linkat(fromDir, FileNameOf(localFrom).c_str(), toDir, FileNameOf(localTo).c_str(), 0) == 0 ? 0 : errno;
  ::close(fromDir);
  ::close(toDir);
  return result;
}

int MakeFolderEntry(const std::string& path, mode_t mode, FileOwner owner) {
  std::string local = ToLocalPath(path);
  while (local.size() > 1 && local.back() == '/') local.pop_back();
  const int dir = OpenCheckedFolder(local, owner);
  if (dir < 0) return errno;
  const int result = ::mkdirat(dir, FileNameOf(local).c_str(), mode) == 0 ? 0 : errno;
  ::close(dir);
  return result;
}

}  // namespace platform
