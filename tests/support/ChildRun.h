#pragma once

// A test that must see how a test program ends (its exit code, what reached its standard error)
// runs one test of its own program again in a child process: a report of a sanitizer, or the
// exit code it gives the program, cannot be checked from inside the process that makes it.
// Header-only, standard library, POSIX and GoogleTest: any GoogleTest program can use it (the
// child process itself: tests/support/ChildProcess.h).

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>


#include "tests/support/ChildProcess.h"

#if defined(__SANITIZE_THREAD__)
// The build's ThreadSanitizer defaults (tests/support/SanitizerDefaults.cpp).
extern "C" const char* __tsan_default_options();
#endif

namespace test_child {

// The name of the test running now, as --gtest_filter takes it.
inline std::string CurrentTest() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info == nullptr ? std::string() : std::string(info->test_suite_name()) + "." + info->name();
}

// Whether this process is the child run for the test running now (a test meant only for a child
// skips otherwise), and the mode the parent gave it.
inline bool IsChildRun() { return IsChildRunFor(CurrentTest()); }

// Runs this program again with `test` (Suite.Name) as its only test and `mode` as its mode (see
// RunProgramInChild).
inline Outcome RunTestInChild(const std::string& test, const std::string& mode = std::string()) {
  return RunProgramInChild({"--gtest_filter=" + test}, test, mode);
}

#if defined(__SANITIZE_THREAD__)
// The exit code the build's defaults give a program that reported a race; 0 when they name none.
inline int ThreadSanitizerExitCode() {
  const std::string options = __tsan_default_options();
  const std::size_t named = options.find("exitcode=");
  return named == std::string::npos ? 0 : std::atoi(options.c_str() + named + 9);
}
#endif

// Whether the child's one test ran to its end and passed (not skipped, not failed).
inline bool ChildTestPassed(const Outcome& outcome) {
  return outcome.standardOutput.find("[  PASSED  ] 1 test.") != std::string::npos &&
         outcome.standardOutput.find("[  SKIPPED ]") == std::string::npos &&
         outcome.standardOutput.find("[  FAILED  ]") == std::string::npos;
}

// How many times `what` occurs in `text`.
inline std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace test_child
