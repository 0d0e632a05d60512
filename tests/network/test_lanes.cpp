// Lane reachability and lane groups.
#include <gtest/gtest.h>

#include "NetworkFixture.h"

namespace {
std::vector<int> Ids(const std::vector<CLinkRef>& v) {
  std::vector<int> ids;
  for (const CLinkRef& r : v) ids.push_back(r->id);
  return ids;
}

// Links with the given ids, not wired to anything; enough for reachability by id.
struct Links {
  // A deque keeps its elements in place when emplace_back adds one, so pointers handed out earlier
  // stay valid; a vector would move them.
  std::deque<CLink> store;
  // Asking twice for one id returns the same link, so links(3) in two lanes' lists means one link,
  // not two that share an id.
  CLink* operator()(int id) {
    for (CLink& l : store)
      if (l.id == id) return &l;
    CLink& l = store.emplace_back();
    l.id = id;
    return &l;
  }
};
}  // namespace

TEST(Lane, ReachabilityByOwnListOrThroughConnections) {
  Links links;
  CLane lane, down;
  lane.reachableLinks = {links(4), links(9)};
  down.reachableLinks = {links(5)};
  lane.downstreamLanes = {&down};
  EXPECT_TRUE(lane.CanReachLink(9));
  EXPECT_FALSE(lane.CanReachLink(5));  // an own list ends the question

  CLane bare;
  EXPECT_FALSE(bare.CanReachLink(4));
}

// Only the last segment's lanes hold link lists, so a query on the first segment has to walk two
// connections, lane i to lane i.
TEST(Lane, ReachabilityDownALinkOfThreeSegments) {
  TestNetwork net;
  Links links;
  CLink& l = net.AddLink(0, net.AddNode(0, 0, 0), net.AddNode(1, 300, 0));
  CSegment& a = net.AddStraightSegment(l, {0, 0}, {100, 0});
  net.AddStraightSegment(l, {100, 0}, {200, 0});
  CSegment& c = net.AddStraightSegment(l, {200, 0}, {300, 0});
  l.ConnectLanesWithinLink();
  c.lanes[0]->reachableLinks = {links(11), links(12)};
  c.lanes[1]->reachableLinks = {links(13), links(11)};
  struct Case {
    int lane, link;
    bool reach;
  };
  // Link 13 is on lane 1's list alone and link 12 on lane 0's alone, so the two false cases show
  // that the walk does not stray to the neighbouring lane.
  const Case cases[] = {{0, 11, true}, {0, 12, true}, {0, 13, false}, {1, 13, true}, {1, 12, false}};
  for (const Case& k : cases)
    EXPECT_EQ(a.lanes[static_cast<std::size_t>(k.lane)]->CanReachLink(k.link), k.reach) << k.lane << "->" << k.link;
}

TEST(Lane, LoopedConnectionsEnd) {
  Links links;
  CLane a, b, c, exit;
  a.downstreamLanes = {&b};
  b.downstreamLanes = {&c, &a};
  c.downstreamLanes = {&b};
  EXPECT_FALSE(a.CanReachLink(1));  // would recurse forever without a guard
  // The exit hangs off c, so the search must get past the cycle and still follow c's second
  // connection.
  c.downstreamLanes.push_back(&exit);
  exit.reachableLinks = {links(1)};
  EXPECT_TRUE(a.CanReachLink(1));
  EXPECT_FALSE(a.CanReachLink(2));
  a.downstreamLanes.push_back(&a);
  EXPECT_TRUE(a.CanReachLink(1));
}

TEST(Lane, AccessorsAndCopies) {
  TestNetwork net;
  CLink& l = net.AddLink(0, net.AddNode(0, 0, 0), net.AddNode(1, 100, 0));
  CSegment& s = net.AddStraightSegment(l, {0, 0}, {100, 0});
  CLane& lane = *s.lanes[1];
  EXPECT_EQ(lane.GetLink().Get(), &l);
  EXPECT_EQ(lane.GetSegment().Get(), &s);
  EXPECT_EQ(lane.position, 1);
  EXPECT_TRUE(CLane().GetLink().IsEmpty());
  // The list starts filled to show that GetDownstreamLanes replaces its contents, here with
  // nothing.
  std::vector<CLaneRef> out{&lane};
  lane.GetDownstreamLanes(out);
  EXPECT_TRUE(out.empty());
  lane.downstreamLanes = {s.lanes[0]};
  lane.rule = CLane::kThroughLeft;
  const CLane copy(lane);
  EXPECT_EQ(copy.downstreamLanes, lane.downstreamLanes);
  EXPECT_EQ(copy.rule, CLane::kThroughLeft);
  copy.GetDownstreamLanes(out);
  EXPECT_EQ(out, lane.downstreamLanes);
}

TEST(LaneGroup, DefaultsAndCollections) {
  const CLaneGroup fresh;
  EXPECT_EQ(fresh.saturationFlow, 0.55);
  EXPECT_EQ(fresh.greenRatio, 1.0);
  EXPECT_EQ(fresh.windowCapacity, 0.0);
  EXPECT_EQ(fresh.GetLaneCount(), 0);

  TestNetwork net;
  Links links;
  CLink& l = net.AddLink(0, net.AddNode(0, 0, 0), net.AddNode(1, 100, 0));
  CSegment& s = net.AddStraightSegment(l, {0, 0}, {100, 0}, 3);
  CLaneGroup& g = net.AddGroup(s, {0, 1});
  EXPECT_EQ(g.GetLaneCount(), 2);

  std::vector<CLinkRef> out{links(99)};
  g.CollectReachableLinks(out);  // nothing reachable: the list stays as it was
  EXPECT_EQ(Ids(out), std::vector<int>{99});
  EXPECT_FALSE(g.MatchesReachableLinks({links(3)}));

  s.lanes[0]->reachableLinks = {links(7), links(3)};
  s.lanes[1]->reachableLinks = {links(3), links(5)};
  // Once something is reachable the list is replaced: 99 goes, link 3 from both lanes appears
  // once, and 7, 3, 3, 5 comes out as 3, 5, 7.
  g.CollectReachableLinks(out);
  EXPECT_EQ(Ids(out), (std::vector<int>{3, 5, 7}));

  // Downstream segments, by segment id.
  CLink& next = net.AddLink(1, net.AddNode(2, 100, 0), net.AddNode(3, 200, 0));
  // Setting the counter by hand gives the segment added first the larger id. The expected order, 4
  // before 9, thus comes from the ids, not from creation or lane order, and segment 9 is listed
  // once though both lanes lead to it.
  net.nextSegmentId = 9;
  CSegment& s9 = net.AddStraightSegment(next, {100, 0}, {150, 0});
  net.nextSegmentId = 4;
  CSegment& s4 = net.AddStraightSegment(next, {150, 0}, {200, 0});
  s.lanes[0]->downstreamLanes = {s9.lanes[0], s4.lanes[0]};
  s.lanes[1]->downstreamLanes = {s9.lanes[1]};
  std::vector<CSegmentRef> segs;
  g.CollectDownstreamSegments(segs);
  EXPECT_EQ(segs, (std::vector<CSegmentRef>{&s4, &s9}));
}

TEST(LaneGroup, MatchesReachableLinksWhenOneSetHoldsTheOther) {
  Links links;
  CLane lane;
  lane.reachableLinks = {links(3), links(5), links(7)};
  CLaneGroup g;
  g.lanes = {&lane};
  struct Case {
    std::vector<int> given;
    bool match;
  };
  // With 3, 5, 7 reachable, {5} is held by the group and {3, 5, 7, 9} holds it, so both match; {5,
  // 9} shares a link but neither side contains the other. An empty list is refused although it is
  // formally a subset.
  const Case cases[] = {{{5}, true},        {{3, 5, 7, 9}, true}, {{5, 9}, false},
                        {{}, false},        {{7, 3, 5}, true},    {{9, 3, 5, 7}, true}};
  for (const Case& c : cases) {
    std::vector<CLinkRef> given;
    for (int id : c.given) given.push_back(links(id));
    EXPECT_EQ(g.MatchesReachableLinks(given), c.match) << c.given.size();
  }
}
