// The sanitizer builds' reports reach the log whatever a test does with standard error
// (tests/support/SanitizerDefaults.cpp): a fixture that captures it for all of its tests would
// otherwise take a report along with what it captured, and the program would fail without one.

#include <gtest/gtest.h>

#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

TEST(SanitizerReports, PassACapturedStandardError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const std::string marker = "SanitizerReports.PassACapturedStandardError: this line is written as a report is";
  ::testing::internal::CaptureStderr();
  // Written the way a report is, through the runtime's own report file; no report at all.
  __sanitizer_report_error_summary(marker.c_str());
  const std::string captured = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(captured.find(marker), std::string::npos) << captured;
#else
  GTEST_SKIP() << "a build without sanitizers";
#endif
}

}  // namespace
