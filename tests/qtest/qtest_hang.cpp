// A QtTest program whose one test function never returns: tests/qtest/WatchdogEnds.cmake runs it
// with a short watchdog and checks that it ends, as a failure, without a debugger run on it.

#include <QCoreApplication>
#include <QObject>
#include <QtTest>

#include <condition_variable>
#include <mutex>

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

CORVANE_QT_TEST(HangTest);

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  return RunRegisteredQtTests(argc, argv);
}

#include "qtest_hang.moc"
