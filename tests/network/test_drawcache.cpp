// The view's drawing of the visible primitives only (CTrafficNetwork::DrawPrimitives::Visible):
// what it leaves out and what it keeps, the device points it computes, and the display reset and
// toll marks it takes from one walk over the segments.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "CrossNetworkFixture.h"
#include "network/TrafficNetwork.h"
#include "network/draw/DrawSupport.h"
#include "network/draw/NetworkDrawCache.h"
#include "network/draw/NetworkDrawState.h"
#include "platform/RecordingDrawContext.h"
#include "tests/support/NetworkBuilding.h"
#include "tests/support/ScopedUserSettings.h"

namespace {

using platform::DrawRecord;
using platform::RecordingDrawContext;
using Primitives = CTrafficNetwork::DrawPrimitives;

// The state a drawing leaves, but for the current position that line drawing moves.
platform::DrawState Restorable(platform::DrawState s) {
  s.position = {};
  return s;
}

bool IsThinLine(const DrawRecord& r) { return r.kind == DrawRecord::Kind::Line && r.state.pen.width <= 1; }

// Every record of `visible` comes in `all` in the same order; what `all` has besides is a thin
// line that ends where it starts, or a thin line followed by a thin line with the same ends.
void ExpectOnlyHiddenLinesLeftOut(const RecordingDrawContext& visible, const RecordingDrawContext& all,
                                  const std::string& what) {
  const std::vector<DrawRecord>& v = visible.Records();
  const std::vector<DrawRecord>& a = all.Records();
  std::size_t k = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (k < v.size() && platform::Describe(v[k]) == platform::Describe(a[i])) {
      ++k;
      continue;
    }
    const DrawRecord& r = a[i];
    const bool empty = IsThinLine(r) && r.points[0] == r.points[1];
    const bool covered = IsThinLine(r) && i + 1 < a.size() && IsThinLine(a[i + 1]) && a[i + 1].points == r.points;
    EXPECT_TRUE(empty || covered) << what << ": left out " << platform::Describe(r);
  }
  EXPECT_EQ(k, v.size()) << what << ": drawn and not in the full drawing: " << platform::Describe(v[k]);
}

class VisiblePrimitives : public ::testing::Test {
 protected:
  CrossNetwork cross;
  CTrafficNetwork& net = cross.net;
  CNetworkDrawState state;  // the view's
  const CRect all{-5000, 5000, 5000, -5000};

  std::vector<CSegment*> Segments() {
    std::vector<CSegment*> out;
    net.CollectSegmentsInRect(all, out);
    return out;
  }
};

}  // namespace

// Far away every primitive is a point: thin ones go, wide stop lines stay; close up the
// joints of segments that meet exactly go. Each pass draws the rest as the elements do.
TEST_F(VisiblePrimitives, LeavesOutOnlyLinesThatDrawNothingOrAreDrawnAgain) {
  RecordingDrawContext warm;
  net.DrawNodes(warm, {0, 0}, 1.0, all, Primitives::All, &state);  // node areas worked out
  for (const double scale : {1.0, 7.5, 40.0, 400.0}) {
    for (const CPoint origin : {CPoint(0, 0), CPoint(-137, 55)}) {
      const std::string what = "scale " + std::to_string(scale);
      const std::vector<CSegment*> segments = Segments();
      RecordingDrawContext v, a;
      net.DrawSegmentOutlines(segments, v, origin, scale, true, Primitives::Visible, nullptr, &state);
      net.DrawSegmentOutlines(segments, a, origin, scale, true, Primitives::All, nullptr, &state);
      ExpectOnlyHiddenLinesLeftOut(v, a, what + " outlines");
      v.Clear();
      a.Clear();
      net.DrawLinks(v, origin, scale, all, Primitives::Visible, &state);
      net.DrawLinks(a, origin, scale, all, Primitives::All, &state);
      ExpectOnlyHiddenLinesLeftOut(v, a, what + " joints");
      v.Clear();
      a.Clear();
      net.DrawNodes(v, origin, scale, all, Primitives::Visible, &state);
      net.DrawNodes(a, origin, scale, all, Primitives::All, &state);
      ExpectOnlyHiddenLinesLeftOut(v, a, what + " node areas");
      EXPECT_EQ(Restorable(v.State()), Restorable(a.State()));
    }
  }
  // From afar most outlines go; the signalised approaches keep their wide stop lines.
  RecordingDrawContext far, farAll;
  net.DrawSegmentOutlines(Segments(), far, {0, 0}, 400.0, true, Primitives::Visible, nullptr, &state);
  net.DrawSegmentOutlines(Segments(), farAll, {0, 0}, 400.0, true, Primitives::All, nullptr, &state);
  EXPECT_LT(far.Records().size() * 3, farAll.Records().size() * 2);
  int stopLines = 0;
  for (const DrawRecord& r : far.Records()) stopLines += r.state.pen.width == 2 ? 1 : 0;
  EXPECT_EQ(stopLines, 5);  // the cross's four approaches and the metered ramp
  // The freeway's two segments meet exactly: their joint draws nothing at any scale.
  RecordingDrawContext joints;
  net.DrawLinks(joints, {0, 0}, 1.0, all, Primitives::Visible, &state);
  EXPECT_TRUE(joints.Records().empty()) << joints.Dump();
}

// Under XOR a line drawn twice is gone: everything is drawn then.
TEST_F(VisiblePrimitives, EveryPrimitiveUnderXor) {
  RecordingDrawContext v, a;
  for (RecordingDrawContext* dc : {&v, &a}) dc->SetRasterOp(platform::RasterOp::XorPen);
  net.DrawSegmentOutlines(Segments(), v, {0, 0}, 400.0, true, Primitives::Visible, nullptr, &state);
  net.DrawSegmentOutlines(Segments(), a, {0, 0}, 400.0, true, Primitives::All, nullptr, &state);
  net.DrawLinks(v, {0, 0}, 1.0, all, Primitives::Visible, &state);
  net.DrawLinks(a, {0, 0}, 1.0, all, Primitives::All, &state);
  EXPECT_EQ(v.Dump(), a.Dump());
}

// The drawing follows the network's revision (adds, deletes, moves) and reads
// what edits change without telling it (colours, pen widths, signals, toll marks) every time.
TEST_F(VisiblePrimitives, FollowsEdits) {
  const auto same = [&](const std::string& what) {
    RecordingDrawContext warm, v, a;
    net.DrawNodes(warm, {0, 0}, 2.0, all, Primitives::All, &state);  // areas an edit made dirty worked out
    const std::vector<CSegment*> segments = Segments();
    net.DrawSegmentOutlines(segments, v, {0, 0}, 2.0, true, Primitives::Visible, nullptr, &state);
    net.DrawSegmentOutlines(segments, a, {0, 0}, 2.0, true, Primitives::All, nullptr, &state);
    net.DrawLinks(v, {0, 0}, 2.0, all, Primitives::Visible, &state);
    net.DrawLinks(a, {0, 0}, 2.0, all, Primitives::All, &state);
    net.DrawNodes(v, {0, 0}, 2.0, all, Primitives::Visible, &state);
    net.DrawNodes(a, {0, 0}, 2.0, all, Primitives::All, &state);
    ExpectOnlyHiddenLinesLeftOut(v, a, what);
  };
  same("first");
  net.HighlightLinks({cross.mainDown->id}, 0x00FF00, state);
  cross.centre->signalControllerId = -1;
  CSegment* ramp = cross.ramp->GetLastSegment();
  ramp->devices.clear();
  same("attributes");
  // The freeway's segments part: their joint draws.
  CSegment* second = cross.mainDown->segments[1].Get();
  net.MoveOutlinePoint(second, CSegment::kLeftStart, second->leftStart + CDoublePoint{30.0, 0.0});
  net.MoveOutlinePoint(second, CSegment::kRightStart, second->rightStart + CDoublePoint{30.0, 0.0});
  same("moved");
  RecordingDrawContext joints;
  net.DrawLinks(joints, {0, 0}, 1.0, all, Primitives::Visible, &state);
  EXPECT_EQ(joints.Records().size(), 2u) << joints.Dump();
  net.DeleteLink(cross.inbound[CrossNetwork::kNorth]);
  same("deleted");
  // Node areas worked out again after an end moved.
  CSegment* south = cross.inbound[CrossNetwork::kSouth]->GetLastSegment();
  net.ResetEndNodeTurnLines(south, CSegment::kRightEnd, south->rightEnd + CDoublePoint{0.0, -5.0});
  same("worked out again");
}

// The reset done in the outlines' walk gives every segment the display ResetSegmentDisplay
// gives, and the toll marks drawn from the walk's notes are those of every segment.
TEST_F(VisiblePrimitives, DisplayResetAndTollMarksFromOneWalk) {
  net.HighlightLinks({cross.mainDown->id, cross.ramp->id}, 0x00FF00, state);
  for (CSegment& s : test_net::Writable(net.Segments())) s.hasToll = s.id % 2;
  // Only the freeway in view: the others are reset and their marks read all the same.
  std::vector<CSegment*> shown;
  net.CollectSegmentsInRect(CRect(900, 100, 2100, -100), shown);
  ASSERT_FALSE(shown.empty());
  ASSERT_LT(shown.size(), net.Segments().size());
  RecordingDrawContext fused;
  CSegmentPassNotes notes;
  net.ResetDisplayAndDrawSegmentOutlines(shown, fused, {0, 0}, 1.0, &notes, state);
  std::vector<std::pair<int, COLORREF>> display;
  for (const CSegment& s : net.Segments()) display.emplace_back(state.StyleOf(s).penWidth, state.StyleOf(s).colour);
  net.HighlightLinks({cross.mainDown->id, cross.ramp->id}, 0x00FF00, state);
  net.ResetSegmentDisplay(state);
  RecordingDrawContext apart;
  net.DrawSegmentOutlines(shown, apart, {0, 0}, 1.0, true, Primitives::Visible, nullptr, &state);
  std::size_t k = 0;
  for (const CSegment& s : net.Segments())
    EXPECT_EQ(display[k++], std::make_pair(state.StyleOf(s).penWidth, state.StyleOf(s).colour)) << s.id;
  EXPECT_EQ(fused.Dump(), apart.Dump());

  RecordingDrawContext fromNotes, fromSegments;
  net.DrawSegments(fromNotes, {0, 0}, 1.0, &notes, &state);
  net.DrawSegments(fromSegments, {0, 0}, 1.0);
  EXPECT_EQ(fromNotes.Dump(), fromSegments.Dump());
  EXPECT_GT(fromSegments.Records().size(), 2u);
  // Notes of another painting, or none taken, read every segment again.
  CSegmentPassNotes none;
  RecordingDrawContext withoutNotes;
  net.DrawSegments(withoutNotes, {0, 0}, 1.0, &none, &state);
  EXPECT_EQ(withoutNotes.Dump(), fromSegments.Dump());
  net.MoveNode(cross.centre, cross.centre->GetPosition());  // a change: the network's revision moves on
  RecordingDrawContext stale;
  net.DrawSegments(stale, {0, 0}, 1.0, &notes, &state);
  EXPECT_EQ(stale.Dump(), fromSegments.Dump());
}

// The device points of the batch drawings are ToDevice's, wherever the quotient falls.
TEST(DeviceMapper, GivesToDevicesPoints) {
  std::mt19937 random(3);
  std::uniform_real_distribution<double> coordinate(-3e5, 3e5);
  std::uniform_real_distribution<double> logScale(-6.0, 6.0);
  std::uniform_int_distribution<int> whole(-20000, 20000);
  int checked = 0;
  for (int i = 0; i < 2000; ++i) {
    const double scale = std::exp(logScale(random));
    const CPoint origin(whole(random), whole(random));
    const network_draw::DeviceMapper map(origin, scale);
    std::vector<CDoublePoint> points;
    for (int j = 0; j < 20; ++j) points.push_back({coordinate(random), coordinate(random)});
    // Quotients at and next to halves, the hard cases.
    for (int j = 0; j < 10; ++j) {
      const double half = whole(random) + 0.5;
      const double x = half * scale + origin.x;
      points.push_back({x, std::nextafter(x, 1e300)});
      points.push_back({std::nextafter(x, -1e300), half * scale + origin.y});
    }
    for (const CDoublePoint& p : points) {
      ASSERT_EQ(map(p), network_draw::ToDevice(p, origin, scale)) << p.x << " " << p.y << " scale " << scale;
      ++checked;
    }
  }
  const double inf = std::numeric_limits<double>::infinity();
  const network_draw::DeviceMapper map({10, -10}, 0.37);
  for (const CDoublePoint p : {CDoublePoint{inf, -inf}, CDoublePoint{std::nan(""), 1e300}, CDoublePoint{-1e12, 7e9}})
    EXPECT_EQ(map(p), network_draw::ToDevice(p, {10, -10}, 0.37));
  EXPECT_GT(checked, 50000);
}

// A city's worth of segments is read on the worker threads: what it draws, and the toll marks it
// notes or reads afresh, are those of the elements' own drawings all the same.
TEST(VisiblePrimitivesOfACity, DrawAsTheElementsDo) {
  test_settings::ScopedUserSettings settings;  // the segments read them
  CTrafficNetwork net;
  constexpr int kSize = 50;
  constexpr double kSpacing = 100.0;
  std::vector<CNode*> grid;
  for (int i = 0; i < kSize; ++i)
    for (int j = 0; j < kSize; ++j) grid.push_back(test_net::NewNode(net, i * kSpacing, j * kSpacing));
  int count = 0;
  const auto join = [&](CNode* up, CNode* down) {
    CLink* link = test_net::NewLink(net, up, down);
    const CDoublePoint d = (down->GetPosition() - up->GetPosition()) * (1.0 / kSpacing);
    const CDoublePoint start = up->GetPosition() + d * 10.0, end = down->GetPosition() - d * 10.0;
    const CDoublePoint middle = (start + end) * 0.5;
    for (const auto& [a, b] : {std::pair{start, middle}, std::pair{middle, end}}) {
      CSegment* s = test_net::NewStraightSegment(net, link, a, b, count % 11);
      s->hasToll = count % 7 == 0 ? 1 : 0;
      ++count;
    }
  };
  for (int i = 0; i < kSize; ++i) {
    for (int j = 0; j < kSize; ++j) {
      CNode* here = grid[i * kSize + j];
      if ((i + j) % 5 == 0) here->signalControllerId = 0;  // its approaches draw stop lines
      for (CNode* next : {i + 1 < kSize ? grid[(i + 1) * kSize + j] : nullptr, j + 1 < kSize ? grid[i * kSize + j + 1] : nullptr}) {
        if (next == nullptr) continue;
        join(here, next);
        join(next, here);
      }
    }
  }
  test_net::UpdateLinks(net);
  std::vector<CSegment*> segments;
  net.CollectSegmentsInRect(CRect(-1000, 10000, 10000, -1000), segments);
  ASSERT_GT(segments.size(), 16384u);
  CNetworkDrawState state;
  for (const double scale : {0.5, 40.0}) {
    RecordingDrawContext fused, v, a;
    CSegmentPassNotes notes;
    net.ResetDisplayAndDrawSegmentOutlines(segments, fused, {10, -20}, scale, &notes, state);
    net.DrawSegmentOutlines(segments, v, {10, -20}, scale, true, Primitives::Visible, nullptr, &state);
    EXPECT_EQ(fused.Dump(), v.Dump()) << scale;
    net.DrawSegmentOutlines(segments, a, {10, -20}, scale, true, Primitives::All, nullptr, &state);
    ExpectOnlyHiddenLinesLeftOut(v, a, "scale " + std::to_string(scale));
    RecordingDrawContext fromNotes, fromSegments;
    net.DrawSegments(fromNotes, {10, -20}, scale, &notes, &state);
    net.DrawSegments(fromSegments, {10, -20}, scale);
    EXPECT_EQ(fromNotes.Dump(), fromSegments.Dump()) << scale;
    // Notes no pass wrote: every mark is read from the segments again, on the worker threads.
    RecordingDrawContext fromNoNotes;
    const CSegmentPassNotes none;
    net.DrawSegments(fromNoNotes, {10, -20}, scale, &none, &state);
    EXPECT_EQ(fromNoNotes.Dump(), fromSegments.Dump()) << scale;
  }
}
