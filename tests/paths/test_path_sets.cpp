// Path table: lookups, expansions, measures and records over hand-made path sets; generation of
// the sets (shortest, link elimination, perturbed trees) and its independence of the thread count;
// the checks that keep stale sets out.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bench/DtaGridScenario.h"
#include "core/SimTime.h"
#include "dtainput/DtaParams.h"
#include "dtainput/OdDemand.h"
#include "paths/DestinationPaths.h"
#include "paths/FastExp.h"
#include "paths/LinkTimeTable.h"
#include "paths/PathSetGenerator.h"
#include "paths/PathTable.h"
#include "paths/RoutingGraph.h"
#include "tests/paths/PathsTestNetwork.h"
#include "tests/support/ChildRun.h"
#include "tests/support/SystemThreadLimit.h"
#include "tests/support/ScopedUserSettings.h"

namespace {

using paths_test::TestRoads;
using Pairs = std::vector<CPathPair>;

constexpr int kSeven = 7 * 3600;
constexpr double kDiagonal = 141.4213562373095;

// O (0,0) -op-> P (100,0) -pq-> Q (200,0) -qd-> D (200,100); P -pr-> R (100,100) -rd-> D;
// O -or-> R; R -rq-> Q. Every link 100 m but the diagonals `or` and `rq` (141.4 m); 10 m/s. Ids
// in this order: op 0, pq 1, qd 2, pr 3, rd 4, or 5, rq 6.
struct Ladder : TestRoads {
  Ladder() {
    O = Node(0, 0);
    P = Node(100, 0);
    Q = Node(200, 0);
    D = Node(200, 100);
    R = Node(100, 100);
    op = Link(O, P)->id;
    pq = Link(P, Q)->id;
    qd = Link(Q, D)->id;
    pr = Link(P, R)->id;
    rd = Link(R, D, 36.0, 2)->id;  // an off-ramp
    orr = Link(O, R)->id;
    rq = Link(R, Q)->id;
    P->controlType = CNode::kFixedTimeSignal;
    Finish();
    graph.SetNetwork(&net);
    graph.Build();
    times.SetTimeBase(CSimTime(7, 0, 0), 60);
    times.SetFreeFlowSpeed(10.0);
    times.SetLinkLengths({100, 100, 100, 100, 100, kDiagonal, kDiagonal});
    times.InitHistoricalTable(7, 10);
    times.InitSimulatedTable(7, 10);
    times.InitUpdatedTable(7, 10);
    times.SetWindowStart(kSeven);
    table.SetInputs(&params, &times, &graph, nullptr);
  }
  // Hand-made sets towards D: op has three paths, pr two.
  void HandSets() {
    CLinkPathSets sets(7);
    sets[op] = {{pq, 1}, {pr, 1}, {pr, 2}};
    sets[pq] = {{qd, 0}};
    sets[qd] = {{-1, 0}};
    sets[pr] = {{rd, 0}, {rq, 1}};
    sets[rd] = {{-1, 0}};
    sets[orr] = {{rd, 0}};
    sets[rq] = {{qd, 0}};
    table.SetDestinationSets(D->id, sets);
  }
  std::vector<int> Path(std::initializer_list<int> ids) { return ids; }

  CNode *O, *P, *Q, *D, *R;
  int op, pq, qd, pr, rd, orr, rq;
  CDtaParams params;
  CRoutingGraph graph;
  CLinkTimeTable times;
  CPathTable table;
};

TEST(PathTable, CountsPairsAndExpansions) {
  Ladder l;
  l.HandSets();
  const int d = l.D->id;
  EXPECT_EQ(l.table.GetPathCount(l.qd, d), 1);  // ends at the destination
  EXPECT_EQ(l.table.GetPathCount(l.op, d), 3);
  EXPECT_EQ(l.table.GetPathCount(l.op, l.Q->id), 0);  // no sets towards Q
  EXPECT_EQ(l.table.GetPathCount(-1, d), 0);

  EXPECT_EQ(l.table.GetPathPair(l.op, d, 1), (CPathPair{l.pr, 1}));
  EXPECT_EQ(l.table.GetPathPair(l.op, d, 3), CPathPair{});  // k = the number of paths: absent
  int next = 9;
  EXPECT_EQ(l.table.GetNextLink(l.op, d, 2, next), l.pr);
  EXPECT_EQ(next, 2);

  std::vector<int> path;
  l.table.ExpandPath(l.op, d, 2, path);
  EXPECT_EQ(path, l.Path({l.op, l.pr, l.rq, l.qd}));
  l.table.ExpandPath(l.pq, d, 0, path);  // NextPath 0: exactly two links
  EXPECT_EQ(path, l.Path({l.pq, l.qd}));
  l.table.ExpandPath(l.qd, d, 0, path);
  EXPECT_EQ(path, l.Path({l.qd}));

  std::vector<std::vector<int>> paths;
  l.table.CollectLinkPaths(l.qd, d, paths);
  EXPECT_TRUE(paths.empty());
  l.table.CollectLinkPaths(l.op, d, paths);
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[1], l.Path({l.op, l.pr, l.rd}));

  std::set<int> links;
  l.table.CollectPathLinkSet(l.op, d, 2, links, true);
  EXPECT_EQ(links, (std::set<int>{l.qd, l.pr, l.rq}));

  std::vector<std::pair<int, int>> alternatives;
  l.table.CollectNodeAlternatives(l.R->id, d, alternatives);
  EXPECT_EQ(alternatives, (std::vector<std::pair<int, int>>{{l.rd, 0}, {l.rq, 0}}));
}

// Sets of at most one path per link are kept without offsets, each pair at its link's index; both
// forms, and both ways of building them, answer alike.
TEST(DestinationPaths, OnePathPerLinkAnswersAsTheFlatForm) {
  const std::vector<std::vector<CPathPair>> single{{{2, 1}}, {}, {{-1, 0}}, {{3, 0}}};
  const std::vector<std::vector<CPathPair>> several{{{2, 1}, {1, 1}}, {}, {{-1, 0}}, {{3, 0}}};
  const std::vector<std::vector<CPathPair>> negative{{{2, -1}}, {}, {{-1, 0}}, {{3, 0}}};
  for (const auto* sets : {&single, &several, &negative}) {
    std::vector<std::uint32_t> offsets{0};
    std::vector<CPathPair> flat;
    for (const auto& s : *sets) {
      flat.insert(flat.end(), s.begin(), s.end());
      offsets.push_back(static_cast<std::uint32_t>(flat.size()));
    }
    const CDestinationPaths fromSets(7, *sets);
    const CDestinationPaths fromFlat(7, offsets, flat);
    EXPECT_EQ(fromSets, fromFlat);
    EXPECT_EQ(fromSets.Offsets().empty(), sets == &single);
    EXPECT_EQ(fromSets.GetLinkCount(), 4);
    EXPECT_EQ(fromSets.GetPairCount(), flat.size());
    std::set<std::size_t> indexes;
    for (int l = -1; l <= 4; ++l) {
      const int size = l >= 0 && l < 4 ? static_cast<int>((*sets)[static_cast<std::size_t>(l)].size()) : 0;
      EXPECT_EQ(fromSets.GetSetSize(l), size) << l;
      EXPECT_EQ(fromSets.FindPair(l, size), nullptr);
      for (int k = 0; k < size; ++k) {
        ASSERT_NE(fromSets.FindPair(l, k), nullptr);
        EXPECT_EQ(*fromSets.FindPair(l, k), (*sets)[static_cast<std::size_t>(l)][static_cast<std::size_t>(k)]);
        EXPECT_LT(fromSets.FlatIndex(l, k), fromSets.GetFlatSize());
        indexes.insert(fromSets.FlatIndex(l, k));
      }
    }
    EXPECT_EQ(indexes.size(), flat.size());
  }
}

TEST(PathTable, RecordsCarryLengthsCountsAndCommonality) {
  Ladder l;
  l.HandSets();
  const int d = l.D->id;
  ASSERT_EQ(l.graph.FindLink(l.op)->maxAngleNext, l.pr);  // the left turn at P
  const auto turns = [&](std::initializer_list<int> path) {
    int n = 0;
    for (auto v = path.begin(); v + 1 != path.end(); ++v) n += l.graph.FindLink(*v)->maxAngleNext == *(v + 1);
    return n;
  };
  EXPECT_DOUBLE_EQ(l.table.GetPathLength(l.op, d, 2), 300.0 + kDiagonal);
  EXPECT_DOUBLE_EQ(l.table.GetPathFreeFlowTime(l.op, d, 2), 30.0 + kDiagonal / 10.0);
  EXPECT_EQ(l.table.GetPathLength(l.op, d, 3), -1.0);

  const CPathRecord r0 = l.table.GetPathRecord(l.op, 0, d);
  EXPECT_DOUBLE_EQ(r0.length, 300.0);
  EXPECT_EQ(r0.class2Length, 0.0);
  EXPECT_EQ(r0.controlledNodes, 1);  // op ends at the signal at P
  EXPECT_EQ(r0.largestAngleTurns, turns({l.op, l.pq, l.qd}));
  // qd lies on paths 0 and 2: (100/200) * 1 + (100/200) * 2.
  EXPECT_DOUBLE_EQ(r0.commonality, std::log(1.5));
  const CPathRecord r1 = l.table.GetPathRecord(l.op, 1, d);
  EXPECT_DOUBLE_EQ(r1.class2Length, 100.0);
  EXPECT_EQ(r1.largestAngleTurns, turns({l.op, l.pr, l.rd}));
  EXPECT_GT(r1.largestAngleTurns, r0.largestAngleTurns);
  const CPathRecord r2 = l.table.GetPathRecord(l.op, 2, d);
  const double rest = 200.0 + kDiagonal;  // qd 2, pr 3, rq 6 in id order
  EXPECT_DOUBLE_EQ(r2.commonality, std::log((100.0 / rest) * 2 + (100.0 / rest) * 2 + (kDiagonal / rest) * 1));
  EXPECT_EQ(r2.travelTime, 0.0);
  EXPECT_EQ(r2.travelSeconds, 0);

  // A one-link path has no rest to share: -1.0; nor has a path whose rest is 0 m long (it would
  // divide by zero).
  EXPECT_EQ(l.table.GetPathRecord(l.qd, 0, d).commonality, -1.0);
  l.graph.FindLink(l.qd)->length = 0.0;
  l.table.SetDestinationSets(d, [&] {
    CLinkPathSets sets(7);
    sets[l.pq] = {{l.qd, 0}};
    return sets;
  }());
  EXPECT_EQ(l.table.GetPathRecord(l.pq, 0, d).commonality, -1.0);
  l.graph.FindLink(l.qd)->length = 100.0;
  l.HandSets();
  EXPECT_EQ(l.table.GetPathRecord(l.op, 3, d), CPathRecord::Unbuildable());
  EXPECT_EQ(l.table.GetPathRecord(l.op, 0, l.Q->id), CPathRecord::Unbuildable());
  l.table.BuildIndexes();  // records worked out again give the same
  EXPECT_EQ(l.table.GetPathRecord(l.op, 2, d), r2);
}

// The recursion as the measures define it: the link towards its next link plus the rest.
double Recursive(const Ladder& l, const CLinkTimeTable& t, int link, int d, int k, int at) {
  const CPathPair p = l.table.GetPathPair(link, d, k);
  const double own = t.GetActiveTravelTime(link, p.nextLink, at, false);
  if (p.nextPath >= 1) return own + Recursive(l, t, p.nextLink, d, p.nextPath - 1, at);
  if (p.nextLink >= 0) return own + t.GetActiveTravelTime(p.nextLink, -1, at, false);
  return own;
}

TEST(PathTable, PathTravelTimesInOnePassMatchTheRecursion) {
  Ladder l;
  l.HandSets();
  const int d = l.D->id;
  const int sim = l.times.GetSimulatedKind();
  // Turn times in the simulated kind, some periods only (the rest interpolated or historical).
  double v = 1.1;
  for (int link = 0; link < 7; ++link)
    for (int key : {-1, 0, 1, 2, 3, 4, 5, 6})
      for (int period : {0, 3, 7}) l.times.SetPeriodValue(sim, link, key, period, v += 0.37);
  l.times.SetActiveTable(sim);
  for (int at : {kSeven, kSeven + 95, kSeven + 400}) {
    for (int link = 0; link < 7; ++link)
      for (int k = 0; k < 3; ++k) {
        if (l.table.GetPathPair(link, d, k) == CPathPair{} && !(k == 0 && (link == l.qd || link == l.rd))) {
          EXPECT_EQ(l.table.GetPathTravelTime(link, d, k, at), -1.0);
          continue;
        }
        EXPECT_EQ(l.table.GetPathTravelTime(link, d, k, at), Recursive(l, l.times, link, d, k, at)) << link << " " << k;
      }
  }
  // A changed time is seen at once.
  const double before = l.table.GetPathTravelTime(l.op, d, 2, kSeven);
  l.times.SetPeriodValue(sim, l.rq, l.qd, 0, 500.0);
  EXPECT_GT(l.table.GetPathTravelTime(l.op, d, 2, kSeven), before + 400.0);
  std::vector<double> all;
  l.table.ComputePathTravelTimes(d, kSeven, all);
  EXPECT_EQ(all.size(), 10u);
  EXPECT_EQ(all[l.table.FindDestination(d)->FlatIndex(l.op, 2)], l.table.GetPathTravelTime(l.op, d, 2, kSeven));
}

TEST(PathTable, TimesAlongThePathAdvanceWithTheTrip) {
  Ladder l;
  l.HandSets();
  const int d = l.D->id;
  const int sim = l.times.GetSimulatedKind();
  // op takes 70 s: the next links are looked up a period later.
  for (int p = 0; p < 10; ++p) {
    l.times.SetPeriodValue(sim, l.op, l.pr, p, 70.0);
    l.times.SetPeriodValue(sim, l.pr, l.rd, p, p == 0 ? 5.0 : 8.0);
    l.times.SetPeriodValue(sim, l.rd, -1, p, p <= 2 ? 20.0 : 30.0);
  }
  l.times.SetActiveTable(sim);
  // op 70, then pr at 70 s (period 1: 8), then rd at 78 s: 20 on the off-ramp.
  EXPECT_DOUBLE_EQ(l.table.GetClassTravelTime(l.op, 2, d, 1, kSeven), 20.0);
  EXPECT_DOUBLE_EQ(l.table.GetClassTravelTime(l.op, 0, d, 1, kSeven), 78.0);
  EXPECT_EQ(l.table.GetClassTravelTime(l.op, 2, l.Q->id, 1, kSeven), -1.0);
  EXPECT_EQ(l.table.GetClassTravelTime(-1, 2, d, 1, kSeven), 0.0);

  // To the middle of rd: 70 + 8 + 20 / 2; rd is not on path 0; op itself: its own share.
  EXPECT_DOUBLE_EQ(l.table.GetTravelTimeToLink(l.op, l.rd, 0.5, d, 1, kSeven), 70.0 + (8.0 + 10.0));
  EXPECT_EQ(l.table.GetTravelTimeToLink(l.op, l.rd, 0.5, d, 0, kSeven), -1.0);
  EXPECT_DOUBLE_EQ(l.table.GetTravelTimeToLink(l.op, l.op, 0.25, d, 1, kSeven), 17.5);
  EXPECT_EQ(l.table.GetTravelTimeToLink(l.op, -1, 0.5, d, 1, kSeven), 0.0);
}

TEST(PathTable, BestPathAndDisplayedPaths) {
  Ladder l;
  l.HandSets();
  const int d = l.D->id;
  std::vector<int> links;
  EXPECT_NEAR(l.table.FindBestPath(l.O->id, d, links), 241.42, 0.01);
  EXPECT_EQ(links, l.Path({l.orr, l.rd}));
  EXPECT_EQ(l.table.FindBestPath(l.Q->id, d, links), 100.0);  // an out-link ends at d
  EXPECT_EQ(links, l.Path({l.qd}));
  EXPECT_EQ(l.table.FindBestPath(d, d, links), 0.0);
  EXPECT_TRUE(links.empty());
  EXPECT_EQ(l.table.FindBestPath(l.O->id, l.Q->id, links), 0.0);  // no sets towards Q
  EXPECT_EQ(l.table.FindBestPath(l.D->id, l.O->id, links), 0.0);

  // Free-flow times (no history): op's paths 0 and 1 both take 30 s; only the first is shown.
  std::vector<std::vector<int>> paths;
  std::vector<double> times;
  l.table.CollectPathsForDisplay(l.O->id, d, kSeven, paths, times);
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0], l.Path({l.orr, l.rd}));
  EXPECT_EQ(paths[1], l.Path({l.op, l.pq, l.qd}));
  EXPECT_EQ(paths[2], l.Path({l.op, l.pr, l.rq, l.qd}));
  EXPECT_DOUBLE_EQ(times[1], 30.0);
}

TEST(PathTable, CandidatesOfALink) {
  Ladder l;
  l.HandSets();
  const int d = l.D->id;
  const auto c = l.table.CollectOdPaths(l.op, d, kSeven);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->size(), 3u);
  EXPECT_EQ((*c)[2].pathIndex, 2);
  EXPECT_EQ((*c)[2].firstLink, l.op);
  EXPECT_DOUBLE_EQ((*c)[2].travelTime, 30.0 + kDiagonal / 10.0);
  EXPECT_EQ((*c)[2].travelSeconds, 44);
  EXPECT_DOUBLE_EQ((*c)[2].length, 300.0 + kDiagonal);
  EXPECT_EQ(l.table.CollectOdPaths(l.op, l.Q->id, kSeven), nullptr);
  EXPECT_EQ(l.table.CollectOdPaths(-1, d, kSeven), nullptr);
}

TEST(PathTable, StatisticsSlotsStartAndReturnToZero) {
  Ladder l;
  l.HandSets();
  const int d = l.D->id;
  l.table.AddPathObservation(l.op, d, 1, 2.5);
  l.table.AddPathObservation(l.op, d, 1, 1.5);
  EXPECT_EQ(l.table.GetPathStatistic(l.op, d, 1), (CPathStatistic{2, 4.0}));
  EXPECT_EQ(l.table.GetPathStatistic(l.op, d, 0), CPathStatistic{});
  l.table.ResetPathStatistics();
  EXPECT_EQ(l.table.GetPathStatistic(l.op, d, 1), CPathStatistic{});
}

struct BadSets {
  const char* name;
  void (*spoil)(const Ladder&, CLinkPathSets&);
  const char* message;
};

TEST(PathTable, ValidationFindsSetsThatDoNotFitTheNetwork) {
  const BadSets cases[] = {
      {"too few lines", [](const Ladder&, CLinkPathSets& s) { s.pop_back(); }, "has 6 link lines, the network 7"},
      {"unknown link", [](const Ladder& l, CLinkPathSets& s) { s[l.op][0] = {7, 1}; }, "next link 7 is not a link"},
      {"not adjacent", [](const Ladder& l, CLinkPathSets& s) { s[l.op][0] = {l.rd, 0}; }, "does not start where"},
      {"path beyond the set", [](const Ladder& l, CLinkPathSets& s) { s[l.op][0] = {l.pq, 2}; }, "has no path 2"},
      {"ends short", [](const Ladder& l, CLinkPathSets& s) { s[l.pr][1] = {l.rq, 0}; }, "does not end at the destination"},
  };
  for (const BadSets& c : cases) {
    Ladder l;
    l.HandSets();
    CLinkPathSets sets(7);
    const CDestinationPaths& good = *l.table.FindDestination(l.D->id);
    EXPECT_EQ(l.table.ValidateDestination(good), "") << c.name;
    for (int link = 0; link < 7; ++link)
      for (int k = 0; k < good.GetSetSize(link); ++k) sets[static_cast<std::size_t>(link)].push_back(*good.FindPair(link, k));
    c.spoil(l, sets);
    const std::string problem = l.table.ValidateDestination(CDestinationPaths(l.D->id, sets));
    EXPECT_NE(problem.find(c.message), std::string::npos) << c.name << ": " << problem;
  }
  // A real circle: two links that lead into each other's paths (by U-turns given lanes).
  TestRoads r;
  CNode* a = r.Node(0, 0);
  CNode* b = r.Node(100, 0);
  CNode* c = r.Node(200, 0);
  const int ab = r.Link(a, b)->id;
  const int ba = r.Link(b, a)->id;
  const int bc = r.Link(b, c)->id;
  r.Finish();
  for (const auto& [from, to] : {std::pair{ab, ba}, std::pair{ba, ab}}) {
    CTurnProhibitors uTurn;
    uTurn.fromLink = r.net.FindLink(from);
    uTurn.toLink = r.net.FindLink(to);
    r.net.SetTurnLaneConnections(uTurn, false);
  }
  CRoutingGraph g(&r.net);
  g.Build();
  CPathTable t;
  t.SetInputs(nullptr, nullptr, &g, nullptr);
  CLinkPathSets loop(3);
  loop[ab] = {{ba, 1}};
  loop[ba] = {{ab, 1}};
  loop[bc] = {{-1, 0}};
  EXPECT_NE(t.ValidateDestination(CDestinationPaths(c->id, loop)).find("run in a circle"), std::string::npos);
  EXPECT_NE(t.ValidateDestination(CDestinationPaths(99, loop)).find("not a node"), std::string::npos);
  // Lookups on such sets still end.
  t.SetDestinationSets(c->id, loop);
  std::vector<int> path;
  t.ExpandPath(ab, c->id, 0, path);
  EXPECT_LE(path.size(), 8u);
}

TEST(PathTable, ThePathFileLayout) {
  Ladder l;
  l.HandSets();
  std::string line;
  l.table.WritePathSetLine(line, l.D->id, l.op);
  EXPECT_EQ(line, "\t{(1\t1)\t(3\t1)\t(3\t2)}");
  line.clear();
  l.table.WritePathSetLine(line, l.D->id, 99);
  EXPECT_EQ(line, "\t{}");
  const std::string text = l.table.FormatPathFile();
  const std::string head = "# Destination ID\n# {\n# \t{(NextLink NextPath)}\n# }\n\n3\n{\n\t{(1\t1)\t(3\t1)\t(3\t2)}\n";
  const std::string tail = "\t{(-1\t0)}\n\t{(4\t0)}\n\t{(2\t0)}\n}\n\n";
  EXPECT_EQ(text.compare(0, head.size(), head), 0) << text;
  EXPECT_EQ(text.compare(text.size() - tail.size(), tail.size(), tail), 0) << text;
  paths_test::TempFolder dir;
  ASSERT_TRUE(paths_test::WritePaths(l.table, dir.Path("paths.dat")));
  EXPECT_EQ(paths_test::ReadBytes(dir.Path("paths.dat")), paths_test::Crlf(text));
}

// ---- logit choice over the paths between two nodes -------------------------------------------

TEST(PathChoice, OverlapOfTheArrivalsWithTheMeasurement) {
  const struct {
    int c, e, x1, x2;
    double expected;
  } cases[] = {
      {100, 200, 120, 180, 1.0},   // inside
      {100, 200, 100, 200, 1.0},   // the same interval
      {100, 200, 50, 150, 0.5},    // the first half outside
      {100, 200, 150, 250, 0.5},
      {100, 200, 250, 300, 0.0},   // after
      {100, 200, 150, 150, 0.0},   // no width
      {100, 200, 180, 120, 0.0},
  };
  for (const auto& c : cases) EXPECT_EQ(CPathTable::OverlapFraction(c.c, c.e, c.x1, c.x2), c.expected) << c.x1;
}

TEST(PathChoice, ChoiceSetsAndShares) {
  Ladder l;
  l.HandSets();
  l.table.SetChoiceCoefficients(-0.01, 0.5, -5.0);
  const int d = l.D->id;
  EXPECT_EQ(l.table.BuildChoiceSet(-1, d, kSeven), nullptr);
  EXPECT_EQ(l.table.BuildChoiceSet(l.O->id, l.Q->id, kSeven), nullptr);
  l.table.SelectChoiceSet(l.O->id, d, kSeven);
  const std::vector<CPathCandidate>& set = *l.table.GetChoiceSet();
  ASSERT_EQ(set.size(), 4u);  // op's three paths, or's one
  EXPECT_EQ(set[3].firstLink, l.orr);
  // In place of the off-ramp length, the time on the off-ramp: rd, 10 s on path 1 of op.
  EXPECT_DOUBLE_EQ(set[1].class2Length, 10.0);
  EXPECT_DOUBLE_EQ(set[1].travelTime, 30.0);
  const std::vector<double> shares = l.table.ComputeChoiceShares();
  double sum = 0.0;
  for (std::size_t j = 0; j < set.size(); ++j) {
    const CPathCandidate& c = set[j];
    const double v = -0.01 * ((c.travelTime - c.class2Length) + 0.5 * c.class2Length) - 5.0 * c.largestAngleTurns + c.commonality;
    EXPECT_DOUBLE_EQ(shares[j] / shares[0], FastExp(v) / FastExp(-0.01 * set[0].travelTime - 5.0 * set[0].largestAngleTurns + set[0].commonality));
    sum += shares[j];
  }
  EXPECT_DOUBLE_EQ(sum, 1.0);
  // Without coefficients only the commonality tells the paths apart.
  l.table.SetChoiceCoefficients(0.0, 0.0, 0.0);
  const std::vector<double> plain = l.table.ComputeChoiceShares();
  EXPECT_DOUBLE_EQ(plain[0] / plain[2], FastExp(set[0].commonality) / FastExp(set[2].commonality));
  l.table.FreeChoiceSet();
  EXPECT_EQ(l.table.GetChoiceSet(), nullptr);
  EXPECT_TRUE(l.table.ComputeChoiceShares().empty());
}

TEST(PathChoice, PartOfTheDeparturesPassingAPoint) {
  Ladder l;
  l.HandSets();
  l.Zones({l.O, l.Q, l.D});
  l.table.SetChoiceCoefficients(-0.01, 0.5, -5.0);
  const int d = l.D->id;
  const int zoneO = l.O->GetZoneHandle()->id;
  const int zoneQ = l.Q->GetZoneHandle()->id;
  const int zoneD = l.D->GetZoneHandle()->id;
  // No choice set yet: 0.
  EXPECT_EQ(l.table.ComputeChoiceProbabilities(zoneQ, zoneD, kSeven, kSeven + 600, kSeven, kSeven + 900, l.qd, 0.5), 0.0);
  // One candidate (Q's only path): the overlap alone. Departures over [0, 600] s reach the middle
  // of qd 5 s later.
  l.table.SelectChoiceSet(l.Q->id, d, kSeven);
  const struct {
    int c, e;
    double expected;
  } windows[] = {{0, 900, 1.0}, {5, 605, 1.0}, {305, 905, 0.5}, {700, 900, 0.0}};
  for (const auto& w : windows)
    EXPECT_DOUBLE_EQ(
        l.table.ComputeChoiceProbabilities(zoneQ, zoneD, kSeven, kSeven + 600, kSeven + w.c, kSeven + w.e, l.qd, 0.5),
        w.expected)
        << w.c;
  EXPECT_EQ(l.table.ComputeChoiceProbabilities(zoneQ, zoneD, kSeven, kSeven, kSeven, kSeven + 900, l.qd, 0.5), 0.0);
  EXPECT_EQ(l.table.ComputeChoiceProbabilities(zoneQ, 99, kSeven, kSeven + 600, kSeven, kSeven + 900, l.qd, 0.5), 0.0);

  // From O only op's path 0 passes pq: it carries its share, the paths that miss the point add
  // nothing (and do not wipe out the others).
  l.table.SelectChoiceSet(l.O->id, d, kSeven);
  const double share = l.table.ComputeChoiceShares()[0];
  // To the middle of pq: op 10 s + 5 s.
  const double expected = share * CPathTable::OverlapFraction(kSeven + 100, kSeven + 400, kSeven + 15, kSeven + 615);
  const double result =
      l.table.ComputeChoiceProbabilities(zoneO, zoneD, kSeven, kSeven + 600, kSeven + 100, kSeven + 400, l.pq, 0.5);
  EXPECT_GT(result, 0.0);
  EXPECT_DOUBLE_EQ(result, expected);
}

// ---- generation ----------------------------------------------------------------------------

Pairs SetOf(const CPathTable& t, int d, int link) {
  Pairs out;
  const CDestinationPaths* p = t.FindDestination(d);
  for (int k = 0; p != nullptr && k < p->GetSetSize(link); ++k) out.push_back(*p->FindPair(link, k));
  return out;
}

TEST(PathGeneration, WithoutRandomnessEveryReachableLinkGetsItsShortestPath) {
  Ladder l;
  l.params.RandomIterNum = 0;
  l.table.GenerateForDestinations({l.D->id});
  const int d = l.D->id;
  EXPECT_EQ(SetOf(l.table, d, l.op), (Pairs{{l.pq, 1}}));  // the equal route via pr came later
  EXPECT_EQ(SetOf(l.table, d, l.pq), (Pairs{{l.qd, 0}}));
  EXPECT_EQ(SetOf(l.table, d, l.qd), (Pairs{{-1, 0}}));
  EXPECT_EQ(SetOf(l.table, d, l.pr), (Pairs{{l.rd, 0}}));
  EXPECT_EQ(SetOf(l.table, d, l.orr), (Pairs{{l.rd, 0}}));
  EXPECT_EQ(SetOf(l.table, d, l.rq), (Pairs{{l.qd, 0}}));
  EXPECT_EQ(l.table.ValidateDestination(*l.table.FindDestination(d)), "");

  // Towards R: links that cannot reach it keep empty sets.
  l.table.GenerateForDestinations({l.R->id});
  EXPECT_TRUE(SetOf(l.table, l.R->id, l.qd).empty());
  EXPECT_TRUE(SetOf(l.table, l.R->id, l.rq).empty());
  EXPECT_EQ(SetOf(l.table, l.R->id, l.op), (Pairs{{l.pr, 0}}));
  EXPECT_EQ(l.table.GetDestinations(), (std::vector<int>{l.D->id, l.R->id}));
}

// A vehicle leaves a link only from a lane that reaches its next link: a turn that no lane serves
// is on no path, as a prohibited one, however short the route through it. On the ladder without
// lanes from op into pq, op goes by pr; on a grid of default lane connections (no U-turn has a
// lane) no path turns back, whatever the trees' costs.
TEST(PathGeneration, TurnsNoLaneServesAreOnNoPath) {
  {
    Ladder l;
    test_net::RemoveTurnLanes(l.net, l.net.FindLink(l.op), l.net.FindLink(l.pq));
    ASSERT_TRUE(l.graph.Build());
    l.params.RandomIterNum = 10;
    l.table.GenerateForDestinations({l.D->id});
    const Pairs op = SetOf(l.table, l.D->id, l.op);
    ASSERT_FALSE(op.empty());
    EXPECT_EQ(op.front(), (CPathPair{l.pr, 1}));
    for (const CPathPair& p : op) EXPECT_NE(p.nextLink, l.pq);
  }

  test_settings::ScopedUserSettings settings;
  dta_grid::CDtaGridScenario grid = dta_grid::BuildDtaGrid(10, 3);
  CRoutingGraph g(grid.network.get());
  ASSERT_TRUE(g.Build());
  ASSERT_FALSE(g.TurnsWithoutLanes().empty());
  CDtaParams params;
  params.EliminateLinks = true;
  CPathTable t;
  t.SetInputs(&params, nullptr, &g, nullptr);
  t.GenerateForDestinations(grid.zoneNodes);
  std::size_t taken = 0;
  for (int d : grid.zoneNodes) {
    const CDestinationPaths& sets = *t.FindDestination(d);
    for (int link = 0; link < sets.GetLinkCount(); ++link)
      for (int k = 0; k < sets.GetSetSize(link); ++k)
        if (const int next = sets.FindPair(link, k)->nextLink; next >= 0 && g.IsTurnWithoutLanes(link, next)) ++taken;
  }
  EXPECT_EQ(taken, 0u);
}

TEST(PathGeneration, LinkEliminationAddsTheRoutesAroundTheOtherZonesPaths) {
  Ladder l;
  l.params.RandomIterNum = 0;
  l.params.EliminateLinks = true;
  l.Zones({l.O, l.D});
  COdDemand demand;
  demand.SetNetwork(&l.net);
  l.table.SetInputs(&l.params, &l.times, &l.graph, &demand);
  const int d = l.D->id;
  l.table.GenerateForDestinations({d});
  // O's zone leaves by op and or: their paths op-pq-qd and or-rd are avoided one link at a time.
  // Without rd, pr's detour over rq (2.41) is longer than 1.6 times its 1.41; or's (2.71 against
  // 1.71) is not.
  EXPECT_EQ(SetOf(l.table, d, l.op), (Pairs{{l.pq, 1}, {l.pr, 1}}));
  EXPECT_EQ(SetOf(l.table, d, l.pr), (Pairs{{l.rd, 0}}));
  EXPECT_EQ(SetOf(l.table, d, l.orr), (Pairs{{l.rd, 0}, {l.rq, 1}}));
  EXPECT_EQ(SetOf(l.table, d, l.pq), (Pairs{{l.qd, 0}}));  // its detour would be far too long
  // The graph's own costs are untouched.
  EXPECT_DOUBLE_EQ(l.graph.FindLink(l.pq)->cost, 100.0 / kDiagonal);

  // The same with the network's zones when there is no demand store.
  CPathTable alone;
  alone.SetInputs(&l.params, &l.times, &l.graph, nullptr);
  alone.GenerateForDestinations({d});
  EXPECT_EQ(alone.FormatPathFile(), l.table.FormatPathFile());

  // A destination outside every zone: shortest and perturbed trees only.
  CPathSetGenerator generator(l.graph, &l.net, &demand, CPathGenerationParams::From(&l.params, 1));
  CLinkPathSets sets;
  generator.GenerateForDestination(l.Q->id, sets);
  EXPECT_EQ(generator.GetTreeCount(), 1u);
  generator.GenerateForDestination(d, sets);
  EXPECT_EQ(generator.GetTreeCount(), 1u + 1u + 5u);  // five links on the other zone's paths
}

TEST(PathGeneration, PerturbedPathsStayWithinTheLengthLimit) {
  // a -> b costs 1.414 (relative), the detour a -> c -> e 2.414: more than 1.6 times, and perturbed
  // costs never fall below the costs themselves.
  TestRoads r;
  CNode* A = r.Node(0, 0);
  CNode* B = r.Node(100, 0);
  CNode* C = r.Node(200, 0);
  CNode* D = r.Node(100, 100);
  const int a = r.Link(A, B)->id;
  const int b = r.Link(B, C)->id;
  const int c = r.Link(B, D)->id;
  const int e = r.Link(D, C)->id;
  r.Finish();
  CRoutingGraph g(&r.net);
  g.Build();
  CDtaParams params;
  params.RandomIterNum = 200;
  CPathTable t;
  t.SetInputs(&params, nullptr, &g, nullptr);
  t.GenerateForDestinations({C->id});
  EXPECT_EQ(SetOf(t, C->id, a), (Pairs{{b, 0}}));
  EXPECT_EQ(SetOf(t, C->id, c), (Pairs{{e, 0}}));
  EXPECT_DOUBLE_EQ(g.FindLink(a)->cost, 100.0 / kDiagonal);
}

TEST(PathGeneration, PerturbedTreesFindANearlyAsShortRoute) {
  // The detour B -> D -> C is 107.7 m against 100 m: costs within [c, 1.5 c] pick it now and then.
  TestRoads r;
  CNode* A = r.Node(0, 0);
  CNode* B = r.Node(100, 0);
  CNode* C = r.Node(200, 0);
  CNode* D = r.Node(150, 20);
  const int a = r.Link(A, B)->id;
  const int b = r.Link(B, C)->id;
  const int c = r.Link(B, D)->id;
  r.Link(D, C);
  r.Finish();
  CRoutingGraph g(&r.net);
  g.Build();
  CDtaParams params;
  params.RandomIterNum = 20;
  params.RandomDisturbanceAmp = 0.5;
  CPathTable t;
  t.SetInputs(&params, nullptr, &g, nullptr);
  t.GenerateForDestinations({C->id});
  EXPECT_EQ(SetOf(t, C->id, a), (Pairs{{b, 0}, {c, 1}}));
  // Another seed, other draws, the same kind of result; the same seed, the same result.
  const std::string first = t.FormatPathFile();
  t.GenerateForDestinations({C->id});
  EXPECT_EQ(t.FormatPathFile(), first);
  t.SetGenerationSeed(7);
  t.GenerateForDestinations({C->id});
  EXPECT_EQ(SetOf(t, C->id, a).size(), 2u);
  params.RandomIterNum = 0;
  t.GenerateForDestinations({C->id});
  EXPECT_EQ(SetOf(t, C->id, a), (Pairs{{b, 0}}));
}

// The path file of a grid of 16 zones and 360 links generated on `threads` threads (0: all).
std::string GridPathFile(int threads) {
  test_settings::ScopedUserSettings settings;
  dta_grid::CDtaGridScenario grid = dta_grid::BuildDtaGrid(10, 3);  // 16 zones, 360 links
  CRoutingGraph g(grid.network.get());
  EXPECT_TRUE(g.Build());
  CDtaParams params;
  params.EliminateLinks = true;
  COdDemand demand;
  demand.SetNetwork(grid.network.get());
  paths_test::TempFolder dir;
  params.InputDirectory = dir.Folder();
  CPathTable t;
  t.SetInputs(&params, nullptr, &g, &demand);
  t.SetThreadCount(threads);
  t.GenerateAll();
  EXPECT_EQ(t.GetDestinations(), grid.zoneNodes);
  for (int dest : grid.zoneNodes) EXPECT_EQ(t.ValidateDestination(*t.FindDestination(dest)), "");
  EXPECT_TRUE(paths_test::WritePaths(t, dir.Path("paths.dat")));
  const std::string text = paths_test::ReadBytes(dir.Path("paths.dat"));
  EXPECT_EQ(text, paths_test::Crlf(t.FormatPathFile()));
  t.BuildIndexes();  // the route choice's records of every destination, side by side
  return text;
}

TEST(PathGeneration, TheResultDoesNotDependOnTheThreadCount) {
  const std::string one = GridPathFile(1);
  EXPECT_EQ(GridPathFile(4), one);
  EXPECT_GT(one.size(), 16u * 360u * 8u);
}

// The child of the test below: the system gives the first N threads (N its mode) and refuses the
// others from before the loops' first thread starts.
TEST(PathGenerationChild, TheSameWhereTheSystemRefusesThreads) {
  if (!test_child::IsChildRun()) GTEST_SKIP() << "runs only in the child of PathGeneration.TheSameWhereTheSystemRefusesThreads";
  test_threads::SystemThreadLimit limit(std::stoi(test_child::Mode()));
  const std::string all = GridPathFile(0);
  EXPECT_EQ(all, GridPathFile(1));
  EXPECT_GT(all.size(), 16u * 360u * 8u);
}

// Where the system refuses threads after the first N, paths are generated on the threads there
// are, the same paths; the program goes on (a thread library's refused worker ended it, in the
// middle of a run's path generation). Each N in a child process, whose loops start their threads
// afresh.
TEST(PathGeneration, TheSameWhereTheSystemRefusesThreads) {
  for (const int given : test_threads::kGivenBeforeRefusals) {
    SCOPED_TRACE("threads given before the refusals: " + std::to_string(given));
    const test_child::Outcome child =
        test_child::RunTestInChild("PathGenerationChild.TheSameWhereTheSystemRefusesThreads", std::to_string(given));
    ASSERT_TRUE(child.started) << child.standardError;
    EXPECT_EQ(child.exitCode, 0) << child.Describe();
    EXPECT_TRUE(test_child::ChildTestPassed(child)) << child.Describe();
  }
}

TEST(PathGeneration, NothingIsGeneratedOnARefusedGraph) {
  Ladder l;
  CRoutingGraph empty(&l.net);
  l.net.FindLink(l.rq)->id = 40;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(empty.Build());
  testing::internal::GetCapturedStderr();
  paths_test::TempFolder dir;
  l.params.InputDirectory = dir.Folder();
  l.table.SetInputs(&l.params, &l.times, &empty, nullptr);
  l.table.GenerateAll();
  EXPECT_TRUE(l.table.GetDestinations().empty());
  EXPECT_FALSE(std::filesystem::exists(dir.Path("paths.dat")));
}

}  // namespace
