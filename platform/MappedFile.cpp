/*
 * Maps a regular file read-only and hands out its bytes until Close or the next Open; the mapping
 * outlasts the descriptor, and mapped_ tells Close whether there is one to undo.
 */
#include "platform/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Path.h"

namespace platform {

bool MappedFile::Open(const std::string& path) {
  Close();
  const int fd = ::open(ToLocalPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // mmap refuses a length of zero, so an empty file skips it and succeeds with the null,
  // zero-length view that Close left.
  if (ok && st.st_size > 0) {
    const auto size = static_cast<std::size_t>(st.st_size);
    void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ok = at != MAP_FAILED;
    if (ok) {
      // Read front to back by each reader: let the kernel read ahead.
      ::madvise(at, size, MADV_SEQUENTIAL);
      data_ = static_cast<const char*>(at);
      size_ = size;
      mapped_ = true;
    }
  }
  ::close(fd);
  return ok;
}

void MappedFile::Close() {
  if (mapped_) ::munmap(const_cast<char*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
  mapped_ = false;
}

}  // namespace platform
