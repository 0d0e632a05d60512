#pragma once

#include <cstddef>
#include <functional>

// Work over an index range cut into blocks of a fixed size, run on all cores when the work is
// large enough to pay for it. The blocks never depend on the number of threads, and a sum is
// formed within each block in index order and then over the blocks in block order, so every
// result is bit-identical whatever the thread count (one thread included).
namespace parallel_blocks {

// Index ranges of this many items form one block of the vector kernels below.
inline constexpr std::size_t kVectorBlock = 8192;
// Below this much work (in visited items) a loop runs on the calling thread.
inline constexpr std::size_t kSerialWork = 1u << 16;

// body(begin, end) over ranges that together cover [0, count) once, cut no finer than about
// `grain` items, on the calling thread and the threads of the loops (core/LoopThreads.h) as far as
// the thread limit in force allows (OnThreads). Which items share a call depends on the timing:
// for items that do not depend on each other. The first exception a range throws stops the ranges
// not begun and reaches the caller once no range runs. Every parallel loop of the engine goes
// through here or through the block loops below (see ParallelBlocks.cpp for why); none starts a
// thread, and where the system gave the loops fewer threads than cores, or none, they run on those
// there are, with the same results.
void ForEachRange(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& body);

// body(begin, end) for each block [begin, end) of [0, count); work estimates the items visited
// over the whole range.
void ForEachBlock(std::size_t count, std::size_t blockSize, std::size_t work,
                  const std::function<void(std::size_t, std::size_t)>& body);
// Runs `body` with the parallel loops it starts on at most `threads` threads, the calling
// thread's included (a loop started inside one of their ranges runs on that range's thread); 0:
// on all cores. A user's choice of threads for path generation, say.
void OnThreads(int threads, const std::function<void()>& body);
// Runs `body` with its parallel loops on one thread fewer than OnThreads allows here, one at
// least: work in the background of the window, which keeps a core to answer the user.
void LeavingOneCore(const std::function<void()>& body);
// The sum of body(begin, end) over the blocks, in block order.
double SumOverBlocks(std::size_t count, std::size_t blockSize, std::size_t work,
                     const std::function<double(std::size_t, std::size_t)>& body);

#if defined(__SANITIZE_THREAD__)
// Under ThreadSanitizer the loops run their ranges on threads of their own (ParallelBlocks.cpp
// says why); while one of these lives, for the tests of the loops' threads, they run on the
// process's pool as outside that build, so that the pool's own hand-offs are checked too.
class CLoopsOnThePool {
 public:
  CLoopsOnThePool();
  ~CLoopsOnThePool();
  CLoopsOnThePool(const CLoopsOnThePool&) = delete;
  CLoopsOnThePool& operator=(const CLoopsOnThePool&) = delete;
};
#endif

// Vector kernels on the fixed blocks of kVectorBlock.
double Dot(const double* a, const double* b, std::size_t n);
double SumOfSquares(const double* a, std::size_t n);
// a *= f.
void Scale(double* a, double f, std::size_t n);

}  // namespace parallel_blocks
