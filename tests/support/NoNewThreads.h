#pragma once

// While a NoNewThreads lives, the system gives the process no new thread: the default stack of a
// new thread is larger than any address space, so every thread start is refused (std::thread
// throws std::system_error), ours and those of the libraries alike. For tests of work that must
// come out the same where the system gives no thread; platform::ThreadStartLimit refuses only the
// program's own starts, also after a number of them.
// Header-only, standard library and POSIX: any test program can use it.

#include <pthread.h>

#include <cstddef>
#include <system_error>
#include <thread>

namespace test_threads {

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

  // Whether a thread start is refused now.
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

}  // namespace test_threads
