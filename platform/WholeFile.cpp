#include "platform/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/RegularFile.h"
#include "platform/ThreadStart.h"

namespace platform {

namespace {

// Reads [offset, offset + size) of the file into `to`; the bytes read (fewer at the end of a file
// cut short), or -1 on an error.
ssize_t ReadRange(int fd, char* to, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, to + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// Below this many bytes per thread a file is read by the calling thread alone.
constexpr std::size_t kBytesPerThread = std::size_t(16) << 20;

}  // namespace

bool WholeFile::Read(const std::string& path) {
  Release();
  const int fd = OpenRegularFile(path);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && st.st_size > 0) {
    const auto size = static_cast<std::size_t>(st.st_size);
    // From the allocator, which hands the memory of a file read before to the next one: fresh
    // memory costs a page fault per page, more than the copy into it.
    void* at = std::malloc(size);
    ok = at != nullptr;
    if (ok) {
      data_ = static_cast<char*>(at);
      // Touching the fresh memory page by page costs more than copying into it: a large file is
      // read in ranges on several threads at once.
      // One core is left to the thread that shows what was read.
      const std::size_t threads =
          std::clamp<std::size_t>(size / kBytesPerThread, 1, std::max<std::size_t>(1, UsableCores() - 1u));
      std::vector<ssize_t> got(threads, 0);
      const auto range = [&](std::size_t k) {
        const std::size_t from = size * k / threads;
        const std::size_t to = size * (k + 1) / threads;
        got[k] = ReadRange(fd, data_ + from, to - from, static_cast<off_t>(from));
      };
      // A range whose thread the system refused is read here, after this thread's own.
      // Listed with room for all before the first starts: a started thread is never lost to a
      // failed push, which would leave it joinable.
      std::vector<std::thread> helpers;
      helpers.reserve(threads);
      for (std::size_t k = 1; k < threads; ++k) helpers.push_back(StartThread([&range, k] { range(k); }));
      range(0);
      for (std::size_t k = 1; k < threads; ++k) {
        std::thread& helper = helpers[k - 1];
        if (helper.joinable()) helper.join();
        else range(k);
      }
      // Up to the first range that came short (the file was cut meanwhile) or failed.
      for (std::size_t k = 0; k < threads; ++k) {
        if (got[k] < 0) {
          ok = false;
          break;
        }
        const std::size_t from = size * k / threads;
        size_ = from + static_cast<std::size_t>(got[k]);
        if (size_ < size * (k + 1) / threads) break;
      }
    }
  }
  ::close(fd);
  if (!ok) Release();
  return ok;
}

void WholeFile::Release() {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace platform
