// The road from a task's worker back to the GUI thread: a question the worker asks is shown on the
// GUI thread and the worker waits for its answer, also while the GUI thread blocks waiting for the
// worker; what a run reports reaches the control panel's log on the GUI thread.

#include <QAbstractItemModel>
#include <QAbstractButton>
#include <QAction>
#include <QMessageBox>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <string>
#include <thread>

#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "app/QtUserDialogs.h"
#include "app/TaskThread.h"
#include "app/ZKTDoc.h"
#include "dialogs/DlgPanel.h"
#include "dialogs/DlgProgress.h"
#include "dialogs/HorzExtentListBox.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "platform/ThreadStart.h"
#include "session/TaskResult.h"
#include "tests/app/AppTestRegistry.h"
#include "tests/app/TaskTestSupport.h"
#include "tests/support/QtModal.h"
#include "tests/support/TempFiles.h"

using task_test::ScratchSample;
using task_test::ServeUntil;

class TaskThreadTest : public QObject {
  Q_OBJECT
 private slots:
  // The worker's question comes up on the GUI thread while that thread blocks in Wait; the worker
  // gets the button the user pressed; the end of the body is told on the GUI thread afterwards.
  void aWorkersQuestionIsAskedOnTheGuiThread() {
    CTaskThread thread;
    QtUserDialogs dialogs;
    dialogs.SetGuiCall([&thread](const std::function<void()>& fn) { thread.CallOnGui(fn); });
    QThread* shownOn = nullptr;
    QString shownText;
    WhenModal([&](QWidget* modal) {
      shownOn = QThread::currentThread();
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box != nullptr);
      shownText = box->text();
      box->button(QMessageBox::No)->click();
    });
    std::atomic<int> answer{0};
    std::thread::id askedOn;
    bool ended = false;
    QVERIFY(thread.Start(
                [&] {
                  askedOn = std::this_thread::get_id();
                  answer = dialogs.MessageBox(platform::Utf8ToGbk("继续吗?"), "Corvane",
                                              platform::IUserDialogs::kYesNo | platform::IUserDialogs::kIconQuestion);
                },
                [&] { ended = true; }) == CTaskThread::StartOutcome::kStarted);
    QVERIFY(thread.Start([] {}) == CTaskThread::StartOutcome::kBusy);  // one body at a time
    thread.Wait();  // serves the question: no event loop of the test's own runs meanwhile
    QVERIFY(!thread.IsRunning());
    QVERIFY(askedOn != std::this_thread::get_id());
    QCOMPARE(shownOn, QThread::currentThread());
    QCOMPARE(shownText, QStringLiteral("继续吗?"));
    QCOMPARE(answer.load(), platform::IUserDialogs::kIdNo);
    ServeUntil([&] { return ended; });
  }

  // Where the system gives no thread for the worker, nothing runs and nothing waits: the thread
  // says so, and the command ends at once as a failure that says why, the network and its files
  // as they were.
  void aWorkerTheSystemRefusesEndsTheRunAsAFailure() {
    {
      CTaskThread thread;
      platform::ThreadStartLimit none(0);
      bool ran = false;
      QVERIFY(thread.Start([&] { ran = true; }) == CTaskThread::StartOutcome::kNoThread);
      QVERIFY(!thread.IsRunning());
      thread.Wait();
      QVERIFY(!ran);
    }
    ScratchSample sample;
    const std::string network = test_files::ReadBytes(sample.File("sample.dat"));
    CMainFrame frame;
    QVERIFY(frame.OpenDocument(sample.NetworkPath()));
    CZKTDoc& doc = frame.Document();
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    {
      platform::ThreadStartLimit none(0);
      frame.Action(cmd::kCalibrateSpsa)->trigger();
      QCOMPARE(none.Refused(), 1);
    }
    QVERIFY(!doc.IsTaskRunning());
    QVERIFY(doc.LastTaskResult().outcome == session::TaskOutcome::kFailed);
    const std::vector<platform::ScriptedUserDialogs::Entry> told = dialogs.Log();
    QCOMPARE(told.size(), std::size_t(1));
    QVERIFY2(platform::GbkToUtf8(told[0].text).rfind("系统未能提供运行任务所需的线程", 0) == 0,
             platform::GbkToUtf8(told[0].text).c_str());
    QVERIFY(frame.Panel().Log().count() > 0);
    const QString line = frame.Panel().Log().item(frame.Panel().Log().count() - 1)->text();
    QVERIFY2(line.startsWith(QStringLiteral("离线参数标定-SPSA: 失败")), qPrintable(line));
    QVERIFY(!doc.IsModified());
    QVERIFY(test_files::ReadBytes(sample.File("sample.dat")) == network);
    QCOMPARE(dialogs.PendingReplies(), std::size_t(0));
  }

  // A run input with a value outside its range is reported while the worker loads the set; the
  // report becomes a line of the panel's log, added on the GUI thread, and the run goes on.
  void aRunsReportReachesThePanelLogOnTheGuiThread() {
    ScratchSample sample;
    std::string params = test_files::ReadBytes(sample.File("dtaParam.dat"));
    const std::string key = "HorizonLength = 30";
    QVERIFY(params.find(key) != std::string::npos);
    params.replace(params.find(key), key.size(), "HorizonLength = -30");
    test_files::WriteBytes(sample.File("dtaParam.dat"), params);

    CMainFrame frame;
    QVERIFY(frame.OpenDocument(sample.NetworkPath()));
    CZKTDoc& doc = frame.Document();
    CHorzExtentListBox& log = frame.Panel().Log();
    const int before = log.count();
    std::vector<QThread*> addedOn;
    connect(log.model(), &QAbstractItemModel::rowsInserted, this,
            [&addedOn] { addedOn.push_back(QThread::currentThread()); }, Qt::DirectConnection);
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    task_test::WhenProgressEnds(doc);
    frame.Action(cmd::kOutputSimulationData)->trigger();
    QVERIFY(doc.LastTaskResult().filesProduced);
    bool reported = false;
    for (int i = before; i < log.count(); ++i)
      reported = reported || log.item(i)->text().contains(QStringLiteral("HorizonLength = -30 is outside"));
    QVERIFY(reported);
    QVERIFY(!addedOn.empty());
    for (QThread* t : addedOn) QCOMPARE(t, QThread::currentThread());
  }
};

CORVANE_APP_TEST(TaskThreadTest);
#include "test_taskthread.moc"
