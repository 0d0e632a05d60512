/*
 * Lists a folder through opendir and readdir and works out which entries are regular files.
 * SortedFileNames filters and sorts what ReadFolder collects, and passes its failure on. The type
 * that readdir reports spares a stat call, except for links and unknown types.
 */
#include "platform/FolderEntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/Path.h"

namespace platform {

namespace {

struct CloseFolder {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

bool ReadFolder(const std::string& folder, std::vector<FolderEntry>& entries, int* error) {
  entries.clear();
  const std::string local = ToLocalPath(folder);
  const std::unique_ptr<DIR, CloseFolder> dir(::opendir(local.c_str()));
  if (!dir) {
    if (error != nullptr) *error = errno;
    return false;
  }
  const int fd = ::dirfd(dir.get());
  for (;;) {
    // readdir returns null both at the end and on failure; only errno, cleared before each call,
    // tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno == 0) return true;
      if (error != nullptr) *error = errno;
      return false;
    }
    const char* name = entry->d_name;
    // Only "." and ".." are dropped; hidden names such as ".a" or "..b" stay.
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    FolderEntry e;
    e.name = name;
    struct stat st {};
    e.link = entry->d_type == DT_LNK ||
             (entry->d_type == DT_UNKNOWN && ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode));
    // For links and unknown types, flags of 0 make fstatat follow the link, so a dangling one
    // fails and stays false.
    if (entry->d_type == DT_REG) e.regularFile = true;
    else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
      e.regularFile = ::fstatat(fd, name, &st, 0) == 0 && S_ISREG(st.st_mode);
    entries.push_back(std::move(e));
  }
}

bool SortedFileNames(const std::string& folder, std::vector<std::string>& names, int* error) {
  names.clear();
  std::vector<FolderEntry> entries;
  if (!ReadFolder(folder, entries, error)) return false;
  for (FolderEntry& e : entries)
    if (e.regularFile) names.push_back(std::move(e.name));
  std::sort(names.begin(), names.end());
  return true;
}

}  // namespace platform
