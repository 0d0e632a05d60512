#pragma once

// Several QtTest classes in one test program: each test file registers its class with
// CORVANE_QT_TEST, and the program's main() runs them all in turn (RunRegisteredQtTests).

#include <QObject>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

using QtTestFactory = std::function<std::unique_ptr<QObject>()>;

inline std::vector<QtTestFactory>& QtTestFactories() {
  static std::vector<QtTestFactory> factories;
  return factories;
}

// Runs every registered class; the number of classes with failures.
inline int RunRegisteredQtTests(int argc, char* argv[]) {
  int failed = 0;
  for (const QtTestFactory& make : QtTestFactories()) {
    std::unique_ptr<QObject> test = make();
    failed += QTest::qExec(test.get(), argc, argv) != 0 ? 1 : 0;
  }
  return failed;
}

#define CORVANE_QT_TEST(Class)                                                               \
  static const bool corvaneRegistered##Class = [] {                                          \
    QtTestFactories().push_back([] { return std::unique_ptr<QObject>(new Class); });         \
    return true;                                                                             \
  }()
