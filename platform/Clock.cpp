/*
 * Provides millisecond ticks and sleeps through the standard library.
 */
#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace platform {

std::uint32_t TickCount() {
  // steady_clock never goes back when the wall clock is reset.
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SleepMs(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace platform
