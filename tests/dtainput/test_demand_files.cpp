#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/SimTime.h"
#include "core/SparseMatrix.h"
#include "core/TimeInterval.h"
#include "dtainput/DemandFileEdits.h"
#include "dtainput/DemandFileText.h"
#include "dtainput/DtaParams.h"
#include "dtainput/OdDemand.h"
#include "dtainput/VarianceFileText.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "tests/dtainput/DemandPlanSave.h"
#include "tests/support/TempFiles.h"
#include "network/TrafficNetwork.h"

namespace {

using Table = COdDemand::Table;
using Pair = COdDemand::OdPair;

// [start, start + minutes] of today, in seconds of day.
CTimeInterval Interval(int startSeconds, int minutes = 15) {
  const CSimTime midnight;
  return CTimeInterval(midnight.value + startSeconds, midnight.value + startSeconds + minutes * 60);
}

std::vector<Pair> PairsInIndexOrder(const COdDemand& d) {
  std::vector<Pair> pairs;
  for (const auto& [index, pair] : d.GetIndexToPair()) pairs.push_back(pair);
  return pairs;
}

class DemandFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    params_.SetDirectories(dir_.Path("network.dat"));
    demand_.SetParams(&params_);
    demand_.SetNetwork(&network_);
  }

  void Write(const std::string& name, const std::string& text) const { dir_.Write(name, text); }
  std::string Text(const std::string& name) const { return dir_.Read(name); }
  CReadResult RegisterPairs(bool clockTimes = false) {
    ::testing::internal::CaptureStderr();
    CReadResult r = demand_.LoadBaseDemand(clockTimes);
    err_ = ::testing::internal::GetCapturedStderr();
    return r;
  }
  bool Load(int kind, CReadResult* result = nullptr) {
    ::testing::internal::CaptureStderr();
    const bool any = demand_.LoadDemandFile(kind, result);
    err_ = ::testing::internal::GetCapturedStderr();
    return any;
  }
  void AddZone(int id) {
    CZone zone;
    zone.id = id;
    network_.MarkZoneId(id);
    network_.AddZone(zone);
  }

  test_files::TempFolder dir_;
  CDtaParams params_;
  CTrafficNetwork network_;
  COdDemand demand_;
  std::string err_;
};

const char* const kHeader =
    "# time(seconds since midnight) vehicle_type_code scaling_factor\n"
    "# {\n"
    "# \torigin_node destination_node current_interval_demand\n"
    "# }\n";

// The pairs come from the first block, by position; the zone counts from the network. Pairs whose
// zones the network lacks are told once, with their share of the demand.
TEST_F(DemandFiles, BaseDemandRegistersTheFirstBlock) {
  AddZone(1);
  AddZone(2);
  Write("demand.dat", std::string(kHeader) +
                          "25200 0 1.0 { {1 2 10} {1 3 5} {2 1 7} {70000 99999 1} }\n"
                          "26100 0 1.0 { {1 2 1} {1 3 1} {2 1 1} {3 1 1} {3 2 1} {2 3 1} }\n");
  const CReadResult r = RegisterPairs();
  // The second block's extra entries are told too: the file is read whole once.
  ASSERT_EQ(r.problems.size(), 2u) << err_;
  EXPECT_EQ(r.problems[1].line, 5);
  EXPECT_EQ(r.problems[1].message,
            "2 of 4 OD pairs name zones the network does not have (3, 70000 and 99999): their 8 of 27 trips (30%) "
            "are dropped");
  EXPECT_EQ(demand_.GetOdPairCount(), 4u);
  // Zone ids keep every digit: 70000 stays 70000.
  EXPECT_EQ(PairsInIndexOrder(demand_), (std::vector<Pair>{{1, 2}, {1, 3}, {2, 1}, {70000, 99999}}));
  EXPECT_EQ(demand_.GetOdPairIndex(70000, 99999), 3);
  EXPECT_EQ(demand_.GetOdPairIndex(4464, 34463), 0);  // what 16 bits would have made of them: unknown
  EXPECT_EQ(demand_.GetOriginZoneCount(), 2);
  EXPECT_EQ(demand_.GetDestinationZoneCount(), 2);

  // A pair listed twice gets two indexes; the pair keeps the later.
  Write("demand.dat", "0 0 1.0 { {1 2 1} {1 2 1} }");
  RegisterPairs();
  EXPECT_EQ(demand_.GetOdPairCount(), 2u);
  EXPECT_EQ(demand_.GetOdPairIndex(1, 2), 1);
}

// Without demand.dat the pairs come from Est_demand.dat; without either, none.
TEST_F(DemandFiles, BaseDemandFallsBackToTheEstimate) {
  Write("Est_demand.dat", "25200 3 1.0 { {4 5 1} {5 4 2} }");
  RegisterPairs();
  EXPECT_EQ(PairsInIndexOrder(demand_), (std::vector<Pair>{{4, 5}, {5, 4}}));
  std::filesystem::remove(dir_.Path("Est_demand.dat"));
  const CReadResult r = RegisterPairs();
  EXPECT_FALSE(r.opened);
  EXPECT_EQ(demand_.GetOdPairCount(), 0u);
  EXPECT_TRUE(demand_.GetIndexToPair().empty());
  EXPECT_FALSE(Load(COdDemand::kHistorical));
}

// The clock-time layout names nodes: every block's new pairs are registered, a zone is made around
// each node named, and the pairs are keyed by those zones. A node that does not exist is skipped.
TEST_F(DemandFiles, ClockTimeLayoutMakesZones) {
  for (int id : {5, 9, 12}) {
    CNode node;
    node.id = id;
    node.x = id * 100.0;
    network_.MarkNodeId(id);
    network_.AddNode(node);
  }
  AddZone(40);  // replaced
  Write("demand.dat",
        "7:00:00 0 1 { {5 9 10} {9 12 4 {1 2 3}} }\n"
        "07:15:00 0 1 { {9 12 3} {5 9 1 {}} }\n"
        "23:5:9 0 1 { {12 5 2} {5 77 1} {5 9 1} }\n");
  const CReadResult r = RegisterPairs(true);
  EXPECT_EQ(r.status, ReadStatus::Recovered);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].line, 3);
  EXPECT_NE(r.problems[0].message.find("77"), std::string::npos);

  ASSERT_EQ(network_.GetZoneCount(), 3);
  auto zoneOf = [&](int node) { return network_.FindNode(node)->GetZoneHandle()->id; };
  EXPECT_EQ(demand_.GetOdPairCount(), 3u);
  EXPECT_EQ(PairsInIndexOrder(demand_),
            (std::vector<Pair>{{zoneOf(5), zoneOf(9)}, {zoneOf(9), zoneOf(12)}, {zoneOf(12), zoneOf(5)}}));
  EXPECT_EQ(demand_.GetOdPairIndex(zoneOf(12), zoneOf(5)), 2);
  EXPECT_EQ(demand_.GetOriginZoneCount(), 3);
}

// What each layout accepts: a row per file, the layout and whether it reads without a problem.
TEST_F(DemandFiles, LayoutErrors) {
  for (int id : {1, 2, 3, 12345}) {
    CNode node;
    node.id = id;
    network_.MarkNodeId(id);
    network_.AddNode(node);
  }
  struct Case {
    const char* text;
    bool clockTimes;
    std::size_t pairs;
    ReadStatus status;
  };
  const Case cases[] = {
      {kHeader, false, 0, ReadStatus::Whole},
      {"25200 0 1 { {1 2 3} }", false, 0, ReadStatus::Recovered},      // scaling factor without a point
      {"07:00:00 0 1 { {1 2 3} }", true, 1, ReadStatus::Whole},
      {"07:00:00 0 1.0 { {1 2 3} }", true, 0, ReadStatus::Recovered},  // and with one
      {"25200 0 1.0 { {1 2 3} {1 3 12.5} }", false, 0, ReadStatus::Recovered},
      {"07:00:00 0 1 { {1 2 3} {1 3 12.5} }", true, 0, ReadStatus::Recovered},
      {"07:00:00 0 1 { {1 2 3 x} }", true, 0, ReadStatus::Stopped},
      {"24:00:00 0 1 { {1 2 3} }", true, 0, ReadStatus::Stopped},
      {"07:00:00 0 1 { {12345 2 3} }", true, 1, ReadStatus::Whole},  // five digits are a number
      // demand.dat is read once, whole: an error in a later block is told at registration.
      {"25200 0 1.0 { {1 2 3} } 26100 0 1.0 { {1 2 x} }", false, 1, ReadStatus::Stopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Write("demand.dat", c.text);
    const CReadResult r = RegisterPairs(c.clockTimes);
    EXPECT_EQ(r.status, c.status) << err_;
    EXPECT_EQ(demand_.GetOdPairCount(), c.pairs);
  }
}

TEST_F(DemandFiles, TablesFromTheBlocks) {
  Write("demand.dat",
        "25200 0 2.0 { {1 2 10} {1 3 3} {2 1 0} }\n"
        // Another order: positions decide. Fewer entries: the missing pair has no demand.
        "26100 0 1.0 { {2 1 4} {1 3 5} }\n"
        // More entries than pairs: the excess is ignored and reported.
        "27000 0 0.5 { {1 2 2} {1 3 4} {2 1 6} {3 3 8} {4 4 10} }\n");
  RegisterPairs();
  ASSERT_EQ(demand_.GetOdPairCount(), 3u);
  CReadResult r;
  EXPECT_TRUE(Load(COdDemand::kHistorical, &r));
  EXPECT_EQ(r.status, ReadStatus::Recovered);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].line, 3);
  EXPECT_NE(err_.find("5 OD entries for 3 OD pairs"), std::string::npos) << err_;

  const COdDemand::TableSet& set = *demand_.GetTableSet(COdDemand::kHistorical);
  ASSERT_EQ(set.size(), 3u);
  // [07:00, 07:15] and [07:15, 07:30] of today.
  EXPECT_EQ(set.begin()->first, Interval(25200));
  EXPECT_EQ(std::next(set.begin())->first, Interval(26100));
  EXPECT_EQ(*demand_.GetTable(Interval(25200), COdDemand::kHistorical), (Table{20, 6, 0}));
  EXPECT_EQ(*demand_.GetTable(Interval(26100), COdDemand::kHistorical), (Table{4, 5, 0}));
  EXPECT_EQ(*demand_.GetTable(Interval(27000), COdDemand::kHistorical), (Table{1, 2, 3}));
  EXPECT_EQ(demand_.GetFirstBaseTable(), (Table{20, 6, 0}));

  // A longer OD interval makes longer tables, found by their end.
  params_.OdInterval = 30;
  Load(COdDemand::kTruck);
  Write("truck_demand.dat", "25200 1 1.0 { {1 2 1} {1 3 1} {2 1 1} }");
  Load(COdDemand::kTruck);
  EXPECT_NE(demand_.GetTable(Interval(25200, 30), COdDemand::kTruck), nullptr);
  // Another end: GetTable falls back on the first base table.
  EXPECT_EQ(demand_.GetTable(Interval(25200, 15), COdDemand::kTruck), &demand_.GetFirstBaseTable());
}

// The getters read their files lazily: the base file once, the truck file while it gave nothing,
// the estimate (else the base file) once into the shared estimated tables.
// demand.dat is read once: what is wrong in it is told at registration, and the tables come from
// that read (also after an explicit load), so nothing is told twice.
TEST_F(DemandFiles, TheBaseFileIsReadOnce) {
  AddZone(1);
  AddZone(2);
  Write("demand.dat", "25200 0 1.0 { {1 2 10} }\n26100 0 1 { {1 2 3} }\n");
  const CReadResult r = RegisterPairs();
  ASSERT_EQ(r.problems.size(), 1u) << err_;
  EXPECT_EQ(r.problems[0].line, 2);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(*demand_.GetBaseTable(Interval(25200)), (Table{10}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(Load(COdDemand::kTruck));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(demand_.GetTruckTable(Interval(25200)), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A value no run can use (packet generation would allocate in proportion to it) is told with its
// line and stands as no demand; the other pairs of its block keep theirs.
TEST_F(DemandFiles, ValuesNoRunCanUseAreSkipped) {
  const struct {
    const char* block;
    const char* told;  // the first report
    long refused;
  } cases[] = {
      {"25200 0 1.0 { {1 2 5} {1 3 2147483647} }", "OD entry 1 -> 3: 2.14748e+09 vehicles is above the ceiling of 100000", 1},
      {"25200 0 1.0 { {1 2 5} {1 3 100001} }", "100001 vehicles is above the ceiling", 1},
      {"25200 0 1.0 { {1 2 5} {1 3 -7} }", "OD entry 1 -> 3: -7 vehicles is negative: skipped", 1},
      {"25200 0 1.0e400 { {1 2 5} {1 3 7} }", "OD entry 1 -> 2: inf vehicles is infinite: skipped", 2},
      {"25200 0 1.0 { {1 2 5} {1 3 100000} }", nullptr, 0},
  };
  AddZone(1);
  AddZone(2);
  AddZone(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    Write("demand.dat", std::string("\n") + c.block);
    COdDemand demand;
    demand.SetParams(&params_);
    demand.SetNetwork(&network_);
    ::testing::internal::CaptureStderr();
    const CReadResult r = demand.LoadBaseDemand(false);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const Table& table = *demand.GetBaseTable(Interval(25200));
    if (c.told == nullptr) {
      EXPECT_TRUE(r.IsWhole()) << err;
      EXPECT_EQ(table, (Table{5, 100000}));
      continue;
    }
    ASSERT_EQ(r.problems.size(), static_cast<std::size_t>(c.refused)) << err;
    EXPECT_EQ(r.problems[0].line, 2);
    EXPECT_NE(r.problems[0].message.find(c.told), std::string::npos) << r.problems[0].message;
    EXPECT_EQ(std::count(table.begin(), table.end(), 0.0), c.refused) << err;
  }
}

TEST_F(DemandFiles, LazyLoads) {
  Write("demand.dat", "25200 0 1.0 { {1 2 10} }");
  RegisterPairs();
  EXPECT_EQ(*demand_.GetBaseTable(Interval(25200)), (Table{10}));
  Write("demand.dat", "25200 0 1.0 { {1 2 99} }");
  EXPECT_EQ(*demand_.GetBaseTable(Interval(25200)), (Table{10}));  // read once

  // The truck file too is read once (a missing or damaged one would be told on every lookup),
  // until the loads are asked for again.
  EXPECT_EQ(demand_.GetTruckTable(Interval(25200)), nullptr);
  Write("truck_demand.dat", "25200 1 1.0 { {1 2 2} }");
  EXPECT_EQ(demand_.GetTruckTable(Interval(25200)), nullptr);
  demand_.ClearLoadedFlags();
  EXPECT_EQ(*demand_.GetTruckTable(Interval(25200)), (Table{2}));

  // No Est_demand.dat: the estimated tables come from demand.dat.
  EXPECT_EQ(*demand_.GetEstimatedTable(Interval(25200)), (Table{99}));
  EXPECT_EQ(*demand_.GetTable(Interval(25200), COdDemand::kEstimated), (Table{99}));
}

TEST_F(DemandFiles, WrittenFiles) {
  demand_.AddOdPair(70000, 2, 0);
  demand_.AddOdPair(1, 3, 1);
  demand_.SetOdPairCount(3);
  demand_.SetIntervalVector({3.9, -0.5, 12}, Interval(26100), COdDemand::kHistorical);
  demand_.SetIntervalVector({1, 2, 3}, Interval(25200), COdDemand::kHistorical);
  ASSERT_TRUE(demand_.WriteDemandFile(COdDemand::kHistorical, false).ok);
  const std::string blocks =
      "25200 0 1.0\n{\n\t{70000 2 1}\n\t{1 3 2}\n\t{0 0 3}\n}\n"
      "26100 0 1.0\n{\n\t{70000 2 3}\n\t{1 3 0}\n\t{0 0 12}\n}\n";
  EXPECT_EQ(Text("Hist_demand.dat"), test_files::Crlf(std::string(kHeader) + blocks));
  // Index 2 had no pair: it is entered as (0, 0).
  EXPECT_EQ(demand_.GetIndexToPair().at(2), Pair(0, 0));

  // Estimated tables go to Est_demand.dat or Est_demand_SPSA.dat and come back as kind 4; an empty
  // kind writes the header alone; kind 4 writes nothing.
  demand_.SetKind4Table({5, 6, 7}, Interval(25200));
  ASSERT_TRUE(demand_.WriteDemandFile(COdDemand::kEstimated, true).ok);
  ASSERT_TRUE(demand_.WriteDemandFile(COdDemand::kEstimated, false).ok);
  ASSERT_TRUE(demand_.WriteDemandFile(COdDemand::kPredicted, false).ok);
  EXPECT_TRUE(demand_.WriteDemandFile(COdDemand::kEstimatedRead, false).ok);
  EXPECT_EQ(Text("Est_demand.dat"), Text("Est_demand_SPSA.dat"));
  EXPECT_EQ(Text("Pre_demand.dat").size(), std::string(kHeader).size() + 4);

  COdDemand back;
  back.SetParams(&params_);
  ::testing::internal::CaptureStderr();
  const CReadResult r = back.LoadBaseDemand(false);
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(r.IsWhole());
  EXPECT_EQ(PairsInIndexOrder(back), (std::vector<Pair>{{70000, 2}, {1, 3}, {0, 0}}));
  EXPECT_EQ(*back.GetEstimatedTable(Interval(25200)), (Table{5, 6, 7}));
}

}  // namespace

// Every read of a demand file (the whole read of the base file at registration, the explicit load,
// the truck file) gives each block's table as the plain rule has it: value n of the block, times its
// scaling factor, at position n; 0 where the block lists no entry n; a later block of the same
// start in place of an earlier one. Large files are read across several loads of the reader's
// buffer, with comments that hand entries to the grammar's rules between runs of plain ones.
TEST_F(DemandFiles, EveryReadStoresTheBlocksByPosition) {
  struct Block {
    int start;
    double scale;
    std::vector<std::pair<Pair, int>> entries;
  };
  const auto pairsOf = [](int n, bool reversed) {
    std::vector<std::pair<Pair, int>> entries;
    for (int i = 0; i < n; ++i) {
      const int k = reversed ? n - 1 - i : i;
      entries.push_back({Pair(1 + k / 50, 1001 + k % 50), (k * 37 + n) % 90});
    }
    return entries;
  };
  const struct {
    const char* name;
    std::vector<Block> blocks;
    int commentEvery;  // a comment line after every so many entries; 0: none
    const char* lineEnd;
  } cases[] = {
      {"several blocks", {{25200, 1.0, pairsOf(4, false)}, {26100, 2.0, pairsOf(4, false)}, {27000, 0.5, pairsOf(4, false)}}, 0, "\n"},
      {"a repeated start: the later block stands",
       {{25200, 1.0, pairsOf(3, false)}, {26100, 1.0, pairsOf(3, false)}, {25200, 3.0, pairsOf(3, true)}}, 0, "\n"},
      {"pairs in another order fill by position", {{25200, 1.0, pairsOf(5, false)}, {26100, 1.0, pairsOf(5, true)}}, 0, "\r\n"},
      {"pairs missing from later blocks", {{25200, 1.0, pairsOf(5, false)}, {26100, 1.0, pairsOf(2, false)}, {27000, 1.0, {}}}, 0, "\n"},
      {"large blocks across the buffer's loads",
       {{0, 1.0, pairsOf(12000, false)}, {900, 2.0, pairsOf(12000, true)}, {1800, 1.0, pairsOf(7000, false)}}, 0, "\n"},
      {"large blocks with comments between the entries",
       {{0, 1.0, pairsOf(9000, false)}, {900, 1.0, pairsOf(9000, true)}, {0, 0.25, pairsOf(9000, false)}}, 777, "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = kHeader;
    const std::size_t pairs = c.blocks.front().entries.size();
    std::map<CTimeInterval, Table> expected;
    Table first;  // the first block's table, which the first base table keeps
    for (const Block& b : c.blocks) {
      text += std::to_string(b.start) + " 0 " + std::to_string(b.scale) + c.lineEnd + "{" + c.lineEnd;
      Table& table = expected[Interval(b.start)];
      table.assign(pairs, 0.0);
      for (std::size_t i = 0; i < b.entries.size(); ++i) {
        const auto& [pair, value] = b.entries[i];
        text += "\t{" + std::to_string(pair.first) + " " + std::to_string(pair.second) + " " + std::to_string(value) +
                "}" + c.lineEnd;
        if (c.commentEvery > 0 && (i + 1) % c.commentEvery == 0) text += std::string("# so far ") + c.lineEnd;
        table[i] = value * b.scale;
      }
      text += std::string("}") + c.lineEnd;
      if (first.empty()) first = table;
    }
    Write("demand.dat", text);
    Write("truck_demand.dat", text);
    COdDemand demand;
    demand.SetParams(&params_);
    ::testing::internal::CaptureStderr();
    const CReadResult registered = demand.LoadBaseDemand(false);
    CReadResult loaded;
    const COdDemand::TableSet wholeRead = *demand.GetTableSet(COdDemand::kHistorical);
    demand.LoadDemandFile(COdDemand::kHistorical, &loaded);
    demand.LoadDemandFile(COdDemand::kTruck);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(registered.IsWhole()) << err;
    EXPECT_TRUE(loaded.IsWhole()) << err;
    ASSERT_EQ(demand.GetOdPairCount(), pairs);
    EXPECT_EQ(demand.GetIndexToPair().rbegin()->second, c.blocks.front().entries.back().first);
    EXPECT_TRUE(wholeRead == expected);
    EXPECT_TRUE(*demand.GetTableSet(COdDemand::kHistorical) == expected);
    EXPECT_TRUE(*demand.GetTableSet(COdDemand::kTruck) == expected);
    EXPECT_EQ(demand.GetFirstBaseTable(), first);
  }
}

namespace {

// A demand file as a user keeps it: comments of every kind (GBK text in one), odd spacing, "1.0"
// factors, CR LF line ends.
const char* const kKeptDemand =
    "# demand for tests\r\n"
    "25200 0 1.0   // morning\r\n"
    "{\r\n"
    "\t{0 1 273}\r\n"
    "  {0 2   77} # odd\r\n"
    "\t{1 0 107}\r\n"
    "}\r\n"
    "/* between\r\n   blocks */\r\n"
    "27000 0 1.0\r\n"
    "{\r\n"
    "\t{0 1 401}\r\n"
    "\t{0 2 114}\r\n"
    "\t{1 0 178}\r\n"
    "}\r\n"
    "# \xC2\xB7\xCD\xF8 end\r\n";

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) ADD_FAILURE() << "no " << from;
  else text.replace(at, from.size(), to);
  return text;
}

CDemandFileText Scanned(const std::string& text) {
  CDemandFileText file;
  CDemandFileText::Problem problem;
  EXPECT_TRUE(file.Scan(text, problem)) << problem.line << " " << platform::GbkToUtf8(problem.text);
  return file;
}

}  // namespace

// The text model of a demand file takes a file exactly when the runs' reader reads it to the end
// of its blocks, and finds the pairs the runs register; otherwise it names the line where that
// reader stops.
TEST_F(DemandFiles, DemandFileTextReadsAsTheRunsRead) {
  const struct {
    const char* name;
    std::string text;
    int errorLine;  // 0: read whole
    std::vector<Pair> pairs;
  } cases[] = {
      {"kept", kKeptDemand, 0, {{0, 1}, {0, 2}, {1, 0}}},
      {"one line, signs, comments inside cells",
       "25200 0 .5 { {+1 -2 3} { 4 /* c */ 5\n 6 } }\n26100 7 1.5E-3 { {1 -2 0} {4 5 1} } } trailing", 0,
       {{1, -2}, {4, 5}}},
      {"a string after the blocks", "25200 0 1. { {1 2 3} }\n\"text\" 1 2", 0, {{1, 2}}},
      {"nothing but comments", kHeader, 0, {}},
      {"a factor without a point", "25200 0 1.0 { {1 2 3} }\n26100 0 1 { {1 2 3} }\n", 2, {}},
      {"a demand with a point", "25200 0 1.0 {\n {1 2 3}\n {1 3 2.5}\n}\n", 3, {}},
      {"an exponent after an integer", "25200 0 1.0 {\n {1 2 1e5}\n}\n", 2, {}},
      {"GBK text outside a comment", "25200 0 1.0 {\n {1 2 3} \xC2\xB7\n}\n", 2, {}},
      {"a lone slash", "25200 0 1.0 {\n {1 2 3}\n / }\n", 3, {}},
      {"a comment never closed", "25200 0 1.0 { {1 2 3} }\n/* open\n", 2, {}},
      {"numbers after the last block", "25200 0 1.0 { {1 2 3} }\n1 2 3\n", 2, {}},
      {"a letter after the last block", "25200 0 1.0 { {1 2 3} }\r\nabc\r\n", 2, {}},
      {"a cell of two numbers", "25200 0 1.0 {\r\n {1 2}\r\n}\r\n", 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CDemandFileText file;
    CDemandFileText::Problem problem;
    const bool read = file.Scan(c.text, problem);
    EXPECT_EQ(read, c.errorLine == 0);
    EXPECT_EQ(problem.line, c.errorLine) << platform::GbkToUtf8(problem.text);
    Write("demand.dat", c.text);
    // The runs' reader, without a network whose zones it would look for.
    COdDemand runs;
    runs.SetParams(&params_);
    ::testing::internal::CaptureStderr();
    const CReadResult registered = runs.LoadBaseDemand(false);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(registered.IsWhole(), read) << err;
    if (!read) continue;
    EXPECT_EQ(file.FirstBlockPairs(), c.pairs);
    EXPECT_EQ(PairsInIndexOrder(runs), c.pairs);
    EXPECT_EQ(file.Text(), c.text);
  }
}

// Each edit changes the text of what it names and nothing else; a file without edits is its text.
TEST_F(DemandFiles, DemandFileTextEditsOnlyWhatItNames) {
  const std::string kept = kKeptDemand;
  const std::string newBlock = "26100 0 1.00\r\n{\r\n\t{0 1 1}\r\n\t{0 2 2}\r\n\t{1 0 3}\r\n}\r\n";
  const struct {
    const char* name;
    std::function<void(CDemandFileText&)> edit;
    std::string expected;
  } cases[] = {
      {"none", [](CDemandFileText&) {}, kept},
      {"the same value", [](CDemandFileText& f) { f.SetValue(0, 1, 77); }, kept},
      {"a value", [](CDemandFileText& f) { f.SetValue(0, 1, 80); }, Replaced(kept, "  {0 2   77}", "  {0 2   80}")},
      {"a factor", [](CDemandFileText& f) { f.SetFactor(1, "2.00"); }, Replaced(kept, "27000 0 1.0", "27000 0 2.00")},
      {"the same factor text", [](CDemandFileText& f) { f.SetFactor(0, "1.0"); }, kept},
      {"a pair appended to every block",
       [](CDemandFileText& f) {
         f.AppendPairs({{1, 1}});
         f.SetValue(0, 3, 10);
       },
       Replaced(Replaced(kept, "\t{1 0 107}\r\n}", "\t{1 0 107}\r\n\t{1 1 10}\r\n}"), "\t{1 0 178}\r\n}",
                "\t{1 0 178}\r\n\t{1 1 0}\r\n}")},
      {"a block between", [](CDemandFileText& f) { f.AddBlock(26100, 0, "1.00", {1, 2, 3}); },
       Replaced(kept, "27000 0 1.0\r\n", newBlock + "27000 0 1.0\r\n")},
      {"a block first", [](CDemandFileText& f) { f.AddBlock(26100 - 3600, 0, "1.00", {1, 2, 3}); },
       Replaced(kept, "25200 0 1.0 ", Replaced(newBlock, "26100", "22500") + "25200 0 1.0 ")},
      {"a block last, listing an appended pair",
       [](CDemandFileText& f) {
         f.AppendPairs({{2, 2}});
         f.AddBlock(27900, 1, "0.50", {1, 2, 3, 4});
       },
       Replaced(Replaced(Replaced(kept, "\t{1 0 107}\r\n}", "\t{1 0 107}\r\n\t{2 2 0}\r\n}"), "\t{1 0 178}\r\n}",
                         "\t{1 0 178}\r\n\t{2 2 0}\r\n}"),
                "}\r\n# \xC2\xB7", "}\r\n27900 1 0.50\r\n{\r\n\t{0 1 1}\r\n\t{0 2 2}\r\n\t{1 0 3}\r\n\t{2 2 4}\r\n}\r\n# \xC2\xB7")},
      {"a block removed", [](CDemandFileText& f) { f.RemoveBlock(0); },
       Replaced(kept, "25200 0 1.0   // morning\r\n{\r\n\t{0 1 273}\r\n  {0 2   77} # odd\r\n\t{1 0 107}\r\n}\r\n", "")},
      {"a block replaced",
       [](CDemandFileText& f) {
         f.RemoveBlock(1);
         f.AddBlock(27000, 0, "1.00", {7, 8, 9});
       },
       Replaced(kept, "27000 0 1.0\r\n{\r\n\t{0 1 401}\r\n\t{0 2 114}\r\n\t{1 0 178}\r\n}\r\n",
                "27000 0 1.00\r\n{\r\n\t{0 1 7}\r\n\t{0 2 8}\r\n\t{1 0 9}\r\n}\r\n")},
      // A save that numbers the zones anew: every origin and destination it changes, and only those.
      {"zones renamed",
       [](CDemandFileText& f) {
         CIdRenaming renaming;
         renaming.Add(0, -1);
         renaming.Add(1, 0);
         f.RenameIds(renaming);
       },
       Replaced(Replaced(Replaced(Replaced(Replaced(Replaced(kept, "\t{0 1 273}", "\t{-1 0 273}"), "  {0 2   77}", "  {-1 2   77}"),
                                          "\t{1 0 107}", "\t{0 -1 107}"),
                                 "\t{0 1 401}", "\t{-1 0 401}"),
                        "\t{0 2 114}", "\t{-1 2 114}"),
                "\t{1 0 178}", "\t{0 -1 178}")},
      {"zones renamed in a block a value changes, the other removed",
       [](CDemandFileText& f) {
         CIdRenaming renaming;
         renaming.Add(2, 5);
         f.RenameIds(renaming);
         f.SetValue(0, 1, 80);
         f.RemoveBlock(1);
       },
       Replaced(Replaced(kept, "  {0 2   77}", "  {0 5   80}"),
                "27000 0 1.0\r\n{\r\n\t{0 1 401}\r\n\t{0 2 114}\r\n\t{1 0 178}\r\n}\r\n", "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CDemandFileText file = Scanned(kept);
    c.edit(file);
    EXPECT_EQ(file.Text(), c.expected);
    // Written into a file block by block, the same bytes.
    {
      platform::TextFileWriter out(dir_.Path("edited.dat"));
      file.WriteTo(out);
    }
    EXPECT_EQ(test_files::ReadBytes(dir_.Path("edited.dat")), c.expected);
    CDemandFileText again = Scanned(file.Text());
  }
  // The zones the cells name, each once.
  EXPECT_EQ(Scanned(kept).NamedIds(), (std::vector<int>{0, 1, 2}));

  // One-line blocks and LF line ends: the new cells and blocks are laid out as the file's.
  const std::string oneLine = "25200 0 1.0 { {0 1 5} {1 0 6} }\n";
  CDemandFileText file = Scanned(oneLine);
  file.AppendPairs({{2, 2}});
  file.AddBlock(26100, 0, "1.00", {1, 2, 3});
  EXPECT_EQ(file.Text(), "25200 0 1.0 { {0 1 5} {1 0 6} {2 2 0} }\n26100 0 1.00 { {0 1 1} {1 0 2} {2 2 3} }\n");

  // A file that does not exist begins with the header lines every writer writes.
  CDemandFileText missing;
  CDemandFileText::Problem problem;
  ASSERT_TRUE(missing.Read(dir_.Path("none.dat"), problem));
  EXPECT_FALSE(missing.Exists());
  EXPECT_FALSE(missing.IsChanged());
  missing.AppendPairs({{0, 1}});
  missing.AddBlock(25200, 1, "1.00", {4});
  EXPECT_EQ(missing.Text(), test_files::Crlf(std::string(kHeader) + "25200 1 1.00\n{\n\t{0 1 4}\n}\n"));
}

// Whether every block lists the pairs of an index in its order, and where the first one that does
// not stands.
TEST_F(DemandFiles, DemandFileTextTellsBlocksThatListOtherPairs) {
  const std::vector<Pair> index{{0, 1}, {0, 2}, {1, 0}};
  const struct {
    const char* name;
    const char* text;
    int line;  // 0: lists them
  } cases[] = {
      {"the same", kKeptDemand, 0},
      {"no block", kHeader, 0},
      {"another order", "1 0 1.0 {\n{0 1 1}\n{0 2 2}\n{1 0 3}\n}\n2 0 1.0 {\n{0 1 1}\n{1 0 3}\n{0 2 2}\n}\n", 8},
      {"fewer", "1 0 1.0 {\n{0 1 1}\n{0 2 2}\n{1 0 3}\n}\n2 0 1.0 {\n{0 1 1}\n}\n", 8},
      {"more", "1 0 1.0 {\n{0 1 1}\n{0 2 2}\n{1 0 3}\n}\n2 0 1.0 {\n{0 1 1}\n{0 2 2}\n{1 0 3}\n{2 2 3}\n}\n", 10},
      {"a first block of other pairs", "1 0 1.0 {\n{0 1 1}\n{0 3 2}\n{1 0 3}\n}\n", 3},
      {"a first block of fewer pairs", "1 0 1.0 {\n{0 1 1}\n{0 2 2}\n}\n", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CDemandFileText file = Scanned(c.text);
    CDemandFileText::Problem problem;
    EXPECT_EQ(file.ListsPairs(index, problem), c.line == 0);
    EXPECT_EQ(problem.line, c.line);
  }
}

// varcov.dat and fmatrix.dat follow a pair appended to the index: a variance 1 after the last OD
// variance, a coefficient 0 at the end of each row; every other byte stays. A file that does not
// hold what the runs would read by position is refused at the line that says so.
TEST_F(DemandFiles, VariancesAndCoefficientsFollowAnAppendedPair) {
  std::string followed;
  int line = 0;
  std::string problem;
  const struct {
    const char* name;
    const char* text;
    int sensors;
    const char* expected;  // null: refused at `line`
    int refusedLine;
  } variances[] = {
      {"a line of sensors, a line of pairs", "1e+06 100\r\n1e+05  1e+05\t1e+05\r\n", 2,
       "1e+06 100\r\n1e+05  1e+05\t1e+05\t1\t1\r\n", 0},
      {"one a line, no last line end", "5\n6\n7\n8", 1, "5\n6\n7\n8\n1\n1", 0},
      {"one a line", "5\r\n6\r\n7\r\n8\r\n", 1, "5\r\n6\r\n7\r\n8\r\n1\r\n1\r\n", 0},
      {"one too few", "5 6 7\n", 1, nullptr, 1},
      {"one too many", "5 6 7 8\n9\n", 1, nullptr, 2},
      {"no number", "5 6\nx 7 8\n", 1, nullptr, 2},
  };
  for (const auto& c : variances) {
    SCOPED_TRACE(c.name);
    CVarianceFileText file(c.text);
    CVarianceFileText::Problem refused;
    const bool follows = file.AppendPairVariances(c.sensors, 3, 2, refused);
    EXPECT_EQ(follows, c.expected != nullptr);
    if (follows) EXPECT_EQ(file.Text(), c.expected);
    else EXPECT_EQ(refused.line, c.refusedLine);
  }
  const struct {
    const char* name;
    const char* text;
    const char* expected;
    int refusedLine;
  } transitions[] = {
      {"two rows", "2\r\n0.8 0.8  0.8\r\n1 1 1 # x\r\n", nullptr, 3},
      {"two rows of three", "2\r\n0.8 0.8  0.8\r\n1\t1\t1\r\n", "2\r\n0.8 0.8  0.8  0  0\r\n1\t1\t1\t0\t0\r\n", 0},
      {"rows past the count stay", "1\n1 2 3\nnotes\n", "1\n1 2 3 0 0\nnotes\n", 0},
      {"fewer rows than the count", "3\n1 2 3", "3\n1 2 3 0 0", 0},
      {"no rows", "0\n", "0\n", 0},
      {"a row too short", "2\n1 2 3\n1 2\n", nullptr, 3},
      {"no count", "rows\n1 2 3\n", nullptr, 1},
      {"no number", "1\n1 two 3\n", nullptr, 2},
  };
  for (const auto& c : transitions) {
    SCOPED_TRACE(c.name);
    line = 0;
    const bool follows = FollowTransition(c.text, 3, 2, followed, line, problem);
    EXPECT_EQ(follows, c.expected != nullptr);
    if (follows) EXPECT_EQ(followed, c.expected);
    else EXPECT_EQ(line, c.refusedLine);
  }
}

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
    CVarianceFileText file(c.text);
    CVarianceFileText::Problem problem;
    EXPECT_TRUE(file.FollowSensors(c.positions, c.sensors, problem)) << c.name;
    EXPECT_EQ(file.Text(), c.expected) << c.name;
    EXPECT_EQ(file.HasChanges(), c.expected != c.text) << c.name;
  }
}

// A number among the sensor variances that is not one (the estimator counts it, and a brace group
// counts once) leaves the file as it is: where the variances after it belong cannot be told.
TEST(SensorVariances, WhatIsNoNumberStopsTheFollowing) {
  struct Case {
    const char* name;
    std::string text;
    int line;
    const char* said;  // in the problem (UTF-8)
  };
  const Case cases[] = {
      {"a word", "1 x 3\r\n7\r\n", 1, "“x”不是数值"},
      {"a brace group", "1\r\n{2 3} 4\r\n", 2, "“{2”不是数值"},
      {"a number and a letter", "1 2 3e\r\n", 1, "“3e”不是数值"},
  };
  for (const Case& c : cases) {
    CVarianceFileText file(c.text);
    CVarianceFileText::Problem problem;
    EXPECT_FALSE(file.FollowSensors({0, -1, 1}, 2, problem)) << c.name;
    EXPECT_EQ(problem.line, c.line) << c.name;
    EXPECT_NE(platform::GbkToUtf8(problem.text).find(c.said), std::string::npos)
        << c.name << ": " << platform::GbkToUtf8(problem.text);
    EXPECT_FALSE(file.HasChanges()) << c.name;
  }
  // Past the sensors' variances the file may hold anything: it is not moved.
  CVarianceFileText file("1 2 3\r\nx {y}\r\n");
  CVarianceFileText::Problem problem;
  EXPECT_TRUE(file.FollowSensors({0, -1, 1}, 2, problem));
  EXPECT_EQ(file.Text(), "1 3\r\nx {y}\r\n");
}

// Edits one after the other: each works on what the one before left, and the text stays changed
// from the file's whatever the later ones change.
TEST(SensorVariances, EditsFollowOneAnother) {
  CVarianceFileText file("1e+06 100 5\r\n1e+05 1e+05\r\n");
  CVarianceFileText::Problem problem;
  ASSERT_TRUE(file.FollowSensors({0, -1, 1}, 3, problem));  // one sensor gone, one added
  EXPECT_EQ(file.Text(), "1e+06 5 1\r\n1e+05 1e+05\r\n");
  ASSERT_TRUE(file.AppendPairVariances(3, 2, 0, problem));  // no pair added: nothing more changes
  EXPECT_TRUE(file.HasChanges());
  EXPECT_EQ(file.Text(), "1e+06 5 1\r\n1e+05 1e+05\r\n");
  ASSERT_TRUE(file.AppendPairVariances(3, 2, 1, problem));
  EXPECT_EQ(file.Text(), "1e+06 5 1\r\n1e+05 1e+05 1\r\n");
  // A refused edit leaves what the ones before made.
  EXPECT_FALSE(file.AppendPairVariances(3, 5, 1, problem));
  EXPECT_EQ(problem.line, 2);
  EXPECT_EQ(file.Text(), "1e+06 5 1\r\n1e+05 1e+05 1\r\n");
}

namespace {

// The sample's positional files, with comments and odd spacing where the readers allow them.
struct PositionalFolder {
  explicit PositionalFolder(const test_files::TempFolder& dir) : dir(dir) {
    demand = std::string(kHeader) +
             "25200 0 1.0\r\n{\r\n\t{0 1 273}\r\n\t{0 2 77}\r\n\t{1 0 107}\r\n\t{1 2 52}\r\n"
             "\t{2 0 83}\r\n\t{2 1 149}\r\n}\r\n"
             "26100 0 1.0 # later\r\n{\r\n\t{0 1 366}\r\n\t{0 2 92}\r\n\t{1 0 144}\r\n"
             "\t{1 2 61}\r\n\t{2 0 112}\r\n\t{2 1 200}\r\n}\r\n";
    truck = "25200 1 1.0\r\n{\r\n\t{0 1 19}\r\n\t{0 2 4}\r\n\t{1 0 5}\r\n\t{1 2 3}\r\n"
            "\t{2 0 4}\r\n\t{2 1 7}\r\n}\r\n"
            "26100 1 1.0\r\n{\r\n\t{0 1 26}\r\n\t{0 2 5}\r\n\t{1 0 7}\r\n\t{1 2 3}\r\n"
            "\t{2 0 6}\r\n\t{2 1 10}\r\n}\r\n";
    variances = "1e+06 100\r\n1e+05 1e+05 1e+05 1e+05 1e+05 1e+05\r\n";
    transition = "1\r\n0.8 0.8 0.8 0.8 0.8 0.8\r\n";
    dir.Write("demand.dat", demand);
    dir.Write("truck_demand.dat", truck);
    dir.Write("varcov.dat", variances);
    dir.Write("fmatrix.dat", transition);
  }
  COdPairFiles Files() const {
    COdPairFiles files;
    files.demand = dir.Path("demand.dat");
    files.truck = dir.Path("truck_demand.dat");
    files.variances = dir.Path("varcov.dat");
    files.transition = dir.Path("fmatrix.dat");
    files.sensorCount = 2;
    return files;
  }
  bool Unchanged() const {
    return dir.Read("demand.dat") == demand && dir.Read("truck_demand.dat") == truck &&
           dir.Read("varcov.dat") == variances && dir.Read("fmatrix.dat") == transition;
  }
  const test_files::TempFolder& dir;
  std::string demand, truck, variances, transition;
};

}  // namespace

// A demand typed for a pair demand.dat does not list: the pair goes after the others in every
// block, and the truck demand, the variances and the coefficients follow it in the same write;
// every pair keeps what the runs read for it.
TEST_F(DemandFiles, AnAddedPairKeepsEveryPairsValuesInEveryFile) {
  PositionalFolder folder(dir_);
  const std::string typedDemand = dir_.Read("demand.dat");
  CDemandFileEdits total;
  total.cells.push_back({25200, {1, 1}, 10});
  const test_demand::Saved saved = test_demand::SaveDemandEdits(folder.Files(), total, CDemandFileEdits());
  ASSERT_TRUE(saved.ok) << platform::GbkToUtf8(saved.problem);
  EXPECT_EQ(saved.addedPairs, (std::vector<Pair>{{1, 1}}));
  EXPECT_EQ(saved.written.size(), 4u);
  EXPECT_EQ(dir_.Read("demand.dat"), Replaced(Replaced(folder.demand, "\t{2 1 149}\r\n}", "\t{2 1 149}\r\n\t{1 1 10}\r\n}"),
                                              "\t{2 1 200}\r\n}", "\t{2 1 200}\r\n\t{1 1 0}\r\n}"));
  EXPECT_EQ(dir_.Read("truck_demand.dat"), Replaced(Replaced(folder.truck, "\t{2 1 7}\r\n}", "\t{2 1 7}\r\n\t{1 1 0}\r\n}"),
                                                    "\t{2 1 10}\r\n}", "\t{2 1 10}\r\n\t{1 1 0}\r\n}"));
  EXPECT_EQ(dir_.Read("varcov.dat"), "1e+06 100\r\n1e+05 1e+05 1e+05 1e+05 1e+05 1e+05 1\r\n");
  EXPECT_EQ(dir_.Read("fmatrix.dat"), "1\r\n0.8 0.8 0.8 0.8 0.8 0.8 0\r\n");

  // What the next run reads: every pair its own trucks, the new one none.
  RegisterPairs();
  ASSERT_TRUE(Load(COdDemand::kTruck));
  const Table& trucks = *demand_.GetTruckTable(Interval(25200));
  const std::map<Pair, double> expected{{{1, 2}, 3}, {{2, 0}, 4}, {{2, 1}, 7}, {{1, 1}, 0}};
  for (const auto& [pair, value] : expected) EXPECT_EQ(trucks.at(demand_.GetOdPairIndex(pair.first, pair.second)), value);
  EXPECT_EQ(demand_.GetBaseTable(Interval(25200))->at(demand_.GetOdPairIndex(1, 1)), 10.0);
}

// A typed truck demand goes to its pair's position in the index, whatever the truck page read;
// a file that cannot follow leaves every file as it was, and is named with its line.
TEST_F(DemandFiles, DemandEditsWriteEveryFileOrNone) {
  const struct {
    const char* name;
    std::function<void(PositionalFolder&)> prepare;
    const char* refusedFile;  // null: written
    int line;
  } cases[] = {
      {"written", [](PositionalFolder&) {}, nullptr, 0},
      {"trucks in another order",
       [this](PositionalFolder& f) {
         dir_.Write("truck_demand.dat", Replaced(f.truck, "\t{0 1 26}\r\n\t{0 2 5}", "\t{0 2 5}\r\n\t{0 1 26}"));
       },
       "truck_demand.dat", 12},
      {"a damaged truck file",
       [this](PositionalFolder& f) { dir_.Write("truck_demand.dat", Replaced(f.truck, "{1 2 3}", "{1 2 3.5}")); },
       "truck_demand.dat", 6},
      {"variances of another count",
       [this](PositionalFolder&) { dir_.Write("varcov.dat", "1e+06 100\r\n1e+05 1e+05 1e+05 1e+05 1e+05\r\n"); },
       "varcov.dat", 2},
      {"a coefficient that is no number",
       [this](PositionalFolder&) { dir_.Write("fmatrix.dat", "1\r\n0.8 0.8 0.8 0.8 0.8 nan\r\n"); }, "fmatrix.dat", 2},
      {"demand blocks of other pairs",
       [this](PositionalFolder& f) { dir_.Write("demand.dat", Replaced(f.demand, "{1 2 61}", "{2 2 61}")); },
       "demand.dat", 19},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PositionalFolder folder(dir_);
    c.prepare(folder);
    const PositionalFolder before = [&] {
      PositionalFolder now(folder);
      now.demand = dir_.Read("demand.dat");
      now.truck = dir_.Read("truck_demand.dat");
      now.variances = dir_.Read("varcov.dat");
      now.transition = dir_.Read("fmatrix.dat");
      return now;
    }();
    // A truck demand typed for 2 -> 0, and one for a new pair, 2 -> 2.
    CDemandFileEdits truck;
    truck.code = 1;
    truck.cells = {{26100, {2, 0}, 9}, {26100, {2, 2}, 1}};
    const test_demand::Saved saved = test_demand::SaveDemandEdits(folder.Files(), CDemandFileEdits(), truck);
    EXPECT_EQ(saved.ok, c.refusedFile == nullptr);
    if (c.refusedFile != nullptr) {
      EXPECT_TRUE(before.Unchanged());
      EXPECT_NE(saved.problem.find(dir_.Path(c.refusedFile) + platform::Utf8ToGbk(" 第 ") + std::to_string(c.line) +
                                   platform::Utf8ToGbk(" 行")),
                std::string::npos)
          << platform::GbkToUtf8(saved.problem);
      continue;
    }
    EXPECT_EQ(dir_.Read("truck_demand.dat"),
              Replaced(Replaced(Replaced(folder.truck, "\t{2 1 7}\r\n}", "\t{2 1 7}\r\n\t{2 2 0}\r\n}"), "{2 0 6}",
                                "{2 0 9}"),
                       "\t{2 1 10}\r\n}", "\t{2 1 10}\r\n\t{2 2 1}\r\n}"));
    EXPECT_EQ(dir_.Read("demand.dat"), Replaced(Replaced(folder.demand, "\t{2 1 149}\r\n}", "\t{2 1 149}\r\n\t{2 2 0}\r\n}"),
                                                "\t{2 1 200}\r\n}", "\t{2 1 200}\r\n\t{2 2 0}\r\n}"));
  }

  // Nothing changed: nothing is read or written, even beside files no run could read.
  PositionalFolder folder(dir_);
  dir_.Write("demand.dat", "damaged {");
  EXPECT_TRUE(test_demand::SaveDemandEdits(folder.Files(), CDemandFileEdits(), CDemandFileEdits()).ok);
  EXPECT_EQ(dir_.Read("demand.dat"), "damaged {");
}

// The runs take cell n of every block of demand.dat and of truck_demand.dat as pair n of the index
// (demand.dat's first block), whatever an edit changes: a block that lists the pairs in another
// order, left in a file the edit writes, or an index that changes under the files that pair values
// by position (the first block removed on the page, or by another program since, and the next one
// lists other pairs or fewer), is refused, naming the file and its line, and nothing is written. A
// block that lists other pairs and goes with the edit is no reason to refuse, nor a later block
// that lists only the first pairs.
TEST_F(DemandFiles, EveryBlockThatStaysListsTheIndexWhateverTheEdit) {
  const std::string swapped = "\t{0 2 92}\r\n\t{0 1 366}";
  const struct {
    const char* name;
    std::function<void(PositionalFolder&)> prepare;
    std::function<void(CDemandFileEdits&)> edit;  // of the total page
    const char* refusedFile;                      // null: written
    int line;
  } cases[] = {
      {"the first block removed, the second in another order",
       [this, &swapped](PositionalFolder& f) { Write("demand.dat", Replaced(f.demand, "\t{0 1 366}\r\n\t{0 2 92}", swapped)); },
       [](CDemandFileEdits& e) { e.removed.insert(25200); }, "demand.dat", 16},
      {"a factor changed, a later block in another order",
       [this, &swapped](PositionalFolder& f) { Write("demand.dat", Replaced(f.demand, "\t{0 1 366}\r\n\t{0 2 92}", swapped)); },
       [](CDemandFileEdits& e) { e.factors[25200] = "2.0"; }, "demand.dat", 16},
      {"a demand typed, the trucks in another order",
       [this](PositionalFolder& f) {
         Write("truck_demand.dat", Replaced(f.truck, "\t{0 1 26}\r\n\t{0 2 5}", "\t{0 2 5}\r\n\t{0 1 26}"));
       },
       [](CDemandFileEdits& e) { e.cells.push_back({25200, {0, 1}, 300}); }, "truck_demand.dat", 12},
      {"the first block removed by another program",
       [this, &swapped](PositionalFolder& f) {
         const std::string second = f.demand.substr(f.demand.find("26100"));
         Write("demand.dat", kHeader + Replaced(second, "\t{0 1 366}\r\n\t{0 2 92}", swapped));
       },
       [](CDemandFileEdits& e) { e.cells.push_back({26100, {1, 0}, 150}); }, "truck_demand.dat", 3},
      {"the first block removed, the second listing fewer pairs",
       [this](PositionalFolder& f) { Write("demand.dat", Replaced(f.demand, "\t{2 1 200}\r\n", "")); },
       [](CDemandFileEdits& e) { e.removed.insert(25200); }, "demand.dat", 21},
      {"the block in another order removed",
       [this, &swapped](PositionalFolder& f) { Write("demand.dat", Replaced(f.demand, "\t{0 1 366}\r\n\t{0 2 92}", swapped)); },
       [](CDemandFileEdits& e) { e.removed.insert(26100); }, nullptr, 0},
      {"a factor changed, a later block listing fewer pairs",
       [this](PositionalFolder& f) { Write("demand.dat", Replaced(f.demand, "\t{2 1 200}\r\n", "")); },
       [](CDemandFileEdits& e) { e.factors[26100] = "2.0"; }, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PositionalFolder folder(dir_);
    c.prepare(folder);
    const std::string demandBefore = Text("demand.dat");
    const std::string truckBefore = Text("truck_demand.dat");
    CDemandFileEdits total;
    c.edit(total);
    const test_demand::Saved saved = test_demand::SaveDemandEdits(folder.Files(), total, CDemandFileEdits());
    EXPECT_EQ(saved.ok, c.refusedFile == nullptr) << platform::GbkToUtf8(saved.problem);
    if (c.refusedFile == nullptr) {
      EXPECT_NE(Text("demand.dat"), demandBefore);
      EXPECT_EQ(Text("truck_demand.dat"), truckBefore);
      continue;
    }
    EXPECT_EQ(Text("demand.dat"), demandBefore);
    EXPECT_EQ(Text("truck_demand.dat"), truckBefore);
    EXPECT_NE(saved.problem.find(dir_.Path(c.refusedFile) + platform::Utf8ToGbk(" 第 ") + std::to_string(c.line) +
                                 platform::Utf8ToGbk(" 行")),
              std::string::npos)
        << platform::GbkToUtf8(saved.problem);
  }
}

// A large file is read in parts at once; whatever the parts meet (a block comment that looks like
// blocks across the place where one starts, a block of other pairs, an error near the end), the
// file reads as one read of the whole would read it.
TEST_F(DemandFiles, LargeDemandFileTextReadsAsInOnePiece) {
  // 100 blocks of 3,000 cells, some 4 MB.
  const auto blocks = [](int from, int to, const std::string& middle) {
    std::string text;
    for (int b = from; b < to; ++b) {
      text += std::to_string(b * 900) + " 0 1.00\r\n{\r\n";
      for (int i = 0; i < 3000; ++i) text += "\t{" + std::to_string(i / 40) + " " + std::to_string(i % 40) + " 7}\r\n";
      text += "}\r\n";
      if (b == (from + to) / 2) text += middle;
    }
    return text;
  };
  const auto lineOf = [](const std::string& text, const std::string& what) {
    const std::size_t at = text.find(what);
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
  };
  // Lines that a part may take for a block's start, inside a comment.
  std::string fake = "/*\r\n}\r\n";
  for (int i = 0; i < 20000; ++i) fake += "1 0 1.00 {\r\n\t{0 0 0}\r\n}\r\n";
  fake += "*/\r\n";
  const std::string plain = blocks(0, 100, "");
  const std::string commented = blocks(0, 50, fake) + blocks(50, 100, "");
  std::string otherPairs = plain;
  const std::size_t late = otherPairs.find("71100 0 1.00");
  otherPairs.replace(otherPairs.find("{74 39 7}", late), 9, "{39 74 7}");
  std::string damaged = plain;
  damaged.replace(damaged.rfind("{74 39 7}"), 9, "{74 39 7.5}");

  for (const std::string* text : {&plain, &commented}) {
    const CDemandFileText file = Scanned(*text);
    // The comment's lines are taken for blocks by the part that starts among them, which the part
    // before it refutes: read in one piece.
    EXPECT_EQ(file.GetScanPartCount() > 1, text == &plain);
    EXPECT_EQ(file.GetBlockCount(), 100u);
    EXPECT_EQ(file.FirstBlockPairs().size(), 3000u);
    CDemandFileText::Problem problem;
    EXPECT_TRUE(file.ListsPairs(file.FirstBlockPairs(), problem));
    // An edit in the last block lands where the text says.
    CDemandFileText edited = Scanned(*text);
    edited.SetValue(99, 2999, 8);
    std::string expected = *text;
    expected.replace(expected.rfind("{74 39 7}"), 9, "{74 39 8}");
    EXPECT_EQ(edited.Text(), expected);
  }
  {
    const CDemandFileText file = Scanned(otherPairs);
    EXPECT_GT(file.GetScanPartCount(), 1);
    CDemandFileText::Problem problem;
    EXPECT_FALSE(file.ListsPairs(file.FirstBlockPairs(), problem));
    EXPECT_EQ(problem.line, lineOf(otherPairs, "{39 74 7}"));
  }
  CDemandFileText file;
  CDemandFileText::Problem problem;
  EXPECT_FALSE(file.Scan(damaged, problem));
  EXPECT_EQ(problem.line, lineOf(damaged, "{74 39 7.5}"));
}
