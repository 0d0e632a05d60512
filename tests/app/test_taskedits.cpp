// Edits while a task's worker runs: the worker reads the network the window shows, so nothing may
// change it until the task has ended.

#include <QtTest>

#include <cstdint>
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

class TaskEditsTest : public QObject {
  Q_OBJECT
 private slots:
  // Held at its first interval, the output run's worker has the network: an edit of every kind is
  // refused, and so is the open command, which would replace the network; the network, its
  // revision, the title and the files stay as they were. Once the task has ended the edits are
  // open again, and the run's files are whole.
  void anEditWhileATasksWorkerRunsIsRefused() {
    ScratchSample sample;
    const std::string network = test_files::ReadBytes(sample.File("sample.dat"));
    auto frame = task_test::OpenSample(sample);
    CZKTDoc& doc = frame->Document();
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    WorkerHold hold(doc.Feedback(), 1);
    QVERIFY(doc.StartTask(session::kTaskSimulationOutput));
    ServeUntil([&] { return hold.IsHeld(); });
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
