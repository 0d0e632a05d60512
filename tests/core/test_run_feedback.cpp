#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/RunFeedback.h"

namespace {

TEST(RunFeedback, DoneNeverPassesAPositiveTotalAndResetReturnsToIdle) {
  CRunFeedback feedback;
  feedback.Begin(3);
  for (int i = 0; i < 5; ++i) feedback.Advance();
  EXPECT_EQ(feedback.GetDone(), 3);
  feedback.Begin(0);  // total unknown: counts freely
  feedback.Advance(4);
  EXPECT_EQ(feedback.GetDone(), 4);
  feedback.RequestCancel();
  feedback.Fail("disk full");
  feedback.Reset();
  EXPECT_EQ(feedback.GetDone(), 0);
  EXPECT_FALSE(feedback.ShouldStop());
  EXPECT_TRUE(feedback.GetFailure().empty());
}

TEST(RunFeedback, TheFirstFailureStopsTheTaskAndIsKept) {
  CRunFeedback feedback;
  EXPECT_FALSE(ShouldStop(&feedback));
  EXPECT_FALSE(ShouldStop(nullptr));
  feedback.Fail("first");
  feedback.Fail("second");
  EXPECT_TRUE(feedback.ShouldStop());
  EXPECT_EQ(feedback.GetFailure(), "first");
  const auto kept = feedback.TakeMessages();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1].text, "second");
  EXPECT_EQ(kept[0].severity, CRunFeedback::Severity::kError);
  EXPECT_TRUE(feedback.TakeMessages().empty());
}

TEST(RunFeedback, ASinkGetsTheMessagesAndAHookCanCancelAtACount) {
  CRunFeedback feedback;
  std::vector<std::string> seen;
  feedback.SetMessageSink([&](const CRunFeedback::Message& m) { seen.push_back(m.text); });
  feedback.SetProgressHook([&](int done, int) {
    if (done == 2) feedback.RequestCancel();
  });
  feedback.Begin(8);
  int steps = 0;
  while (!feedback.ShouldStop()) {
    feedback.Advance();
    ++steps;
  }
  EXPECT_EQ(steps, 2);
  feedback.Warn("3 demand rows name zones that do not exist");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(feedback.TakeMessages().empty());
}

TEST(RunFeedback, CountsFromSeveralThreadsAddUp) {
  CRunFeedback feedback;
  feedback.Begin(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) feedback.Advance();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(feedback.GetDone(), 4000);
}

}  // namespace

// A stand-in (one part of a task on another thread) stops with the feedback it follows, and what
// it kept is passed on once: its messages in order, then its failure, unless the run already had
// one of its own.
TEST(RunFeedback, AStandInStopsWithItsLeaderAndPassesOnWhatItKept) {
  CRunFeedback run;
  std::vector<std::string> seen;
  run.SetMessageSink([&](const CRunFeedback::Message& m) { seen.push_back(m.text); });
  CRunFeedback first;
  CRunFeedback second;
  first.Follow(&run);
  second.Follow(&first);
  first.Warn("a zone without demand");
  first.Fail("disk full");
  EXPECT_TRUE(second.ShouldStop());
  EXPECT_FALSE(run.ShouldStop());
  second.Fail("out of memory");
  run.Absorb(first);
  run.Absorb(second);
  EXPECT_EQ(seen, (std::vector<std::string>{"a zone without demand", "disk full", "out of memory"}));
  EXPECT_EQ(run.GetFailure(), "disk full");
  EXPECT_TRUE(run.ShouldStop());

  CRunFeedback other;
  CRunFeedback standIn;
  standIn.Follow(&other);
  EXPECT_FALSE(standIn.ShouldStop());
  other.RequestCancel();
  EXPECT_TRUE(standIn.ShouldStop());
  EXPECT_FALSE(standIn.IsCancelRequested());
}
