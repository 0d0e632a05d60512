// Linked into the test programs that refuse memory: the global operator new and delete of their
// own, which count what every allocation holds (the size the allocator gave it), refuse while a
// test_memory::MemoryRefusal lives (tests/support/MemoryRefusal.h), and hand every allocation and
// release to the next definition: the C++ library's, or in the sanitizer builds the sanitizer
// runtime's, which still sees and checks each one.

#include "tests/support/MemoryRefusal.h"

#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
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
// The refusals in a row once reached (MemoryRefusal::kHolds: the limit holds), and the one thread
// covered (none: the program's).
std::atomic<long long> spell{test_memory::MemoryRefusal::kHolds};
std::atomic<pthread_t> onlyThread{};
std::atomic<bool> onlyOneThread{false};
// The code of Qt's libraries and plugins, whose allocations a refusal of the program's own leaves
// alone: the address ranges of their loaded code, found as the refusal is made.
struct CodeRange {
  std::uintptr_t from;
  std::uintptr_t to;
};
constexpr int kMaxQtRanges = 64;
CodeRange qtRanges[kMaxQtRanges];
std::atomic<int> qtRangeCount{0};
std::atomic<bool> notQt{false};

int NoteQtCode(dl_phdr_info* info, std::size_t, void*) {
  const char* name = info->dlpi_name;
  if (name == nullptr || (std::strstr(name, "libQt6") == nullptr && std::strstr(name, "/qt6/plugins/") == nullptr)) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
    const int at = qtRangeCount.load(std::memory_order_relaxed);
    if (at == kMaxQtRanges) return 1;
    const std::uintptr_t from = info->dlpi_addr + segment.p_vaddr;
    qtRanges[at] = {from, from + segment.p_memsz};
    qtRangeCount.store(at + 1, std::memory_order_relaxed);
  }
  return 0;
}

bool AskedByQt(const void* caller) {
  const auto at = reinterpret_cast<std::uintptr_t>(caller);
  const int count = qtRangeCount.load(std::memory_order_relaxed);
  for (int i = 0; i < count; ++i)
    if (qtRanges[i].from <= at && at < qtRanges[i].to) return true;
  return false;
}
// The process's name (the first thread's), which the program's own threads keep.
char processName[16] = {};

thread_local bool exempt = false;
thread_local int lookedAt = 0;
thread_local bool covered = false;

// Whether the refusal covers this thread: not exempt, and not one Qt has named.
bool Covered() {
  if (exempt) return false;
  if (onlyOneThread.load(std::memory_order_relaxed)) return pthread_equal(pthread_self(), onlyThread.load(std::memory_order_relaxed)) != 0;
  const int now = generation.load(std::memory_order_relaxed);
  if (lookedAt != now) {
    char name[16] = {};
    covered = prctl(PR_GET_NAME, name) == 0 && std::strncmp(name, processName, sizeof name) == 0;
    lookedAt = now;
  }
  return covered;
}

bool Refuses(std::size_t size, const void* caller) {
  if (!refusing.load(std::memory_order_acquire) || !Covered()) return false;
  if (notQt.load(std::memory_order_relaxed) && AskedByQt(caller)) return false;
  const long long number = counted.fetch_add(1, std::memory_order_relaxed) + 1;
  const long long allowed = given.load(std::memory_order_relaxed);
  if (allowed == test_memory::MemoryRefusal::kNever) return false;
  if (const long long inARow = spell.load(std::memory_order_relaxed); inARow != test_memory::MemoryRefusal::kHolds) {
    if (number <= allowed || number > allowed + inARow) return false;
    refused.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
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
  if (Refuses(size, __builtin_return_address(0))) throw std::bad_alloc();
  void* p = Next(nextNew, "_Znwm")(size);
  Took(p);
  return p;
}

void* operator new[](std::size_t size) {
  if (Refuses(size, __builtin_return_address(0))) throw std::bad_alloc();
  void* p = Next(nextNewArray, "_Znam")(size);
  Took(p);
  return p;
}

void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
  if (Refuses(size, __builtin_return_address(0))) return nullptr;
  void* p = Next(nextNothrowNew, "_ZnwmRKSt9nothrow_t")(size, tag);
  Took(p);
  return p;
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  if (Refuses(size, __builtin_return_address(0))) return nullptr;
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

MemoryRefusal::MemoryRefusal(long long allowed, Covers covers, long long refusals, Asks asks) {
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
  spell.store(refusals < 0 ? kHolds : refusals);
  onlyThread.store(pthread_self());
  onlyOneThread.store(covers == Covers::kThisThread);
  if (asks == Asks::kNotQt) {
    qtRangeCount.store(0);
    dl_iterate_phdr(NoteQtCode, nullptr);
  }
  notQt.store(asks == Asks::kNotQt);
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
