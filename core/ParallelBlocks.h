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
// `grain` items, on the threads of the arena it is called in. Which items share a call depends on
// the scheduler: for items that do not depend on each other. Every parallel loop of the engine
// goes through here or through the block loops below (see ParallelBlocks.cpp for why).
void ForEachRange(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& body);

// body(begin, end) for each block [begin, end) of [0, count); work estimates the items visited
// over the whole range.
void ForEachBlock(std::size_t count, std::size_t blockSize, std::size_t work,
                  const std::function<void(std::size_t, std::size_t)>& body);
// Runs `body` with its parallel loops (these and any other oneTBB loop) on all cores but one, one
// at least: work in the background of the window, which keeps a core to answer the user.
void LeavingOneCore(const std::function<void()>& body);
// The sum of body(begin, end) over the blocks, in block order.
double SumOverBlocks(std::size_t count, std::size_t blockSize, std::size_t work,
                     const std::function<double(std::size_t, std::size_t)>& body);

// Vector kernels on the fixed blocks of kVectorBlock.
double Dot(const double* a, const double* b, std::size_t n);
double SumOfSquares(const double* a, std::size_t n);
// a *= f.
void Scale(double* a, double f, std::size_t n);

}  // namespace parallel_blocks
