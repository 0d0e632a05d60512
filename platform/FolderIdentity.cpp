#include "platform/FolderIdentity.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Path.h"

namespace platform {

std::string FolderIdentity(const std::string& folder) {
  if (folder.empty()) return {};
  const std::string local = ToLocalPath(folder);
  struct statx info {};
  if (::statx(AT_FDCWD, local.c_str(), 0, STATX_TYPE | STATX_INO | STATX_BTIME, &info) != 0 ||
      (info.stx_mask & STATX_TYPE) == 0 || !S_ISDIR(info.stx_mode) || (info.stx_mask & STATX_INO) == 0)
    return {};
  std::string text = "dev " + std::to_string(info.stx_dev_major) + ":" + std::to_string(info.stx_dev_minor) +
                     " ino " + std::to_string(info.stx_ino) + " gen ";
  // The generation needs the folder open; a folder that may not be read has none to give.
  // Room for a long, as the request's size says; the file systems that answer write an int into it.
  long generation = 0;
  const int fd = ::open(local.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool hasGeneration = fd >= 0 && ::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0;
  if (fd >= 0) ::close(fd);
  text += hasGeneration ? std::to_string(static_cast<unsigned int>(generation)) : std::string("-");
  text += " born ";
  if ((info.stx_mask & STATX_BTIME) != 0) {
    const std::string nanoseconds = std::to_string(info.stx_btime.tv_nsec);
    text += std::to_string(info.stx_btime.tv_sec) + "." + std::string(9 - nanoseconds.size(), '0') + nanoseconds;
  } else {
    text += "-";
  }
  return text;
}

}  // namespace platform
