// Station names, vehicle records, their filters, station ids and nodes, plausibility.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "TollTestSupport.h"
#include "network/TrafficNetwork.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "tollod/TollLineTokens.h"
#include "tollod/TollStationOD.h"

namespace {

using toll_test::Gbk;

// Copies the views into strings, so the result does not depend on how long the line lives.
std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string_view> views;
  SplitTollTokens(line, views);
  return {views.begin(), views.end()};
}

// Blanks and tabs separate tokens, and runs of them count as one. A brace group is one token
// without its outer braces; inner pairs stay, and a group left open runs to the end of the line.
// An empty group reads as "NULL", but one holding just a blank reads as an empty token.
TEST(TollLineTokens, SplitLikeTheFilesBraceGroupsAndGbkCharactersWhole) {
  struct Case {
    std::string line;
    std::vector<std::string> tokens;
  } cases[] = {
      {"0\tEast  Gate ", {"0", "East", "Gate"}},
      {"3 {North Gate}", {"3", "North Gate"}},
      {"4 {}", {"4", "NULL"}},
      {"5 { }", {"5", ""}},
      {"6 {a {b} c} d", {"6", "a {b} c", "d"}},
      {"7 {open to the end", {"7", "open to the end"}},
      {"", {}},
      // GBK characters whose second byte is '{' or '}' (0x81 0x7B, 0x81 0x7D) stay inside the name.
      {"8 \x81\x7B\xB6\xAB 9", {"8", "\x81\x7B\xB6\xAB", "9"}},
      {"{\x81\x7D\xB6\xAB}", {"\x81\x7D\xB6\xAB"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Tokens(c.line), c.tokens) << c.line;

  struct Number {
    const char* text;
    int value;
  } numbers[] = {{"12", 12}, {"12abc", 12}, {"-3", -3}, {"+7", 7}, {"abc", 0}, {"", 0},
                 {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}};
  // The number is read from the front and stops at the first character that does not fit, so
  // "12abc" is 12. Text without a leading number gives 0, and values beyond int stop at its limits
  // instead of wrapping.
  for (const Number& n : numbers) EXPECT_EQ(ReadTollInteger(n.text), n.value) << n.text;
}

// Keeps the station table and the records in one temporary folder, because reading the records
// also takes in the tollName.dat beside them. A test that wants its own ids calls WriteNames
// before ReadRecords; without a table the ids come from the stations in the records.
class TollRecords : public testing::Test {
 protected:
  void WriteNames(const std::string& utf8) { toll_test::WriteGbkFile(dir_.Path("tollName.dat"), utf8); }
  // Each call overwrites records.txt and reads it anew. noWindow is true by default, so the time
  // window filters nothing unless a test passes false.
  bool ReadRecords(const std::string& utf8, bool noWindow = true) {
    toll_test::WriteGbkFile(dir_.Path("records.txt"), utf8);
    return tool_.ReadTollVehicleRecords(dir_.Path("records.txt"), noWindow);
  }
  // Every stored trip as "entry>exit", in date order then file order.
  std::vector<std::string> Trips() const {
    std::vector<std::string> out;
    for (const auto& [date, trips] : tool_.TripsByDate())
      for (const TollTripRecord& t : trips) out.push_back(tool_.TripEntryName(t) + ">" + tool_.TripExitName(t));
    return out;
  }

  toll_test::TempFolder dir_;
  CTollStationOD tool_;
};

// "5" has no name and is skipped like the empty line, while "extra" after a complete entry is
// ignored. Id 1 occurs twice: the later name wins in the id index.
TEST_F(TollRecords, StationTableReadsIdsAndNamesAndSkipsShortLines) {
  WriteNames("0\t东门\n  1 西门  \n3 {North Gate}\n5\n\n2 南门 extra\n1 西门二\n");
  ASSERT_TRUE(tool_.ReadTollStationNames(dir_.Folder()));
  const std::map<int, std::string> byId{{0, Gbk("东门")}, {1, Gbk("西门二")}, {2, Gbk("南门")}, {3, "North Gate"}};
  EXPECT_EQ(tool_.StationsById(), byId);
  // The name index keeps every name read, the id index the last name of each id.
  EXPECT_EQ(tool_.StationsByName().size(), 5u);
  // The replaced name still leads to id 1, so records using either name find the station.
  EXPECT_EQ(tool_.StationsByName().at(Gbk("西门")), 1);
  // The stale entry shows that GetStationNames replaces the contents of the vector instead of
  // appending.
  std::vector<std::string> names{"stale"};
  tool_.GetStationNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{Gbk("东门"), Gbk("西门二"), Gbk("南门"), "North Gate"}));

  // A folder without the table changes nothing.
  toll_test::TempFolder empty;
  EXPECT_FALSE(tool_.ReadTollStationNames(empty.Folder()));
  EXPECT_EQ(tool_.StationsById(), byId);
}

// The table comes out in ascending id order, whatever the order read. A name containing a blank
// gets its braces back; without them it would read back as "North" alone.
TEST_F(TollRecords, StationTableIsWrittenIdTabNameAndReadsBackWhole) {
  WriteNames("1 西门\n0 东门\n3 {North Gate}\n");
  ASSERT_TRUE(tool_.ReadTollStationNames(dir_.Folder()));
  toll_test::TempFolder out;
  ASSERT_TRUE(tool_.WriteStationTable(out.Path("tollName.dat")).ok);
  EXPECT_EQ(toll_test::ReadBytes(out.Path("tollName.dat")),
            toll_test::Crlf(Gbk("0\t东门\n1\t西门\n3\t{North Gate}\n")));
  CTollStationOD again;
  ASSERT_TRUE(again.ReadTollStationNames(out.Folder()));
  EXPECT_EQ(again.StationsById(), tool_.StationsById());

  // The writer does not create the missing folder but reports the failure.
  EXPECT_FALSE(tool_.WriteStationTable(out.Path("missing/tollName.dat")).ok);
}

// Of the 13 lines, the dashes, the line starting with a date and the blank one count only as
// lines. The other 10 are record lines: 3 short, 1 with the same station twice, 3 with bad
// durations and 3 kept. The header is among the short ones, as its words are no dates. A duration
// must be above zero and at most 24 hours.
TEST_F(TollRecords, OnlyLinesStartingWithAStationNameAreRecordsAndImplausibleDurationsAreDropped) {
  WriteNames("0 A\n");
  ASSERT_TRUE(ReadRecords(
      "出口站 出口日期 出口时间 入口站 入口日期 入口时间 车型\n"  // a header in Chinese is a line like any other
      "-------------------------------------------------------\n"
      "2026-03-01 08:10:00 东门 2026-03-01 07:40:00 1\n"
      "   \n"
      "  西门 2026-03-01 08:10:00 东门 2026-03-01 07:40:00 1\n"       // kept: stored under (3, 1)
      "西门 2026-03-01 07:40:00 东门 2026-03-01 08:10:00 1\n"         // exit before entry
      "西门 2026-03-02 08:10:00 东门 2026-03-01 07:40:00 1\n"         // 24 h 30 min
      "西门 2026-03-02 07:40:00 东门 2026-03-01 07:40:00 2\n"         // exactly 24 h: kept
      "西门 2026-03-01 07:40:00 东门 2026-03-01 07:40:00 1\n"         // zero length
      "东门 2026-03-01 08:10:00 东门 2026-03-01 07:40:00 1\n"         // same station
      "西门 2026-03-01 08:10:00 东门 2026-03-01\n"                     // six tokens
      "西门 2026-03 08:10:00 东门 2026-03-01 07:40:00 1\n"            // a date of two parts
      "南门 2025-03-01 09:00:00 北门 2025-03-01 08:30:00 1\n"))       // another year, same day
      << "the record file opens";
  EXPECT_EQ(Trips(), (std::vector<std::string>{Gbk("东门>西门"), Gbk("东门>西门"), Gbk("北门>南门")}));
  // Trips are grouped by month and day of entry without the year, so the one of 2025 shares the
  // key (3, 1) with those of 2026. The 24-hour trip is here as well, though it ends on 2 March.
  ASSERT_EQ(tool_.TripsByDate().size(), 1u);
  EXPECT_EQ(tool_.TripsByDate().begin()->first, (std::pair<int, int>{3, 1}));
  const TollTripRecord& first = tool_.TripsByDate().begin()->second.front();
  EXPECT_EQ(first.entryTime, toll_test::LocalTime(2026, 3, 1, 7, 40));
  EXPECT_EQ(first.exitTime, toll_test::LocalTime(2026, 3, 1, 8, 10));
  EXPECT_EQ(first.vehicleType, 1);
  EXPECT_EQ(first.entrySecondsOfDay, 7 * 3600 + 40 * 60);
  // Reading leaves both ids at 0; they mean nothing until AssignStationIds has run.
  EXPECT_EQ(first.entryStationId, 0);
  EXPECT_EQ(first.exitStationId, 0);

  TollReadSummary expected;
  expected.lines = 13;
  expected.recordLines = 10;
  expected.shortLines = 3;
  expected.sameStation = 1;
  expected.badDuration = 3;
  expected.kept = 3;
  EXPECT_EQ(tool_.GetReadSummary(), expected);
}

// The hour wraps without moving the date: 25 becomes 1, still on 1 March. Carried into the next
// day, the exit would lie 24 h 30 min after the 00:30 entry and the trip would be dropped. "09"
// reads as 09:00:00, one second after 08:59:59.
TEST_F(TollRecords, ClockTimesReadAsTheTimeOfDayTheyShow) {
  // "25:00:00" is 01:00 of the record's own date; missing parts read as 0.
  ASSERT_TRUE(ReadRecords("西门 2026-03-01 25:00:00 东门 2026-03-01 0:30 1\n"
                          "西门 2026-03-01 09 东门 2026-03-01 08:59:59 1\n"));
  const std::vector<TollTripRecord>& trips = tool_.TripsByDate().at({3, 1});
  ASSERT_EQ(trips.size(), 2u);
  EXPECT_EQ(trips[0].exitTime, toll_test::LocalTime(2026, 3, 1, 1, 0));
  EXPECT_EQ(trips[0].entryTime, toll_test::LocalTime(2026, 3, 1, 0, 30));
  EXPECT_EQ(trips[1].exitTime - trips[1].entryTime, 1);
}

// The window includes its start and excludes its end, and only the entry time is tested: the trip
// entering at 07:00:00 stays, the one at 09:00:00 goes. Filtering happens while reading, so the
// slices must be set first.
TEST_F(TollRecords, TheWindowFiltersEntriesUnlessSwitchedOff) {
  tool_.SetTimeSlices(toll_test::Window(2026, 3, 1, 7, 0, 9, 0), 15);
  const std::string records =
      "西门 2026-03-01 07:30:00 东门 2026-03-01 07:00:00 1\n"   // at the start: inside
      "西门 2026-03-01 09:30:00 东门 2026-03-01 09:00:00 1\n"   // at the end: outside
      "西门 2026-03-01 07:30:00 东门 2026-03-01 06:59:59 1\n";  // before
  ASSERT_TRUE(ReadRecords(records, false));
  EXPECT_EQ(tool_.GetReadSummary().kept, 1);
  EXPECT_EQ(tool_.GetReadSummary().outsideWindow, 2);
  ASSERT_TRUE(ReadRecords(records, true));
  // Three, not four: a second read starts its summary afresh.
  EXPECT_EQ(tool_.GetReadSummary().kept, 3);
}

TEST_F(TollRecords, WithoutAStationTableTheStationsMetAreNumberedInByteOrder) {
  ASSERT_TRUE(ReadRecords("西门 2026-03-01 08:10:00 东门 2026-03-01 07:40:00 1\n"
                          "乙站 2026-03-01 08:10:00 甲站 2026-03-01 07:40:00 1\n"
                          "丙站 2026-03-01 08:10:00 丙站 2026-03-01 07:40:00 1\n"));  // dropped: not met
  // GBK byte order: 东 B6AB, 甲 BCD7, 西 CEF7, 乙 D2D2.
  const std::map<int, std::string> expected{{0, Gbk("东门")}, {1, Gbk("甲站")}, {2, Gbk("西门")}, {3, Gbk("乙站")}};
  // The station of the dropped trip would come first in byte order. If it were numbered, each of
  // the other ids would move up by one.
  EXPECT_EQ(tool_.StationsById(), expected);
  EXPECT_FALSE(tool_.ReadTollVehicleRecords(dir_.Path("none.txt"), true));
  EXPECT_EQ(tool_.StationsById(), expected) << "a missing record file changes nothing";
}

// The set is emptied first, so {9, 9} disappears. With false it receives the pairs that occur as
// trips, entry before exit, and the repeated 0 to 1 just once. With true it receives each ordered
// pair of different stations, 3 * 2 = 6, travelled or not.
TEST_F(TollRecords, AssignStationIdsSetsIdsAndPairs) {
  WriteNames("0 东门\n1 西门\n2 南门\n");
  ASSERT_TRUE(ReadRecords("西门 2026-03-01 08:10:00 东门 2026-03-01 07:40:00 1\n"
                          "东门 2026-03-01 08:10:00 南门 2026-03-01 07:40:00 1\n"
                          "西门 2026-03-01 09:10:00 东门 2026-03-01 08:40:00 1\n"));
  std::set<std::pair<int, int>> pairs{{9, 9}};
  tool_.AssignStationIds(pairs, false);
  EXPECT_EQ(pairs, (std::set<std::pair<int, int>>{{0, 1}, {2, 0}}));
  const TollTripRecord& first = tool_.TripsByDate().at({3, 1}).front();
  EXPECT_EQ(first.entryStationId, 0);
  EXPECT_EQ(first.exitStationId, 1);
  tool_.AssignStationIds(pairs, true);
  EXPECT_EQ(pairs, (std::set<std::pair<int, int>>{{0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}}));
}

// Two names are unknown, so there are two beeps for 501 trips. Only the last record has both
// stations in the table and yields a pair.
TEST_F(TollRecords, AnUnknownStationBeepsOnceAndIsReportedWithItsTrips) {
  WriteNames("0 东门\n1 西门\n");
  std::string records;
  for (int i = 0; i < 500; ++i) records += "北门 2026-03-01 08:10:00 东门 2026-03-01 07:40:00 1\n";
  records += "西门 2026-03-01 08:10:00 南门 2026-03-01 07:40:00 1\n";
  records += "西门 2026-03-01 08:10:00 东门 2026-03-01 07:40:00 1\n";
  ASSERT_TRUE(ReadRecords(records));

  platform::ScriptedUserDialogs dialogs;
  // Puts the scripted dialogs in place until the test ends, so the beeps are logged. It is
  // declared after dialogs and therefore destroyed before it.
  platform::ScopedUserDialogs installed(dialogs);
  std::set<std::pair<int, int>> pairs;
  tool_.AssignStationIds(pairs, false);
  tool_.AssignStationIds(pairs, false);  // a second pass does not sound again
  EXPECT_EQ(pairs, (std::set<std::pair<int, int>>{{0, 1}}));
  const std::vector<platform::ScriptedUserDialogs::Entry> log = dialogs.Log();
  ASSERT_EQ(log.size(), 2u);
  for (const auto& beep : log) {
    EXPECT_EQ(beep.kind, platform::ScriptedUserDialogs::Kind::Beep);
    EXPECT_EQ(beep.frequencyHz, 1000);
    EXPECT_EQ(beep.durationMs, 100);
  }
  // The counts are still 500 and 1 after two passes: they are not added up from pass to pass.
  EXPECT_EQ(tool_.GetUnknownStations(),
            (std::vector<TollUnknownStation>{{Gbk("北门"), 500}, {Gbk("南门"), 1}}));
  // Trips naming an unknown station keep the ids they had.
  const TollTripRecord& unknown = tool_.TripsByDate().at({3, 1}).front();
  EXPECT_EQ(unknown.entryStationId, 0);
  EXPECT_EQ(unknown.exitStationId, 0);
}

// A network of three named nodes; node 0 is joined to everything, as a stray node 0 would be.
class TollStationNodes : public TollRecords {
 protected:
  void SetUp() override {
    const char* names[] = {"零号", "东门", "西门"};
    for (int id = 0; id < 3; ++id) {
      CNode node;
      node.id = id;
      node.name = Gbk(names[id]);
      network_.AddNode(node);
    }
    // The stations' own path runs one way only, from 1 to 2. Node 0 reaches node 2 both ways over
    // the same length, so taking 0 for a station that was not found would make its trips look
    // plausible.
    lengths_.Set(1, 2, 3000);
    lengths_.Set(0, 2, 3000);
    lengths_.Set(2, 0, 3000);
    tool_.SetContext(nullptr, &network_, nullptr);
    tool_.SetRouteLength(&lengths_);
  }

  CTrafficNetwork network_;
  toll_test::FixedRouteLength lengths_;
};

TEST_F(TollStationNodes, StationsFindTheirNodesByNameAndOthersStayUnplaced) {
  WriteNames("0 东门\n1 西门\n2 北门\n3 零号\n");
  ASSERT_TRUE(ReadRecords("西门 2026-03-01 08:10:00 东门 2026-03-01 07:40:00 1\n"));
  // 0 is a real node id here and cannot stand for "not found": a station without a node is left
  // out of the map.
  const std::map<std::string, int> nodes{{Gbk("东门"), 1}, {Gbk("西门"), 2}, {Gbk("零号"), 0}};
  EXPECT_EQ(tool_.StationNodes(), nodes);
}

// Over 3000 m, 900 s is 12 km/h and 45 s is 240 km/h, and both limits count as plausible. Zero and
// negative times are refused, and so is a pair without a path or with a station that has no node.
TEST_F(TollStationNodes, PlausibleMeansTwelveTo240KmhOverTheBestPath) {
  WriteNames("0 东门\n1 西门\n2 北门\n");
  ASSERT_TRUE(ReadRecords("西门 2026-03-01 08:10:00 东门 2026-03-01 07:40:00 1\n"));
  const std::string east = Gbk("东门"), west = Gbk("西门"), north = Gbk("北门");
  struct Case {
    std::string entry, exit;
    double seconds;
    bool plausible;
  } cases[] = {
      {east, west, 900, true},    // 12 km/h
      {east, west, 901, false},   // just slower
      {east, west, 45, true},     // 240 km/h
      {east, west, 44.9, false},  // just faster
      {east, west, 1800, false},  // 6 km/h
      {east, west, 0, false},
      {east, west, -10, false},
      {west, east, 120, false},  // no path that way
      // A station without a node is not plausible, though node 0 reaches the other station.
      {north, west, 120, false},
      {west, north, 120, false},
      {Gbk("不存在"), west, 120, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tool_.IsPlausibleTravelTime(c.entry, c.exit, c.seconds), c.plausible)
        << platform::GbkToUtf8(c.entry) << " to " << platform::GbkToUtf8(c.exit) << " in " << c.seconds << " s";
  // All times from east to west share one question for nodes 1 and 2, and the way back takes the
  // second. Stations without a node ask nothing.
  EXPECT_EQ(lengths_.Calls(), 2) << "each pair of nodes is asked once";

  // The same 900 s passed above. Taking the route lengths away must also end the use of lengths
  // already asked for.
  tool_.SetRouteLength(nullptr);
  EXPECT_FALSE(tool_.IsPlausibleTravelTime(east, west, 900)) << "without path lengths nothing is plausible";
}

}  // namespace
