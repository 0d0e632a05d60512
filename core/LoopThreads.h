#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// The threads the engine's parallel loops run on beside each loop's caller: a few threads of our
// own, started through platform::StartThread at the first loop that can use them and kept. Where
// the system refuses one, the loops run on those there are (none: each on its caller alone), with
// the same results; a loop never starts a thread of its own and so never meets a refusal. A thread
// library's own workers would: oneTBB throws where the system refuses one of its threads, also
// inside its other workers, where nothing can catch it and the program ends (CONTRIBUTING.md).
//
// parallel_blocks::ForEachRange and the block loops (core/ParallelBlocks.h) are the way in; this
// class is theirs, and tests'.
namespace parallel_blocks {

class CLoopThreads {
 public:
  // A pool that may hold `capacity` threads; none starts before the first loop that wants one.
  // Only the process's pool numbers its threads for parallel_blocks::PerThread (`numbered`): a
  // test's pool of its own runs bodies that keep nothing per thread.
  explicit CLoopThreads(std::size_t capacity, bool numbered = false);
  // Ends the threads, once no loop of this pool runs.
  ~CLoopThreads();
  CLoopThreads(const CLoopThreads&) = delete;
  CLoopThreads& operator=(const CLoopThreads&) = delete;

  // The pool of the process: one thread fewer than the cores the process may use (a loop's caller
  // is the other). Made at its first use and never ended (a loop may run at the program's exit).
  static CLoopThreads& Process();

  // body(begin, end) over the ranges [k step, min(count, (k + 1) step)) of [0, count), each once,
  // on the calling thread and at most `helpers` threads of the pool; `limit` is the caller's
  // thread limit (0 for none): under one, the loops started inside the ranges run on the range's
  // thread. The first exception a range throws stops the ranges not begun and is thrown here, once
  // no range runs.
  void Run(std::size_t count, std::size_t step, std::size_t helpers, int limit,
           const std::function<void(std::size_t, std::size_t)>& body);

  std::size_t Capacity() const { return capacity_; }
  // The threads started so far.
  std::size_t Started() const;
  // What the threads and the loops' callers do now, for tests that must know a wait has begun:
  // the threads asleep until a loop opens, and the callers asleep until the last thread in their
  // loop leaves it.
  std::size_t ThreadsAsleep() const;
  std::size_t CallersAsleep() const;

  // The steps between which a thread's wake-up could be lost, where a test may hold a thread to
  // bring about an order of events the scheduler gives only now and then. A thread's steps:
  enum class Step {
    kFoundNoJob,  // it looked at every place and joined no job
    kWatches,     // it watches for the next job before it sleeps
    kSleeps,      // it goes to sleep (not counted asleep yet)
    kWaits,       // counted asleep, it saw no job opened and is about to wait (holding the lock)
    // A caller's:
    kWakes,       // it saw threads asleep and is about to wake them
    kOpened,      // its job is open and the threads it saw asleep are woken
  };
  // Called at each step where set; set before the pool's first loop (its threads read it unlocked).
  void SetStepHook(std::function<void(Step)> hook) { stepHook_ = std::move(hook); }

  // Loops open at once (callers side by side, loops in the ranges of others) beyond which a loop
  // runs on its caller alone.
  static constexpr std::size_t kPlaces = 64;

 private:
  struct Job;
  // A place for one loop's job at a time: threads find open jobs here. `users` counts the threads
  // looking at the place or in its job's ranges; the job's caller ends it once none is left.
  struct alignas(64) Place {
    std::atomic<Job*> job{nullptr};
    std::atomic<int> users{0};
    std::atomic<bool> callerAsleep{false};
  };
  void Reach(Step step) const {
    if (stepHook_) stepHook_(step);
  }

  // Starts the threads not started yet, as far as the system gives them: at the first loop that
  // wants one, and again after a refusal once enough loops have gone by.
  void StartThreads();
  void ThreadMain(std::size_t slot);
  // Joins an open job from `first` on and takes its ranges; whether one was found.
  bool WorkOnAJob(std::size_t first);
  // Takes ranges of `job` until none is left.
  static void Work(Job& job);
  // Wakes as many threads asleep as the job just opened may use.
  void WakeFor(std::size_t helpers);
  // For a thread with no job: watches for the next one until `until`; whether one was opened
  // (posted_ is no longer `seen`).
  bool Watch(unsigned seen, std::chrono::steady_clock::time_point until);
  // For a thread: sleeps until a job is opened after `seen` and this thread is woken for it, or
  // the pool ends; false when the pool ends.
  bool Sleep(unsigned seen);
  // For the caller of the job at `place`: waits until no thread uses the place any more. For a
  // thread: leaves the place.
  void WaitForUsers(Place& place);
  void Leave(Place& place);
  // What a place holds while its job's caller waits for the threads in it to leave.
  static Job* Closing();

  const std::size_t capacity_;
  const bool numbered_;
  std::function<void(Step)> stepHook_;
  Place places_[kPlaces];
  // The jobs opened so far: what a thread with no job watches, and the time the last one opened.
  std::atomic<unsigned> posted_{0};
  std::atomic<std::int64_t> postedAt_{0};
  // Threads asleep on wake_ (a job opened, or the pool ends), callers asleep on left_ (a thread
  // left their job), both under mutex_.
  std::atomic<int> sleeping_{0};
  std::atomic<int> callersSleeping_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable left_;
  bool ending_ = false;
  std::vector<std::thread> threads_;

  // The starts, one caller at a time; after a refusal, the loops to let go by before the next
  // try and those gone by.
  std::mutex startMutex_;
  std::size_t retryAfter_ = 0;
  std::size_t sinceRefusal_ = 0;
  std::atomic<std::size_t> startedCount_{0};
  std::atomic<bool> allStarted_{false};
};

#if defined(__SANITIZE_THREAD__)
// Under ThreadSanitizer a loop runs its ranges on threads of its own, this many at most
// (core/ParallelBlocks.cpp).
inline constexpr std::size_t kCheckedThreads = 4;
#endif

// The number of values a parallel_blocks::PerThread keeps, and the index of the calling thread's:
// 0 for any thread not of the process's pool, k for its k-th thread (and under ThreadSanitizer for
// the k-th thread of a loop's own). At most one thread of each index runs a loop's ranges.
std::size_t ThreadSlots();
std::size_t ThisThreadSlot();
// Under ThreadSanitizer, the threads of a loop's own take their index here.
void SetThisThreadSlot(std::size_t slot);

// The most threads (the caller's included) a loop started on the calling thread runs on; 0 for
// no limit but the cores. parallel_blocks::OnThreads sets it; in the ranges of a loop under a
// limit it is 1.
int ThisThreadLimit();
void SetThisThreadLimit(int limit);

}  // namespace parallel_blocks
