#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/LoopThreads.h"

namespace parallel_blocks {

// A value of its own for each thread running the ranges of a parallel loop (ForEachRange), made on
// the thread's first use (by `make`, or T's default constructor) and kept for its later ranges:
// the working memory of a loop body. It belongs to the loops of one caller: made there, used in
// their ranges. Each value starts a cache line of its own, so that two threads' values never share
// one.
template <typename T>
class PerThread {
 public:
  PerThread() : PerThread([] { return T(); }) {}
  template <typename Make>
  explicit PerThread(Make make) : make_(std::move(make)), slots_(ThreadSlots()) {}

  // The calling thread's value.
  T& Local() {
    Slot& slot = slots_[ThisThreadSlot()];
    if (!slot.value) slot.value.emplace(make_());
    return *slot.value;
  }

 private:
  struct alignas(64) Slot {
    std::optional<T> value;
  };
  std::function<T()> make_;
  std::vector<Slot> slots_;
};

}  // namespace parallel_blocks
