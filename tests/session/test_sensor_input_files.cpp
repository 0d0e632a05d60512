// The run inputs that pair values with sensors and lane groups by position, after a save gave the
// elements new ids.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netfiles/WriteResult.h"
#include "network/Sensor.h"
#include "platform/TextCodec.h"
#include "session/ObservationTables.h"
#include "session/SensorInputFiles.h"
#include "tests/session/SampleSet.h"

namespace {

// The sensor variances move with their sensors; the OD pairs' and every line without a change keep
// their text, line ends included.
TEST(SensorVariances, FollowTheirSensorsAndLeaveTheOdPairsAlone) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<int> positions;  // position the file was written for -> sensor id now (-1: gone)
    int sensors;                 // now
    std::string expected;
  };
  const Case cases[] = {
      {"the middle sensor deleted", "1 2 3\r\n7 8\r\n", {0, -1, 1}, 2, "1 3\r\n7 8\r\n"},
      {"the last sensor deleted, OD pairs on the same line", "1\t2\t3\t7\t8", {0, 1, -1}, 2, "1\t2\t7\t8"},
      {"sensors over two lines stay on theirs", "1 2\r\n3 4\r\n7\r\n", {0, -1, 1, 2}, 3, "1\r\n3 4\r\n7\r\n"},
      {"a sensor added takes 1, before the OD pairs", "1 2\r\n7 8\r\n", {0, 1}, 3, "1 2 1\r\n7 8\r\n"},
      {"a sensor added after sensors that end a line", "1 2\n7 8\n", {0, 1}, 4, "1 2 1 1\n7 8\n"},
      {"two sensors swapped", "1 2\r\n7\r\n", {1, 0}, 2, "2 1\r\n7\r\n"},
      {"a file shorter than the sensors gains no values", "1 2\r\n", {0, 1, -1, 2}, 3, "1 2\r\n"},
      {"indent, blanks and digits as written", "  1e+06\t100.0625 \r\n1e+05  1e+05\r\n", {-1, 0}, 1,
       "  100.0625 \r\n1e+05  1e+05\r\n"},
      {"nothing changes: nothing moves", "1 2\r\n7 8", {0, 1}, 2, "1 2\r\n7 8"},
  };
  for (const Case& c : cases) {
    std::string followed;
    std::string problem;
    EXPECT_TRUE(session::FollowVariancesText(c.text, c.positions, c.sensors, followed, problem)) << c.name;
    EXPECT_EQ(followed, c.expected) << c.name;
  }
}

// A number among the sensor variances that is not one (the estimator counts it, and a brace group
// counts once) leaves the file as it is: where the variances after it belong cannot be told.
TEST(SensorVariances, WhatIsNoNumberStopsTheFollowing) {
  struct Case {
    const char* name;
    std::string text;
    const char* said;  // in the problem (UTF-8)
  };
  const Case cases[] = {
      {"a word", "1 x 3\r\n7\r\n", "第 1 行: “x”不是数值"},
      {"a brace group", "1\r\n{2 3} 4\r\n", "第 2 行: “{2”不是数值"},
      {"a number and a letter", "1 2 3e\r\n", "“3e”不是数值"},
  };
  for (const Case& c : cases) {
    std::string followed;
    std::string problem;
    EXPECT_FALSE(session::FollowVariancesText(c.text, {0, -1, 1}, 2, followed, problem)) << c.name;
    EXPECT_NE(platform::GbkToUtf8(problem).find(c.said), std::string::npos) << c.name << ": " << platform::GbkToUtf8(problem);
  }
  // Past the sensors' variances the file may hold anything: it is not moved.
  std::string followed;
  std::string problem;
  EXPECT_TRUE(session::FollowVariancesText("1 2 3\r\nx {y}\r\n", {0, -1, 1}, 2, followed, problem));
  EXPECT_EQ(followed, "1 3\r\nx {y}\r\n");
}

// A save works out, before it renumbers anything, the files that follow the numbering it will
// give; a run is told of a file only while the network's ids are ahead of it (a renumbering save
// failed), not while they still pair with it (a sensor deleted, nothing saved yet).
TEST(PositionalSave, FollowsTheNumberingToComeAndTellsRunsOnlyWhenIdsRanAhead) {
  session_test::SampleSet s;
  session::CFiledPositions filed;
  filed.NoteRead(s.network);
  CObservationTables typed;
  s.network.DeleteSensor(s.network.FindSensor(1));
  EXPECT_TRUE(session::MisalignedInputs(s.params(), s.network, filed).empty());
  const session::CPositionalSave planned = session::PlanPositionalSave(s.params(), s.network, filed, typed);
  EXPECT_TRUE(planned.cannotFollow.empty());
  ASSERT_EQ(planned.files.size(), 3u);  // flow.dat, speed.dat, varcov.dat

  // The save renumbered the network, then could not write.
  s.network.RenumberElementIds();
  filed.FollowRenumbering(s.network);
  const std::vector<session::CInputFileProblem> told = session::MisalignedInputs(s.params(), s.network, filed);
  ASSERT_EQ(told.size(), 3u);
  for (const session::CInputFileProblem& file : told)
    EXPECT_NE(platform::GbkToUtf8(file.text).find("其中的数据与检测器不再对应"), std::string::npos) << file.text;

  // The next save writes what the first foresaw.
  const session::CPositionalSave again = session::PlanPositionalSave(s.params(), s.network, filed, typed);
  ASSERT_EQ(again.files.size(), planned.files.size());
  for (std::size_t k = 0; k < again.files.size(); ++k) {
    EXPECT_EQ(again.files[k].path, planned.files[k].path);
    EXPECT_TRUE(again.files[k].bytes == planned.files[k].bytes) << again.files[k].path;
    EXPECT_TRUE(again.files[k].follows);
    ASSERT_TRUE(SaveBytes(again.files[k].path, again.files[k].bytes).ok);
  }
  EXPECT_TRUE(session::FinishPositionalSave(again, s.network, filed, typed).empty());
  EXPECT_TRUE(session::MisalignedInputs(s.params(), s.network, filed).empty());
  EXPECT_TRUE(session::PlanPositionalSave(s.params(), s.network, filed, typed).files.empty());
}

}  // namespace
