/*
 * Turns stat results into comparable stamps, so that a caller can tell whether a file changed
 * between two looks. Both lookups convert the stored path first and fill the stamp the same way,
 * differing only in whether a final symbolic link is followed. A stat that fails for whatever
 * reason, a refused permission included, gives the default stamp, which reads as no file.
 */
#include "platform/FileStamp.h"

#include <sys/stat.h>
#include <time.h>

#include "platform/Path.h"

namespace platform {

namespace {

FileStamp StampOfStat(const struct stat& st) {
  FileStamp stamp;
  stamp.exists = true;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::int64_t>(st.st_size);
  stamp.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  stamp.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  return stamp;
}

}  // namespace

FileStamp StampOf(const std::string& path) {
  struct stat st {};
  if (::stat(ToLocalPath(path).c_str(), &st) != 0) return {};
  return StampOfStat(st);
}

FileStamp EntryStampOf(const std::string& path) {
  struct stat st {};
  if (::lstat(ToLocalPath(path).c_str(), &st) != 0) return {};
  return StampOfStat(st);
}

bool SameWrite(const FileStamp& a, const FileStamp& b) {
  if (a.exists != b.exists) return false;
  // Two absent files match without their other fields being compared.
  return !a.exists || (a.device == b.device && a.inode == b.inode && a.size == b.size && a.modifiedNs == b.modifiedNs);
}

std::int64_t FileClockNow() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace platform
