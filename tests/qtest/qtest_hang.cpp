// A QtTest program whose test functions never return (HangTest) or let an exception out
// (ThrowTest, run after PassTest): tests/qtest/WatchdogEnds.cmake runs each and checks that it ends, as a
// failure, without a debugger run on it.

#include <QCoreApplication>
#include <QObject>
#include <QtTest>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "tests/support/QtTestRegistry.h"

class HangTest : public QObject {
  Q_OBJECT
 private slots:
  // Waits for what never comes, as a test stuck on a lost event or a thread that never answers.
  void neverReturns() {
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock lock(mutex);
    never.wait(lock, [] { return false; });
  }
};

// Passes: a class run before ThrowTest in the same program, as in every test program of many classes.
class PassTest : public QObject {
  Q_OBJECT
 private slots:
  void passes() {}
};

// Lets an exception out of a test function, as a scripted dialog that meets an unscripted question.
class ThrowTest : public QObject {
  Q_OBJECT
 private slots:
  void throws() { throw std::logic_error("a question nobody scripted"); }
};

CORVANE_QT_TEST(HangTest);
CORVANE_QT_TEST(PassTest);
CORVANE_QT_TEST(ThrowTest);

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  return RunRegisteredQtTests(argc, argv);
}

#include "qtest_hang.moc"
