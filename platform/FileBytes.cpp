/*
 * Pushes a whole buffer through write(2), resuming after short writes and interrupting signals,
 * and stops at the first real failure.
 */
#include "platform/FileBytes.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

int WriteAll(int fd, std::string_view bytes, std::size_t* written) {
  std::size_t done = 0;
  int code = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A zero return sets no errno, which could hold a stale value.
      code = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (written != nullptr) *written = done;
  return code;
}

}  // namespace platform
