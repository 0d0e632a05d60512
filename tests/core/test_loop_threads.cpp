// The threads the parallel loops run on: started as far as the system gives them, the loops on
// those there are, the missing ones started once the system gives them again; every loop on as
// many threads as it may use, woken when it opens; several callers at once, loops inside the
// ranges of others, exceptions in ranges. The pool runs itself here in every build, the
// ThreadSanitizer build included (where ForEachRange otherwise runs its ranges on threads of their
// own): what it hands from thread to thread is checked there too.
//
// Nothing here is timed: a wait that may never end (a thread never woken, a caller never woken) is
// bounded, generously, and its end counts as a failure. Where a test holds a thread at one of the
// pool's steps (CLoopThreads::SetStepHook) to bring about an order of events the scheduler gives
// only now and then, a window it holds the thread no longer than bounds only how surely a fault is
// caught, never whether a sound pool passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/LoopThreads.h"
#include "core/ParallelBlocks.h"
#include "platform/WriteDoor.h"
#include "tests/support/SystemThreadLimit.h"

namespace {

// Far longer than any wait these tests make where the pool does what it should.
constexpr std::chrono::seconds kBound{30};

// Waits until `done()` holds; false if it still does not after kBound.
template <typename Done>
bool WaitUntil(Done done) {
  const auto until = std::chrono::steady_clock::now() + kBound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::yield();
  }
  return true;
}

// Ranges that wait for one another: each waits until `expected` ranges have begun, so that each of
// those runs on a thread of its own. A wait in vain (a thread that never came) ends every wait.
class Meeting {
 public:
  explicit Meeting(int expected) : expected_(expected) {}

  bool Meet() {
    arrived_.fetch_add(1);
    if (!WaitUntil([this] { return arrived_.load() >= expected_ || missed_.load(); })) missed_.store(true);
    return !missed_.load();
  }
  bool Missed() const { return missed_.load(); }

 private:
  const int expected_;
  std::atomic<int> arrived_{0};
  std::atomic<bool> missed_{false};
};

// The threads that ran ranges.
class Threads {
 public:
  void Add() {
    std::lock_guard<std::mutex> lock(mutex_);
    ids_.insert(std::this_thread::get_id());
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ids_.size();
  }

 private:
  std::mutex mutex_;
  std::set<std::thread::id> ids_;
};

// Runs `work` on a thread of its own; whether it ended within kBound. One that did not is left to
// itself (what it uses must outlive the test: shared_ptr), and the test fails instead of hanging.
template <typename Work>
bool EndsInTime(Work work) {
  struct State {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
  };
  const auto state = std::make_shared<State>();
  std::thread thread([state, work] {
    work();
    std::lock_guard<std::mutex> lock(state->mutex);
    state->done = true;
    state->ended.notify_all();
  });
  std::unique_lock<std::mutex> lock(state->mutex);
  const bool done = state->ended.wait_for(lock, kBound, [&] { return state->done; });
  lock.unlock();
  if (done) {
    thread.join();
  } else {
    thread.detach();
  }
  return done;
}

// A little work, so that the threads woken for a loop come while it runs.
void Busy() {
  volatile double x = 1.0;
  for (int k = 0; k < 300; ++k) x = x * 1.0000001 + 1e-9;
}

std::size_t NotOnce(const std::vector<std::atomic<int>>& seen) {
  return static_cast<std::size_t>(
      std::count_if(seen.begin(), seen.end(), [](const std::atomic<int>& n) { return n.load() != 1; }));
}

// A loop whose ranges meet (each waits until `expected` have begun, so that each of those runs on a
// thread of its own), then do `then(begin)`: run on a thread of its own through EndsInTime, so that
// a loop that never ends fails the test.
using Body = std::function<void(std::size_t, std::size_t)>;
using Loop = std::function<void(const Body&)>;

struct Met {
  bool ended = false;       // the loop returned in time
  bool missed = false;      // a range waited in vain for the others
  std::size_t threads = 0;  // the threads that ran ranges
  std::string caught;       // what the loop threw
};

Met RunMeeting(const Loop& loop, int expected, const std::function<void(std::size_t)>& then = {}) {
  struct State {
    explicit State(int e) : meeting(e) {}
    Meeting meeting;
    Threads threads;
    std::string caught;
  };
  const auto state = std::make_shared<State>(expected);
  Met met;
  met.ended = EndsInTime([state, loop, then] {
    try {
      loop([&](std::size_t begin, std::size_t) {
        state->threads.Add();
        state->meeting.Meet();
        if (then) then(begin);
      });
    } catch (const std::exception& e) {
      state->caught = e.what();
    }
  });
  met.missed = state->meeting.Missed();
  if (met.ended) {
    met.threads = state->threads.Count();
    met.caught = state->caught;
  }
  return met;
}

using Step = parallel_blocks::CLoopThreads::Step;

// What a pool of one thread does at its steps, to bring about one order of events. Once a range the
// thread runs calls Mark, the thread's steps are logged, and the first time after that it reaches
// `holdAt` it stops there (Held) until a caller has opened the next job. With a `window`, it stops
// until a caller is about to wake it and then at most that long for the caller to be through: a
// sound caller cannot be through while the thread holds the pool's lock.
class StepScript {
 public:
  explicit StepScript(Step holdAt, std::chrono::milliseconds window = std::chrono::milliseconds{0})
      : holdAt_(holdAt), window_(window) {}

  static void Install(parallel_blocks::CLoopThreads& pool, const std::shared_ptr<StepScript>& script) {
    pool.SetStepHook([script](Step step) { script->Reach(step); });
  }

  // Called in the range the thread runs; what Idle() says then.
  int Mark() {
    marked_.store(true);
    return idle_.load();
  }
  // The times the thread found no job since it was marked: it left every job it looked at.
  int Idle() const { return idle_.load(); }
  bool Held() const { return held_.load(); }
  std::vector<Step> Log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }

 private:
  void Reach(Step step) {
    if (step == Step::kOpened || step == Step::kWakes) {
      (step == Step::kOpened ? opened_ : wakes_).fetch_add(1);
      return;
    }
    if (!marked_.load()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      log_.push_back(step);
    }
    if (step == Step::kFoundNoJob) idle_.fetch_add(1);
    if (step != holdAt_ || held_.load()) return;
    const int opened = opened_.load();
    const int wakes = wakes_.load();
    held_.store(true);
    const auto through = [&] { return opened_.load() > opened; };
    if (window_.count() == 0) {
      WaitUntil(through);
      return;
    }
    WaitUntil([&] { return wakes_.load() > wakes; });
    const auto until = std::chrono::steady_clock::now() + window_;
    while (!through() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  }

  const Step holdAt_;
  const std::chrono::milliseconds window_;
  std::atomic<bool> marked_{false};
  std::atomic<bool> held_{false};
  std::atomic<int> opened_{0};
  std::atomic<int> wakes_{0};
  std::atomic<int> idle_{0};
  std::mutex mutex_;
  std::vector<Step> log_;
};

// A loop of two ranges on `pool` (of one thread) that meet, so that the loop ends only once the
// pool's thread took one; that range marks `script`, where there is one. The caller's range then
// ends only once the thread has left the loop's job: a caller still waiting for it would wait for
// the pool's lock, which a thread held where it is about to wait keeps.
Met MeetOnThePool(const std::shared_ptr<parallel_blocks::CLoopThreads>& pool, const std::shared_ptr<StepScript>& script) {
  return RunMeeting(
      [pool, script](const Body& body) {
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<int> markedAt{-1};
        pool->Run(2, 1, 1, 0, [&](std::size_t begin, std::size_t end) {
          body(begin, end);
          if (!script) return;
          if (std::this_thread::get_id() != caller) {
            markedAt.store(script->Mark());
          } else {
            WaitUntil([&] { return markedAt.load() >= 0 && script->Idle() > markedAt.load(); });
          }
        });
      },
      2);
}

// A loop opened while the pool's only thread is between its look for jobs and its wait is still
// taken by it: the thread held where it found no job until the loop is open and the threads the
// caller saw asleep are woken (none: the thread goes on to watch or sleep, and must see the loop
// opened since it looked), and held where it waits, counted asleep, until the caller is about to
// wake it (a caller that woke it before it waited would leave it asleep through the loop). The
// loop ends only once the thread took one of its two ranges.
TEST(LoopThreads, ALoopOpenedAsTheThreadGoesToSleepWakesIt) {
  struct Case {
    const char* name;
    Step holdAt;
    std::chrono::milliseconds window;
  };
  const Case cases[] = {
      {"held where it found no job", Step::kFoundNoJob, std::chrono::milliseconds{0}},
      {"held where it is about to wait", Step::kWaits, std::chrono::milliseconds{100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pool = std::make_shared<parallel_blocks::CLoopThreads>(1);
    const auto script = std::make_shared<StepScript>(c.holdAt, c.window);
    StepScript::Install(*pool, script);
    const Met first = MeetOnThePool(pool, script);
    ASSERT_TRUE(first.ended && !first.missed) << "ended " << first.ended << ", missed " << first.missed << ", threads "
                                              << first.threads << ", pool threads " << pool->Started();
    ASSERT_TRUE(WaitUntil([&] { return script->Held(); }));
    const Met met = MeetOnThePool(pool, script);
    ASSERT_TRUE(met.ended && !met.missed) << "the thread never took the loop opened as it went to sleep";
    EXPECT_EQ(met.threads, 2u);
  }
}

// A thread out of work watches for the next loop before it sleeps only where the loop it last ran
// came within the watch after it went idle: the loop after a sleep of milliseconds did not, and the
// thread then sleeps at once; the loop opened before it went idle (held where it found no job) did,
// and it then watches.
TEST(LoopThreads, AThreadWatchesOnlyWhereLoopsComeClose) {
  const auto pool = std::make_shared<parallel_blocks::CLoopThreads>(1);
  // Held after the loop that came late, until the one that comes at once is open.
  const auto script = std::make_shared<StepScript>(Step::kFoundNoJob);
  StepScript::Install(*pool, script);
  const Met first = MeetOnThePool(pool, nullptr);
  ASSERT_TRUE(first.ended && !first.missed);
  ASSERT_TRUE(WaitUntil([&] { return pool->ThreadsAsleep() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const Met late = MeetOnThePool(pool, script);
  ASSERT_TRUE(late.ended && !late.missed);
  ASSERT_TRUE(WaitUntil([&] { return script->Held(); }));
  const Met close = MeetOnThePool(pool, script);
  ASSERT_TRUE(close.ended && !close.missed);
  ASSERT_TRUE(WaitUntil([&] { return script->Log().size() >= 4; }));
  const std::vector<Step> log = script->Log();
  const std::vector<Step> expected = {Step::kFoundNoJob, Step::kSleeps, Step::kFoundNoJob, Step::kWatches};
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), log.begin()))
      << "after the loop that came late: " << (log[1] == Step::kWatches ? "watched" : "slept")
      << "; after the loop that came at once: " << (log[3] == Step::kWatches ? "watched" : "slept");
}

// Where every place for a loop is taken (as many callers at once, each in a range that waits), a
// loop runs on its caller alone: each index once, on that thread, a range's exception to it; once
// the places are free again, loops take the pool's thread again.
TEST(LoopThreads, ALoopFindingEveryPlaceTakenRunsOnItsCaller) {
  using parallel_blocks::CLoopThreads;
  const auto pool = std::make_shared<CLoopThreads>(1);
  pool->Run(2, 1, 1, 0, [](std::size_t, std::size_t) {});
  ASSERT_EQ(pool->Started(), 1u);

  // The callers' ranges wait asleep (64 threads yielding would starve a machine of two cores).
  struct Taken {
    std::atomic<int> waiting{0};  // callers in a range
    std::mutex mutex;
    std::condition_variable opened;
    bool released = false;
    void Wait() {
      std::unique_lock<std::mutex> lock(mutex);
      opened.wait_for(lock, kBound, [this] { return released; });
    }
    void Release() {
      std::lock_guard<std::mutex> lock(mutex);
      released = true;
      opened.notify_all();
    }
  };
  const auto taken = std::make_shared<Taken>();
  std::vector<std::thread> callers;
  for (std::size_t c = 0; c < CLoopThreads::kPlaces; ++c)
    callers.emplace_back([pool, taken] {
      const std::thread::id self = std::this_thread::get_id();
      pool->Run(2, 1, 1, 0, [&](std::size_t, std::size_t) {
        if (std::this_thread::get_id() == self) taken->waiting.fetch_add(1);
        taken->Wait();
      });
    });
  const bool allTaken = WaitUntil([&] { return taken->waiting.load() == static_cast<int>(CLoopThreads::kPlaces); });
  EXPECT_TRUE(allTaken) << taken->waiting.load() << " callers in a range";

  struct Case {
    const char* name;
    std::size_t throwAt;  // the range that throws; none past the count
  };
  constexpr std::size_t kCount = 500;
  const Case cases[] = {{"every range runs", kCount}, {"a range throws", kCount / 2}};
  for (const Case& c : cases) {
    if (!allTaken) break;
    SCOPED_TRACE(c.name);
    std::vector<std::atomic<int>> seen(kCount);
    Threads threads;
    std::string caught;
    try {
      pool->Run(kCount, 1, 1, 0, [&](std::size_t begin, std::size_t end) {
        threads.Add();
        if (begin == c.throwAt) throw std::runtime_error("range " + std::to_string(begin));
        for (std::size_t i = begin; i < end; ++i) seen[i].fetch_add(1);
      });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    EXPECT_EQ(threads.Count(), 1u);
    if (c.throwAt < kCount) {
      EXPECT_EQ(caught, "range " + std::to_string(c.throwAt));
      // On one thread, the ranges after the throw never begin.
      EXPECT_EQ(NotOnce(seen), kCount - c.throwAt);
    } else {
      EXPECT_EQ(caught, "");
      EXPECT_EQ(NotOnce(seen), 0u);
    }
  }

  taken->Release();
  for (std::thread& t : callers) t.join();
  const Met met = MeetOnThePool(pool, nullptr);
  ASSERT_TRUE(met.ended);
  EXPECT_FALSE(met.missed);
}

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

// A loop runs on its caller and as many of the pool's threads as it asks for, no more, and the
// threads asleep when it opens are woken for it: each range waits until every other has begun, so
// the loop ends only once that many threads took one each. Before each loop every thread is asleep.
TEST(LoopThreads, EveryLoopWakesTheThreadsItMayUse) {
  constexpr std::size_t kCapacity = 3;
  const auto pool = std::make_shared<parallel_blocks::CLoopThreads>(kCapacity);
  pool->Run(8, 1, kCapacity, 0, [](std::size_t, std::size_t) {});
  ASSERT_EQ(pool->Started(), kCapacity);
  for (const std::size_t helpers : {std::size_t{1}, std::size_t{2}, kCapacity}) {
    SCOPED_TRACE("helpers asked for: " + std::to_string(helpers));
    ASSERT_TRUE(WaitUntil([&] { return pool->ThreadsAsleep() == kCapacity; }));
    const Met met = RunMeeting([pool, helpers](const Body& body) { pool->Run(helpers + 1, 1, helpers, 0, body); },
                               static_cast<int>(helpers) + 1);
    ASSERT_TRUE(met.ended);
    ASSERT_FALSE(met.missed);
    EXPECT_EQ(met.threads, helpers + 1);
    // A loop of many ranges takes no more threads than it asked for either.
    Threads many;
    pool->Run(2000, 1, helpers, 0, [&](std::size_t, std::size_t) { many.Add(); });
    EXPECT_LE(many.Count(), helpers + 1);
  }
}

// The loops every pass goes through run on more than their caller's thread wherever the process
// may use two cores: a loop of two ranges ends only once two threads took one each. Under
// ThreadSanitizer too, once on threads of their own (the build's way) and once on the pool.
TEST(LoopThreads, ForEachRangeRunsOnMoreThanItsCaller) {
  if (parallel_blocks::CLoopThreads::Process().Capacity() == 0) GTEST_SKIP() << "the process may use one core";
  for (const bool onThePool : {false, true}) {
#if defined(__SANITIZE_THREAD__)
    std::optional<parallel_blocks::CLoopsOnThePool> pool;
    if (onThePool) pool.emplace();
#else
    if (!onThePool) continue;
#endif
    SCOPED_TRACE(onThePool ? "on the pool" : "on threads of their own");
    const Met met = RunMeeting([](const Body& body) { parallel_blocks::ForEachRange(2, 1, body); }, 2);
    ASSERT_TRUE(met.ended);
    EXPECT_FALSE(met.missed);
    EXPECT_EQ(met.threads, 2u);
  }
}

// A job carries its caller's reach at the write door to the threads that take its ranges (they
// write for the caller's operation), and the pool's threads keep none of it: the next job, of a
// caller without one, runs without one on every thread.
TEST(LoopThreads, AJobCarriesItsCallersReachToTheThreads) {
  struct Everywhere : platform::IWriteReach {
    bool Reaches(const std::string&) const override { return true; }
  };
  const auto reach = std::make_shared<Everywhere>();
  parallel_blocks::CLoopThreads pool(2);
  for (const bool withReach : {true, false}) {
    SCOPED_TRACE(withReach ? "a caller with a reach" : "a caller without one");
    // Each range's place starts as what it must not end as.
    const auto seen = std::make_shared<std::vector<const platform::IWriteReach*>>(
        3, withReach ? nullptr : static_cast<const platform::IWriteReach*>(reach.get()));
    const Met met = RunMeeting(
        [&pool, reach, withReach](const Body& body) {
          std::optional<platform::WriteReachScope> operation;
          if (withReach) operation.emplace(reach);
          pool.Run(3, 1, 2, 0, body);
        },
        3, [seen](std::size_t begin) { (*seen)[begin] = platform::ReachOfThisThread().get(); });
    ASSERT_TRUE(met.ended);
    EXPECT_FALSE(met.missed);
    EXPECT_EQ(met.threads, 3u);
    for (const platform::IWriteReach* onRange : *seen) EXPECT_EQ(onRange, withReach ? reach.get() : nullptr);
  }
}

// A range that throws stops the ranges not yet begun: on the caller alone none begins after the
// throw; with threads, only those a thread took while the throw was on its way (a few for each
// thread, against every range left where nothing stopped them). Its exception reaches the caller.
// Where ranges on several threads throw at once, one of their exceptions does, whole.
TEST(LoopThreads, AnExceptionStopsTheRangesNotBegunAndReachesTheCaller) {
  struct Case {
    const char* name;
    std::size_t capacity;
  };
  const Case cases[] = {{"the caller alone", 0}, {"the caller and three threads", 3}};
  constexpr int kLoops = 50;
  constexpr std::size_t kRanges = 2000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    parallel_blocks::CLoopThreads pool(c.capacity);
    std::size_t begunAfter = 0;
    for (int loop = 0; loop < kLoops; ++loop) {
      std::atomic<bool> thrown{false};
      std::atomic<std::size_t> after{0};
      std::string caught;
      try {
        pool.Run(kRanges, 1, c.capacity, 0, [&](std::size_t begin, std::size_t) {
          if (begin == kRanges / 4) {
            thrown.store(true);
            throw std::runtime_error("range " + std::to_string(begin));
          }
          if (thrown.load()) after.fetch_add(1);
          Busy();
        });
      } catch (const std::runtime_error& e) {
        caught = e.what();
      }
      EXPECT_EQ(caught.rfind("range ", 0), 0u) << caught;
      begunAfter += after.load();
    }
    if (c.capacity == 0) {
      EXPECT_EQ(begunAfter, 0u);
    } else {
      EXPECT_LT(begunAfter, kLoops * kRanges / 4);
    }
  }

  constexpr std::size_t kThreads = 3;
  const auto pool = std::make_shared<parallel_blocks::CLoopThreads>(kThreads);
  for (int loop = 0; loop < 20; ++loop) {
    const Met met = RunMeeting([pool](const Body& body) { pool->Run(kThreads + 1, 1, kThreads, 0, body); }, kThreads + 1,
                               [](std::size_t begin) { throw std::runtime_error("range " + std::to_string(begin)); });
    ASSERT_TRUE(met.ended);
    ASSERT_FALSE(met.missed);
    EXPECT_TRUE(met.caught == "range 0" || met.caught == "range 1" || met.caught == "range 2" || met.caught == "range 3")
        << met.caught;
  }
}

// A caller whose ranges are done waits for the threads still in theirs, asleep once it has waited
// a while, and is woken when the last of them leaves: here the thread leaves only once the caller
// sleeps.
TEST(LoopThreads, ACallerAsleepIsWokenWhenTheLastThreadLeaves) {
  const auto pool = std::make_shared<parallel_blocks::CLoopThreads>(1);
  for (int loop = 0; loop < 3; ++loop) {
    const auto caller = std::make_shared<std::atomic<std::thread::id>>();
    const auto sawTheCallerAsleep = std::make_shared<std::atomic<bool>>(false);
    const Met met = RunMeeting(
        [pool, caller](const Body& body) {
          caller->store(std::this_thread::get_id());
          pool->Run(2, 1, 1, 0, body);
        },
        2,
        [pool, caller, sawTheCallerAsleep](std::size_t) {
          if (std::this_thread::get_id() != caller->load())
            sawTheCallerAsleep->store(WaitUntil([&] { return pool->CallersAsleep() > 0; }));
        });
    ASSERT_TRUE(met.ended) << "the caller was not woken";
    EXPECT_FALSE(met.missed);
    EXPECT_TRUE(sawTheCallerAsleep->load());
  }
}

// Several callers at once, each a loop after another, with loops inside the ranges (their callers
// are then the pool's threads) and now and then a range that throws, on a pool none of whose
// threads had started: every index once for each loop, every exception to the caller of its loop,
// the threads started once each. Then the same through ForEachRange on the process's pool, whose
// threads number their values for each thread (parallel_blocks::PerThread): in a loop no two
// threads of the same number run ranges.
TEST(LoopThreads, SeveralCallersAtOnceWithLoopsInsideLoops) {
  static constexpr std::size_t kCapacity = 4;
  static constexpr int kCallers = 4;
  static constexpr int kLoops = 60;
  static constexpr std::size_t kOuter = 16;
  static constexpr std::size_t kInner = 64;
  const auto run = [](const auto& loop, int caller, std::vector<std::string>& failures) {
    std::vector<std::atomic<int>> seen(kOuter * kInner);
    for (int m = 0; m < kLoops; ++m) {
      for (std::atomic<int>& n : seen) n.store(0, std::memory_order_relaxed);
      const bool throws = m % 7 == 3;
      const std::string what = "caller " + std::to_string(caller) + " loop " + std::to_string(m);
      std::string caught;
      try {
        loop(kOuter, [&](std::size_t begin, std::size_t end) {
          for (std::size_t i = begin; i < end; ++i)
            loop(kInner, [&, i](std::size_t from, std::size_t to) {
              if (throws && i == kOuter / 2 && from <= kInner / 2 && kInner / 2 < to) throw std::runtime_error(what);
              for (std::size_t j = from; j < to; ++j) seen[i * kInner + j].fetch_add(1, std::memory_order_relaxed);
            });
        });
      } catch (const std::runtime_error& e) {
        caught = e.what();
      }
      if (throws && caught != what) failures.push_back(what + ": caught \"" + caught + "\"");
      if (!throws && (!caught.empty() || NotOnce(seen) != 0))
        failures.push_back(what + ": " + std::to_string(NotOnce(seen)) + " indexes not run once, caught \"" + caught + "\"");
    }
  };
  // The callers together, on threads of their own; a loop that never ends fails the test.
  const auto together = [&run](const std::function<void(std::size_t, const Body&)>& loop) {
    const auto failures = std::make_shared<std::vector<std::vector<std::string>>>(kCallers);
    const bool ended = EndsInTime([run, loop, failures] {
      std::atomic<bool> go{false};
      std::vector<std::thread> callers;
      for (int c = 0; c < kCallers; ++c)
        callers.emplace_back([&, c] {
          while (!go.load()) std::this_thread::yield();
          run(loop, c, (*failures)[static_cast<std::size_t>(c)]);
        });
      go.store(true);
      for (std::thread& t : callers) t.join();
    });
    ASSERT_TRUE(ended) << "a loop never ended";
    for (const std::vector<std::string>& f : *failures)
      for (const std::string& line : f) ADD_FAILURE() << line;
  };

  {
    SCOPED_TRACE("a pool of its own");
    const auto pool = std::make_shared<parallel_blocks::CLoopThreads>(kCapacity);
    together([pool](std::size_t count, const Body& body) { pool->Run(count, 1, kCapacity, 0, body); });
    EXPECT_EQ(pool->Started(), kCapacity);
  }
  {
    SCOPED_TRACE("ForEachRange on the process's pool");
#if defined(__SANITIZE_THREAD__)
    const parallel_blocks::CLoopsOnThePool onThePool;
#endif
    const auto clashes = std::make_shared<std::atomic<int>>(0);
    together([clashes](std::size_t count, const Body& body) {
      // Each number's thread in this loop, as the loop's PerThread values see it.
      std::vector<std::atomic<std::size_t>> slots(parallel_blocks::ThreadSlots());
      parallel_blocks::ForEachRange(count, 1, [&](std::size_t begin, std::size_t end) {
        const std::size_t self = std::hash<std::thread::id>()(std::this_thread::get_id()) | 1;
        std::size_t none = 0;
        std::atomic<std::size_t>& slot = slots[parallel_blocks::ThisThreadSlot()];
        if (!slot.compare_exchange_strong(none, self) && none != self) clashes->fetch_add(1);
        body(begin, end);
      });
    });
    EXPECT_EQ(clashes->load(), 0) << "ranges of one loop on two threads of the same number";
  }
}

}  // namespace
