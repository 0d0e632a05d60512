#include "platform/Folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/Path.h"

namespace platform {

bool FolderExists(const std::string& path) {
  if (path.empty()) return false;
  struct stat info {};
  return ::stat(ToLocalPath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FolderWritable(const std::string& path) {
  // Creating a file needs write and search permission on the folder.
  return FolderExists(path) && ::access(ToLocalPath(path).c_str(), W_OK | X_OK) == 0;
}

}  // namespace platform
