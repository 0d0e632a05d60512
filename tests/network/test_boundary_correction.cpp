// Node boundary correction: the intersection test, joining neighbouring approaches in each
// geometric case (with the user's confirmation scripted), carriageway alignment, squaring the
// approach ends, the degenerate cases, and the network correction command.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "CrossNetworkFixture.h"
#include "NetworkFixture.h"
#include "network/NetworkViewObserver.h"
#include "network/TrafficNetwork.h"
#include "platform/ScriptedUserDialogs.h"
#include "tests/support/ScopedUserSettings.h"

namespace {

using platform::IUserDialogs;
constexpr CDoublePoint kNoPoint{kUnsetCoordinate, kUnsetCoordinate};

void ExpectPoint(const CDoublePoint& p, double x, double y, double tol = 1e-3) {
  EXPECT_NEAR(p.x, x, tol);
  EXPECT_NEAR(p.y, y, tol);
}

void ExpectFiniteOutline(const CSegment& s) {
  EXPECT_TRUE(IsFinite(s.leftStart) && IsFinite(s.leftMiddle) && IsFinite(s.leftEnd)) << "segment " << s.id;
  EXPECT_TRUE(IsFinite(s.rightStart) && IsFinite(s.rightMiddle) && IsFinite(s.rightEnd)) << "segment " << s.id;
}

// Everything the view and the dialog see, in the order it happens.
struct Timeline {
  std::vector<std::string> events;
  std::vector<CDoublePoint> shownPoints;                   // the preview's point when the view is told 1
  std::vector<std::array<CDoublePoint, 2>> shownCandidates;
  std::vector<std::array<int, 2>> previewIds;
  std::vector<std::array<bool, 2>> previewFlags;
};

class RecordingView : public INetworkViewObserver {
 public:
  RecordingView(const CTrafficNetwork& /*net*/, Timeline& t) : t_(t) {}
  void OnSegmentRemoved(int segmentId) override { t_.events.push_back("removed " + std::to_string(segmentId)); }
  void OnHighlightIntersections(bool highlight, const CIntersectionPreview* preview) override {
    t_.events.push_back(highlight ? "highlight 1" : "highlight 0");
    EXPECT_EQ(highlight, preview != nullptr);  // what to show comes with the news, and only then
    if (!highlight || preview == nullptr) return;
    t_.shownPoints.push_back(preview->point);
    t_.shownCandidates.push_back(preview->candidates);
    t_.previewIds.push_back({preview->segments[0]->id, preview->segments[1]->id});
    t_.previewFlags.push_back(preview->atStart);
  }

 private:
  Timeline& t_;
};

// Scripted answers that also mark when the chooser ran relative to the view's news.
class OrderedDialogs : public platform::ScriptedUserDialogs {
 public:
  explicit OrderedDialogs(Timeline& t) : t_(t) {}
  int SelectIntersection(int preset) override {
    t_.events.push_back("dialog");
    return ScriptedUserDialogs::SelectIntersection(preset);
  }

 private:
  Timeline& t_;
};

// A network to call the correction on, with a view and scripted dialogs attached; the elements
// being corrected live in a TestNetwork (the correction only follows their references).
struct CorrectionBench {
  std::unique_ptr<CTrafficNetwork> net = std::make_unique<CTrafficNetwork>();
  Timeline timeline;
  RecordingView view{*net, timeline};
  OrderedDialogs dialogs{timeline};
  platform::ScopedUserDialogs installed{dialogs};
  TestNetwork t;

  CorrectionBench() { net->SetHighlightView(&view); }
  ~CorrectionBench() { EXPECT_EQ(dialogs.PendingReplies(), 0u) << "a scripted answer was never asked for"; }
};

// An arc segment on circles about `centre`: its left edge of `leftRadius`, its right edge of
// `rightRadius`, from angle `from` to angle `to` (counterclockwise when to > from).
CSegment& AddArcSegment(TestNetwork& t, CLink& link, CDoublePoint centre, double leftRadius, double rightRadius,
                        double from, double to) {
  CSegment& s = t.segments.emplace_back();
  s.id = t.nextSegmentId++;
  s.link = &link;
  const auto at = [&](double r, double a) { return CDoublePoint(centre.x + r * std::cos(a), centre.y + r * std::sin(a)); };
  const double mid = (from + to) / 2.0;
  s.curved = true;
  s.arcCentre = centre;
  s.leftRadius = leftRadius;
  s.rightRadius = rightRadius;
  s.width = std::fabs(rightRadius - leftRadius);
  s.laneCount = 3;
  s.leftStart = at(leftRadius, from);
  s.leftMiddle = at(leftRadius, mid);
  s.leftEnd = at(leftRadius, to);
  s.rightStart = at(rightRadius, from);
  s.rightMiddle = at(rightRadius, mid);
  s.rightEnd = at(rightRadius, to);
  link.segments.push_back(&s);
  return s;
}

// Two approaches of node (0, 0): `a` arriving from the west, `b` leaving to the south. Their
// segments are given by the test.
struct TwoApproaches {
  CNode* west;
  CNode* node;
  CNode* south;
  CLink* a;
  CLink* b;
  explicit TwoApproaches(TestNetwork& t) {
    west = &t.AddNode(1, -220, 0);
    node = &t.AddNode(0, 0, 0);
    south = &t.AddNode(2, 0, -220);
    a = &t.AddLink(10, *west, *node);
    b = &t.AddLink(11, *node, *south);
    a->outboundAtNode = false;
    b->outboundAtNode = true;
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The intersection test and reverse links

TEST(BoundaryCorrection, IntersectionTestCountsATwoWayRoadOnce) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> links;  // (upstream node id, downstream node id); node 0 is the centre
    bool real;
  };
  const std::vector<Case> cases = {
      {"one-way road through the node", {{1, 0}, {0, 2}}, false},
      {"two-way road through the node", {{1, 0}, {0, 1}, {2, 0}, {0, 2}}, false},
      {"three one-way approaches", {{1, 0}, {0, 2}, {3, 0}}, true},
      {"a two-way road and a one-way approach", {{1, 0}, {0, 1}, {2, 0}}, false},
      {"T of three two-way roads", {{1, 0}, {0, 1}, {2, 0}, {0, 2}, {3, 0}, {0, 3}}, true},
      {"two-way road plus two one-way approaches", {{1, 0}, {0, 1}, {2, 0}, {0, 3}}, true},
  };
  for (const Case& c : cases) {
    TestNetwork t;
    std::vector<CNode*> nodes;
    for (int id = 0; id < 4; ++id) nodes.push_back(&t.AddNode(id, id * 100.0, 0));
    std::vector<CLinkRef> links;
    int linkId = 0;
    for (auto [up, down] : c.links) links.push_back(&t.AddLink(linkId++, *nodes[up], *nodes[down]));
    EXPECT_EQ(CTrafficNetwork::IsRealIntersection(links), c.real) << c.what;
    EXPECT_EQ(CTrafficNetwork::IsRealIntersection(*nodes[0]), c.real) << c.what;
  }
}

TEST(BoundaryCorrection, ReverseLinkIsFoundByNodeIdsAmongTheGivenLinks) {
  TestNetwork t;
  CNode& a = t.AddNode(1, 0, 0);
  CNode& b = t.AddNode(2, 100, 0);
  CNode bCopy = b;  // another object carrying the same node id
  CLink& forward = t.AddLink(10, a, b);
  CLink& other = t.AddLink(11, b, a);
  CLink& back = t.links.emplace_back();
  back.id = 12;
  back.upstreamNode = &bCopy;
  back.downstreamNode = &a;

  EXPECT_EQ(CTrafficNetwork::FindReverseLink({&forward, &back, &other}, &forward).Get(), &back);
  EXPECT_EQ(CTrafficNetwork::FindReverseLinkAtNode({&other, &back}, &forward).Get(), &other);
  EXPECT_FALSE(CTrafficNetwork::FindReverseLink({&forward}, &forward));
  EXPECT_FALSE(CTrafficNetwork::FindReverseLink({&forward, &other}, CLinkRef{}));
  CLink loose;  // no nodes: never anyone's reverse
  EXPECT_FALSE(CTrafficNetwork::FindReverseLink({&loose, &forward}, &loose));
}

// ---------------------------------------------------------------------------------------------
// Joining two approaches at a real intersection

// Right edges crossing at (-12, -12): a's runs y = -12 from x = -200 to 10, b's x = -12 from y = 10
// down to -200.
TEST(BoundaryCorrection, StraightEdgesAreJoinedAtTheirCrossing) {
  CorrectionBench bench;
  TwoApproaches n(bench.t);
  CSegment& sa = bench.t.AddStraightSegment(*n.a, {-200, 0}, {10, 0}, 3);
  CSegment& sb = bench.t.AddStraightSegment(*n.b, {0, 10}, {0, -200}, 3);

  EXPECT_TRUE(bench.net->JoinEdgesAtIntersection(n.a, n.b, false));
  ExpectPoint(sa.rightEnd, -12, -12);
  ExpectPoint(sb.rightStart, -12, -12);
  ExpectPoint(sa.leftEnd, 10, 0);  // the other edges stay
  ExpectPoint(sb.leftStart, 0, 10);
  EXPECT_TRUE(bench.timeline.events.empty()) << "nothing is asked without force";
  // Joined already: a second join moves nothing.
  EXPECT_FALSE(bench.net->JoinEdgesAtIntersection(n.a, n.b, false));
}

TEST(BoundaryCorrection, StraightCrossingIsConfirmedInSingleCandidateMode) {
  struct Case {
    int reply;
    bool moved;
  };
  for (const Case& c : {Case{IUserDialogs::kFirstIntersection, true}, Case{IUserDialogs::kSecondIntersection, false},
                        Case{IUserDialogs::kNoIntersection, false}}) {
    CorrectionBench bench;
    TwoApproaches n(bench.t);
    CSegment& sa = bench.t.AddStraightSegment(*n.a, {-200, 0}, {10, 0}, 3);
    CSegment& sb = bench.t.AddStraightSegment(*n.b, {0, 10}, {0, -200}, 3);
    bench.dialogs.ReplySelectIntersection(c.reply);

    EXPECT_EQ(bench.net->JoinEdgesAtIntersection(n.a, n.b, true), c.moved) << c.reply;
    if (c.moved) {
      ExpectPoint(sa.rightEnd, -12, -12);
      ExpectPoint(sb.rightStart, -12, -12);
    } else {
      ExpectPoint(sa.rightEnd, 10, -12);
      ExpectPoint(sb.rightStart, -12, 10);
    }
    const Timeline& tl = bench.timeline;
    EXPECT_EQ(tl.events, (std::vector<std::string>{"highlight 1", "dialog", "highlight 0"}));
    ASSERT_EQ(tl.shownPoints.size(), 1u);
    ExpectPoint(tl.shownPoints[0], -12, -12);
    EXPECT_EQ(tl.shownCandidates[0][0], kNoPoint);
    EXPECT_EQ(tl.shownCandidates[0][1], kNoPoint);
    EXPECT_EQ(tl.previewIds[0], (std::array<int, 2>{sa.id, sb.id}));
    EXPECT_EQ(tl.previewFlags[0], (std::array<bool, 2>{false, true}));
    EXPECT_EQ(bench.dialogs.Log().at(0).preset, IUserDialogs::kSingleCandidatePreset);
  }
}

TEST(BoundaryCorrection, CrossingBeyondAnEdgeEndIsShownButNotTaken) {
  CorrectionBench bench;
  TwoApproaches n(bench.t);
  CSegment& sa = bench.t.AddStraightSegment(*n.a, {-200, 0}, {-20, 0}, 3);  // stops 8 m before x = -12
  CSegment& sb = bench.t.AddStraightSegment(*n.b, {0, 10}, {0, -200}, 3);
  bench.dialogs.ReplySelectIntersection(IUserDialogs::kFirstIntersection);

  EXPECT_FALSE(bench.net->JoinEdgesAtIntersection(n.a, n.b, true));
  ExpectPoint(sa.rightEnd, -20, -12);
  ExpectPoint(sb.rightStart, -12, 10);
  ExpectPoint(bench.timeline.shownPoints.at(0), -12, -12);
}

// a's right edge y = -12 from x = -200 to 30 meets b's right edge, a counterclockwise arc of
// radius 112 about (100, 10) from (-12, 10) to (100, -102), at x = 100 ± sqrt(112² - 22²).
TEST(BoundaryCorrection, LineAndArcJoinAtTheNearerValidCrossingOrTheUsersChoice) {
  const double root = std::sqrt(112.0 * 112.0 - 22.0 * 22.0);
  const CDoublePoint p1{100 + root, -12};  // the first crossing the routine gives
  const CDoublePoint p2{100 - root, -12};  // nearer a's end (30, -12), on both edges
  struct Case {
    bool force;
    int reply;
    CDoublePoint expected;
  };
  const std::vector<Case> cases = {
      {false, 0, p2},
      {true, IUserDialogs::kFirstIntersection, p1},
      {true, IUserDialogs::kSecondIntersection, p2},
      {true, IUserDialogs::kNoIntersection, kNoPoint},
  };
  for (const Case& c : cases) {
    CorrectionBench bench;
    TwoApproaches n(bench.t);
    CSegment& sa = bench.t.AddStraightSegment(*n.a, {-200, 0}, {30, 0}, 3);
    CSegment& sb = AddArcSegment(bench.t, *n.b, {100, 10}, 100, 112, kPi, 1.5 * kPi);
    const CDoublePoint arcStart = sb.rightStart;
    if (c.force) bench.dialogs.ReplySelectIntersection(c.reply);

    const bool moved = bench.net->JoinEdgesAtIntersection(n.a, n.b, c.force);
    SCOPED_TRACE(c.reply);
    if (c.expected == kNoPoint) {
      EXPECT_FALSE(moved);
      ExpectPoint(sa.rightEnd, 30, -12);
      ExpectPoint(sb.rightStart, arcStart.x, arcStart.y);
    } else {
      EXPECT_TRUE(moved);
      ExpectPoint(sa.rightEnd, c.expected.x, c.expected.y);
      ExpectPoint(sb.rightStart, c.expected.x, c.expected.y);
      // The arc's right middle point is recomputed on its circle.
      EXPECT_NEAR(CNetworkElement::Distance(sb.rightMiddle, {100, 10}), 112.0, 1e-6);
    }
    if (c.force) {
      const Timeline& tl = bench.timeline;
      EXPECT_EQ(tl.events, (std::vector<std::string>{"highlight 1", "dialog", "highlight 0"}));
      ExpectPoint(tl.shownPoints.at(0), p2.x, p2.y);  // the point the correction itself would take
      ExpectPoint(tl.shownCandidates.at(0)[0], p1.x, p1.y);
      ExpectPoint(tl.shownCandidates.at(0)[1], p2.x, p2.y);
      EXPECT_EQ(bench.dialogs.Log().at(0).preset, -1);
    }
  }
}

// a's right edge: clockwise arc of radius 100 about (-100, 0) from (-100, 100) past (0, 0) to the
// angle -0.2; b's right edge: counterclockwise arc of radius 100 about (0, -100) from the angle
// pi/2 - 0.2 past (0, 0) to (-100, -100). The circles meet at (0, 0) and (-100, -100).
TEST(BoundaryCorrection, TwoArcsJoinAtTheCirclesCrossingNearerTheNode) {
  struct Case {
    bool force;
    int reply;
    CDoublePoint expected;
  };
  const std::vector<Case> cases = {
      {false, 0, {0, 0}},
      {true, IUserDialogs::kFirstIntersection, {0, 0}},
      {true, IUserDialogs::kSecondIntersection, {-100, -100}},
      {true, IUserDialogs::kNoIntersection, kNoPoint},
  };
  for (const Case& c : cases) {
    CorrectionBench bench;
    TwoApproaches n(bench.t);
    CSegment& sa = AddArcSegment(bench.t, *n.a, {-100, 0}, 112, 100, kHalfPi, -0.2);
    CSegment& sb = AddArcSegment(bench.t, *n.b, {0, -100}, 88, 100, kHalfPi - 0.2, kPi);
    const CDoublePoint aEnd = sa.rightEnd;
    if (c.force) bench.dialogs.ReplySelectIntersection(c.reply);

    const bool moved = bench.net->JoinEdgesAtIntersection(n.a, n.b, c.force);
    SCOPED_TRACE(c.reply);
    if (c.expected == kNoPoint) {
      EXPECT_FALSE(moved);
      ExpectPoint(sa.rightEnd, aEnd.x, aEnd.y);
    } else {
      EXPECT_TRUE(moved);
      ExpectPoint(sa.rightEnd, c.expected.x, c.expected.y);
      ExpectPoint(sb.rightStart, c.expected.x, c.expected.y);
    }
    if (c.expected == CDoublePoint{0, 0}) {
      // Middle points at half the new spans: pi/4 about (-100, 0), 3 pi/4 about (0, -100).
      ExpectPoint(sa.rightMiddle, -100 + 100 * std::cos(kPi / 4), 100 * std::sin(kPi / 4));
      ExpectPoint(sb.rightMiddle, 100 * std::cos(0.75 * kPi), -100 + 100 * std::sin(0.75 * kPi));
    }
    if (c.force) {
      ExpectPoint(bench.timeline.shownCandidates.at(0)[0], 0, 0);
      ExpectPoint(bench.timeline.shownCandidates.at(0)[1], -100, -100);
    }
  }
}

TEST(BoundaryCorrection, ReversePairsAreNeverJoined) {
  CorrectionBench bench;
  CNode& w = bench.t.AddNode(1, -220, 0);
  CNode& c = bench.t.AddNode(0, 0, 0);
  CLink& in = bench.t.AddLink(10, w, c);
  CLink& out = bench.t.AddLink(11, c, w);
  in.outboundAtNode = false;
  out.outboundAtNode = true;
  CSegment& si = bench.t.AddStraightSegment(in, {-200, 0}, {10, 0}, 3);
  bench.t.AddStraightSegment(out, {10, 5}, {-200, -30}, 3);
  const CSegment before = si;
  EXPECT_FALSE(bench.net->JoinEdgesAtIntersection(&in, &out, true));
  EXPECT_FALSE(bench.net->JoinEdgesAtPassage(&in, &out));
  EXPECT_EQ(si.rightEnd, before.rightEnd);
  EXPECT_EQ(si.leftEnd, before.leftEnd);
}

// ---------------------------------------------------------------------------------------------
// Joining at a node that is no intersection

TEST(BoundaryCorrection, PassageJoinsTheRightEdgesWithoutAsking) {
  CorrectionBench bench;
  TwoApproaches n(bench.t);
  CSegment& sa = bench.t.AddStraightSegment(*n.a, {-200, 0}, {-20, 0}, 3);
  CSegment& sb = bench.t.AddStraightSegment(*n.b, {0, -20}, {0, -200}, 3);
  EXPECT_TRUE(bench.net->JoinEdgesAtPassage(n.a, n.b));
  ExpectPoint(sa.rightEnd, -12, -12);
  ExpectPoint(sb.rightStart, -12, -12);
  ExpectPoint(sa.leftEnd, -20, 0);
  EXPECT_TRUE(bench.timeline.events.empty());
}

// ---------------------------------------------------------------------------------------------
// Degenerate geometry: parallel edges, edges of no length, links without segments

TEST(BoundaryCorrection, ParallelEdgesAreLeftAloneAndNobodyIsAsked) {
  CorrectionBench bench;
  CNode& w = bench.t.AddNode(1, -220, 0);
  CNode& c = bench.t.AddNode(0, 0, 0);
  CNode& e = bench.t.AddNode(2, 220, 0);
  CLink& a = bench.t.AddLink(10, w, c);
  CLink& b = bench.t.AddLink(11, c, e);
  a.outboundAtNode = false;
  b.outboundAtNode = true;
  CSegment& sa = bench.t.AddStraightSegment(a, {-200, 0}, {-20, 0}, 3);
  CSegment& sb = bench.t.AddStraightSegment(b, {20, 0}, {200, 0}, 3);
  EXPECT_FALSE(bench.net->JoinEdgesAtIntersection(&a, &b, true));
  EXPECT_FALSE(bench.net->JoinEdgesAtPassage(&a, &b));
  ExpectPoint(sa.rightEnd, -20, -12);
  ExpectPoint(sb.rightStart, 20, -12);
  EXPECT_TRUE(bench.timeline.events.empty());
}

TEST(BoundaryCorrection, EdgesOfNoLengthAndLinksWithoutSegmentsChangeNothing) {
  CorrectionBench bench;
  TwoApproaches n(bench.t);
  // a: a segment whose edges are single points; b: an ordinary approach.
  CSegment& sa = bench.t.AddStraightSegment(*n.a, {-20, 0}, {-20, 0}, 3);
  CSegment& sb = bench.t.AddStraightSegment(*n.b, {0, -20}, {0, -200}, 3);
  const CSegment a0 = sa;
  const CSegment b0 = sb;
  EXPECT_FALSE(bench.net->JoinEdgesAtPassage(n.a, n.b));
  EXPECT_FALSE(bench.net->JoinEdgesAtIntersection(n.a, n.b, true));
  EXPECT_EQ(sa.rightEnd, a0.rightEnd);
  EXPECT_EQ(sb.rightStart, b0.rightStart);

  CLink& bare = bench.t.AddLink(12, *n.west, *n.node);
  bare.outboundAtNode = false;
  EXPECT_FALSE(bench.net->JoinEdgesAtPassage(&bare, n.b));
  EXPECT_FALSE(bench.net->JoinEdgesAtIntersection(n.b, &bare, true));
  EXPECT_FALSE(bench.net->JoinEdgesAtPassage(CLinkRef{}, n.b));
  EXPECT_EQ(sb.rightStart, b0.rightStart);
  EXPECT_TRUE(bench.timeline.events.empty());

  // The whole correction of a node with all of these: defined, finite, no crash.
  CLink& third = bench.t.AddLink(13, *n.node, *n.west);
  bench.t.AddStraightSegment(third, {0, 20}, {-200, 20}, 3);
  bench.net->CorrectNodeBoundaryIntersections(n.node, false);
  for (const CSegment& s : bench.t.segments) ExpectFiniteOutline(s);
}

// ---------------------------------------------------------------------------------------------
// Correcting one node

// Four one-way approaches whose left edges run along the axes to the node at (0, 0): from the west
// (A) and east (C) arriving, to the south (B) and north (D) leaving, 12 m wide. The corners are
// joined and every approach end is squared off 12 m from the node.
struct BoxCross {
  TestNetwork t;
  CNode* centre;
  CLink *a, *b, *c, *d;
  CSegment *sa, *sb, *sc, *sd;
  BoxCross() {
    centre = &t.AddNode(0, 0, 0);
    CNode& w = t.AddNode(1, -220, 0);
    CNode& s = t.AddNode(2, 0, -220);
    CNode& e = t.AddNode(3, 220, 0);
    CNode& n = t.AddNode(4, 0, 220);
    a = &t.AddLink(10, w, *centre);
    b = &t.AddLink(11, *centre, s);
    c = &t.AddLink(12, e, *centre);
    d = &t.AddLink(13, *centre, n);
    sa = &t.AddStraightSegment(*a, {-200, 0}, {0, 0}, 3);
    sb = &t.AddStraightSegment(*b, {0, 0}, {0, -200}, 3);
    sc = &t.AddStraightSegment(*c, {200, 0}, {0, 0}, 3);
    sd = &t.AddStraightSegment(*d, {0, 0}, {0, 200}, 3);
  }
  void ExpectCorrected() const {
    ExpectPoint(sa->leftEnd, -12, 0);
    ExpectPoint(sa->rightEnd, -12, -12);
    ExpectPoint(sb->leftStart, 0, -12);
    ExpectPoint(sb->rightStart, -12, -12);
    ExpectPoint(sc->leftEnd, 12, 0);
    ExpectPoint(sc->rightEnd, 12, 12);
    ExpectPoint(sd->leftStart, 0, 12);
    ExpectPoint(sd->rightStart, 12, 12);
    // The far ends stay.
    ExpectPoint(sa->leftStart, -200, 0);
    ExpectPoint(sb->rightEnd, -12, -200);
  }
};

TEST(BoundaryCorrection, IntersectionCornersAreJoinedAndEndsSquared) {
  BoxCross x;
  auto net = std::make_unique<CTrafficNetwork>();
  net->CorrectNodeBoundaryIntersections(x.centre, false);
  x.ExpectCorrected();
  // Places around the node, counterclockwise from the east: C, D, A, B.
  EXPECT_EQ(x.c->downstreamOrder, 1);
  EXPECT_EQ(x.d->upstreamOrder, 2);
  EXPECT_EQ(x.a->downstreamOrder, 3);
  EXPECT_EQ(x.b->upstreamOrder, 4);
  EXPECT_EQ(x.a->upstreamOrder, 0);  // the other ends are not this node's business
}

TEST(BoundaryCorrection, DisabledNodeIsCorrectedOnlyWhenForced) {
  {
    BoxCross x;
    x.centre->boundaryCorrectionEnabled = false;
    auto net = std::make_unique<CTrafficNetwork>();
    net->CorrectNodeBoundaryIntersections(x.centre, false);
    ExpectPoint(x.sa->leftEnd, 0, 0);
    ExpectPoint(x.sa->rightEnd, 0, -12);
    EXPECT_EQ(x.c->downstreamOrder, 0);
  }
  {
    // Forced from the node command: each of the four crossings is confirmed.
    BoxCross x;
    x.centre->boundaryCorrectionEnabled = false;
    auto net = std::make_unique<CTrafficNetwork>();
    Timeline tl;
    RecordingView view(*net, tl);
    net->SetHighlightView(&view);
    OrderedDialogs dialogs(tl);
    platform::ScopedUserDialogs installed(dialogs);
    for (int i = 0; i < 4; ++i) dialogs.ReplySelectIntersection(IUserDialogs::kFirstIntersection);
    net->CorrectNodeBoundaryIntersections(x.centre, true);
    x.ExpectCorrected();
    EXPECT_EQ(dialogs.PendingReplies(), 0u);
    ASSERT_EQ(tl.events.size(), 12u);
    for (std::size_t i = 0; i < tl.events.size(); i += 3)
      EXPECT_EQ(std::vector<std::string>(tl.events.begin() + i, tl.events.begin() + i + 3),
                (std::vector<std::string>{"highlight 1", "dialog", "highlight 0"}));
  }
}

TEST(BoundaryCorrection, PassageNodeOnlyJoinsRightEdges) {
  TestNetwork t;
  TwoApproaches n(t);
  CSegment& sa = t.AddStraightSegment(*n.a, {-200, 0}, {-20, 0}, 3);
  CSegment& sb = t.AddStraightSegment(*n.b, {0, -20}, {0, -200}, 3);
  auto net = std::make_unique<CTrafficNetwork>();
  platform::ScriptedUserDialogs dialogs;  // any question would throw
  platform::ScopedUserDialogs installed(dialogs);
  net->CorrectNodeBoundaryIntersections(n.node, true);  // force asks nothing at a passage
  // Squaring would have pulled the right edges back to the left ends: it does not run here.
  ExpectPoint(sa.rightEnd, -12, -12);
  ExpectPoint(sb.rightStart, -12, -12);
  ExpectPoint(sa.leftEnd, -20, 0);
  ExpectPoint(sb.leftStart, 0, -20);
  EXPECT_EQ(n.a->downstreamOrder + n.b->upstreamOrder, 3);
}

// A T of three two-way roads meeting at (0, 0); the carriageways of each road share their left edge
// line. The westbound carriageway starts at x = -20 while the eastbound one ends at x = -30.
struct TJunction {
  TestNetwork t;
  CNode* centre;
  CLink *ei, *eo, *wi, *wo, *si, *so;
  TJunction() {
    centre = &t.AddNode(0, 0, 0);
    CNode& e = t.AddNode(1, 220, 0);
    CNode& w = t.AddNode(2, -220, 0);
    CNode& s = t.AddNode(3, 0, -220);
    ei = &t.AddLink(10, e, *centre);
    wi = &t.AddLink(11, w, *centre);
    si = &t.AddLink(12, s, *centre);
    eo = &t.AddLink(13, *centre, e);
    wo = &t.AddLink(14, *centre, w);
    so = &t.AddLink(15, *centre, s);
    t.AddStraightSegment(*ei, {200, 0}, {20, 0}, 3);
    t.AddStraightSegment(*wi, {-200, 0}, {-30, 0}, 3);
    t.AddStraightSegment(*si, {0, -200}, {0, -20}, 3);
    t.AddStraightSegment(*eo, {20, 0}, {200, 0}, 3);
    t.AddStraightSegment(*wo, {-20, 0}, {-200, 0}, 3);
    t.AddStraightSegment(*so, {0, -20}, {0, -200}, 3);
  }
};

TEST(BoundaryCorrection, CarriagewaysOfATwoWayRoadAreAligned) {
  TJunction j;
  std::vector<CSegment> before(j.t.segments.begin(), j.t.segments.end());
  auto net = std::make_unique<CTrafficNetwork>();
  net->CorrectNodeBoundaryIntersections(j.centre, false);

  // Only the westbound carriageway moves: its start is pulled back to the other one's end.
  const CSegment& wo = *j.wo->GetFirstSegment();
  ExpectPoint(wo.leftStart, -30, 0);
  ExpectPoint(wo.rightStart, -30, 12);
  ExpectPoint(wo.rightEnd, -200, 12);
  for (std::size_t i = 0; i < before.size(); ++i) {
    const CSegment& s = *std::next(j.t.segments.begin(), static_cast<long>(i));
    if (&s == &wo) continue;
    EXPECT_EQ(s.leftStart, before[i].leftStart) << s.id;
    EXPECT_EQ(s.leftEnd, before[i].leftEnd) << s.id;
    EXPECT_EQ(s.rightStart, before[i].rightStart) << s.id;
    EXPECT_EQ(s.rightEnd, before[i].rightEnd) << s.id;
  }
  // Each pair is aligned once: the second of the pair is marked at this node.
  EXPECT_TRUE(j.ei->downstreamEndCorrected && j.wi->downstreamEndCorrected && j.si->downstreamEndCorrected);
  EXPECT_FALSE(j.eo->upstreamEndCorrected || j.wo->upstreamEndCorrected || j.so->upstreamEndCorrected);
  // Outbound before inbound on each road, roads counterclockwise from the east.
  EXPECT_EQ(j.eo->upstreamOrder, 1);
  EXPECT_EQ(j.ei->downstreamOrder, 2);
  EXPECT_EQ(j.wo->upstreamOrder, 3);
  EXPECT_EQ(j.wi->downstreamOrder, 4);
  EXPECT_EQ(j.so->upstreamOrder, 5);
  EXPECT_EQ(j.si->downstreamOrder, 6);
}

TEST(BoundaryCorrection, ForcedCorrectionAsksAtEveryCrossingOfNeighbours) {
  TJunction j;
  auto net = std::make_unique<CTrafficNetwork>();
  platform::ScriptedUserDialogs dialogs;
  platform::ScopedUserDialogs installed(dialogs);
  // West-in/south-out and south-in/east-out cross beyond their edge ends; the east-in/west-out
  // edges are parallel and are not shown.
  dialogs.ReplySelectIntersection(IUserDialogs::kFirstIntersection);
  dialogs.ReplySelectIntersection(IUserDialogs::kFirstIntersection);
  net->CorrectNodeBoundaryIntersections(j.centre, true);
  EXPECT_EQ(dialogs.PendingReplies(), 0u);
  ExpectPoint(j.wo->GetFirstSegment()->leftStart, -30, 0);
  ExpectPoint(j.wi->GetLastSegment()->rightEnd, -30, -12);
}

// ---------------------------------------------------------------------------------------------
// Over the whole network (container operations)

namespace {

// The T junction above built in a network through the container's own operations, with an
// isolated node and a hand-made lane connection on the east approach.
struct StoredTJunction {
  test_settings::ScopedUserSettings settings;
  std::unique_ptr<CTrafficNetwork> holder = std::make_unique<CTrafficNetwork>();
  CTrafficNetwork& net = *holder;
  CNode* centre;
  CNode* lonely;
  CLink *ei, *wi, *si, *eo, *wo, *so;

  StoredTJunction() {
    centre = test_net::NewNode(net, 0, 0);
    CNode* e = test_net::NewNode(net, 200, 0);
    CNode* w = test_net::NewNode(net, -200, 0);
    CNode* s = test_net::NewNode(net, 0, -200);
    lonely = test_net::NewNode(net, 500, 500);
    ei = test_net::NewLink(net, e, centre);
    wi = test_net::NewLink(net, w, centre);
    si = test_net::NewLink(net, s, centre);
    eo = test_net::NewLink(net, centre, e);
    wo = test_net::NewLink(net, centre, w);
    so = test_net::NewLink(net, centre, s);
    test_net::NewSegment(net, ei, {200, 0}, {20, 0});
    test_net::NewSegment(net, wi, {-200, 0}, {-30, 0});
    test_net::NewSegment(net, si, {0, -200}, {0, -20});
    test_net::NewSegment(net, eo, {20, 0}, {200, 0});
    test_net::NewSegment(net, wo, {-20, 0}, {-200, 0});
    test_net::NewSegment(net, so, {0, -20}, {0, -200});
    for (CLink& link : test_net::Writable(net.Links())) net.RegenerateLaneConnections(&link);
    net.AddNodeTurnLine(CNodeTurnLine(centre->id, 0, 0, 10, 10, 0));
    centre->turnLinesDirty = false;
  }
  // East approach lane 0 is made to lead into the south exit's lane 2 as well.
  CLane* HandMadeConnection() {
    CLane* from = ei->GetLastSegment()->lanes[0].Get();
    from->downstreamLanes.push_back(so->GetFirstSegment()->lanes[2]);
    return from;
  }
};

}  // namespace

TEST(NetworkCorrection, AllNodesAreCorrectedAndTurnLinesDropped) {
  StoredTJunction x;
  x.net.CorrectAllNodeBoundaries();
  EXPECT_TRUE(x.net.NodeTurnLines().empty());
  for (const CNode& n : x.net.Nodes()) {
    EXPECT_TRUE(n.turnLinesDirty) << n.id;
    std::vector<CNodeTurnLinePosition> lines;
    x.net.GetNodeTurnLines(n.id, lines);
    EXPECT_TRUE(lines.empty()) << n.id;
  }
  ExpectPoint(x.wo->GetFirstSegment()->leftStart, -30, 0);
}

TEST(NetworkCorrection, CorrectNetworkRebuildsCorrectsAndOffersNewConnections) {
  for (const int answer : {IUserDialogs::kIdYes, IUserDialogs::kIdNo}) {
    StoredTJunction x;
    CLane* lane = x.HandMadeConnection();
    const std::size_t connections = lane->downstreamLanes.size();
    const int lonelyId = x.lonely->id;
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    dialogs.ReplyMessageBox(answer);

    x.net.CorrectNetwork();

    EXPECT_EQ(dialogs.PendingReplies(), 0u);
    EXPECT_EQ(x.net.FindNode(lonelyId), nullptr) << "isolated nodes go";
    EXPECT_EQ(x.net.GetNodeCount(), 4);
    EXPECT_TRUE(x.net.NodeTurnLines().empty());
    EXPECT_TRUE(x.centre->turnLinesDirty);
    ExpectPoint(x.wo->GetFirstSegment()->leftStart, -30, 0);
    ExpectPoint(x.wo->GetFirstSegment()->rightStart, -30, 12);
    for (const CSegment& s : x.net.Segments()) {
      EXPECT_EQ(s.width, 12.0);
      ExpectFiniteOutline(s);
    }
    if (answer == IUserDialogs::kIdYes)
      EXPECT_EQ(lane->downstreamLanes.size(), connections - 1) << "the hand-made connection is replaced";
    else
      EXPECT_EQ(lane->downstreamLanes.size(), connections) << "connections are kept";
  }
}

// The correction says what it changed; a second one, with nothing left to correct, changes
// nothing and leaves every revision (the document unmodified), its turn lines and scratch flags as
// they were, whether the connections are kept or made anew by the default rule each time.
TEST(NetworkCorrection, CorrectNetworkSaysWhatItChangedAndChangesNothingTwice) {
  for (const int answer : {IUserDialogs::kIdNo, IUserDialogs::kIdYes}) {
    SCOPED_TRACE(answer);
    StoredTJunction x;
    x.HandMadeConnection();
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    dialogs.ReplyMessageBox(answer);
    std::uint64_t revision = x.net.GetRevision();
    const CTrafficNetwork::CCorrectionReport first = x.net.CorrectNetwork();
    EXPECT_TRUE(first.changed);
    EXPECT_NE(x.net.GetRevision(), revision);
    EXPECT_EQ(first.nodesRemoved, 1u);
    EXPECT_EQ(first.zonesRemoved, 0u);
    EXPECT_EQ(first.linkOrders, 6u);  // every link's place at the centre
    EXPECT_EQ(first.segmentsReshaped, 1u);  // the west exit's start pulled to the junction
    EXPECT_EQ(first.lanesReconnected, answer == IUserDialogs::kIdYes ? 1u : 0u);  // the hand-made one goes

    // The node moves to its links' ends as the first correction left them.
    dialogs.ReplyMessageBox(answer);
    const CTrafficNetwork::CCorrectionReport settling = x.net.CorrectNetwork();
    EXPECT_TRUE(settling.changed);
    EXPECT_EQ(settling.nodesMoved, 1u);
    EXPECT_EQ(settling.linkOrders + settling.segmentsReshaped + settling.lanesReconnected + settling.otherElements, 0u);
    x.net.AddNodeTurnLine(CNodeTurnLine(x.centre->id, 0, 0, 10, 10, 0));
    x.centre->turnLinesDirty = false;
    const CNode centreBefore = *x.centre;
    std::vector<CLink> linksBefore(x.net.Links().begin(), x.net.Links().end());
    std::vector<CSegment> segmentsBefore(x.net.Segments().begin(), x.net.Segments().end());
    std::vector<CLane> lanesBefore(x.net.Lanes().begin(), x.net.Lanes().end());
    revision = x.net.GetRevision();
    const std::uint64_t structure = x.net.GetStructureRevision();
    const std::uint64_t details = x.net.GetDrawnDetailsRevision();
    dialogs.ReplyMessageBox(answer);
    const CTrafficNetwork::CCorrectionReport second = x.net.CorrectNetwork();
    EXPECT_EQ(dialogs.PendingReplies(), 0u);
    EXPECT_FALSE(second.changed);
    EXPECT_EQ(second.nodesRemoved + second.nodesMoved + second.linkOrders + second.segmentsReshaped +
                  second.segmentsJoined + second.lanesReconnected + second.otherElements,
              0u);
    EXPECT_EQ(second.regenerated, answer == IUserDialogs::kIdYes);
    EXPECT_EQ(x.net.GetRevision(), revision);
    EXPECT_EQ(x.net.GetStructureRevision(), structure);
    EXPECT_EQ(x.net.GetDrawnDetailsRevision(), details);
    EXPECT_TRUE(*x.centre == centreBefore);
    EXPECT_FALSE(x.centre->turnLinesDirty);
    std::vector<CNodeTurnLinePosition> lines;
    x.net.GetNodeTurnLines(x.centre->id, lines);
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::equal(linksBefore.begin(), linksBefore.end(), x.net.Links().begin(), x.net.Links().end()));
    EXPECT_TRUE(std::equal(segmentsBefore.begin(), segmentsBefore.end(), x.net.Segments().begin(), x.net.Segments().end()));
    EXPECT_TRUE(std::equal(lanesBefore.begin(), lanesBefore.end(), x.net.Lanes().begin(), x.net.Lanes().end()));
  }
}

TEST(NetworkCorrection, NodeWithCorrectionDisabledIsLeftAlone) {
  StoredTJunction x;
  x.centre->boundaryCorrectionEnabled = false;
  platform::ScriptedUserDialogs dialogs;
  platform::ScopedUserDialogs installed(dialogs);
  dialogs.ReplyMessageBox(IUserDialogs::kIdNo);
  x.net.CorrectNetwork();
  ExpectPoint(x.wo->GetFirstSegment()->leftStart, -20, 0);
  EXPECT_TRUE(x.centre->turnLinesDirty);
}
