// The program's malloc, calloc and realloc over the system's, with the room given to a refusal of
// Qt's code (MemoryRoom.h); free is the system's own: giving back is never refused. Linked only
// into the programs that show a window, and the test programs that refuse memory (not part of
// corvane_platform: the engine's libraries and the benchmarks keep the system's allocator, which
// costs them nothing more). They run before anything is set up (the dynamic loader's first
// allocations, the sanitizer runtime's start), so they are left out of the sanitizers'
// instrumentation, whose shadow memory may not be there yet.

#include <cstddef>

#include "platform/MemoryRoom.h"

#define CORVANE_BENEATH_SANITIZERS __attribute__((no_sanitize("address", "thread", "undefined")))

namespace memory_room = platform::memory_room;

extern "C" {

CORVANE_BENEATH_SANITIZERS void* malloc(std::size_t size) noexcept {
  const void* const caller = __builtin_return_address(0);
  void* block = memory_room::system::Malloc(size, caller);
  while (block == nullptr && size != 0 && memory_room::GiveForThisThread()) block = memory_room::system::Malloc(size, caller);
  return block;
}

CORVANE_BENEATH_SANITIZERS void* calloc(std::size_t count, std::size_t size) noexcept {
  const void* const caller = __builtin_return_address(0);
  void* block = memory_room::system::Calloc(count, size, caller);
  while (block == nullptr && count != 0 && size != 0 && memory_room::GiveForThisThread())
    block = memory_room::system::Calloc(count, size, caller);
  return block;
}

CORVANE_BENEATH_SANITIZERS void* realloc(void* old, std::size_t size) noexcept {
  const void* const caller = __builtin_return_address(0);
  void* block = memory_room::system::Realloc(old, size, caller);
  while (block == nullptr && size != 0 && memory_room::GiveForThisThread())
    block = memory_room::system::Realloc(old, size, caller);
  return block;
}

}
