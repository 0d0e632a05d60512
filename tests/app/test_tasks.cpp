// The document's tasks from the main window: the progress dialog and Cancel, closing while a task
// runs, refusals and messages on the GUI thread, the historical-OD animation stepped by its timer
// slot with the time line and the vehicle count, and Webster's timing stopping an animation.

#include <QAction>
#include <QLabel>
#include <QStatusBar>
#include <QThread>
#include <QtTest>

#include <filesystem>
#include <set>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "app/NetworkView.h"
#include "app/ProgressBar.h"
#include "app/ZKTDoc.h"
#include "dialogs/DlgProgress.h"
#include "dialogs/DlgPrompt.h"
#include "dtainput/DtaParams.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "session/TaskResult.h"
#include "supply/SimulationPicture.h"
#include "supply/SupplySimulator.h"
#include "tests/app/AppTestRegistry.h"
#include "tests/app/TaskTestSupport.h"
#include "tests/support/NetworkBuilding.h"
#include "tests/support/QtModal.h"

using task_test::ScratchSample;
using task_test::ServeUntil;
using task_test::OpenSample;
using task_test::WhenProgress;
using task_test::WhenProgressEnds;
using task_test::WorkerHold;

namespace {

// Scripted dialogs that also note on which thread each question came.
class ThreadNotingDialogs : public platform::ScriptedUserDialogs {
 public:
  int MessageBox(std::string_view text, std::string_view caption, unsigned flags) override {
    threads.push_back(std::this_thread::get_id());
    return ScriptedUserDialogs::MessageBox(text, caption, flags);
  }
  std::vector<std::thread::id> threads;
};

std::string Utf8(const std::string& gbk) { return platform::GbkToUtf8(gbk); }

// The message boxes the dialogs were asked for (the estimation's beeps are logged too).
std::vector<platform::ScriptedUserDialogs::Entry> Messages(const platform::ScriptedUserDialogs& dialogs) {
  std::vector<platform::ScriptedUserDialogs::Entry> out;
  for (const auto& e : dialogs.Log())
    if (e.kind == platform::ScriptedUserDialogs::Kind::MessageBox) out.push_back(e);
  return out;
}

}  // namespace

class TaskTest : public QObject {
  Q_OBJECT
 private slots:
  // 实时交通估计与预测 from its menu action: the progress dialog counts the OD intervals; Cancel
  // keeps it up, saying so, until the worker has ended; the estimated demand is still written.
  void estimationFromTheMenuWithProgressAndCancel() {
    ScratchSample sample;
    auto frame = OpenSample(sample);
    CZKTDoc& doc = frame->Document();
    ThreadNotingDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    WorkerHold hold(doc.Feedback(), 1);
    bool seen = false;
    WhenProgress([&](CDlgProgress& dialog) {
      seen = true;
      QCOMPARE(dialog.windowTitle(), QStringLiteral("实时交通估计与预测"));
      ServeUntil([&] { return hold.IsHeld(); });
      dialog.OnTimer();
      QCOMPARE(dialog.Total(), 8);  // 07:00 to 09:00 in 15 minutes
      QCOMPARE(dialog.Done(), 1);
      // Commands stay off while the task owns the document.
      frame->UpdateCommandUI();
      QVERIFY(!frame->Action(cmd::kRunEstimationPrediction)->isEnabled());
      dialog.OnCancel();
      QVERIFY(doc.Feedback().IsCancelRequested());
      dialog.OnTimer();
      QVERIFY(dialog.isVisible());  // the worker has not ended: the dialog stays
      QVERIFY(dialog.Status().text().startsWith(QStringLiteral("正在取消")));
      hold.Release();
      doc.WaitForTask();
      dialog.OnTimer();
      QVERIFY(!dialog.isVisible());
    });
    frame->Action(cmd::kRunEstimationPrediction)->trigger();
    QVERIFY(seen);
    QVERIFY(!doc.IsTaskRunning());
    QCOMPARE(doc.TaskType, 5);
    QVERIFY(doc.LastTaskResult().outcome == session::TaskOutcome::kCancelled);
    QCOMPARE(doc.Feedback().GetDone(), 1);
    QVERIFY(std::filesystem::exists(sample.File("output/est_flow.dat")));
    QVERIFY(std::filesystem::exists(sample.File("output/pre_flow.dat")));
    QVERIFY(std::filesystem::exists(sample.File("output/Est_demand.dat")));
    QVERIFY(Messages(dialogs).empty());  // a cancel the user asked for needs no message
    // Once the set is loaded the time line shows the run, not the hour of the wall clock.
    QCOMPARE(frame->TimeLine().WindowStart().GetSecondsOfDay(), 7 * 3600);
    frame->UpdateCommandUI();
    QVERIFY(frame->Action(cmd::kRunEstimationPrediction)->isEnabled());
  }

  // Closing the document while a task runs waits for it: the prompt stays up while the worker
  // runs, then says the tasks are done.
  void closingWhileATaskRunsWaitsForIt() {
    ScratchSample sample;
    auto frame = OpenSample(sample);
    CZKTDoc& doc = frame->Document();
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    WorkerHold hold(doc.Feedback(), 1);
    QVERIFY(doc.StartTask(session::kTaskSimulationOutput));
    ServeUntil([&] { return hold.IsHeld(); });
    std::vector<QString> shown;
    doc.RunPrompt = [&](CDlgPrompt& prompt) {
      shown.push_back(prompt.Message());
      prompt.show();
      if (prompt.IsTimer1Armed()) {
        prompt.OnTimer(1);
        QVERIFY(prompt.isVisible());  // the task still runs
        doc.Feedback().RequestCancel();
        hold.Release();
        doc.WaitForTask();
        prompt.OnTimer(1);
      } else {
        prompt.OnTimer(2);
      }
      QVERIFY(!prompt.isVisible());
    };
    doc.OnCloseDocument();
    QCOMPARE(shown, (std::vector<QString>{QStringLiteral("正在等待各子任务结束, 请稍候..."),
                                          QStringLiteral("任务结束, 收工!")}));
    QVERIFY(!doc.IsTaskRunning());
    QVERIFY(!doc.IsDtaPrepared());
    // The run's own file is whole up to the interval it finished.
    const std::string loaded = test_files::ReadBytes(sample.File("output/loadedOD.dat"));
    QVERIFY(loaded.rfind("# time(seconds since midnight)", 0) == 0);
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    doc.FinishTask();  // what was left to the GUI thread: the run's message
    QCOMPARE(Messages(dialogs).size(), std::size_t{1});
    QVERIFY(Utf8(Messages(dialogs)[0].text) != "已生成Corvane格式的仿真输出文件!");
  }

  // The output run announces its files only when it produced them, on the GUI thread.
  void outputRunAnnouncesItsFilesOnTheGuiThread() {
    ScratchSample sample;
    auto frame = OpenSample(sample);
    CZKTDoc& doc = frame->Document();
    ThreadNotingDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    WhenProgressEnds(doc);
    frame->Action(cmd::kOutputSimulationData)->trigger();
    QVERIFY(doc.LastTaskResult().filesProduced);
    QCOMPARE(Messages(dialogs).size(), std::size_t{1});
    QCOMPARE(Utf8(Messages(dialogs)[0].text), std::string("已生成Corvane格式的仿真输出文件!"));
    QVERIFY(dialogs.threads[0] == std::this_thread::get_id());
    for (const char* name : {"output/flow.dat", "output/lgFlow.dat", "output/speed.dat", "output/loadedOD.dat"})
      QVERIFY2(std::filesystem::exists(sample.File(name)), name);
  }

  // A network that was never saved has no run folder: the run is refused with a message on the
  // GUI thread, and nothing is run or written.
  void aRefusedRunSaysSoOnTheGuiThread() {
    CMainFrame frame;
    CZKTDoc& doc = frame.Document();
    doc.OnNewDocument();
    CTrafficNetwork& net = doc.Network();
    CNode* a = test_net::NewNode(net, 0.0, 0.0);
    CNode* b = test_net::NewNode(net, 500.0, 0.0);
    test_net::NewStraightSegment(net, test_net::NewLink(net, a, b), {20.0, 0.0}, {480.0, 0.0});
    net.CreateZonesForDemand({a->id, b->id});
    ThreadNotingDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    // No progress dialog comes up for a refused run, so none is answered here.
    frame.Action(cmd::kOutputMatlabData)->trigger();
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(doc.LastTaskResult().outcome == session::TaskOutcome::kRefused);
    QVERIFY(!doc.IsDtaPrepared());
    QCOMPARE(Messages(dialogs).size(), std::size_t{1});
    QCOMPARE(Utf8(Messages(dialogs)[0].text), std::string("数据文件输入路径为空!"));
    QCOMPARE(Utf8(Messages(dialogs)[0].caption), std::string("提示"));
    QVERIFY(dialogs.threads[0] == std::this_thread::get_id());
  }

  // The historical-OD animation: prepared by task 2, stepped one advance per tick of the view's
  // timer (called as its slot). The time line moves on only at positive exact multiples of the OD
  // interval; the status bar counts the vehicles.
  void historicalOdAnimationSteppedByTheTimer() {
    ScratchSample sample;
    auto frame = OpenSample(sample);
    CZKTDoc& doc = frame->Document();
    CZKTView& view = frame->View();
    WhenProgressEnds(doc);
    frame->Action(cmd::kAnimateHistoricalOd)->trigger();
    CSupplySimulator* sim = doc.Simulator();
    QVERIFY(sim != nullptr);
    QCOMPARE(int(sim->RunMode), int(CSupplySimulator::kRunHistoricalAnimation));
    CProgressBar& line = frame->TimeLine();
    QCOMPARE(line.RulerStart().GetSecondsOfDay(), 6 * 3600);  // the run's start less an hour
    QCOMPARE(line.WindowStart().GetSecondsOfDay(), 7 * 3600);

    frame->Action(cmd::kStart)->trigger();
    QVERIFY(doc.IsAnimating());
    const int start = sim->Clock.GetSecondsOfDay();
    int advances = 0;
    double last = start;
    // Two OD intervals of 10-second advances, and a little more: each tick shows the next state,
    // one advance on.
    for (int tick = 0; tick < 200; ++tick) {
      const int before = line.WindowStart().GetSecondsOfDay();
      QVERIFY(doc.WaitForAnimationPicture());  // the simulation runs ahead on its own thread
      view.OnTimer();
      const CSimulationPicture* shown = doc.AnimationPicture();
      QVERIFY(shown != nullptr);
      QCOMPARE(shown->currentTime, last + 10.0);
      last = shown->currentTime;
      const int elapsed = static_cast<int>(shown->currentTime) - start;
      const bool boundary = elapsed > 0 && elapsed % 900 == 0;
      const int moved = line.WindowStart().GetSecondsOfDay() - before;
      QCOMPARE(moved, boundary ? 900 : 0);
      advances += moved != 0;
    }
    QCOMPARE(advances, 2);
    const CSimulationPicture* shown = doc.AnimationPicture();
    QCOMPARE(frame->statusBar()->currentMessage(), QStringLiteral("网络中车辆数: %1").arg(shown->vehicleCount));
    QVERIFY(shown->vehicleCount > 0);

    // 暂停 stops the ticks' work; 启动 goes on with the very next state.
    frame->Action(cmd::kPause)->trigger();
    const double now = sim->CurrentTime;
    view.OnTimer();
    QCOMPARE(sim->CurrentTime, now);
    QCOMPARE(doc.AnimationPicture(), shown);
    frame->Action(cmd::kStart)->trigger();
    QVERIFY(doc.WaitForAnimationPicture());
    view.OnTimer();
    QCOMPARE(doc.AnimationPicture()->currentTime, last + 10.0);
  }

  // Webster's timing stops a running animation before it rebuilds the DTA set, and marks the
  // document modified.
  void websterStopsTheAnimationFirst() {
    ScratchSample sample;
    auto frame = OpenSample(sample);
    CZKTDoc& doc = frame->Document();
    WhenProgressEnds(doc);
    frame->Action(cmd::kAnimateHistoricalOd)->trigger();
    frame->Action(cmd::kStart)->trigger();
    QVERIFY(doc.IsAnimating());
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    dialogs.ReplyPlanStartTime({true, CSimTime(8, 0, 0).value});
    WhenProgressEnds(doc);
    frame->Action(cmd::kWebsterTiming)->trigger();
    QVERIFY(!doc.IsAnimating());
    QVERIFY(doc.IsModified());
    QVERIFY(frame->windowTitle().endsWith(QStringLiteral(" *")));
    QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
    // The dialog opened at 8:00 today.
    QCOMPARE(dialogs.Log().at(0).time, CSimTime(8, 0, 0).value);
  }
};

CORVANE_APP_TEST(TaskTest);
#include "test_tasks.moc"
