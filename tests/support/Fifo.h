#pragma once

// A FIFO where a file is expected, for tests of readers that must refuse it at once. A reader that
// opens it as a file would wait for a writer for ever and hang the test program: while the FIFO
// lives, a reader still waiting on it after a long while (far longer than any refusal takes) is
// let go with an empty input, and Released() says so, so that such a reader fails its test
// instead. The wait only bounds a hang; nothing is measured by it.
// Header-only, standard library and POSIX: any test program can use it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace test_fifo {

class Fifo {
 public:
  explicit Fifo(std::string path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("cannot make the FIFO " + path_);
    watch_ = std::thread([this] { Watch(); });
  }
  ~Fifo() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    watch_.join();
  }
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

  // Whether a reader had to be let go: it opened the FIFO as a file and waited on it.
  bool Released() const { return released_.load(); }

 private:
  void Watch() {
    std::unique_lock lock(mutex_);
    while (!changed_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; })) {
      // A writer that comes and goes: a reader waiting in its open or its read reaches the end.
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        released_.store(true);
        ::close(fd);
      }
    }
  }

  std::string path_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::atomic<bool> released_{false};
  std::thread watch_;
};

}  // namespace test_fifo
