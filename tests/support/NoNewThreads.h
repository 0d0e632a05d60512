#pragma once

// While a NoNewThreads lives, the system gives no new thread: the default stack of a new thread is
// larger than any address space, so it refuses each (std::thread throws std::system_error). For
// tests of work that must still be done, on the calling thread, where no thread can be had.

#include <pthread.h>

#include <cstddef>
#include <system_error>
#include <thread>

class NoNewThreads {
 public:
  NoNewThreads() {
    pthread_getattr_default_np(&saved_);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, std::size_t{1} << 62);
    pthread_setattr_default_np(&huge);
    pthread_attr_destroy(&huge);
  }
  ~NoNewThreads() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }
  NoNewThreads(const NoNewThreads&) = delete;
  NoNewThreads& operator=(const NoNewThreads&) = delete;

  // A thread asked for now is refused.
  static bool Refused() {
    try {
      std::thread([] {}).join();
      return false;
    } catch (const std::system_error&) {
      return true;
    }
  }

 private:
  pthread_attr_t saved_;
};
