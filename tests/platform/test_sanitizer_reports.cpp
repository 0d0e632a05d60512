// The sanitizer builds' reports reach the log whatever a test does with standard error
// (tests/support/SanitizerDefaults.cpp): a fixture that captures it for all of its tests would
// otherwise take a report along with what it captured, and the program would fail without one.
// Only a child process shows where a report went: the parent reads the standard error the child
// started with, and the child what its capture took.

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/ChildRun.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// What the child writes the way a report is, through the runtime's own report file, without a
// report: the program goes on and passes.
constexpr const char* kMarker = "SanitizerReports: this line is written as a report is";

// One way to reach the report file: what the child does, what the log must then hold, and how the
// child ends (`exitCode` -1: any failure).
struct ReportCase {
  const char* mode;
  const char* logged;
  int exitCode;
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

// Each kept out of inlining and constant folding, so that the tool sees the fault as written.
[[gnu::noinline]] void RaceOnAPlainInt() {
  int shared = 0;
  std::thread one([&shared] { ++shared; });
  std::thread two([&shared] { ++shared; });
  one.join();
  two.join();
}

[[gnu::noinline]] int ReadPastTheEnd(std::size_t at) {
  const std::unique_ptr<char[]> bytes(new char[4]());
  volatile std::size_t index = at;
  return bytes[index];
}

[[gnu::noinline]] int OverflowASignedInt(int value) {
  volatile int kept = value;
  return kept + 1;
}

#endif

// The child run: the report made while standard error is captured.
TEST(SanitizerReportsChild, ReportWhileStandardErrorIsCaptured) {
  if (!test_child::IsChildRun()) GTEST_SKIP() << "runs only in the child of SanitizerReports.ReachTheLogPastACapture";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const std::string mode = test_child::Mode();
  ::testing::internal::CaptureStderr();
  if (mode == "summary") __sanitizer_report_error_summary(kMarker);
  // The three below end the child in the address build (undefined behaviour too: no recovery).
  if (mode == "race") RaceOnAPlainInt();
  if (mode == "overflow") ReadPastTheEnd(4);
  if (mode == "undefined") OverflowASignedInt(INT_MAX);
  const std::string captured = ::testing::internal::GetCapturedStderr();
  for (const char* report : {kMarker, "Sanitizer", "runtime error"})
    EXPECT_EQ(captured.find(report), std::string::npos) << captured;
#endif
}

TEST(SanitizerReports, ReachTheLogPastACapture) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const ReportCase cases[] = {
      {"summary", kMarker, 0},
#if defined(__SANITIZE_THREAD__)
      {"race", "WARNING: ThreadSanitizer: data race", test_child::ThreadSanitizerExitCode()},
#else
      {"overflow", "ERROR: AddressSanitizer: heap-buffer-overflow", -1},
      // The undefined behaviour runtime writes to a report file of its own.
      {"undefined", "runtime error: signed integer overflow", -1},
#endif
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.mode);
    const test_child::Outcome child =
        test_child::RunTestInChild("SanitizerReportsChild.ReportWhileStandardErrorIsCaptured", c.mode);
    ASSERT_TRUE(child.started) << child.standardError;
    EXPECT_NE(child.standardError.find(c.logged), std::string::npos) << child.Describe();
    if (c.exitCode >= 0) {
      EXPECT_EQ(child.exitCode, c.exitCode) << child.Describe();
      // The child's own check: nothing of the report in what it captured.
      EXPECT_TRUE(test_child::ChildTestPassed(child)) << child.Describe();
    } else {
      EXPECT_GT(child.exitCode, 0) << child.Describe();
    }
  }
#else
  GTEST_SKIP() << "a build without sanitizers";
#endif
}

}  // namespace
