// Every trip the demand asks for departs and arrives, is still on the road when the run ends, or
// is named: each kind of run that generates packets keeps the count.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/RunFeedback.h"
#include "platform/CLocale.h"
#include "platform/TextCodec.h"
#include "session/SimulationTasks.h"
#include "session/TaskRunner.h"
#include "tests/session/SampleSet.h"
#include "tests/support/TempFiles.h"

namespace {

using session_test::SampleSet;

// The run kinds that generate packets. The animations are prepared and stepped to the end of
// their period, the internal demand's cut to half an hour.
constexpr int kInternalDemand = -1;

struct RunKind {
  const char* name;
  int code;
  bool historical;  // its packets are the historical demand's, each drawn once
  bool estimated;   // its demand is the estimation's, which need not ask for every pair
};

const RunKind kRuns[] = {
    {"仿真数据输出-Corvane格式", session::kTaskSimulationOutput, true, false},
    {"仿真数据输出-Matlab格式", session::kTaskMatlabOutput, true, false},
    {"动画-历史OD加载", session::kTaskHistoricalAnimation, true, false},
    {"动画-内部OD加载", kInternalDemand, false, false},
    {"实时交通估计与预测", session::kTaskEstimationPrediction, false, true},
    {"实时交通估计与预测-在线参数校正", session::kTaskEstimationOnline, false, true},
    {"离线参数标定-RLS", session::kTaskRlsCalibration, false, true},
    {"离线参数标定-SPSA", session::kTaskSpsaCalibration, false, false},
    {"分时段区域配时参数随机优化", session::kTaskAreaSignalOptimisation, false, false},
};

// The run's trips and its line (GBK); the animations' once their period is over.
struct Ran {
  std::optional<CTripTally> trips;
  std::string line;
  int packetIds = 0;  // ids the generator used: one per trip it drew
};

Ran RunKindOn(SampleSet& s, const RunKind& kind) {
  Ran ran;
  CRunFeedback feedback;
  if (kind.code == session::kTaskHistoricalAnimation || kind.code == kInternalDemand) {
    const int animation = kind.code == kInternalDemand ? session::kAnimateInternalOd : session::kAnimateHistoricalOd;
    const session::CTaskResult prepared = session::PrepareAnimation(s.set, animation, &feedback);
    EXPECT_TRUE(prepared.Completed()) << prepared.message;
    if (!prepared.Completed()) return ran;
    ran.line = prepared.details;
    if (kind.code == kInternalDemand) s.set.UpdateCount = 90;
    s.set.Animating = true;
    int steps = 0;
    while (session::AnimationStep(s.set, kind.code) != session::AnimationTick::kEnded && ++steps < 100000) {
    }
    ran.trips = s.set.AnimationEnd;
  } else {
    session::CAreaSignalSettings area;
    area.PiChoice = CEstimationController::kPiQueueLength;
    const session::CTaskResult result = session::RunTask(kind.code, s.set, feedback, area);
    EXPECT_TRUE(result.Completed()) << result.message;
    ran.trips = result.trips;
    ran.line = result.details;
  }
  ran.packetIds = s.generator().GetNextPacketId();
  return ran;
}

std::string Counted(const CTripTally& t) {
  return platform::FormatC("loaded %llu, arrived %llu, in the network %llu, waiting %llu, unserved %llu, "
                           "without a path %llu, dropped %llu",
                           static_cast<unsigned long long>(t.loaded), static_cast<unsigned long long>(t.arrived),
                           static_cast<unsigned long long>(t.inNetwork), static_cast<unsigned long long>(t.waiting),
                           static_cast<unsigned long long>(t.unserved), static_cast<unsigned long long>(t.withoutPath),
                           static_cast<unsigned long long>(t.dropped));
}

// On the sample (half an hour, two SPSA iterations), whose zone 0 holds node 8 with a link out
// and none in and zone 1 node 11 with a link in and none out, and on the sample with node 0 out of
// zone 0, which leaves node 8 alone there: no node serves the trips into zone 0 then, and the load
// names them. Every run's trips add up; no packet waits at its loader for want of a path (the
// internal demand's draws that have none make no packet and are named as it is prepared); the
// runs of the historical demand draw every trip of it once; and the run's line says what is on
// the road at its end and what was named.
TEST(TripTally, EveryRunAccountsForEveryTrip) {
  std::string params = test_files::ReadBytes(session_test::SampleFolder() / "dtaParam.dat");
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"StopSimulation = 09:00:00", "StopSimulation = 07:30:00"},
                                 {"MaxSPSAIter = 100", "MaxSPSAIter = 2"}})
    params.replace(params.find(from), from.size(), to);
  std::string reduced = test_files::ReadBytes(session_test::SampleFolder() / "sample.dat");
  const std::string node0 = "\t0\t20\t0\t0}";
  ASSERT_NE(reduced.find(node0), std::string::npos);
  reduced.replace(reduced.find(node0), node0.size(), "\t-1\t20\t0\t0}");
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    bool unserved;  // some pair with demand has no node that serves it
  } networks[] = {
      {"the sample", {{"dtaParam.dat", params}}, false},
      {"zone 0 of node 8 alone", {{"dtaParam.dat", params}, {"sample.dat", reduced}}, true},
  };
  for (const auto& network : networks) {
    for (const RunKind& kind : kRuns) {
      SCOPED_TRACE(std::string(network.name) + ", " + kind.name);
      SampleSet s(network.files, false);
      const Ran ran = RunKindOn(s, kind);
      ASSERT_TRUE(ran.trips.has_value());
      const CTripTally& t = *ran.trips;
      const std::string line = platform::GbkToUtf8(ran.line);
      EXPECT_TRUE(t.Holds()) << Counted(t);
      EXPECT_GT(t.arrived, 0u) << Counted(t);
      if (kind.code == kInternalDemand) {
        EXPECT_EQ(t.unserved, 0u);
        EXPECT_GT(t.withoutPath, 0u);
        EXPECT_NE(line.find(platform::FormatC("内部需求中有 %llu 辆车的起点没有通往其终点的路径",
                                              static_cast<unsigned long long>(t.withoutPath))),
                  std::string::npos)
            << line;
        continue;
      }
      EXPECT_EQ(t.withoutPath, 0u) << Counted(t);
      if (kind.historical) {
        EXPECT_EQ(t.loaded, static_cast<std::uint64_t>(ran.packetIds)) << Counted(t);
      }
      if (!kind.estimated) {
        EXPECT_EQ(t.unserved > 0, network.unserved) << Counted(t);
      }
      EXPECT_EQ(line.find("起终点小区之间没有路径的OD对: ") != std::string::npos, network.unserved) << line;
      if (kind.code == session::kTaskHistoricalAnimation) continue;  // its end is told by the window
      const auto says = [&](const char* what, std::uint64_t n) {
        return line.find(platform::FormatC(what, static_cast<unsigned long long>(n))) != std::string::npos;
      };
      EXPECT_EQ(says("仍在路上 %llu 辆", t.OnRoad()), t.OnRoad() > 0) << line;
      EXPECT_EQ(says("没有出发 %llu 辆", t.Named()), t.Named() > 0) << line;
    }
  }
}

}  // namespace
