/*
 * Checks points in time, intervals and the simulation clock against epoch seconds and against
 * times worked out with the C library. The three suites are aliases of one fixture, which sets the
 * TZ variable before a test and puts it back afterwards, so that local times do not depend on the
 * machine. Clock times fall on today's date, so their expected values are computed when the test
 * runs; calendar texts are compared with fixed numbers. The interval tests build on the time
 * points, and the clock tests on both.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

#include "core/SimClock.h"
#include "core/SimTime.h"
#include "core/TimeInterval.h"
#include "platform/CRand.h"

namespace {

// Pins the time zone for the duration of a test: a zone without daylight saving unless a test
// asks for another.
class TimeZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pointer refers to the environment itself, which setenv may change, so the text is copied
    // before UseZone runs.
    const char* old = std::getenv("TZ");
    hadTz_ = old != nullptr;
    if (hadTz_) oldTz_ = old;
    UseZone("CST-8");
  }
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", oldTz_.c_str(), 1);
    } else {
      // An unset TZ and an empty one are different settings, so a variable that was absent is
      // removed rather than set to "".
      unsetenv("TZ");
    }
    // localtime_r need not look at TZ again by itself; without this call the test's zone could
    // outlast the test.
    tzset();
  }
  // May be called again inside a test: the zone to restore was saved in SetUp, so TearDown still
  // brings back the original one.
  static void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  // Today at a clock time, computed the way the engine defines "today".
  static std::time_t TodayAt(int hour, int minute, int second) {
    // Only the date of now survives; the clock fields are overwritten and mktime carries any
    // excess. Hour 25 becomes 01:00 tomorrow, and 23:59:60 becomes tomorrow's midnight.
    const std::time_t now = std::time(nullptr);
    std::tm f{};
    localtime_r(&now, &f);
    f.tm_hour = hour;
    f.tm_min = minute;
    f.tm_sec = second;
    // Lets mktime decide whether daylight saving applies at the requested time, instead of reusing
    // the flag that holds now.
    f.tm_isdst = -1;
    return std::mktime(&f);
  }

 private:
  bool hadTz_ = false;
  std::string oldTz_;
};

using SimTimeTest = TimeZoneTest;
using TimeIntervalTest = TimeZoneTest;
using SimClockTest = TimeZoneTest;

TEST_F(SimTimeTest, ClockTimeConstructionAndFormats) {
  const CSimTime t(7, 5, 0);
  EXPECT_EQ(t.value, TodayAt(7, 5, 0));
  EXPECT_EQ(t.Format(1), "07:05:00");
  EXPECT_EQ(t.Format(2), "07:05");
  EXPECT_EQ(t.Format(3), "07:05");  // any other mode: hours and minutes
  EXPECT_EQ(t.GetSecondsOfDay(), 25500);
  EXPECT_EQ(t.GetHour(), 7);
  EXPECT_EQ(t.GetMinute(), 5);
  EXPECT_EQ(t.GetSecond(), 0);
}

TEST_F(SimTimeTest, DefaultIsTodaysMidnight) {
  const CSimTime midnight;
  EXPECT_EQ(midnight.value, TodayAt(0, 0, 0));
  // Starts from the epoch, so equality with midnight shows that SetTimeOfDay takes the date from
  // today and not from the value it held.
  CSimTime viaClock(static_cast<std::time_t>(0));
  viaClock.SetTimeOfDay(0, 0, 0);
  EXPECT_EQ(midnight, viaClock);
  EXPECT_LT(midnight, CSimTime(0, 0, 1));
}

TEST_F(SimTimeTest, ParseClockTexts) {
  struct Case {
    const char* text;
    int mode;
    int hour, minute, second;  // normalised onto today's date
  };
  const Case cases[] = {
      {"8:5:3", 1, 8, 5, 3},       {"8::5::3", 1, 8, 5, 3},   {" 08 : 05 : 03 ", 1, 8, 5, 3},
      {"8:5", 2, 8, 5, 0},         {"23:59:60", 1, 24, 0, 0}, {"25:00:00", 1, 25, 0, 0},
      {"8", 1, 8, 0, 0},           // missing fields read as 0
      {"x:7:y", 1, 0, 7, 0},       // fields without digits read as 0
      {"8:5:3", 2, 8, 5, 0},       // mode 2 ignores seconds
  };
  for (const Case& c : cases) {
    // The epoch as the old value makes a parse that kept the previous date fail, since the
    // expected times lie on today's date.
    CSimTime t(static_cast<std::time_t>(0));
    t.Parse(c.text, c.mode);
    EXPECT_EQ(t.value, TodayAt(c.hour, c.minute, c.second)) << c.text << " mode " << c.mode;
  }
  CSimTime tomorrow(static_cast<std::time_t>(0));
  tomorrow.Parse("25:00:00", 1);
  // Hour 25 is carried into the next day: the time of day reads 01:00, 3600 seconds, while the
  // value lies 90000 seconds after today's midnight.
  EXPECT_EQ(tomorrow.GetSecondsOfDay(), 3600);
  EXPECT_EQ(tomorrow.value - TodayAt(0, 0, 0), 86400 + 3600);
}

TEST_F(SimTimeTest, CalendarTexts) {
  struct Case {
    const char* text;
    int mode;
    std::time_t expected;
    const char* formatted;
  };
  // CST-8: local = UTC + 8 h.
  const Case cases[] = {
      {"Wed Jan  2 02:03:55 1980", 0, 315597835, "Wed Jan  2 02:03:55 1980"},
      {"Wed Jan  2 02:03:55 1980", 3, 315597835, "Wed Jan  2 02:03:55 1980"},
      {"Sat Dec 31 23:59:59 2005", 0, 1136044799, "Sat Dec 31 23:59:59 2005"},
      // Month names are case-sensitive: "jan" is month 0, December of the year before.
      {"Wed jan  2 02:03:55 1980", 0, 315597835 - 31 * 86400, "Sun Dec  2 02:03:55 1979"},
  };
  // The text goes in and out again, so both directions are checked. In the "jan" row the weekday
  // comes back as Sun although Wed was read: it follows from the date, not from the text.
  for (const Case& c : cases) {
    CSimTime t(static_cast<std::time_t>(0));
    t.Parse(c.text, c.mode);
    EXPECT_EQ(t.value, c.expected) << c.text;
    EXPECT_EQ(t.Format(0), c.formatted) << c.text;
  }
  const CSimTime t(static_cast<std::time_t>(315597835));
  EXPECT_EQ(t.GetYear(), 1980);
  EXPECT_EQ(t.GetMonth(), 1);
  EXPECT_EQ(t.GetDay(), 2);
  EXPECT_EQ(t.GetSecondsOfDay(), 2 * 3600 + 3 * 60 + 55);
}

// The zone is one hour ahead of UTC in winter and two in summer. Applying today's offset to both
// dates would put one of them an hour off, whatever the season in which the test runs.
TEST_F(SimTimeTest, CalendarTextsRoundTripAcrossDaylightSaving) {
  // Whatever today's season is, a winter and a summer date read back as written.
  UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    const char* text;
    std::time_t expected;
  };
  const Case cases[] = {
      {"Mon Jan  1 12:00:00 2024", 1704106800},  // 11:00 UTC
      {"Mon Jul  1 12:00:00 2024", 1719828000},  // 10:00 UTC
  };
  for (const Case& c : cases) {
    CSimTime t(static_cast<std::time_t>(0));
    t.Parse(c.text, 0);
    EXPECT_EQ(t.value, c.expected) << c.text;
    EXPECT_EQ(t.Format(0), c.text);
    EXPECT_EQ(t.GetSecondsOfDay(), 12 * 3600) << c.text;
  }
}

TEST_F(SimTimeTest, SecondsOfDayAndArithmetic) {
  CSimTime t(static_cast<std::time_t>(0));
  // 90000 is 25 hours, so the value moves on to tomorrow and the formatted clock time wraps to
  // 01:00:00.
  t.SetSecondsOfDay(90000);
  EXPECT_EQ(t.value, TodayAt(25, 0, 0));
  EXPECT_EQ(t.Format(1), "01:00:00");

  // The month counts from 1 and the year is written in full; the call returns the same seconds
  // that it stores.
  EXPECT_EQ(t.SetDateTime(2005, 12, 31, 23, 59, 59), 1136044799);
  EXPECT_EQ(t.value, 1136044799);

  const CSimTime eight(8, 0, 0);
  const CSimTime halfPastSeven(7, 30, 0);
  // A difference is again a CSimTime, but its value is a plain count of seconds, negative when the
  // later time is subtracted from the earlier.
  EXPECT_EQ((eight - halfPastSeven).value, 1800);
  EXPECT_EQ((halfPastSeven - eight).value, -1800);
  EXPECT_TRUE(halfPastSeven < eight);
  EXPECT_TRUE(eight > halfPastSeven);
  EXPECT_TRUE(eight >= eight);
  EXPECT_TRUE(halfPastSeven <= eight);
  EXPECT_FALSE(eight == halfPastSeven);
  // Signed comparison of durations.
  EXPECT_TRUE((halfPastSeven - eight) < CSimTime(static_cast<std::time_t>(0)));

  // The system clock may tick between the two readings, so now is only required not to be earlier.
  const std::time_t before = std::time(nullptr);
  const std::time_t now = t.SetNow();
  EXPECT_GE(now, before);
  EXPECT_EQ(now, t.value);
}

TEST_F(TimeIntervalTest, MapKeysOrderByEndAlone) {
  std::map<CTimeInterval, int> table;
  table[CTimeInterval(0, 60)] = 1;
  // The map finds the key ending at 60 and replaces only the mapped value, so the stored start
  // stays 0 and not 30.
  table[CTimeInterval(30, 60)] = 2;  // same end: same key
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(table.begin()->second, 2);
  EXPECT_EQ(table.begin()->first.GetStartSeconds(), 0);  // the key keeps its first start

  EXPECT_TRUE(CTimeInterval(0, 60) < CTimeInterval(0, 120));
  // 50 is before 60, so this interval comes first although its start is later and lies after its
  // own end.
  EXPECT_TRUE(CTimeInterval(100, 50) < CTimeInterval(0, 60));
  EXPECT_TRUE(CTimeInterval(0, 60) == CTimeInterval(0, 60));
  // Equality looks at both bounds while the order looks at the end alone. These two are unequal,
  // yet neither is less than the other, so a map takes them for one key.
  EXPECT_FALSE(CTimeInterval(0, 60) == CTimeInterval(30, 60));
  EXPECT_FALSE(CTimeInterval(0, 60) < CTimeInterval(30, 60));
  EXPECT_FALSE(CTimeInterval(30, 60) < CTimeInterval(0, 60));
}

TEST_F(TimeIntervalTest, ShiftsAndContainment) {
  const CTimeInterval a(100, 160);
  // Shifts count in lengths of the interval, not in seconds: two lengths of 60 move 100 to 220. An
  // interval of zero length therefore stays where it is.
  EXPECT_EQ(a.Shifted(2), CTimeInterval(220, 280));
  EXPECT_EQ(a.ShiftedBack(1), CTimeInterval(40, 100));
  EXPECT_EQ(a.Next(), CTimeInterval(160, 220));
  EXPECT_EQ(CTimeInterval(5, 5).Shifted(3), CTimeInterval(5, 5));
  EXPECT_EQ(a.GetLength(), 60);
  EXPECT_EQ(a.GetBounds(), (std::pair<std::time_t, std::time_t>(100, 160)));

  EXPECT_TRUE(a.Contains(CSimTime(static_cast<std::time_t>(100))));
  // Both bounds belong to the interval, so 160 lies in this one and also in the one Next() gives.
  EXPECT_TRUE(a.Contains(CSimTime(static_cast<std::time_t>(160))));
  EXPECT_FALSE(a.Contains(CSimTime(static_cast<std::time_t>(161))));
  EXPECT_FALSE(a.Contains(CSimTime(static_cast<std::time_t>(99))));

  const CTimeInterval outer(0, 100);
  EXPECT_TRUE(outer.ContainsInterval(CTimeInterval(0, 100)));
  EXPECT_TRUE(outer.ContainsInterval(CTimeInterval(10, 90)));
  EXPECT_FALSE(outer.ContainsInterval(CTimeInterval(10, 101)));
}

TEST_F(TimeIntervalTest, AlignToGrid) {
  struct Case {
    std::time_t t, origin;
    unsigned int length;
    std::time_t start, end;
  };
  const Case cases[] = {
      {1799, 0, 900, 900, 1800},
      {1800, 0, 900, 1800, 2700},  // on a grid line: the cell after it
      {0, 0, 900, 0, 900},
      {1000, 100, 300, 1000, 1300},
      // Defined results where the grid arithmetic used to divide by zero or wrap around:
      {1234, 0, 0, 1234, 1234},  // zero length: the empty cell at t
      {-1, 0, 900, -900, 0},     // before the origin: the cell before it
      {-900, 0, 900, -900, 0},
      {50, 100, 60, 40, 100},
  };
  // The start is the origin plus the whole number of lengths up to t, rounded down even when
  // negative. For t 50, origin 100 and length 60, -50 / 60 rounds down to -1, which gives 40 to
  // 100.
  for (const Case& c : cases) {
    CTimeInterval cell;
    const std::time_t end =
        cell.AlignToGrid(CSimTime(c.t), CSimTime(c.origin), c.length);
    EXPECT_EQ(cell, CTimeInterval(c.start, c.end)) << "t " << c.t << " length " << c.length;
    EXPECT_EQ(end, c.end);
  }
}

TEST_F(TimeIntervalTest, TextForms) {
  CTimeInterval a;
  // The 300 seconds are taken on each side, so the interval is ten minutes long.
  a.SetAround(CSimTime(8, 0, 0), 300);
  EXPECT_EQ(a.Format(1), "[07:55:00, 08:05:00]");
  EXPECT_EQ(a.Format(2), "[07:55, 08:05]");

  const CTimeInterval calendar(315597835, 315597835 + 60);
  EXPECT_EQ(calendar.Format(7), "[Wed Jan  2 02:03:55 1980, Wed Jan  2 02:04:55 1980]");

  struct Case {
    const char* text;
    int mode;
    std::time_t start, end;
  };
  const Case cases[] = {
      {"[07:00:00, 07:15:00]", 1, TodayAt(7, 0, 0), TodayAt(7, 15, 0)},
      {"[07:00,,07:15]", 2, TodayAt(7, 0, 0), TodayAt(7, 15, 0)},
      {"[Wed Jan  2 02:03:55 1980, Wed Jan  2 02:04:55 1980]", 5, 315597835, 315597895},
      {"[Wed Jan  2 02:03:55 1980, Wed Jan  2 02:04:55 1980]", 0, 315597835, 315597895},
      {"[07:00:00]", 1, TodayAt(7, 0, 0), TodayAt(0, 0, 0)},  // no second field
  };
  // Modes 1 and 2 read clock times, and the other modes used here read calendar texts. A missing
  // second field becomes today's midnight, so the last row ends before it starts and is still
  // accepted.
  for (const Case& c : cases) {
    CTimeInterval parsed;
    parsed.Parse(c.text, c.mode);
    EXPECT_EQ(parsed, CTimeInterval(c.start, c.end)) << c.text;
  }
  CTimeInterval viaSetText;
  viaSetText.SetText("[07:00:00, 07:15:00]");
  EXPECT_EQ(viaSetText.Format(1), "[07:00:00, 07:15:00]");
}

TEST_F(TimeIntervalTest, ContainsTimeOfDayComparesClockTimesOnly) {
  const std::time_t otherDay = 315597835;  // Wed Jan  2 1980, 02:03:55 local
  CTimeInterval night;
  // As seconds of the day the bounds are 3835 and 11035. 02:00:00 is 7200 and lies between them;
  // 03:03:56 is 11036, one past the inclusive end.
  night.SetSeconds(otherDay - 3600, otherDay + 3600);  // 01:03:55 to 03:03:55 in 1980
  EXPECT_TRUE(night.ContainsTimeOfDay(CSimTime(2, 0, 0)));
  EXPECT_TRUE(night.ContainsTimeOfDay(CSimTime(1, 3, 55)));
  EXPECT_FALSE(night.ContainsTimeOfDay(CSimTime(3, 3, 56)));

  CTimeInterval wrapping;
  // Reduced to clock times the bounds are 82800 and 3600. No time of day is at or after the first
  // and also at or before the second, so even 23:30 is outside.
  wrapping.Set(CSimTime(23, 0, 0), CSimTime(25, 0, 0));  // 23:00 to 01:00 of the next day
  EXPECT_FALSE(wrapping.ContainsTimeOfDay(CSimTime(23, 30, 0)));
  EXPECT_FALSE(wrapping.ContainsTimeOfDay(CSimTime(0, 30, 0)));
}

TEST_F(TimeIntervalTest, ConstructionReseedsButCopyingDoesNot) {
  // Two constructions within one second restart the generator at the same seed.
  int first = 0, second = 0;
  // The two draws can be compared only if both constructors ran within the same second, so the
  // loop stops at the first attempt during which the time did not change.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::time_t before = std::time(nullptr);
    CTimeInterval a;
    first = platform::Rand();
    CTimeInterval b(0, 60);
    second = platform::Rand();
    if (std::time(nullptr) == before) break;  // a second boundary fell between: try again
  }
  EXPECT_EQ(first, second);

  platform::Srand(12345);
  const int r1 = platform::Rand();
  const int r2 = platform::Rand();
  platform::Srand(12345);
  EXPECT_EQ(platform::Rand(), r1);
  const CTimeInterval source(0, 60);  // reseeds...
  // Undoes the reseeding by source and draws the first number again. The next draw equals r2 only
  // if neither the copy construction nor the assignment touches the generator.
  platform::Srand(12345);
  EXPECT_EQ(platform::Rand(), r1);
  CTimeInterval copy(source);  // ...a copy does not
  copy = source;
  EXPECT_EQ(platform::Rand(), r2);
}

TEST_F(SimClockTest, NewClockAndIndexes) {
  CSimClock clock;
  EXPECT_EQ(clock.GetStartSeconds(), 0);
  EXPECT_EQ(clock.GetIntervalLength(), 60);
  EXPECT_EQ(clock.GetCurrentIndex(), 1);
  EXPECT_EQ(clock.GetPeriod(), (std::pair<std::time_t, std::time_t>(0, 60)));
  EXPECT_EQ(clock.GetIntervalBounds(1), (std::pair<std::time_t, std::time_t>(0, 60)));
  // Intervals are numbered from 1, so interval 3 begins two lengths after the start, at 120.
  EXPECT_EQ(clock.GetIntervalBounds(3), (std::pair<std::time_t, std::time_t>(120, 180)));

  clock.SetStartSeconds(1000);
  struct Case {
    std::time_t t;
    int index;
  };
  const Case cases[] = {
      {1000, 1}, {1059, 1}, {1060, 2}, {1119, 2}, {1120, 3}, {1179, 3}, {1180, 4},
      // Before the start: the intervals before interval 1, not a wrapped-around number.
      {999, 0},  {940, 0},  {939, -1},
  };
  // Here a boundary belongs to the interval that begins on it: 1060 gives 2. Before the start the
  // division rounds down: 939 is 61 seconds early, which is -2 lengths and so index -1.
  for (const Case& c : cases) EXPECT_EQ(clock.GetIndexOfTime(c.t), c.index) << c.t;
  EXPECT_EQ(clock.GetCurrentIndex(), 1);  // looking up does not move the clock
  clock.SetCurrentIndexByTime(1119);
  EXPECT_EQ(clock.GetCurrentIndex(), 2);
  EXPECT_EQ(clock.GetIntervalBounds(0), (std::pair<std::time_t, std::time_t>(940, 1000)));

  // A zero or negative length gives interval 1 instead of a division by zero.
  clock.SetIntervalLength(0);
  EXPECT_EQ(clock.GetIndexOfTime(5000), 1);
  clock.SetIntervalLength(-60);
  EXPECT_EQ(clock.GetIndexOfTime(5000), 1);
}

TEST_F(SimClockTest, TextsAndAssign) {
  CSimClock clock;
  clock.SetStartText("07:00:00");
  EXPECT_EQ(clock.GetStartSeconds(), TodayAt(7, 0, 0));
  EXPECT_EQ(clock.GetStartText(), "07:00:00");
  clock.SetIntervalLength(300);
  EXPECT_EQ(clock.GetIntervalText(2), "[07:05:00, 07:10:00]");
  // 07:10:00 is 600 seconds after the start, two full lengths of 300, so it opens interval 3
  // rather than closing interval 2.
  clock.SetCurrentIndexByText("07:10:00");
  EXPECT_EQ(clock.GetCurrentIndex(), 3);
  clock.SetPeriodText("[07:00:00, 07:15:00]");
  EXPECT_EQ(clock.GetPeriodText(), "[07:00:00, 07:15:00]");

  CSimClock copy;
  // Assign carries over the start, the length, the current index and the period, so the interval
  // texts, which depend on start and length, agree as well.
  copy.Assign(clock);
  EXPECT_EQ(copy.GetStartSeconds(), clock.GetStartSeconds());
  EXPECT_EQ(copy.GetIntervalLength(), 300);
  EXPECT_EQ(copy.GetCurrentIndex(), 3);
  EXPECT_EQ(copy.GetPeriod(), clock.GetPeriod());
  EXPECT_EQ(copy.GetIntervalText(2), clock.GetIntervalText(2));

  clock.SetStartTime(CSimTime(8, 0, 0));
  // The period is held apart from the start and the interval length: this one fits neither, is
  // returned unchanged, and leaves the start at 08:00:00.
  clock.SetPeriod({1, 2});
  EXPECT_EQ(clock.GetStartText(), "08:00:00");
  EXPECT_EQ(clock.GetPeriod(), (std::pair<std::time_t, std::time_t>(1, 2)));
}

}  // namespace
