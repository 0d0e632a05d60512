// Simulation drawing: the primitives the simulator draws on a recording context, over the sample
// network with packets, measurements and incidents put in place by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "network/Link.h"
#include "network/NetworkElement.h"
#include "network/Segment.h"
#include "network/SignalController.h"
#include "network/draw/NetworkDrawState.h"
#include "platform/RecordingDrawContext.h"
#include "supply/SimulationColours.h"
#include "supply/SimulationPicture.h"
#include "netfiles/NetworkFileReader.h"
#include "tests/supply/SimTestbed.h"

namespace {

using platform::DrawRecord;
using platform::RecordingDrawContext;

constexpr CPoint kOrigin{-200, -300};

// The sample network with a simulator wired as the supply tests wire one: the components the
// drawing reads, without the run inputs.
struct SampleSimulation {
  SampleSimulation() {
    const char* source = std::getenv("CORVANE_SOURCE_DIR");
    ReadNetworkFile(bed.net, (std::filesystem::path(source != nullptr ? source : ".") / "examples" / "sample" / "sample.dat").string());
    bed.Wire();
  }
  // The sample's run starts at 07:00.
  int Start() const { return 7 * 3600; }
  supply_test::SimTestbed bed;
  CTrafficNetwork& network = bed.net;
  CPacketStore& store = bed.store;
  CMoeStore& moe = bed.moe;
  CSupplySimulator& simulator = bed.sim;
};

std::string Dump(const RecordingDrawContext& dc) { return dc.Dump(); }

CDoublePoint Middle(const CSegment& s, double fromDownstream) {
  CDoublePoint left, right;
  s.GetEdgePointsAt(fromDownstream, left, right);
  return {(left.x + right.x) / 2.0, (left.y + right.y) / 2.0};
}

// A rectangle of a few metres around a point.
CRect Around(const CDoublePoint& p) {
  const int x = static_cast<int>(std::floor(p.x));
  const int y = static_cast<int>(std::floor(p.y));
  return CRect(x - 1, y - 1, x + 2, y + 2);
}

class SimulationDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    // Segment a: the first; segment b: the one farthest from it.
    const auto& segments = set.simulator.Segments();
    ASSERT_GE(segments.Size(), 2u);
    a = set.network.FindSegment(segments[0].Id);
    double farthest = -1.0;
    for (const CSimSegment* c : segments) {
      CSegment* s = set.network.FindSegment(c->Id);
      const double d = CNetworkElement::Distance(Middle(*a, 0.5), Middle(*s, 0.5));
      if (d > farthest) {
        farthest = d;
        b = s;
      }
    }
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    set.simulator.Clock.SetSecondsOfDay(set.Start());
    set.simulator.CurrentTime = set.Start();
  }

  // A car of the store, moving on the segment or queued in the lane of its first lane group.
  CPacket* Car(int id, const CSegment& segment, double position, bool queued, double kmh = 40.0) {
    CPacket p;
    p.Id = id;
    p.Size = 5.0;
    p.Position = position;
    p.Speed = kmh / 3.6;
    set.store.AppendPacket(p);
    CPacket* stored = set.store.FindPacket(id);
    CSimSegment* component = set.simulator.FindSegment(segment.id);
    if (queued) {
      CSimLane& lane = *component->laneGroups.front()->lanes.front();
      stored->Queued = true;
      stored->LaneIndex = static_cast<signed char>(lane.LaneIndex);
      lane.Enqueue(stored);
    } else {
      stored->LaneIndex = 1;
      component->AddMovingPacket(stored);
    }
    return stored;
  }

  // An incident in force from now on, for an hour.
  void Incident(const CSegment& segment, double position) {
    CIncident incident;
    incident.SegmentId = segment.id;
    incident.Position = position;
    incident.CapacityFactor = 0.5;
    incident.EndTime = set.Start() + 3600;
    set.simulator.InsertIncident(incident);
  }

  std::array<CPoint, 4> Box(const CPacket& p, const CSegment& s, double scale) {
    std::array<CDoublePoint, 4> corners;
    s.GetVehicleMarkerPoints(p.Position, 5.0, set.simulator.FindSegment(s.id)->Length, p.LaneIndex, corners);
    std::array<CPoint, 4> out;
    for (std::size_t i = 0; i < 4; ++i) out[i] = CNetworkElement::WorldToDevicePoint(corners[i], kOrigin, scale);
    return out;
  }

  SampleSimulation set;
  CSegment* a = nullptr;
  CSegment* b = nullptr;
  CNetworkDrawState state;  // the view's: where the simulated state's colours go
};

TEST(SimulationColours, ScalesChangeAtTheirBounds) {
  struct Case {
    double value;
    COLORREF speed, density;
  };
  const Case cases[] = {
      {0.0, MakeRgb(255, 65, 0), MakeRgb(57, 150, 74)},    {14.99, MakeRgb(255, 65, 0), MakeRgb(57, 150, 74)},
      {15.0, MakeRgb(255, 65, 0), MakeRgb(66, 195, 66)},   {24.99, MakeRgb(255, 65, 0), MakeRgb(66, 195, 66)},
      {25.0, MakeRgb(255, 255, 0), MakeRgb(66, 195, 66)},  {30.0, MakeRgb(255, 255, 0), MakeRgb(132, 255, 0)},
      {45.0, MakeRgb(255, 255, 0), MakeRgb(255, 255, 0)},  {50.0, MakeRgb(132, 255, 0), MakeRgb(255, 255, 0)},
      {60.0, MakeRgb(132, 255, 0), MakeRgb(255, 65, 0)},   {75.0, MakeRgb(66, 195, 66), MakeRgb(255, 65, 0)},
      {99.99, MakeRgb(66, 195, 66), MakeRgb(255, 65, 0)},  {100.0, MakeRgb(57, 150, 74), MakeRgb(255, 65, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(SpeedColour(c.value), c.speed);
    EXPECT_EQ(DensityColour(c.value), c.density);
  }
}

TEST_F(SimulationDrawing, VehiclesOfVisibleSegmentsAsBoxesInTheirColours) {
  const CPacket* moving = Car(1, *a, 0.4, false, 24.99);
  const CPacket* queued = Car(2, *a, 0.9, true);
  Car(3, *b, 0.5, false);
  b->SetColour(0x123456);

  RecordingDrawContext dc;
  set.simulator.UseAmsModel = true;
  set.simulator.DrawVehicles(dc, kOrigin, 0.5, Around(Middle(*a, 0.5)), state);
  ASSERT_EQ(dc.Records().size(), 2u) << Dump(dc);
  // The moving packet first, then the queue; with the anisotropic model a moving packet shows its
  // speed.
  const DrawRecord& first = dc.Records()[0];
  EXPECT_EQ(first.kind, DrawRecord::Kind::Polygon);
  const std::array<CPoint, 4> box = Box(*moving, *a, 0.5);
  EXPECT_EQ(first.points, std::vector<CPoint>(box.begin(), box.end()));
  EXPECT_EQ(first.state.brush, platform::Brush::Solid(MakeRgb(255, 65, 0)));
  EXPECT_EQ(first.state.pen, platform::Pen::Solid(1, MakeRgb(255, 65, 0)));
  const DrawRecord& second = dc.Records()[1];
  const std::array<CPoint, 4> queuedBox = Box(*queued, *a, 0.5);
  EXPECT_EQ(second.points, std::vector<CPoint>(queuedBox.begin(), queuedBox.end()));
  EXPECT_EQ(second.state.brush, platform::Brush::Solid(kQueuedPacketColour));
  EXPECT_EQ(dc.State(), platform::DrawState{});
  // Every segment, drawn or not, is shown grey beneath the packets; the segments keep their colours.
  EXPECT_EQ(state.StyleOf(*b), (CSegmentStyle{1, kNoMeasureColour}));
  EXPECT_EQ(b->colour, COLORREF{0x123456});

  // Without the anisotropic model moving packets are green whatever their speed.
  RecordingDrawContext plain;
  set.simulator.UseAmsModel = false;
  set.simulator.DrawVehicles(plain, kOrigin, 0.5, Around(Middle(*a, 0.5)), state);
  ASSERT_EQ(plain.Records().size(), 2u);
  EXPECT_EQ(plain.Records()[0].state.brush, platform::Brush::Solid(kMovingPacketColour));
  EXPECT_EQ(plain.Records()[1].state.brush, platform::Brush::Solid(kQueuedPacketColour));

  // Far from every packet nothing is drawn.
  RecordingDrawContext none;
  set.simulator.DrawVehicles(none, kOrigin, 0.5, CRect(-90000, -90000, -89990, -89990), state);
  EXPECT_TRUE(none.Records().empty());
}

TEST_F(SimulationDrawing, DensitiesAndQueuesOfTheLastClosedPeriod) {
  CSimSegment* component = set.simulator.FindSegment(a->id);
  component->JamDensity = 0.115;
  set.moe.RecordDensity(a->id, 0.115);
  set.moe.ClosePeriodDensities();
  const CSimLane& lane = *component->laneGroups.front()->lanes.front();
  set.moe.RecordQueueLength(lane.Id, lane.LaneGroupId, 11.0);
  set.moe.RecordQueueLength(b->lanes.front()->id, 0, 0.0);
  set.moe.ClosePeriodQueues();

  // 59 s after the clock's start no period of 60 s has closed: nothing.
  set.simulator.UpdateInterval = 20;
  set.simulator.CurrentTime = set.Start() + 59;
  RecordingDrawContext early;
  set.simulator.DrawDensities(early, kOrigin, 0.5, state);
  set.simulator.DrawQueueLengths(early, kOrigin, 0.5, state);
  EXPECT_TRUE(early.Records().empty());
  EXPECT_FALSE(state.HasMeasures());

  set.simulator.CurrentTime = set.Start() + 60;
  // Jam density: the reddest colour and the segment's full width.
  const COLORREF own = a->colour;
  RecordingDrawContext dc;
  set.simulator.DrawDensities(dc, kOrigin, 0.5, state);
  const CSegmentStyle jam{a->penWidth, MakeRgb(255, 65, 0)};
  EXPECT_EQ(state.StyleOf(*a), jam);
  EXPECT_EQ(a->colour, own);
  RecordingDrawContext expected;
  a->DrawState(expected, kOrigin, 0.5, std::trunc(a->width), &jam);
  ASSERT_FALSE(expected.Records().empty());
  EXPECT_EQ(dc.Records(), expected.Records());

  // The queue over its share of the segment, in grey; the empty lane's segment only turns grey.
  b->penWidth = 2;
  RecordingDrawContext queues;
  set.simulator.DrawQueueLengths(queues, kOrigin, 0.5, state);
  const CSegmentStyle grey{1, kNoMeasureColour};
  EXPECT_EQ(state.StyleOf(*a), grey);
  EXPECT_EQ(state.StyleOf(*b), grey);
  EXPECT_EQ(b->penWidth, 2);
  RecordingDrawContext queueExpected;
  a->DrawQueue(queueExpected, kOrigin, 0.5, lane.LaneIndex, 11.0 / component->Length, &grey);
  ASSERT_FALSE(queueExpected.Records().empty());
  EXPECT_EQ(queues.Records(), queueExpected.Records());

  // Half the jam density: a band half as wide, whole metres.
  set.moe.Reset();
  set.moe.RecordDensity(a->id, 0.0575);
  set.moe.ClosePeriodDensities();
  RecordingDrawContext half;
  set.simulator.DrawDensities(half, kOrigin, 0.5, state);
  const CSegmentStyle halfJam{a->penWidth, MakeRgb(255, 255, 0)};  // 57.5 per km
  EXPECT_EQ(state.StyleOf(*a), halfJam);
  RecordingDrawContext halfExpected;
  a->DrawState(halfExpected, kOrigin, 0.5, std::trunc(a->width / 2.0), &halfJam);
  EXPECT_EQ(half.Records(), halfExpected.Records());
}

TEST_F(SimulationDrawing, IncidentTrianglesGrowWithTheZoom) {
  Incident(*a, 1.0);
  ASSERT_EQ(set.simulator.IncidentsInForce().size(), 1u);

  struct Case {
    double scale;
    int side, font;
  };
  for (const Case& c : {Case{4.0, 15, 15}, Case{0.5, 60, 60}, Case{1.0, 30, 30}}) {
    SCOPED_TRACE(c.scale);
    RecordingDrawContext dc;
    set.simulator.DrawIncidents(dc, kOrigin, c.scale);
    ASSERT_EQ(dc.Records().size(), 2u) << Dump(dc);
    const DrawRecord& triangle = dc.Records()[0];
    ASSERT_EQ(triangle.kind, DrawRecord::Kind::Polygon);
    ASSERT_EQ(triangle.points.size(), 3u);
    // The point at the downstream end's middle, the base above it in the view's coordinates.
    const CPoint p = CNetworkElement::WorldToDevicePoint(Middle(*a, 0.0), kOrigin, c.scale);
    EXPECT_EQ(triangle.points[0], p);
    EXPECT_EQ(triangle.points[2].x - triangle.points[1].x, c.side);
    EXPECT_EQ(triangle.points[1].y, triangle.points[2].y);
    EXPECT_EQ(triangle.points[1].y, RoundToInt(p.y - std::sqrt(3.0) * c.side / 2.0));
    EXPECT_EQ(triangle.state.brush, platform::Brush::Solid(kIncidentColour));
    EXPECT_EQ(triangle.state.pen, platform::Pen::Solid(1, kIncidentColour));
    const DrawRecord& mark = dc.Records()[1];
    EXPECT_EQ(mark.kind, DrawRecord::Kind::TextCentred);
    EXPECT_EQ(mark.text, "!");
    EXPECT_EQ(mark.points, (std::vector<CPoint>{triangle.points[1], CPoint(triangle.points[2].x, p.y)}));
    EXPECT_EQ(mark.state.font, platform::Font::Height(c.font, platform::kFaceArial, 900));
    EXPECT_EQ(mark.state.backgroundMode, platform::BackgroundMode::Transparent);
    EXPECT_EQ(mark.state.textColour, MakeRgb(0, 0, 0));
    EXPECT_EQ(dc.State(), platform::DrawState{});
  }
}

TEST_F(SimulationDrawing, AnIncidentInsideItsSegmentIsDrawnWhereItActs) {
  // The incident splits its segment at its position and acts at the end of the upstream piece,
  // which keeps the segment's id: the mark goes there, not to the same share of the shorter piece.
  const CDoublePoint at = Middle(*b, 0.75);  // a quarter of the way down the segment
  Incident(*b, 0.25);
  RecordingDrawContext dc;
  set.simulator.DrawIncidents(dc, kOrigin, 1.0);
  ASSERT_FALSE(dc.Records().empty());
  const CPoint p = dc.Records()[0].points[0];
  const CPoint expected = CNetworkElement::WorldToDevicePoint(at, kOrigin, 1.0);
  EXPECT_LE(std::abs(p.x - expected.x), 1) << Dump(dc);
  EXPECT_LE(std::abs(p.y - expected.y), 1) << Dump(dc);
}

TEST_F(SimulationDrawing, GreenMovementsOfVisibleSegments) {
  set.simulator.AdvanceInterval = 10;
  std::vector<CSegmentMovement> green;
  set.network.GetGreenMovements(set.Start(), 10, green);
  ASSERT_FALSE(green.empty());
  const CDoubleRect& e = set.network.GetExtents();
  const CRect all(static_cast<int>(e.left) - 10, static_cast<int>(e.bottom) - 10, static_cast<int>(e.right) + 10,
                  static_cast<int>(e.top) + 10);
  RecordingDrawContext dc;
  set.simulator.DrawGreenMovements(dc, kOrigin, 0.5, all);
  RecordingDrawContext expected;
  for (const CSegmentMovement& m : green)
    set.network.DrawTurnMovement(*m.first, *m.second, kGreenMovementColour, expected, kOrigin, 0.5);
  ASSERT_FALSE(expected.Records().empty());
  EXPECT_EQ(dc.Records(), expected.Records());

  RecordingDrawContext none;
  set.simulator.DrawGreenMovements(none, kOrigin, 0.5, CRect(-90000, -90000, -89990, -89990));
  EXPECT_TRUE(none.Records().empty());
}

TEST_F(SimulationDrawing, SegmentsAndLinksColouredBySpeed) {
  for (const CSimSegment* c : set.simulator.Segments()) const_cast<CSimSegment*>(c)->Speed = 30.0 / 3.6;
  set.simulator.FindSegment(a->id)->Speed = 110.0 / 3.6;
  a->penWidth = 2;
  const COLORREF own = a->colour;
  set.simulator.ColourSegmentsBySpeed(state);
  EXPECT_EQ(state.StyleOf(*a), (CSegmentStyle{1, MakeRgb(57, 150, 74)}));
  EXPECT_EQ(state.StyleOf(*b), (CSegmentStyle{1, MakeRgb(255, 255, 0)}));
  // The segments themselves are as they were.
  EXPECT_EQ(a->penWidth, 2);
  EXPECT_EQ(a->colour, own);

  const CLink* stopped = a->link.Get();
  const CLink* fast = b->link.Get();
  ASSERT_NE(stopped, fast);
  set.simulator.ColourLinksByValue({{stopped->id, 0.0}, {fast->id, 20.0}, {987654, 10.0}}, state);
  for (const CSegmentRef& s : stopped->segments) EXPECT_EQ(state.StyleOf(*s), (CSegmentStyle{2, kNoMeasureColour}));
  for (const CSegmentRef& s : fast->segments)
    EXPECT_EQ(state.StyleOf(*s), (CSegmentStyle{2, MakeRgb(132, 255, 0)}));  // 72 km/h
}

}  // namespace

// The pictures of one period share its observations; pieces that rejoin in the middle of the
// period take the downstream piece (with its lanes) out of the network. Whatever picture is drawn
// afterwards, the one taken before the rejoin or the next one of the same period, draws the
// segments the network holds then and never the piece that went.
TEST_F(SimulationDrawing, PicturesOfAPeriodDrawNoPieceThatRejoinedInIt) {
  set.simulator.UpdateInterval = 20;
  Incident(*a, 0.5);
  const CSegmentRef piece = a->GetNextSegment();
  ASSERT_TRUE(piece);
  const int pieceId = piece->id;
  for (const CSimSegment* s : set.simulator.Segments()) set.moe.RecordDensity(s->Id, 0.05);
  for (const CSimLane* l : set.simulator.Lanes()) set.moe.RecordQueueLength(l->Id, l->LaneGroupId, 4.0);
  set.moe.ClosePeriodDensities();
  set.moe.ClosePeriodQueues();
  set.simulator.CurrentTime = set.Start() + 70;
  CSimulationPicture before;
  set.simulator.TakePicture(before);
  ASSERT_TRUE(before.densities && before.queueLengths);
  const auto mentions = [](const CSimulationPicture::Values& values, const CSegment* s) {
    return std::any_of(values.begin(), values.end(), [s](const auto& v) { return v.segment == s; });
  };
  ASSERT_TRUE(mentions(*before.densities, piece.Get()));
  ASSERT_TRUE(mentions(*before.queueLengths, piece.Get()));

  set.simulator.CancelIncident(a->id);
  set.simulator.OnSegmentsMerged(a->id, pieceId);
  ASSERT_EQ(set.network.FindSegment(pieceId), nullptr);
  set.simulator.CurrentTime += 10;
  CSimulationPicture after;
  set.simulator.TakePicture(after, &before);
  ASSERT_EQ(after.densityPeriod, before.densityPeriod);
  ASSERT_EQ(after.queuePeriod, before.queuePeriod);

  const CSegmentStyle density{a->penWidth, DensityColour(50.0)};
  const CSegmentStyle grey{1, kNoMeasureColour};
  for (const CSimulationPicture* picture : {&before, &after}) {
    const char* which = picture == &before ? "taken before the rejoin" : "taken after it";
    CNetworkDrawState densities;
    RecordingDrawContext densityBands;
    picture->ColourSegmentsByDensity(set.network, densities);
    picture->DrawDensities(densityBands, set.network, kOrigin, 0.5, densities);
    EXPECT_EQ(densities.StyleOf(*a), density) << which;
    EXPECT_FALSE(densityBands.Records().empty()) << which;
    CNetworkDrawState queues;
    RecordingDrawContext queueBars;
    picture->ColourQueuedSegments(set.network, queues);
    picture->DrawQueueLengths(queueBars, set.network, kOrigin, 0.5, queues);
    EXPECT_EQ(queues.StyleOf(*a), grey) << which;
    EXPECT_FALSE(queueBars.Records().empty()) << which;
  }
}
