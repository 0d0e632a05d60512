// The document's tasks from the main window: the progress dialog and Cancel, closing while a task
// runs, refusals and messages on the GUI thread, the historical-OD animation stepped by its timer
// slot with the time line and the vehicle count, and Webster's timing stopping an animation.

#include <QAction>
#include <QLabel>
#include <QListWidgetItem>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QThread>
#include <QtTest>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "app/NetworkDrawing.h"
#include "app/NetworkView.h"
#include "app/ProgressBar.h"
#include "app/ZKTDoc.h"
#include "dialogs/DlgProgress.h"
#include "dialogs/DlgPanel.h"
#include "dialogs/DlgPrompt.h"
#include "dialogs/HorzExtentListBox.h"
#include "dtainput/DtaParams.h"
#include "platform/RecordingDrawContext.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "session/TaskResult.h"
#include "supply/SimulationPicture.h"
#include "supply/SupplySimulator.h"
#include "tests/app/AppTestRegistry.h"
#include "tests/app/TaskTestSupport.h"
#include "tests/app/ViewTestSupport.h"
#include "tests/support/NetworkBuilding.h"
#include "tests/support/QtModal.h"

using task_test::ScratchSample;
using task_test::ServeUntil;
using task_test::OpenSample;
using task_test::WhenProgress;
using task_test::WhenProgressEnds;
using task_test::WorkerHold;

namespace {

// 动画-历史OD加载, then 启动: the window's animation plays.
void PlayAnimation(CMainFrame& frame) {
  WhenProgressEnds(frame.Document());
  frame.Action(cmd::kAnimateHistoricalOd)->trigger();
  frame.Action(cmd::kStart)->trigger();
}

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

// What a finished run that generates packets on the sample says of its vehicles, some still on the
// road at its end (a calibration: those of its last evaluation); it stands for TRIPS in a line.
QString TripsPattern() {
  return QStringLiteral("(最后一次评估的)?车辆: 共 \\d+ 辆, 到达终点 \\d+ 辆, 运行结束时 \\(\\d\\d:\\d\\d:\\d\\d\\) 仍在路上 \\d+ 辆[^;]*");
}

// Lines of a file (CR LF or LF); 0 for a file that is not there.
int LineCount(const std::filesystem::path& file) {
  if (!std::filesystem::exists(file)) return 0;
  const std::string text = test_files::ReadBytes(file);
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// A run-parameter line of the sample replaced, e.g. "MaxSPSAIter = 100" by "MaxSPSAIter = 3".
void SetParameter(const ScratchSample& sample, const std::string& line, const std::string& by) {
  std::string params = test_files::ReadBytes(sample.File("dtaParam.dat"));
  const std::size_t at = params.find(line);
  if (at == std::string::npos) qFatal("dtaParam.dat has no line %s", line.c_str());
  params.replace(at, line.size(), by);
  test_files::WriteBytes(sample.File("dtaParam.dat"), params);
}

// What the status bar's message area shows: a command's prompt while one is up, else the message
// (its lines side by side).
QString ShownStatus(CMainFrame& frame) {
  const QString prompt = frame.statusBar()->currentMessage();
  if (!prompt.isEmpty()) return prompt;
  const QLabel* message = frame.StatusPane(0);
  return message != nullptr && message->isVisibleTo(frame.statusBar()) ? message->text() : QString();
}

// The line a task's course ended with, as the log's last line and the status bar show it. The
// sample has a lane for every turn its vehicles take: no line says a word of them.
void CheckTaskLine(CMainFrame& frame, const QRegularExpression& expected) {
  const QString line = QString::fromStdString(frame.Document().LastTaskLine());
  QVERIFY2(!line.contains(QStringLiteral("没有车道连接")), qPrintable(line));
  QVERIFY2(expected.match(line).hasMatch(), qPrintable(line));
  CHorzExtentListBox& log = frame.Panel().Log();
  QCOMPARE(log.item(log.count() - 1)->text(), line);
  QCOMPARE(ShownStatus(frame), QString(line).replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

// The toll statistics' range (a day of the sample's records).
platform::IUserDialogs::StatTimeRange TollRange() {
  CSimTime date, start, end;
  date.SetDateTime(2026, 3, 2, 0, 0, 0);
  start.SetDateTime(2026, 3, 2, 7, 0, 0);
  end.SetDateTime(2026, 3, 2, 9, 0, 0);
  return {true, date.value, start.value, end.value, 15};
}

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
    // A run that did not finish puts none of its outputs in place.
    QVERIFY(!std::filesystem::exists(sample.File("output/est_flow.dat")));
    QVERIFY(!std::filesystem::exists(sample.File("output/pre_flow.dat")));
    QVERIFY(!std::filesystem::exists(sample.File("output/Est_demand.dat")));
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
    // The run did not finish: none of its files is put in place.
    QVERIFY(!std::filesystem::exists(sample.File("output/loadedOD.dat")));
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
    // Success is information; the warning icon is kept for what went wrong.
    QCOMPARE(Messages(dialogs)[0].flags & platform::IUserDialogs::kIconMask, platform::IUserDialogs::kIconInformation);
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
    QCOMPARE(Messages(dialogs)[0].flags & platform::IUserDialogs::kIconMask, platform::IUserDialogs::kIconWarning);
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
    const QString count = QStringLiteral("网络中车辆数: %1").arg(shown->vehicleCount);
    QCOMPARE(ShownStatus(*frame), count);
    QVERIFY(shown->vehicleCount > 0);

    // 暂停 stops the ticks' work, and the count of the picture it keeps stays in the status bar
    // once the button's prompt, shown while the mouse is on it, has gone, and while the mouse
    // moves over the view; 启动 goes on with the very next state.
    QAction* pause = frame->Action(cmd::kPause);
    pause->showStatusText(frame.get());
    QCOMPARE(ShownStatus(*frame), pause->statusTip());
    pause->trigger();
    QStatusTipEvent left{QString()};
    QCoreApplication::sendEvent(frame.get(), &left);
    const double now = sim->CurrentTime;
    view.OnTimer();
    QCOMPARE(sim->CurrentTime, now);
    QCOMPARE(doc.AnimationPicture(), shown);
    QCOMPARE(ShownStatus(*frame), count);
    Move(view.viewport(), QPoint(20, 30));
    QCOMPARE(ShownStatus(*frame), count);
    frame->Action(cmd::kStart)->trigger();
    QVERIFY(doc.WaitForAnimationPicture());
    view.OnTimer();
    QCOMPARE(doc.AnimationPicture()->currentTime, last + 10.0);
  }

  // An animation played to its end stands in no command's way. 启动 on the ended run says it has
  // ended and starts nothing; either animation command then prepares a new run, which plays from
  // its start. While that one plays, the command leaves it playing and says why.
  void animationCommandsAfterTheEnd() {
    struct Case {
      int command;
      const char* name;  // UTF-8
    };
    const Case cases[] = {{cmd::kAnimateHistoricalOd, "动画-历史OD加载"}, {cmd::kAnimateInternalOd, "动画-内部OD加载"}};
    for (const Case& c : cases) {
      ScratchSample sample;
      SetParameter(sample, "StopSimulation = 09:00:00", "StopSimulation = 07:15:00");  // a short run
      auto frame = OpenSample(sample);
      CZKTDoc& doc = frame->Document();
      CZKTView& view = frame->View();
      PlayAnimation(*frame);
      while (doc.IsAnimating()) {
        QVERIFY(doc.WaitForAnimationPicture());
        view.OnTimer();
      }
      QVERIFY(doc.AnimationPicture() != nullptr && doc.AnimationPicture()->ended);

      platform::ScriptedUserDialogs dialogs;
      platform::ScopedUserDialogs installed(dialogs);
      dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
      frame->Action(cmd::kStart)->trigger();
      QVERIFY2(!doc.IsAnimating(), c.name);
      QCOMPARE(Messages(dialogs).size(), std::size_t{1});
      QCOMPARE(Utf8(Messages(dialogs)[0].text),
               std::string("动画已播放到结束时刻, 无法继续。要再播放动画, 请重新执行“仿真”菜单中的“动画-历史OD加载”或“动画-内部OD加载”。"));

      // Prepared again: the ended picture is gone (a task quick enough may end before its dialog).
      WhenProgressEnds(doc);
      frame->Action(c.command)->trigger();
      QVERIFY2(!doc.IsTaskRunning() && doc.Simulator() != nullptr, c.name);
      QVERIFY2(doc.AnimationPicture() == nullptr, c.name);
      const double begin = doc.Simulator()->CurrentTime;
      frame->Action(cmd::kStart)->trigger();
      QVERIFY2(doc.IsAnimating() && doc.WaitForAnimationPicture(), c.name);
      view.OnTimer();
      QVERIFY2(doc.AnimationPicture() != nullptr && doc.AnimationPicture()->currentTime == begin + 10.0, c.name);

      dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
      frame->Action(c.command)->trigger();
      QVERIFY2(doc.IsAnimating(), c.name);
      QCOMPARE(Messages(dialogs).size(), std::size_t{2});
      QCOMPARE(Utf8(Messages(dialogs)[1].text),
               "动画正在播放, 未执行“" + std::string(c.name) + "”。要重新准备动画, 请先按“暂停”。");
      QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
    }
  }

  // 统计收费站OD reads the records before it asks for the range, and opens the range on their
  // own day and period; the time its line gives is the count's, not the user's over the range.
  // An empty range is refused with a message and writes nothing: the results of the count before
  // it stay, and so does the range that count took.
  void tollRangeFromTheRecordsAndNoEmptyResults() {
    ScratchSample sample;
    const std::filesystem::path toll = sample.folder.Root() / "toll";
    std::filesystem::copy(task_test::SampleFolder() / "toll", toll);
    auto frame = OpenSample(sample);
    CZKTDoc& doc = frame->Document();
    const std::string records = (toll / "records.txt").string();
    doc.RunOpenFileDialog = [records](const std::string&, const std::string&) { return records; };
    // The user takes a while over the range.
    static constexpr double kOverTheRange = 1.5;
    class SlowUser : public platform::ScriptedUserDialogs {
     public:
      StatTimeRange RequestStatTimeRange(const StatTimeRange& initial) override {
        std::this_thread::sleep_for(std::chrono::duration<double>(kOverTheRange));
        return ScriptedUserDialogs::RequestStatTimeRange(initial);
      }
    } dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    dialogs.ReplyStatTimeRange(TollRange());
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);  // 已生成收费站OD数据文件!
    WhenProgressEnds(doc);
    const auto pressed = std::chrono::steady_clock::now();
    frame->Action(cmd::kTollStationOd)->trigger();
    const double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
    QVERIFY(doc.LastTaskResult().Completed());
    const QRegularExpressionMatch took =
        QRegularExpression(QStringLiteral("用时 (\\d+\\.\\d) 秒")).match(QString::fromStdString(doc.LastTaskLine()));
    QVERIFY2(took.hasMatch(), doc.LastTaskLine().c_str());
    QVERIFY2(took.captured(1).toDouble() <= whole - kOverTheRange + 0.05,
             (doc.LastTaskLine() + ", the command took " + std::to_string(whole) + " s").c_str());
    std::vector<platform::ScriptedUserDialogs::Entry> asked;
    for (const auto& e : dialogs.Log())
      if (e.kind == platform::ScriptedUserDialogs::Kind::StatTimeRange) asked.push_back(e);
    QCOMPARE(asked.size(), std::size_t{1});
    const auto at = [](int hour, int minute, int second) {
      CSimTime t;
      return t.SetDateTime(2026, 3, 2, hour, minute, second);
    };
    // The sample's records fill 2026-03-02 from 00:01 to 23:58.
    QCOMPARE(asked[0].range.date, at(0, 0, 0));
    QCOMPARE(asked[0].range.start, at(0, 0, 0));
    QCOMPARE(asked[0].range.end, at(23, 59, 59));
    QCOMPARE(asked[0].range.minutes, 15);

    std::map<std::string, std::string> counted;
    for (const char* name : {"tollOD.dat", "od_for_matlab.dat", "onRampFlow.dat", "offRampFlow.dat", "tt_between_ramps.dat",
                             "avg_tt.dat"}) {
      counted[name] = test_files::ReadBytes(toll / name);
      QVERIFY2(LineCount(toll / name) > 2, name);
    }
    platform::IUserDialogs::StatTimeRange empty = TollRange();
    empty.end = empty.start;
    dialogs.ReplyStatTimeRange(empty);
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);  // the refusal
    WhenProgressEnds(doc);
    frame->Action(cmd::kTollStationOd)->trigger();
    QVERIFY(doc.LastTaskResult().outcome == session::TaskOutcome::kRefused);
    const std::vector<platform::ScriptedUserDialogs::Entry> messages = Messages(dialogs);
    QCOMPARE(Utf8(messages.back().text),
             std::string("统计时间范围的终止时间须晚于起始时间。未写出任何文件, 原有的结果保留不变。"));
    for (const auto& [name, bytes] : counted) QVERIFY2(test_files::ReadBytes(toll / name) == bytes, name.c_str());
    QCOMPARE(doc.TollStart.value, TollRange().start);
    QCOMPARE(doc.TollEnd.value, TollRange().end);
    QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
  }

  // Webster's timing stops a running animation before it rebuilds the DTA set, and marks the
  // document modified.
  void websterStopsTheAnimationFirst() {
    ScratchSample sample;
    auto frame = OpenSample(sample);
    CZKTDoc& doc = frame->Document();
    PlayAnimation(*frame);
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

  // During an animation, a command that runs nothing leaves it playing: Webster's timing whose
  // time is cancelled (asked before anything is prepared), 统计收费站OD whose range is cancelled or
  // whose record file cannot be read (the records are read and the range asked while the
  // animation only waits). The count that does run ends it, and prepares its replay.
  void aCommandThatRunsNothingLeavesTheAnimationPlaying() {
    using Setup = std::function<void(const ScratchSample&, CZKTDoc&, platform::ScriptedUserDialogs&)>;
    struct Case {
      const char* name;
      int command;
      Setup setup;
      bool progress;  // a progress dialog comes up
      bool ends;      // the animation ends
    };
    const auto records = [](const char* file, platform::IUserDialogs::StatTimeRange range, bool told) {
      return Setup([=](const ScratchSample& s, CZKTDoc& doc, platform::ScriptedUserDialogs& d) {
        std::filesystem::copy(task_test::SampleFolder() / "toll", s.folder.Root() / "toll");
        const std::string path = (s.folder.Root() / "toll" / file).string();
        doc.RunOpenFileDialog = [path](const std::string&, const std::string&) { return path; };
        if (range.ok || std::string(file) == "records.txt") d.ReplyStatTimeRange(range);
        if (told) d.ReplyMessageBox(platform::IUserDialogs::kIdOk);
      });
    };
    const Case cases[] = {
        {"Webster, its time cancelled", cmd::kWebsterTiming,
         [](const ScratchSample&, CZKTDoc&, platform::ScriptedUserDialogs& d) { d.ReplyPlanStartTime({false, 0}); },
         false, false},
        {"toll, its range cancelled", cmd::kTollStationOd, records("records.txt", {}, false), true, false},
        {"toll, its records unreadable", cmd::kTollStationOd, records("none.txt", {}, true), true, false},
        {"toll, counted", cmd::kTollStationOd, records("records.txt", TollRange(), true), true, true},
    };
    for (const Case& c : cases) {
      ScratchSample sample;
      auto frame = OpenSample(sample);
      CZKTDoc& doc = frame->Document();
      PlayAnimation(*frame);
      QVERIFY(doc.IsAnimating());
      platform::ScriptedUserDialogs dialogs;
      platform::ScopedUserDialogs installed(dialogs);
      c.setup(sample, doc, dialogs);
      if (c.progress) WhenProgressEnds(doc);
      frame->Action(c.command)->trigger();
      QVERIFY2(doc.IsAnimating() == !c.ends, c.name);
      QVERIFY2((doc.Simulation() != nullptr && doc.Simulation()->RunMode == CSupplySimulator::kRunHistoricalAnimation) ==
                   !c.ends,
               c.name);
      QVERIFY2(!doc.IsModified(), c.name);
      if (c.ends) QVERIFY2(doc.ReplaySteps > 0, c.name);
      QVERIFY2(dialogs.PendingReplies() == 0, c.name);
      doc.SetAnimating(false);
    }
  }

  // An output run that cannot append to one of its files (the file it writes it in, aside, made
  // read-only after the second interval) stops there: its message and its line name the output and
  // why, never "已生成", the line says that its outputs were dropped and names paths.dat its
  // preparation wrote, and no output is put in place.
  void anOutputRunThatCannotWriteSaysWhichFileAndWhy() {
    struct Case {
      int command;
      const char* name;
      const char* file;
    };
    const Case cases[] = {
        {cmd::kOutputMatlabData, "仿真数据输出-Matlab格式", "Matlab_flow.dat"},
        {cmd::kOutputSimulationData, "仿真数据输出-Corvane格式", "flow.dat"},
    };
    for (const Case& c : cases) {
      ScratchSample sample;
      auto frame = OpenSample(sample);
      CZKTDoc& doc = frame->Document();
      platform::ScriptedUserDialogs dialogs;
      platform::ScopedUserDialogs installed(dialogs);
      dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
      const std::filesystem::path file = sample.File("output") / c.file;
      WorkerHold hold(doc.Feedback(), 2);
      bool refused = false;
      WhenProgress([&](CDlgProgress& dialog) {
        ServeUntil([&] { return hold.IsHeld() || doc.TaskDone(); });
        // The file the held run writes the output in, aside, while it works.
        if (hold.IsHeld()) {
          const std::filesystem::path aside = doc.Dta().GetParams()->OutputPath(c.file);
          std::filesystem::permissions(aside, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                                  std::filesystem::perms::others_read);
          refused = true;
        }
        hold.Release();
        doc.WaitForTask();
        dialog.OnTimer();
      });
      frame->Action(c.command)->trigger();
      QVERIFY2(refused, c.name);
      QVERIFY2(doc.LastTaskResult().outcome == session::TaskOutcome::kFailed, c.name);
      const QString why = QStringLiteral("文件 ") + QFile::decodeName(file.c_str()) + QStringLiteral(" 未能写入: 没有访问权限");
      const auto messages = Messages(dialogs);
      QCOMPARE(messages.size(), std::size_t{1});
      // In Chinese alone: the system's English words stay on stderr.
      QCOMPARE(QString::fromStdString(Utf8(messages[0].text)), why);
      QCOMPARE(messages[0].flags & platform::IUserDialogs::kIconMask, platform::IUserDialogs::kIconWarning);
      CheckTaskLine(*frame, QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(QString::fromUtf8(c.name)) +
                                               QStringLiteral(": 失败, 用时 \\d+\\.\\d 秒: ") +
                                               QRegularExpression::escape(why) +
                                               QStringLiteral("; 本次运行写出的输出已全部丢弃, 没有留下输出文件; 已写出并保留的文件 \\(") +
                                               QRegularExpression::escape(QFile::decodeName(sample.folder.Root().c_str())) +
                                               QStringLiteral("\\): paths.dat$")));
      // Named as the output, which the run did not put in place, nor any other.
      QVERIFY(!std::filesystem::exists(file));
      QVERIFY(std::filesystem::is_empty(sample.File("output")));
    }
  }

  // 取消 (the progress dialog's button itself), pressed while the worker is held where a step
  // begins inside the third interval (the third SPSA iteration, the path sets of a preparation):
  // the task stops there and puts none of its outputs in place (the sample's folder had none: it
  // has none, nor the Matlab rows beside the observations), and the log's line and the status bar
  // say "任务已取消" with the last interval it finished, that its outputs were dropped and none is
  // left, and the files it left (paths.dat its preparation wrote beside the network).
  void cancelFromTheButtonStopsEveryTaskKind() {
    struct Case {
      int command;
      const char* stage;      // UTF-8: where the worker is held
      const char* parameter;  // a dtaParam.dat line replaced by `by`, or null
      const char* by;
      std::vector<std::pair<const char*, int>> lines;  // files and their lines afterwards (0: none)
      const char* line;   // the log line, up to the time it took
      const char* files;  // what follows the time: the files named after their folder (OUT: the
                          // output folder, INPUTS: the network's)
    };
    // What the line says after the time: the outputs dropped, then the files the preparation wrote.
    const char* const dropped = "; 本次运行写出的输出已全部丢弃, 没有留下输出文件; 已写出并保留的文件 (INPUTS): paths.dat";
    const std::vector<std::pair<const char*, int>> estimates{
        {"output/est_flow.dat", 0}, {"output/pre_flow.dat", 0}, {"output/Matlab_est_od.dat", 0},
        {"output/est_packets.dat", 0}, {"output/Est_demand.dat", 0}, {"flow_Matlab.dat", 0}, {"speed_Matlab.dat", 0}};
    const Case cases[] = {
        {cmd::kRunEstimationPrediction, "07:30:00-07:45:00", nullptr, nullptr, estimates,
         "实时交通估计与预测: 任务已取消, 最后完成的时段 07:15:00-07:30:00, ", dropped},
        // Once an interval's estimates are written its prediction finishes: the interval counts.
        {cmd::kRunEstimationPredictionOnline, "07:30:00-07:45:00 预测", nullptr, nullptr, estimates,
         "实时交通估计与预测-在线参数校正: 任务已取消, 最后完成的时段 07:30:00-07:45:00, ", dropped},
        {cmd::kCalibrateRls, "07:30:00-07:45:00", nullptr, nullptr, estimates,
         "离线参数标定-RLS: 任务已取消, 最后完成的时段 07:15:00-07:30:00, ", dropped},
        {cmd::kCalibrateRls, "07:00:00-07:15:00", nullptr, nullptr, estimates,
         "离线参数标定-RLS: 任务已取消, 尚未完成任何时段, ", dropped},
        {cmd::kOutputSimulationData, "07:30:00-07:45:00", nullptr, nullptr,
         {{"output/loadedOD.dat", 0}, {"output/flow.dat", 0}, {"output/lgFlow.dat", 0}, {"output/speed.dat", 0}},
         "仿真数据输出-Corvane格式: 任务已取消, 最后完成的时段 07:15:00-07:30:00, ", dropped},
        {cmd::kOutputMatlabData, "07:30:00-07:45:00", nullptr, nullptr, {{"output/Matlab_flow.dat", 0}, {"output/Matlab_loadedOD.dat", 0}},
         "仿真数据输出-Matlab格式: 任务已取消, 最后完成的时段 07:15:00-07:30:00, ", dropped},
        {cmd::kCalibrateSpsa, "SPSA迭代 第 3 次", "MaxSPSAIter = 100", "MaxSPSAIter = 5",
         {{"output/SPSA_funcVal.dat", 0}, {"output/tmpCalibParams.dat", 0}, {"output/Est_demand_SPSA.dat", 0}},
         "离线参数标定-SPSA: 任务已取消, 最后完成的迭代: 第 2 次, ", dropped},
        {cmd::kCalibrateSpsa, "SPSA迭代 第 1 次", "MaxSPSAIter = 100", "MaxSPSAIter = 5",
         {{"output/SPSA_funcVal.dat", 0}, {"output/Est_demand_SPSA.dat", 0}}, "离线参数标定-SPSA: 任务已取消, 尚未完成任何迭代, ",
         dropped},
        // The network keeps its own plans, and signal.txt of the temporary folder is not written.
        {cmd::kAreaSignalOptimization, "SPSA迭代 第 3 次", "MaxSPSAIter = 100", "MaxSPSAIter = 5",
         {{"output/SPSA_funcVal.dat", 0}, {"output/signal.txt", 0}}, "分时段区域配时参数随机优化: 任务已取消, 最后完成的迭代: 第 2 次, ",
         dropped},
        // Preparations: the path sets are not finished, so no paths.dat and nothing to start.
        {cmd::kAnimateHistoricalOd, "正在生成路径集", nullptr, nullptr, {{"paths.dat", 0}}, "动画-历史OD加载: 任务已取消, ", ""},
        {cmd::kAnimateInternalOd, "正在生成路径集", nullptr, nullptr, {{"paths.dat", 0}}, "动画-内部OD加载: 任务已取消, ", ""},
        {cmd::kWebsterTiming, "正在生成路径集", nullptr, nullptr, {{"paths.dat", 0}}, "Webster单点固定配时: 任务已取消, ", ""},
    };
    for (const Case& c : cases) {
      ScratchSample sample;
      if (c.parameter != nullptr) SetParameter(sample, c.parameter, c.by);
      auto frame = OpenSample(sample);
      CZKTDoc& doc = frame->Document();
      platform::ScriptedUserDialogs dialogs;
      platform::ScopedUserDialogs installed(dialogs);
      if (c.command == cmd::kAreaSignalOptimization) dialogs.ReplySignalOptimisation({true, 0, 0.1, 0, 0});
      if (c.command == cmd::kWebsterTiming) dialogs.ReplyPlanStartTime({true, CSimTime(8, 0, 0).value});
      // The output runs say what stopped them.
      if (c.command == cmd::kOutputSimulationData || c.command == cmd::kOutputMatlabData)
        dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
      WorkerHold hold(doc.Feedback(), platform::Utf8ToGbk(c.stage));
      bool held = false;
      WhenProgress([&](CDlgProgress& dialog) {
        // A task that never reaches the stage ends unheld (and the row fails below).
        ServeUntil([&] { return hold.IsHeld() || doc.TaskDone(); });
        held = hold.IsHeld();
        dialog.CancelButton().click();
        QVERIFY(doc.Feedback().IsCancelRequested());
        QVERIFY(dialog.isVisible() || !held);  // until the worker has stopped
        hold.Release();
        doc.WaitForTask();
        dialog.OnTimer();
      });
      frame->Action(c.command)->trigger();
      QVERIFY2(held, c.stage);
      QVERIFY(doc.LastTaskResult().outcome == session::TaskOutcome::kCancelled);
      for (const auto& [name, lines] : c.lines) QVERIFY2(LineCount(sample.File(name)) == lines, c.line);
      const QString files = QString::fromUtf8(c.files)
                                .replace(QStringLiteral("INPUTS"), QFile::decodeName(sample.folder.Root().c_str()))
                                .replace(QStringLiteral("OUT"), QFile::decodeName(sample.File("output").c_str()));
      CheckTaskLine(*frame, QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(QString::fromUtf8(c.line)) +
                                               QStringLiteral("用时 \\d+\\.\\d 秒") +
                                               QRegularExpression::escape(files) + QStringLiteral("$")));
      QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
      QVERIFY2(!doc.IsModified(), c.line);  // nothing was timed or calibrated
    }
  }

  // The window's close box while a run works: the close is remembered, the run goes on to its end
  // (waited for), then the unsaved changes are asked about and the window closes. The progress
  // dialog is not modal, or the platform would drop the close request before it reached the window.
  void closingTheWindowDuringARunWaitsThenAsksAndCloses() {
    ScratchSample sample;
    auto frame = OpenSample(sample);
    frame->show();
    CZKTDoc& doc = frame->Document();
    doc.MarkModified(true);
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdNo);  // 文档已被修改, 是否保存?
    WorkerHold hold(doc.Feedback(), 1);
    // Should the close be done at once instead, the wait for the task it starts comes here.
    doc.RunPrompt = [&](CDlgPrompt&) {
      hold.Release();
      doc.WaitForTask();
    };
    bool stayedOpen = false;
    QString said;
    WhenProgress([&](CDlgProgress& dialog) {
      ServeUntil([&] { return hold.IsHeld(); });
      QVERIFY(QApplication::activeModalWidget() == nullptr);
      frame->close();
      stayedOpen = frame->isVisible() && dialog.isVisible() && Messages(dialogs).empty();
      said = dialog.Status().text();
      hold.Release();
      doc.WaitForTask();
      dialog.OnTimer();
    });
    frame->Action(cmd::kRunEstimationPrediction)->trigger();
    QVERIFY(stayedOpen);
    QVERIFY(said.startsWith(QStringLiteral("正在等待各子任务结束, 请稍候...")));
    QVERIFY(doc.LastTaskResult().Completed());
    QCOMPARE(LineCount(sample.File("output/est_flow.dat")), 8);  // waited for, not cancelled
    // The close goes on from the event loop, once the command has returned.
    ServeUntil([&] { return !frame->isVisible(); });
    const auto messages = Messages(dialogs);
    QCOMPARE(messages.size(), std::size_t{1});
    QCOMPARE(Utf8(messages[0].text), std::string("文档已被修改, 是否保存?"));
    QCOMPARE(Utf8(messages[0].caption), std::string("提示"));
  }

  // Every task kind ends with one line in the control panel's log and the status bar: its name,
  // how long it took, and the files it wrote, the failure and why, or what it found (the
  // calibrations' final objective, the interval whose flows Webster's method used and the plans it
  // retimed, what the SPSA runs changed of the network). An estimation names the Matlab rows of the
  // observations it rewrites beside them, and every run whose preparation wrote paths.dat beside
  // the network (the sample has none) names it there.
  void everyTaskEndsWithALineInTheLog() {
    using Setup = std::function<void(const ScratchSample&, CZKTDoc&, platform::ScriptedUserDialogs&)>;
    struct Case {
      int command;
      Setup setup;         // answers and files before the command
      bool progress;       // a progress dialog comes up
      const char* line;    // a regular expression over the whole line
    };
    const QString took = QStringLiteral("用时 \\d+\\.\\d 秒");
    const QString objective = QStringLiteral("最终目标函数值 [-+0-9.e]+");
    const Setup none = [](const ScratchSample&, CZKTDoc&, platform::ScriptedUserDialogs&) {};
    const Setup ok = [](const ScratchSample&, CZKTDoc&, platform::ScriptedUserDialogs& d) {
      d.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    };
    const auto iterations = [](const char* n, bool area) {
      return Setup([n, area](const ScratchSample& s, CZKTDoc&, platform::ScriptedUserDialogs& d) {
        SetParameter(s, "MaxSPSAIter = 100", std::string("MaxSPSAIter = ") + n);
        if (area) d.ReplySignalOptimisation({true, 0, 0.1, 0, 0});
      });
    };
    const Case cases[] = {
        {cmd::kRunEstimationPrediction, none, true,
         "^实时交通估计与预测: 完成, TOOK; TRIPS; 写出文件 \\(OUT\\): est_packets.dat, Matlab_est_od.dat, est_flow.dat, est_lg_flow.dat, "
         "est_speed.dat, est_density.dat, est_queuelen.dat, est_impedance.dat, pre_flow.dat, pre_speed.dat, "
         "pre_density.dat, pre_queuelen.dat, pre_impedance.dat, Est_demand.dat; \\(INPUTS\\): flow_Matlab.dat, "
         "speed_Matlab.dat, paths.dat$"},
        {cmd::kRunEstimationPredictionOnline, none, true,
         "^实时交通估计与预测-在线参数校正: 完成, TOOK; TRIPS; 写出文件 \\(OUT\\): est_packets.dat, .*Est_demand.dat; "
         "\\(INPUTS\\): flow_Matlab.dat, speed_Matlab.dat, paths.dat$"},
        {cmd::kCalibrateRls, none, true,
         "^离线参数标定-RLS: 完成, TOOK; OBJECTIVE; TRIPS; 写出文件 \\(OUT\\): est_packets.dat, .*, est_impedance.dat, Est_demand.dat; "
         "\\(INPUTS\\): flow_Matlab.dat, speed_Matlab.dat, paths.dat$"},
        {cmd::kCalibrateSpsa, iterations("2", false), true,
         "^离线参数标定-SPSA: 完成, TOOK; OBJECTIVE; TRIPS; 路网未改变; 写出文件 \\(OUT\\): SPSA_funcEval.dat, SPSA_funcVal.dat, "
         "SPSA_od.dat, SPSA_flow.dat, SPSA_speed.dat, tmpCalibParams.dat, Est_demand_SPSA.dat; \\(INPUTS\\): paths.dat$"},
        {cmd::kOutputSimulationData, ok, true,
         "^仿真数据输出-Corvane格式: 完成, TOOK; TRIPS; 写出文件 \\(OUT\\): loadedOD.dat, flow.dat, lgFlow.dat, speed.dat; "
         "\\(INPUTS\\): paths.dat$"},
        {cmd::kOutputMatlabData, ok, true,
         "^仿真数据输出-Matlab格式: 完成, TOOK; TRIPS; 写出文件 \\(OUT\\): Matlab_loadedOD.dat, Matlab_flow.dat, Matlab_lgFlow.dat, "
         "Matlab_speed.dat, Matlab_density.dat; \\(INPUTS\\): paths.dat$"},
        {cmd::kAreaSignalOptimization, iterations("2", true), true,
         "^分时段区域配时参数随机优化: 完成, TOOK; OBJECTIVE; TRIPS; 路网中 \\d+ 个信号控制器的 \\d+ 个配时方案已改为优化结果; "
         "写出文件 \\(OUT\\): SPSA_funcEval.dat, SPSA_funcVal.dat, tmpCalibParams.dat, signal.txt; \\(INPUTS\\): paths.dat$"},
        {cmd::kAnimateHistoricalOd, none, true, "^动画-历史OD加载: 完成, TOOK; 写出文件 \\(INPUTS\\): paths.dat$"},
        {cmd::kAnimateInternalOd, none, true, "^动画-内部OD加载: 完成, TOOK; 内部需求中有 \\d+ 辆车的起点没有通往其终点的路径, 没有生成这些车辆 "
         "\\(起点没有驶出的路段, 或终点没有驶入的路段\\); 写出文件 \\(INPUTS\\): paths.dat$"},
        {cmd::kWebsterTiming,
         [](const ScratchSample&, CZKTDoc&, platform::ScriptedUserDialogs& d) {
           d.ReplyPlanStartTime({true, CSimTime(8, 0, 0).value});
         },
         true, "^Webster单点固定配时: 完成, TOOK; 用时段 07:45:00-08:00:00 \\(输入的 08:00:00 所在的第一个时段\\) "
         "的流量为 2 个信号交叉口配时, 这些交叉口的全部 4 个配时方案 \\(起始时间 00:00:00, 07:00:00\\) 都改为新的绿灯时间; "
         "写出文件 \\(INPUTS\\): paths.dat$"},
        {cmd::kTollStationOd,
         [](const ScratchSample& s, CZKTDoc& doc, platform::ScriptedUserDialogs& d) {
           std::filesystem::copy(task_test::SampleFolder() / "toll", s.folder.Root() / "toll");
           d.ReplyStatTimeRange(TollRange());
           d.ReplyMessageBox(platform::IUserDialogs::kIdOk);
           const std::string records = (s.folder.Root() / "toll" / "records.txt").string();
           doc.RunOpenFileDialog = [records](const std::string&, const std::string&) { return records; };
         },
         true,
         "^统计收费站OD: 完成, TOOK; 写出文件 \\(TOLL\\): tollOD.dat, od_for_matlab.dat, onRampFlow.dat, offRampFlow.dat, "
         "tt_between_ramps.dat, avg_tt.dat$"},
        // A run refused says why: here a folder has loadedOD.dat's name, which the run would write.
        {cmd::kOutputSimulationData,
         [](const ScratchSample& s, CZKTDoc&, platform::ScriptedUserDialogs& d) {
           std::filesystem::create_directories(s.File("output/loadedOD.dat"));
           d.ReplyMessageBox(platform::IUserDialogs::kIdOk);
         },
         true, "^仿真数据输出-Corvane格式: 未运行: 运行要写入的文件 OUT/loadedOD.dat 是一个文件夹, 不是普通文件: .*$"},
    };
    for (const Case& c : cases) {
      ScratchSample sample;
      auto frame = OpenSample(sample);
      CZKTDoc& doc = frame->Document();
      platform::ScriptedUserDialogs dialogs;
      platform::ScopedUserDialogs installed(dialogs);
      c.setup(sample, doc, dialogs);
      if (c.progress) WhenProgressEnds(doc);
      frame->Action(c.command)->trigger();
      QString pattern = QString::fromUtf8(c.line);
      pattern.replace(QStringLiteral("TOOK"), took)
          .replace(QStringLiteral("OBJECTIVE"), objective)
          .replace(QStringLiteral("TRIPS"), TripsPattern());
      // The files are named after their folder.
      pattern.replace(QStringLiteral("INPUTS"), QRegularExpression::escape(QFile::decodeName(sample.folder.Root().c_str())))
          .replace(QStringLiteral("OUT"), QRegularExpression::escape(QFile::decodeName(sample.File("output").c_str())))
          .replace(QStringLiteral("TOLL"), QRegularExpression::escape(QFile::decodeName(sample.File("toll").c_str())));
      CheckTaskLine(*frame, QRegularExpression(pattern));
      QVERIFY2(dialogs.PendingReplies() == 0, c.line);
    }
  }

  // 离线参数标定-SPSA and 分时段区域配时参数随机优化 over two iterations: finished, cancelled by 取消
  // as the second iteration begins (the first has moved the values), or failed at the last write (a
  // folder takes the name of Est_demand_SPSA.dat or of the temporary folder's signal.txt while it
  // works: the line names the file and why, then paths.dat, which the preparation wrote and which
  // stays). Only a
  // finished run that changed the network marks the document, and its line says what changed; one
  // that changed nothing (the sample calibrates OD values only), or did not finish, leaves the title
  // clean, and 保存 writes the network file and signal.txt as before the run.
  void aRunChangesTheDocumentOnlyAsItsResult() {
    enum class End { kFinished, kCancelled, kFailed };
    struct Case {
      int command;
      const char* purpose;  // SPSACalibrationPurpose
      End end;
      bool marked;
      const char* line;  // a regular expression over the whole line
    };
    const Case cases[] = {
        {cmd::kCalibrateSpsa, "1", End::kFinished, false, "^离线参数标定-SPSA: 完成, TOOK; OBJECTIVE; TRIPS; 路网未改变; 写出文件 .*$"},
        {cmd::kCalibrateSpsa, "34", End::kFinished, true,
         "^离线参数标定-SPSA: 完成, TOOK; OBJECTIVE; TRIPS; 路网中 20 个节段的速度-密度参数、\\d+ 个车道组的饱和流率已改为标定结果; "
         "写出文件 .*$"},
        {cmd::kCalibrateSpsa, "1234", End::kCancelled, false,
         "^离线参数标定-SPSA: 任务已取消, 最后完成的迭代: 第 1 次, TOOK; 本次运行写出的输出已全部丢弃, 没有留下输出文件; 已写出并保留的文件 .*$"},
        {cmd::kCalibrateSpsa, "1234", End::kFailed, false,
         "^离线参数标定-SPSA: 失败, TOOK: [^;]*Est_demand_SPSA.dat[^;]*; 本次运行写出的输出已全部丢弃, 没有留下输出文件; "
         "已写出并保留的文件 \\(INPUTS\\): paths.dat$"},
        {cmd::kAreaSignalOptimization, "1", End::kFinished, true,
         "^分时段区域配时参数随机优化: 完成, TOOK; OBJECTIVE; TRIPS; 路网中 \\d+ 个信号控制器的 \\d+ 个配时方案已改为优化结果; 写出文件 .*$"},
        {cmd::kAreaSignalOptimization, "1", End::kCancelled, false,
         "^分时段区域配时参数随机优化: 任务已取消, 最后完成的迭代: 第 1 次, TOOK; 本次运行写出的输出已全部丢弃, 没有留下输出文件; "
         "已写出并保留的文件 .*$"},
        {cmd::kAreaSignalOptimization, "1", End::kFailed, false,
         "^分时段区域配时参数随机优化: 失败, TOOK: [^;]*signal.txt[^;]*; 本次运行写出的输出已全部丢弃, 没有留下输出文件; "
         "已写出并保留的文件 \\(INPUTS\\): paths.dat$"},
    };
    for (const Case& c : cases) {
      ScratchSample sample;
      SetParameter(sample, "MaxSPSAIter = 100", "MaxSPSAIter = 2");
      SetParameter(sample, "StopSimulation = 09:00:00", "StopSimulation = 07:30:00");
      SetParameter(sample, "SPSACalibrationPurpose = 1", std::string("SPSACalibrationPurpose = ") + c.purpose);
      auto frame = OpenSample(sample);
      CZKTDoc& doc = frame->Document();
      platform::ScriptedUserDialogs dialogs;
      platform::ScopedUserDialogs installed(dialogs);
      // The network as a save writes it before the run.
      QVERIFY(doc.OnFileSave());
      const std::string network = test_files::ReadBytes(sample.File("sample.dat"));
      const std::string signalText = test_files::ReadBytes(sample.File("signal.txt"));
      QVERIFY(!doc.IsModified());
      if (c.command == cmd::kAreaSignalOptimization) dialogs.ReplySignalOptimisation({true, 1, 0.1, 0, 0});
      if (c.end == End::kFailed) dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
      WorkerHold hold(doc.Feedback(), platform::Utf8ToGbk("SPSA迭代 第 2 次"));
      WhenProgress([&](CDlgProgress& dialog) {
        if (c.end != End::kFinished) ServeUntil([&] { return hold.IsHeld(); });
        if (c.end == End::kCancelled) dialog.CancelButton().click();
        if (c.end == End::kFailed)
          std::filesystem::create_directories(
              sample.File(c.command == cmd::kCalibrateSpsa ? "output/Est_demand_SPSA.dat" : "output/signal.txt"));
        hold.Release();
        doc.WaitForTask();
        dialog.OnTimer();
      });
      frame->Action(c.command)->trigger();
      QString pattern = QString::fromUtf8(c.line);
      pattern.replace(QStringLiteral("TOOK"), QStringLiteral("用时 \\d+\\.\\d 秒"))
          .replace(QStringLiteral("OBJECTIVE"), QStringLiteral("最终目标函数值 [-+0-9.e]+"))
          .replace(QStringLiteral("TRIPS"), TripsPattern())
          .replace(QStringLiteral("INPUTS"), QRegularExpression::escape(QFile::decodeName(sample.folder.Root().c_str())));
      CheckTaskLine(*frame, QRegularExpression(pattern));
      QVERIFY2(doc.IsModified() == c.marked, c.line);
      QVERIFY2(frame->windowTitle().endsWith(QStringLiteral(" *")) == c.marked, c.line);
      QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
      if (c.marked) continue;
      QVERIFY(doc.OnFileSave());
      QVERIFY2(test_files::ReadBytes(sample.File("sample.dat")) == network, c.line);
      QVERIFY2(test_files::ReadBytes(sample.File("signal.txt")) == signalText, c.line);
    }
  }

  // The view repaints while a run's worker steps its simulations and writes its results (an SPSA
  // calibration of the speed-density parameters and the capacities, the area optimisation of the
  // signal plans), every layer shown: it reads nothing the worker writes (under `make tsan` such a
  // read would be a race reported here), and the run ends as it does unseen.
  void theViewRepaintsWhileARunsWorkerWrites() {
    const struct {
      int command;
      const char* purpose;
    } cases[] = {{cmd::kCalibrateSpsa, "34"}, {cmd::kAreaSignalOptimization, "1"}};
    for (const auto& c : cases) {
      ScratchSample sample;
      SetParameter(sample, "MaxSPSAIter = 100", "MaxSPSAIter = 2");
      SetParameter(sample, "StopSimulation = 09:00:00", "StopSimulation = 07:30:00");
      SetParameter(sample, "SPSACalibrationPurpose = 1", std::string("SPSACalibrationPurpose = ") + c.purpose);
      auto frame = task_test::ShownFrame(sample.NetworkPath());
      CZKTDoc& doc = frame->Document();
      CZKTView& view = frame->View();
      CNetworkLayers& layers = view.Layers;
      layers.ShowNodes = layers.ShowLinks = layers.ShowLanes = layers.ShowLaneConnect = layers.ShowSensors = 1;
      layers.ShowTurnProhibits = layers.ShowVMS = layers.ShowZones = layers.ShowSignalControllers = 1;
      view.OnZoomWholeNetwork();
      platform::ScriptedUserDialogs dialogs;
      platform::ScopedUserDialogs installed(dialogs);
      if (c.command == cmd::kAreaSignalOptimization) dialogs.ReplySignalOptimisation({true, 1, 0.1, 0, 0});
      WhenProgress([&](CDlgProgress& dialog) {
        do {
          platform::RecordingDrawContext dc;
          view.DrawNetwork(dc);
          view.viewport()->repaint();
          QCoreApplication::processEvents();
        } while (!doc.TaskDone());
        doc.WaitForTask();
        dialog.OnTimer();
      });
      frame->Action(c.command)->trigger();
      QVERIFY(doc.LastTaskResult().Completed());
      QVERIFY(doc.IsModified());  // the run's result is the network's
      QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
    }
  }

  // Commands that cannot do anything yet say why ("提示"), before any dialog of theirs and without
  // starting a task: the paths, the OD desire lines and the incidents before a run has loaded the
  // DTA set, 启动 with nothing prepared, and every run command on a network without nodes.
  void commandsThatCannotRunSayWhy() {
    struct Case {
      int command;
      bool sample;       // on the sample as opened; else on a new, empty network
      const char* text;  // the message
    };
    const char* const noNodes = "路网中没有节点, 无法执行“%1”。请先打开或绘制路网。";
    const Case cases[] = {
        {cmd::kViewPaths, true,
         "尚未载入路径数据, 无法显示路径。请先执行“仿真”菜单中的“动画-历史OD加载”(或其他运行命令)载入路网的DTA数据。"},
        {cmd::kShowOdDesireLines, true,
         "尚未载入OD需求, 无法显示OD期望线。请先执行“仿真”菜单中的“动画-历史OD加载”(或其他运行命令)载入路网的DTA数据。"},
        {cmd::kInsertIncident, true,
         "尚未载入仿真, 无法插入事件。请先执行“仿真”菜单中的“动画-历史OD加载”或“动画-内部OD加载”载入仿真。"},
        {cmd::kRemoveIncident, true,
         "尚未载入仿真, 无法取消事件。请先执行“仿真”菜单中的“动画-历史OD加载”或“动画-内部OD加载”载入仿真。"},
        {cmd::kStart, true,
         "尚未准备动画或回放, 无法启动。请先执行“仿真”菜单中的“动画-历史OD加载”或“动画-内部OD加载”, "
         "或“工具”菜单中的“统计收费站OD...”(准备行程时间回放)。"},
        {cmd::kAnimateHistoricalOd, false, noNodes},
        {cmd::kAnimateInternalOd, false, noNodes},
        {cmd::kRunEstimationPrediction, false, noNodes},
        {cmd::kRunEstimationPredictionOnline, false, noNodes},
        {cmd::kCalibrateRls, false, noNodes},
        {cmd::kCalibrateSpsa, false, noNodes},
        {cmd::kOutputSimulationData, false, noNodes},
        {cmd::kOutputMatlabData, false, noNodes},
    };
    for (const Case& c : cases) {
      ScratchSample sample;
      std::unique_ptr<CMainFrame> frame = c.sample ? OpenSample(sample) : std::make_unique<CMainFrame>();
      CZKTDoc& doc = frame->Document();
      if (!c.sample) doc.OnNewDocument();
      int dialogsRun = 0;
      frame->View().RunModal = [&](QDialog&) {
        ++dialogsRun;
        return int(QDialog::Rejected);
      };
      // On the sample the incident commands have a segment to act on.
      if (c.sample) doc.SelectedSegment = doc.Network().FindSegment(doc.Network().Segments().front().id);
      platform::ScriptedUserDialogs dialogs;
      platform::ScopedUserDialogs installed(dialogs);
      dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
      frame->UpdateCommandUI();
      QAction* action = frame->Action(c.command);
      QVERIFY2(action->isEnabled(), qPrintable(action->text()));
      action->trigger();
      QString expected = QString::fromUtf8(c.text);
      if (expected.contains(QStringLiteral("%1"))) expected = expected.arg(action->text());
      QCOMPARE(dialogs.Log().size(), std::size_t{1});
      QCOMPARE(QString::fromStdString(Utf8(dialogs.Log()[0].text)), expected);
      QCOMPARE(QString::fromStdString(Utf8(dialogs.Log()[0].caption)), QStringLiteral("提示"));
      QCOMPARE(dialogsRun, 0);
      QVERIFY(doc.LastTaskLine().empty());  // no task ran
      QVERIFY(!doc.IsAnimating() && !doc.Replaying && !frame->View().Layers.ShowOdDesireLines);
    }
  }
};

CORVANE_APP_TEST(TaskTest);
#include "test_tasks.moc"
