// The run inputs that pair values with sensors and lane groups by position, after a save gave the
// elements new ids.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "dtainput/DtaParams.h"
#include "session/SensorInputFiles.h"
#include "tests/support/TempFiles.h"

namespace {

using session::CPositionRenumbering;

// Old positions 0 .. oldCount - 1 to their new ones as the table gives them (missing: gone).
CPositionRenumbering Renumbering(int oldCount, int newCount, std::map<int, int> moves) {
  CPositionRenumbering r;
  r.oldCount = oldCount;
  r.newCount = newCount;
  r.map = [moves](int old) {
    const auto it = moves.find(old);
    return it == moves.end() ? -1 : it->second;
  };
  return r;
}

// The text comes back with "\n" line ends (the file is written with CR LF).
TEST(SensorVariances, FollowTheirSensorsAndLeaveTheOdPairsAlone) {
  struct Case {
    const char* name;
    std::string text;
    CPositionRenumbering sensors;
    std::string expected;
  };
  const Case cases[] = {
      {"the middle sensor deleted", "1 2 3\r\n7 8\r\n", Renumbering(3, 2, {{0, 0}, {2, 1}}), "1 3\n7 8\n"},
      {"the last sensor deleted, OD pairs on the same line", "1\t2\t3\t7\t8", Renumbering(3, 2, {{0, 0}, {1, 1}}),
       "1\t2\t7\t8"},
      {"sensors over two lines", "1 2\r\n3 4\r\n7\r\n", Renumbering(4, 3, {{0, 0}, {2, 1}, {3, 2}}), "1 3\n4\n7\n"},
      {"a sensor added takes 1, before the OD pairs", "1 2\r\n7 8\r\n", Renumbering(2, 3, {{0, 0}, {1, 1}}),
       "1 2 1\n7 8\n"},
      {"two sensors swapped", "1 2\r\n7\r\n", Renumbering(2, 2, {{0, 1}, {1, 0}}), "2 1\n7\n"},
      {"a file shorter than the sensors gains no values", "1 2\r\n", Renumbering(4, 3, {{0, 0}, {1, 1}, {3, 2}}),
       "1 2\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(session::RenumberVariancesText(c.text, c.sensors), c.expected) << c.name;
}

// The observation files of the input folder follow the renumbering; one that cannot be read whole
// stays as it is and is named; a folder without the files is no problem.
TEST(SensorInputFiles, RewrittenOrNamed) {
  test_files::TempFolder dir("sensorinputs");
  CDtaParams params;
  params.SetDirectories(dir.Path("net.dat"));
  const std::string flows = "25200\r\n{\r\n\t0\t1\t10\r\n\t1\t1\t11\r\n\t2\t1\t12\r\n}\r\n";
  const std::string broken = "25200\r\n{\r\n\t0\t1\t3.5\r\n\t1\t1\t";
  dir.Write("flow.dat", flows);
  dir.Write("speed.dat", broken);
  dir.Write("est_lg_flow.dat", "25200\r\n{\r\n\t0\t1\t5\r\n\t1\t1\t6\r\n}\r\n");
  const CPositionRenumbering sensors = Renumbering(3, 2, {{0, 0}, {2, 1}});
  const CPositionRenumbering groups = Renumbering(2, 2, {{0, 1}, {1, 0}});
  const CWriteResult result = session::RenumberPositionalInputs(params, sensors, groups, false);
  EXPECT_EQ(test_files::ReadBytes(dir.Path("flow.dat")), "25200\r\n{\r\n\t0\t1\t10\r\n\t1\t1\t12\r\n}\r\n");
  EXPECT_EQ(test_files::ReadBytes(dir.Path("est_lg_flow.dat")), "25200\r\n{\r\n\t0\t1\t6\r\n\t1\t1\t5\r\n}\r\n");
  EXPECT_EQ(test_files::ReadBytes(dir.Path("speed.dat")), broken);
  EXPECT_FALSE(result.ok);
  ASSERT_EQ(result.problems.size(), 1u);
  EXPECT_EQ(result.problems[0].file, dir.Path("speed.dat"));

  // The caller writes flows and speeds from what it holds; nothing to do for an identity.
  dir.Write("flow.dat", flows);
  EXPECT_TRUE(session::RenumberPositionalInputs(params, sensors, Renumbering(2, 3, {{0, 0}, {1, 1}}), true).ok);
  EXPECT_EQ(test_files::ReadBytes(dir.Path("flow.dat")), flows);

  test_files::TempFolder empty("sensorinputs-empty");
  params.SetDirectories(empty.Path("net.dat"));
  EXPECT_TRUE(session::RenumberPositionalInputs(params, sensors, groups, false).ok);
}

}  // namespace
