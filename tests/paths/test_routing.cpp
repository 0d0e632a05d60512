// Routing graph: build, shortest-path trees with forbidden turns and their tie rule, node order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <initializer_list>
#include <utility>
#include <vector>

#include "paths/RoutingGraph.h"
#include "bench/DtaGridScenario.h"
#include "core/RandomStream.h"
#include "paths/ShortestPathTree.h"
#include "platform/TextCodec.h"
#include "tests/paths/PathsTestNetwork.h"
#include "tests/support/ScopedUserSettings.h"

namespace {

using paths_test::TestRoads;

// A (0,0) -a-> B (100,0) -b-> C (200,0); B -c-> D (100,100) -e-> C; 10 m/s everywhere.
struct Fork : TestRoads {
  Fork() {
    A = Node(0, 0);
    B = Node(100, 0);
    C = Node(200, 0);
    D = Node(100, 100);
    a = Link(A, B);
    b = Link(B, C);
    c = Link(B, D);
    e = Link(D, C);
  }
  CNode *A, *B, *C, *D;
  CLink *a, *b, *c, *e;
};

double Cost(const CRoutingGraph& g, const CLink* l) { return g.FindLink(l->id)->cost; }

TEST(RoutingGraph, BuildCopiesTopologyAndNormalisesCosts) {
  Fork f;
  f.Finish();
  CRoutingGraph g(&f.net);
  ASSERT_TRUE(g.Build());
  EXPECT_EQ(g.GetLinkCount(), 4);
  EXPECT_EQ(g.GetNodeCount(), 4);
  EXPECT_EQ(g.GetLargestLinkId(), 3);
  // e (141.4 m) is the slowest link: it costs 1, the others their share of it.
  EXPECT_NEAR(g.GetLargestFreeFlowTime(), 14.1421, 1e-3);
  EXPECT_DOUBLE_EQ(Cost(g, f.e), 1.0);
  EXPECT_NEAR(Cost(g, f.a), 10.0 / 14.1421356, 1e-6);
  const CRoutingLink* a = g.FindLink(f.a->id);
  EXPECT_NEAR(a->length, 100.0, 1e-9);
  EXPECT_NEAR(a->freeFlowTime, 10.0, 1e-9);
  const CRoutingNode* b = g.FindNode(f.B->id);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->incoming, std::vector<int>{f.a->id});
  EXPECT_EQ(b->outgoing, (std::vector<int>{f.b->id, f.c->id}));
  EXPECT_EQ(g.FindLink(4), nullptr);
  EXPECT_EQ(g.FindLink(-1), nullptr);
}

TEST(RoutingGraph, LinksWithoutFreeFlowTimeAllCostOne) {
  Fork f;
  for (CSegment& s : test_net::Writable(f.net.Segments())) s.trafficAttr.freeFlowSpeed = 0.0;  // no time anywhere
  f.Finish();
  CRoutingGraph g(&f.net);
  ASSERT_TRUE(g.Build());
  for (const CRoutingLink& l : g.Links()) EXPECT_EQ(l.cost, 1.0);
  g.BuildTreeToDestination(f.C->id);
  EXPECT_EQ(g.FindLink(f.a->id)->label, 2.0);
}

TEST(RoutingGraph, SparseLinkIdsAreRefusedWithAMessage) {
  Fork f;
  f.Finish();
  f.net.FindLink(f.e->id)->id = 7;  // as an unsaved edit can leave it
  CRoutingGraph g(&f.net);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(g.Build());
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(g.IsEmpty());
  // The user reads it in Chinese.
  const std::string told = platform::GbkToUtf8(g.GetBuildProblem());
  EXPECT_NE(told.find("节点连接的编号须从 0 到 3 连续且不重复, 但节点连接 7 的编号超出这一范围"), std::string::npos) << told;
  EXPECT_NE(told.find("请先保存路网"), std::string::npos) << told;
  EXPECT_NE(printed.find("link id 7"), std::string::npos);
}

TEST(RoutingGraph, NoNetworkOrNoNodesLeavesTheGraphAlone) {
  CRoutingGraph none;
  EXPECT_TRUE(none.Build());
  EXPECT_TRUE(none.IsEmpty());
  TestRoads empty;
  CRoutingGraph g(&empty.net);
  EXPECT_TRUE(g.Build());
  EXPECT_TRUE(g.IsEmpty());
}

// How a turn is closed: not at all, by a turn prohibitor, or by no lane reaching the next link
// (its lane connections removed).
enum class Closed { kOpen, kProhibited, kNoLanes };

struct TreeCase {
  const char* name;
  Closed ab;  // a -> b
  Closed ac;  // a -> c
  // Expected successor of a (by letter, 0 for none) and whether a reaches C.
  char successorOfA;
  bool reaches;
};

class TreeCases : public testing::TestWithParam<TreeCase> {};

TEST_P(TreeCases, LabelsAndSuccessorsTowardsC) {
  const TreeCase& tc = GetParam();
  Fork f;
  if (tc.ab == Closed::kProhibited) f.Prohibit(f.a, f.b);
  if (tc.ac == Closed::kProhibited) f.Prohibit(f.a, f.c);
  f.Finish();
  if (tc.ab == Closed::kNoLanes) test_net::RemoveTurnLanes(f.net, f.a, f.b);
  if (tc.ac == Closed::kNoLanes) test_net::RemoveTurnLanes(f.net, f.a, f.c);
  CRoutingGraph g(&f.net);
  ASSERT_TRUE(g.Build());
  for (const auto& [to, closed] : {std::pair{f.b, tc.ab}, std::pair{f.c, tc.ac}}) {
    EXPECT_EQ(g.IsTurnProhibited(f.a->id, to->id), closed != Closed::kOpen);
    EXPECT_EQ(g.IsTurnWithoutLanes(f.a->id, to->id), closed == Closed::kNoLanes);
  }
  g.BuildTreeToDestination(f.C->id);
  const auto rec = [&](const CLink* l) { return *g.FindLink(l->id); };
  // Links ending at the destination: their own cost, no successor.
  EXPECT_EQ(rec(f.b).label, Cost(g, f.b));
  EXPECT_EQ(rec(f.b).successor, -1);
  EXPECT_EQ(rec(f.e).successor, -1);
  EXPECT_EQ(rec(f.c).successor, f.e->id);
  EXPECT_DOUBLE_EQ(rec(f.c).label, Cost(g, f.c) + Cost(g, f.e));

  const int expected = tc.successorOfA == 'b' ? f.b->id : tc.successorOfA == 'c' ? f.c->id : -1;
  EXPECT_EQ(rec(f.a).successor, expected);
  if (!tc.reaches) {
    EXPECT_EQ(rec(f.a).label, CRoutingGraph::kUnreachable);
  } else if (tc.successorOfA == 'b') {
    EXPECT_DOUBLE_EQ(rec(f.a).label, Cost(g, f.a) + Cost(g, f.b));
  } else {
    EXPECT_DOUBLE_EQ(rec(f.a).label, Cost(g, f.a) + (Cost(g, f.c) + Cost(g, f.e)));
  }
}

INSTANTIATE_TEST_SUITE_P(RoutingGraph, TreeCases,
                         testing::Values(TreeCase{"free", Closed::kOpen, Closed::kOpen, 'b', true},
                                         TreeCase{"straight_forbidden", Closed::kProhibited, Closed::kOpen, 'c', true},
                                         TreeCase{"both_forbidden", Closed::kProhibited, Closed::kProhibited, 0, false},
                                         TreeCase{"straight_without_lanes", Closed::kNoLanes, Closed::kOpen, 'c', true},
                                         TreeCase{"both_without_lanes", Closed::kNoLanes, Closed::kNoLanes, 0, false},
                                         TreeCase{"forbidden_and_without_lanes", Closed::kProhibited,
                                                  Closed::kNoLanes, 0, false}),
                         [](const testing::TestParamInfo<TreeCase>& info) { return info.param.name; });

TEST(RoutingGraph, LinksThatCannotReachTheDestinationKeepTheMarker) {
  Fork f;
  f.Finish();
  CRoutingGraph g(&f.net);
  ASSERT_TRUE(g.Build());
  g.BuildTreeToDestination(f.D->id);
  EXPECT_EQ(g.FindLink(f.b->id)->label, CRoutingGraph::kUnreachable);
  EXPECT_EQ(g.FindLink(f.b->id)->successor, -1);
  EXPECT_EQ(g.FindLink(f.e->id)->label, CRoutingGraph::kUnreachable);
  EXPECT_EQ(g.FindLink(f.a->id)->successor, f.c->id);
  // A single link ending at the destination.
  EXPECT_EQ(g.FindLink(f.c->id)->label, Cost(g, f.c));
  // An unknown destination changes nothing.
  g.BuildTreeToDestination(99);
  EXPECT_EQ(g.FindLink(f.a->id)->successor, f.c->id);
}

// Z -z-> A, then A -> B -> D and A -> C -> D, every link 100 m: two routes of equal cost from z.
// The route whose links improve z's label first keeps it: the one of D's first in-link.
TEST(RoutingGraph, EqualRoutesKeepTheFirstImprovement) {
  for (const bool viaBFirst : {true, false}) {
    TestRoads r;
    CNode* Z = r.Node(-100, 0);
    CNode* A = r.Node(0, 0);
    CNode* B = r.Node(100, 0);
    CNode* C = r.Node(0, 100);
    CNode* D = r.Node(100, 100);
    CLink* z = r.Link(Z, A);
    CLink* ab = r.Link(A, B);
    CLink* ac = r.Link(A, C);
    CLink* bd = nullptr;
    CLink* cd = nullptr;
    if (viaBFirst) {
      bd = r.Link(B, D);
      cd = r.Link(C, D);
    } else {
      cd = r.Link(C, D);
      bd = r.Link(B, D);
    }
    r.Finish();
    CRoutingGraph g(&r.net);
    ASSERT_TRUE(g.Build());
    g.BuildTreeToDestination(D->id);
    EXPECT_EQ(g.FindLink(z->id)->label, 3.0);
    EXPECT_EQ(g.FindLink(z->id)->successor, viaBFirst ? ab->id : ac->id) << viaBFirst;
    (void)bd;
    (void)cd;
  }
}

TEST(RoutingGraph, TreesOfTheGraphAndOfAWorkspaceAgree) {
  Fork f;
  f.Prohibit(f.a, f.b);
  f.Finish();
  CRoutingGraph g(&f.net);
  ASSERT_TRUE(g.Build());
  std::vector<double> costs;
  for (const CRoutingLink& l : g.Links()) costs.push_back(l.cost);
  CShortestPathTree tree;
  tree.Build(g, costs.data(), g.FindNodeIndex(f.C->id));
  g.BuildTreeToDestination(f.C->id);
  for (const CRoutingLink& l : g.Links()) {
    EXPECT_EQ(tree.Labels()[static_cast<std::size_t>(l.id)], l.label);
    EXPECT_EQ(tree.Successors()[static_cast<std::size_t>(l.id)], l.successor);
  }
}

// The tree by the letter of its definition, by link id: a dummy link leaving the destination,
// labels 1e8, a double-ended queue with no in-queue test, the turn penalty added to every offer.
struct ReferenceTree {
  std::vector<double> labels;
  std::vector<int> successors;
  std::vector<char> queued;
};

ReferenceTree BuildReferenceTree(const CRoutingGraph& g, const std::vector<double>& costs, int destinationId) {
  const std::size_t n = g.Links().size();
  const int dummy = static_cast<int>(n);
  ReferenceTree t{std::vector<double>(n + 1, CRoutingGraph::kUnreachable), std::vector<int>(n + 1, -1),
                  std::vector<char>(n + 1, 0)};
  t.labels[n] = 0.0;
  t.queued[n] = 1;
  std::deque<int> queue{dummy};
  while (!queue.empty()) {
    const int v = queue.front();
    queue.pop_front();
    const std::vector<int>* incoming = nullptr;
    if (v == dummy) {
      incoming = &g.FindNode(destinationId)->incoming;
    } else if (g.Links()[static_cast<std::size_t>(v)].upstreamNode >= 0) {
      incoming = &g.Nodes()[static_cast<std::size_t>(g.Links()[static_cast<std::size_t>(v)].upstreamNode)].incoming;
    }
    if (incoming == nullptr) continue;
    for (int q : *incoming) {
      const double p = v != dummy && g.IsTurnProhibited(q, v) ? CRoutingGraph::kProhibitedTurnPenalty : 0.0;
      const double x = p + costs[static_cast<std::size_t>(q)] + t.labels[static_cast<std::size_t>(v)];
      if (x < t.labels[static_cast<std::size_t>(q)]) {
        t.successors[static_cast<std::size_t>(q)] = v == dummy ? -1 : v;
        t.labels[static_cast<std::size_t>(q)] = x;
        if (t.queued[static_cast<std::size_t>(q)])
          queue.push_front(q);
        else
          queue.push_back(q);
        t.queued[static_cast<std::size_t>(q)] = 1;
      }
    }
  }
  t.labels.pop_back();
  t.successors.pop_back();
  t.queued.pop_back();
  return t;
}

// The three ways of building a tree: the label-correcting search to its end, within a budget
// (then Dijkstra's search, then the label-correcting one to its end where ties remain), and
// Dijkstra's search first.
struct EveryWay {
  EveryWay() { budgeted.SetCorrectingBudget(50); }

  // Each gives the tree of the definition (labels, successors, queued links) towards each
  // destination node under each set of costs.
  void ExpectTheDefinition(const CRoutingGraph& g, const std::vector<int>& destinations,
                           std::initializer_list<const std::vector<double>*> costSets, const char* what) {
    for (const std::vector<double>* costs : costSets) {
      for (int d : destinations) {
        const int node = g.FindNodeIndex(d);
        if (node < 0) continue;
        const ReferenceTree expected = BuildReferenceTree(g, *costs, d);
        full.Build(g, costs->data(), node, CShortestPathTree::Search::Correcting);
        budgeted.Build(g, costs->data(), node);
        dijkstra.Build(g, costs->data(), node, CShortestPathTree::Search::DijkstraFirst);
        for (const CShortestPathTree* tree : {&full, &budgeted, &dijkstra}) {
          ASSERT_EQ(tree->Labels(), expected.labels) << what << " destination " << d;
          ASSERT_EQ(tree->Successors(), expected.successors) << what << " destination " << d;
          for (std::size_t l = 0; l < expected.queued.size(); ++l)
            ASSERT_EQ(tree->WasQueued(static_cast<int>(l)), expected.queued[l] != 0) << what << " link " << l;
        }
      }
    }
  }

  CShortestPathTree full;
  CShortestPathTree budgeted;
  CShortestPathTree dijkstra;
};

// How the turn index holds the links turning into each link: how many are a whole run of
// positions, a run with holes, a list.
struct TurnShapes {
  std::size_t runs = 0;
  std::size_t holed = 0;
  std::size_t listed = 0;
};

TurnShapes ShapesOf(const CTurnIndex& turns) {
  TurnShapes shapes;
  for (const auto& [first, second] : turns.runs) {
    if ((second & CTurnIndex::kListed) != 0)
      ++shapes.listed;
    else if ((second >> CTurnIndex::kSpanBits) != 0)
      ++shapes.holed;
    else if (second != 0)
      ++shapes.runs;
  }
  return shapes;
}

// Costs drawn as path generation draws them.
std::vector<double> DrawnCosts(const CRoutingGraph& g, std::uint32_t seed) {
  CRandomStream stream;
  stream.SetSeed(seed);
  std::vector<double> drawn;
  for (const CRoutingLink& l : g.Links()) drawn.push_back(stream.TruncatedNormal(2.5 * l.cost, 1.5 * l.cost, 1.0));
  return drawn;
}

// Every way of building a tree gives the tree of the definition. Costs alike (ties everywhere),
// drawn (none), drawn with a free link and a negative one (Dijkstra's search cannot order them), on
// a grid with a forbidden turn, whole and after a node left it; the grid's U-turns closed (no lane
// serves them: the links turning into a link are a run with a hole) or served (a whole run).
class EveryTree : public testing::TestWithParam<dta_grid::UTurns> {};

TEST_P(EveryTree, IsTheTreeOfTheDefinition) {
  test_settings::ScopedUserSettings settings;
  dta_grid::CDtaGridScenario grid = dta_grid::BuildDtaGrid(9, 4, GetParam());
  // Forbidden turns at two nodes: the first and a middle one of the node's in-links.
  const CNode& middle = *grid.network->FindNode(dta_grid::NodeId(9, 4, 4));
  const CNode& other = *grid.network->FindNode(dta_grid::NodeId(9, 2, 6));
  for (const auto& [from, to] : {std::pair{middle.inLinks[0], middle.outLinks[1]}, std::pair{other.inLinks[1], other.outLinks[2]}}) {
    CTurnProhibitors t;
    t.fromLink = from;
    t.toLink = to;
    grid.network->AddTurnProhibitor(t);
  }
  CRoutingGraph g(grid.network.get());
  ASSERT_TRUE(g.Build());
  const TurnShapes shapes = ShapesOf(g.Turns());
  if (GetParam() == dta_grid::UTurns::kServed) {
    EXPECT_GT(shapes.runs, 0u);
    EXPECT_LE(shapes.holed, 2u);  // the forbidden turns
  } else {
    EXPECT_GT(shapes.holed, 0u);
  }
  std::vector<double> alike;
  for (const CRoutingLink& l : g.Links()) alike.push_back(l.cost);
  const std::vector<double> drawn = DrawnCosts(g, 99);
  std::vector<double> uneven = drawn;
  uneven[static_cast<std::size_t>(middle.outLinks[0]->id)] = 0.0;
  uneven[static_cast<std::size_t>(middle.inLinks[1]->id)] = -0.5;

  EveryWay ways;
  ways.ExpectTheDefinition(g, grid.zoneNodes, {&alike, &drawn, &uneven}, "whole grid");
  // Alike costs tie everywhere: Dijkstra's search cannot settle them; drawn costs it settles; the
  // negative cost sends it back to the label-correcting search.
  const std::size_t zones = grid.zoneNodes.size();
  EXPECT_EQ(ways.budgeted.Statistics().fullCorrecting, 2 * zones);
  EXPECT_EQ(ways.budgeted.Statistics().dijkstra, zones);

  g.RemoveNode(dta_grid::NodeId(9, 3, 4));
  ways.ExpectTheDefinition(g, grid.zoneNodes, {&alike, &drawn, &uneven}, "a node removed");
}

INSTANTIATE_TEST_SUITE_P(RoutingGraph, EveryTree,
                         testing::Values(dta_grid::UTurns::kClosed, dta_grid::UTurns::kServed),
                         [](const testing::TestParamInfo<dta_grid::UTurns>& info) {
                           return info.param == dta_grid::UTurns::kServed ? "UTurnsServed" : "UTurnsClosed";
                         });

// A node with more in-links than a run can span: the links turning into its out-links are listed
// (each list without the U-turn, which no lane serves, and some without a forbidden turn), and the
// trees still follow the definition.
TEST(RoutingGraph, TreesThroughANodeOfManyLinksFollowTheDefinition) {
  TestRoads roads;
  constexpr int kSpokes = 40;
  CNode* hub = roads.Node(0, 0);
  std::vector<CNode*> ends;
  std::vector<CLink*> in;
  std::vector<CLink*> out;
  for (int k = 0; k < kSpokes; ++k) {
    const double angle = 2.0 * 3.141592653589793 * k / kSpokes;
    ends.push_back(roads.Node(500.0 * std::cos(angle), 500.0 * std::sin(angle)));
    in.push_back(roads.Link(ends.back(), hub, 36.0 + k % 7));
    out.push_back(roads.Link(hub, ends.back(), 36.0 + k % 5));
  }
  for (int k = 0; k + 1 < kSpokes; k += 3) roads.Prohibit(in[static_cast<std::size_t>(k)], out[static_cast<std::size_t>(k + 1)]);
  roads.Finish();
  CRoutingGraph g(&roads.net);
  ASSERT_TRUE(g.Build());
  const TurnShapes shapes = ShapesOf(g.Turns());
  EXPECT_EQ(shapes.listed, static_cast<std::size_t>(kSpokes));

  std::vector<double> alike;
  for (const CRoutingLink& l : g.Links()) alike.push_back(l.cost);
  const std::vector<double> drawn = DrawnCosts(g, 7);
  std::vector<int> destinations;
  for (const CNode* n : ends) destinations.push_back(n->id);
  EveryWay ways;
  ways.ExpectTheDefinition(g, destinations, {&alike, &drawn}, "hub of 40 spokes");
}

// The links turning into a link are a run when they lie within kMaxSpan (26) positions, holes
// and all; one more and they are listed. A node of `spokes` one-lane in-links (every turn served)
// turning into one out-link, some turns prohibited: the run's span and holes, or a list, and trees
// through it that follow the definition.
TEST(RoutingGraph, TurnRunsSpanAtMostTwentySixPositions) {
  struct Case {
    int spokes;
    std::vector<int> prohibited;  // in-links whose turn into the out-link is closed
    bool listed;
    std::uint32_t span;
    std::uint32_t holes;
  };
  const std::vector<Case> cases = {
      {26, {}, false, 26, 0},
      {26, {24}, false, 26, 1u << 24},
      {27, {}, true, 0, 0},
      {27, {0}, false, 26, 0},
      {27, {26}, false, 26, 0},
      {27, {13}, true, 0, 0},
      {28, {0, 27}, false, 26, 0},
      {28, {0, 14}, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.spokes << " spokes, " << c.prohibited.size() << " closed");
    TestRoads roads;
    CNode* hub = roads.Node(0, 0);
    CNode* far = roads.Node(0, -500);
    std::vector<CLink*> in;
    for (int k = 0; k < c.spokes; ++k) {
      const double angle = 3.141592653589793 * (0.1 + 0.8 * k / c.spokes);
      in.push_back(roads.Link(roads.Node(500.0 * std::cos(angle), 500.0 * std::sin(angle)), hub, 36.0 + k % 7, 0, 1));
    }
    CLink* out = roads.Link(hub, far, 36.0, 0, 1);
    for (int k : c.prohibited) roads.Prohibit(in[static_cast<std::size_t>(k)], out);
    roads.Finish();
    CRoutingGraph g(&roads.net);
    ASSERT_TRUE(g.Build());
    EXPECT_TRUE(g.TurnsWithoutLanes().empty());
    const CTurnIndex& turns = g.Turns();
    const auto [first, second] = turns.runs[static_cast<std::size_t>(turns.position[static_cast<std::size_t>(out->id)])];
    EXPECT_EQ((second & CTurnIndex::kListed) != 0, c.listed);
    if (!c.listed) {
      const int firstOpen = c.prohibited.empty() || c.prohibited.front() != 0 ? 0 : 1;
      EXPECT_EQ(first, static_cast<std::uint32_t>(turns.position[static_cast<std::size_t>(in[static_cast<std::size_t>(firstOpen)]->id)]));
      EXPECT_EQ(second & CTurnIndex::kSpanMask, c.span);
      EXPECT_EQ(second >> CTurnIndex::kSpanBits, c.holes);
    }
    std::vector<double> alike;
    for (const CRoutingLink& l : g.Links()) alike.push_back(l.cost);
    const std::vector<double> drawn = DrawnCosts(g, 5);
    EveryWay ways;
    ways.ExpectTheDefinition(g, {far->id, hub->id}, {&alike, &drawn}, "a hub of many spokes");
    // Through the out-link only from the open turns.
    CShortestPathTree tree;
    tree.Build(g, alike.data(), g.FindNodeIndex(far->id));
    for (int k = 0; k < c.spokes; ++k) {
      const bool closed = std::count(c.prohibited.begin(), c.prohibited.end(), k) != 0;
      EXPECT_EQ(tree.Successors()[static_cast<std::size_t>(in[static_cast<std::size_t>(k)]->id)], closed ? -1 : out->id) << k;
    }
  }
}

TEST(RoutingGraph, NodeOrderOnAChainIsDownstreamFirst) {
  TestRoads r;
  CNode* n1 = r.Node(0, 0);
  CNode* n2 = r.Node(100, 0);
  CNode* n3 = r.Node(200, 0);
  r.Link(n1, n2);
  r.Link(n2, n3);
  r.Finish();
  CRoutingGraph g(&r.net);
  ASSERT_TRUE(g.Build());
  std::vector<int> order;
  g.ComputeNodeOrder(order);
  EXPECT_EQ(order, (std::vector<int>{n3->id, n2->id, n1->id}));
}

TEST(RoutingGraph, NodeOrderBreaksALoopAtTheCheaperNode) {
  for (const bool firstCheaper : {true, false}) {
    TestRoads r;
    CNode* n1 = r.Node(0, 0);
    CNode* n2 = r.Node(100, 0);
    r.Link(n1, n2, firstCheaper ? 72.0 : 36.0);  // faster is cheaper
    r.Link(n2, n1, firstCheaper ? 36.0 : 72.0);
    r.Finish();
    CRoutingGraph g(&r.net);
    ASSERT_TRUE(g.Build());
    std::vector<int> order;
    g.ComputeNodeOrder(order);
    EXPECT_EQ(order, firstCheaper ? (std::vector<int>{n1->id, n2->id}) : (std::vector<int>{n2->id, n1->id}));
  }
}

TEST(RoutingGraph, NodeOrderFollowsCostsSetAfterBuildAndLeavesTheGraphUsable) {
  Fork f;
  f.Finish();
  CRoutingGraph g(&f.net);
  ASSERT_TRUE(g.Build());
  std::vector<int> order;
  g.ComputeNodeOrder(order);
  // C has no outgoing link; then D (only e left), B, A.
  EXPECT_EQ(order, (std::vector<int>{f.C->id, f.D->id, f.B->id, f.A->id}));

  // Equal sums: the first node in list order wins. A loop A <-> D with costs set by hand.
  TestRoads r;
  CNode* p = r.Node(0, 0);
  CNode* q = r.Node(100, 0);
  CNode* s = r.Node(200, 0);
  CLink* pq = r.Link(p, q);
  CLink* qp = r.Link(q, p);
  CLink* qs = r.Link(q, s);
  CLink* sq = r.Link(s, q);
  r.Finish();
  CRoutingGraph h(&r.net);
  ASSERT_TRUE(h.Build());
  h.FindLink(pq->id)->cost = 5.0;
  h.FindLink(qp->id)->cost = 2.0;
  h.FindLink(qs->id)->cost = 2.0;
  h.FindLink(sq->id)->cost = 3.0;
  h.ComputeNodeOrder(order);
  // Sums p 5, q 4, s 3: s first; then q loses qs (sum 2) and p has 5: q, then p.
  EXPECT_EQ(order, (std::vector<int>{s->id, q->id, p->id}));
  EXPECT_EQ(h.GetNodeCount(), 3);
  h.BuildTreeToDestination(s->id);
  EXPECT_EQ(h.FindLink(pq->id)->successor, qs->id);
}

TEST(RoutingGraph, RemovingANodeDetachesItsLinks) {
  Fork f;
  f.Finish();
  CRoutingGraph g(&f.net);
  ASSERT_TRUE(g.Build());
  g.RemoveNode(f.D->id);
  EXPECT_EQ(g.FindNode(f.D->id), nullptr);
  EXPECT_EQ(g.GetNodeCount(), 3);
  EXPECT_EQ(g.FindNode(f.B->id)->outgoing, std::vector<int>{f.b->id});
  EXPECT_TRUE(g.FindNode(f.C->id)->incoming == std::vector<int>{f.b->id});
  g.BuildTreeToDestination(f.C->id);
  EXPECT_EQ(g.FindLink(f.c->id)->label, CRoutingGraph::kUnreachable);
  EXPECT_EQ(g.FindLink(f.a->id)->successor, f.b->id);
}

}  // namespace
