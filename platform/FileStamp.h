#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Where a file stands on disk at one moment, without reading it: which file it is (device and
// inode), its size and the times of its last change. A writer that planned from a file compares
// its stamp before it commits: another program's write, a replacement by rename, or the file
// appearing or going all change the stamp. (As for every tool that trusts times, a write within
// the same nanosecond that keeps the size is not seen.)
struct FileStamp {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;

  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at the stored path `path` (symbolic links followed); `exists` false when
// there is no file there.
FileStamp StampOf(const std::string& path);
// The stamp of the entry at `path` itself: a symbolic link's own, not its file's.
FileStamp EntryStampOf(const std::string& path);

// Whether `a` and `b` stamp one write of one file, or both no file: the change time aside, which a
// rename or a hard link (a save's backup) moves without touching the file's bytes.
bool SameWrite(const FileStamp& a, const FileStamp& b);

// Now, on the clock the file system stamps its writes with (which runs a tick behind the precise
// one): a file whose modifiedNs is at least this was written from now on.
std::int64_t FileClockNow();

}  // namespace platform
