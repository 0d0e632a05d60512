#include "core/LoopThreads.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <memory>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "platform/ThreadStart.h"
#include "platform/WriteDoor.h"

namespace parallel_blocks {

namespace {

thread_local std::size_t threadSlot = 0;
thread_local int threadLimit = 0;

using Clock = std::chrono::steady_clock;

// A thread that runs out of work watches for the next job a while before it sleeps, but only where
// the job it last joined came that soon: the kernels run loop after loop (an LSQR iteration runs
// several), and a thread woken from its sleep comes after much of a short loop has been done; where
// the loops come further apart the threads would watch in vain between them, taking from the
// machine's other work several times the CPU their share of the loops takes (a loop every 2 ms kept
// 3.4 cores busy while a millisecond's watch lasted), so they go to sleep at once, and watch again
// once a job comes within the watch. The watch pauses between looks and makes no call into the
// system: yielding the core at every look cost the loops as much time in the system as in their
// own work.
constexpr std::chrono::microseconds kWatch{50};
// A caller whose ranges are all taken waits this long, keeping its core, for the threads still in
// them (each in one range) before it sleeps.
constexpr std::chrono::microseconds kCallerWatch{50};

// After the system refused a thread, the loops to let go by before the pool tries again: at first,
// and at most (the wait doubles with every refusal).
constexpr std::size_t kFirstRetry = 256;
constexpr std::size_t kLastRetry = std::size_t{1} << 20;

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

inline void PauseRound() {
  for (int k = 0; k < 32; ++k) Pause();
}

std::int64_t Nanoseconds(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

struct CLoopThreads::Job {
  const std::function<void(std::size_t, std::size_t)>* body = nullptr;
  std::size_t count = 0;
  std::size_t step = 1;
  std::size_t ranges = 0;
  int limit = 0;
  std::atomic<std::size_t> next{0};
  std::atomic<int> room{0};  // threads of the pool that may still join
  std::atomic<bool> failed{false};
  std::mutex errorMutex;
  std::exception_ptr error;  // the first a range threw
  // The reach of the operation the caller works for: the pool's threads write for it in its ranges.
  std::shared_ptr<const platform::IWriteReach> reach;
};

CLoopThreads::CLoopThreads(std::size_t capacity, bool numbered) : capacity_(capacity), numbered_(numbered) {
  // A thread once started always finds its place: a failed push would leave it joinable.
  threads_.reserve(capacity_);
}

CLoopThreads::~CLoopThreads() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

CLoopThreads& CLoopThreads::Process() {
  // Never destroyed: a detached thread may still run a loop while the program ends.
  static CLoopThreads* const pool = new CLoopThreads(std::max(1u, platform::UsableCores()) - 1, true);
  return *pool;
}

CLoopThreads::Job* CLoopThreads::Closing() {
  static Job mark;
  return &mark;
}

std::size_t CLoopThreads::Started() const { return startedCount_.load(std::memory_order_acquire); }

std::size_t CLoopThreads::ThreadsAsleep() const { return static_cast<std::size_t>(std::max(0, sleeping_.load())); }

std::size_t CLoopThreads::CallersAsleep() const { return static_cast<std::size_t>(std::max(0, callersSleeping_.load())); }

void CLoopThreads::StartThreads() {
  if (allStarted_.load(std::memory_order_acquire)) return;
  // Another caller starting them makes this loop go on with the threads there are.
  std::unique_lock<std::mutex> lock(startMutex_, std::try_to_lock);
  if (!lock.owns_lock() || allStarted_.load(std::memory_order_relaxed)) return;
  if (retryAfter_ > 0 && ++sinceRefusal_ < retryAfter_) return;
  sinceRefusal_ = 0;
  std::size_t started = startedCount_.load(std::memory_order_relaxed);
  // The pool works for no operation of its own: each job carries its caller's reach.
  const platform::WriteReachScope none;
  while (started < capacity_) {
    std::thread t = platform::StartThread([this, slot = started + 1] { ThreadMain(slot); });
    if (!t.joinable()) break;  // the system gives no more now
    threads_.push_back(std::move(t));
    startedCount_.store(++started, std::memory_order_release);
  }
  if (started == capacity_) {
    allStarted_.store(true, std::memory_order_release);
  } else {
    retryAfter_ = retryAfter_ == 0 ? kFirstRetry : std::min(2 * retryAfter_, kLastRetry);
  }
}

void CLoopThreads::Work(Job& job) {
  // A loop under a limit keeps to its threads: those it starts in its ranges run on the range's.
  const int outer = threadLimit;
  threadLimit = job.limit > 0 ? 1 : 0;
  while (!job.failed.load(std::memory_order_relaxed)) {
    const std::size_t r = job.next.fetch_add(1, std::memory_order_relaxed);
    if (r >= job.ranges) break;
    const std::size_t begin = r * job.step;
    try {
      (*job.body)(begin, std::min(job.count, begin + job.step));
    } catch (...) {
      std::lock_guard<std::mutex> lock(job.errorMutex);
      if (!job.error) job.error = std::current_exception();
      job.failed.store(true, std::memory_order_relaxed);
    }
  }
  threadLimit = outer;
}

void CLoopThreads::Run(std::size_t count, std::size_t step, std::size_t helpers, int limit,
                       const std::function<void(std::size_t, std::size_t)>& body) {
  if (count == 0) return;
  Job job;
  job.body = &body;
  job.count = count;
  job.step = std::max<std::size_t>(1, step);
  job.ranges = (count - 1) / job.step + 1;
  job.limit = limit;
  helpers = std::min({helpers, job.ranges - 1, capacity_});
  if (helpers > 0) job.reach = platform::ReachOfThisThread();
  if (helpers > 0) StartThreads();
  helpers = std::min(helpers, Started());
  // The job goes to a free place (none free: this loop runs here alone), where the pool's threads
  // find it; those asleep are woken, as many as may join.
  Place* place = nullptr;
  if (helpers > 0) {
    job.room.store(static_cast<int>(helpers), std::memory_order_relaxed);
    for (Place& p : places_) {
      Job* none = nullptr;
      if (p.job.compare_exchange_strong(none, &job)) {
        place = &p;
        break;
      }
    }
  }
  if (place != nullptr) {
    postedAt_.store(Nanoseconds(Clock::now()), std::memory_order_relaxed);
    posted_.fetch_add(1);
    WakeFor(helpers);
    Reach(Step::kOpened);
  }
  Work(job);
  if (place != nullptr) {
    // Every range is taken: no thread joins any more, and the ranges others took end. Closing the
    // place and then loading its users (WaitForUsers), against a thread's count among the users
    // and its load of the job after it (WorkOnAJob), is a store-buffering pair: each side writes
    // one variable, then reads the other, and the job may end only if at least one side sees the
    // other's write (the caller sees the thread counted and waits for it, or the thread sees the
    // place closed and leaves the job alone). Only sequentially consistent operations on both
    // sides promise that: with an acquire load of the users, both could read the old values and
    // the caller end a job a thread is about to take ranges of (a processor may let a load pass an
    // earlier store to another address; AArch64's acquire loads of the RCpc kind do). The place
    // was this job's alone from its taking to here: no other caller wrote it meanwhile.
    [[maybe_unused]] Job* const held = place->job.exchange(Closing(), std::memory_order_seq_cst);
    assert(held == &job);
    WaitForUsers(*place);
    place->job.store(nullptr, std::memory_order_release);
  }
  if (job.error) std::rethrow_exception(job.error);
}

void CLoopThreads::WakeFor(std::size_t helpers) {
  // As many threads asleep are woken at once as the job may use (woken one after another they
  // would come too late for a short loop), and no more: one woken in vain takes the CPU of a
  // wake-up and a look. Read after the job was opened (posted_), as a thread counts itself asleep
  // before it looks at posted_ (Sleep): a thread this caller does not see asleep sees the job.
  const int sleeping = sleeping_.load(std::memory_order_seq_cst);
  if (sleeping <= 0) return;
  const std::size_t wake = std::min(helpers, static_cast<std::size_t>(sleeping));
  Reach(Step::kWakes);
  // A thread that counted itself asleep is waiting, or looks at posted_ under the lock before it
  // waits.
  { std::lock_guard<std::mutex> lock(mutex_); }
  if (wake == static_cast<std::size_t>(sleeping)) {
    wake_.notify_all();
  } else {
    for (std::size_t k = 0; k < wake; ++k) wake_.notify_one();
  }
}

void CLoopThreads::WaitForUsers(Place& place) {
  // Sequentially consistent loads of the users: the closing of the place in Run says why.
  const auto until = Clock::now() + kCallerWatch;
  while (place.users.load(std::memory_order_seq_cst) != 0) {
    if (Clock::now() < until) {
      PauseRound();
      continue;
    }
    // Marked asleep before the users are looked at again, as a leaving thread counts itself out
    // before it looks whether the caller sleeps (Leave): one of the two sees the other.
    std::unique_lock<std::mutex> lock(mutex_);
    place.callerAsleep.store(true, std::memory_order_seq_cst);
    callersSleeping_.fetch_add(1, std::memory_order_relaxed);
    left_.wait(lock, [&place] { return place.users.load(std::memory_order_seq_cst) == 0; });
    callersSleeping_.fetch_sub(1, std::memory_order_relaxed);
    place.callerAsleep.store(false, std::memory_order_relaxed);
    return;
  }
}

void CLoopThreads::Leave(Place& place) {
  // The place outlives its jobs: what a leaving thread touches after this is the pool's.
  if (place.users.fetch_sub(1, std::memory_order_seq_cst) == 1 && place.callerAsleep.load(std::memory_order_seq_cst)) {
    { std::lock_guard<std::mutex> lock(mutex_); }
    left_.notify_all();
  }
}

bool CLoopThreads::WorkOnAJob(std::size_t first) {
  for (std::size_t k = 0; k < kPlaces; ++k) {
    Place& place = places_[(first + k) % kPlaces];
    if (Job* seen = place.job.load(std::memory_order_relaxed); seen == nullptr || seen == Closing()) continue;
    // Counted among the place's users before its job is read again: a caller that ends its job
    // after this waits for this thread, and one that ended it before left another there or none
    // (both sequentially consistent: the closing of the place in Run says why).
    place.users.fetch_add(1, std::memory_order_seq_cst);
    Job* job = place.job.load(std::memory_order_seq_cst);
    bool joined = false;
    if (job != nullptr && job != Closing() && job->next.load(std::memory_order_relaxed) < job->ranges) {
      int room = job->room.load(std::memory_order_relaxed);
      while (room > 0 && !job->room.compare_exchange_weak(room, room - 1, std::memory_order_relaxed)) {
      }
      joined = room > 0;
      if (joined) {
        const platform::WriteReachScope callers(job->reach);
        Work(*job);
      }
    }
    Leave(place);
    if (joined) return true;
  }
  Reach(Step::kFoundNoJob);
  return false;
}

void CLoopThreads::ThreadMain(std::size_t slot) {
  if (numbered_) threadSlot = slot;
  // Whether the last job this thread was woken for came within the watch: it then watches after
  // its next job too.
  bool watch = true;
  for (;;) {
    // Read before looking: a job opened after a place was passed changes it.
    const unsigned seen = posted_.load(std::memory_order_seq_cst);
    if (WorkOnAJob(slot)) continue;
    const Clock::time_point idle = Clock::now();
    if (watch && Watch(seen, idle + kWatch)) continue;
    if (!Sleep(seen)) return;
    watch = postedAt_.load(std::memory_order_relaxed) - Nanoseconds(idle) <=
            std::chrono::duration_cast<std::chrono::nanoseconds>(kWatch).count();
  }
}

bool CLoopThreads::Watch(unsigned seen, Clock::time_point until) {
  Reach(Step::kWatches);
  bool posted = false;
  while (!(posted = posted_.load(std::memory_order_seq_cst) != seen) && Clock::now() < until) PauseRound();
  return posted;
}

bool CLoopThreads::Sleep(unsigned seen) {
  Reach(Step::kSleeps);
  // Counted asleep before posted_ is looked at again (in the wait's condition), as a caller opens
  // its job before it counts the threads asleep (WakeFor): one of the two sees the other.
  std::unique_lock<std::mutex> lock(mutex_);
  sleeping_.fetch_add(1, std::memory_order_seq_cst);
  while (!ending_ && posted_.load(std::memory_order_seq_cst) == seen) {
    Reach(Step::kWaits);
    wake_.wait(lock);
  }
  sleeping_.fetch_sub(1, std::memory_order_seq_cst);
  return !ending_;
}

std::size_t ThreadSlots() {
  const std::size_t slots = CLoopThreads::Process().Capacity() + 1;
#if defined(__SANITIZE_THREAD__)
  return std::max(slots, kCheckedThreads);
#else
  return slots;
#endif
}

std::size_t ThisThreadSlot() { return threadSlot; }

void SetThisThreadSlot(std::size_t slot) { threadSlot = slot; }

int ThisThreadLimit() { return threadLimit; }

void SetThisThreadLimit(int limit) { threadLimit = limit; }

}  // namespace parallel_blocks
