// Linked into the test programs that refuse memory: the global operator new and delete of their
// own, which count what every allocation holds (the size the allocator gave it), refuse while a
// test_memory::MemoryRefusal lives (tests/support/MemoryRefusal.h), and hand every allocation and
// release to the next definition: the C++ library's, or in the sanitizer builds the sanitizer
// runtime's, which still sees and checks each one.

#include "tests/support/MemoryRefusal.h"

#include <dlfcn.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

using NewFunction = void* (*)(std::size_t);
using NothrowNewFunction = void* (*)(std::size_t, const std::nothrow_t&);
using DeleteFunction = void (*)(void*);
using SizedDeleteFunction = void (*)(void*, std::size_t);

template <class Function>
Function Next(std::atomic<Function>& slot, const char* name) {
  Function f = slot.load(std::memory_order_acquire);
  if (f == nullptr) {
    f = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    if (f == nullptr) std::abort();
    slot.store(f, std::memory_order_release);
  }
  return f;
}

std::atomic<NewFunction> nextNew{nullptr};
std::atomic<NewFunction> nextNewArray{nullptr};
std::atomic<NothrowNewFunction> nextNothrowNew{nullptr};
std::atomic<NothrowNewFunction> nextNothrowNewArray{nullptr};
std::atomic<DeleteFunction> nextDelete{nullptr};
std::atomic<DeleteFunction> nextDeleteArray{nullptr};
std::atomic<SizedDeleteFunction> nextSizedDelete{nullptr};
std::atomic<SizedDeleteFunction> nextSizedDeleteArray{nullptr};

// What the allocations of operator new hold now, in bytes.
std::atomic<long long> held{0};
// The refusal: whether one lives, what was held when it began, and its budget.
std::atomic<bool> refusing{false};
std::atomic<long long> refusalBase{0};
std::atomic<long long> refusalBudget{0};
std::atomic<int> refused{0};
// The watch of the peak.
std::atomic<bool> watching{false};
std::atomic<long long> watchBase{0};
std::atomic<long long> peak{0};

thread_local bool exempt = false;

bool Refuses(std::size_t size) {
  if (!refusing.load(std::memory_order_relaxed) || exempt) return false;
  const long long wanted = held.load(std::memory_order_relaxed) - refusalBase.load(std::memory_order_relaxed) +
                           static_cast<long long>(size);
  if (wanted <= refusalBudget.load(std::memory_order_relaxed)) return false;
  refused.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void Took(void* p) {
  if (p == nullptr) return;
  const long long size = static_cast<long long>(malloc_usable_size(p));
  const long long now = held.fetch_add(size, std::memory_order_relaxed) + size;
  if (!watching.load(std::memory_order_relaxed)) return;
  const long long above = now - watchBase.load(std::memory_order_relaxed);
  long long seen = peak.load(std::memory_order_relaxed);
  while (above > seen && !peak.compare_exchange_weak(seen, above, std::memory_order_relaxed)) {
  }
}

// The lowest of `low` and `now`.
void Lower(std::atomic<long long>& low, long long now) {
  long long seen = low.load(std::memory_order_relaxed);
  while (now < seen && !low.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

void Gave(void* p) {
  if (p == nullptr) return;
  const long long size = static_cast<long long>(malloc_usable_size(p));
  const long long now = held.fetch_sub(size, std::memory_order_relaxed) - size;
  // Memory held from before, given back, is room for the work, not part of what it holds.
  if (refusing.load(std::memory_order_relaxed)) Lower(refusalBase, now);
  if (watching.load(std::memory_order_relaxed)) Lower(watchBase, now);
}

}  // namespace

void* operator new(std::size_t size) {
  if (Refuses(size)) throw std::bad_alloc();
  void* p = Next(nextNew, "_Znwm")(size);
  Took(p);
  return p;
}

void* operator new[](std::size_t size) {
  if (Refuses(size)) throw std::bad_alloc();
  void* p = Next(nextNewArray, "_Znam")(size);
  Took(p);
  return p;
}

void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
  if (Refuses(size)) return nullptr;
  void* p = Next(nextNothrowNew, "_ZnwmRKSt9nothrow_t")(size, tag);
  Took(p);
  return p;
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  if (Refuses(size)) return nullptr;
  void* p = Next(nextNothrowNewArray, "_ZnamRKSt9nothrow_t")(size, tag);
  Took(p);
  return p;
}

void operator delete(void* p) noexcept {
  Gave(p);
  Next(nextDelete, "_ZdlPv")(p);
}

void operator delete[](void* p) noexcept {
  Gave(p);
  Next(nextDeleteArray, "_ZdaPv")(p);
}

void operator delete(void* p, std::size_t size) noexcept {
  Gave(p);
  Next(nextSizedDelete, "_ZdlPvm")(p, size);
}

void operator delete[](void* p, std::size_t size) noexcept {
  Gave(p);
  Next(nextSizedDeleteArray, "_ZdaPvm")(p, size);
}

void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }

void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete[](p); }

namespace test_memory {

MemoryRefusal::MemoryRefusal(std::size_t budget) {
  refused.store(0);
  refusalBudget.store(static_cast<long long>(budget));
  refusalBase.store(held.load());
  refusing.store(true);
}

MemoryRefusal::~MemoryRefusal() { refusing.store(false); }

int MemoryRefusal::Refused() const { return refused.load(); }

ExemptThisThread::ExemptThisThread() : was_(exempt) { exempt = true; }

ExemptThisThread::~ExemptThisThread() { exempt = was_; }

PeakWatch::PeakWatch() {
  peak.store(0);
  watchBase.store(held.load());
  watching.store(true);
}

PeakWatch::~PeakWatch() { watching.store(false); }

std::size_t PeakWatch::Peak() const {
  const long long p = peak.load();
  return p > 0 ? static_cast<std::size_t>(p) : 0;
}

}  // namespace test_memory
