// The window under a process limit: Qt's painting threads, kept from the start, paint large fills,
// scaled pictures and the progress dialog however many threads the system refuses afterwards (the
// limit reached while the window was idle, when Qt's own pool would have let its threads go), and
// every run ends; where the system gives none at the start, the program says so and ends. Each
// case in a child process, which starts Qt's pool afresh: a paint that waits for a thread the system
// refused never ends, and the child's watchdog turns that into a failure.

#include <QImage>
#include <QPainter>
#include <QThreadPool>
#include <QtTest>

#include <cstdlib>
#include <sstream>
#include <string>

#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "app/PaintingThreads.h"
#include "app/ZKTDoc.h"
#include "core/RunFeedback.h"
#include "dialogs/DlgProgress.h"
#include "platform/ScriptedUserDialogs.h"
#include "tests/app/AppTestRegistry.h"
#include "tests/app/TaskTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SystemThreadLimit.h"

namespace {

constexpr const char* kPaintChild = "PaintingThreadsTest::paintChild";
constexpr const char* kStartChild = "PaintingThreadsTest::startChild";

class AnsweringDialogs : public platform::ScriptedUserDialogs {
 public:
  int MessageBox(std::string_view, std::string_view, unsigned) override { return kIdOk; }
};

// What Qt hands its pool: a large fill and lines over it, a smooth scaling and a conversion.
void PaintLargeAreas() {
  QImage image(2400, 1600, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor(30, 60, 90));
    painter.setPen(QPen(Qt::yellow, 3));
    for (int y = 0; y < image.height(); y += 40) painter.drawLine(0, y, image.width(), y);
  }
  const QImage scaled = image.scaled(3000, 2000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const QImage converted = scaled.convertToFormat(QImage::Format_RGB888);
  if (converted.isNull() || converted.pixelColor(10, 10) != QColor(30, 60, 90)) qFatal("the painting is not what was painted");
}

// Runs the child function `function` for `mode` with a watchdog of two minutes: it must end of its
// own accord, its test function passed.
test_child::Outcome RunChild(const char* function, const char* slot, const std::string& mode) {
  const char* was = std::getenv("QTEST_FUNCTION_TIMEOUT");
  const std::string before = was != nullptr ? was : "";
  setenv("QTEST_FUNCTION_TIMEOUT", "120000", 1);
  test_child::Outcome child = test_child::RunProgramInChild({"PaintingThreadsTest", function}, slot, mode);
  if (was != nullptr) setenv("QTEST_FUNCTION_TIMEOUT", before.c_str(), 1);
  else unsetenv("QTEST_FUNCTION_TIMEOUT");
  return child;
}

}  // namespace

class PaintingThreadsTest : public QObject {
  Q_OBJECT
 private slots:
  // The child of keptThreadsPaintWhatever the system refuses later: the pool's threads kept as the
  // program keeps them, then every thread start refused, or all but one alive at a time (the
  // task's worker then has one): large fills, a progress dialog painted while a run works, and the
  // run's end.
  void paintChild() {
    if (!test_child::IsChildRunFor(kPaintChild)) QSKIP("runs only in the child of keptThreadsPaintWhateverTheSystemRefusesLater");
    const int given = std::stoi(test_child::Mode());
    const painting_threads::Kept kept = painting_threads::KeepPoolThreads();
    QThreadPool& pool = *QThreadPool::globalInstance();
    QVERIFY(kept.threads > 0);
    QVERIFY(!kept.neverStarted);
    QCOMPARE(pool.expiryTimeout(), -1);
    QCOMPARE(pool.maxThreadCount(), kept.threads);

    task_test::ScratchSample sample;
    auto frame = task_test::OpenSample(sample);
    CZKTDoc& doc = frame->Document();
    AnsweringDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    test_threads::SystemThreadLimit limit(given, test_threads::SystemThreadLimit::Count::kAlive);
    PaintLargeAreas();
    {
      CRunFeedback feedback;
      CDlgProgress progress(feedback, cmd::kOutputSimulationData, [] { return false; }, frame.get());
      progress.resize(1600, 1000);
      progress.show();
      QVERIFY(!progress.grab().isNull());
    }
    // A run: with a worker, under its progress dialog, painted while the run works; without one, it
    // ends at once as a failure that says why.
    bool painted = false;
    if (given > 0) {
      task_test::WhenProgress([&](CDlgProgress& progress) {
        progress.resize(1600, 1000);
        painted = !progress.grab().isNull();
        PaintLargeAreas();
        doc.WaitForTask();
        progress.OnTimer();
      });
    }
    frame->Action(cmd::kOutputSimulationData)->trigger();
    const std::string line = doc.LastTaskLine();
    QVERIFY2(given == 0 || painted, line.c_str());
    QVERIFY2(line.find(given == 0 ? ": 失败" : ": 完成") != std::string::npos, line.c_str());
    PaintLargeAreas();
    QCOMPARE(pool.maxThreadCount(), kept.threads);
  }

  // The pool keeps the threads it was given at the start, never lets one go and never asks the
  // system for another: whatever the system refuses afterwards (every start, or all but one thread
  // alive), large areas paint and scale, the progress dialog paints, and the run ends.
  void keptThreadsPaintWhateverTheSystemRefusesLater_data() {
    QTest::addColumn<int>("given");
    QTest::newRow("no thread given") << 0;
    QTest::newRow("one thread alive at a time") << 1;
  }
  void keptThreadsPaintWhateverTheSystemRefusesLater() {
    QFETCH(int, given);
    const test_child::Outcome child = RunChild("paintChild", kPaintChild, std::to_string(given));
    QVERIFY2(child.started, child.standardError.c_str());
    QVERIFY2(child.exitCode == 0, child.Describe().c_str());
    QVERIFY2(child.standardOutput.find(std::string("PASS   : ") + kPaintChild + "()") != std::string::npos,
             child.Describe().c_str());
  }

  // The child of noThreadAtTheStartEndsWithAMessage: the program's start with every thread start
  // refused (or only the probe's given, when the mode says so).
  void startChild() {
    if (!test_child::IsChildRunFor(kStartChild)) QSKIP("runs only in the child of noThreadAtTheStartEndsWithAMessage");
    test_threads::SystemThreadLimit limit(0);
    std::ostringstream err;
    painting_threads::Kept kept;
    const int code = painting_threads::KeepPoolThreadsForTheWindow(err, kept);
    QCOMPARE(kept.threads, 0);
    QVERIFY(!kept.neverStarted);
    QVERIFY(code != 0);
    QVERIFY2(err.str().find("系统未能提供窗口绘图所需的线程") != std::string::npos, err.str().c_str());
  }

  // Where the system gives no thread at the start, the program says so and gives an exit code to
  // end with before it opens anything; the process then ends (Qt's end of the application finds no
  // thread of its pool to wait for).
  void noThreadAtTheStartEndsWithAMessage() {
    const test_child::Outcome child = RunChild("startChild", kStartChild, "");
    QVERIFY2(child.started, child.standardError.c_str());
    QVERIFY2(child.exitCode == 0, child.Describe().c_str());
    QVERIFY2(child.standardOutput.find(std::string("PASS   : ") + kStartChild + "()") != std::string::npos,
             child.Describe().c_str());
  }
};

CORVANE_APP_TEST(PaintingThreadsTest);
#include "test_painting_threads.moc"
