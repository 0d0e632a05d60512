// The tool on the sample: examples/sample/toll holds the station table of the sample network's
// expressway and a synthetic day of records (examples/sample/toll/make_records.py); the
// morning peak 07:00 to 09:00 in 15-minute slices is turned into every output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TollTestSupport.h"
#include "dtainput/DtaParams.h"
#include "netfiles/NetworkFileReader.h"
#include "network/TrafficNetwork.h"
#include "paths/PathTable.h"
#include "paths/RoutingGraph.h"
#include "platform/ScriptedUserDialogs.h"
#include "tollod/TollStationOD.h"
#include "tests/support/ScopedUserSettings.h"

namespace {

namespace fs = std::filesystem;
using toll_test::Gbk;

std::string SampleFolder() {
  const char* source = std::getenv("CORVANE_SOURCE_DIR");
  return std::string(source ? source : ".") + "/examples/sample";
}

std::vector<std::string> Lines(const std::string& utf8) {
  std::vector<std::string> lines;
  std::istringstream in(utf8);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class TollSample : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"tollName.dat", "records.txt"})
      fs::copy_file(SampleFolder() + "/toll/" + name, dir_.Path(name));
    const CReadResult read = ReadNetworkFile(network_, SampleFolder() + "/sample.dat");
    ASSERT_TRUE(read.IsWhole());
    // The path table holds the paths towards the stations (paths.dat goes to the run's folder).
    params_.InputDirectory = dir_.Folder();
    params_.OutputDirectory = dir_.Folder();
    ASSERT_TRUE(graph_.Build());
    paths_.SetInputs(&params_, nullptr, &graph_, nullptr);
    paths_.GenerateForDestinations({8, 9, 10, 11});
  }

  // The command as the document runs it.
  void RunCommand() {
    platform::ScopedUserDialogs installed(dialogs_);
    platform::IUserDialogs::StatTimeRange range;
    range.date = toll_test::LocalTime(2026, 3, 2, 0, 0);
    range.start = toll_test::LocalTime(2026, 3, 2, 7, 0);
    range.end = toll_test::LocalTime(2026, 3, 2, 9, 0);
    range.minutes = 15;
    tool_.SetTimeSlices(range);
    tool_.ReadTollStationNames(dir_.Folder());
    tool_.GetStationNames(stationNames_);
    tool_.SetContext(&params_, &network_, &paths_);
    ASSERT_TRUE(tool_.ReadTollVehicleRecords(dir_.Path("records.txt"), true));
    written_ = tool_.WriteOdForMatlab(dir_.Path("tollOD.dat"));
  }

  test_settings::ScopedUserSettings settings_;
  toll_test::TempFolder dir_;
  CTrafficNetwork network_;
  CDtaParams params_;
  CRoutingGraph graph_{&network_};
  CPathTable paths_;
  platform::ScriptedUserDialogs dialogs_;
  CTollStationOD tool_;
  std::vector<std::string> stationNames_;
  CWriteResult written_;
};

TEST_F(TollSample, TheMorningPeakBecomesOdMatricesRampFlowsAndTravelTimes) {
  RunCommand();
  ASSERT_TRUE(written_.ok) << written_.ErrorText();

  EXPECT_EQ(stationNames_, (std::vector<std::string>{Gbk("京沪高速西"), Gbk("解放路入口汇入点"),
                                                     Gbk("建设路出口分流点"), Gbk("京沪高速东")}));
  // Every station is a main-line node of the sample network.
  const std::map<std::string, int> nodes{{Gbk("京沪高速西"), 8}, {Gbk("解放路入口汇入点"), 9},
                                         {Gbk("建设路出口分流点"), 10}, {Gbk("京沪高速东"), 11}};
  EXPECT_EQ(tool_.StationNodes(), nodes);

  // Two comment lines, two records naming one station twice, three of impossible durations.
  TollReadSummary summary;
  summary.lines = 1481;
  summary.recordLines = 1479;
  summary.sameStation = 2;
  summary.badDuration = 3;
  summary.kept = 1474;
  EXPECT_EQ(tool_.GetReadSummary(), summary);
  EXPECT_EQ(tool_.GetUnknownStations(), (std::vector<TollUnknownStation>{{Gbk("京沪高速北"), 3}}));
  int beeps = 0;
  for (const auto& entry : dialogs_.Log()) beeps += entry.kind == platform::ScriptedUserDialogs::Kind::Beep;
  EXPECT_EQ(beeps, 1);

  const std::vector<std::string> od = Lines(toll_test::ReadUtf8(dir_.Path("tollOD.dat")));
  ASSERT_EQ(od.size(), 6u + 8 * 15);
  EXPECT_EQ(od[4], "# time span: [Mon Mar  2 07:00:00 2026, Mon Mar  2 09:00:00 2026]");
  EXPECT_EQ(od[6], "25200 0 1.0");
  EXPECT_EQ(od[8], "\t{0 1 6}");
  EXPECT_EQ(od[6 + 7 * 15], "31500 0 1.0");

  const std::vector<std::string> matlab = Lines(toll_test::ReadUtf8(dir_.Path("od_for_matlab.dat")));
  ASSERT_EQ(matlab.size(), 8u);
  EXPECT_EQ(matlab[0], "6\t6\t8\t0\t4\t4\t0\t0\t2\t0\t0\t0");
  int total = 0;
  for (const std::string& line : matlab) {
    std::istringstream counts(line);
    for (int n; counts >> n;) total += n;
  }
  EXPECT_EQ(total, 287) << "trips entering 07:00 to 09:00 between known stations";

  const std::vector<std::string> on = Lines(toll_test::ReadUtf8(dir_.Path("onRampFlow.dat")));
  const std::vector<std::string> off = Lines(toll_test::ReadUtf8(dir_.Path("offRampFlow.dat")));
  ASSERT_EQ(on.size(), 8u);
  ASSERT_EQ(off.size(), 8u);
  EXPECT_EQ(on[0], "25200\t20\t8\t2\t0");
  EXPECT_EQ(off[0], "25200\t0\t4\t11\t12");
  EXPECT_EQ(on[7], "31500\t31\t14\t1\t0");

  // The slow 876 m trip of 400 s at 07:10 is part of the plain mean.
  const std::vector<std::string> between = Lines(toll_test::ReadUtf8(dir_.Path("tt_between_ramps.dat")));
  ASSERT_EQ(between.size(), 8u);
  EXPECT_EQ(between[0], "25200\t106.33\t40.50\t45.50");
  EXPECT_EQ(between[2], "27000\t54.33\t37.67\t34.20");

  // Over the paths of the sample network the 400 s trip is too slow and the 5 s one too fast.
  const std::vector<std::string> average = Lines(toll_test::ReadUtf8(dir_.Path("avg_tt.dat")));
  ASSERT_EQ(average.size(), 8u);
  EXPECT_EQ(average[0], "25200\t47.60\t40.50\t45.50");
  EXPECT_EQ(average[2], "27000\t54.33\t37.67\t41.50");
  // Every slice has a travel time between each pair of neighbouring stations.
  for (const std::string& line : average) EXPECT_EQ(line.find("\t0.00"), std::string::npos) << line;
  // The expressway runs east only: westbound and unknown stations have no path.
  const std::string west = Gbk("京沪高速西"), east = Gbk("京沪高速东");
  EXPECT_TRUE(tool_.IsPlausibleTravelTime(west, east, 100));
  EXPECT_FALSE(tool_.IsPlausibleTravelTime(east, west, 100));
  EXPECT_FALSE(tool_.IsPlausibleTravelTime(west, Gbk("京沪高速北"), 100));

  // The folder had its station table: it is left as it was.
  EXPECT_EQ(toll_test::ReadBytes(dir_.Path("tollName.dat")), toll_test::ReadBytes(SampleFolder() + "/toll/tollName.dat"));
}

}  // namespace
