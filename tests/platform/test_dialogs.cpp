/*
 * Checks how questions to the user are answered without a window. platform::UserDialogs() gives
 * the implementation in force: a silent one that answers at once with defaults, or a scripted one
 * while a ScopedUserDialogs keeps it installed. A script must be given its replies before the
 * questions arrive; it logs each question, answered or not, and throws Unscripted when the next
 * reply is absent or of another kind. Texts pass through the interface in GBK, so the tests
 * convert to or from UTF-8.
 */
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "platform/UserDialogs.h"

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

namespace {

using platform::IUserDialogs;
using platform::ScriptedUserDialogs;

TEST(UserDialogs, SilentDefaultAnswersTheDefaultButton) {
  IUserDialogs& dialogs = platform::UserDialogs();
  // Each answer follows from the flags: the first button of the set unless a kDefaultButton flag
  // moves the default. Yes/No gives Yes, with kDefaultButton2 it gives No, and Yes/No/Cancel with
  // kDefaultButton3 gives Cancel.
  struct Case {
    unsigned flags;
    int answer;
  } cases[] = {
      {IUserDialogs::kOk | IUserDialogs::kIconWarning, IUserDialogs::kIdOk},
      {IUserDialogs::kOkCancel, IUserDialogs::kIdOk},
      {IUserDialogs::kYesNo | IUserDialogs::kIconQuestion, IUserDialogs::kIdYes},
      {IUserDialogs::kYesNo | IUserDialogs::kDefaultButton2, IUserDialogs::kIdNo},
      {IUserDialogs::kYesNoCancel | IUserDialogs::kDefaultButton3, IUserDialogs::kIdCancel},
      {IUserDialogs::kRetryCancel, IUserDialogs::kIdRetry},
  };
  for (const Case& c : cases) EXPECT_EQ(dialogs.MessageBox("text", "caption", c.flags), c.answer) << c.flags;
  const std::vector<int> ids{3, 7};
  // With no button to fall back on, the silent chooser declines: false with id -1, even though
  // candidates were offered.
  EXPECT_EQ(dialogs.ChooseElement("node", ids), (IUserDialogs::ElementChoice{false, -1}));
  EXPECT_EQ(dialogs.SelectIntersection(-1), IUserDialogs::kNoIntersection);
  dialogs.Beep(1000, 60);  // silent
}

// The empty kind gets the segment caption, so callers that pass no kind still show a title.
TEST(UserDialogs, ChooserCaptionFollowsTheKind) {
  EXPECT_EQ(platform::GbkToUtf8(IUserDialogs::ElementChooserCaption("node")), "节点选择");
  EXPECT_EQ(platform::GbkToUtf8(IUserDialogs::ElementChooserCaption("segment")), "节段选择");
  EXPECT_EQ(platform::GbkToUtf8(IUserDialogs::ElementChooserCaption("")), "节段选择");
}

TEST(ScriptedUserDialogs, AnswersInOrderAndLogsEveryQuestion) {
  ScriptedUserDialogs script;
  {
    // The inner block bounds the installation, while the script is declared outside it so that its
    // log can still be read once the silent implementation has returned.
    platform::ScopedUserDialogs installed(script);
    // Replies are used up in the order they are queued, so these three must match the order of the
    // questions below.
    script.ReplyMessageBox(IUserDialogs::kIdNo);
    script.ReplyChooseElement(true, 7);
    script.ReplySelectIntersection(IUserDialogs::kSecondIntersection);

    IUserDialogs& dialogs = platform::UserDialogs();
    const std::string text = platform::Utf8ToGbk("要删除网络中所有已添加的车道连接,并生成默认的车道连接吗?");
    const std::string caption = platform::Utf8ToGbk("请注意");
    EXPECT_EQ(dialogs.MessageBox(text, caption, IUserDialogs::kYesNo | IUserDialogs::kIconQuestion),
              IUserDialogs::kIdNo);
    // A beep needs no reply but is logged, which is why three replies lead to four log entries.
    dialogs.Beep(1000, 100);
    const std::vector<int> ids{3, 7};
    EXPECT_EQ(dialogs.ChooseElement("node", ids), (IUserDialogs::ElementChoice{true, 7}));
    EXPECT_EQ(dialogs.SelectIntersection(IUserDialogs::kSingleCandidatePreset), IUserDialogs::kSecondIntersection);
    EXPECT_EQ(script.PendingReplies(), 0u);

    std::vector<ScriptedUserDialogs::Entry> log = script.Log();
    // ASSERT rather than EXPECT, because the indexing below would run past the end of a shorter
    // log.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].kind, ScriptedUserDialogs::Kind::MessageBox);
    EXPECT_EQ(log[0].text, text);
    EXPECT_EQ(log[0].caption, caption);
    EXPECT_EQ(log[0].flags, IUserDialogs::kYesNo | IUserDialogs::kIconQuestion);
    EXPECT_EQ(log[1].kind, ScriptedUserDialogs::Kind::Beep);
    EXPECT_EQ(log[1].frequencyHz, 1000);
    EXPECT_EQ(log[1].durationMs, 100);
    EXPECT_EQ(log[2].elementKind, "node");
    EXPECT_EQ(log[2].caption, IUserDialogs::ElementChooserCaption("node"));
    EXPECT_EQ(log[2].candidates, ids);
    EXPECT_EQ(log[3].preset, IUserDialogs::kSingleCandidatePreset);
  }
  // The silent implementation is back.
  EXPECT_EQ(platform::UserDialogs().SelectIntersection(0), IUserDialogs::kNoIntersection);
  // Still four: the question just asked went to the silent implementation and not to the script.
  EXPECT_EQ(script.Log().size(), 4u);
}

TEST(ScriptedUserDialogs, FailsClearlyOnAnUnscriptedQuestion) {
  ScriptedUserDialogs script;
  const std::vector<int> ids{4, 9};
  try {
    script.ChooseElement("segment", ids);
    FAIL() << "an unscripted question must throw";
  } catch (const ScriptedUserDialogs::Unscripted& e) {
    EXPECT_STREQ(e.what(), "ScriptedUserDialogs: no scripted reply for the element chooser for \"segment\" "
                           "with candidates [4 9]");
  }
  script.ReplyChooseElement(true, 4);
  try {
    // The texts go in as GBK and come out of what() as UTF-8. The queued element choice does not
    // fit a message box, so the call throws instead of answering with it.
    script.MessageBox(platform::Utf8ToGbk("网络文件路径名为空!"), platform::Utf8ToGbk("提示"), IUserDialogs::kOk);
    FAIL() << "a question of another kind must throw";
  } catch (const ScriptedUserDialogs::Unscripted& e) {
    EXPECT_STREQ(e.what(), "ScriptedUserDialogs: the message box \"网络文件路径名为空!\" (caption \"提示\", "
                           "flags 0x0) arrived while an element choice was scripted next");
  }
  EXPECT_EQ(script.PendingReplies(), 1u);  // the reply is kept for its own question
  EXPECT_EQ(script.Log().size(), 2u);      // unanswered questions are logged too
}

TEST(UserDialogs, TimeRangeOpensAtTheCurrentHourAndEnterConfirmsIt) {
  std::tm at{};
  // tm_year counts from 1900 and tm_mon from zero, so this is 1 March 2026, 14:37:12 local time.
  at.tm_year = 2026 - 1900;
  at.tm_mon = 2;
  at.tm_mday = 1;
  at.tm_hour = 14;
  at.tm_min = 37;
  at.tm_sec = 12;
  // A negative value leaves it to mktime to work out whether daylight saving applies.
  at.tm_isdst = -1;
  const std::time_t now = std::mktime(&at);
  const IUserDialogs::StatTimeRange initial = IUserDialogs::InitialStatTimeRange(now);
  EXPECT_FALSE(initial.ok);
  // The start is cut back to the full hour: 37 * 60 + 12 = 2232 seconds before now, which is
  // 14:00:00. The date goes back a further 14 hours to midnight.
  EXPECT_EQ(initial.start, now - 37 * 60 - 12);
  EXPECT_EQ(initial.end, initial.start);
  EXPECT_EQ(initial.date, now - (14 * 3600 + 37 * 60 + 12));
  EXPECT_EQ(initial.minutes, 15);

  IUserDialogs::StatTimeRange answer = platform::UserDialogs().RequestStatTimeRange(initial);
  EXPECT_TRUE(answer.ok);
  // Confirming may change nothing but ok, so that field is cleared before the whole range is
  // compared.
  answer.ok = false;
  EXPECT_EQ(answer, initial);
  // Enter cannot confirm a period out of bounds: the silent answer keeps it within them.
  IUserDialogs::StatTimeRange tooShort = initial;
  tooShort.minutes = 4;
  EXPECT_EQ(platform::UserDialogs().RequestStatTimeRange(tooShort).minutes, IUserDialogs::kMinStatPeriod);
  tooShort.minutes = 601;
  EXPECT_EQ(platform::UserDialogs().RequestStatTimeRange(tooShort).minutes, IUserDialogs::kMaxStatPeriod);
}

TEST(ScriptedUserDialogs, TimeRangeAnswersAsScriptedAndLogsWhatItShowed) {
  ScriptedUserDialogs script;
  IUserDialogs::StatTimeRange initial;
  initial.date = 1000;
  initial.start = 2000;
  initial.end = 2000;
  IUserDialogs::StatTimeRange cancel;  // ok clear
  // From 2000 to 9200 is 7200 seconds, or four periods of 30 minutes.
  IUserDialogs::StatTimeRange chosen{true, 1000, 2000, 9200, 30};
  script.ReplyStatTimeRange(chosen);
  script.ReplyStatTimeRange(cancel);
  EXPECT_EQ(script.RequestStatTimeRange(initial), chosen);
  EXPECT_FALSE(script.RequestStatTimeRange(initial).ok);
  const std::vector<ScriptedUserDialogs::Entry> log = script.Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].kind, ScriptedUserDialogs::Kind::StatTimeRange);
  // The log keeps the range the dialog was opened with, not the one chosen in it.
  EXPECT_EQ(log[0].range, initial);
  try {
    // Both replies are used up, so a third request throws. The 15 minutes in its message are the
    // default of StatTimeRange, as this test never sets them on initial.
    script.RequestStatTimeRange(initial);
    FAIL() << "an unscripted question must throw";
  } catch (const ScriptedUserDialogs::Unscripted& e) {
    EXPECT_STREQ(e.what(), "ScriptedUserDialogs: no scripted reply for the time-range dialog opened at 2000 to 2000 "
                           "(15 min)");
  }
}

}  // namespace
