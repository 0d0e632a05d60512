#pragma once

// A full disk for one stretch of a test: while a ScopedFileSizeLimit lives, no file the process
// writes may grow past the limit, and a write beyond it fails with EFBIG as one on a full disk
// fails with ENOSPC. It works without any rights (the soft limit goes down and back up within the
// hard limit) and binds root too, so it serves where a small mounted file system cannot be had.

#include <sys/resource.h>

#include <csignal>
#include <stdexcept>

namespace test_files {

class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) throw std::runtime_error("getrlimit(RLIMIT_FSIZE) failed");
    // Past the limit the kernel sends SIGXFSZ, which ends the process unless it is ignored; then
    // the write fails instead.
    savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit(RLIMIT_FSIZE) failed");
  }
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, savedHandler_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*savedHandler_)(int) = SIG_DFL;
};

}  // namespace test_files
