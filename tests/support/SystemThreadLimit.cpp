// Linked into every test program: a pthread_create of its own, found before the C library's, that
// refuses starts while a test_threads::SystemThreadLimit lives (tests/support/SystemThreadLimit.h)
// and otherwise hands every start to the next definition: the C library's, or in the sanitizer
// builds the sanitizer runtime's, which still sees each thread it is given.

#include "tests/support/SystemThreadLimit.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <new>

namespace {

// The starts (kStarts) or the threads alive (kAlive) still given; negative while no limit holds.
std::atomic<int> room{-1};
std::atomic<bool> countAlive{false};
std::atomic<int> startsRefused{0};
std::atomic<int> startsGiven{0};

using StartFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

StartFunction NextStart() {
  static const StartFunction next = reinterpret_cast<StartFunction>(dlsym(RTLD_NEXT, "pthread_create"));
  return next;
}

// Whether the limit refuses this start; a start it gives takes its room.
bool Refuses() {
  int left = room.load();
  while (left >= 0) {
    if (left == 0) {
      startsRefused.fetch_add(1);
      return true;
    }
    if (room.compare_exchange_weak(left, left - 1)) {
      startsGiven.fetch_add(1);
      return false;
    }
  }
  return false;
}

// A thread given under a limit that counts the threads alive gives its room back as it ends,
// however it ends (returning, pthread_exit).
struct Counted {
  void* (*body)(void*);
  void* argument;
};

struct RoomBack {
  ~RoomBack() {
    int left = room.load();
    while (left >= 0 && !room.compare_exchange_weak(left, left + 1)) {
    }
  }
};

void* RunCounted(void* counted) {
  const Counted start = *static_cast<Counted*>(counted);
  delete static_cast<Counted*>(counted);
  thread_local RoomBack back;
  (void)back;
  return start.body(start.argument);
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*),
                              void* argument) {
  const StartFunction next = NextStart();
  if (next == nullptr) return EAGAIN;
  const bool limited = room.load() >= 0;
  if (Refuses()) return EAGAIN;
  if (!limited || !countAlive.load()) return next(thread, attributes, body, argument);
  Counted* counted = new (std::nothrow) Counted{body, argument};
  const int started = counted == nullptr ? EAGAIN : next(thread, attributes, RunCounted, counted);
  if (started != 0) {
    delete counted;
    RoomBack given;  // the room taken goes back
  }
  return started;
}

namespace test_threads {

SystemThreadLimit::SystemThreadLimit(int allowed, Count count) {
  NextStart();  // looked up now, not inside a refused start
  startsRefused.store(0);
  startsGiven.store(0);
  countAlive.store(count == Count::kAlive);
  room.store(allowed < 0 ? 0 : allowed);
}

SystemThreadLimit::~SystemThreadLimit() { room.store(-1); }

int SystemThreadLimit::Refused() const { return startsRefused.load(); }

int SystemThreadLimit::Given() const { return startsGiven.load(); }

}  // namespace test_threads
