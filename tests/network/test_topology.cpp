// Topology rebuild: lane groups of unassigned lanes, widths, reachable links, isolated nodes,
// empty zones, positions, reverse links and counts.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "CrossNetworkFixture.h"
#include "tests/support/ScopedUserSettings.h"

namespace {

using Arm = CrossNetwork::Arm;

// A link of two segments, both with no lanes assigned to their lane groups.
struct TwoSegmentLink {
  // Members are built in declaration order and destroyed in reverse, so the settings exist before
  // the network and outlive it.
  test_settings::ScopedUserSettings settings;
  std::unique_ptr<CTrafficNetwork> holder = std::make_unique<CTrafficNetwork>();
  CTrafficNetwork& net = *holder;
  CLink* link = nullptr;
  CSegment* middle = nullptr;
  CSegment* last = nullptr;

  // The segments meet at x = 500: middle ends inside the link, while last ends it. The lane group
  // cases below treat these two places differently.
  TwoSegmentLink() {
    CNode* a = test_net::NewNode(net, 0, 0);
    CNode* b = test_net::NewNode(net, 1000, 0);
    link = test_net::NewLink(net, a, b);
    middle = test_net::NewSegment(net, link, {20, 0}, {500, 0});
    last = test_net::NewSegment(net, link, {500, 0}, {980, 0});
  }

  // Gives the segment lanes and groups and takes every lane out of its group.
  void Shape(CSegment* s, int lanes, int groups) {
    s->laneCount = static_cast<std::int16_t>(lanes);
    s->laneGroupCount = static_cast<std::int16_t>(groups);
    net.UpdateSegmentLaneGroups(s);
    net.UpdateSegmentLanes(s);
    // A lane refers to its group and a group lists its lanes. Both sides are cleared, or the
    // rebuild would start from a half-assigned lane.
    for (const CLaneRef& a : s->lanes) a->laneGroup.Clear();
    for (const CLaneGroupRef& g : s->laneGroups) g->lanes.clear();
  }
};

// Turns group references into positions in the segment's own group list, in lane order, so a whole
// assignment compares as numbers. A lane without a group in this segment gives -1.
std::vector<int> GroupIndexes(const CSegment& s) {
  std::vector<int> out;
  for (const CLaneRef& a : s.lanes) {
    int index = -1;
    for (std::size_t g = 0; g < s.laneGroups.size(); ++g)
      if (a->laneGroup == s.laneGroups[g]) index = static_cast<int>(g);
    out.push_back(index);
  }
  return out;
}

}  // namespace

TEST(Topology, LaneGroupsOfUnassignedLanes) {
  struct Case {
    int lanes;
    int groups;
    bool last;
    std::vector<int> expected;  // group index per lane position
  };
  // Read by lane position, {5, 3, true} puts lanes 0 and 1 in group 0, lanes 2 and 3 in group 1
  // and lane 4 in group 2. In a segment that isn't the last, all lanes go to group 0. A group may
  // stay empty: five lanes in four groups leave group 3 without a lane. With no groups the lanes
  // stay unassigned, hence -1.
  const std::vector<Case> cases = {
      {1, 3, true, {0}},
      {2, 2, true, {0, 0}},
      {3, 2, true, {0, 0, 1}},
      {3, 2, false, {0, 0, 0}},
      {3, 1, true, {0, 0, 0}},
      {4, 2, true, {0, 0, 0, 1}},
      {4, 3, true, {0, 0, 0, 1}},
      {5, 3, true, {0, 0, 1, 1, 2}},
      {5, 2, true, {0, 0, 1, 1, 1}},
      {5, 4, true, {0, 0, 1, 1, 2}},
      {6, 3, true, {0, 0, 1, 1, 1, 2}},
      {6, 2, true, {0, 0, 1, 1, 1, 1}},
      {7, 4, true, {0, 0, 1, 1, 1, 2, 2}},
      {6, 3, false, {0, 0, 0, 0, 0, 0}},
      {3, 0, true, {-1, -1, -1}},
  };
  for (const Case& c : cases) {
    TwoSegmentLink t;
    CSegment* s = c.last ? t.last : t.middle;
    t.Shape(s, c.lanes, c.groups);
    t.net.RebuildTopology(false);
    EXPECT_EQ(GroupIndexes(*s), c.expected) << c.lanes << " lanes, " << c.groups << " groups, last " << c.last;
    for (const CLaneGroupRef& g : s->laneGroups)
      for (const CLaneRef& a : g->lanes) EXPECT_EQ(a->laneGroup, g);
  }
}

// Lane 0 is put in group 1 by hand, on both sides of the tie. Three open lanes in two groups would
// give 0, 0, 1, so 1, 0, 1 shows that the open lanes still go by position. Group 1 then lists
// lanes 0 and 2.
TEST(Topology, LanesWithAGroupKeepIt) {
  TwoSegmentLink t;
  t.Shape(t.last, 3, 2);
  t.last->lanes[0]->laneGroup = t.last->laneGroups[1];
  t.last->laneGroups[1]->lanes.push_back(t.last->lanes[0]);
  t.net.RebuildTopology(false);
  EXPECT_EQ(GroupIndexes(*t.last), (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(t.last->laneGroups[1]->lanes.size(), 2u);
}

TEST(Topology, SegmentsTakeFourMetresPerLaneAndTheirCounts) {
  CrossNetwork f;
  CSegment* s = f.ramp->GetLastSegment();
  // These values contradict the segment's real lists. The rebuild has to derive them again, and
  // one lane gives 1 * 4 = 4 metres.
  s->width = 99;
  s->laneCount = 7;
  s->laneGroupCount = 0;
  f.net.RebuildTopology(false);
  EXPECT_EQ(s->width, 4.0);
  EXPECT_EQ(s->laneCount, 1);
  EXPECT_EQ(s->laneGroupCount, 1);
  for (const CSegment& seg : f.net.Segments()) EXPECT_EQ(seg.width, 4.0 * seg.laneCount);
  // The right edge follows the new width.
  CSegment* main = f.mainUp->GetLastSegment();
  main->width = 99;
  f.net.RebuildTopology(false);
  EXPECT_EQ(main->width, 12.0);
  EXPECT_NEAR(CNetworkElement::Distance(main->leftStart, main->rightStart), 12.0, 1e-6);
}

TEST(Topology, ReachableLinksAreSortedWithoutRepeats) {
  CrossNetwork f;
  CLane* a = f.inbound[Arm::kWest]->GetLastSegment()->lanes[0].Get();
  CLink* seven = f.outbound[Arm::kSouth];
  CLink* three = f.outbound[Arm::kEast];
  // Links are sorted by id, so the one listed first must have the higher id, or an unsorted result
  // could pass.
  ASSERT_GT(seven->id, three->id);
  a->reachableLinks = {seven, three, seven};
  f.net.RebuildTopology(false);
  EXPECT_EQ(a->reachableLinks, (std::vector<CLinkRef>{three, seven}));
}

TEST(Topology, IsolatedNodesGoOnlyWhenAsked) {
  CrossNetwork f;
  CNode* west = f.outer[Arm::kWest];
  // The ids are copied now because the second rebuild removes the node and its zone, after which
  // the pointers can't be followed.
  const int westId = west->id;
  const int zoneId = f.westZone->id;
  f.net.DeleteLink(f.inbound[Arm::kWest]);
  f.net.DeleteLink(f.outbound[Arm::kWest]);
  f.net.RebuildTopology(false);
  EXPECT_EQ(f.net.FindNode(westId), west);
  EXPECT_NE(f.net.FindZone(zoneId), nullptr);
  f.net.RebuildTopology(true);
  EXPECT_EQ(f.net.FindNode(westId), nullptr);
  // Its zone had no other node and goes too.
  EXPECT_EQ(f.net.FindZone(zoneId), nullptr);
  EXPECT_EQ(f.net.GetNodeCount(), 8);
  EXPECT_EQ(f.net.GetZoneCount(), 1);
  EXPECT_EQ(f.net.GetLoaderCount(), 1);
}

TEST(Topology, NodesRejoinTheirZonesList) {
  CrossNetwork f;
  // Only the zone's list is emptied. The first rebuild must put the node back, and the second must
  // not add it again.
  f.westZone->nodes.clear();
  f.net.RebuildTopology(false);
  ASSERT_EQ(f.westZone->nodes.size(), 1u);
  EXPECT_EQ(f.westZone->nodes[0].Get(), f.outer[Arm::kWest]);
  f.net.RebuildTopology(false);
  EXPECT_EQ(f.westZone->nodes.size(), 1u);
}

TEST(Topology, PositionsLengthsOrderReverseLinksAndCounts) {
  CrossNetwork f;
  // Three values are spoiled by hand. The position comes back from the link ends, the reverse link
  // from the opposite link of the arm, and the order from the segment's place in the list, counted
  // from 0.
  f.outer[Arm::kEast]->x = 9999;
  f.inbound[Arm::kEast]->reverseLink.Clear();
  f.mainDown->segments[1]->orderInLink = 7;
  f.net.RebuildTopology(false);
  // The node sits on the mean of its links' edge ends.
  EXPECT_NEAR(f.outer[Arm::kEast]->x, 380, 1e-9);
  EXPECT_EQ(f.inbound[Arm::kEast]->reverseLink.Get(), f.outbound[Arm::kEast]);
  EXPECT_EQ(f.mainDown->segments[1]->orderInLink, 1);
  EXPECT_GT(f.mainDown->length, 0.0);
  EXPECT_EQ(f.net.GetNodeCount(), 9);
  EXPECT_EQ(f.net.GetLaneCount(), static_cast<int>(f.net.Lanes().size()));
  EXPECT_EQ(f.net.GetTurnProhibitorCount(), 1);
  EXPECT_EQ(f.net.GetSignalControllerCount(), 2);
}

TEST(Topology, ZeroLengthLinksGiveFiniteResults) {
  CrossNetwork f;
  // A link whose nodes coincide, with a segment of no length, joined to the merge node.
  CNode* a = test_net::NewNode(f.net, 1400, 0);
  CLink* stub = test_net::NewLink(f.net, f.merge, a);
  test_net::NewSegment(f.net, stub, {1400, 0}, {1400, 0}, 2, 1);
  // This link gets no segment, so its length must be exactly 0. The stub has one whose ends
  // coincide, where dividing by the length would give NaN or infinity.
  CLink* empty = test_net::NewLink(f.net, a, f.merge);
  f.net.RebuildTopology(false);
  for (CLink& l : test_net::Writable(f.net.Links())) f.net.RegenerateLaneConnections(&l);
  f.net.ComputeNetworkExtents();
  EXPECT_TRUE(std::isfinite(stub->length));
  EXPECT_EQ(empty->length, 0.0);
  EXPECT_TRUE(std::isfinite(a->x) && std::isfinite(a->y));
  EXPECT_TRUE(std::isfinite(f.net.GetExtents().left) && std::isfinite(f.net.GetExtents().top));
  EXPECT_TRUE(std::isfinite(f.net.GetExtents().right) && std::isfinite(f.net.GetExtents().bottom));
  const int stubId = stub->id;
  const int emptyId = empty->id;
  f.net.DeleteNode(a);
  EXPECT_EQ(f.net.FindLink(stubId), nullptr);
  EXPECT_EQ(f.net.FindLink(emptyId), nullptr);
}

// A node moved takes the node ends of its links' outlines along (the far ends stay, the right
// edges follow their left ones, the node's turn lines are worked out again), and neither kind of
// rebuild moves it away again; a rebuild for an edit leaves every node where it is even when its
// links end elsewhere.
TEST(Topology, MovedNodeTakesItsLinksAlongAndEditsKeepNodesInPlace) {
  CrossNetwork f;
  const CDoublePoint shift{7, -3};
  const CDoublePoint to = f.centre->GetPosition() + shift;
  std::vector<std::pair<CSegment*, CSegment>> before;
  // Pairs the live segment with a copy of its state before the move. Only the first segment is
  // kept, so for links into the centre its end is taken as the link's end.
  for (const CLink& l : f.net.Links()) before.emplace_back(l.segments.front().Get(), *l.segments.front());
  f.net.MoveNode(f.centre, to);
  for (const auto& [s, was] : before) {
    const bool into = s->link->downstreamNode.Get() == f.centre;
    const bool outOf = s->link->upstreamNode.Get() == f.centre;
    EXPECT_EQ(s->leftEnd, into ? was.leftEnd + shift : was.leftEnd) << s->id;
    EXPECT_EQ(s->leftStart, outOf ? was.leftStart + shift : was.leftStart) << s->id;
    if (into || outOf) {
      EXPECT_NEAR(CNetworkElement::Distance(s->leftEnd, s->rightEnd), s->width, 1e-9) << s->id;
    }
  }
  EXPECT_TRUE(f.centre->turnLinesDirty);
  // Kept leaves the node where MoveNode put it. FromLinkEnds works the position out again and
  // lands on the same point because the link ends moved by the same shift.
  for (auto positions : {CTrafficNetwork::NodePositions::Kept, CTrafficNetwork::NodePositions::FromLinkEnds}) {
    f.net.RebuildTopology(false, positions);
    EXPECT_NEAR(f.centre->x, to.x, 1e-9);
    EXPECT_NEAR(f.centre->y, to.y, 1e-9);
  }

  f.outer[Arm::kEast]->x = 9999;
  f.inbound[Arm::kEast]->reverseLink.Clear();
  f.net.RebuildTopology(false, CTrafficNetwork::NodePositions::Kept);
  // The default rebuild turns this x back into 380. Kept holds back the positions but still
  // restores the reverse link.
  EXPECT_EQ(f.outer[Arm::kEast]->x, 9999);
  EXPECT_EQ(f.inbound[Arm::kEast]->reverseLink.Get(), f.outbound[Arm::kEast]);
}
