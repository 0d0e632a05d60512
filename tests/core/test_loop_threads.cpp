// The threads the parallel loops run on: started as far as the system gives them, the loops on
// those there are, the missing ones started once the system gives them again.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/LoopThreads.h"
#include "tests/support/SystemThreadLimit.h"

namespace {

// A pool of its own, refused by the system (pthread_create itself) after the first N threads: the
// first loop that wants threads starts N and meets one refusal; every index is run once, on the
// caller and the threads started, and no more threads than a loop may have join it; a loop's
// exception reaches its caller. While the system refuses, the pool tries again only after a
// number of loops, in vain; once it gives threads again, the next try starts the rest.
TEST(LoopThreads, RunOnTheThreadsTheSystemGivesAndStartTheRestLater) {
  constexpr std::size_t kCapacity = 6;
  for (const int given : test_threads::kGivenBeforeRefusals) {
    SCOPED_TRACE("threads given before the refusals: " + std::to_string(given));
    const std::size_t expected = std::min(kCapacity, static_cast<std::size_t>(given));
    parallel_blocks::CLoopThreads pool(kCapacity);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<std::atomic<int>> seen(5000);
    const auto record = [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) seen[i].fetch_add(1, std::memory_order_relaxed);
      std::lock_guard<std::mutex> lock(mutex);
      threads.insert(std::this_thread::get_id());
    };
    const auto loops = [&](int n) {
      for (int k = 0; k < n; ++k) pool.Run(2, 1, kCapacity, 0, [](std::size_t, std::size_t) {});
    };
    {
      test_threads::SystemThreadLimit limit(given);
      pool.Run(seen.size(), 1, kCapacity, 0, record);
      EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const std::atomic<int>& n) { return n.load() != 1; }), 0);
      EXPECT_EQ(pool.Started(), expected);
      EXPECT_LE(threads.size(), expected + 1);
      EXPECT_EQ(limit.Refused(), expected < kCapacity ? 1 : 0);
      // At most the helpers a loop asks for.
      threads.clear();
      pool.Run(seen.size(), 1, 1, 0, record);
      EXPECT_LE(threads.size(), 2u);
      EXPECT_THROW(pool.Run(1000, 1, kCapacity, 0,
                            [](std::size_t begin, std::size_t end) {
                              if (begin <= 500 && 500 < end) throw std::runtime_error("range 500");
                            }),
                   std::runtime_error);
      loops(300);
      EXPECT_EQ(pool.Started(), expected);
      EXPECT_EQ(limit.Refused(), expected < kCapacity ? 2 : 0);
    }
    loops(600);
    EXPECT_EQ(pool.Started(), kCapacity);
  }
}

}  // namespace
