// The readers of paths.dat, the link travel-time file and the behaviour-parameter file: round
// trips, the layouts' edge cases, errors and what stays read after them, and the checks that keep a
// stale paths.dat out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "CBehParamLexer.hpp"
#include "CLinkTimeLexer.hpp"
#include "CPathFileLexer.hpp"
#include "core/SimTime.h"
#include "dtainput/DtaParams.h"
#include "netfiles/NetworkFileReader.h"
#include "paths/BehaviorModel.h"
#include "paths/LinkTimeTable.h"
#include "paths/PathTable.h"
#include "paths/RoutingGraph.h"
#include "tests/paths/PathsTestNetwork.h"
#include "tests/support/LexedTokens.h"

namespace {

using paths_test::Crlf;
using paths_test::ReadBytes;
using paths_test::TempFolder;
using paths_test::TestRoads;
using paths_test::WriteBytes;
using Pairs = std::vector<CPathPair>;

// ---- the lexers --------------------------------------------------------------------------------

std::vector<int> Types(const test_lex::Lexed& lexed) {
  std::vector<int> out;
  for (const auto& t : lexed.tokens) out.push_back(t.type);
  return out;
}

TEST(PathLexers, VocabulariesAndTokens) {
  using B = BehParamTokenTypes;
  EXPECT_EQ(B::TIME, 19);
  EXPECT_EQ(B::IDENT, 20);
  EXPECT_EQ(B::S, 21);
  EXPECT_EQ(B::ENROUTEDESC, 25);
  EXPECT_EQ(PathFileTokenTypes::S, 19);
  EXPECT_EQ(LinkTimeTokenTypes::S, 19);

  // Tags by their ninth character, a time only after '<', numbers typed by their form.
  const auto beh = test_lex::LexText<CBehParamLexer>("[EnRouteDesc] [EnRoutePresc]\r\n[Habitual] x_1 = -2.5e-3 <7:05:00> 12 \"s\"");
  EXPECT_FALSE(beh.failed) << beh.error;
  EXPECT_EQ(Types(beh), (std::vector<int>{B::ENROUTEDESC, B::ENROUTEPRESC, B::HABITUAL, B::IDENT, B::EQUAL, B::FLOAT,
                                          B::TIME, B::INTEGER, B::S}));
  for (const char* bad : {"[Habit]", "[X]", "<24:00:00>", "[EnRoute]"}) EXPECT_TRUE(test_lex::LexText<CBehParamLexer>(bad).failed) << bad;

  const auto paths = test_lex::LexText<CPathFileLexer>("# Destination ID\n7\n{\n\t{(-1\t0)}\n}");
  EXPECT_FALSE(paths.failed);
  using P = PathFileTokenTypes;
  EXPECT_EQ(Types(paths), (std::vector<int>{P::INTEGER, P::OCB, P::OCB, P::LPAREN, P::INTEGER, P::INTEGER, P::RPAREN,
                                            P::CCB, P::CCB}));
  EXPECT_TRUE(test_lex::LexText<CPathFileLexer>("7 { x }").failed);
  using L = LinkTimeTokenTypes;
  EXPECT_EQ(Types(test_lex::LexText<CLinkTimeLexer>("0 1 523.40 19.10 20")), (std::vector<int>{L::INTEGER, L::INTEGER, L::FLOAT, L::FLOAT, L::INTEGER}));
  EXPECT_TRUE(test_lex::LexText<CLinkTimeLexer>("0 1 a").failed);
}

// A (0,0) -> B (100,0) -> C (200,0) and back, zones at A and C: links 0 a->b, 1 b->a, 2 b->c, 3 c->b.
struct Line : TestRoads {
  Line() {
    A = Node(0, 0);
    B = Node(100, 0);
    C = Node(200, 0);
    TwoWay(A, B);
    TwoWay(B, C);
    Finish();
    Zones({A, C});
    graph.SetNetwork(&net);
    graph.Build();
    params.InputDirectory = dir.Folder();
    params.RandomIterNum = 0;
    table.SetInputs(&params, nullptr, &graph, nullptr);
  }
  std::string Path() const { return dir.Path("paths.dat"); }
  // Reads the text as paths.dat; stderr is kept in `err`.
  CReadResult Read(const std::string& text) {
    WriteBytes(Path(), text);
    testing::internal::CaptureStderr();
    CReadResult r = table.ReadPathFile(Path());
    err = testing::internal::GetCapturedStderr();
    return r;
  }
  Pairs SetOf(int d, int link) const {
    Pairs out;
    const CDestinationPaths* p = table.FindDestination(d);
    for (int k = 0; p != nullptr && k < p->GetSetSize(link); ++k) out.push_back(*p->FindPair(link, k));
    return out;
  }

  CNode *A, *B, *C;
  TempFolder dir;
  CDtaParams params;
  CRoutingGraph graph;
  CPathTable table;
  std::string err;
};

TEST(PathFile, GeneratedSetsReadBackTheSame) {
  Line l;
  l.table.GenerateAll();
  const std::string written = l.table.FormatPathFile();
  ASSERT_TRUE(paths_test::WritePaths(l.table, l.Path()));
  ASSERT_EQ(ReadBytes(l.Path()), Crlf(written));
  CPathTable other;
  other.SetInputs(&l.params, nullptr, &l.graph, nullptr);
  const CReadResult r = other.ReadPathFile(l.Path());
  EXPECT_TRUE(r.IsWhole());
  EXPECT_EQ(other.GetDestinations(), l.table.GetDestinations());
  EXPECT_EQ(other.FormatPathFile(), written);
}

TEST(PathFile, LayoutVariantsRead) {
  Line l;
  const int c = l.C->id;
  // Pairs separated by any white space, a block over several lines, an empty set, a comment.
  const CReadResult r = l.Read(
      "# header\n" + std::to_string(c) +
      "\r\n{ {(2 0)}\n\t{}\n{(-1\t0)}  // ends at C\n {\n(3 1)\n} }\n" + std::to_string(c) +
      "\n{\n\t{(2\t0)}\n\t{}\n\t{(-1\t0)}\n\t{}\n}\n");
  EXPECT_TRUE(r.IsWhole()) << l.err;
  // The later block of the same destination wins.
  EXPECT_EQ(l.SetOf(c, 0), (Pairs{{2, 0}}));
  EXPECT_EQ(l.SetOf(c, 2), (Pairs{{-1, 0}}));
  EXPECT_TRUE(l.SetOf(c, 3).empty());
  EXPECT_EQ(l.table.GetDestinations(), std::vector<int>{c});

  // Only the header: no sets at all.
  EXPECT_TRUE(l.Read("# Destination ID\n# {\n# \t{(NextLink NextPath)}\n# }\n\n").IsWhole());
  EXPECT_TRUE(l.table.GetDestinations().empty());
  // Something that is no destination id ends the reading quietly.
  EXPECT_TRUE(l.Read(std::to_string(c) + "\n{\n{}\n{}\n{(-1 0)}\n{}\n}\n{ 7 }\n").IsWhole());
  EXPECT_EQ(l.table.GetDestinations(), std::vector<int>{c});
}

TEST(PathFile, ErrorsKeepTheDestinationsReadBefore) {
  Line l;
  const int a = l.A->id;
  const int c = l.C->id;
  const std::string good = std::to_string(c) + "\n{\n{(2 0)}\n{}\n{(-1 0)}\n{}\n}\n";
  // A float where an integer is due: reported, the destination being read is dropped, the rest
  // of the file skipped.
  CReadResult r = l.Read(good + std::to_string(a) + "\n{\n{}\n{(-1 0.5)}\n{}\n{}\n}\n" + good);
  EXPECT_EQ(r.status, ReadStatus::Recovered);
  ASSERT_FALSE(r.problems.empty());
  EXPECT_EQ(r.problems[0].line, 11);
  EXPECT_NE(l.err.find(l.Path() + ":11:6: expecting INTEGER, found '0.5'"), std::string::npos) << l.err;
  EXPECT_EQ(l.table.GetDestinations(), std::vector<int>{c});

  // A letter ends the reading at once.
  r = l.Read(good + std::to_string(a) + "\n{\nx}\n");
  EXPECT_EQ(r.status, ReadStatus::Stopped);
  EXPECT_EQ(l.err.rfind("Parse exception: ", 0), 0u) << l.err;
  EXPECT_EQ(l.table.GetDestinations(), std::vector<int>{c});
}

struct StaleCase {
  const char* name;
  const char* block;  // the link lines of destination C
  const char* problem;
  int line;  // where the file stops fitting
};

// The report names the line where the file stops fitting; the sets are generated again, to be
// written in the file's place by the owner of the files beside the network, and the file stays as
// it is until then.
TEST(PathFile, SetsThatDoNotFitTheNetworkAreGeneratedAgain) {
  const StaleCase cases[] = {
      {"next link beyond the network", "{(9 0)}\n{}\n{(-1 0)}\n{}\n", "next link 9 is not a link", 3},
      {"next path beyond its set", "{(2 2)}\n{}\n{(-1 0)}\n{}\n", "has no path 2", 3},
      {"a line too few", "{(2 0)}\n{}\n{(-1 0)}\n", "has 3 link lines, the network 4", 1},
      {"links that do not follow", "{(3 0)}\n{}\n{(-1 0)}\n{}\n", "does not start where", 3},
      {"the last link's set", "{(2 0)}\n{}\n{(-1 0)}\n{(9 0)}\n", "next link 9 is not a link", 6},
      // Made before the routing closed turns that no lane serves (here the U-turn at B, which the
      // default lane connections leave without lanes): its vehicles would stand at B for good.
      {"a turn no lane serves", "{(2 0)}\n{}\n{(-1 0)}\n{(2 0)}\n",
       "no lane connection serves the turn from link 3 into link 2", 6},
  };
  for (const StaleCase& s : cases) {
    Line l;
    const std::string stale = std::to_string(l.C->id) + "\n{\n" + s.block + "}\n";
    const CReadResult r = l.Read(stale);
    ASSERT_FALSE(r.problems.empty()) << s.name;
    const std::string message = r.problems.back().message;
    EXPECT_NE(message.find(s.problem), std::string::npos) << s.name << ": " << message;
    EXPECT_NE(message.find("generated again"), std::string::npos);
    EXPECT_EQ(r.problems.back().line, s.line) << s.name;
    EXPECT_NE(l.err.find(s.problem), std::string::npos) << l.err;
    // Generated afresh for both zones, to be written in the file's place.
    EXPECT_EQ(l.table.GetDestinations(), (std::vector<int>{l.A->id, l.C->id})) << s.name;
    EXPECT_EQ(l.SetOf(l.C->id, 0), (Pairs{{2, 0}}));
    EXPECT_TRUE(l.table.RegeneratedForFile()) << s.name;
    EXPECT_EQ(ReadBytes(l.Path()), stale) << s.name;
    EXPECT_FALSE(std::filesystem::exists(l.Path() + ".bak")) << s.name;
  }
}

// ---- the link travel-time file ---------------------------------------------------------------

class LinkTimeFile : public testing::Test {
 protected:
  LinkTimeFile() {
    params.InputDirectory = dir.Folder();
    params.HistTTFile = "history.dat";
    table.SetParams(&params);
    table.SetNetwork(&roads.net);
    table.SetFreeFlowSpeed(10.0);
    table.InitHistoricalTable(4, 5);
  }
  CReadResult Read(const std::string& text) {
    WriteBytes(dir.Path("history.dat"), text);
    testing::internal::CaptureStderr();
    CReadResult r = table.ReadLinkTimeFile(dir.Path("history.dat"));
    err = testing::internal::GetCapturedStderr();
    return r;
  }
  double History(int link, int period) { return table.GetTravelTime(table.GetHistoricalKind(), link, link, period, true); }

  Line roads;
  TempFolder dir;
  CDtaParams params;
  CLinkTimeTable table;
  std::string err;
};

TEST_F(LinkTimeFile, ReadsTimeBaseLengthsAndTimes) {
  const CReadResult r = Read(
      "# comment\n25260 3 120\n{\n"
      "\t0 1 100.00 11.5 12.5 13.5\n"
      "\t3 1 300. 31.0\n"  // ID 3 before the others: lengths go by record position
      "\t1 1 200.0 21.0 22.0\n"
      "}\n");
  EXPECT_TRUE(r.IsWhole()) << err;
  EXPECT_EQ(table.GetHistoryStart().GetSecondsOfDay(), 25260);
  EXPECT_EQ(table.GetPeriodLength(), 120);
  EXPECT_EQ(table.GetLinkLengths(), (std::vector<double>{100.0, 300.0, 200.0}));
  EXPECT_EQ(History(0, 2), 13.5);
  EXPECT_EQ(History(3, 0), 31.0);
  EXPECT_EQ(History(1, 1), 22.0);
  EXPECT_EQ(table.GetHistoryPeriodCount(), 3);  // link 0 has three periods
  // A read writes nothing: the default file is the run's to write, through the files' owner.
  EXPECT_FALSE(std::filesystem::exists(dir.Path("linktime.dat")));
}

TEST_F(LinkTimeFile, AnIntegerLengthEndsTheRecords) {
  const CReadResult r = Read("25200 2 60\n{\n0 1 100.0 5.0 6.0\n1 1 500 7.0\n2 1 100.0 8.0\n}\n");
  EXPECT_EQ(r.status, ReadStatus::Recovered);
  EXPECT_NE(err.find(":4:5: expecting FLOAT, found '500'"), std::string::npos) << err;
  EXPECT_EQ(History(0, 1), 6.0);
  EXPECT_EQ(History(2, 0), 10.0);  // never read: the free-flow time of the network's 100 m
  EXPECT_EQ(table.GetLinkLengths(), (std::vector<double>{100.0}));
}

// The table holds 5 periods and 4 links. Times past the table's periods are left out quietly when
// the file declares them (a history longer than the run); a record longer than its own file
// declares, or an ID outside the links, is told once.
TEST_F(LinkTimeFile, RecordsOutsideTheTableAreLeftOutAndReported) {
  const CReadResult r = Read(
      "25200 6 60\n{\n"
      "0 1 100.0 1.0 2.0 3.0 4.0 5.0 6.0 7.0 8.0\n"  // two more than the 6 declared
      "1 1 100.0 1.5 2.5 3.5 4.5 5.5 6.5\n"          // 6 as declared, one past the table
      "7 1 100.0 8.0\n-1 1 5.0 9.0\n}\n");
  EXPECT_EQ(r.status, ReadStatus::Whole);
  ASSERT_EQ(r.problems.size(), 3u);
  EXPECT_NE(r.problems[0].message.find("link 0 has more times than the 6 periods of its file's time base"),
            std::string::npos)
      << r.problems[0].message;
  EXPECT_EQ(r.problems[0].line, 3);
  EXPECT_NE(r.problems[1].message.find("link 7 is not among the 4 links"), std::string::npos);
  EXPECT_NE(r.problems[2].message.find("link -1"), std::string::npos);
  EXPECT_NE(err.find("link 7 is not among"), std::string::npos);
  EXPECT_EQ(History(0, 4), 5.0);
  EXPECT_EQ(History(1, 4), 5.5);
  EXPECT_EQ(table.GetHistoryPeriodCount(), 5);
}

// A link its network file wrote with an id the read could not keep (negative, or past the links'
// number) is named here by that id too, as the network file's own records name it.
TEST_F(LinkTimeFile, ARecordNamesALinkByTheIdItsNetworkFileWrote) {
  roads.net.NoteIdAsWritten(ENetworkElementKind::kLink, -2, 1);
  roads.net.NoteIdAsWritten(ENetworkElementKind::kLink, 2147483647, 3);
  const CReadResult r = Read("25200 2 60\n{\n0 1 100.0 5.0 6.0\n-2 1 100.0 7.0 8.0\n2147483647 1 100.0 9.0 9.5\n}\n");
  EXPECT_TRUE(r.IsWhole() && r.problems.empty()) << err;
  EXPECT_EQ(History(0, 1), 6.0);
  EXPECT_EQ(History(1, 0), 7.0);
  EXPECT_EQ(History(1, 1), 8.0);
  EXPECT_EQ(History(3, 1), 9.5);
}

TEST_F(LinkTimeFile, TheDefaultFileReadsBackAsFreeFlowTimes) {
  params.HistTTFile = "linktime.dat";
  CLinkTimeTable fresh;  // no historical table yet: the read makes one
  fresh.SetParams(&params);
  fresh.SetNetwork(&roads.net);
  fresh.InitHistoricalTable(4, 150);
  WriteBytes(dir.Path("linktime.dat"), Crlf(fresh.FormatDefaultLinkTimeFile()));
  testing::internal::CaptureStderr();
  const CReadResult r = fresh.ReadLinkTimeFile(dir.Path("linktime.dat"));
  err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(r.IsWhole()) << err;
  EXPECT_EQ(fresh.GetHistoryPeriodCount(), 120);
  EXPECT_DOUBLE_EQ(fresh.GetTravelTime(fresh.GetHistoricalKind(), 2, 2, 119, true), 10.0);

  // A history of the user's is read, never replaced.
  const std::string mine = "25200 1 60\n{\n0 1 100.0 99.0\n}\n";
  WriteBytes(dir.Path("linktime.dat"), mine);
  CLinkTimeTable again;
  again.SetParams(&params);
  again.SetNetwork(&roads.net);
  again.InitSimulatedTable(4, 2);
  testing::internal::CaptureStderr();
  again.ReadLinkTimeFile(dir.Path("linktime.dat"));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadBytes(dir.Path("linktime.dat")), mine);
  // Made by the read: the code after the last table's, and active.
  EXPECT_EQ(again.GetHistoricalKind(), 2);
  EXPECT_EQ(again.GetActiveKind(), 2);
  EXPECT_EQ(again.FindTable(2)->Role, 5);
}

// ---- the behaviour-parameter file ------------------------------------------------------------

class BehParamFile : public testing::Test {
 protected:
  CReadResult Read(const std::string& text) {
    WriteBytes(dir.Path("beh.dat"), text);
    testing::internal::CaptureStderr();
    CReadResult r = model.ReadParams(dir.Path("beh.dat"));
    err = testing::internal::GetCapturedStderr();
    return r;
  }
  static std::string Entries(int from, int to) {
    std::string text;
    for (int i = from; i < to; ++i) text += "b" + std::to_string(i) + " = " + std::to_string(i) + ".5\n";
    return text;
  }
  static std::vector<double> Values(int from, int to) {
    std::vector<double> v;
    for (int i = from; i < to; ++i) v.push_back(i + 0.5);
    return v;
  }

  TempFolder dir;
  CBehaviorModel model;
  std::string err;
};

TEST_F(BehParamFile, ValuesInFileOrderAcrossTheSections) {
  EXPECT_TRUE(Read("[Habitual]\n" + Entries(0, 5) + "[PreTrip] // pre-trip\n" + Entries(5, 12) + "[EnRoutePresc]\n" +
                   Entries(12, 13) + "[EnRouteDesc]\n" + Entries(13, 19))
                  .IsWhole())
      << err;
  const std::vector<double> spread = model.GetParams();
  EXPECT_EQ(spread, Values(0, 19));
  EXPECT_TRUE(Read("[Habitual]\n" + Entries(0, 19) + "[PreTrip]\n[EnRoutePresc]\n[EnRouteDesc]\n").IsWhole());
  EXPECT_EQ(model.GetParams(), spread);
  // Reading again replaces, never adds.
  EXPECT_EQ(model.GetParams().size(), 19u);
}

struct BehCase {
  const char* name;
  std::string text;
  std::vector<double> values;
  int errors;
};

TEST_F(BehParamFile, SyntaxErrorsSkipToTheNextSection) {
  const std::string tail = "[EnRoutePresc]\n" + Entries(12, 13) + "[EnRouteDesc]\n" + Entries(13, 19);
  const BehCase cases[] = {
      {"no [Habitual]", "[PreTrip]\n" + Entries(5, 12) + tail, Values(5, 19), 1},
      {"an integer value", "[Habitual]\nb0 = 0.5\nb1 = 7\nb2 = 2.5\n[PreTrip]\n" + Entries(5, 12) + tail,
       [] {
         std::vector<double> v{0.5};
         const auto rest = Values(5, 19);
         v.insert(v.end(), rest.begin(), rest.end());
         return v;
       }(),
       1},
      {"no [EnRoutePresc]", "[Habitual]\n" + Entries(0, 5) + "[PreTrip]\n" + Entries(5, 12) + "[EnRouteDesc]\n" + Entries(13, 19),
       [] {
         auto v = Values(0, 12);
         const auto rest = Values(13, 19);
         v.insert(v.end(), rest.begin(), rest.end());
         return v;
       }(),
       1},
      {"a time where a value is due", "[Habitual]\nb0 = <7:05:00>\n[PreTrip]\n[EnRoutePresc]\n[EnRouteDesc]\n", {}, 1},
  };
  for (const BehCase& c : cases) {
    const CReadResult r = Read(c.text);
    EXPECT_EQ(r.status, ReadStatus::Recovered) << c.name;
    EXPECT_EQ(model.GetParams(), c.values) << c.name << "\n" << err;
    const auto grammar = std::count_if(r.problems.begin(), r.problems.end(),
                                       [](const CReadProblem& p) { return p.message.find("missing ones") == std::string::npos; });
    EXPECT_EQ(grammar, c.errors) << c.name << "\n" << err;
  }
}

TEST_F(BehParamFile, LexicalErrorsAndShortFiles) {
  // A tag that breaks off ends the reading; what came before stays.
  CReadResult r = Read("[Habitual]\nb0 = 1.5\n[Habit]\nb1 = 2.5\n");
  EXPECT_EQ(r.status, ReadStatus::Stopped);
  EXPECT_EQ(model.GetParams(), std::vector<double>{1.5});
  EXPECT_NE(err.find("Parse exception: "), std::string::npos);
  // Fewer than the 19 values the model reads: one problem, and the model counts the rest as 0.
  ASSERT_FALSE(r.problems.empty());
  EXPECT_NE(r.problems.back().message.find("hold 1 values, the model reads 19"), std::string::npos);
  EXPECT_EQ(model.Param(18), 0.0);
  // "[EnRouteDesc]" and "[EnRoutePresc]" part at their ninth character.
  r = Read("[Habitual][PreTrip][EnRoutePresc]x = 1.0[EnRouteDesc]y = 2.0");
  EXPECT_EQ(model.GetParams(), (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(r.status, ReadStatus::Whole);
  // A file that cannot be opened: every tag missing, nothing read.
  testing::internal::CaptureStderr();
  r = model.ReadParams(dir.Path("absent.dat"));
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(r.opened);
  EXPECT_TRUE(model.GetParams().empty());
}

// Each reader of this layer says of a file that is not there that it stopped: it read nothing.
TEST(PathReaders, MissingFilesStop) {
  Line l;
  const std::string absent = l.dir.Path("absent.dat");
  CLinkTimeTable times;
  times.SetParams(&l.params);
  times.SetNetwork(&l.net);
  times.InitHistoricalTable(4, 5);
  CBehaviorModel model;
  const std::pair<const char*, std::function<CReadResult()>> cases[] = {
      {"paths", [&] { return l.table.ReadPathFile(absent); }},
      {"link times", [&] { return times.ReadLinkTimeFile(absent); }},
      {"behaviour parameters", [&] { return model.ReadParams(absent); }},
  };
  for (const auto& [reader, read] : cases) {
    testing::internal::CaptureStderr();
    const CReadResult r = read();
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(r.opened) << reader;
    EXPECT_EQ(r.status, ReadStatus::Stopped) << reader;
  }
}

}  // namespace

// ---- the sample input set --------------------------------------------------------------------

namespace sample {

std::string Folder() {
  const char* source = std::getenv("CORVANE_SOURCE_DIR");
  return std::string(source ? source : ".") + "/examples/sample";
}

// The sample network's run inputs of this layer: the default link travel-time file is what the
// table writes for the sample network and the default run period (CORVANE_WRITE_SAMPLE=1 writes it
// there), the behaviour parameters read whole; paths are generated and read back.
TEST(SampleInputs, LoadAsTheDocumentLoadsThem) {
  SingletonPtr<UserDefinedSettings> settings;
  CTrafficNetwork net;
  ASSERT_TRUE(ReadNetworkFile(net, Folder() + "/sample.dat").IsWhole());
  CDtaParams params;
  TempFolder dir;
  params.InputDirectory = dir.Folder();

  CLinkTimeTable times;
  times.SetParams(&params);
  times.SetNetwork(&net);
  const std::string text = times.FormatDefaultLinkTimeFile();
  if (std::getenv("CORVANE_WRITE_SAMPLE") != nullptr) WriteBytes(Folder() + "/linktime.dat", Crlf(text));
  const std::string committed = ReadBytes(Folder() + "/linktime.dat");
  EXPECT_EQ(committed, Crlf(text));
  WriteBytes(dir.Path("linktime.dat"), committed);
  times.InitHistoricalTable(net.GetLinkCount(), (params.RunLength + params.HorizonLength * 60) / 60);
  times.SetFreeFlowSpeed(params.FreeFlowSpeed);
  times.SetTimeBase(params.StartSimulation, 60);
  const CReadResult linkTimes = times.ReadLinkTimeFile(dir.Path(params.HistTTFile));
  EXPECT_TRUE(linkTimes.IsWhole());
  EXPECT_EQ(times.GetHistoryPeriodCount(), 120);
  EXPECT_DOUBLE_EQ(times.GetTravelTime(times.GetHistoricalKind(), 5, 5, 60, true),
                   std::round(net.FindLink(5)->GetFreeFlowTime() * 100.0) / 100.0);

  CBehaviorModel model;
  const CReadResult behaviour = model.ReadParams(Folder() + "/" + params.BehParamFile);
  EXPECT_TRUE(behaviour.IsWhole());
  EXPECT_TRUE(behaviour.problems.empty());
  EXPECT_EQ(model.GetParams().size(), 19u);

  CRoutingGraph graph(&net);
  ASSERT_TRUE(graph.Build());
  CPathTable table;
  table.SetInputs(&params, &times, &graph, nullptr);
  table.GenerateAll();
  ASSERT_EQ(table.GetDestinations().size(), static_cast<std::size_t>(net.GetLoaderCount()));
  ASSERT_TRUE(paths_test::WritePaths(table, dir.Path("paths.dat")));
  CPathTable read;
  read.SetInputs(&params, &times, &graph, nullptr);
  EXPECT_TRUE(read.ReadPathFile(dir.Path("paths.dat")).IsWhole());
  EXPECT_EQ(read.FormatPathFile(), table.FormatPathFile());
  read.BuildIndexes();
  for (int d : read.GetDestinations()) EXPECT_EQ(read.ValidateDestination(*read.FindDestination(d)), "");
  // The best path between two zones runs link to link from one to the other (the freeway's ends
  // reach fewer zones).
  int reached = 0;
  for (const CLoader& from : net.Loaders())
    for (const CLoader& to : net.Loaders()) {
      if (from.id == to.id) continue;
      std::vector<int> links;
      if (read.FindBestPath(from.id, to.id, links) >= 1e8) continue;
      ++reached;
      ASSERT_FALSE(links.empty());
      EXPECT_EQ(net.FindLink(links.front())->upstreamNode->id, from.id);
      EXPECT_EQ(net.FindLink(links.back())->downstreamNode->id, to.id);
      for (std::size_t i = 1; i < links.size(); ++i)
        EXPECT_EQ(net.FindLink(links[i])->upstreamNode.Get(), net.FindLink(links[i - 1])->downstreamNode.Get());
    }
  EXPECT_GE(reached, 20);
}

}  // namespace sample
