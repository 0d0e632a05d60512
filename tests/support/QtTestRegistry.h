#pragma once

// Several QtTest classes in one test program: each test file registers its class with
// CORVANE_QT_TEST, and the program's main() runs them all in turn (RunRegisteredQtTests).
//
// Arguments that name registered classes run only those classes; the other arguments go to each
// of them as QtTest's own (test functions, options):
//     test_app TaskTest                       every function of TaskTest
//     test_app TaskTest closingWhileATaskRuns one function of it

#include <QObject>
#include <QtTest>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct QtTestFactory {
  std::string name;  // the class's name
  std::function<std::unique_ptr<QObject>()> make;
};

inline std::vector<QtTestFactory>& QtTestFactories() {
  static std::vector<QtTestFactory> factories;
  return factories;
}

// Counts the classes run so far: with the test function's name it tells one test from another
// (tests/support/QtModal.h drops what a finished test left behind).
inline int& QtTestClassRun() {
  static int run = 0;
  return run;
}

// A test function that outlives QtTest's watchdog (QTEST_FUNCTION_TIMEOUT, 5 minutes unless set)
// ends its program as a failure at once: Qt's crash handler would first attach a debugger to the
// process (gdb, at the watchdog's report and again at the abort that follows it), which on a
// loaded machine, with a sanitizer build's symbols, took minutes each time and kept CI waiting
// instead of failing; nor is a core file of such a process written. Either comes back for a run
// by hand with QTEST_DISABLE_STACK_DUMP=0 or QTEST_DISABLE_CORE_DUMP=0 in the environment.
inline void EndTimedOutTestsAtOnce() {
  for (const char* name : {"QTEST_DISABLE_STACK_DUMP", "QTEST_DISABLE_CORE_DUMP"})
    if (!qEnvironmentVariableIsSet(name)) qputenv(name, "1");
}

// Runs every registered class (or those named on the command line), each object made just before
// its run; the number of classes with failures.
inline int RunRegisteredQtTests(int argc, char* argv[]) {
  EndTimedOutTestsAtOnce();
  std::set<std::string> names;
  for (const QtTestFactory& factory : QtTestFactories()) names.insert(factory.name);
  std::set<std::string> chosen;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && names.count(argv[i]) != 0) {
      chosen.insert(argv[i]);
    } else {
      rest.push_back(argv[i]);
    }
  }
  // Qt's crash handler is left out: where a test function lets an exception out, the abort that
  // follows met the handler of an earlier class's run, which chained back to itself and printed
  // "Received signal 6" for ever, growing the log by gigabytes instead of ending. Without it the
  // program ends at the abort, as a failure.
  static char noCrashHandler[] = "-nocrashhandler";
  rest.insert(rest.begin() + (rest.empty() ? 0 : 1), noCrashHandler);
  int failed = 0;
  for (const QtTestFactory& factory : QtTestFactories()) {
    if (!chosen.empty() && chosen.count(factory.name) == 0) continue;
    std::unique_ptr<QObject> test = factory.make();
    ++QtTestClassRun();
    failed += QTest::qExec(test.get(), static_cast<int>(rest.size()), rest.data()) != 0 ? 1 : 0;
  }
  return failed;
}

#define CORVANE_QT_TEST(Class)                                                                     \
  static const bool corvaneRegistered##Class = [] {                                                \
    QtTestFactories().push_back({#Class, [] { return std::unique_ptr<QObject>(new Class); }});     \
    return true;                                                                                   \
  }()
