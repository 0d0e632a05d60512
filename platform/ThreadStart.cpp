#include "platform/ThreadStart.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <utility>

#include "platform/MemoryRoom.h"
#include "platform/WriteDoor.h"

namespace platform {

namespace {

// The starts a test still allows; negative while no limit holds.
std::atomic<int> startsLeft{-1};
std::atomic<int> startsRefused{0};

// Whether a limit refuses this start.
bool LimitRefuses() {
  int left = startsLeft.load();
  while (left >= 0) {
    if (left == 0) {
      startsRefused.fetch_add(1);
      return true;
    }
    if (startsLeft.compare_exchange_weak(left, left - 1)) return false;
  }
  return false;
}

}  // namespace

std::thread StartThread(std::function<void()> body) {
  if (LimitRefuses()) return {};
  // The thread's record is memory: a start refused it is a start refused. Thrown, it would leave
  // the threads a caller started before this one joinable in its list, which ends the program.
  try {
    // The thread works for the operation that starts it: its writes are judged by that one's reach.
    return std::thread([reach = ReachOfThisThread(), body = std::move(body)]() mutable {
      // Its work meets a refusal of memory itself (the room kept aside is Qt's code's).
      memory_room::RefuseThisThreadAsTheSystemDoes();
      const WriteReachScope operation(std::move(reach));
      body();
    });
  } catch (const std::system_error&) {
    return {};
  } catch (const std::bad_alloc&) {
    return {};
  }
}

unsigned UsableCores() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

ThreadStartLimit::ThreadStartLimit(int allowed) {
  startsRefused.store(0);
  startsLeft.store(allowed < 0 ? 0 : allowed);
}

ThreadStartLimit::~ThreadStartLimit() { startsLeft.store(-1); }

int ThreadStartLimit::Refused() const { return startsRefused.load(); }

}  // namespace platform
