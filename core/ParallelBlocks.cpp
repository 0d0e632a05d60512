#include "core/ParallelBlocks.h"

#include <algorithm>
#include <vector>

#include "core/LoopThreads.h"

#if defined(__SANITIZE_THREAD__)
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/ThreadStart.h"
#endif

// The loops run on threads of our own (core/LoopThreads.h), not on a thread library's workers:
// oneTBB throws where the system refuses one of its threads, in the thread that asked for work
// and inside its own workers, which start one another; there nothing can catch it and the
// program ends. Ours start through platform::StartThread, never throw, and a loop never starts
// one: a refusal leaves the loops fewer threads, and their results are the same on any number.
namespace parallel_blocks {

namespace {

std::size_t BlockCount(std::size_t count, std::size_t blockSize) {
  return blockSize == 0 ? 0 : (count + blockSize - 1) / blockSize;
}

// The threads a loop started here may run on, the caller's included.
std::size_t AllowedThreads() {
  const std::size_t cores = CLoopThreads::Process().Capacity() + 1;
  const int limit = ThisThreadLimit();
  return limit > 0 ? std::min(cores, static_cast<std::size_t>(limit)) : cores;
}

// Restores the calling thread's limit however `body` ends.
class ScopedLimit {
 public:
  explicit ScopedLimit(int limit) : outer_(ThisThreadLimit()) { SetThisThreadLimit(limit); }
  ~ScopedLimit() { SetThisThreadLimit(outer_); }
  ScopedLimit(const ScopedLimit&) = delete;
  ScopedLimit& operator=(const ScopedLimit&) = delete;

 private:
  const int outer_;
};

// Ranges enough for each thread to take many: the threads that finish early take the rest, so
// that a loop whose items differ in cost (destinations, say) ends at about the same time on all.
constexpr std::size_t kRangesPerThread = 64;

void RunOnThePool(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& body) {
  if (count == 0) return;
  const std::size_t threads = AllowedThreads();
  const std::size_t step = std::max({std::size_t{1}, grain, count / (threads * kRangesPerThread)});
  if (threads <= 1 || count <= step) {
    body(0, count);
    return;
  }
  CLoopThreads::Process().Run(count, step, threads - 1, ThisThreadLimit(), body);
}

#if defined(__SANITIZE_THREAD__)

// ThreadSanitizer reports a race between two accesses only where nothing it knows of orders
// them. On the pool's threads a loop's ranges may all run on one thread, one after another (the
// others not yet awake), and a range a thread takes after one of the pool's hand-offs (the counts
// of its places, its lock) looks ordered after what other threads did before theirs: a race
// between two ranges would go unreported whenever the threads happened to take turns. In that
// build a loop's ranges run on threads of its own instead: as many threads as the limit in force
// allows, at most kCheckedThreads, and two at least whenever there are two ranges, so that a loop
// a test gives more than one range is checked on every machine, whatever its cores. What the
// ranges share is checked, and the hand-offs are ones ThreadSanitizer knows (thread start, join).
//
// Nothing between the ranges may order them for the tool: thread k starts with range k, so that
// the first ranges run side by side however the threads are scheduled, and the rest are taken from
// a counter with relaxed operations, which order nothing (a counter taken in sequentially
// consistent steps would make each range taken after another's end look ordered after all of its
// accesses, and a race between them would go unreported whenever the threads happened to take
// turns).

// A loop inside a range runs on the thread of that range (a thread of each loop nested in another
// would multiply the threads without checking anything new).
thread_local bool inRange = false;

// The CLoopsOnThePool alive: the pool's own hand-offs are checked then.
std::atomic<int> loopsOnThePool{0};

template <typename Body>
void RunRangesOnThreadsOfTheirOwn(std::size_t count, std::size_t grain, const Body& body) {
  if (count == 0) return;
  const std::size_t step = std::max<std::size_t>(1, grain);
  const std::size_t ranges = (count - 1) / step + 1;
  const std::size_t threads =
      inRange ? 1 : std::min({ranges, std::max<std::size_t>(AllowedThreads(), 2), kCheckedThreads});
  std::atomic<std::size_t> next{threads};
  std::atomic<bool> failed{false};
  std::mutex errorMutex;
  std::exception_ptr error;
  const auto take = [&](std::size_t first) {
    const bool outer = inRange;
    inRange = true;
    for (std::size_t r = first; r < ranges && !failed.load(std::memory_order_relaxed);
         r = next.fetch_add(1, std::memory_order_relaxed)) {
      try {
        body(r * step, std::min(count, (r + 1) * step));
      } catch (...) {
        // The first exception stops the ranges not begun and reaches the caller (after the join,
        // which orders it).
        std::lock_guard<std::mutex> lock(errorMutex);
        if (!error) error = std::current_exception();
        failed.store(true, std::memory_order_relaxed);
      }
    }
    inRange = outer;
  };
  // The ranges of a thread the system refused start here, after this thread's own. Listed with
  // room for all before the first starts: a failed push would leave a started thread joinable.
  std::vector<std::thread> helpers;
  helpers.reserve(threads);
  for (std::size_t k = 1; k < threads; ++k)
    helpers.push_back(platform::StartThread([&take, k] {
      SetThisThreadSlot(k);
      take(k);
    }));
  take(0);
  for (std::size_t k = 1; k < threads; ++k) {
    if (helpers[k - 1].joinable()) helpers[k - 1].join();
    else take(k);
  }
  if (error) std::rethrow_exception(error);
}

void RunRanges(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& body) {
  if (loopsOnThePool.load(std::memory_order_relaxed) > 0 && !inRange) {
    RunOnThePool(count, grain, body);
  } else {
    RunRangesOnThreadsOfTheirOwn(count, grain, body);
  }
}

#else

void RunRanges(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& body) {
  RunOnThePool(count, grain, body);
}

#endif

}  // namespace

#if defined(__SANITIZE_THREAD__)
CLoopsOnThePool::CLoopsOnThePool() { loopsOnThePool.fetch_add(1, std::memory_order_relaxed); }

CLoopsOnThePool::~CLoopsOnThePool() { loopsOnThePool.fetch_sub(1, std::memory_order_relaxed); }
#endif

void ForEachRange(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& body) {
  RunRanges(count, grain, body);
}

void ForEachBlock(std::size_t count, std::size_t blockSize, std::size_t work,
                  const std::function<void(std::size_t, std::size_t)>& body) {
  const std::size_t blocks = BlockCount(count, blockSize);
  auto run = [&](std::size_t b) { body(b * blockSize, std::min(count, (b + 1) * blockSize)); };
  if (blocks <= 1 || work < kSerialWork) {
    for (std::size_t b = 0; b < blocks; ++b) run(b);
    return;
  }
  RunRanges(blocks, 1, [&](std::size_t first, std::size_t last) {
    for (std::size_t b = first; b != last; ++b) run(b);
  });
}

void OnThreads(int threads, const std::function<void()>& body) {
  const ScopedLimit limit(std::max(threads, 0));
  body();
}

void LeavingOneCore(const std::function<void()>& body) {
  OnThreads(static_cast<int>(std::max<std::size_t>(1, AllowedThreads() - 1)), body);
}

double SumOverBlocks(std::size_t count, std::size_t blockSize, std::size_t work,
                     const std::function<double(std::size_t, std::size_t)>& body) {
  const std::size_t blocks = BlockCount(count, blockSize);
  if (blocks <= 1 || work < kSerialWork) {
    double sum = 0.0;
    for (std::size_t b = 0; b < blocks; ++b) sum += body(b * blockSize, std::min(count, (b + 1) * blockSize));
    return sum;
  }
  std::vector<double> partial(blocks, 0.0);
  RunRanges(blocks, 1, [&](std::size_t first, std::size_t last) {
    for (std::size_t b = first; b != last; ++b) partial[b] = body(b * blockSize, std::min(count, (b + 1) * blockSize));
  });
  double sum = 0.0;
  for (double p : partial) sum += p;
  return sum;
}

double Dot(const double* a, const double* b, std::size_t n) {
  return SumOverBlocks(n, kVectorBlock, n, [a, b](std::size_t begin, std::size_t end) {
    double s = 0.0;
    for (std::size_t i = begin; i < end; ++i) s += a[i] * b[i];
    return s;
  });
}

double SumOfSquares(const double* a, std::size_t n) { return Dot(a, a, n); }

void Scale(double* a, double f, std::size_t n) {
  ForEachBlock(n, kVectorBlock, n, [a, f](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) a[i] *= f;
  });
}

}  // namespace parallel_blocks
