// Linked into the test programs that refuse memory: the system beneath the program's allocator.
// Its global operator new and delete count what every allocation holds (the size the allocator gave
// it) and hand every allocation and release to the next definition: the C++ library's, or in the
// sanitizer builds the sanitizer runtime's, which still sees and checks each one. Its
// platform::memory_room::system functions, over which the program's malloc, calloc, realloc and
// free run (platform/MemoryRoom.h), do the same for the C library's allocations. While a
// test_memory::MemoryRefusal lives (tests/support/MemoryRefusal.h) they refuse as the system does:
// malloc gives null, and operator new asks the new-handler the program set (which may give room
// back and have it tried again), throwing std::bad_alloc only where there is none.

#include "tests/support/MemoryRefusal.h"

#include "platform/MemoryRoom.h"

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

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVANE_ALLOCATOR_OF_SANITIZER 1
#endif

#define CORVANE_BENEATH_SANITIZERS __attribute__((no_sanitize("address", "thread", "undefined")))

extern "C" {
#if defined(CORVANE_ALLOCATOR_OF_SANITIZER)
int __sanitizer_get_ownership(const volatile void*);
std::size_t __sanitizer_get_allocated_size(const volatile void*);
void* __interceptor_malloc(std::size_t);
void* __interceptor_calloc(std::size_t, std::size_t);
void* __interceptor_realloc(void*, std::size_t);
void __interceptor_free(void*);
#define CORVANE_SYSTEM(name) __interceptor_##name
#else
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
#define CORVANE_SYSTEM(name) __libc_##name
#endif
}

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
long long held = 0;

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
      limit.store(__atomic_load_n(&held, __ATOMIC_RELAXED), std::memory_order_relaxed);
      limited.store(true, std::memory_order_release);
    }
  } else if (__atomic_load_n(&held, __ATOMIC_RELAXED) + static_cast<long long>(size) <=
             limit.load(std::memory_order_relaxed)) {
    return false;
  }
  refused.fetch_add(1, std::memory_order_relaxed);
  return true;
}

// What the allocator gave a block. The C library's blocks are counted only once a refusal has been
// made (before, the sanitizer runtime may still be starting, with blocks of its own): what the limit
// compares is what the program took and gave back since.
CORVANE_BENEATH_SANITIZERS long long SizeOf(void* p) {
#if defined(CORVANE_ALLOCATOR_OF_SANITIZER)
  return __sanitizer_get_ownership(p) ? static_cast<long long>(__sanitizer_get_allocated_size(p)) : 0;
#else
  return static_cast<long long>(malloc_usable_size(p));
#endif
}

// Read through the compiler's own atomics, never a library function the sanitizers may have left
// instrumented: the C library's first allocations come before their shadow memory is there.
bool counting = false;
bool blocksRefused = false;

CORVANE_BENEATH_SANITIZERS void Took(void* p) {
  if (p != nullptr && __atomic_load_n(&counting, __ATOMIC_RELAXED))
    __atomic_fetch_add(&held, SizeOf(p), __ATOMIC_RELAXED);
}

CORVANE_BENEATH_SANITIZERS void Gave(void* p) {
  if (p != nullptr && __atomic_load_n(&counting, __ATOMIC_RELAXED))
    __atomic_fetch_sub(&held, SizeOf(p), __ATOMIC_RELAXED);
}

// Inside operator new or delete, whose C library allocation (the C++ library's operator new calls
// malloc) is the same one, counted there.
thread_local __attribute__((tls_model("initial-exec"))) bool insideNew = false;

struct InsideNew {
  bool was = insideNew;
  InsideNew() { insideNew = true; }
  ~InsideNew() { insideNew = was; }
};

// The code of the C and C++ libraries, the dynamic loader and the sanitizer runtimes, whose own
// blocks (a thread's start, a time zone read, an exception's memory, which has a pool of its own)
// are not what a test looks at: found as the refusal is made.
constexpr int kMaxRuntimeRanges = 32;
CodeRange runtimeRanges[kMaxRuntimeRanges];
int runtimeRangeCount = 0;

int NoteRuntimeCode(dl_phdr_info* info, std::size_t, void*) {
  const char* name = info->dlpi_name;
  if (name == nullptr) return 0;
  const char* base = std::strrchr(name, '/');
  base = base == nullptr ? name : base + 1;
  static const char* const kRuntimes[] = {"libc.so", "ld-linux", "libstdc++.so", "libasan.so", "libtsan.so", "libubsan.so"};
  bool runtime = false;
  for (const char* r : kRuntimes) runtime = runtime || std::strncmp(base, r, std::strlen(r)) == 0;
  if (!runtime) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
    if (runtimeRangeCount == kMaxRuntimeRanges) return 1;
    const std::uintptr_t from = info->dlpi_addr + segment.p_vaddr;
    runtimeRanges[runtimeRangeCount++] = {from, from + segment.p_memsz};
  }
  return 0;
}

CORVANE_BENEATH_SANITIZERS bool AskedByRuntime(const void* caller) {
  const auto at = reinterpret_cast<std::uintptr_t>(caller);
  for (int i = 0; i < runtimeRangeCount; ++i)
    if (runtimeRanges[i].from <= at && at < runtimeRanges[i].to) return true;
  return false;
}

// Whether a C library allocation is refused: every code's is the program's to meet (Qt's included),
// the runtimes' own aside, but not where the refusal looks only at what the program asks for itself.
CORVANE_BENEATH_SANITIZERS bool RefusesBlock(std::size_t size, const void* caller) {
  if (insideNew || !__atomic_load_n(&blocksRefused, __ATOMIC_ACQUIRE) || AskedByRuntime(caller)) return false;
  return Refuses(size, nullptr);
}

// operator new as the C++ library's: refused, it asks the new-handler and tries again, and throws
// only where there is none.
template <class Next>
void* NewAsTheSystem(std::size_t size, const void* caller, Next next) {
  while (Refuses(size, caller)) {
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
  const InsideNew inside;
  void* p = next(size);
  Took(p);
  return p;
}

}  // namespace

// The system's allocations of C library blocks, beneath the program's malloc.
namespace platform::memory_room::system {

CORVANE_BENEATH_SANITIZERS void* Malloc(std::size_t size, const void* caller) noexcept {
  if (RefusesBlock(size, caller)) return nullptr;
  void* p = CORVANE_SYSTEM(malloc)(size);
  if (!insideNew) Took(p);
  return p;
}

CORVANE_BENEATH_SANITIZERS void* Calloc(std::size_t count, std::size_t size, const void* caller) noexcept {
  if (RefusesBlock(count * size, caller)) return nullptr;
  void* p = CORVANE_SYSTEM(calloc)(count, size);
  if (!insideNew) Took(p);
  return p;
}

CORVANE_BENEATH_SANITIZERS void* Realloc(void* block, std::size_t size, const void* caller) noexcept {
  if (RefusesBlock(size, caller)) return nullptr;
  if (!insideNew) Gave(block);
  void* p = CORVANE_SYSTEM(realloc)(block, size);
  if (!insideNew) Took(p != nullptr ? p : (size == 0 ? nullptr : block));
  return p;
}

CORVANE_BENEATH_SANITIZERS void Free(void* block) noexcept {
  if (!insideNew) Gave(block);
  CORVANE_SYSTEM(free)(block);
}

}  // namespace platform::memory_room::system

// The program's free is the system's: counted here, as what gives room back.
extern "C" CORVANE_BENEATH_SANITIZERS void free(void* block) noexcept { platform::memory_room::system::Free(block); }

void* operator new(std::size_t size) {
  return NewAsTheSystem(size, __builtin_return_address(0), Next(nextNew, "_Znwm"));
}

void* operator new[](std::size_t size) {
  return NewAsTheSystem(size, __builtin_return_address(0), Next(nextNewArray, "_Znam"));
}

void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
  try {
    return NewAsTheSystem(size, __builtin_return_address(0),
                          [&tag](std::size_t n) { return Next(nextNothrowNew, "_ZnwmRKSt9nothrow_t")(n, tag); });
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  try {
    return NewAsTheSystem(size, __builtin_return_address(0),
                          [&tag](std::size_t n) { return Next(nextNothrowNewArray, "_ZnamRKSt9nothrow_t")(n, tag); });
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void operator delete(void* p) noexcept {
  Gave(p);
  const InsideNew inside;
  Next(nextDelete, "_ZdlPv")(p);
}

void operator delete[](void* p) noexcept {
  Gave(p);
  const InsideNew inside;
  Next(nextDeleteArray, "_ZdaPv")(p);
}

void operator delete(void* p, std::size_t size) noexcept {
  Gave(p);
  const InsideNew inside;
  Next(nextSizedDelete, "_ZdlPvm")(p, size);
}

void operator delete[](void* p, std::size_t size) noexcept {
  Gave(p);
  const InsideNew inside;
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
  if (runtimeRangeCount == 0) dl_iterate_phdr(NoteRuntimeCode, nullptr);
  __atomic_store_n(&counting, true, __ATOMIC_RELAXED);
  generation.fetch_add(1);
  refusing.store(true, std::memory_order_release);
  __atomic_store_n(&blocksRefused, asks != Asks::kNotQt, __ATOMIC_RELEASE);
}

MemoryRefusal::~MemoryRefusal() {
  __atomic_store_n(&blocksRefused, false, __ATOMIC_RELEASE);
  refusing.store(false, std::memory_order_release);
}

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
