// The room for Qt's code (MemoryRoom.h). What the program's allocator (ProgramAllocator.cpp) calls
// runs before anything is set up (the dynamic loader's first allocations, the sanitizer runtime's
// start), so it touches nothing but plain atomics and this thread's mark, and is left out of the
// sanitizers' instrumentation, whose shadow memory may not be there yet.

#include "platform/MemoryRoom.h"

#include <atomic>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVANE_ALLOCATOR_OF_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CORVANE_ALLOCATOR_OF_SANITIZER 1
#endif
#endif

#define CORVANE_BENEATH_SANITIZERS __attribute__((no_sanitize("address", "thread", "undefined")))

extern "C" {
#if defined(CORVANE_ALLOCATOR_OF_SANITIZER)
void* __interceptor_malloc(std::size_t);
void* __interceptor_calloc(std::size_t, std::size_t);
void* __interceptor_realloc(void*, std::size_t);
void __interceptor_free(void*);
#else
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
#endif
}

namespace platform::memory_room {

namespace system {

#if defined(CORVANE_ALLOCATOR_OF_SANITIZER)
__attribute__((weak)) CORVANE_BENEATH_SANITIZERS void* Malloc(std::size_t size, const void*) noexcept { return __interceptor_malloc(size); }
__attribute__((weak)) CORVANE_BENEATH_SANITIZERS void* Calloc(std::size_t count, std::size_t size, const void*) noexcept {
  return __interceptor_calloc(count, size);
}
__attribute__((weak)) CORVANE_BENEATH_SANITIZERS void* Realloc(void* block, std::size_t size, const void*) noexcept {
  return __interceptor_realloc(block, size);
}
__attribute__((weak)) CORVANE_BENEATH_SANITIZERS void Free(void* block) noexcept { __interceptor_free(block); }
#else
__attribute__((weak)) void* Malloc(std::size_t size, const void*) noexcept { return __libc_malloc(size); }
__attribute__((weak)) void* Calloc(std::size_t count, std::size_t size, const void*) noexcept {
  return __libc_calloc(count, size);
}
__attribute__((weak)) void* Realloc(void* block, std::size_t size, const void*) noexcept {
  return __libc_realloc(block, size);
}
__attribute__((weak)) void Free(void* block) noexcept { __libc_free(block); }
#endif

}  // namespace system

namespace {

std::atomic<void*> room{nullptr};
std::atomic<bool> given{false};
// A thread of the program's own: its refusals are its own to meet.
thread_local __attribute__((tls_model("initial-exec"))) bool own = false;

}  // namespace

CORVANE_BENEATH_SANITIZERS bool GiveForThisThread() noexcept {
  if (own) return false;
  void* const block = room.exchange(nullptr, std::memory_order_acq_rel);
  if (block == nullptr) return false;
  system::Free(block);
  given.store(true, std::memory_order_release);
  return true;
}

namespace {

// What operator new asks when the system refused it: the room, or the refusal.
void GiveOrRefuse() {
  if (!GiveForThisThread()) throw std::bad_alloc();
}

}  // namespace

bool Keep(std::size_t bytes) noexcept {
  std::set_new_handler(GiveOrRefuse);
  if (room.load(std::memory_order_acquire) != nullptr) return true;
  // Address space, not memory: its pages are never touched.
  void* const block = system::Malloc(bytes, __builtin_return_address(0));
  if (block == nullptr) return false;
  void* expected = nullptr;
  if (!room.compare_exchange_strong(expected, block, std::memory_order_acq_rel)) system::Free(block);
  given.store(false, std::memory_order_release);
  return true;
}

bool Holds() noexcept { return room.load(std::memory_order_acquire) != nullptr; }

bool WasGiven() noexcept { return given.load(std::memory_order_acquire); }

void Release() noexcept {
  if (void* const block = room.exchange(nullptr, std::memory_order_acq_rel)) system::Free(block);
}

void RefuseThisThreadAsTheSystemDoes() noexcept { own = true; }

}  // namespace platform::memory_room
