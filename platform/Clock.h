#pragma once

#include <cstdint>

namespace platform {

// Milliseconds from a fixed moment (the machine's start), wrapping around after 2^32 ms
// like the system tick count it stands in for: compare ticks by unsigned difference.
std::uint32_t TickCount();
// Suspends the calling thread for about ms milliseconds.
void SleepMs(unsigned ms);

}  // namespace platform
