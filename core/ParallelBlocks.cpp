#include "core/ParallelBlocks.h"

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/ThreadStart.h"
#endif

namespace parallel_blocks {

namespace {

std::size_t BlockCount(std::size_t count, std::size_t blockSize) {
  return blockSize == 0 ? 0 : (count + blockSize - 1) / blockSize;
}

#if defined(__SANITIZE_THREAD__)

// ThreadSanitizer cannot see how oneTBB, which is not instrumented, hands a loop's ranges to its
// threads and their completion back: every access of a loop body would look like a race with
// what the calling thread did before and after the loop, and a real race between two ranges
// would hide among them. In that build the same ranges run on threads of our own instead: as many
// threads as the arena would use, at most kCheckedThreads, and two at least whenever there are two
// ranges, so that a loop a test gives more than one range is checked on every machine, whatever
// its cores. What the ranges share is checked, and the hand-offs are ones ThreadSanitizer knows
// (thread start, join).
//
// Nothing between the ranges may order them for the tool: thread k starts with range k, so that
// the first ranges run side by side however the threads are scheduled, and the rest are taken from
// a counter with relaxed operations, which order nothing (a counter taken in sequentially
// consistent steps would make each range taken after another's end look ordered after all of its
// accesses, and a race between them would go unreported whenever the threads happened to take
// turns).
constexpr std::size_t kCheckedThreads = 4;

// A loop inside a range runs on the thread of that range (a thread of each loop nested in another
// would multiply the threads without checking anything new).
thread_local bool inRange = false;

template <typename Body>
void RunRanges(std::size_t count, std::size_t grain, const Body& body) {
  if (count == 0) return;
  const std::size_t step = std::max<std::size_t>(1, grain);
  const std::size_t ranges = (count - 1) / step + 1;
  // The threads oneTBB would use: those of the arena, within the process's limit.
  const std::size_t arena = std::min(static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency())),
                                     tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));
  const std::size_t threads =
      inRange ? 1 : std::min({ranges, std::max<std::size_t>(arena, 2), kCheckedThreads});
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
        // As oneTBB does: the first exception stops the ranges not begun and reaches the caller
        // (after the join, which orders it).
        std::lock_guard<std::mutex> lock(errorMutex);
        if (!error) error = std::current_exception();
        failed.store(true, std::memory_order_relaxed);
      }
    }
    inRange = outer;
  };
  // The ranges of a thread the system refused start here, after this thread's own.
  std::vector<std::thread> helpers;
  for (std::size_t k = 1; k < threads; ++k) helpers.push_back(platform::StartThread([&take, k] { take(k); }));
  take(0);
  for (std::size_t k = 1; k < threads; ++k) {
    if (helpers[k - 1].joinable()) helpers[k - 1].join();
    else take(k);
  }
  if (error) std::rethrow_exception(error);
}

#else

template <typename Body>
void RunRanges(std::size_t count, std::size_t grain, const Body& body) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, std::max<std::size_t>(1, grain)),
                    [&body](const tbb::blocked_range<std::size_t>& r) { body(r.begin(), r.end()); });
}

#endif

}  // namespace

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

void LeavingOneCore(const std::function<void()>& body) {
  tbb::task_arena arena(std::max(1, tbb::this_task_arena::max_concurrency() - 1));
  arena.execute(body);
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
