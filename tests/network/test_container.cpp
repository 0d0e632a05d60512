// The network container: construction and reset, id pools, adding, lookups, renumbering,
// iterators, extents, document info, zones and loaders.
#include <gtest/gtest.h>

#include <cmath>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "CrossNetworkFixture.h"
#include "network/NetworkViewObserver.h"
#include "network/TrafficNetwork.h"
#include "tests/support/NetworkBuilding.h"
#include "tests/support/ScopedUserSettings.h"

namespace {

// The caller owns the network, so node, link and segment pointers taken from it in a test are good
// only as long as this unique_ptr lives.
std::unique_ptr<CTrafficNetwork> NewNetwork() { return std::make_unique<CTrafficNetwork>(); }

// Sets the id by hand without asking or marking an id pool, so a test can use gaps, duplicates or
// negative ids at will.
CNode NodeWithId(int id, double x = 0, double y = 0) {
  CNode n;
  n.id = id;
  n.x = x;
  n.y = y;
  return n;
}

// The table maps a grade to its list of rows, so the total is the sum of the list lengths; grade 5
// alone adds 6.
int TableRows(const CGradeLengthPceTable& table) {
  int rows = 0;
  for (const auto& [grade, r] : table) rows += static_cast<int>(r.size());
  return rows;
}

// Shared by the construction and the reset tests, so a reset network is held to the same state as
// a new one. The default PCE table counts as part of that state.
void ExpectEmpty(CTrafficNetwork& net) {
  EXPECT_EQ(net.GetNodeCount() + net.GetLinkCount() + net.GetSegmentCount() + net.GetLaneCount() + net.GetLaneGroupCount(), 0);
  EXPECT_EQ(net.GetSensorCount() + net.GetControlDeviceCount() + net.GetSignalControllerCount() + net.GetLoaderCount(), 0);
  EXPECT_EQ(net.GetZoneCount() + net.GetTurnProhibitorCount(), 0);
  EXPECT_TRUE(net.Nodes().empty() && net.Links().empty() && net.Segments().empty() && net.Lanes().empty());
  EXPECT_TRUE(net.TurnProhibitors().empty() && net.NodeTurnLines().empty());
  EXPECT_EQ(net.FindNode(0), nullptr);
  // Each lowest free id is 0 as long as id 0 of that kind is unmarked. Adding them up works
  // because a full pool would give -1, not a positive number that could hide another.
  EXPECT_EQ(net.FirstFreeLinkId() + net.FirstFreeSegmentId() + net.FirstFreeLaneGroupId() + net.FirstFreeSensorId(), 0);
  EXPECT_EQ(net.FirstFreeControlDeviceId(), 0);
  EXPECT_EQ(net.FirstFreeNodeId(), 0);
  EXPECT_EQ(net.FirstFreeLaneId(), 0);
  EXPECT_EQ(net.FirstFreeZoneId(), 0);
  EXPECT_EQ(net.FirstFreeSignalControllerId(), 0);
  EXPECT_TRUE(net.GetDocumentTitle().empty());
  EXPECT_EQ(net.GetExtents(), CDoubleRect());
  EXPECT_EQ(net.GetDocumentRect(), CDoubleRect());
  EXPECT_EQ(net.GetOdDemand(), nullptr);
  EXPECT_EQ(net.GetPceColumnKeys(), (std::vector<int>{2, 4, 5, 6, 8, 10, 15, 20, 25}));
  // The row count catches a change to the default table itself, which the comparison below would
  // miss because both of its sides would change together.
  EXPECT_EQ(TableRows(net.GetGradeLengthPceTable()), 30);
  EXPECT_EQ(net.GetGradeLengthPceTable(), CTrafficNetwork::DefaultGradeLengthPceTable());
}

// Gives the reset test an address to compare. Both callbacks do nothing, so the network may call
// the view at any time without affecting the result.
struct NullView : INetworkViewObserver {
  void OnSegmentRemoved(int) override {}
  void OnHighlightIntersections(bool, const CIntersectionPreview*) override {}
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and reset

TEST(NetworkContainer, ConstructionGivesAnEmptyNetworkWithTheDefaultPceTable) {
  auto net = NewNetwork();
  ExpectEmpty(*net);
  EXPECT_EQ(net->GetRuntimeClass()->className, std::string("CTrafficNetwork"));
  EXPECT_EQ(net->GetHighlightView(), nullptr);
  // Spot checks of the table: the grades 5 and 6 use 0.33 as their third length key.
  const auto& grade5 = net->GetGradeLengthPceTable().at(5);
  // Stops the test here if the grade has fewer rows, because the next lines index row 2 directly.
  ASSERT_EQ(grade5.size(), 6u);
  EXPECT_EQ(grade5[2].lengthKey, 0.33);
  EXPECT_EQ(grade5[2].values, (std::vector<double>{4.5, 4, 3.5, 3, 2.5, 2.5, 2.5, 2.5, 2.5}));
  EXPECT_EQ(net->GetGradeLengthPceTable().at(6).back().values.front(), 7.6);
  // A row holds nine values, as many as there are column keys from 2 to 25 in ExpectEmpty.
  EXPECT_EQ(net->GetGradeLengthPceTable().at(2)[3].values, (std::vector<double>{2, 2, 2, 2, 1.5, 1.5, 1.5, 1.5, 1.5}));
}

// Fills the state that lies outside the element lists before resetting, since the fixture alone
// would leave some of it at its defaults and a reset that forgot it would go unnoticed.
TEST(NetworkContainer, ResetEmptiesEverythingButTheViewAndThePeriodCycles) {
  CrossNetwork f;
  CTrafficNetwork& net = f.net;
  NullView view;
  net.SetHighlightView(&view);
  net.SetDocumentInfo("t", {});
  net.SetGisPolylines({{{1, 2}, {3, 4}}});
  // One grade with one row in place of the 30 default rows, so ExpectEmpty fails if the reset
  // leaves the table as it is.
  net.SetGradeLengthPceTable({1, 2}, {{9, {{0.0, {1.0}}}}});
  net.SetPeriodCycleUnits({{0, 0.5}});
  std::vector<double> theta, upper, lower;
  // Called for its side effect of filling the signal parameter index; the three vectors are not
  // looked at.
  net.CollectSignalTimingVector(theta, upper, lower);
  ASSERT_FALSE(net.GetSignalParameterIndex().empty());
  // Renumbering is what creates the sensor id map, so it has to run before the reset can be seen
  // to drop it.
  net.RenumberElementIds();
  ASSERT_TRUE(net.HasSensorIdMap());
  // Together with the assertions above, this proves there is something to clear; without them the
  // checks after the reset could pass on an empty fixture.
  ASSERT_GT(net.GetNodeCount(), 0);

  net.ResetNetwork();
  ExpectEmpty(net);
  EXPECT_TRUE(net.GisPolylines().empty());
  EXPECT_TRUE(net.GetSignalParameterIndex().empty());
  EXPECT_FALSE(net.HasSensorIdMap());
  // The view belongs to the caller and the network keeps just the pointer, so a reset must leave
  // it attached.
  EXPECT_EQ(net.GetHighlightView(), &view);
  EXPECT_EQ(net.GetPeriodCycleUnits().size(), 1u);

  // Resetting a network that is already empty must change nothing.
  net.ResetNetwork();
  ExpectEmpty(net);
}

// ---------------------------------------------------------------------------------------------
// Id pools

TEST(NetworkIdPools, LowestFreeIdIsHandedOutAndReused) {
  auto pools = std::make_unique<CNetworkIdPools>();
  EXPECT_EQ(pools->FirstFreeNodeId(), 0);
  pools->MarkNodeId(0);
  pools->MarkNodeId(1);
  EXPECT_EQ(pools->FirstFreeNodeId(), 2);
  EXPECT_EQ(pools->FirstFreeNodeId(), 2);  // asking does not take it
  // With 0 still marked, releasing 1 opens a gap below the 2 handed out before, and the gap wins.
  pools->ReleaseNodeId(1);
  EXPECT_EQ(pools->FirstFreeNodeId(), 1);
  // Pools are independent.
  EXPECT_EQ(pools->FirstFreeLinkId(), 0);
  // Out-of-range ids change nothing.
  pools->MarkNodeId(-1);
  // 800000 is one past the highest node id, 799999, so the mark is ignored instead of being
  // written beyond the pool.
  pools->MarkNodeId(800000);
  pools->ReleaseNodeId(-1);
  EXPECT_FALSE(pools->IsUsed(CNetworkIdPools::kNodes, 800000));
  EXPECT_EQ(pools->FirstFreeNodeId(), 1);
  pools->Clear();
  EXPECT_EQ(pools->FirstFreeNodeId(), 0);
  EXPECT_FALSE(pools->IsUsed(CNetworkIdPools::kNodes, 0));
}

// Callers that ask for an id must be ready for -1 when a pool has no free id left. The two halves
// use different kinds because the pools differ in size.
TEST(NetworkIdPools, FullPoolsGiveMinusOne) {
  auto pools = std::make_unique<CNetworkIdPools>();
  for (int id = 0; id < CNetworkIdPools::kZonePoolSize; ++id) pools->MarkZoneId(id);
  EXPECT_EQ(pools->FirstFreeZoneId(), -1);
  pools->MarkZoneId(99999);  // beyond the zone pool
  EXPECT_FALSE(pools->IsUsed(CNetworkIdPools::kZones, 99999));
  // The highest id is the single free one now, so the search has to reach the very end of the pool
  // to find it.
  pools->ReleaseZoneId(99998);
  EXPECT_EQ(pools->FirstFreeZoneId(), 99998);

  for (int id = 0; id < CNetworkIdPools::kElementPoolSize; ++id) pools->MarkLaneId(id);
  EXPECT_EQ(pools->FirstFreeLaneId(), -1);
  // The same check at the end of the larger pool, where the last valid id is 799999.
  pools->ReleaseLaneId(799999);
  EXPECT_EQ(pools->FirstFreeLaneId(), 799999);
}

// Runs the pool side by side with a plain std::set and compares the lowest free id after each
// step, which exercises orders of marking and releasing that the hand-written cases do not.
TEST(NetworkIdPools, FirstFreeMatchesAPlainScanUnderRandomUse) {
  auto pools = std::make_unique<CNetworkIdPools>();
  std::set<int> used;
  // The fixed seed makes a failure repeat at the same step number, which the assertion prints.
  std::mt19937 rng(12345);
  // Ids from 0 to 3000 against 20000 steps make it common to mark an id that is already taken or
  // to release one that is free; both must leave the pool and the set in agreement.
  std::uniform_int_distribution<int> pick(0, 3000);
  for (int step = 0; step < 20000; ++step) {
    // Action 0 takes the lowest free id as the editor would, 1 marks a random id, and 2 releases a
    // random id.
    const int action = static_cast<int>(rng() % 3);
    if (action == 0) {
      const int id = pools->FirstFreeSegmentId();
      pools->MarkSegmentId(id);
      used.insert(id);
    } else if (action == 1) {
      const int id = pick(rng);
      pools->MarkSegmentId(id);
      used.insert(id);
    } else {
      const int id = pick(rng);
      pools->ReleaseSegmentId(id);
      used.erase(id);
    }
    // The slow but obvious answer: count up from 0 until a number is missing. For used ids {0, 1,
    // 3} it stops at 2.
    int expected = 0;
    while (used.count(expected)) ++expected;
    ASSERT_EQ(pools->FirstFreeSegmentId(), expected) << "step " << step;
  }
}

// ---------------------------------------------------------------------------------------------
// Adding

// One id scheme: the next id of a kind is its pool's first free id, taken by whoever marks it
// (the editor) or by rebuilding the pools from the lists (readers).
TEST(NetworkAdd, NextIdComesFromThePools) {
  auto net = NewNetwork();
  // Adding puts the node in the list but marks no id, so the pool still offers 0.
  net->AddNode(NodeWithId(5));
  EXPECT_EQ(net->FirstFreeNodeId(), 0);
  auto net2 = NewNetwork();
  for (int id : {0, 1, 2}) net2->AddNode(NodeWithId(id));
  // Rebuilding reads the ids back from the lists. With 0, 1 and 2 in use the next one is 3;
  // without this call it would still be 0.
  net2->RebuildIdPools();
  EXPECT_EQ(net2->FirstFreeNodeId(), 3);
  EXPECT_EQ(net2->GetNodeCount(), 3);
  EXPECT_EQ(net2->Nodes().size(), 3u);
  // The list holds just id 5, so 5 is marked and 0 stays the lowest free id. Marking 0 by hand
  // then moves the answer to 1, not to 6.
  net->RebuildIdPools();
  EXPECT_EQ(net->FirstFreeNodeId(), 0);
  net->MarkNodeId(0);
  EXPECT_EQ(net->FirstFreeNodeId(), 1);
}

// AddNode neither refuses nor replaces a node whose id is taken. The older one stays in the list
// and in the count but can no longer be reached by its id.
TEST(NetworkAdd, DuplicateIdKeepsBothAndFindsTheNewer) {
  auto net = NewNetwork();
  net->AddNode(NodeWithId(4, 1, 1));
  net->AddNode(NodeWithId(4, 2, 2));
  EXPECT_EQ(net->Nodes().size(), 2u);
  EXPECT_EQ(net->GetNodeCount(), 2);
  ASSERT_NE(net->FindNode(4), nullptr);
  // Compares addresses, not contents: the lookup must lead to the stored node itself, which is the
  // last one because adding appends.
  EXPECT_EQ(net->FindNode(4), &net->Nodes().back());
  EXPECT_EQ(net->FindNode(4)->x, 2);
}

// A loader is looked up by the id of its node, so one whose id differs from its node's id, or that
// has no node, is refused and leaves the list and count unchanged.
TEST(NetworkAdd, LoaderMustCarryItsNodesId) {
  auto net = NewNetwork();
  net->AddNode(NodeWithId(8));
  CLoader loader;
  loader.id = 7;
  loader.node = net->FindNode(8);
  // Loader id 7 against node id 8: the mismatch is reported by a null result, so callers must
  // check it before using the loader.
  EXPECT_EQ(net->AddLoader(loader), nullptr);
  EXPECT_TRUE(net->Loaders().empty());
  EXPECT_EQ(net->GetLoaderCount(), 0);
  CLoader orphan;  // no node
  net->AddLoader(orphan);
  EXPECT_TRUE(net->Loaders().empty());
  loader.id = 8;
  net->AddLoader(loader);
  EXPECT_EQ(net->GetLoaderCount(), 1);
  EXPECT_EQ(net->FindLoader(8)->node.Get(), &net->Nodes().back());
}

// The result is the number of groups after adding, not the id: ids 3 and 4 give 1 and 2.
TEST(NetworkAdd, AddLaneGroupGivesTheNewCount) {
  auto net = NewNetwork();
  CLaneGroup g;
  g.id = 3;
  EXPECT_EQ(net->AddLaneGroup(g), 1);
  g.id = 4;
  EXPECT_EQ(net->AddLaneGroup(g), 2);
}

TEST(NetworkAdd, AddSegmentMakesItsLaneGroupsAndLanesInsertDoesNot) {
  test_settings::ScopedUserSettings settings;
  auto net = NewNetwork();
  CSegment s;
  s.id = 0;
  net->AddSegment(s);
  const CSegment& stored = net->Segments().back();
  // The test sets nothing but the id, so two groups and three lanes are what a segment gets when
  // no counts are given.
  ASSERT_EQ(stored.laneGroups.size(), 2u);
  ASSERT_EQ(stored.lanes.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(stored.lanes[static_cast<std::size_t>(i)]->position, i);
    // New lanes belong to no group yet, although the groups exist; putting lanes into groups is a
    // separate step.
    EXPECT_FALSE(stored.lanes[static_cast<std::size_t>(i)]->laneGroup);
    // The back reference must lead to the segment in the network's list, not to the local s that
    // was passed in.
    EXPECT_EQ(stored.lanes[static_cast<std::size_t>(i)]->segment.Get(), &stored);
  }
  EXPECT_EQ(stored.laneGroups[0]->segment.Get(), &stored);
  EXPECT_EQ(net->GetLaneCount(), 3);
  EXPECT_EQ(net->GetLaneGroupCount(), 2);
  // The ids came from the pools.
  EXPECT_EQ(net->FirstFreeLaneId(), 3);
  EXPECT_EQ(net->FirstFreeLaneGroupId(), 2);

  CSegment t;
  t.id = 1;
  // Inserting stores the segment alone, so a caller that uses this must supply the lanes and lane
  // groups itself.
  net->InsertSegment(t, true);
  EXPECT_TRUE(net->Segments().back().lanes.empty());
  EXPECT_TRUE(net->Segments().back().laneGroups.empty());
  EXPECT_EQ(net->GetSegmentCount(), 2);
}

TEST(NetworkAdd, LaneCountChangesRemoveFromTheEndAndReuseIds) {
  CrossNetwork f;
  CSegment* s = f.inbound[CrossNetwork::kEast]->GetLastSegment();
  const int id0 = s->lanes[0]->id;
  const int id1 = s->lanes[1]->id;
  const int id2 = s->lanes[2]->id;
  // The wanted count goes into the segment first; UpdateSegmentLanes then adds or removes lanes
  // until the list matches it.
  s->laneCount = 1;
  f.net.UpdateSegmentLanes(s);
  ASSERT_EQ(s->lanes.size(), 1u);
  EXPECT_EQ(s->lanes[0]->id, id0);
  // The removed lanes must vanish from the id lookup as well as from the segment's list, or a
  // later FindLane would return a lane that is gone.
  EXPECT_EQ(f.net.FindLane(id1), nullptr);
  EXPECT_EQ(f.net.FindLane(id2), nullptr);
  EXPECT_EQ(f.net.GetSegmentCount(), static_cast<int>(f.net.Segments().size()));

  s->laneCount = 3;
  f.net.UpdateSegmentLanes(s);
  // The next check compares the smaller ids of the two pairs, so it does not matter which new lane
  // received which id.
  ASSERT_EQ(s->lanes.size(), 3u);
  // The lowest free ids are the two just freed.
  EXPECT_EQ(std::min(s->lanes[1]->id, s->lanes[2]->id), std::min(id1, id2));
  // A lane's position follows its place in the segment and has nothing to do with its id.
  EXPECT_EQ(s->lanes[1]->position, 1);
  EXPECT_EQ(s->lanes[2]->position, 2);
  EXPECT_FALSE(s->lanes[1]->laneGroup);
  // The lanes were connected again by the regeneration of the link.
  EXPECT_FALSE(s->lanes[1]->downstreamLanes.empty());
}

TEST(NetworkAdd, LaneGroupCountChanges) {
  CrossNetwork f;
  CSegment* s = f.inbound[CrossNetwork::kEast]->GetLastSegment();
  const int removedId = s->laneGroups[1]->id;
  // A copy, not a reference, because the list goes away together with the lane group that owns it.
  const std::vector<CLaneRef> grouped = s->laneGroups[1]->lanes;
  ASSERT_FALSE(grouped.empty());
  s->laneGroupCount = 1;
  f.net.UpdateSegmentLaneGroups(s);
  EXPECT_EQ(s->laneGroups.size(), 1u);
  EXPECT_EQ(f.net.FindLaneGroup(removedId), nullptr);
  // The lanes outlive their group and must let go of it, otherwise they would refer to a removed
  // group.
  for (const CLaneRef& lane : grouped) EXPECT_FALSE(lane->laneGroup);
  // Groups made again take fresh ids: the removed one's stays taken until a save numbers the
  // lane groups afresh, so that no group takes over its lane-group flows.
  s->laneGroupCount = 3;
  f.net.UpdateSegmentLaneGroups(s);
  EXPECT_EQ(s->laneGroups.size(), 3u);
  EXPECT_NE(s->laneGroups[1]->id, removedId);
  EXPECT_NE(s->laneGroups[2]->id, removedId);
  EXPECT_EQ(f.net.FindLaneGroup(removedId), nullptr);
}

TEST(NetworkAdd, DrawnSegments) {
  test_settings::ScopedUserSettings settings;
  auto net = NewNetwork();
  CNode* a = test_net::NewNode(*net, 0, 0);
  CNode* b = test_net::NewNode(*net, 100, 0);
  CLink* link = test_net::NewLink(*net, a, b);
  // The flag is set on a new link and decides whether the next drawn segment replaces what the
  // link holds or joins it.
  ASSERT_TRUE(link->freshLink);

  // Three points on a line give a straight segment from the first to the third.
  net->CreateArcSegment(link, 0, 10, 0, 50, 0, 90, 0, true, 5, 0x123456);
  ASSERT_EQ(link->segments.size(), 1u);
  CSegment* straight = link->segments[0].Get();
  EXPECT_FALSE(straight->curved);
  EXPECT_EQ(straight->leftStart, CDoublePoint(10, 0));
  EXPECT_EQ(straight->leftEnd, CDoublePoint(90, 0));
  EXPECT_EQ(straight->width, 12.0);
  EXPECT_EQ(straight->colour, 0x123456u);
  EXPECT_EQ(straight->trafficAttr.type, 5);
  EXPECT_EQ(straight->lanes.size(), 3u);
  // Drawing the first segment clears the flag, so the second one below is added beside it instead
  // of replacing it.
  EXPECT_FALSE(link->freshLink);

  // The next one goes beside it; an arc in front of it.
  net->CreateArcSegment(link, 1, 0, 0, 5, 5, 10, 0, false, 5, 0);
  // Passing false for the append argument puts the arc before the existing segment, so it is found
  // at index 0.
  ASSERT_EQ(link->segments.size(), 2u);
  const CSegment* arc = link->segments[0].Get();
  EXPECT_EQ(arc->id, 1);
  EXPECT_TRUE(arc->curved);
  // The circle through (0,0), (5,5) and (10,0) has its centre at (5,0), which is 5 away from each
  // of the three points.
  EXPECT_NEAR(arc->leftRadius, 5.0, 1e-9);
  // The right edge is 12, the segment width, to the right of the left one. Counterclockwise that
  // is outward, 5 + 12 = 17; clockwise it is inward, 5 - 12 = -7, where the minus sign means the
  // edge lies beyond the centre.
  EXPECT_NEAR(arc->rightRadius, arc->IsCounterclockwise() ? 17.0 : -7.0, 1e-9);
  EXPECT_EQ(net->GetSegmentCount(), 2);
}

// A segment drawn after a link's last one, or before its first, takes its place before the
// link's lane connections are made: each segment's lanes lead into the next segment's, only the
// last segment's into the link leaving the node, and deleting that link leaves no lane leading
// into a lane that is gone.
TEST(NetworkAdd, DrawnSegmentsAreConnectedWhereTheyLie) {
  // The second segment is drawn after the first. With append set it becomes the link's last
  // segment, otherwise its first, so the drawing order and the order in the link differ in the
  // second case.
  struct Case {
    const char* name;
    CDoublePoint firstStart, firstEnd, secondStart, secondEnd;
    bool append;
  };
  const Case cases[] = {{"appended", {0, 0}, {100, 0}, {100, 0}, {190, 0}, true},
                        {"put in front", {100, 0}, {190, 0}, {0, 0}, {100, 0}, false}};
  for (const Case& c : cases) {
    test_settings::ScopedUserSettings settings;
    auto net = NewNetwork();
    CNode* a = test_net::NewNode(*net, 0, 0);
    CNode* b = test_net::NewNode(*net, 200, 0);
    CNode* d = test_net::NewNode(*net, 200, -200);
    CLink* ab = test_net::NewLink(*net, a, b);
    CLink* bd = test_net::NewLink(*net, b, d);
    // The leaving link gets its lanes first, so there is something for the lanes of ab to lead
    // into while ab is being drawn.
    test_net::NewStraightSegment(*net, bd, {200, -10}, {200, -190});
    // With a single segment in ab, that segment is also its last. In the appended case it loses
    // that role when the second one arrives, and any connections into bd must go with it.
    test_net::NewStraightSegment(*net, ab, c.firstStart, c.firstEnd);
    const int id = net->FirstFreeSegmentId();
    // The caller takes the id before drawing: asking for a free id does not reserve it.
    net->MarkSegmentId(id);
    net->CreateStraightSegment(ab, id, c.secondStart.x, c.secondStart.y, c.secondEnd.x, c.secondEnd.y, c.append, 5,
                               0x808080);
    ASSERT_EQ(ab->segments.size(), 2u) << c.name;
    const CSegment& first = *ab->segments[0];
    const CSegment& last = *ab->segments[1];
    for (std::size_t i = 0; i < first.lanes.size(); ++i) {
      // Comparing the whole list checks two things at once: lane i leads into lane i of the next
      // segment, and it leads nowhere else.
      EXPECT_EQ(first.lanes[i]->downstreamLanes, std::vector<CLaneRef>{last.lanes[i]}) << c.name << " lane " << i;
      EXPECT_TRUE(first.lanes[i]->reachableLinks.empty()) << c.name << " lane " << i;
    }
    // One lane leading into bd is enough here; which lanes may turn into it is not the point of
    // this test.
    bool intoBd = false;
    for (const CLaneRef& lane : last.lanes)
      for (const CLaneRef& down : lane->downstreamLanes) intoBd = intoBd || down->segment->link.Get() == bd;
    EXPECT_TRUE(intoBd) << c.name;

    net->DeleteLink(bd);
    // The addresses of the lanes still stored. Downstream lanes are looked up in this set by
    // address alone, so a reference to a removed lane fails the check without the test reading
    // through it.
    std::set<const CLane*> stored;
    for (const CLane& lane : net->Lanes()) stored.insert(&lane);
    for (const CLane& lane : net->Lanes())
      for (const CLaneRef& down : lane.downstreamLanes)
        EXPECT_TRUE(stored.count(down.Get())) << c.name << " lane " << lane.id;
  }
}

// The chord is 80 long and the middle point 12 above it, so the left radius is (40*40 + 12*12) /
// 24, about 72.67, with the centre near y = 2539.33.
TEST(NetworkAdd, ArcWhoseMiddleLiesStraightAboveItsCentre) {
  test_settings::ScopedUserSettings settings;
  auto net = NewNetwork();
  CNode* a = test_net::NewNode(*net, 4280, 2600);
  CNode* b = test_net::NewNode(*net, 4400, 2600);
  CLink* link = test_net::NewLink(*net, a, b);
  // The centre comes out at x = 4340, a hair off the middle point's x in binary.
  net->CreateArcSegment(link, 0, 4300, 2600, 4340, 2612, 4380, 2600, true, 5, 0x808080);
  const CSegment* arc = link->segments[0].Get();
  ASSERT_TRUE(arc->curved);
  // Each outline point on the right side must lie on the circle of the right edge. The absolute
  // value is needed because a right radius can be negative.
  for (int i = CSegment::kRightStart; i <= CSegment::kRightEnd; ++i) {
    const CDoublePoint p = arc->GetOutlinePoint(i);
    EXPECT_NEAR(CNetworkElement::Distance(p, arc->arcCentre), std::fabs(arc->rightRadius), 1e-6) << "point " << i;
  }
  EXPECT_NEAR(arc->rightMiddle.x, 4340.0, 1e-6);
  // The right edge runs one width of 12 below the left one on this clockwise arc, so its middle is
  // at 2612 - 12 = 2600.
  EXPECT_NEAR(arc->rightMiddle.y, 2600.0, 1e-6);
}

TEST(NetworkAdd, FirstDrawnSegmentOfAFreshLinkReplacesItsOldSegments) {
  CrossNetwork f;
  CLink* link = f.inbound[CrossNetwork::kWest];
  CSegment* old = link->GetLastSegment();
  // The ids are saved now because the segment and its sensor will no longer exist when they are
  // looked up.
  const int oldId = old->id;
  const int sensorId = f.westSensor->id;
  // Set by hand on a link that already has a segment, to send it down the path where drawing
  // replaces the old segments.
  link->freshLink = true;
  const int id = f.net.FirstFreeSegmentId();
  f.net.MarkSegmentId(id);
  f.net.CreateStraightSegment(link, id, -380, 0, -200, 0, true, 5, 0);
  ASSERT_EQ(link->segments.size(), 1u);
  EXPECT_EQ(link->segments[0]->id, id);
  EXPECT_EQ(f.net.FindSegment(oldId), nullptr);
  // A sensor goes together with the segment it stands on.
  EXPECT_EQ(f.net.FindSensor(sensorId), nullptr);
  EXPECT_FALSE(link->freshLink);
  f.net.MarkSegmentId(f.net.FirstFreeSegmentId());
  f.net.CreateStraightSegment(link, f.net.FirstFreeSegmentId() - 1, -200, 0, -20, 0, true, 5, 0);
  // The flag was cleared by the first drawing, so this segment joins the link and the count rises
  // to two.
  EXPECT_EQ(link->segments.size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Lookups

TEST(NetworkLookup, NegativeIds) {
  auto net = NewNetwork();
  net->AddNode(NodeWithId(-1));
  CLink link;
  link.id = -1;
  net->AddLink(link);
  // A node with a negative id is stored but its lookup refuses the id, while the link lookup below
  // does find -1. Code that uses -1 as a marker must not expect both to behave alike.
  EXPECT_EQ(net->FindNode(-1), nullptr);
  EXPECT_NE(net->FindLink(-1), nullptr);
  EXPECT_EQ(net->FindSegment(12), nullptr);
}

TEST(NetworkLookup, MultimapQueries) {
  auto net = NewNetwork();
  net->AddNodeTurnLine(CNodeTurnLine(3, 0, 0, 1, 1, 0));
  net->AddNodeTurnLine(CNodeTurnLine(3, 0, 0, 2, 2, 0));
  net->AddNodeTurnLine(CNodeTurnLine(4, 0, 0, 2, 2, 0));
  std::vector<CNodeTurnLinePosition> lines;
  // This query appends to the vector, so a caller who wants the lines of one node must pass an
  // empty one. Two matches asked for twice give four entries; the line of node 4 is left out.
  net->GetNodeTurnLines(3, lines);
  net->GetNodeTurnLines(3, lines);
  EXPECT_EQ(lines.size(), 4u);  // appended twice

  CrossNetwork f;
  std::vector<CTurnProhibitorPosition> positions;
  const int from = f.inbound[CrossNetwork::kSouth]->id;
  // Unlike the turn line query, this one clears the vector first, so the second call still leaves
  // one entry.
  f.net.GetTurnProhibitorsOfLink(from, positions);
  f.net.GetTurnProhibitorsOfLink(from, positions);
  ASSERT_EQ(positions.size(), 1u);  // replaced
  EXPECT_EQ(positions[0]->toLink.Get(), f.outbound[CrossNetwork::kWest]);
  // No match must also empty the vector, which still holds the entry of the southern link.
  f.net.GetTurnProhibitorsOfLink(f.inbound[CrossNetwork::kNorth]->id, positions);
  EXPECT_TRUE(positions.empty());
}

TEST(NetworkLookup, NodeIdsByName) {
  auto net = NewNetwork();
  for (auto [id, name] : std::vector<std::pair<int, std::string>>{{4, "A"}, {5, "B"}, {9, "A"}}) {
    CNode n = NodeWithId(id);
    n.name = name;
    net->AddNode(n);
  }
  // The old value 42 shows that the result replaces the contents instead of being added to them.
  std::vector<int> ids{42};
  net->FillNodeIdsByName({"A", "Z", "B", "a"}, ids);
  // The results stand in the order of the names asked for. "A" belongs to nodes 4 and 9 and gives
  // the later one; "Z" is unknown and "a" differs in case, so both give 0. Since 0 can also be a
  // node id, it does not prove a match.
  EXPECT_EQ(ids, (std::vector<int>{9, 0, 5, 0}));
  net->FillNodeIdsByName({}, ids);
  EXPECT_TRUE(ids.empty());
}

TEST(NetworkLookup, LinkEndsAtNode) {
  CrossNetwork f;
  EXPECT_TRUE(CTrafficNetwork::LinkEndsAtNode(f.inbound[0], f.centre));
  // The direction counts: an outbound link touches the centre too, but starts there.
  EXPECT_FALSE(CTrafficNetwork::LinkEndsAtNode(f.outbound[0], f.centre));
  // A missing node or link gives false, so callers need not check their references first.
  EXPECT_FALSE(CTrafficNetwork::LinkEndsAtNode(f.inbound[0], CNodeRef()));
  EXPECT_FALSE(CTrafficNetwork::LinkEndsAtNode(CLinkRef(), f.centre));
}

TEST(NetworkLookup, LaneGroupQueriesOfSignalPlans) {
  CrossNetwork f;
  // West approach: group 0 holds lanes 0 and 1 (east and south), group 1 lane 2 (east, north).
  CLink* west = f.inbound[CrossNetwork::kWest];
  CSegment* approach = west->GetLastSegment();
  std::vector<CLaneGroupRef> groups;
  // Lane 2 is the one lane that leads north, so just its group is returned.
  f.net.GetLaneGroupsLeadingToSegment(groups, approach, f.outbound[CrossNetwork::kNorth]->GetFirstSegment());
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0], approach->laneGroups[1]);
  f.net.GetLaneGroupsLeadingToSegment(groups, approach, f.outbound[CrossNetwork::kEast]->GetFirstSegment());
  EXPECT_EQ(groups.size(), 2u);
  // No lane turns back west. The vector still held two groups from the call before, so this also
  // shows that it is cleared.
  f.net.GetLaneGroupsLeadingToSegment(groups, approach, f.outbound[CrossNetwork::kWest]->GetFirstSegment());
  EXPECT_TRUE(groups.empty());

  // The same question asked with target links instead of a target segment; it looks at the lane
  // groups of the last segment of the approach.
  f.net.GetLastSegmentLaneGroupsForLinks(groups, west, {f.outbound[CrossNetwork::kEast]});
  EXPECT_EQ(groups.size(), 2u);
  f.net.GetLastSegmentLaneGroupsForLinks(groups, west, {f.outbound[CrossNetwork::kSouth]});
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0], approach->laneGroups[0]);
  f.net.GetLastSegmentLaneGroupsForLinks(groups, west, {});
  EXPECT_TRUE(groups.empty());

  // A link without segments has no lane groups to offer.
  CLink* bare = test_net::NewLink(f.net, f.f2, f.f1);
  f.net.GetLastSegmentLaneGroupsForLinks(groups, bare, {f.outbound[CrossNetwork::kEast]});
  EXPECT_TRUE(groups.empty());
}

// ---------------------------------------------------------------------------------------------
// Renumbering

TEST(NetworkRenumber, IdsFollowListOrderAndEverythingKeyedByThemFollows) {
  auto net = NewNetwork();
  // The ids are out of order on purpose: new ids follow the place in the list, so 5, 9, 2 become
  // 0, 1, 2 and not the order by size.
  for (int id : {5, 9, 2}) net->AddNode(NodeWithId(id));
  // The pointer is kept across the renumbering, which changes ids inside the stored nodes and must
  // not move them.
  CNode* nine = net->FindNode(9);
  CLoader loader;
  loader.id = 9;
  loader.node = nine;
  net->AddLoader(loader);
  net->AddNodeTurnLine(CNodeTurnLine(9, 1, 2, 3, 4, 0));
  for (int id : {10, 20}) {
    CSensor e;
    e.id = id;
    net->AddSensor(e);
  }
  CControlDevice d;
  d.id = 33;
  net->AddControlDevice(d);
  CSignalController c;
  c.id = 44;
  net->AddSignalController(c);
  // The node refers to its controller by number, not by reference, so renumbering controllers
  // without updating this field would break the link between them.
  nine->signalControllerId = 44;

  // Without a map the id comes back unchanged. Once a map exists, an id that belonged to no sensor
  // gives -1 instead, as checked further down.
  EXPECT_EQ(net->MapSensorId(30), 30);  // no renumbering yet
  EXPECT_FALSE(net->HasSensorIdMap());
  net->RenumberElementIds();

  std::vector<int> ids, previous;
  for (const CNode& n : net->Nodes()) {
    ids.push_back(n.id);
    previous.push_back(n.previousId);
  }
  EXPECT_EQ(ids, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(previous, (std::vector<int>{5, 9, 2}));
  EXPECT_EQ(net->FindNode(1), nine);
  EXPECT_EQ(net->FindNode(9), nullptr);
  // The loader follows its node from 9 to 1; its own id must change too, because the lookup goes
  // by it.
  ASSERT_NE(net->FindLoader(1), nullptr);
  EXPECT_EQ(net->FindLoader(1)->node.Get(), nine);
  std::vector<CNodeTurnLinePosition> lines;
  net->GetNodeTurnLines(1, lines);
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_EQ(net->FirstFreeNodeId(), 3);
  EXPECT_EQ(net->FirstFreeSensorId(), 2);

  EXPECT_TRUE(net->HasSensorIdMap());
  // Sensors 10 and 20 stood first and second in the list, so they map to 0 and 1.
  EXPECT_EQ(net->MapSensorId(20), 1);
  EXPECT_EQ(net->MapSensorId(10), 0);
  EXPECT_EQ(net->MapSensorId(30), -1);

  // Control devices and signal controllers are left out of the renumbering and are still found
  // under 33 and 44.
  EXPECT_NE(net->FindControlDevice(33), nullptr);
  EXPECT_NE(net->FindSignalController(44), nullptr);
  EXPECT_EQ(nine->signalControllerId, 44);
  EXPECT_EQ(net->FirstFreeControlDeviceId(), 0);  // marked again: 33 only
  // A device keeps its id, and what compares ids before and after sees it kept.
  EXPECT_EQ(net->FindControlDevice(33)->previousId, 33);
}

TEST(NetworkRenumber, TurnProhibitionsAreFoundUnderTheNewLinkIds) {
  CrossNetwork f;
  // Free ids at the front so that the links move down.
  f.net.DeleteLink(f.inbound[CrossNetwork::kNorth]);
  f.net.RenumberElementIds();
  const int from = f.inbound[CrossNetwork::kSouth]->id;
  const int to = f.outbound[CrossNetwork::kWest]->id;
  // If the id had not changed, the lookup below would succeed even with a stale index and the test
  // would prove nothing.
  ASSERT_NE(from, f.inbound[CrossNetwork::kSouth]->previousId);
  EXPECT_TRUE(f.net.IsTurnProhibited(from, to));
  // Deleting must find the entry under the new ids as well, or the turn would remain prohibited.
  f.net.DeleteTurnProhibitor(f.net.TurnProhibitors().front());
  EXPECT_FALSE(f.net.IsTurnProhibited(from, to));
  EXPECT_EQ(f.net.GetTurnProhibitorCount(), 0);
}

TEST(NetworkRenumber, RenumberedFixtureHasConsecutiveIdsOfEveryKind) {
  CrossNetwork f;
  // Removing a node first means the result cannot rest on the fixture's own numbering.
  f.net.DeleteNode(f.outer[CrossNetwork::kEast]);
  f.net.RenumberElementIds();
  // Compares each id with a running count, so ids 0, 1, 3 fail at the third element. An empty list
  // passes.
  auto consecutive = [](const auto& list) {
    int k = 0;
    for (const auto& e : list)
      if (e.id != k++) return false;
    return true;
  };
  EXPECT_TRUE(consecutive(f.net.Nodes()));
  EXPECT_TRUE(consecutive(f.net.Links()));
  EXPECT_TRUE(consecutive(f.net.Segments()));
  EXPECT_TRUE(consecutive(f.net.Lanes()));
  EXPECT_TRUE(consecutive(f.net.LaneGroups()));
  EXPECT_TRUE(consecutive(f.net.Zones()));
  // The id lookup has to be rebuilt along with the ids: each new id must lead to the very lane
  // that carries it.
  for (const CLane& lane : f.net.Lanes()) EXPECT_EQ(f.net.FindLane(lane.id), &lane);
  // With n lanes numbered 0 to n - 1, the lowest free id is n.
  EXPECT_EQ(f.net.FirstFreeLaneId(), f.net.GetLaneCount());
}

// ---------------------------------------------------------------------------------------------
// Iterators, extents, document info

TEST(NetworkIterators, WalkTheListsInOrder) {
  auto net = NewNetwork();
  // An empty list gives no iterator at all, so callers must test for null before calling First.
  EXPECT_EQ(net->CreateNodeIterator(), nullptr);
  EXPECT_EQ(net->CreateLinkIterator(), nullptr);
  for (int id : {7, 3, 5}) net->AddNode(NodeWithId(id));
  std::unique_ptr<CNodeIterator> it = net->CreateNodeIterator();
  ASSERT_NE(it, nullptr);
  std::vector<int> seen;
  for (it->First(); !it->IsDone(); it->Next()) seen.push_back(it->CurrentItem()->id);
  EXPECT_EQ(seen, (std::vector<int>{7, 3, 5}));
  // Past the end the current item is null, so a loop that forgets IsDone gets a null pointer and
  // not the last node again.
  EXPECT_EQ(it->CurrentItem(), nullptr);
}

TEST(NetworkExtents, EmptyNetworkShowsTheDefaultArea) {
  auto net = NewNetwork();
  net->ComputeNetworkExtents();
  // The rectangle is given as left, top, right, bottom with y growing upward, so the top of 5000
  // is larger than the bottom of 0.
  EXPECT_EQ(net->GetExtents(), CDoubleRect(0, 5000, 5000, 0));
}

TEST(NetworkExtents, SingleNode) {
  auto net = NewNetwork();
  net->AddNode(NodeWithId(0, 100, 200));
  net->ComputeNetworkExtents();
  // One node gives a box without width or height, not the default area, so code that divides by
  // the size of the extents must expect zero.
  EXPECT_EQ(net->GetExtents(), CDoubleRect(100, 200, 100, 200));
}

TEST(NetworkExtents, PolylinesWidenTheBoxOfTheNetworkInsteadOfReplacingIt) {
  auto net = NewNetwork();
  net->AddNode(NodeWithId(0, 100, 200));
  net->AddNode(NodeWithId(1, 300, 50));
  // The middle polyline is empty and must be skipped, and the last one has a single point that
  // still counts.
  net->SetGisPolylines({{{150, 120}, {250, 400}}, {}, {{-10, 60}}});
  net->ComputeNetworkExtents();
  // Left -10 and top 400 come from the polylines, right 300 and bottom 50 from the second node, so
  // the result needs both sources.
  EXPECT_EQ(net->GetExtents(), CDoubleRect(-10, 400, 300, 50));
}

TEST(NetworkExtents, ZonesAndSegmentsCount) {
  CrossNetwork f;
  f.net.ComputeNetworkExtents();
  // The rebuild moved the nodes onto the segment ends, 20 m inside the drawn positions; the
  // west zone still reaches 50 m beyond where W was drawn.
  EXPECT_EQ(f.net.GetExtents().left, -450);
  EXPECT_EQ(f.net.GetExtents().right, 1980);
  // The checks on top and bottom are inequalities because 380 is where the moved nodes end up, 400
  // - 20, and other elements may reach further.
  EXPECT_GE(f.net.GetExtents().top, 380);
  EXPECT_LE(f.net.GetExtents().bottom, -380);
}

TEST(NetworkDocumentInfo, StoredAsGiven) {
  auto net = NewNetwork();
  net->SetDocumentInfo("net", CDoubleRect(1, 2, 3, 4));
  EXPECT_EQ(net->GetDocumentTitle(), "net");
  EXPECT_EQ(net->GetDocumentRect(), CDoubleRect(1, 2, 3, 4));
  // The title passed in comes from the network itself, so the setter must still store it correctly
  // if the argument refers to its own member.
  net->SetDocumentInfo(net->GetDocumentTitle(), CDoubleRect());
  EXPECT_EQ(net->GetDocumentTitle(), "net");
}

// ---------------------------------------------------------------------------------------------
// Zones and loaders

TEST(NetworkZones, ZonesForDemandReplaceTheOldOnes) {
  CrossNetwork f;
  CTrafficNetwork& net = f.net;
  // The ids are read before the zones are rebuilt, and the checks below use them as plain numbers.
  const int west = f.outer[CrossNetwork::kWest]->id;
  const int north = f.outer[CrossNetwork::kNorth]->id;
  const int f1 = f.f1->id;

  // An empty list leaves the two existing zones alone; it does not mean that all zones should go.
  net.CreateZonesForDemand({});
  EXPECT_EQ(net.GetZoneCount(), 2);

  // No node has the id 999, so it is passed over and two zones result from three ids.
  net.CreateZonesForDemand({north, west, 999});
  ASSERT_EQ(net.Zones().size(), 2u);
  // Ids come from the pool, lowest first; the old zones' ids were freed.
  EXPECT_EQ(net.Zones().front().id, 0);
  EXPECT_EQ(net.Zones().back().id, 1);
  // The zones are made in ascending order of node id, not in the order of the argument, so the
  // smaller of the two comes first.
  EXPECT_EQ(net.Zones().front().nodes.front()->id, std::min(north, west));
  EXPECT_EQ(net.GetZoneCount(), 2);
  EXPECT_EQ(f.outer[CrossNetwork::kNorth]->zone->nodes.front().Get(), f.outer[CrossNetwork::kNorth]);
  EXPECT_FALSE(f.f1->zone);  // its old zone is gone
  // The loader of f1 goes with its old zone, because f1 is not among the requested nodes.
  EXPECT_EQ(net.FindLoader(f1), nullptr);
  ASSERT_NE(net.FindLoader(north), nullptr);
  EXPECT_EQ(net.GetLoaderCount(), 2);

  // The zone is the node's square, its label the square's centre.
  const CZone& z = *f.outer[CrossNetwork::kNorth]->zone;
  ASSERT_EQ(z.boundary.size(), 4u);
  // Half the side of the square is twice the node's radius cap. With a cap of 10 and a node at (0,
  // 380), half is 20 and the first corner, top left, is (-20, 400).
  const int half = 2 * f.outer[CrossNetwork::kNorth]->drawRadiusCap;
  EXPECT_EQ(z.boundary[0], CPoint(static_cast<int>(f.outer[0]->x) - half, static_cast<int>(f.outer[0]->y) + half));
  EXPECT_EQ(z.labelPoint, CPoint(static_cast<int>(f.outer[0]->x), static_cast<int>(f.outer[0]->y)));
}

TEST(NetworkZones, AssignNodesToZone) {
  CrossNetwork f;
  CZone empty;
  empty.id = f.net.FirstFreeZoneId();
  f.net.MarkZoneId(empty.id);
  // A triangle far from all nodes, so the assignment finds no member and must add no loader.
  empty.boundary = {{5000, 5000}, {5000, 5100}, {5100, 5100}};
  f.net.AddZone(empty);
  const int loadersBefore = f.net.GetLoaderCount();
  f.net.AssignNodesToZone(&test_net::Writable(f.net.Zones().back()));
  EXPECT_TRUE(f.net.Zones().back().nodes.empty());
  EXPECT_EQ(f.net.GetLoaderCount(), loadersBefore);
  // The topology rebuild drops the zone without members.
  f.net.RebuildTopology(false);
  EXPECT_EQ(f.net.FindZone(empty.id), nullptr);

  // A zone around the centre takes it and gives it a loader.
  CZone middle;
  middle.id = 50;
  // A square reaching 30 to each side of the origin, where the centre node lies; no other node is
  // inside it.
  middle.boundary = {{-30, 30}, {-30, -30}, {30, -30}, {30, 30}};
  f.net.AddZone(middle);
  f.net.AssignNodesToZone(&test_net::Writable(f.net.Zones().back()));
  ASSERT_EQ(f.net.Zones().back().nodes.size(), 1u);
  // Both directions must be set: the zone lists the node and the node refers to the zone.
  EXPECT_EQ(f.centre->zone.Get(), &test_net::Writable(f.net.Zones().back()));
  ASSERT_NE(f.net.FindLoader(f.centre->id), nullptr);
  EXPECT_EQ(f.net.FindLoader(f.centre->id)->node.Get(), f.centre);
}

TEST(NetworkZones, LoadersRebuiltFromZonesInIdOrder) {
  CrossNetwork f;
  // A node listed by two zones gives two loaders under one id.
  f.westZone->nodes.push_back(f.centre);
  f.freewayZone->nodes.push_back(f.centre);
  f.net.RebuildLoadersFromZones();
  // The two added listings of the centre give two loaders, and the zones' own nodes give the other
  // two.
  EXPECT_EQ(f.net.GetLoaderCount(), 4);
  std::vector<int> ids;
  for (const CLoader& l : f.net.Loaders()) ids.push_back(l.id);
  // Equal neighbours count as sorted, so the two loaders of the centre may stand side by side.
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_EQ(std::count(ids.begin(), ids.end(), f.centre->id), 2);
}
