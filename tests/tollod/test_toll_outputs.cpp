// The outputs: OD matrices per slice, ramp flows, travel times, and the replay's reload.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TollTestSupport.h"
#include "network/TrafficNetwork.h"
#include "platform/CLocale.h"
#include "tollod/TollStationOD.h"

namespace {

using toll_test::Crlf;
using toll_test::Gbk;
using toll_test::ReadBytes;

// Keep avg_tt.dat last: the test that turns it into a folder compares the other entries by leaving
// out the last position.
const char* const kOutputs[] = {"tollOD.dat",          "od_for_matlab.dat", "onRampFlow.dat",
                                "offRampFlow.dat",     "tt_between_ramps.dat", "avg_tt.dat"};

// Stations named after network nodes; the tool reads from and writes into one folder.
class TollOutputs : public testing::Test {
 protected:
  // Nodes 10, 11, ... carry the names given, in order.
  void AddNodes(const std::vector<std::string>& utf8Names) {
    // Node ids start at 10, apart from the station ids 0, 1, ... of the tables: lengths_ is keyed
    // by node id, while the output files name stations by station id.
    int id = 10;
    for (const std::string& name : utf8Names) {
      CNode node;
      node.id = id++;
      node.name = Gbk(name);
      network_.AddNode(node);
    }
  }
  // Writes the inputs, reads them and runs one count, leaving its outcome in result_. With empty
  // names there is no station table, so the stations get their ids from the records. The window
  // filter is off while reading: trips outside the window or on another date stay stored, and the
  // count decides which output takes them. A failed ASSERT_TRUE in here returns from Run only, not
  // from the test that called it.
  void Run(const std::string& names, const std::string& records, const CTimeInterval& window, int minutes = 15) {
    if (!names.empty()) toll_test::WriteGbkFile(dir_.Path("tollName.dat"), names);
    toll_test::WriteGbkFile(dir_.Path("records.txt"), records);
    tool_.SetTimeSlices(window, minutes);
    tool_.ReadTollStationNames(dir_.Folder());
    tool_.SetContext(nullptr, &network_, nullptr);
    tool_.SetRouteLength(&lengths_);
    ASSERT_TRUE(tool_.ReadTollVehicleRecords(dir_.Path("records.txt"), true));
    result_ = tool_.WriteOdForMatlab(dir_.Path("tollOD.dat"));
  }
  std::string Output(const char* name) const { return ReadBytes(dir_.Path(name)); }

  toll_test::TempFolder dir_;
  CTrafficNetwork network_;
  toll_test::FixedRouteLength lengths_;
  CTollStationOD tool_;
  CWriteResult result_;
};

// The time span and an empty line follow these four lines, so the first slice's block starts on
// the seventh line.
const char* const kOdHeader =
    "# time(seconds since midnight) vehicle_type_code scaling_factor\n"
    "# {\n"
    "# \torigin_node destination_node current_interval_demand\n"
    "# }\n";

// The entry time picks the slice for demand, on-ramp flow and travel time, the exit time the one
// for off-ramp flow. 07:14:59 is second 26099, and (26099 - 25200) / 900 gives slice 0; its exit
// at 07:25 falls in slice 1, which therefore has two exits. The 08:50 trip enters in slice 7 but
// leaves after the window, so station 0 shows no exit at all.
TEST_F(TollOutputs, EveryFileHasItsLayoutByteForByte) {
  AddNodes({"东门", "西门"});
  // 10000 m in 601 s is about 60 km/h, so the trips from station 0 to 1 pass the plausibility test
  // behind avg_tt.dat.
  lengths_.Set(10, 11, 10000);
  Run("0 东门\n1 西门\n",
      "西门 2026-03-02 07:25:00 东门 2026-03-02 07:14:59 1\n"   // slice 25200, exits in 26100
      "西门 2026-03-02 07:26:00 东门 2026-03-02 07:15:00 1\n"   // slice 26100
      "东门 2026-03-02 09:10:00 西门 2026-03-02 08:50:00 1\n"   // last slice, exits after the window
      "西门 2026-03-01 07:30:00 东门 2026-03-01 07:20:00 1\n",  // another date: only in avg_tt.dat
      toll_test::Window(2026, 3, 2, 7, 0, 9, 0));
  ASSERT_TRUE(result_.ok) << result_.ErrorText();

  // Eight slices; the rows of slices 2 to 6 are all zero.
  std::string od = std::string(kOdHeader) + "# time span: [Mon Mar  2 07:00:00 2026, Mon Mar  2 09:00:00 2026]\n\n";
  std::string matlab, on, off, between, average;
  for (int k = 0; k < 8; ++k) {
    const int start = 25200 + 900 * k;
    const int forward = k < 2 ? 1 : 0;
    const int backward = k == 7 ? 1 : 0;
    od += platform::FormatC("%d 0 1.0\n{\n\t{0 1 %d}\n\t{1 0 %d}\n}\n", start, forward, backward);
    matlab += platform::FormatC("%d\t%d\n", forward, backward);
    on += platform::FormatC("%d\t%d\t%d\n", start, forward, backward);
    off += platform::FormatC("%d\t0\t%d\n", start, k == 1 ? 2 : 0);
    // One trip each: 601 s in slice 0 and 660 s in slice 1. The trip of slice 7 runs from station
    // 1 to 0, a direction without a column.
    between += platform::FormatC("%d\t%s\n", start, k == 0 ? "601.00" : k == 1 ? "660.00" : "0.00");
    // Slice 1 also takes the trip of 1 March, which entered at 07:20 and lasted 600 s: (660 + 600)
    // / 2 = 630. This file averages by time of day across dates.
    average += platform::FormatC("%d\t%s\n", start, k == 0 ? "601.00" : k == 1 ? "630.00" : "0.00");
  }
  EXPECT_EQ(Output("tollOD.dat"), Crlf(od));
  EXPECT_EQ(Output("od_for_matlab.dat"), Crlf(matlab));
  EXPECT_EQ(Output("onRampFlow.dat"), Crlf(on));
  EXPECT_EQ(Output("offRampFlow.dat"), Crlf(off));
  EXPECT_EQ(Output("tt_between_ramps.dat"), Crlf(between));
  EXPECT_EQ(Output("avg_tt.dat"), Crlf(average));
}

// Ten minutes hold no whole 15-minute slice, a reversed window has no positive length, and a slice
// length of zero must not be used as a divisor. All three still count as successful writes.
TEST_F(TollOutputs, AWindowWithoutWholeSlicesWritesHeadersOnly) {
  struct Case {
    const char* what;
    CTimeInterval window;
    int minutes;
    const char* span;
  } cases[] = {
      {"shorter than a slice", toll_test::Window(2026, 3, 2, 7, 0, 7, 10), 15,
       "[Mon Mar  2 07:00:00 2026, Mon Mar  2 07:10:00 2026]"},
      {"ends before it starts", toll_test::Window(2026, 3, 2, 9, 0, 7, 0), 15,
       "[Mon Mar  2 09:00:00 2026, Mon Mar  2 07:00:00 2026]"},
      {"slices of no length", toll_test::Window(2026, 3, 2, 7, 0, 9, 0), 0,
       "[Mon Mar  2 07:00:00 2026, Mon Mar  2 09:00:00 2026]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    toll_test::TempFolder folder;
    CTollStationOD tool;
    toll_test::WriteGbkFile(folder.Path("tollName.dat"), "0 东门\n1 西门\n");
    toll_test::WriteGbkFile(folder.Path("records.txt"), "西门 2026-03-02 07:25:00 东门 2026-03-02 07:04:59 1\n");
    tool.SetTimeSlices(c.window, c.minutes);
    // ReadTollStationNames need not be called first: reading the records also takes in the
    // tollName.dat lying beside them.
    ASSERT_TRUE(tool.ReadTollVehicleRecords(folder.Path("records.txt"), true));
    ASSERT_TRUE(tool.WriteOdForMatlab(folder.Path("tollOD.dat")).ok);
    EXPECT_EQ(ReadBytes(folder.Path("tollOD.dat")), Crlf(std::string(kOdHeader) + "# time span: " + c.span + "\n\n"));
    for (const char* name : kOutputs) {
      if (std::string(name) == "tollOD.dat") continue;
      // Existence is checked besides the content, as each file must be made even when it gets no
      // rows.
      EXPECT_TRUE(std::filesystem::exists(folder.Path(name))) << name;
      EXPECT_EQ(ReadBytes(folder.Path(name)), "") << name;
    }
  }
}

// 23 h 59 min hold 95 whole slices of 900 s; the last starts at 84600 (23:30), and the minutes
// after 23:45 have no row. The entry at 23:40 is second 85200, slice 94. Its exit shows 00:20, the
// same clock time as the exit in slice 1, so comparing times of day without dates would give slice
// 1 two exits.
TEST_F(TollOutputs, AnExitOnTheNextDayIsNoExitOfTheWindow) {
  Run("0 东门\n1 西门\n",
      "西门 2026-03-03 00:20:00 东门 2026-03-02 23:40:00 1\n"
      "西门 2026-03-02 00:20:00 东门 2026-03-02 00:05:00 1\n",
      toll_test::Window(2026, 3, 2, 0, 0, 23, 59), 15);
  ASSERT_TRUE(result_.ok);
  std::string on, off;
  for (int k = 0; k < 95; ++k) {
    on += platform::FormatC("%d\t%d\t0\n", 900 * k, k == 0 || k == 94 ? 1 : 0);
    off += platform::FormatC("%d\t0\t%d\n", 900 * k, k == 1 ? 1 : 0);  // 00:20 of the day itself only
  }
  EXPECT_EQ(Output("onRampFlow.dat"), Crlf(on));
  EXPECT_EQ(Output("offRampFlow.dat"), Crlf(off));
}

// The three legs are 0 to 1, 1 to 2 and 2 to 3. The last has (600 + 660 + 720) / 3 = 660 in both
// files. The 1800 s trip appears in tt_between_ramps.dat but not in avg_tt.dat, which drops
// implausible speeds. Its exit at 07:30 lies after the window, yet it counts, because the entry
// decides.
TEST_F(TollOutputs, TravelTimesAreMeansBetweenConsecutiveStations) {
  AddNodes({"甲", "乙", "丙", "丁"});
  lengths_.Set(10, 11, 3000);
  lengths_.Set(12, 13, 10000);
  // With a path this way too, the 700 s trip from 3 to 2 is plausible at about 51 km/h: it is
  // missing from avg_tt.dat for its direction, not for its speed.
  lengths_.Set(13, 12, 10000);
  Run("0 甲\n1 乙\n2 丙\n3 丁\n",
      "丁 2026-03-02 07:10:00 丙 2026-03-02 07:00:00 1\n"    // 600 s
      "丁 2026-03-02 07:12:00 丙 2026-03-02 07:01:00 1\n"    // 660 s
      "丁 2026-03-02 07:14:00 丙 2026-03-02 07:02:00 1\n"    // 720 s
      "丙 2026-03-02 07:13:00 丁 2026-03-02 07:01:20 1\n"    // 3 to 2: no column
      "乙 2026-03-02 07:30:00 甲 2026-03-02 07:00:00 1\n",   // 1800 s over 3000 m: 6 km/h
      toll_test::Window(2026, 3, 2, 7, 0, 7, 15), 15);
  ASSERT_TRUE(result_.ok);
  EXPECT_EQ(Output("tt_between_ramps.dat"), Crlf("25200\t1800.00\t0.00\t660.00\n"));
  EXPECT_EQ(Output("avg_tt.dat"), Crlf("25200\t0.00\t0.00\t660.00\n"));

  // Towards lower ids only: no trip has a column.
  ASSERT_TRUE(tool_.WriteTravelTimesBetweenRamps(dir_.Folder(), false).ok);
  EXPECT_EQ(Output("tt_between_ramps.dat"), Crlf("25200\t0.00\t0.00\t0.00\n"));
}

// Four stations give three leg columns even with a gap in the ids. The trip from 2 to 7 counts in
// the ramp flows and the matrix, while the third leg column stays 0.00.
TEST_F(TollOutputs, StationIdsNeedNotBeDense) {
  AddNodes({"甲", "乙", "丙", "丁"});
  Run("0 甲\n1 乙\n2 丙\n7 丁\n",
      "丁 2026-03-02 07:10:00 丙 2026-03-02 07:00:00 1\n"
      "乙 2026-03-02 07:10:00 甲 2026-03-02 07:00:00 1\n",
      toll_test::Window(2026, 3, 2, 7, 0, 7, 15), 15);
  ASSERT_TRUE(result_.ok);
  // One column per station in ascending id order; id 7 is no neighbour of 2 in the leg columns.
  EXPECT_EQ(Output("onRampFlow.dat"), Crlf("25200\t1\t0\t1\t0\n"));
  EXPECT_EQ(Output("offRampFlow.dat"), Crlf("25200\t0\t1\t0\t1\n"));
  EXPECT_EQ(Output("tt_between_ramps.dat"), Crlf("25200\t600.00\t0.00\t0.00\n"));
  // Four stations give 4 * 3 = 12 columns, by origin and then destination, without a station to
  // itself. The ones stand first, for (0,1), and ninth, for (2,7).
  const std::string od = Output("od_for_matlab.dat");
  // Pairs (0,1) (0,2) (0,7) (1,0) (1,2) (1,7) (2,0) (2,1) (2,7) (7,0) (7,1) (7,2).
  EXPECT_EQ(od, Crlf("1\t0\t0\t0\t0\t0\t0\t0\t1\t0\t0\t0\n"));
}

// Without a table the ids follow the GBK byte order of the names, so the trip is 0 to 1 and fills
// the first matrix column.
TEST_F(TollOutputs, TheStationTableIsWrittenOnlyWhereThereIsNone) {
  Run("", "西门 2026-03-02 07:25:00 东门 2026-03-02 07:04:59 1\n", toll_test::Window(2026, 3, 2, 7, 0, 7, 15));
  ASSERT_TRUE(result_.ok);
  EXPECT_EQ(ReadBytes(dir_.Path("tollName.dat")), Crlf(Gbk("0\t东门\n1\t西门\n")));
  EXPECT_EQ(Output("od_for_matlab.dat"), Crlf("1\t0\n"));

  // The new table swaps the ids, which makes the same trip 1 to 0 and moves it to the second
  // column. Its spaces, descending order and missing last line end would not survive a rewrite, so
  // the byte comparison below shows that the file was left as it is.
  toll_test::WriteGbkFile(dir_.Path("tollName.dat"), "1 东门\n0 西门");
  ASSERT_TRUE(tool_.ReadTollVehicleRecords(dir_.Path("records.txt"), true));
  ASSERT_TRUE(tool_.WriteOdForMatlab(dir_.Path("tollOD.dat")).ok);
  EXPECT_EQ(ReadBytes(dir_.Path("tollName.dat")), Gbk("1 东门\n0 西门"));
  EXPECT_EQ(Output("od_for_matlab.dat"), Crlf("0\t1\n"));
}

// The first count succeeds, so only the path can make the second one fail. The missing folder is
// not created on the way.
TEST_F(TollOutputs, AnOdFileThatCannotBeWrittenStopsEveryOutput) {
  Run("0 东门\n1 西门\n", "西门 2026-03-02 07:25:00 东门 2026-03-02 07:04:59 1\n",
      toll_test::Window(2026, 3, 2, 7, 0, 7, 15));
  ASSERT_TRUE(result_.ok);
  const std::string missing = dir_.Path("missing");
  const CWriteResult failed = tool_.WriteOdForMatlab(missing + "/tollOD.dat");
  EXPECT_FALSE(failed.ok);
  ASSERT_FALSE(failed.problems.empty());
  EXPECT_EQ(failed.problems.front().file, missing + "/tollOD.dat");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// A count that cannot put one of its outputs in place (here the last it writes, avg_tt.dat, is a
// folder) puts none in place: every output of the folder stays as the last count left it, and the
// result names the one that failed.
TEST_F(TollOutputs, AnOutputThatCannotBeWrittenLeavesTheLastCountsOutputs) {
  Run("0 东门\n1 西门\n", "西门 2026-03-02 07:25:00 东门 2026-03-02 07:04:59 1\n",
      toll_test::Window(2026, 3, 2, 7, 0, 7, 15));
  ASSERT_TRUE(result_.ok) << result_.ErrorText();
  std::vector<std::string> last;
  // The bytes of the good count are kept here, before avg_tt.dat is replaced by a folder.
  for (const char* name : kOutputs) last.push_back(Output(name));
  const std::string average = dir_.Path("avg_tt.dat");
  std::filesystem::remove(average);
  // The inner folder keeps avg_tt.dat from being empty, so neither renaming a file over it nor a
  // plain remove can clear the way.
  std::filesystem::create_directories(average + "/inside");
  // Another window, whose counts differ from the last ones.
  tool_.SetTimeSlices(toll_test::Window(2026, 3, 2, 7, 0, 7, 30), 15);
  // Two slices instead of one would give each output another row, so a file replaced too early
  // shows in the comparison.
  const CWriteResult failed = tool_.WriteOdForMatlab(dir_.Path("tollOD.dat"));
  EXPECT_FALSE(failed.ok);
  ASSERT_FALSE(failed.problems.empty());
  EXPECT_EQ(failed.problems.front().file, average);
  // i + 1 leaves out avg_tt.dat, which is now a folder and has no bytes to compare.
  for (std::size_t i = 0; i + 1 < std::size(kOutputs); ++i) EXPECT_EQ(Output(kOutputs[i]), last[i]) << kOutputs[i];
  EXPECT_TRUE(std::filesystem::is_directory(average));
  // Names starting with a dot would be working files of the failed count.
  for (const auto& e : std::filesystem::directory_iterator(dir_.Folder()))
    EXPECT_NE(e.path().filename().string().front(), '.') << e.path() << " left beside the outputs";
}

// Each trip fills one leg of one slice: 07:00 belongs to 25200 and 07:20 to 26100. Both cover
// 10000 m in 600 s, 60 km/h, and so reach avg_tt.dat.
TEST_F(TollOutputs, AverageTravelTimesReadBackForTheReplay) {
  AddNodes({"甲", "乙", "丙"});
  lengths_.Set(10, 11, 10000);
  lengths_.Set(11, 12, 10000);
  Run("0 甲\n1 乙\n2 丙\n",
      "乙 2026-03-02 07:10:00 甲 2026-03-02 07:00:00 1\n"
      "丙 2026-03-02 07:30:00 乙 2026-03-02 07:20:00 1\n",
      toll_test::Window(2026, 3, 2, 7, 0, 7, 30), 15);
  ASSERT_TRUE(result_.ok);
  ASSERT_EQ(Output("avg_tt.dat"), Crlf("25200\t600.00\t0.00\n26100\t0.00\t600.00\n"));

  CTollStationOD replay;
  EXPECT_FALSE(replay.LoadAverageTravelTimes(dir_.Path("none.dat")));
  EXPECT_TRUE(replay.GetTravelTimeRecords().empty());
  // Loading also reads the station table in the file's folder, which is where the names checked
  // below come from.
  ASSERT_TRUE(replay.LoadAverageTravelTimes(dir_.Path("avg_tt.dat")));
  ASSERT_EQ(replay.GetTravelTimeRecords().size(), 2u);
  EXPECT_EQ(replay.GetTravelTimeRecords()[1].sliceStart, 26100);
  EXPECT_EQ(replay.GetTravelTimeRecords()[1].travelTimes, (std::vector<double>{0.0, 600.0}));
  std::vector<std::string> names;
  replay.GetStationNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{Gbk("甲"), Gbk("乙"), Gbk("丙")}));

  // Blank lines are skipped; a second load appends.
  toll_test::WriteGbkFile(dir_.Path("more.dat"), "\n  \n27000\t1.5\t2.25\n");
  ASSERT_TRUE(replay.LoadAverageTravelTimes(dir_.Path("more.dat")));
  ASSERT_EQ(replay.GetTravelTimeRecords().size(), 3u);
  EXPECT_EQ(replay.GetTravelTimeRecords()[2].travelTimes, (std::vector<double>{1.5, 2.25}));

  // A bare file name lies in the current folder, whose station table is read.
  const std::filesystem::path previous = std::filesystem::current_path();
  // The current folder belongs to the whole process. It is set back before loaded is asserted,
  // since a failing ASSERT_TRUE returns at once and would leave later tests in the temporary
  // folder.
  std::filesystem::current_path(dir_.Folder());
  CTollStationOD bare;
  const bool loaded = bare.LoadAverageTravelTimes("avg_tt.dat");
  std::filesystem::current_path(previous);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(bare.GetTravelTimeRecords().size(), 2u);
  EXPECT_EQ(bare.StationsById().size(), 3u);
}

// The day comes from date and only the clock times from start and end, so 2030 leaves no trace in
// the window. The 30 minutes become 1800 seconds.
TEST(TollTimeRange, TheDialogsRangeSetsTheWindowOnTheChosenDate) {
  platform::IUserDialogs::StatTimeRange range;
  range.ok = true;
  range.date = toll_test::LocalTime(2026, 3, 2, 0, 0);
  range.start = toll_test::LocalTime(2030, 1, 1, 7, 0);  // the pickers' own dates do not matter
  range.end = toll_test::LocalTime(2030, 1, 1, 9, 30);
  range.minutes = 30;
  CTollStationOD tool;
  tool.SetTimeSlices(range);
  EXPECT_EQ(tool.GetWindow(), toll_test::Window(2026, 3, 2, 7, 0, 9, 30));
  EXPECT_EQ(tool.GetSliceSeconds(), 1800);

  // A tool whose slices were never set covers the day up to 23:59 in slices of 15 minutes.
  CTollStationOD fresh;
  EXPECT_EQ(fresh.GetWindow().Format(2), "[00:00, 23:59]");
  EXPECT_EQ(fresh.GetSliceSeconds(), 900);
}

}  // namespace
