// The animation's worker and the thread that started it: the pictures come in the order they were
// made, and a step the worker leaves to the starting thread (one that changes the network the view
// reads) is made there, after the pictures before it and once only, also across a pause.

#include <QtTest>

#include <mutex>
#include <thread>
#include <vector>

#include "app/AnimationRunner.h"
#include "platform/ThreadStart.h"
#include "tests/app/AppTestRegistry.h"

namespace {

// Six steps; the third and the fifth need the starting thread. A picture carries its step's
// number in vehicleCount.
struct ScriptedSteps {
  std::thread::id owner = std::this_thread::get_id();
  std::mutex mutex;
  int made = 0;
  std::vector<int> onOwner;       // the steps made on the starting thread
  std::vector<int> takenBefore;   // for each of them: the pictures taken by then
  int taken = 0;                  // pictures the test has taken (starting thread only)

  CAnimationRunner::Step Step() {
    return [this](CSimulationPicture& picture, const CSimulationPicture* previous, bool onOwnerThread) {
      std::lock_guard lock(mutex);
      if (onOwnerThread != (std::this_thread::get_id() == owner)) qFatal("a step was told the wrong thread");
      const int n = made;
      if ((n == 2 || n == 4) && !onOwnerThread) return CAnimationRunner::StepResult::kNeedsOwner;
      if (previous != nullptr && previous->vehicleCount != n - 1) qFatal("a step was given the wrong previous picture");
      if (onOwnerThread) {
        onOwner.push_back(n);
        takenBefore.push_back(taken);
      }
      picture.vehicleCount = n;
      ++made;
      return n == 5 ? CAnimationRunner::StepResult::kEnded : CAnimationRunner::StepResult::kMore;
    };
  }
};

}  // namespace

class AnimationRunnerTest : public QObject {
  Q_OBJECT
 private slots:
  void stepsLeftToTheStartingThreadAreMadeThereInOrder() {
    for (const bool pauseAtTheHandOver : {false, true}) {
      ScriptedSteps steps;
      CAnimationRunner runner(2);
      runner.Start(steps.Step());
      std::vector<int> shown;
      bool paused = false;
      while (runner.WaitForNext()) {
        if (pauseAtTheHandOver && !paused && steps.taken == 2) {
          // A pause while the worker waits for the starting thread: the step is still left to it.
          paused = true;
          runner.Stop();
          runner.Start(steps.Step());
          continue;
        }
        const auto picture = runner.TakeNext();
        QVERIFY(picture != nullptr);
        shown.push_back(picture->vehicleCount);
        ++steps.taken;
      }
      QCOMPARE(shown, (std::vector<int>{0, 1, 2, 3, 4, 5}));
      QCOMPARE(steps.onOwner, (std::vector<int>{2, 4}));
      QCOMPARE(steps.takenBefore, (std::vector<int>{2, 4}));
    }
  }

  // Where the system gives no thread for the worker (at the start, or when it starts again after a
  // step made on the starting thread), the starting thread makes every step as its picture is
  // taken: the same pictures in the same order, also across a pause.
  void withoutAThreadTheStartingThreadMakesEveryStep() {
    const struct {
      int threads;  // the worker threads the system gives
      std::vector<int> onOwner;
    } cases[] = {{0, {0, 1, 2, 3, 4, 5}}, {1, {2, 3, 4, 5}}};
    for (const auto& c : cases) {
      platform::ThreadStartLimit limit(c.threads);
      ScriptedSteps steps;
      CAnimationRunner runner(2);
      runner.Start(steps.Step());
      QVERIFY(runner.IsRunning());
      std::vector<int> shown;
      while (runner.WaitForNext()) {
        if (steps.taken == 3) {
          runner.Stop();
          QVERIFY(!runner.IsRunning());
          QVERIFY(runner.TakeNext() == nullptr);
          runner.Start(steps.Step());
        }
        const auto picture = runner.TakeNext();
        QVERIFY(picture != nullptr);
        shown.push_back(picture->vehicleCount);
        ++steps.taken;
      }
      QCOMPARE(shown, (std::vector<int>{0, 1, 2, 3, 4, 5}));
      QCOMPARE(steps.onOwner, c.onOwner);
      QVERIFY(!runner.IsRunning());
    }
  }
};

CORVANE_APP_TEST(AnimationRunnerTest);
#include "test_animationrunner.moc"
