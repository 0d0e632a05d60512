#include <gtest/gtest.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/RunFeedback.h"
#include "platform/TextCodec.h"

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

namespace {

// A part of a run that an exception stopped (an SPSA evaluation refused memory, on a thread of its
// own): the failure is kept without taking memory, passes to the run through Absorb, and reads in
// Chinese, never as the exception's English text.
TEST(RunFeedback, AFailureByAnExceptionReadsInTheUsersWords) {
  struct Case {
    std::exception_ptr error;
    const char* expected;  // UTF-8, in the GBK failure
  };
  const Case cases[] = {
      {std::make_exception_ptr(std::bad_alloc()), "系统未能提供运行所需的内存 (内存不足)"},
      {std::make_exception_ptr(std::length_error("vector::reserve")), "数据量超出了程序能处理的范围"},
      {std::make_exception_ptr(std::runtime_error("parse")), "运行出错而中止 (程序内部出错)"},
      {std::make_exception_ptr(42), "运行出错而中止 (原因不明)"},
  };
  for (const Case& c : cases) {
    CRunFeedback run;
    CRunFeedback standIn;
    standIn.Follow(&run);
    standIn.Fail(c.error);
    EXPECT_TRUE(standIn.ShouldStop());
    standIn.Fail("a later failure");
    run.Absorb(standIn);
    EXPECT_TRUE(run.HasFailed());
    const std::string failure = platform::GbkToUtf8(run.GetFailure());
    EXPECT_NE(failure.find(c.expected), std::string::npos) << failure;
    EXPECT_EQ(failure.find("std::"), std::string::npos) << failure;
    EXPECT_EQ(failure.find("vector::reserve"), std::string::npos) << failure;
    run.Reset();
    EXPECT_EQ(run.GetFailure(), "");
  }
}

}  // namespace
