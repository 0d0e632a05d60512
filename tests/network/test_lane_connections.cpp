// Default lane connections at nodes and inside links, turn prohibitions and node turn lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "CrossNetworkFixture.h"
#include "network/draw/NetworkDrawState.h"
#include "platform/RecordingDrawContext.h"
#include "platform/ScriptedUserDialogs.h"
#include "tests/support/ScopedUserSettings.h"

namespace {

using Arm = CrossNetwork::Arm;

bool Connects(const CLane* from, const CLink* to) {
  return std::any_of(from->downstreamLanes.begin(), from->downstreamLanes.end(),
                     [to](const CLaneRef& d) { return d->segment->link.Get() == to; });
}

bool Reaches(const CLane* from, const CLink* to) {
  return std::count(from->reachableLinks.begin(), from->reachableLinks.end(), CLinkRef(const_cast<CLink*>(to))) > 0;
}

// A star: one approach from the west into C and eight exits from C, one per turn code. Exit k
// leaves at k x 45 degrees, which from an eastbound approach is turn code k (4 = reversal).
struct Star {
  test_settings::ScopedUserSettings settings;
  std::unique_ptr<CTrafficNetwork> holder = std::make_unique<CTrafficNetwork>();
  CTrafficNetwork& net = *holder;
  CLink* approach = nullptr;
  CLink* exits[8] = {};

  Star() {
    CNode* c = test_net::NewNode(net, 0, 0);
    CNode* w = test_net::NewNode(net, -300, 0);
    approach = test_net::NewLink(net, w, c);
    test_net::NewSegment(net, approach, {-280, 0}, {-20, 0}, 3, 1);
    for (int k = 0; k < 8; ++k) {
      // The reversal leaves a little south of the approach, to another node.
      const double angle = k * kPi / 4 + (k == 4 ? 0.05 : 0.0);
      CNode* far = test_net::NewNode(net, 300 * std::cos(angle), 300 * std::sin(angle));
      exits[k] = test_net::NewLink(net, c, far);
      test_net::NewSegment(net, exits[k], {20 * std::cos(angle), 20 * std::sin(angle)},
                               {280 * std::cos(angle), 280 * std::sin(angle)}, 5, 1);
    }
    net.RebuildTopology(false);
  }

  CSegment* ApproachSegment() { return approach->GetLastSegment(); }
};

}  // namespace

TEST(LaneConnections, TurnCodesOfTheStar) {
  Star star;
  for (int k = 0; k < 8; ++k) EXPECT_EQ(star.approach->ClassifyTurnTo(*star.exits[k]), k) << "exit " << k;
}

// Which turn codes each lane takes, by the lane count of the approach and the lane's position.
TEST(LaneConnections, DefaultTurnsByLaneCountAndPosition) {
  struct Case {
    int lanes;
    int position;
    std::set<int> codes;
  };
  const std::vector<Case> cases = {
      {1, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
      {2, 0, {0, 5, 6, 7}}, {2, 1, {0, 1, 2, 3}},
      {3, 0, {0, 5, 6, 7}}, {3, 1, {0, 1, 7}}, {3, 2, {0, 1, 2, 3}},
      {4, 0, {5, 6, 7}}, {4, 1, {0}}, {4, 2, {0}}, {4, 3, {1, 2, 3, 4}},
      {5, 0, {5, 6}}, {5, 1, {0, 6, 7}}, {5, 2, {0}}, {5, 3, {0}}, {5, 4, {1, 2, 3, 4}},
      {6, 0, {}}, {6, 5, {}},
  };
  Star star;
  for (const Case& c : cases) {
    CSegment* s = star.ApproachSegment();
    s->laneCount = static_cast<std::int16_t>(c.lanes);
    star.net.UpdateSegmentLanes(s);  // regenerates the approach's connections
    const CLane* lane = s->lanes[static_cast<std::size_t>(c.position)].Get();
    std::set<int> got;
    for (int k = 0; k < 8; ++k) {
      if (!Connects(lane, star.exits[k])) continue;
      got.insert(k);
      EXPECT_TRUE(Reaches(lane, star.exits[k]));
      // Lanes join the lane with the same index downstream.
      EXPECT_EQ(lane->downstreamLanes.back()->position, lane->position);
    }
    EXPECT_EQ(got, c.codes) << c.lanes << " lanes, position " << c.position;
  }
}

TEST(LaneConnections, CrossDefaultsSkipTheReverseLinkAndProhibitedTurns) {
  CrossNetwork f;
  // West approach: lane 0 straight and right, lane 1 straight, lane 2 straight and left.
  const CSegment* west = f.inbound[Arm::kWest]->GetLastSegment();
  EXPECT_TRUE(Connects(west->lanes[0].Get(), f.outbound[Arm::kEast]));
  EXPECT_TRUE(Connects(west->lanes[0].Get(), f.outbound[Arm::kSouth]));
  EXPECT_FALSE(Connects(west->lanes[0].Get(), f.outbound[Arm::kNorth]));
  EXPECT_TRUE(Connects(west->lanes[1].Get(), f.outbound[Arm::kEast]));
  EXPECT_EQ(west->lanes[1]->downstreamLanes.size(), 1u);
  EXPECT_TRUE(Connects(west->lanes[2].Get(), f.outbound[Arm::kNorth]));
  for (const CLaneRef& a : west->lanes) EXPECT_FALSE(Connects(a.Get(), f.outbound[Arm::kWest]));
  // South approach: its left turn into the west exit is prohibited.
  const CSegment* south = f.inbound[Arm::kSouth]->GetLastSegment();
  EXPECT_TRUE(Connects(south->lanes[2].Get(), f.outbound[Arm::kNorth]));
  for (const CLaneRef& a : south->lanes) EXPECT_FALSE(Connects(a.Get(), f.outbound[Arm::kWest]));
  // The same turn from the north approach is a right turn and is allowed.
  EXPECT_TRUE(Connects(f.inbound[Arm::kNorth]->GetLastSegment()->lanes[0].Get(), f.outbound[Arm::kWest]));
}

TEST(LaneConnections, InsideALinkLanesJoinByIndex) {
  CrossNetwork f;
  const CSegment* first = f.mainDown->segments[0].Get();
  const CSegment* second = f.mainDown->segments[1].Get();
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(first->lanes[i]->downstreamLanes.size(), 1u);
    EXPECT_EQ(first->lanes[i]->downstreamLanes[0].Get(), second->lanes[i].Get());
    EXPECT_TRUE(first->lanes[i]->reachableLinks.empty());
  }
  // The ramp's one lane merges into the rightmost lane.
  const CLane* rampLane = f.ramp->GetLastSegment()->lanes[0].Get();
  ASSERT_EQ(rampLane->downstreamLanes.size(), 1u);
  EXPECT_EQ(rampLane->downstreamLanes[0].Get(), first->lanes[0].Get());
}

TEST(LaneConnections, NarrowerDownstreamLinkConnectsOnlyTheLowestPositions) {
  CrossNetwork f;
  CSegment* down = f.mainDown->GetFirstSegment();
  down->laneCount = 2;
  f.net.UpdateSegmentLanes(down);
  f.net.RegenerateLaneConnections(f.mainUp);
  const CSegment* up = f.mainUp->GetLastSegment();
  EXPECT_EQ(up->lanes[0]->downstreamLanes.size(), 1u);
  EXPECT_EQ(up->lanes[1]->downstreamLanes.size(), 1u);
  EXPECT_TRUE(up->lanes[2]->downstreamLanes.empty());
  EXPECT_TRUE(up->lanes[2]->reachableLinks.empty());
}

TEST(LaneConnections, ProhibitingAndAllowingOneTurn) {
  CrossNetwork f;
  CTurnProhibitors turn;
  turn.fromLink = f.inbound[Arm::kSouth];
  turn.toLink = f.outbound[Arm::kWest];
  ASSERT_TRUE(f.net.IsTurnProhibited(turn.fromLink->id, turn.toLink->id));
  EXPECT_FALSE(f.net.IsTurnProhibited(turn.toLink->id, turn.fromLink->id));

  f.net.DeleteTurnProhibitor(turn);
  EXPECT_FALSE(f.net.IsTurnProhibited(turn.fromLink->id, turn.toLink->id));
  f.net.SetTurnLaneConnections(turn, false);
  // Allowed by hand: lane i to lane i whatever the turn code, the link reachable once.
  const CSegment* south = f.inbound[Arm::kSouth]->GetLastSegment();
  const CSegment* westExit = f.outbound[Arm::kWest]->GetFirstSegment();
  for (std::size_t i = 0; i < 3; ++i) {
    const CLane* a = south->lanes[i].Get();
    EXPECT_EQ(std::count_if(a->downstreamLanes.begin(), a->downstreamLanes.end(),
                            [&](const CLaneRef& d) { return d.Get() == westExit->lanes[i].Get(); }),
              1);
    EXPECT_EQ(std::count(a->reachableLinks.begin(), a->reachableLinks.end(), turn.toLink), 1);
  }
  f.net.SetTurnLaneConnections(turn, false);  // twice adds nothing
  EXPECT_EQ(south->lanes[2]->downstreamLanes.size(), 2u);  // straight on and west

  f.net.SetTurnLaneConnections(turn, true);
  for (const CLaneRef& a : south->lanes) {
    EXPECT_FALSE(Connects(a.Get(), f.outbound[Arm::kWest]));
    EXPECT_FALSE(Reaches(a.Get(), f.outbound[Arm::kWest]));
  }
  EXPECT_TRUE(Connects(south->lanes[0].Get(), f.outbound[Arm::kNorth]));
}

// The turn prohibitor tool's toggle: prohibiting takes the turn's connections away and keeps them
// with the prohibition; taking it off gives them back at their places among their lanes' downstream
// lanes (what a save writes in that order), across a save's renumbering, without those whose lanes
// have gone; where the prohibition keeps none (read from a file) or none is left, the turn gets the
// default rule's and the toggle says so.
TEST(LaneConnections, TakingAProhibitionOffGivesTheTurnBackItsConnections) {
  // While the turn is prohibited: a save's renumbering, the exit's lanes cut to `exitLanes`.
  struct Case {
    const char* name;
    bool renumbered;
    std::int16_t exitLanes;
    bool remembered;
    std::size_t lost;
  };
  const std::vector<Case> cases = {
      {"at once", false, 3, true, 0},
      {"after a save's renumbering", true, 3, true, 0},
      {"a lane of the exit gone", false, 2, true, 1},
      {"every lane of the exit gone", false, 1, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrossNetwork f;
    CLink* from = f.inbound[Arm::kWest];
    CLink* to = f.outbound[Arm::kNorth];
    const CSegment* west = from->GetLastSegment();
    const CSegment* north = to->GetFirstSegment();
    // The left lane's left turn comes before its straight on; the middle lane turns left too,
    // drawn after its straight on.
    CLane* middle = west->lanes[1].Get();
    CLane* left = west->lanes[2].Get();
    ASSERT_EQ(left->downstreamLanes.size(), 2u);
    ASSERT_EQ(left->downstreamLanes.front().Get(), north->lanes[2].Get());
    f.net.AddLaneConnection(middle, north->lanes[1].Get());
    std::vector<std::vector<CLaneRef>> before;
    for (const CLaneRef& lane : west->lanes) before.push_back(lane->downstreamLanes);

    EXPECT_TRUE(f.net.ToggleTurnProhibitor(from, to).prohibited);
    EXPECT_TRUE(f.net.IsTurnProhibited(from->id, to->id));
    EXPECT_FALSE(from->HasLaneInto(to->id));
    if (c.renumbered) f.net.RenumberElementIds();
    CSegment* exit = to->GetFirstSegment();
    if (exit->laneCount != c.exitLanes) {
      exit->laneCount = c.exitLanes;
      f.net.UpdateSegmentLanes(exit);
    }
    const CTrafficNetwork::CTurnToggle toggle = f.net.ToggleTurnProhibitor(from, to);
    EXPECT_FALSE(toggle.prohibited);
    EXPECT_FALSE(f.net.IsTurnProhibited(from->id, to->id));
    EXPECT_EQ(toggle.remembered, c.remembered);
    EXPECT_EQ(toggle.lost, c.lost);
    if (c.lost == 0) {
      for (std::size_t i = 0; i < west->lanes.size(); ++i) EXPECT_EQ(west->lanes[i]->downstreamLanes, before[i]) << i;
      EXPECT_EQ(toggle.lanes, (std::vector<std::pair<int, int>>{{middle->id, north->lanes[1]->id}, {left->id, north->lanes[2]->id}}));
    } else if (c.remembered) {
      EXPECT_EQ(toggle.lanes, (std::vector<std::pair<int, int>>{{middle->id, north->lanes[1]->id}}));
      EXPECT_EQ(middle->downstreamLanes, before[1]);
    } else {
      // The default rule: the left lane into the exit's last lane.
      EXPECT_EQ(toggle.lanes, (std::vector<std::pair<int, int>>{{left->id, north->lanes[0]->id}}));
    }
    for (const auto& [u, w] : toggle.lanes) EXPECT_TRUE(Reaches(f.net.FindLane(u), to));
    EXPECT_TRUE(from->HasLaneInto(to->id));
  }

  // A prohibition read from a file keeps no connections: the left turn from the south gets the
  // default rule's, its left lane into the exit's.
  CrossNetwork f;
  CLink* south = f.inbound[Arm::kSouth];
  CLink* west = f.outbound[Arm::kWest];
  const CTrafficNetwork::CTurnToggle toggle = f.net.ToggleTurnProhibitor(south, west);
  EXPECT_FALSE(toggle.prohibited);
  EXPECT_FALSE(toggle.remembered);
  EXPECT_EQ(toggle.lost, 0u);
  EXPECT_EQ(toggle.lanes, (std::vector<std::pair<int, int>>{
                              {south->GetLastSegment()->lanes[2]->id, west->GetFirstSegment()->lanes[2]->id}}));
  EXPECT_EQ(south->GetLastSegment()->lanes[0]->downstreamLanes.size(), 2u);  // straight on and right only
}

TEST(LaneConnections, DeletingOneProhibitionKeepsTheOthersOfItsLink) {
  CrossNetwork f;
  CTurnProhibitors second;
  second.fromLink = f.inbound[Arm::kSouth];
  second.toLink = f.outbound[Arm::kEast];
  f.net.AddTurnProhibitor(second);
  CTurnProhibitors first;
  first.fromLink = f.inbound[Arm::kSouth];
  first.toLink = f.outbound[Arm::kWest];
  f.net.DeleteTurnProhibitor(first);
  EXPECT_TRUE(f.net.IsTurnProhibited(second.fromLink->id, second.toLink->id));
  EXPECT_EQ(f.net.GetTurnProhibitorCount(), 1);
  f.net.DeleteTurnProhibitor(first);  // not stored any more: nothing happens
  EXPECT_EQ(f.net.GetTurnProhibitorCount(), 1);
  f.net.DeleteTurnProhibitorAt(f.net.TurnProhibitors().end());
  EXPECT_EQ(f.net.GetTurnProhibitorCount(), 1);
  f.net.DeleteTurnProhibitorAt(f.net.TurnProhibitors().begin());
  EXPECT_EQ(f.net.GetTurnProhibitorCount(), 0);
  EXPECT_FALSE(f.net.IsTurnProhibited(second.fromLink->id, second.toLink->id));
}

TEST(LaneConnections, RegenerateAllAsksOnlyWhenConnectionsExist) {
  CrossNetwork f;
  platform::ScriptedUserDialogs dialogs;
  platform::ScopedUserDialogs installed(dialogs);

  // A hand-made connection survives a "No".
  CLane* lane = f.inbound[Arm::kWest]->GetLastSegment()->lanes[1].Get();
  lane->downstreamLanes.push_back(f.outbound[Arm::kNorth]->GetFirstSegment()->lanes[1]);
  dialogs.ReplyMessageBox(platform::IUserDialogs::kIdNo);
  f.net.RegenerateAllLaneConnections();
  ASSERT_EQ(dialogs.Log().size(), 1u);
  const auto question = dialogs.Log()[0];
  EXPECT_EQ(question.caption, "\xC7\xEB\xD7\xA2\xD2\xE2");  // 请注意
  EXPECT_EQ(question.text,
            "\xD2\xAA\xC9\xBE\xB3\xFD\xCD\xF8\xC2\xE7\xD6\xD0\xCB\xF9\xD3\xD0\xD2\xD1\xCC\xED\xBC\xD3\xB5\xC4\xB3\xB5"
            "\xB5\xC0\xC1\xAC\xBD\xD3,\xB2\xA2\xC9\xFA\xB3\xC9\xC4\xAC\xC8\xCF\xB5\xC4\xB3\xB5\xB5\xC0\xC1\xAC\xBD"
            "\xD3\xC2\xF0?");
  EXPECT_EQ(question.flags, platform::IUserDialogs::kYesNo | platform::IUserDialogs::kIconQuestion);
  EXPECT_EQ(lane->downstreamLanes.size(), 2u);

  dialogs.ReplyMessageBox(platform::IUserDialogs::kIdYes);
  f.net.RegenerateAllLaneConnections();
  EXPECT_EQ(lane->downstreamLanes.size(), 1u);

  // Without any connection there is nothing to ask (an unscripted question would throw).
  for (CLane& a : test_net::Writable(f.net.Lanes())) a.downstreamLanes.clear();
  EXPECT_FALSE(f.net.HasLaneConnections());
  f.net.RegenerateAllLaneConnections();
  EXPECT_EQ(dialogs.Log().size(), 2u);
  EXPECT_TRUE(f.net.HasLaneConnections());
}

// The default rule leaves some turns without a lane: a left turn into a road narrower than the
// lane's index, any turn of six lanes or more, a code no position takes (the reversal from three
// lanes). AddMissingLaneConnections serves them: the lanes the rule lets take the turn into the
// lane of their index or the last one of the narrower road, else the lane on the turn's side into
// the lane on that side, each lane into its own straight on. Turns served already keep theirs.
TEST(LaneConnections, MissingConnectionsServeTheTurnsTheDefaultsLeaveWithoutLanes) {
  using Lanes = std::set<std::pair<int, int>>;  // (approach lane position, exit lane position)
  struct Case {
    int approachLanes;
    int exitLanes;
    int code;  // the exit
    Lanes before;
    Lanes after;
  };
  const Case cases[] = {
      {3, 5, CLink::kReversal, {}, {{2, 4}}},
      {3, 2, CLink::kLeft, {}, {{2, 1}}},
      {3, 2, CLink::kSharpLeft, {}, {{2, 1}}},
      {3, 2, CLink::kSlightLeft, {{1, 1}}, {{1, 1}}},
      {3, 2, CLink::kStraight, {{0, 0}, {1, 1}}, {{0, 0}, {1, 1}}},
      {6, 3, CLink::kStraight, {}, {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 2}, {5, 2}}},
      {6, 3, CLink::kRight, {}, {{0, 0}}},
      {6, 3, CLink::kLeft, {}, {{5, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.approachLanes << " lanes into " << c.exitLanes << ", code " << c.code);
    Star star;
    for (CLink* exit : star.exits) {
      CSegment* s = exit->GetFirstSegment();
      s->laneCount = static_cast<std::int16_t>(c.exitLanes);
      star.net.UpdateSegmentLanes(s);
    }
    CSegment* approach = star.ApproachSegment();
    approach->laneCount = static_cast<std::int16_t>(c.approachLanes);
    star.net.UpdateSegmentLanes(approach);
    const CLink* exit = star.exits[c.code];
    const auto lanes = [&] {
      Lanes got;
      for (const CLaneRef& a : approach->lanes)
        for (const CLaneRef& d : a->downstreamLanes)
          if (d->GetLink().Get() == exit) got.insert({a->position, d->position});
      return got;
    };
    ASSERT_EQ(lanes(), c.before);
    EXPECT_EQ(star.approach->HasLaneInto(exit->id), !c.before.empty());

    const std::vector<std::pair<int, int>> served = star.net.AddMissingLaneConnections();
    EXPECT_EQ(lanes(), c.after);
    EXPECT_TRUE(star.approach->HasLaneInto(exit->id));
    const bool made = std::count(served.begin(), served.end(), std::pair{star.approach->id, exit->id}) == 1;
    EXPECT_EQ(made, c.before.empty());
    // Every exit is served now, once.
    for (const CLink* each : star.exits) EXPECT_TRUE(star.approach->HasLaneInto(each->id)) << each->id;
    EXPECT_TRUE(star.net.AddMissingLaneConnections().empty());
  }
}

// What the routing closes stays closed: a prohibited turn and the U-turn into the reverse link get
// no lane; a connection drawn by hand stays as it is.
TEST(LaneConnections, MissingConnectionsLeaveProhibitedTurnsAndUTurnsAlone) {
  CrossNetwork f;
  test_net::RemoveTurnLanes(f.net, f.inbound[Arm::kWest], f.outbound[Arm::kNorth]);
  CLane* kept = f.inbound[Arm::kEast]->GetLastSegment()->lanes[1].Get();
  f.net.AddLaneConnection(kept, f.outbound[Arm::kSouth]->GetFirstSegment()->lanes[1].Get());
  const std::vector<CLaneRef> keptLanes = kept->downstreamLanes;

  EXPECT_EQ(f.net.AddMissingLaneConnections(),
            (std::vector<std::pair<int, int>>{{f.inbound[Arm::kWest]->id, f.outbound[Arm::kNorth]->id}}));
  EXPECT_TRUE(f.inbound[Arm::kWest]->HasLaneInto(f.outbound[Arm::kNorth]->id));
  EXPECT_FALSE(f.inbound[Arm::kSouth]->HasLaneInto(f.outbound[Arm::kWest]->id));  // prohibited
  for (int arm = 0; arm < 4; ++arm) EXPECT_FALSE(f.inbound[arm]->HasLaneInto(f.outbound[arm]->id)) << arm;
  EXPECT_EQ(kept->downstreamLanes, keptLanes);
}

TEST(NodeTurnLines, MovingAnEndSegmentDropsTheTurnLinesOfItsEndNodes) {
  CrossNetwork f;
  f.net.AddNodeTurnLine(CNodeTurnLine(f.merge->id, 0, 0, 1, 1, 0));
  f.net.AddNodeTurnLine(CNodeTurnLine(f.f2->id, 0, 0, 1, 1, 0));
  f.net.AddNodeTurnLine(CNodeTurnLine(f.f1->id, 0, 0, 1, 1, 0));
  f.merge->turnLinesDirty = f.f2->turnLinesDirty = false;
  auto linesOf = [&f](const CNode* n) {
    std::vector<CNodeTurnLinePosition> out;
    f.net.GetNodeTurnLines(n->id, out);
    return out.size();
  };

  // First segment of a two-segment link: only the upstream node.
  CSegment* first = f.mainDown->segments[0].Get();
  f.net.ResetEndNodeTurnLines(first, CSegment::kLeftStart, {1425, 0});
  EXPECT_EQ(first->leftStart, CDoublePoint(1425, 0));
  EXPECT_EQ(linesOf(f.merge), 0u);
  EXPECT_TRUE(f.merge->turnLinesDirty);
  EXPECT_EQ(linesOf(f.f2), 1u);
  EXPECT_FALSE(f.f2->turnLinesDirty);

  // A link's only segment touches both end nodes.
  f.net.AddNodeTurnLine(CNodeTurnLine(f.merge->id, 0, 0, 1, 1, 0));
  f.net.ResetEndNodeTurnLines(f.mainUp->GetFirstSegment(), CSegment::kLeftEnd, {1385, 0});
  EXPECT_EQ(linesOf(f.merge), 0u);
  EXPECT_EQ(linesOf(f.f1), 0u);
  EXPECT_EQ(f.net.NodeTurnLines().size(), 1u);
}

TEST(NodeTurnLines, DrawnLinesAreRecorded) {
  CrossNetwork f;
  platform::RecordingDrawContext dc;
  const CPoint origin(-500, -500);
  const double scale = 2.0;
  CLink* in = f.inbound[Arm::kWest];
  CLink* out = f.outbound[Arm::kNorth];

  CNetworkDrawState state;  // the view's: where the lines drawn are recorded
  EXPECT_FALSE(f.net.DrawTurnLine(*f.centre, in, f.outbound[Arm::kWest], dc, origin, scale, &state));
  EXPECT_TRUE(dc.Records().empty());

  ASSERT_TRUE(f.net.DrawTurnLine(*f.centre, in, out, dc, origin, scale, &state));
  ASSERT_EQ(dc.Records().size(), 1u);
  const CDoublePoint start = in->GetLastSegment()->rightEnd;
  const CDoublePoint end = out->GetLastSegment()->leftEnd;
  EXPECT_EQ(dc.Records()[0].points[0], CNetworkElement::WorldToDevicePoint(start, origin, scale));
  EXPECT_EQ(dc.Records()[0].points[1], CNetworkElement::WorldToDevicePoint(end, origin, scale));
  EXPECT_EQ(dc.Records()[0].state.pen, platform::Pen::Solid(1, in->GetLastSegment()->colour));
  EXPECT_EQ(dc.State(), platform::DrawState());
  ASSERT_NE(state.WorkedOutTurnLines(*f.centre), nullptr);
  const std::vector<CNodeTurnLine>& recorded = *state.WorkedOutTurnLines(*f.centre);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].x1, RoundToInt(start.x));
  EXPECT_EQ(recorded[0].y2, RoundToInt(end.y));
  EXPECT_TRUE(f.net.NodeTurnLines().empty());  // drawing leaves the network as it was

  // With the outbound flags set the lines start and end at the node's side of the links.
  in->outboundAtNode = true;
  out->outboundAtNode = true;
  ASSERT_TRUE(f.net.DrawTurnLine(*f.centre, in, out, dc, origin, scale));
  EXPECT_EQ(dc.Records()[1].points[0], CNetworkElement::WorldToDevicePoint(in->GetFirstSegment()->leftStart, origin, scale));
  EXPECT_EQ(dc.Records()[1].points[1], CNetworkElement::WorldToDevicePoint(out->GetFirstSegment()->rightStart, origin, scale));

  // A second link back to where the incoming link came from is drawn in the back-turn colour.
  in->outboundAtNode = out->outboundAtNode = false;
  CLink* back = test_net::NewLink(f.net, f.centre, f.outer[Arm::kWest]);
  test_net::NewSegment(f.net, back, {-20, 5}, {-380, 5});
  ASSERT_TRUE(f.net.DrawTurnLine(*f.centre, in, back, dc, origin, scale));
  EXPECT_EQ(dc.Records().back().state.pen.colour, 0x3737u);

  // Links without segments draw nothing.
  CLink* bare = test_net::NewLink(f.net, f.centre, f.f1);
  EXPECT_FALSE(f.net.DrawTurnLine(*f.centre, in, bare, dc, origin, scale));

  f.net.AddNodeTurnLine(CNodeTurnLine(f.centre->id, 0, 0, 1, 1, 0));
  f.net.DeleteNodeTurnLines(f.centre);
  std::vector<CNodeTurnLinePosition> lines;
  f.net.GetNodeTurnLines(f.centre->id, lines);
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(f.net.NodeTurnLines().empty());
}
