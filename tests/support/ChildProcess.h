#pragma once

// Runs this test program again in a child process and tells how it ended: for a test that must see
// how a program ends (its exit code, what reached its standard error), or that does what might
// end it (a crash there fails the test instead of taking the test program down). The child knows
// the test it runs for, and the mode its parent gave it, from two variables of its environment.
// Header-only, standard library and POSIX: GoogleTest programs use it through
// tests/support/ChildRun.h, QtTest programs directly.

#include <fcntl.h>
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

// The mode the parent gave this process (empty outside a child).
inline std::string Mode() {
  const char* mode = std::getenv(kModeVariable);
  return mode == nullptr ? std::string() : std::string(mode);
}

// Whether this process is a child run for `test`.
inline bool IsChildRunFor(const std::string& test) {
  const char* named = std::getenv(kTestVariable);
  return named != nullptr && test == named;
}

// Runs this program again with `arguments`, for `test` in `mode`; its standard output and standard
// error go to files of their own, read once it has ended. The child gets the environment of this
// process without GoogleTest's own variables (an XML report or a shard would otherwise be the
// child's too).
inline Outcome RunProgramInChild(const std::vector<std::string>& arguments, const std::string& test,
                                 const std::string& mode) {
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
  std::vector<std::string> words(arguments);
  std::vector<char*> argv{program.data()};
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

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

}  // namespace test_child
