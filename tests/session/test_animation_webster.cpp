// The animation (prepared by task 2 or for internal demand, then stepped one advance per tick) and
// the Webster timing of the signalised intersections.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/RunFeedback.h"
#include "network/LaneGroup.h"
#include "network/SignalController.h"
#include "session/EstimationTasks.h"
#include "session/SimulationTasks.h"
#include "session/TaskRunner.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "session/ProjectFiles.h"
#include "supply/MoeStore.h"
#include "tests/session/SampleSet.h"
#include "tests/support/TempFiles.h"
#include "tests/support/ChildRun.h"

namespace {

using session::AnimationTick;
using session_test::SampleSet;

TEST(Animation, HistoricalOdStepsOneAdvancePerTick) {
  SampleSet s({}, false);
  CRunFeedback feedback;
  const session::CTaskResult result = session::RunTask(session::kTaskHistoricalAnimation, s.set, feedback);
  ASSERT_TRUE(result.Completed()) << result.message;
  EXPECT_TRUE(result.animationPrepared);
  // The generation's steps are the task's: one per OD interval of the run.
  EXPECT_EQ(feedback.GetTotal(), 8);
  EXPECT_EQ(feedback.GetDone(), 8);
  EXPECT_EQ(s.simulator().RunMode, CSupplySimulator::kRunHistoricalAnimation);
  EXPECT_GT(s.store().GetPacketCount(), 100u);
  EXPECT_EQ(s.set.DisplayInterval, s.OdInterval(0));
  EXPECT_FALSE(s.set.Animating);  // the view's start command sets it

  s.set.Animating = true;
  // A second press while it runs does nothing.
  EXPECT_EQ(session::PrepareAnimation(s.set, session::kAnimateHistoricalOd, nullptr).outcome,
            session::TaskOutcome::kRefused);
  // Each tick one advance of 10 s; an update of 20 s every second tick; the display moves on at
  // each 15 minutes past the start, and only then.
  const int start = s.Start();
  std::vector<int> starts;
  int ticks = 0;
  for (; ticks < 100; ++ticks) {
    const AnimationTick tick = session::AnimationStep(s.set, session::kTaskHistoricalAnimation);
    ASSERT_NE(tick, AnimationTick::kEnded);
    EXPECT_EQ(s.simulator().CurrentTime, start + 10.0 * (ticks + 1));
    EXPECT_EQ(s.set.UpdateIndex, ticks / 2 + 1);
    EXPECT_EQ(s.set.AdvanceIndex, (ticks + 1) % 2);
    if (tick == AnimationTick::kIntervalStarted) starts.push_back(ticks + 1);
  }
  EXPECT_EQ(starts, (std::vector<int>{90}));
  EXPECT_EQ(s.set.DisplayInterval, s.OdInterval(1));
  EXPECT_GT(s.simulator().CountVehicles(), 0);

  // An estimation task stops it.
  EXPECT_EQ(session::AnimationStep(s.set, session::kTaskEstimationPrediction), AnimationTick::kEnded);
  EXPECT_FALSE(s.set.Animating);
}

// Demand of which no OD interval of the run takes a block (blocks typed at 00:00:00 for a run
// from 07:00:00) loads no vehicle, and a block within the run period between two interval starts
// none of its own: the animation says so in its log, once, and in its line, naming the blocks, the
// run period and what to do. Blocks before or after the period are a file's other hours, and the
// sample's own blocks say nothing.
TEST(Animation, DemandOutsideTheRunPeriodIsTold) {
  const std::string sample = test_files::ReadBytes(session_test::SampleFolder() / "demand.dat");
  // The sample's eight blocks start at 25200, 26100, ... 31500: `blocks` of them from `first` on
  // moved back by `by` seconds.
  const auto moved = [&](int by, int first, int blocks) {
    std::string text = sample;
    for (int b = first; b < first + blocks; ++b) {
      const std::string from = "\n" + std::to_string(25200 + 900 * b) + " 0 ";
      const std::size_t at = text.find(from);
      if (at == std::string::npos) ADD_FAILURE() << from;
      else text.replace(at, from.size(), "\n" + std::to_string(25200 + 900 * b - by) + " 0 ");
    }
    return text;
  };
  const struct {
    const char* name;
    std::string demand;
    const char* said;  // UTF-8, after "<demand.dat>: "; empty: nothing
    bool vehicles;
  } rows[] = {
      {"the sample", sample, "", true},
      {"every block at night", moved(25200, 0, 8),
       "需求的起始时间 (00:00:00, 00:15:00, 00:30:00, 00:45:00, 01:00:00, ...) 都不在运行时段 07:00:00-09:00:00 的OD时段 "
       "(每 15 分钟一个) 起点上, 本次运行不加载其中任何车辆",
       false},
      {"a block between two interval starts", moved(-300, 7, 1),
       "起始时间为 08:50:00 的需求在运行时段 07:00:00-09:00:00 内, 但不在OD时段 (每 15 分钟一个) 起点上, 本次运行不加载其中的车辆",
       true},
      {"a block after the run", moved(-900, 7, 1), "", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SampleSet s({{"demand.dat", row.demand}}, false);
    CRunFeedback feedback;
    const session::CTaskResult result = session::RunTask(session::kTaskHistoricalAnimation, s.set, feedback);
    ASSERT_TRUE(result.Completed()) << result.message;
    EXPECT_EQ(s.store().GetPacketCount() > 0, row.vehicles);
    const std::string note = *row.said == '\0' ? std::string() : s.folder.Path("demand.dat") + ": " + platform::Utf8ToGbk(row.said);
    EXPECT_EQ(result.details, note) << platform::GbkToUtf8(result.details);
    int told = 0;
    for (const CRunFeedback::Message& m : feedback.TakeMessages())
      if (m.text.find(platform::Utf8ToGbk("运行时段")) != std::string::npos) {
        ++told;
        EXPECT_EQ(m.text, note + platform::Utf8ToGbk("。请在“需求数据”中按运行时段的OD时段起点输入需求, 或在“系统参数设置”中改变运行时段。"));
      }
    EXPECT_EQ(told, note.empty() ? 0 : 1);
  }
}

TEST(Animation, TheRunEndsAfterItsLastUpdate) {
  SampleSet s({}, false);
  ASSERT_TRUE(session::PrepareAnimation(s.set, session::kAnimateHistoricalOd, nullptr).Completed());
  s.set.UpdateCount = 3;  // a short run: three updates of two ticks, the last one whole
  s.set.Animating = true;
  int ticks = 0;
  while (session::AnimationStep(s.set, 0) != AnimationTick::kEnded) ASSERT_LT(++ticks, 100);
  EXPECT_EQ(ticks, 6);
  EXPECT_FALSE(s.set.Animating);
  // The window starts again for the next press.
  EXPECT_EQ(s.simulator().CurrentTime, s.Start());
}

// Internal demand: 30,000 s of 20 s updates in 10 s advances, whatever the parameters say.
TEST(Animation, InternalDemandHasItsOwnClock) {
  SampleSet s({}, false);
  const session::CTaskResult result = session::PrepareAnimation(s.set, session::kAnimateInternalOd, nullptr);
  ASSERT_TRUE(result.Completed()) << result.message;
  EXPECT_TRUE(result.animationPrepared);
  EXPECT_EQ(s.simulator().RunMode, CSupplySimulator::kRunRandomAnimation);
  EXPECT_EQ(s.set.RunLength, 30000u);
  EXPECT_EQ(s.set.UpdateCount, 1500);
  EXPECT_EQ(s.set.AdvancesPerUpdate, 2);
  EXPECT_EQ(s.simulator().UpdateInterval, 20);
  EXPECT_EQ(s.simulator().AdvanceInterval, 10);
  EXPECT_EQ(s.moe().GetLinkFlows().GetPeriodLength(), 60);  // the store raises it to a minute
  EXPECT_GT(s.store().GetPacketCount(), 0u);
  s.set.Animating = true;
  for (int i = 0; i < 4; ++i) EXPECT_NE(session::AnimationStep(s.set, 0), AnimationTick::kEnded);
  EXPECT_EQ(s.set.UpdateIndex, 2);
}

// ---- Webster -------------------------------------------------------------------------------------

// Greens of every phase of every plan, by controller.
std::map<int, std::vector<int>> Greens(const CTrafficNetwork& network) {
  std::map<int, std::vector<int>> out;
  for (const CSignalController& c : network.SignalControllers()) {
    std::vector<int> starts;
    c.GetPlanStartTimes(starts);
    for (int start : starts) {
      CPhaseMap phases;
      c.GetPlan(start, phases);
      for (const auto& [number, phase] : phases) out[c.id].push_back(phase.greenTime);
    }
  }
  return out;
}

// The plan start times of every controller, in list order.
std::vector<std::vector<int>> PlanStarts(const CTrafficNetwork& network) {
  std::vector<std::vector<int>> out;
  for (const CSignalController& c : network.SignalControllers()) c.GetPlanStartTimes(out.emplace_back());
  return out;
}

TEST(Webster, TheIntervalOfTheChosenTimeIsTimed) {
  SampleSet s({}, false);
  ASSERT_TRUE(session::PrepareWebsterTiming(s.set).Completed());
  const std::vector<CTimeInterval> intervals = session::WebsterIntervals(s.set);
  ASSERT_EQ(intervals.size(), 8u);
  EXPECT_EQ(intervals.front(), s.OdInterval(0));
  // Both ends count and the first match wins: 08:00 is timed with 07:45 to 08:00.
  EXPECT_EQ(session::ChooseWebsterInterval(s.set, intervals, CSimTime(8, 0, 0)), s.OdInterval(3));
  EXPECT_EQ(session::ChooseWebsterInterval(s.set, intervals, CSimTime(8, 5, 0)), s.OdInterval(4));
  // Outside the run: the first interval.
  EXPECT_EQ(session::ChooseWebsterInterval(s.set, intervals, CSimTime(12, 0, 0)), s.OdInterval(0));

  const auto before = Greens(s.network);
  const session::CTaskResult result = session::ApplyWebsterTiming(s.set, s.OdInterval(3));
  EXPECT_TRUE(result.Completed());
  EXPECT_TRUE(result.networkChanged);
  const auto timed = Greens(s.network);
  EXPECT_NE(timed, before);

  // The same flows again give the same greens: nothing changed, and the line says so.
  const session::CTaskResult again = session::ApplyWebsterTiming(s.set, s.OdInterval(3));
  EXPECT_TRUE(again.Completed());
  EXPECT_FALSE(again.networkChanged);
  EXPECT_EQ(Greens(s.network), timed);
  EXPECT_NE(platform::GbkToUtf8(again.details).find("路网未改变"), std::string::npos) << platform::GbkToUtf8(again.details);
}

// The line of the timing names the OD interval whose flows it used, why that interval (it need not
// begin at the time the user entered), and that the greens went into every plan of the
// intersections timed: the sample's two have plans from 00:00 and from 07:00, and no plan starts
// with the interval.
TEST(Webster, TheLineSaysWhichFlowsTimedEveryPlan) {
  SampleSet s({}, false);
  ASSERT_TRUE(session::PrepareWebsterTiming(s.set).Completed());
  const std::vector<CTimeInterval> intervals = session::WebsterIntervals(s.set);
  const std::vector<std::vector<int>> starts = PlanStarts(s.network);
  const struct {
    CSimTime entered;
    const char* details;
  } cases[] = {
      {CSimTime(8, 0, 0),
       "用时段 07:45:00-08:00:00 (输入的 08:00:00 所在的第一个时段) 的流量为 2 个信号交叉口配时, "
       "这些交叉口的全部 4 个配时方案 (起始时间 00:00:00, 07:00:00) 都改为新的绿灯时间"},
      {CSimTime(8, 5, 0),
       "用时段 08:00:00-08:15:00 (输入的 08:05:00 所在的第一个时段) 的流量为 2 个信号交叉口配时, "
       "这些交叉口的全部 4 个配时方案 (起始时间 00:00:00, 07:00:00) 都改为新的绿灯时间"},
      {CSimTime(12, 0, 0),
       "用时段 07:00:00-07:15:00 (输入的 12:00:00 不在运行时段内, 取第一个时段) 的流量为 2 个信号交叉口配时, "
       "这些交叉口的全部 4 个配时方案 (起始时间 00:00:00, 07:00:00) 都改为新的绿灯时间"},
  };
  for (const auto& c : cases) {
    const session::CTaskResult result =
        session::ApplyWebsterTiming(s.set, session::ChooseWebsterInterval(s.set, intervals, c.entered), c.entered);
    EXPECT_EQ(platform::GbkToUtf8(result.details), c.details);
    // As the line says: the plans are the ones there were, none was added for the interval.
    EXPECT_EQ(PlanStarts(s.network), starts);
  }
}

// While an animation runs the set is the animation's: Webster neither prepares nor times it.
TEST(Webster, NotWhileAnAnimationRuns) {
  SampleSet s;
  s.set.Animating = true;
  const auto before = Greens(s.network);
  const CSupplySimulator* simulator = s.set.GetSupplySimulator();
  for (const session::CTaskResult& result :
       {session::PrepareWebsterTiming(s.set), session::ApplyWebsterTiming(s.set, s.OdInterval(0))}) {
    EXPECT_EQ(result.outcome, session::TaskOutcome::kRefused);
    EXPECT_EQ(result.message, session::kAnimationRunningText);
    EXPECT_FALSE(result.networkChanged);
  }
  EXPECT_EQ(s.set.GetSupplySimulator(), simulator);
  EXPECT_EQ(Greens(s.network), before);
}

// The area signal optimisation changes the plans: the result says so, for the document to mark
// itself modified on its own thread.
TEST(AreaSignals, TheResultCarriesTheNetworkChange) {
  std::string params = test_files::ReadBytes(session_test::SampleFolder() / "dtaParam.dat");
  params.replace(params.find("MaxSPSAIter = 100"), 17, "MaxSPSAIter = 1");
  params.replace(params.find("StopSimulation = 09:00:00"), 25, "StopSimulation = 07:15:00");
  SampleSet s({{"dtaParam.dat", params}}, false);
  CRunFeedback feedback;
  session::CAreaSignalSettings settings;
  settings.PiChoice = 1;
  const session::CTaskResult result =
      session::RunTask(session::kTaskAreaSignalOptimisation, s.set, feedback, settings);
  EXPECT_TRUE(result.Completed()) << result.message;
  EXPECT_TRUE(result.networkChanged);
  EXPECT_EQ(feedback.GetSpsaTotal(), 1);
  EXPECT_EQ(feedback.GetSpsaCount(), 2);
  EXPECT_TRUE(platform::FileExists(s.OutputPath("signal.txt")));
}

// ---- a save beside the animation's thread ----------------------------------------------------------

// What a save's plan or question would read if it read the signal state the animation's thread
// writes at every update: each lane group's window capacity, green ratio and serving phase. Not
// inlined, so that a report names it.
[[gnu::noinline]] double ReadTheSignalStateInAQuestion(const CTrafficNetwork& network) {
  double sum = 0.0;
  for (const CLaneGroup& group : network.LaneGroups())
    sum += group.windowCapacity + group.greenRatio + group.signalPhase;
  return sum;
}

// The questions answered as scripted, while the thread steps on: each waits until the thread has
// made a few more steps (the tool then sees the question's reads and the steps' writes side by
// side, whatever the timing), after reading the signal state first when `readSignalState`.
class QuestionsBesideTheSteps : public platform::ScriptedUserDialogs {
 public:
  QuestionsBesideTheSteps(const CTrafficNetwork& network, const std::atomic<int>& steps,
                          const std::atomic<bool>& over, bool readSignalState)
      : network_(network), steps_(steps), over_(over), readSignalState_(readSignalState) {}

  int MessageBox(std::string_view text, std::string_view caption, unsigned flags) override {
    if (readSignalState_) read_ += ReadTheSignalStateInAQuestion(network_);
    // Relaxed: nothing here orders the two threads for the tool.
    const int until = steps_.load(std::memory_order_relaxed) + 6;
    while (steps_.load(std::memory_order_relaxed) < until && !over_.load(std::memory_order_relaxed))
      std::this_thread::yield();
    return ScriptedUserDialogs::MessageBox(text, caption, flags);
  }

 private:
  const CTrafficNetwork& network_;
  const std::atomic<int>& steps_;
  const std::atomic<bool>& over_;
  bool readSignalState_;
  double read_ = 0.0;
};

// The child run of the test below: the sample's historical animation steps on a thread of its own,
// as the window's animation runner steps it (a step that would split or rejoin segments is left to
// the network's own thread: here the thread stops there), while a Save As beside the network plans
// and asks its question (the other name's file reads the same inputs) on this thread. The save's
// gate stops the thread, as the document's edit does. Mode "read": the question also reads the
// signal state.
TEST(SaveBesideTheAnimationChild, PlansAndAsksWhileTheThreadSteps) {
  if (!test_child::IsChildRun())
    GTEST_SKIP() << "runs only in the child of SaveBesideTheAnimation.AReadOfTheSignalStateIsReported";
  SampleSet s({}, false);
  ASSERT_TRUE(session::PrepareAnimation(s.set, session::kAnimateHistoricalOd, nullptr).Completed());
  s.set.Files.NoteRead(s.networkPath, s.network);
  s.set.Animating = true;
  std::atomic<int> steps{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> over{false};
  std::thread animation([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      if (session::AnimationStepChangesNetwork(s.set, session::kTaskHistoricalAnimation) ||
          session::AnimationStep(s.set, session::kTaskHistoricalAnimation) == AnimationTick::kEnded)
        break;
      steps.fetch_add(1, std::memory_order_relaxed);
    }
    over.store(true, std::memory_order_relaxed);
  });
  while (steps.load(std::memory_order_relaxed) < 4 && !over.load(std::memory_order_relaxed)) std::this_thread::yield();

  QuestionsBesideTheSteps dialogs(s.network, steps, over, test_child::Mode() == "read");
  platform::ScopedUserDialogs installed(dialogs);
  dialogs.ReplyMessageBox(platform::IUserDialogs::kIdYes);
  session::CNetworkSaveRequest request;
  request.path = s.folder.Path("copy.dat");
  request.title = "copy.dat";
  request.documentPath = s.networkPath;
  request.networkPath = s.networkPath;
  request.beginChange = [&] {
    stop.store(true, std::memory_order_relaxed);
    animation.join();
    return true;
  };
  const session::CNetworkSaveOutcome outcome = s.set.Files.SaveNetwork(request, s.network, s.set.Observations);
  if (animation.joinable()) {
    stop.store(true, std::memory_order_relaxed);
    animation.join();
  }
  EXPECT_TRUE(outcome.saved) << platform::GbkToUtf8(outcome.message);
  EXPECT_EQ(dialogs.PendingReplies(), 0u);
  EXPECT_GT(steps.load(), 4);
}

// What a save does before its gate (its plan, on this thread and the plan's own, and its questions)
// meets the animation's thread, which writes the lane groups' signal state at every update: under
// ThreadSanitizer the save beside the stepping thread is clean, and the same save whose question
// also reads the signal state fails the program with a race that names the read. So `make tsan`
// would see a plan that read what the thread writes.
TEST(SaveBesideTheAnimation, AReadOfTheSignalStateIsReported) {
#if defined(__SANITIZE_THREAD__)
  const int toolExitCode = test_child::ThreadSanitizerExitCode();
  ASSERT_NE(toolExitCode, 0) << "the sanitizer defaults give no exit code";
  for (const char* mode : {"clean", "read"}) {
    SCOPED_TRACE(mode);
    const bool read = std::string(mode) == "read";
    const test_child::Outcome child =
        test_child::RunTestInChild("SaveBesideTheAnimationChild.PlansAndAsksWhileTheThreadSteps", mode);
    ASSERT_TRUE(child.started) << child.standardError;
    EXPECT_TRUE(test_child::ChildTestPassed(child)) << child.Describe();
    EXPECT_EQ(child.exitCode, read ? toolExitCode : 0) << child.Describe();
    EXPECT_EQ(test_child::Occurrences(child.standardError, "WARNING: ThreadSanitizer: data race") > 0, read)
        << child.Describe();
    EXPECT_EQ(child.standardError.find("ReadTheSignalStateInAQuestion") != std::string::npos, read) << child.Describe();
  }
#else
  GTEST_SKIP() << "a build without ThreadSanitizer";
#endif
}

}  // namespace
