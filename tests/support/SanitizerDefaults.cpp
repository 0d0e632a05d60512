// Linked into every test program of the sanitizer builds (CORVANE_SANITIZE, and
// CORVANE_SANITIZE_THREAD for `make tsan`), so that a test run by hand reports exactly as it does
// under CTest and in CI: no environment variables to remember.

// Leaks that are not ours. Each entry names a library outside this repository, says why its report
// is benign, and where it was seen; never add our own code here: fix it instead.
extern "C" const char* __lsan_default_suppressions() {
  return
      // libdbus: Qt's xcb platform plugin (a test program run with a display, not offscreen)
      // connects to the session bus, and libdbus keeps its message buffer until the process ends.
      "leak:libdbus-1.so\n";
}

// Undefined behaviour already halts (the build turns recovery off); the stack says where it was.
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }

#if defined(__SANITIZE_THREAD__)
#include <tbb/global_control.h>

// A data race is reported with both stacks, and a program that reported one fails (exit code 66).
// Qt, oneTBB and glibc are not instrumented: their own locks (Qt's futex mutexes, glibc's internal
// ones) and their memory pools are invisible, so that memory one thread frees there and another
// takes again looks like a race. Calls into the C and C++ library made from those libraries
// (malloc, free, memcpy, operator delete) are therefore not checked, as on macOS by default; our
// own code's calls still are.
extern "C" const char* __tsan_default_options() {
  return "second_deadlock_stack=1 history_size=4 ignore_noninstrumented_modules=1";
}

// Races that are not ours, by the same rule as the leaks above.
extern "C" const char* __tsan_default_suppressions() {
  return
      // oneTBB's templates are compiled into our code, but its tasks, range nodes and per-thread
      // values live in its own pools, which it hands between threads by means ThreadSanitizer does
      // not see (seen when the SPSA set's copies each generate their paths on a thread of their
      // own): a piece one thread gave back and another takes looks like a race. Only accesses made
      // by oneTBB's own code are left out; a race in a loop body of ours is still reported.
      "race_top:/oneapi/tbb/\n"
      "race:tbb::detail::d1::small_object_allocator::new_object\n"
      "race:tbb::detail::d1::concurrent_vector\n";
}

namespace {

// oneTBB is not instrumented: its workers take work and hand results back through its own atomics,
// which ThreadSanitizer does not see, so every access a worker makes would be reported as racing
// with the calling thread's accesses before and after the loop (seen for the demand editor's
// parallel read and the kernels of core/). Under ThreadSanitizer the parallel loops run on the
// calling thread instead of being suppressed; the threads these runs check are our own: the task
// worker, the animation's thread and the GUI thread with the calls it serves.
const tbb::global_control serialParallelLoops(tbb::global_control::max_allowed_parallelism, 1);

}  // namespace
#endif
