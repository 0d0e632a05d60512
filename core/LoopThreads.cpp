#include "core/LoopThreads.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "platform/ThreadStart.h"

namespace parallel_blocks {

namespace {

thread_local std::size_t threadSlot = 0;
thread_local int threadLimit = 0;

// A thread that finds no job looks for the next one a while before it sleeps: the kernels run
// loop after loop (an LSQR iteration runs several), and a thread woken from its sleep comes after
// much of a short loop has been done. It pauses for a few rounds, then yields its core until
// kWatch has gone by: on a machine busier than its cores, a thread that kept its core would take
// it from the loops' callers.
constexpr int kPauseRounds = 4;
constexpr std::chrono::microseconds kWatch{1000};
// A caller whose ranges are all taken waits this long, keeping its core, for the threads still in
// them (each in one range) before it sleeps.
constexpr std::chrono::microseconds kCallerWatch{200};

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

void CLoopThreads::StartThreads() {
  if (allStarted_.load(std::memory_order_acquire)) return;
  // Another caller starting them makes this loop go on with the threads there are.
  std::unique_lock<std::mutex> lock(startMutex_, std::try_to_lock);
  if (!lock.owns_lock() || allStarted_.load(std::memory_order_relaxed)) return;
  if (retryAfter_ > 0 && ++sinceRefusal_ < retryAfter_) return;
  sinceRefusal_ = 0;
  std::size_t started = startedCount_.load(std::memory_order_relaxed);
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
    posted_.fetch_add(1);
    // The threads asleep that may join are woken at once: woken one after another they would come
    // too late for a short loop.
    if (const int sleeping = sleeping_.load(); sleeping > 0) {
      { std::lock_guard<std::mutex> lock(mutex_); }
      const std::size_t wake = std::min(helpers, static_cast<std::size_t>(sleeping));
      if (wake == static_cast<std::size_t>(sleeping)) {
        wake_.notify_all();
      } else {
        for (std::size_t k = 0; k < wake; ++k) wake_.notify_one();
      }
    }
  }
  Work(job);
  if (place != nullptr) {
    // Every range is taken: no thread joins any more, and the ranges others took end.
    place->job.store(Closing());
    WaitForUsers(*place);
    place->job.store(nullptr, std::memory_order_release);
  }
  if (job.error) std::rethrow_exception(job.error);
}

void CLoopThreads::WaitForUsers(Place& place) {
  const auto until = std::chrono::steady_clock::now() + kCallerWatch;
  while (place.users.load(std::memory_order_acquire) != 0) {
    if (std::chrono::steady_clock::now() >= until) {
      place.callerAsleep.store(true);
      std::unique_lock<std::mutex> lock(mutex_);
      left_.wait(lock, [&place] { return place.users.load() == 0; });
      place.callerAsleep.store(false, std::memory_order_relaxed);
      return;
    }
    PauseRound();
  }
}

void CLoopThreads::Leave(Place& place) {
  // The place outlives its jobs: what a leaving thread touches after this is the pool's.
  if (place.users.fetch_sub(1) == 1 && place.callerAsleep.load()) {
    { std::lock_guard<std::mutex> lock(mutex_); }
    left_.notify_all();
  }
}

bool CLoopThreads::WorkOnAJob(std::size_t first) {
  for (std::size_t k = 0; k < kPlaces; ++k) {
    Place& place = places_[(first + k) % kPlaces];
    if (Job* seen = place.job.load(std::memory_order_relaxed); seen == nullptr || seen == Closing()) continue;
    // Counted among the place's users before its job is read again: a caller that ends its job
    // after this waits for this thread, and one that ended it before left another there or none.
    place.users.fetch_add(1);
    Job* job = place.job.load();
    bool joined = false;
    if (job != nullptr && job != Closing() && job->next.load(std::memory_order_relaxed) < job->ranges) {
      int room = job->room.load(std::memory_order_relaxed);
      while (room > 0 && !job->room.compare_exchange_weak(room, room - 1, std::memory_order_relaxed)) {
      }
      joined = room > 0;
      if (joined) Work(*job);
    }
    Leave(place);
    if (joined) return true;
  }
  return false;
}

void CLoopThreads::ThreadMain(std::size_t slot) {
  if (numbered_) threadSlot = slot;
  for (;;) {
    // Read before looking: a job opened after a place was passed changes it.
    const unsigned seen = posted_.load();
    if (WorkOnAJob(slot)) continue;
    // No job: watch for the next a while, then sleep until one is opened.
    const auto until = std::chrono::steady_clock::now() + kWatch;
    bool posted = false;
    for (int round = 0; !posted; ++round) {
      if (round < kPauseRounds) {
        PauseRound();
      } else {
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::yield();
      }
      posted = posted_.load(std::memory_order_relaxed) != seen;
    }
    if (posted) continue;
    std::unique_lock<std::mutex> lock(mutex_);
    sleeping_.fetch_add(1);
    wake_.wait(lock, [&] { return ending_ || posted_.load() != seen; });
    sleeping_.fetch_sub(1);
    if (ending_) return;
  }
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
