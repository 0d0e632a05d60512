// Linked into every test program of the sanitizer builds (CORVANE_SANITIZE, and
// CORVANE_SANITIZE_THREAD for `make tsan`), so that a test run by hand reports exactly as it does
// under CTest and in CI: no environment variables to remember.

#include <dlfcn.h>
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>

#include <cstdint>

// Where the reports go. A test that captures standard error (gtest's CaptureStderr, in a fixture
// that keeps a reader's expected messages out of the log) points descriptor 2 at a file of its own
// while it runs: a report made meanwhile went into that file and was thrown away with it, and the
// program failed without a word of why. Reports go instead to a copy of descriptor 2 taken before
// any test ran, which no capture redirects, so that every report reaches the log. The undefined
// behaviour runtime of the address build is a library of its own, with its own report file: it
// gets a copy of its own (given the address runtime's, its reports were lost).
namespace {

void* CopyOfStandardError() {
  const int fd = fcntl(2, F_DUPFD_CLOEXEC, 3);
  return fd < 0 ? nullptr : reinterpret_cast<void*>(static_cast<std::intptr_t>(fd));
}

[[maybe_unused]] const bool reportsReachTheLog = [] {
  void* const report = CopyOfStandardError();
  if (report == nullptr) return false;
  __sanitizer_set_report_fd(report);
#if defined(__SANITIZE_ADDRESS__)
  if (void* ubsan = dlopen("libubsan.so.1", RTLD_LAZY | RTLD_NOLOAD)) {
    using SetReportFd = void (*)(void*);
    auto set = reinterpret_cast<SetReportFd>(dlsym(ubsan, "__sanitizer_set_report_fd"));
    if (void* own = set != nullptr ? CopyOfStandardError() : nullptr) set(own);
    dlclose(ubsan);
  }
#endif
  return true;
}();

}  // namespace

// Leaks that are not ours. Each entry names a library outside this repository, says why its report
// is benign, and where it was seen; never add our own code here: fix it instead.
extern "C" const char* __lsan_default_suppressions() {
  return
      // libdbus: Qt's xcb platform plugin (a test program run with a display, not offscreen)
      // connects to the session bus, and libdbus keeps its message buffer until the process ends.
      "leak:libdbus-1.so\n"
      // ANTLR 2.7.7's runtime (libantlr, linked in whole): the constructors of its lexers and
      // parsers take their shared input state in two allocations, and where the system refuses
      // the second (the tests that refuse each allocation in turn) the first is never given back.
      // Seen in test_dtainput and test_app, a read of dtaParam.dat refused memory.
      "leak:antlr::CharScanner::CharScanner\n"
      "leak:antlr::LLkParser::LLkParser\n"
      // The dynamic loader (ld.so): the records of a library opened at run time (Qt's plugins) live
      // until the process ends. The leak checker knows them by the loader calling the allocator
      // itself; the program's malloc stands between them (platform/MemoryRoom.h). Seen in test_app.
      "leak:_dl_map_object_deps\n"
      "leak:_dl_new_object\n";
}

// Undefined behaviour already halts (the build turns recovery off); the stack says where it was.
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }

#if defined(__SANITIZE_THREAD__)
// A data race is reported with both stacks, and a program that reported one fails with exit code
// 66 (the tool's own default, named here because tests/core checks that a race ends a program so).
// Qt and glibc are not instrumented: their own locks (Qt's futex mutexes, glibc's internal
// ones) and their memory pools are invisible, so that memory one thread frees there and another
// takes again looks like a race. Calls into the C and C++ library made from those libraries
// (malloc, free, memcpy, operator delete) are therefore not checked, as on macOS by default; our
// own code's calls still are.
//
// The engine's parallel loops (parallel_blocks::ForEachRange and the block loops beside it) run
// their ranges side by side on threads of their own in this build instead of the loops' pool,
// whose hand-offs could order two ranges for the tool (core/ParallelBlocks.cpp): races between the
// ranges of a loop, and between a loop and its caller, are checked like any other.
extern "C" const char* __tsan_default_options() {
  return "exitcode=66 second_deadlock_stack=1 history_size=4 ignore_noninstrumented_modules=1";
}

// Races that are not ours would be suppressed here, by the same rule as the leaks above (each
// entry matching only the innermost frame of an access, race_top, so that a race in a loop body of
// ours is still reported); none is.
extern "C" const char* __tsan_default_suppressions() { return ""; }
#endif
