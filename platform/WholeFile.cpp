#include "platform/WholeFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Path.h"

namespace platform {

bool WholeFile::Read(const std::string& path) {
  Release();
  const int fd = ::open(ToLocalPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok && st.st_size > 0) {
    const auto size = static_cast<std::size_t>(st.st_size);
    void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ok = at != MAP_FAILED;
    if (ok) {
      ::madvise(at, size, MADV_HUGEPAGE);  // a hint: small pages where there are no large ones
      data_ = static_cast<char*>(at);
      capacity_ = size;
      while (size_ < capacity_) {
        const ssize_t n = ::read(fd, data_ + size_, capacity_ - size_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        size_ += static_cast<std::size_t>(n);
      }
    }
  }
  ::close(fd);
  if (!ok) Release();
  return ok;
}

void WholeFile::Release() {
  if (data_ != nullptr) ::munmap(data_, capacity_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

}  // namespace platform
