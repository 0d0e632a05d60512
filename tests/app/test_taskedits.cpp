// Edits while a task's worker runs: the worker reads the network the window shows, so nothing may
// change it until the task has ended.

#include <QtTest>

#include <cstdint>
#include <memory>
#include <string>

#include "app/DocumentEdit.h"
#include "app/MainFrame.h"
#include "app/ZKTDoc.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "session/TaskResult.h"
#include "tests/app/AppTestRegistry.h"
#include "tests/app/TaskTestSupport.h"
#include "tests/support/TempFiles.h"

using task_test::ScratchSample;
using task_test::ServeUntil;
using task_test::WorkerHold;

namespace {

// The window on a scratch sample, its output run's worker held at its first interval.
struct HeldOutputRun {
  ScratchSample sample;
  std::string network = test_files::ReadBytes(sample.File("sample.dat"));
  std::unique_ptr<CMainFrame> frame = task_test::OpenSample(sample);
  CZKTDoc& doc = frame->Document();
  platform::ScriptedUserDialogs dialogs;
  platform::ScopedUserDialogs installed{dialogs};
  WorkerHold hold{doc.Feedback(), 1};
  bool started = doc.StartTask(session::kTaskSimulationOutput);

  HeldOutputRun() {
    if (started) ServeUntil([&] { return hold.IsHeld(); });
  }
};

}  // namespace

class TaskEditsTest : public QObject {
  Q_OBJECT
 private slots:
  // Held at its first interval, the output run's worker has the network: an edit of every kind is
  // refused, and so is the open command, which would replace the network; the network, its
  // revision, the title and the files stay as they were. Once the task has ended the edits are
  // open again, and the run's files are whole.
  void anEditWhileATasksWorkerRunsIsRefused() {
    HeldOutputRun run;
    QVERIFY(run.started);
    const ScratchSample& sample = run.sample;
    const std::string& network = run.network;
    CZKTDoc& doc = run.doc;
    platform::ScriptedUserDialogs& dialogs = run.dialogs;
    WorkerHold& hold = run.hold;
    const std::uint64_t revision = doc.Network().GetRevision();
    for (CDocumentEdit::Kind kind : {CDocumentEdit::Kind::kNetwork, CDocumentEdit::Kind::kFollowed,
                                     CDocumentEdit::Kind::kRunInputs, CDocumentEdit::Kind::kLook,
                                     CDocumentEdit::Kind::kWhole}) {
      CDocumentEdit edit(doc, kind);
      QVERIFY(!edit);
      edit.Changed();  // what a caller that ignored the refusal would add: nothing follows from it
    }
    QVERIFY(!doc.OnOpenDocument(sample.File("sample.dat").string()));
    QCOMPARE(doc.Network().GetRevision(), revision);
    QVERIFY(!doc.IsModified());
    QVERIFY(doc.IsTaskRunning());

    hold.Release();
    doc.WaitForTask();
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    doc.FinishTask();
    QVERIFY(doc.LastTaskResult().Completed());
    QVERIFY(doc.LastTaskResult().filesProduced);
    QVERIFY(!doc.IsModified());
    QVERIFY(test_files::ReadBytes(sample.File("sample.dat")) == network);
    CDocumentEdit after(doc);
    QVERIFY(static_cast<bool>(after));
  }

  // A run asked for while another's course is under way is refused with a word and leaves that
  // course alone: the document stays in the running task, no edit gets in, and once the task has
  // ended its own line comes, with its files.
  void aRunRefusedWhileATaskRunsLeavesThatTasksCourse() {
    HeldOutputRun run;
    QVERIFY(run.started);
    CZKTDoc& doc = run.doc;
    platform::ScriptedUserDialogs& dialogs = run.dialogs;
    WorkerHold& hold = run.hold;
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    QVERIFY(!doc.RunTask(session::kTaskSpsaCalibration, "离线参数标定-SPSA", {}));
    QVERIFY2(doc.IsInTask(), "the refused run ended the running task's course");
    QVERIFY(doc.IsTaskRunning());
    QVERIFY(!CDocumentEdit(doc));

    hold.Release();
    doc.WaitForTask();
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    doc.FinishTask();
    QVERIFY(!doc.IsInTask());
    QVERIFY(doc.LastTaskResult().filesProduced);
    QVERIFY2(doc.LastTaskLine().rfind("仿真数据输出-Corvane格式: 完成", 0) == 0, doc.LastTaskLine().c_str());
    QVERIFY(static_cast<bool>(CDocumentEdit(doc)));
  }

  // FinishTask ends the task's course however its write-up on the GUI thread ends: one that throws
  // (the run's message, which here no reply answers, throws as a refused allocation would) leaves
  // the document out of the task all the same, so that the next edit and the next task go.
  void aWriteUpThatThrowsStillEndsTheTasksCourse() {
    ScratchSample sample;
    auto frame = task_test::OpenSample(sample);
    CZKTDoc& doc = frame->Document();
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    const auto failing = [] {
      return session::CTaskResult::Stopped(session::TaskOutcome::kFailed, platform::Utf8ToGbk("磁盘空间已满"));
    };
    QVERIFY(doc.StartTask(session::kTaskNone, "一次运行", failing));
    doc.WaitForTask();
    bool threw = false;
    try {
      doc.FinishTask();
    } catch (const platform::ScriptedUserDialogs::Unscripted&) {
      threw = true;
    }
    QVERIFY(threw);
    QVERIFY(!doc.IsInTask());
    {
      CDocumentEdit after(doc);
      QVERIFY(static_cast<bool>(after));
    }
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    QVERIFY(doc.StartTask(session::kTaskNone, "一次运行", failing));
    doc.WaitForTask();
    doc.FinishTask();
    QVERIFY(!doc.IsInTask());
    QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
  }
};

CORVANE_APP_TEST(TaskEditsTest);
#include "test_taskedits.moc"
