#pragma once

#include <memory>

#include <tbb/cache_aligned_allocator.h>
#include <tbb/enumerable_thread_specific.h>

namespace parallel_blocks {

// A value of its own for each thread running the ranges of a parallel loop (ForEachRange), made on
// the thread's first use and kept for its later ranges: the working memory of a loop body.
//
// oneTBB keeps these values in memory of its own allocator, which hands a block one thread gave
// back to another thread by means ThreadSanitizer does not see: when two loops run at once (the
// SPSA evaluations, each on a thread of its own) a value made where another loop's value was
// looks like a race with it. Under ThreadSanitizer the values therefore come from the C++ heap,
// which it follows; elsewhere from oneTBB's cache-aligned allocator, so that two threads' values
// never share a cache line.
template <typename T>
using PerThread = tbb::enumerable_thread_specific<T,
#if defined(__SANITIZE_THREAD__)
                                                  std::allocator<T>
#else
                                                  tbb::cache_aligned_allocator<T>
#endif
                                                  >;

}  // namespace parallel_blocks
