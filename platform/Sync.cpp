/*
 * Keeps one flag under a mutex, so Sets repeated before a Wait let just one caller through.
 */
#include "platform/Sync.h"

#include <chrono>

namespace platform {

void AutoResetEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
  }
  signalled_.notify_one();
}

void AutoResetEvent::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = false;
}

bool AutoResetEvent::Wait(unsigned timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (timeoutMs == kInfinite) {
    // The predicate catches an earlier Set and ignores spurious wake-ups.
    signalled_.wait(lock, [this] { return set_; });
  } else if (!signalled_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return set_; })) {
    return false;
  }
  // Still under the lock, so no second waiter passes on the same Set.
  set_ = false;
  return true;
}

}  // namespace platform
