#include "core/ParallelBlocks.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <vector>

namespace parallel_blocks {

namespace {

std::size_t BlockCount(std::size_t count, std::size_t blockSize) {
  return blockSize == 0 ? 0 : (count + blockSize - 1) / blockSize;
}

}  // namespace

void ForEachBlock(std::size_t count, std::size_t blockSize, std::size_t work,
                  const std::function<void(std::size_t, std::size_t)>& body) {
  const std::size_t blocks = BlockCount(count, blockSize);
  auto run = [&](std::size_t b) { body(b * blockSize, std::min(count, (b + 1) * blockSize)); };
  if (blocks <= 1 || work < kSerialWork) {
    for (std::size_t b = 0; b < blocks; ++b) run(b);
    return;
  }
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, blocks), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t b = r.begin(); b != r.end(); ++b) run(b);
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
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, blocks), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t b = r.begin(); b != r.end(); ++b) {
      partial[b] = body(b * blockSize, std::min(count, (b + 1) * blockSize));
    }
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
