// Linked into the test programs that refuse memory: the global operator new and delete of their
// own, which count what every allocation holds (the size the allocator gave it), refuse while a
// test_memory::MemoryRefusal lives (tests/support/MemoryRefusal.h), and hand every allocation and
// release to the next definition: the C++ library's, or in the sanitizer builds the sanitizer
// runtime's, which still sees and checks each one.

#include "tests/support/MemoryRefusal.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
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

// The refusal: whether one lives (its number, so that each thread looks at its name once per
// refusal), the allocations it gives before the limit, those counted, and the limit once reached.
std::atomic<bool> refusing{false};
std::atomic<int> generation{0};
std::atomic<long long> given{0};
std::atomic<long long> counted{0};
std::atomic<bool> limited{false};
std::atomic<long long> limit{0};
std::atomic<int> refused{0};
// The process's name (the first thread's), which the program's own threads keep.
char processName[16] = {};

thread_local bool exempt = false;
thread_local int lookedAt = 0;
thread_local bool covered = false;

// Whether the refusal covers this thread: not exempt, and not one Qt has named.
bool Covered() {
  if (exempt) return false;
  const int now = generation.load(std::memory_order_relaxed);
  if (lookedAt != now) {
    char name[16] = {};
    covered = prctl(PR_GET_NAME, name) == 0 && std::strncmp(name, processName, sizeof name) == 0;
    lookedAt = now;
  }
  return covered;
}

bool Refuses(std::size_t size) {
  if (!refusing.load(std::memory_order_acquire) || !Covered()) return false;
  const long long number = counted.fetch_add(1, std::memory_order_relaxed) + 1;
  const long long allowed = given.load(std::memory_order_relaxed);
  if (allowed == test_memory::MemoryRefusal::kNever) return false;
  if (!limited.load(std::memory_order_acquire)) {
    if (number <= allowed) return false;
    if (number == allowed + 1) {
      // The limit is reached here: the program keeps what it holds, no more.
      limit.store(held.load(std::memory_order_relaxed), std::memory_order_relaxed);
      limited.store(true, std::memory_order_release);
    }
  } else if (held.load(std::memory_order_relaxed) + static_cast<long long>(size) <=
             limit.load(std::memory_order_relaxed)) {
    return false;
  }
  refused.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void Took(void* p) {
  if (p != nullptr) held.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
}

void Gave(void* p) {
  if (p != nullptr) held.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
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

MemoryRefusal::MemoryRefusal(long long allowed) {
  if (processName[0] == '\0') {
    const int file = ::open("/proc/self/comm", O_RDONLY | O_CLOEXEC);
    if (file < 0) std::abort();
    const ssize_t read = ::read(file, processName, sizeof processName - 1);
    ::close(file);
    if (read <= 0) std::abort();
    for (char& c : processName)
      if (c == '\n') c = '\0';
  }
  refused.store(0);
  counted.store(0);
  limited.store(false);
  given.store(allowed < 0 ? kNever : allowed);
  generation.fetch_add(1);
  refusing.store(true, std::memory_order_release);
}

MemoryRefusal::~MemoryRefusal() { refusing.store(false, std::memory_order_release); }

long long MemoryRefusal::Counted() const { return counted.load(); }

int MemoryRefusal::Refused() const { return refused.load(); }

ExemptThisThread::ExemptThisThread() : was_(exempt) { exempt = true; }

ExemptThisThread::~ExemptThisThread() { exempt = was_; }

int RefusedWhile(long long given, const std::function<void()>& work) {
  MemoryRefusal refusal(given);
  try {
    work();
  } catch (const std::bad_alloc&) {
  }
  return refusal.Refused();
}

}  // namespace test_memory
