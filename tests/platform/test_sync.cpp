/*
 * Checks the platform lock, event and clock through what callers can observe: which waits pass,
 * what a shared counter ends at and how far the tick count moves.
 */
#include "platform/Clock.h"
#include "platform/Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(CriticalSection, IsReentrantAndExcludesOtherThreads) {
  platform::CriticalSection lock;
  // Deliberately not atomic: only the lock keeps the threads' increments from being lost.
  long counter = 0;
  {
    std::lock_guard<platform::CriticalSection> outer(lock);
    std::lock_guard<platform::CriticalSection> inner(lock);  // the same thread again
    ++counter;
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        lock.Lock();
        ++counter;
        lock.Unlock();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // One increment under the nested guards plus 4 * 10000 from the threads.
  EXPECT_EQ(counter, 40001);
}

TEST(AutoResetEvent, OneWaitConsumesOneSet) {
  platform::AutoResetEvent initiallySet(true);
  EXPECT_TRUE(initiallySet.Wait(0));
  EXPECT_FALSE(initiallySet.Wait(0));  // reset by the wait that passed

  platform::AutoResetEvent event;
  EXPECT_FALSE(event.Wait(10));
  event.Set();
  event.Set();  // setting a set event does not count twice
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  event.Reset();
  EXPECT_FALSE(event.Wait(0));
}

TEST(AutoResetEvent, WakesAWaiterOnAnotherThread) {
  platform::AutoResetEvent taskDone;
  std::atomic<bool> finished{false};
  std::thread waiter([&] {
    taskDone.Wait();  // no time-out
    finished = true;
  });
  // Gives the waiter time to block first; if it has not, the event stays set and its wait still
  // passes.
  platform::SleepMs(5);
  taskDone.Set();
  waiter.join();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(taskDone.Wait(0));
}

TEST(Clock, TickCountAdvancesWithSleeping) {
  std::uint32_t before = platform::TickCount();
  platform::SleepMs(20);
  // Unsigned subtraction stays right when the 32-bit count wraps: from 0xFFFFFFF0 to 4 is 20.
  std::uint32_t elapsed = platform::TickCount() - before;
  EXPECT_GE(elapsed, 19u);
}

}  // namespace
