#pragma once

#include <condition_variable>
#include <mutex>

// Locks and events for the document's worker thread and the GUI thread.
namespace platform {

// A lock the same thread may take again while holding it (as the system's critical sections
// allow). Usable with std::lock_guard and std::unique_lock.
class CriticalSection {
 public:
  void lock() { mutex_.lock(); }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }
  void Lock() { lock(); }
  void Unlock() { unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// An event that one Wait consumes: Set lets exactly one waiter (or the next caller of Wait)
// through and the event is then reset by that waiter.
class AutoResetEvent {
 public:
  static constexpr unsigned kInfinite = 0xFFFFFFFFu;

  explicit AutoResetEvent(bool initiallySet = false) : set_(initiallySet) {}
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  void Set();
  void Reset();
  // True when the event was (or became) set within timeoutMs milliseconds; it is then
  // reset. 0 only tests; kInfinite waits without a time-out.
  bool Wait(unsigned timeoutMs = kInfinite);

 private:
  std::mutex mutex_;
  std::condition_variable signalled_;
  bool set_;
};

}  // namespace platform
