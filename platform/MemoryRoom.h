#pragma once

#include <cstddef>

// Room kept aside for the code that cannot take a refusal of memory: Qt's. Its widget and painting
// libraries are built without exceptions, so one thrown inside them passes without putting
// anything right (a painter left open, a widget half made among its parent's children), and a null
// from malloc they take as memory. While the room is kept, an allocation the system refuses to a
// thread that is not one of the program's own (the window's thread, Qt's painting threads) gives
// the room back and is tried again, in malloc and its kin and in operator new's handler alike, so
// that it succeeds; the window then tells the user that memory is short (WasGiven) and starts no
// run before it has kept the room again. Malloc and its kin do so in the programs that link the
// program's allocator (ProgramAllocator.cpp: the window's program, the test programs that refuse
// memory). The program's own threads (started through platform::StartThread: a run's worker, the
// loops' pool, the animation's thread) meet the refusal as before, a null or a std::bad_alloc their
// work ends in: a run's large allocation still fails.
namespace platform::memory_room {

// What the window keeps: enough for its message boxes and its painting while the user is told,
// and little beside what a window near an address-space limit has.
constexpr std::size_t kWindowBytes = std::size_t{2} << 20;

// Takes the room (again, once it was given) and sets the new-handler that gives it back; clears the
// mark of a room given. False, the mark left, where the system gives no room now.
bool Keep(std::size_t bytes = kWindowBytes) noexcept;
bool Holds() noexcept;
// Whether the room went to a refused allocation since it was last kept.
bool WasGiven() noexcept;
// Gives the room back now, for the work that follows a failure (not marked as given).
void Release() noexcept;
// This thread's refusals are its own to meet: the room is never given to it (StartThread marks
// every thread it starts).
void RefuseThisThreadAsTheSystemDoes() noexcept;
// For the program's allocator (ProgramAllocator.cpp, linked into the window's program and the
// test programs that refuse memory): gives the room to this thread's refused allocation, true when
// it did (try again); false to one of the program's own threads or with no room kept.
bool GiveForThisThread() noexcept;

// The system's allocator beneath the program's: the C library's, or the sanitizer runtime's in
// those builds. A test program may define these to refuse as the system would
// (tests/support/MemoryRefusal.cpp); the program's malloc, calloc and realloc call them, with the
// address the allocation returns to (who asked: a test's system may judge by it). Free releases
// what they gave (the program's free is the system's; a test's system that counts defines free
// over it).
namespace system {
void* Malloc(std::size_t size, const void* caller) noexcept;
void* Calloc(std::size_t count, std::size_t size, const void* caller) noexcept;
void* Realloc(void* block, std::size_t size, const void* caller) noexcept;
void Free(void* block) noexcept;
}  // namespace system

}  // namespace platform::memory_room
