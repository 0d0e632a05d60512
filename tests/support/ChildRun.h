#pragma once

// A test that must see how a test program ends (its exit code, what reached its standard error)
// runs one test of its own program again in a child process: a report of a sanitizer, or the
// exit code it gives the program, cannot be checked from inside the process that makes it.
// Header-only, standard library, POSIX and GoogleTest: any test program can use it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TempFiles.h"

extern char** environ;

#if defined(__SANITIZE_THREAD__)
// The build's ThreadSanitizer defaults (tests/support/SanitizerDefaults.cpp).
extern "C" const char* __tsan_default_options();
#endif

namespace test_child {

// The variables that tell the child which test it runs for, and in which of its ways.
inline constexpr const char* kTestVariable = "CORVANE_CHILD_TEST";
inline constexpr const char* kModeVariable = "CORVANE_CHILD_MODE";

// How the child ended, and what it wrote.
struct Outcome {
  bool started = false;
  int exitCode = -1;  // -1 when it did not exit of its own accord
  int signal = 0;     // the signal that ended it, if one did
  std::string standardOutput;
  std::string standardError;

  // For a failed expectation: everything the child said.
  std::string Describe() const {
    return "exit code " + std::to_string(exitCode) + (signal != 0 ? ", signal " + std::to_string(signal) : "") +
           "\n--- standard output:\n" + standardOutput + "\n--- standard error:\n" + standardError;
  }
};

// The name of the test running now, as --gtest_filter takes it.
inline std::string CurrentTest() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info == nullptr ? std::string() : std::string(info->test_suite_name()) + "." + info->name();
}

// Whether this process is the child run for the test running now (a test meant only for a child
// skips otherwise), and the mode the parent gave it.
inline bool IsChildRun() {
  const char* test = std::getenv(kTestVariable);
  return test != nullptr && CurrentTest() == test;
}
inline std::string Mode() {
  const char* mode = std::getenv(kModeVariable);
  return mode == nullptr ? std::string() : std::string(mode);
}

// Runs this program again with `test` (Suite.Name) as its only test and `mode` as its mode; its
// standard output and standard error go to files of their own, read once it has ended. The child
// gets the environment of this process without GoogleTest's own variables (an XML report or a
// shard would otherwise be the child's too).
inline Outcome RunTestInChild(const std::string& test, const std::string& mode = std::string()) {
  Outcome outcome;
  test_files::TempFolder folder("child");
  const std::string out = folder.Path("stdout.txt");
  const std::string err = folder.Path("stderr.txt");

  std::vector<std::string> variables;
  for (char** v = environ; *v != nullptr; ++v) {
    const std::string variable(*v);
    if (variable.rfind("GTEST_", 0) == 0 || variable.rfind(kTestVariable, 0) == 0 ||
        variable.rfind(kModeVariable, 0) == 0)
      continue;
    variables.push_back(variable);
  }
  variables.push_back(std::string(kTestVariable) + "=" + test);
  variables.push_back(std::string(kModeVariable) + "=" + mode);
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);

  std::string program = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + test;
  std::vector<char*> argv{program.data(), filter.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    outcome.standardError = std::string("cannot start the child: ") + std::strerror(spawned);
    return outcome;
  }
  outcome.started = true;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  outcome.standardOutput = test_files::ReadBytes(out);
  outcome.standardError = test_files::ReadBytes(err);
  return outcome;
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
