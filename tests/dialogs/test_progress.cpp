// The progress and prompt dialogs: what the progress dialog reads of the run feedback, that it
// closes exactly when the task has ended (counts or no counts) and that Cancel keeps it up until
// then; the prompt's two close timers. Timers are driven by calling their slots.

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "core/RunFeedback.h"
#include "dialogs/DlgProgress.h"
#include "dialogs/DlgPrompt.h"
#include "tests/support/QtTestRegistry.h"

namespace {

// A task as the dialog sees it: the feedback and whether the worker has ended.
struct FakeTask {
  CRunFeedback feedback;
  bool ended = false;
  std::function<bool()> Ended() {
    return [this] { return ended; };
  }
};

}  // namespace

class ProgressDialogTest : public QObject {
  Q_OBJECT
 private slots:
  void captionsByTaskCode() {
    const std::pair<int, const char16_t*> cases[] = {
        {1, u"网络路径计算"},         {2, u"历史OD矩阵加载"},
        {3, u"基于RLS算法的系统参数离线标定"}, {4, u"基于SPSA算法的系统参数离线标定"},
        {5, u"实时交通估计与预测"},   {6, u"生成Corvane格式的仿真输出数据"},
        {7, u"生成Matlab格式的仿真输出数据"}, {8, u"带在线参数校正的实时交通估计与预测"},
        {9, u"区域网络多时段信号配时参数随机优化"}, {0, u"进度显示"}, {12, u"进度显示"}};
    for (const auto& [code, caption] : cases) {
      FakeTask task;
      CDlgProgress dialog(task.feedback, code, task.Ended());
      dialog.show();
      QCOMPARE(dialog.windowTitle(), QString::fromUtf16(caption));
    }
  }

  // The counts of the task's kind move the bar; reaching the total does not close the dialog while
  // the task still has its closing step to do; its end does, even with no total ever known.
  void closesWhenTheTaskHasEndedNotWhenTheCountsMeet() {
    FakeTask task;
    CDlgProgress dialog(task.feedback, 5, task.Ended());
    dialog.show();
    dialog.OnTimer();
    QCOMPARE(dialog.Total(), 0);
    task.feedback.Begin(8);
    task.feedback.Advance(3);
    dialog.OnTimer();
    QCOMPARE(dialog.Total(), 8);
    QCOMPARE(dialog.Bar().maximum(), 8);
    QCOMPARE(dialog.Bar().value(), 3);
    task.feedback.SetDone(8);
    dialog.OnTimer();
    QCOMPARE(dialog.Done(), 8);
    QVERIFY(dialog.isVisible());  // Est_demand.dat is still being written
    task.ended = true;
    dialog.OnTimer();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    // A task that never had a total (no zones): closed at its end all the same.
    FakeTask empty;
    CDlgProgress second(empty.feedback, 6, empty.Ended());
    second.show();
    second.OnTimer();
    QVERIFY(second.isVisible());
    empty.ended = true;
    second.OnTimer();
    QVERIFY(!second.isVisible());
  }

  void spsaTasksCountIterations() {
    for (int code : {4, 9}) {
      FakeTask task;
      CDlgProgress dialog(task.feedback, code, task.Ended());
      dialog.show();
      task.feedback.SetSpsaTotal(50);
      task.feedback.SetSpsaCount(1);
      dialog.OnTimer();
      QCOMPARE(dialog.Status().text(), QStringLiteral("SPSA算法当前迭代次数: 0/50"));
      task.feedback.SetSpsaCount(51);
      dialog.OnTimer();
      QCOMPARE(dialog.Done(), 50);
      QVERIFY(dialog.isVisible());
      // The document's own counts are not the SPSA tasks'.
      task.feedback.Begin(3);
      dialog.OnTimer();
      QCOMPARE(dialog.Total(), 50);
    }
  }

  // Cancel asks the task to stop and keeps the dialog up, saying so, until the worker has ended;
  // also before any total is known. Escape and the close button do the same.
  void cancelWaitsForTheWorker() {
    FakeTask task;
    CDlgProgress dialog(task.feedback, 5, task.Ended());
    dialog.show();
    dialog.CancelButton().click();
    QVERIFY(task.feedback.IsCancelRequested());
    QVERIFY(dialog.IsCancelling());
    QVERIFY(!dialog.CancelButton().isEnabled());
    QVERIFY(dialog.Status().text().startsWith(QStringLiteral("正在取消")));
    dialog.OnTimer();
    QVERIFY(dialog.isVisible());
    dialog.reject();  // Escape
    QVERIFY(dialog.isVisible());
    task.ended = true;
    dialog.OnTimer();
    QVERIFY(!dialog.isVisible());

    // A cancel that comes after the end closes at once.
    FakeTask over;
    over.ended = true;
    CDlgProgress late(over.feedback, 3, over.Ended());
    late.show();
    late.OnCancel();
    QVERIFY(!late.isVisible());
  }

  // The task's stage shows while it has no count of its own (loading, generating paths).
  void showsTheStage() {
    FakeTask task;
    CDlgProgress dialog(task.feedback, 2, task.Ended());
    dialog.show();
    task.feedback.SetStage("\xC9\xFA\xB3\xC9\xC2\xB7\xBE\xB6");  // 生成路径 (GBK)
    dialog.OnTimer();
    QCOMPARE(dialog.Status().text(), QStringLiteral("生成路径"));
  }
};

class PromptDialogTest : public QObject {
  Q_OBJECT
 private slots:
  void timerOneWaitsForTheDoneFlagTimerTwoDoesNot() {
    bool done = false;
    CDlgPrompt prompt;
    prompt.SetDoneQuery([&done] { return done; });
    prompt.SetMessage(QStringLiteral("正在等待各子任务结束, 请稍候..."));
    prompt.SetCloseTimer1(100);
    prompt.show();
    QCOMPARE(prompt.Text().text(), QStringLiteral("正在等待各子任务结束, 请稍候..."));
    prompt.OnTimer(1);
    QVERIFY(prompt.isVisible());
    prompt.reject();  // Escape does not close it
    QVERIFY(prompt.isVisible());
    done = true;
    prompt.OnTimer(1);
    QVERIFY(!prompt.isVisible());
    QVERIFY(!prompt.IsTimer1Armed());

    // Timer 2 closes at its first tick whatever the flag says; a fired timer is disarmed.
    done = false;
    prompt.SetMessage(QStringLiteral("任务结束, 收工!"));
    prompt.SetCloseTimer2(500);
    prompt.show();
    QCOMPARE(prompt.Text().text(), QStringLiteral("任务结束, 收工!"));
    prompt.OnTimer(2);
    QVERIFY(!prompt.isVisible());
    QVERIFY(!prompt.IsTimer2Armed());
    prompt.show();
    prompt.OnTimer(2);
    QVERIFY(prompt.isVisible());  // nothing armed: it stays
    prompt.hide();
  }
};

CORVANE_QT_TEST(ProgressDialogTest);
CORVANE_QT_TEST(PromptDialogTest);
#include "test_progress.moc"
