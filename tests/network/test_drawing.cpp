// Drawing of the network elements and of the network: what each routine draws, in each mode,
// through the recording drawing context.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CrossNetworkFixture.h"
#include "NetworkFixture.h"
#include "core/TimeInterval.h"
#include "network/OdDemandAccess.h"
#include "network/SignalController.h"
#include "network/TrafficNetwork.h"
#include "network/UserDefinedSettings.h"
#include "network/Zone.h"
#include "platform/RecordingDrawContext.h"
#include "platform/SingletonPtr.h"
#include "tests/support/ScopedUserSettings.h"

namespace {

using platform::DrawRecord;
using platform::RecordingDrawContext;

// With this origin the device point is just the world point divided by the scale in metres per
// pixel, and y keeps growing upwards. Node 7 at (1000, 500) lands on (100, 50) at scale 10. The
// expected records can therefore be worked out by hand, and halves are rounded away from zero: 500
// / 1000 = 0.5 gives 1 and -3.5 gives -4.
const CPoint kOrigin(0, 0);

// Each line holds the primitive together with the pen, brush or font in force when it was drawn.
// Comparing these lists therefore checks the order, the number and the attributes of the
// primitives as well as their points.
std::vector<std::string> Lines(const RecordingDrawContext& dc) {
  std::vector<std::string> out;
  for (const DrawRecord& r : dc.Records()) out.push_back(platform::Describe(r));
  return out;
}

// What a drawing must leave as it found it: everything but the current position, which line
// drawing moves as it always has.
platform::DrawState Restorable(platform::DrawState s) {
  s.position = {};
  return s;
}

// Counts by kind alone, for tests where the number of primitives matters and their points or pens
// do not.
int Count(const RecordingDrawContext& dc, DrawRecord::Kind kind) {
  int n = 0;
  for (const DrawRecord& r : dc.Records()) n += r.kind == kind ? 1 : 0;
  return n;
}

// A straight segment whose left edge runs from `start` to `end`, `width` metres wide.
CSegment Straight(CDoublePoint start, CDoublePoint end, double width, int id = 1) {
  CSegment s;
  s.id = id;
  s.leftStart = start;
  s.leftEnd = end;
  s.width = width;
  // The right edge and the other derived geometry come from the left edge and the width, so this
  // call has to follow the assignments above. A caller that changes those fields later must call
  // it again. An eastward segment 7 m wide gets its right edge at y = -7, because the right-hand
  // side of the travel direction is the negative y side.
  s.UpdateStraightGeometry();
  return s;
}

// The counterclockwise quarter circle of radius 50 about the origin, from (50, 0) to (0, 50), 10 m wide.
CSegment QuarterArc() {
  CSegment s;
  s.id = 2;
  s.curved = true;
  s.leftStart = {50, 0};
  // The angle is pi / 4, so the middle point is about (35.36, 35.36), halfway along the quarter
  // circle. Three points on the left edge are needed to fix the circle.
  s.leftMiddle = {50 * std::cos(0.78539816), 50 * std::sin(0.78539816)};
  s.leftEnd = {0, 50};
  s.width = 10;
  // The centre is derived from the three left edge points first, and the remaining arc geometry is
  // then worked out from it. Swapping the two calls would build the geometry on a centre not yet
  // set.
  s.UpdateArcCentre();
  s.UpdateArcGeometry();
  return s;
}

// Builds a node that belongs to no network and has no name. Cases that need one copy the node and
// set it.
CNode NodeAt(int id, double x, double y) {
  CNode n;
  n.id = id;
  n.x = x;
  n.y = y;
  return n;
}

// ---- one element, one way of drawing it, the exact primitives --------------------------------

struct DrawCase {
  // Names the case in the failure message, since the rows of the table have no test names of their
  // own.
  const char* what;
  // Runs the drawing when the test runs, not when the table is built, so each case can create its
  // own elements as locals and drop them once they are drawn.
  std::function<void(platform::IDrawContext&)> draw;
  // The complete output in drawing order; an empty list states that the case must draw nothing at
  // all.
  std::vector<std::string> expected;
};

// One instance is run for each row of the table below, with a fresh recording context each time,
// so no row sees pens or text attributes left by another.
class ElementDrawing : public ::testing::TestWithParam<DrawCase> {};

TEST_P(ElementDrawing, DrawsExactlyThesePrimitives) {
  const DrawCase& c = GetParam();
  RecordingDrawContext dc;
  c.draw(dc);
  // Whole lists are compared, so an extra primitive fails the case just as a missing or misplaced
  // one does. The full dump is printed too, to let the difference be read off directly.
  EXPECT_EQ(Lines(dc), c.expected) << c.what << "\n" << dc.Dump();
  // Pens, brushes, fonts and alignment are selected back (text colour and background mode are
  // checked where a drawing leaves them).
  EXPECT_EQ(dc.State().pen, platform::DrawState{}.pen) << c.what;
  // These checks compare with a default state because the context starts in it. A drawing that
  // selects its own brush, font or alignment and forgets to select the old one back fails here
  // even if its primitives are right.
  EXPECT_EQ(dc.State().brush, platform::DrawState{}.brush) << c.what;
  EXPECT_EQ(dc.State().font, platform::DrawState{}.font) << c.what;
  EXPECT_EQ(dc.State().textAlign, platform::DrawState{}.textAlign) << c.what;
  EXPECT_EQ(dc.State().arcDirection, platform::DrawState{}.arcDirection) << c.what;
}

// Shared by several rows and therefore const. At 10 m per pixel its centre is (100, 50), at 100 it
// is (10, 5), and the expected ellipses are these centres plus and minus the radius: 12 around
// (100, 50) gives (88,62) (112,38).
const CNode kNode7 = NodeAt(7, 1000, 500);

// The link only refers to the two nodes, so both must live at least as long as the link. Its
// direction picks the side of the node line it is drawn on: 2 puts an eastward link below, 1
// above, 0 on the line, and 3 draws nothing.
CLink LinkBetween(CNode& a, CNode& b, short direction) {
  CLink l;
  l.upstreamNode = &a;
  l.downstreamNode = &b;
  l.direction = direction;
  return l;
}

// Nodes the link cases point at; they outlive every case.
CNode gWest = NodeAt(1, 0, 0);
CNode gEast = NodeAt(2, 1000, 0);
CNode gNorth = NodeAt(3, 0, 1000);

// Its corners are (0, 0), (100, 0), (0, -7) and (100, -7), and its centre line runs at y = -3.5,
// which is drawn at -4 when the scale is 1. Rows that change a field take a copy, as the other
// rows rely on the default pen width and on there being no toll.
const CSegment kEastward = Straight({0, 0}, {100, 0}, 7);

CSegment WithSignalDevice() {
  // Static because the returned segment keeps a pointer to the device, which would dangle if the
  // device were a local of this function.
  static CControlDevice signal;
  signal.type = CControlDevice::kMultiPeriodSignal;
  signal.id = 4;
  CSegment s = Straight({0, 0}, {100, 0}, 7);
  // Having this device among the segment's devices is what adds the stop line in the outline
  // drawing. It runs across the downstream end from (100, 0) to (100, -7) with a pen 2 wide.
  s.devices.push_back(&signal);
  return s;
}

CZone SquareZone() {
  CZone z;
  z.id = 7;
  z.boundary = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
  // The label sits on a corner of the square, away from the origin, so that the box and text
  // coordinates show the scale: at 125 m per pixel it falls on (8, 8), at 10 on (100, 100).
  z.labelPoint = {1000, 1000};
  return z;
}

// The label height here is 40 tenths of a point at 125 m per pixel, and the box reaches 2 pixels
// each way from (8, 8), so the text is anchored at the box's top, y = 10. At 10 m per pixel the
// same rule would give 500 tenths, which is cut to 120, with a box reaching 6 pixels.
const char* const kLabel7Small = "Text (8,10) \"7\" font=\"Arial\"/40pt/10/w400 colour=0x00FFFF bk=transparent align=center/top";

// Every row gives a scale that brings out one rule or limit. To add one, divide the world points
// by the scale and round, but note that arrow heads are truncated instead: a link at y = -12 has
// its barbs at -10 and -13, unevenly spaced around the line. Where a drawing has a size limit,
// rows on either side of it show both outcomes, as with the lane dots at 6 and 6.5 m per pixel.
INSTANTIATE_TEST_SUITE_P(
    Table, ElementDrawing,
    ::testing::Values(
        DrawCase{"node at 100 m per pixel: radius 2, no label",
                 [](platform::IDrawContext& dc) { kNode7.Draw(dc, kOrigin, 100.0, false); },
                 {"Ellipse (8,7) (12,3) pen=solid/1/0x0000FF brush=0x0000FF"}},
        DrawCase{"selected node at 10 m per pixel: radius capped at 12, id label of 96 tenths",
                 [](platform::IDrawContext& dc) { kNode7.Draw(dc, kOrigin, 10.0, true); },
                 {"Ellipse (88,62) (112,38) pen=solid/1/0x00FFFF brush=0x0000FF",
                  "Text (100,54) \"7\" font=\"Arial\"/96pt/10/w400 colour=0x00FFFF bk=0xFFFFFF align=center/top"}},
        DrawCase{"node at 1000 m per pixel: radius raised to 1",
                 [](platform::IDrawContext& dc) { kNode7.Draw(dc, kOrigin, 1000.0, false); },
                 {"Ellipse (0,2) (2,0) pen=solid/1/0x0000FF brush=0x0000FF"}},
        DrawCase{"origin of the OD pair",
                 [](platform::IDrawContext& dc) { kNode7.DrawWithId(dc, kOrigin, 10.0, true); },
                 {"Ellipse (88,62) (112,38) pen=solid/1/0x00C8C8 brush=0x00C800",
                  "Text (100,54) \"O\" font=\"Arial\"/96pt/10/w400 colour=0x960000 bk=0xFFFFFF align=center/top"}},
        DrawCase{"destination of the OD pair, too small for its letter",
                 [](platform::IDrawContext& dc) { kNode7.DrawWithId(dc, kOrigin, 100.0, false); },
                 {"Ellipse (8,7) (12,3) pen=solid/1/0x00C8C8 brush=0xFFFF00"}},
        DrawCase{"node name two caps to the right, 16 high in SimSun, transparent",
                 [](platform::IDrawContext& dc) {
                   CNode n = kNode7;
                   // The name is held as double-byte text, and the four bytes must come out as the
                   // two characters in the expected record. They are written as escapes so that
                   // the encoding of the source file cannot alter them.
                   n.name = "\xC2\xB7\xCD\xF8";
                   n.DrawName(dc, kOrigin, 10.0, MakeRgb(155, 155, 155));
                 },
                 {"Text (102,50) \"路网\" font=\"宋体\"/h16/w400 colour=0x9B9B9B bk=transparent align=left/top"}},
        DrawCase{"node without a name", [](platform::IDrawContext& dc) { kNode7.DrawName(dc, kOrigin, 10.0, 0); }, {}},
        DrawCase{"eastward link, side 2: below the node line, arrow at the middle",
                 [](platform::IDrawContext& dc) { LinkBetween(gWest, gEast, 2).Draw(dc, kOrigin, 10.0); },
                 {"Line (0,-12) (100,-12) pen=solid/1/0xFF0000",
                  "Polygon alternate (50,-12) (42,-10) (42,-13) pen=solid/2/0xFF0000 brush=0xFF0000"}},
        DrawCase{"link on side 1: above the node line",
                 [](platform::IDrawContext& dc) { LinkBetween(gWest, gEast, 1).Draw(dc, kOrigin, 10.0); },
                 {"Line (0,12) (100,12) pen=solid/1/0xFF0000",
                  "Polygon alternate (50,12) (42,13) (42,10) pen=solid/2/0xFF0000 brush=0xFF0000"}},
        DrawCase{"link on side 0: on the node line",
                 [](platform::IDrawContext& dc) { LinkBetween(gWest, gEast, 0).Draw(dc, kOrigin, 10.0); },
                 {"Line (0,0) (100,0) pen=solid/1/0xFF0000",
                  "Polygon alternate (50,0) (42,1) (42,-1) pen=solid/2/0xFF0000 brush=0xFF0000"}},
        DrawCase{"link with no side to be drawn on",
                 [](platform::IDrawContext& dc) { LinkBetween(gWest, gEast, 3).Draw(dc, kOrigin, 10.0); }, {}},
        DrawCase{"vertical link (slope -1e62) on side 1: moved r pixels along x",
                 [](platform::IDrawContext& dc) { LinkBetween(gWest, gNorth, 1).Draw(dc, kOrigin, 10.0); },
                 {"Line (12,0) (12,100) pen=solid/1/0xFF0000",
                  "Polygon alternate (12,50) (10,42) (13,42) pen=solid/2/0xFF0000 brush=0xFF0000"}},
        DrawCase{"segment mode 1: the left edge",
                 [](platform::IDrawContext& dc) { kEastward.Draw(dc, kOrigin, 1.0, CSegment::kDrawLeftEdge); },
                 {"Line (0,0) (100,0) pen=solid/1/0x003737"}},
        DrawCase{"segment mode 2: the right edge, square caps",
                 [](platform::IDrawContext& dc) { kEastward.Draw(dc, kOrigin, 1.0, CSegment::kDrawRightEdge); },
                 {"Line (0,-7) (100,-7) pen=solid/1/0x808080 square-cap"}},
        DrawCase{"segment mode 3: the centre line",
                 [](platform::IDrawContext& dc) { kEastward.Draw(dc, kOrigin, 1.0, CSegment::kDrawCentreLine); },
                 {"Line (0,-4) (100,-4) pen=solid/1/0x808080 square-cap"}},
        DrawCase{"segment mode 7: the right edge in red",
                 [](platform::IDrawContext& dc) { kEastward.Draw(dc, kOrigin, 1.0, CSegment::kDrawRightEdgeRed); },
                 {"Line (0,-7) (100,-7) pen=solid/1/0x0000FF square-cap"}},
        DrawCase{"segment in a mode nobody uses", [](platform::IDrawContext& dc) { kEastward.Draw(dc, kOrigin, 1.0, 5); },
                 {}},
        DrawCase{"arc: counterclockwise arc of its circle",
                 [](platform::IDrawContext& dc) { QuarterArc().Draw(dc, kOrigin, 1.0, CSegment::kDrawLeftEdge); },
                 {"Arc (-50,50) (50,-50) (50,0) (0,50) counterclockwise pen=solid/1/0x003737"}},
        DrawCase{"arc whose middle lies within 3 pixels of its ends: three-point polyline",
                 [](platform::IDrawContext& dc) { QuarterArc().Draw(dc, kOrigin, 20.0, CSegment::kDrawLeftEdge); },
                 {"Polyline (3,0) (2,2) (0,3) pen=solid/1/0x003737"}},
        DrawCase{"outline with right edge and the stop line of a signal device",
                 [](platform::IDrawContext& dc) { WithSignalDevice().DrawWithOutline(dc, kOrigin, 1.0, true); },
                 {"Line (0,0) (100,0) pen=solid/1/0x003737", "Line (0,-7) (100,-7) pen=solid/1/0x808080 square-cap",
                  "Line (100,0) (100,-7) pen=solid/2/0xFFFFFF square-cap"}},
        DrawCase{"outline without right edge or signal",
                 [](platform::IDrawContext& dc) { kEastward.DrawWithOutline(dc, kOrigin, 1.0, false); },
                 {"Line (0,0) (100,0) pen=solid/1/0x003737"}},
        DrawCase{"band: caps kept inside by trimming half the pen width at each end",
                 [](platform::IDrawContext& dc) {
                   CSegment s = kEastward;
                   // Half of this width, 2 pixels, is taken off each end, as a square cap extends
                   // the line by that much. The 100 pixel band is therefore drawn from 2 to 98 and
                   // still covers exactly the segment's length.
                   s.penWidth = 4;
                   s.DrawBand(dc, kOrigin, 1.0);
                 },
                 {"Line (2,-4) (98,-4) pen=solid/4/0x808080 square-cap"}},
        DrawCase{"band of a segment under two pixels long",
                 [](platform::IDrawContext& dc) { kEastward.DrawBand(dc, kOrigin, 60.0); }, {}},
        DrawCase{"toll mark 23 m from the downstream end",
                 [](platform::IDrawContext& dc) {
                   CSegment s = kEastward;
                   s.hasToll = 1;
                   s.DrawToll(dc, kOrigin, 1.0);
                 },
                 {"Bitmap 183 at (77,-4) extent 46x-24"}},
        DrawCase{"no toll, no mark", [](platform::IDrawContext& dc) { kEastward.DrawToll(dc, kOrigin, 1.0); }, {}},
        DrawCase{"handles of a straight segment: its four corners",
                 [](platform::IDrawContext& dc) { kEastward.DrawOutlineHandles(dc, kOrigin, 1.0, 5.0, 0xFF); },
                 {"Ellipse (-5,5) (5,-5) pen=solid/1/0x0000FF brush=null",
                  "Ellipse (95,5) (105,-5) pen=solid/1/0x0000FF brush=null",
                  "Ellipse (-5,-2) (5,-12) pen=solid/1/0x0000FF brush=null",
                  "Ellipse (95,-2) (105,-12) pen=solid/1/0x0000FF brush=null"}},
        DrawCase{"lane dots every 25 m from the downstream end at 6 m per pixel",
                 [](platform::IDrawContext& dc) { kEastward.DrawLaneDots(dc, kOrigin, 6.0, 0, false); },
                 {"Pixel (17,-1) 0xFF0000", "Pixel (12,-1) 0xFF0000", "Pixel (8,-1) 0xFF0000", "Pixel (4,-1) 0xFF0000"}},
        DrawCase{"no lane dots above 6 m per pixel",
                 [](platform::IDrawContext& dc) { kEastward.DrawLaneDots(dc, kOrigin, 6.5, 0, false); }, {}},
        DrawCase{"zone at 125 m per pixel: dashed boundary, 40-tenths label in a grey box",
                 [](platform::IDrawContext& dc) { SquareZone().DrawZone(dc, kOrigin, 125.0, false); },
                 {"Polyline (0,0) (8,0) (8,8) (0,8) pen=dash/1/0xC0C0C0", "Line (0,8) (0,0) pen=dash/1/0xC0C0C0",
                  "Rectangle (6,10) (10,6) pen=solid/1/0x808080 brush=0x808080", kLabel7Small}},
        DrawCase{"selected zone: solid boundary, 12-point label, red box",
                 [](platform::IDrawContext& dc) { SquareZone().DrawZone(dc, kOrigin, 10.0, true); },
                 {"Polyline (0,0) (100,0) (100,100) (0,100) pen=solid/1/0xC0C0C0",
                  "Line (0,100) (0,0) pen=solid/1/0xC0C0C0",
                  "Rectangle (94,106) (106,94) pen=solid/1/0x0000FF brush=0x808080",
                  "Text (100,106) \"7\" font=\"Arial\"/120pt/10/w400 colour=0x00FFFF bk=transparent align=center/top"}},
        DrawCase{"zone label font cut at 120 tenths (500 computed at 10 m per pixel)",
                 [](platform::IDrawContext& dc) {
                   CZone z = SquareZone();
                   // Without boundary points the outline is left out but the label box and text
                   // are still drawn, which leaves the row with the font limit alone.
                   z.boundary.clear();
                   z.DrawZone(dc, kOrigin, 10.0, false);
                 },
                 {"Rectangle (94,106) (106,94) pen=solid/1/0x808080 brush=0x808080",
                  "Text (100,106) \"7\" font=\"Arial\"/120pt/10/w400 colour=0x00FFFF bk=transparent align=center/top"}},
        DrawCase{"desire line of size 49 at 10 m per pixel: 4 pixels wide",
                 [](platform::IDrawContext& dc) {
                   CZone a = SquareZone(), b = SquareZone();
                   // Only the label points matter to a desire line: it runs from (1000, 1000) to
                   // (3000, 1000), which is (100, 100) to (300, 100) on the device. The size 49 is
                   // divided by 10 without rounding up, giving a pen 4 wide.
                   b.labelPoint = {3000, 1000};
                   a.DrawDesireLine(&b, dc, kOrigin, 10.0, 49, 0x00FF00);
                 },
                 {"Line (100,100) (300,100) pen=solid/4/0x00FF00"}},
        DrawCase{"desire line of size 9: the thinnest line",
                 [](platform::IDrawContext& dc) {
                   CZone a = SquareZone();
                   // From a zone to itself the line has no length but is still recorded. Size 9
                   // comes to a pen width of 0, which is a valid pen and the thinnest one, not a
                   // reason to skip the line.
                   a.DrawDesireLine(&a, dc, kOrigin, 10.0, 9, 0x00FF00);
                 },
                 {"Line (100,100) (100,100) pen=solid/0/0x00FF00"}},
        DrawCase{"sensor at 0.5 of a 150 m segment: its 15 m zone upstream of the point",
                 [](platform::IDrawContext& dc) {
                   CSegment s = Straight({0, 0}, {150, 0}, 12);
                   CSensor sensor;
                   sensor.segment = &s;
                   // Half of 150 m puts the sensor at x = 75, and its zone reaches 15 m back
                   // towards the start, to x = 60. With no lane set, the outline spans the full 12
                   // m width and returns to its first point to close the shape.
                   sensor.position = 0.5;
                   sensor.Draw(dc, kOrigin, 1.0);
                 },
                 {"Polyline (75,0) (75,-12) (60,-12) (60,0) (75,0) pen=solid/1/0xCA3E3E"}},
        DrawCase{"lane sensor: between the lane's boundaries",
                 [](platform::IDrawContext& dc) {
                   CSegment s = Straight({0, 0}, {150, 0}, 12);
                   CLane lane;
                   // Lane positions count from the right edge, so position 2 is the leftmost of
                   // three lanes. The zone then covers only y = 0 to -4 in place of the whole
                   // width.
                   lane.position = 2;
                   CSensor sensor;
                   sensor.segment = &s;
                   sensor.lane = &lane;
                   sensor.position = 0.5;
                   sensor.Draw(dc, kOrigin, 1.0);
                 },
                 {"Polyline (75,0) (75,-4) (60,-4) (60,0) (75,0) pen=solid/1/0xCA3E3E"}},
        DrawCase{"message sign, then selected; lane-use sign, then selected",
                 [](platform::IDrawContext& dc) {
                   CSegment s = kEastward;
                   CControlDevice d;
                   d.segment = &s;
                   // The sign is placed on the right edge, at (50, -7), and not on the centre
                   // line. Selection changes the bitmap only; the place and the extent stay the
                   // same.
                   d.position = 0.5;
                   d.Draw(dc, kOrigin, 1.0, false);
                   d.Draw(dc, kOrigin, 1.0, true);
                   // The bitmap and its extent are chosen from the type at each drawing, so
                   // changing the type on the same device is enough to get the lane-use sign.
                   d.type = CControlDevice::kLaneUseSign;
                   d.Draw(dc, kOrigin, 1.0, false);
                   d.Draw(dc, kOrigin, 1.0, true);
                 },
                 {"Bitmap 210 at (50,-7) extent 46x-24", "Bitmap 188 at (50,-7) extent 46x-24",
                  "Bitmap 184 at (50,-7) extent 14x-20", "Bitmap 228 at (50,-7) extent 14x-20"}},
        DrawCase{"signal controllers: at the node truncated to metres, at a segment's end centre, nowhere",
                 [](platform::IDrawContext& dc) {
                   // The fractions tell truncation from rounding: 1234.7 must give 1234, where
                   // rounding would give 1235.
                   CNode n = NodeAt(3, 1234.7, 99.2);
                   CSegment s = kEastward;
                   CSignalController c;
                   c.node = &n;
                   c.Draw(dc, kOrigin, 1.0);
                   // The reference is cleared before the segment is set so that the second drawing
                   // has the segment alone to go by. Once both are cleared the controller has no
                   // place and the third call adds no record.
                   c.node.Clear();
                   c.segment = &s;
                   c.Draw(dc, kOrigin, 1.0);
                   c.segment.Clear();
                   c.Draw(dc, kOrigin, 1.0);
                 },
                 {"Bitmap 184 at (1234,99) extent 14x-20", "Bitmap 184 at (100,-4) extent 14x-20"}},
        DrawCase{"arrow head: at most 15 per cent of the line, coordinates truncated",
                 [](platform::IDrawContext& dc) {
                   // The line is 80 pixels long, so 15 per cent gives a head 12 long and its base
                   // lies at 1740 - 12 = 1728. The angle is 15 degrees, so the barbs lie 12 *
                   // tan(15°) = 3.2 off the line, at -6.8 and -13.2, which truncate to -6 and -13.
                   CNetworkElement::DrawArrowHead({1660, -10}, {1740, -10}, 0.26179938333333336, dc, 0xFF0000);
                 },
                 {"Polygon alternate (1740,-10) (1728,-6) (1728,-13) pen=solid/2/0xFF0000 brush=0xFF0000"}}));

// The drawn line is kept in world coordinates, so the 12 pixel shift at 10 m per pixel is stored
// as -120 m. A shared revision moves on only when a drawing changes a stored line, which lets a
// reader of those lines tell whether its own data is still current.
TEST(ElementDrawing, LinkRecordsTheLineItDrewAndOnlyThen) {
  CLink link = LinkBetween(gWest, gEast, 2);
  RecordingDrawContext dc;
  link.Draw(dc, kOrigin, 10.0);
  EXPECT_DOUBLE_EQ(link.drawnLine.x1, 0.0);
  EXPECT_DOUBLE_EQ(link.drawnLine.y1, -120.0);
  EXPECT_DOUBLE_EQ(link.drawnLine.x2, 1000.0);
  EXPECT_DOUBLE_EQ(link.drawnLine.y2, -120.0);
  const std::uint64_t revision = CLink::DrawnLineRevision();
  link.Draw(dc, kOrigin, 10.0);  // the same line again: nothing new to tell
  EXPECT_EQ(CLink::DrawnLineRevision(), revision);
  link.direction = 3;
  // Side 3 draws nothing, so the stored line must stay the one last drawn, at -120, even though
  // the scale has changed too.
  link.Draw(dc, kOrigin, 5.0);
  EXPECT_DOUBLE_EQ(link.drawnLine.y1, -120.0);
  link.direction = 1;
  link.Draw(dc, kOrigin, 5.0);
  // Side 1 at 5 m per pixel gives a different line, so the revision must have grown. By how much
  // is left open.
  EXPECT_GT(CLink::DrawnLineRevision(), revision);
}

// Pins down which text attributes survive a drawing. A node's label leaves its text colour behind,
// while a zone puts the text colour back but leaves the background mode transparent. A drawing
// that follows in the same context starts from these values.
TEST(ElementDrawing, TextColourAndBackgroundModeAreLeftAsTheDrawingsAlwaysLeftThem) {
  RecordingDrawContext dc;
  kNode7.Draw(dc, kOrigin, 10.0, false);
  EXPECT_EQ(dc.State().textColour, 0x00FFFFu);  // the id label's colour
  RecordingDrawContext small;
  kNode7.Draw(small, kOrigin, 100.0, false);
  EXPECT_EQ(Restorable(small.State()), platform::DrawState{});  // no label, nothing left
  RecordingDrawContext zone;
  SquareZone().DrawZone(zone, kOrigin, 10.0, false);
  EXPECT_EQ(zone.State().backgroundMode, platform::BackgroundMode::Transparent);
  EXPECT_EQ(zone.State().textColour, 0u);
}

TEST(ElementDrawing, QueueBandCoversOneLaneFromTheDownstreamEnd) {
  CSegment s = Straight({0, 0}, {100, 0}, 12);
  s.laneCount = 3;
  s.penWidth = 1;
  RecordingDrawContext dc;
  // Half of the 100 m length is covered, from x = 50 to the downstream end. The upstream end is
  // drawn one pixel in, at 51, and y = -2 is the middle of the 4 m lane.
  s.DrawQueue(dc, kOrigin, 1.0, 2, 0.5);  // lane 2 lies between 0 and 4 m from the left edge
  EXPECT_EQ(Lines(dc), (std::vector<std::string>{"Line (51,-2) (100,-2) pen=solid/1/0x808080 square-cap"}))
      << dc.Dump();
  dc.Clear();
  // A negative share draws nothing, and neither does a lane number equal to the lane count: with
  // three lanes the valid numbers are 0 to 2.
  s.DrawQueue(dc, kOrigin, 1.0, 0, -0.1);
  s.DrawQueue(dc, kOrigin, 1.0, 3, 0.5);  // no such lane
  EXPECT_TRUE(dc.Records().empty());
  // The share is limited to 1, so the band starts at the segment's beginning and not 600 m before
  // it. Lane 0 is the rightmost, between 8 and 12 m from the left edge, hence y = -10.
  s.DrawQueue(dc, kOrigin, 1.0, 0, 7.0);  // beyond the start counts as the whole length
  EXPECT_EQ(Lines(dc), (std::vector<std::string>{"Line (1,-10) (100,-10) pen=solid/1/0x808080 square-cap"}))
      << dc.Dump();
}

TEST(ElementDrawing, StateBandAlongTheRightEdge) {
  CSegment s = Straight({0, 0}, {100, 0}, 12);
  RecordingDrawContext dc;
  // The last argument is the band's width in metres. A 4 m band lying inside the right edge at -12
  // has its middle at -12 + 4 / 2 = -10, where the line is drawn.
  s.DrawState(dc, kOrigin, 1.0, 4.0);
  EXPECT_EQ(Lines(dc), (std::vector<std::string>{"Line (1,-10) (100,-10) pen=solid/1/0x808080 square-cap"}))
      << dc.Dump();
}

TEST(ElementDrawing, ArcHandlesIncludeTheMiddlePoints) {
  RecordingDrawContext dc;
  QuarterArc().DrawOutlineHandles(dc, kOrigin, 1.0, 2.0, 0xFF);
  // Four corners plus the middle points of the left and right edges; a straight segment has only
  // the four corners.
  EXPECT_EQ(Count(dc, DrawRecord::Kind::Ellipse), 6);
  dc.Clear();
  // Handle numbers run from 0 to 5, so 6 is the first one out of range and must be ignored.
  QuarterArc().DrawOutlineHandle(dc, kOrigin, 1.0, 6, 2.0, 0xFF);
  EXPECT_TRUE(dc.Records().empty());
}

TEST(ElementDrawing, SegmentJointsOnlyWhereASegmentMeetsTheRectangle) {
  CSegment a = Straight({0, 0}, {100, 0}, 12, 1);
  CSegment b = Straight({100, 0}, {200, 0}, 12, 2);
  a.colour = 0x123456;
  CLink link;
  link.segments = {&a, &b};
  RecordingDrawContext dc;
  // The rectangle covers x from 150 to 250 and so meets only the second segment. The joint at x =
  // 100 lies outside it and is drawn all the same, because the test is made on the segments and
  // not on the joint itself.
  link.DrawSegmentJoints(dc, kOrigin, 1.0, true, CRect(150, 50, 250, -50));
  EXPECT_EQ(Lines(dc), (std::vector<std::string>{"Line (100,0) (100,0) pen=solid/1/0x003737",
                                                 "Line (100,-12) (100,-12) pen=solid/1/0x123456"}))
      << dc.Dump();
  dc.Clear();
  // With the flag off, the joint of the left edges is left out. The right one stays, in the colour
  // set on the upstream segment.
  link.DrawSegmentJoints(dc, kOrigin, 1.0, false, CRect(150, 50, 250, -50));
  EXPECT_EQ(Lines(dc), (std::vector<std::string>{"Line (100,-12) (100,-12) pen=solid/1/0x123456"}));
  dc.Clear();
  link.DrawSegmentJoints(dc, kOrigin, 1.0, true, CRect(500, 50, 600, -50));
  EXPECT_TRUE(dc.Records().empty());
}

TEST(ElementDrawing, LinkNameAThirdOfTheLastSegmentFromItsEnd) {
  CSegment s = Straight({0, 0}, {300, 0}, 12);
  CLink link;
  link.name = "A1";
  link.segments = {&s};
  RecordingDrawContext dc;
  // A third of 300 m back from the end puts the name at x = 300 - 100 = 200. Unlike the node's id
  // label, this drawing must leave the text colour and background mode as they were, which the
  // comparison with the default state checks.
  link.DrawName(dc, kOrigin, 1.0, 0x112233);
  EXPECT_EQ(Lines(dc), (std::vector<std::string>{
                           "Text (200,-12) \"A1\" font=\"宋体\"/h16/w400 colour=0x112233 bk=transparent align=left/top"}))
      << dc.Dump();
  EXPECT_EQ(Restorable(dc.State()), platform::DrawState{});
}

// ---- faults: nothing to draw on, no scale, references cleared --------------------------------

TEST(DrawingFaults, NothingIsDrawnAtAScaleThatIsNotPositive) {
  // Declared before the network so that it is set up first and destroyed last; the segments read
  // these settings.
  test_settings::ScopedUserSettings settings;
  CrossNetwork cross;
  // Not-a-number and infinity need testing on their own. A check for scale <= 0 is false for both,
  // so it would let them through to the division.
  for (const double scale : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()}) {
    RecordingDrawContext dc;
    CTrafficNetwork& net = cross.net;
    const CRect all(-5000, 5000, 5000, -5000);
    net.DrawNodes(dc, kOrigin, scale, all);
    net.DrawLinks(dc, kOrigin, scale, all);
    net.DrawSegments(dc, kOrigin, scale);
    net.DrawSensors(dc, kOrigin, scale);
    net.DrawControlDevices(dc, kOrigin, scale);
    net.DrawSignalControllers(dc, kOrigin, scale);
    net.DrawZones(dc, kOrigin, scale);
    net.DrawLaneConnections(dc, kOrigin, scale);
    net.DrawTurnProhibitors(dc, kOrigin, scale);
    net.DrawSegmentMovements(*cross.mainUp->GetLastSegment(), dc, kOrigin, scale);
    // A link that is not drawn must not record a line either, or later picks would work on
    // coordinates computed from an unusable scale.
    const CLink::CDrawnLine before = cross.mainUp->drawnLine;
    for (CLink& l : net.links) l.Draw(dc, kOrigin, scale);
    EXPECT_EQ(cross.mainUp->drawnLine.x1, before.x1);
    for (CNode& n : net.nodes) {
      // A name, and further down a toll mark, are set so that these routines have something they
      // could draw. Otherwise an empty recording would prove nothing about the scale.
      n.name = "N";
      n.Draw(dc, kOrigin, scale, true);
      n.DrawName(dc, kOrigin, scale, 0);
      n.DrawWithId(dc, kOrigin, scale, true);
    }
    for (CSegment& s : net.segments) {
      s.hasToll = 1;
      for (int mode : {1, 2, 3, 7}) s.Draw(dc, kOrigin, scale, mode);
      s.DrawWithOutline(dc, kOrigin, scale, true);
      s.DrawBand(dc, kOrigin, scale);
      s.DrawState(dc, kOrigin, scale, 3.0);
      s.DrawQueue(dc, kOrigin, scale, 0, 0.5);
      s.DrawToll(dc, kOrigin, scale);
      s.DrawOutlineHandles(dc, kOrigin, scale, 3.0, 0);
      s.DrawLaneDots(dc, kOrigin, scale, 0, true);
    }
    EXPECT_TRUE(dc.Records().empty()) << "scale " << scale << "\n" << dc.Dump();
    // Returning early must not leave a pen, font or text attribute selected, so the state is
    // compared as well as the records.
    EXPECT_EQ(Restorable(dc.State()), platform::DrawState{});
  }
}

TEST(DrawingFaults, ElementsWithoutGeometryOrWithClearedReferencesDrawNothingAndHitNothing) {
  RecordingDrawContext dc;
  // A zero length would be a divisor when a position along the segment is worked out, so the
  // drawings that place something along it must stop first. Hit tests on elements attached to it
  // must also answer false.
  CSegment empty;  // all edge points at the origin: no length
  empty.hasToll = 1;
  empty.DrawBand(dc, kOrigin, 1.0);
  empty.DrawToll(dc, kOrigin, 1.0);
  empty.DrawQueue(dc, kOrigin, 1.0, 0, 0.5);
  empty.DrawLaneDots(dc, kOrigin, 1.0, 0, false);
  CSensor onEmpty;
  onEmpty.segment = &empty;
  onEmpty.Draw(dc, kOrigin, 1.0);
  EXPECT_FALSE(onEmpty.HitTest({0, 0}));

  // A deleted segment leaves its sensor with an empty reference. Drawing and hit testing have to
  // check it each time, as the sensor itself may still exist.
  CSensor orphan;  // its segment was deleted
  orphan.Draw(dc, kOrigin, 1.0);
  EXPECT_FALSE(orphan.HitTest({0, 0}));
  CControlDevice device;
  device.Draw(dc, kOrigin, 1.0, false);
  EXPECT_FALSE(device.HitTest({0, 0}, kOrigin, 1.0));
  CLane lane;
  EXPECT_FALSE(lane.HitTest({0, 0}));
  CSignalController controller;
  controller.Draw(dc, kOrigin, 1.0);
  CZone zone = SquareZone();
  zone.DrawDesireLine(nullptr, dc, kOrigin, 1.0, 50, 0);
  CLink noNodes;
  noNodes.Draw(dc, kOrigin, 1.0);
  CLink noSegments = LinkBetween(gWest, gEast, 2);
  noSegments.name = "x";
  noSegments.DrawName(dc, kOrigin, 1.0, 0);
  noSegments.DrawSegmentJoints(dc, kOrigin, 1.0, true, CRect(-10, 10, 10, -10));
  EXPECT_TRUE(dc.Records().empty()) << dc.Dump();

  // A segment without geometry still draws its (degenerate) edges: nothing to divide by there.
  empty.Draw(dc, kOrigin, 1.0, CSegment::kDrawLeftEdge);
  // A line from a point to itself is recorded, so the edge drawing does not filter by length.
  EXPECT_EQ(Lines(dc), (std::vector<std::string>{"Line (0,0) (0,0) pen=solid/1/0x003737"}));
}

// ---- the network's drawings --------------------------------------------------------------

class NetworkDrawing : public ::testing::Test {
 protected:
  // Comes first among the members because they are built in this order and destroyed in reverse:
  // the settings are in place before the network is created and are still there when it is torn
  // down.
  test_settings::ScopedUserSettings settings;
  CrossNetwork cross;
  CTrafficNetwork& net = cross.net;
  RecordingDrawContext dc;
  // Given as left, top, right, bottom with the top above the bottom, as y grows upwards in world
  // coordinates. It is wide enough to take in the whole test network.
  const CRect all{-5000, 5000, 5000, -5000};
};

TEST_F(NetworkDrawing, NodeAreasAreWorkedOutOnceThenRedrawnFromTheStoredLines) {
  CNode* centre = cross.centre;
  ASSERT_TRUE(centre->turnLinesDirty);
  // The first drawing works the lines out, stores them in the network and clears the dirty mark.
  // Later drawings read the stored lines until something marks the node dirty again.
  net.DrawNodes(dc, kOrigin, 1.0, all);
  const auto storedLines = [&](const CNode* n) {
    std::vector<CNodeTurnLinePosition> stored;
    net.GetNodeTurnLines(n->id, stored);
    return stored.size();
  };
  // The cross: eight links, four roads: a line between each pair of neighbouring roads, none
  // between the two directions of one road. The ramp merge: three one-way links, three lines.
  EXPECT_FALSE(centre->turnLinesDirty);
  EXPECT_FALSE(cross.merge->turnLinesDirty);
  EXPECT_EQ(storedLines(centre), 4u);
  EXPECT_EQ(storedLines(cross.merge), 3u);
  EXPECT_EQ(Count(dc, DrawRecord::Kind::Line), 7) << dc.Dump();
  EXPECT_EQ(net.nodeTurnLines.size(), 7u);
  // A node with no area stays marked, so it is considered again at each drawing. A cleared mark
  // therefore means that lines were worked out, not merely that the node was visited.
  for (CNode* outer : cross.outer) EXPECT_TRUE(outer->turnLinesDirty);  // two links: a road passing through

  // Multisets are compared because the redrawing may take the lines in another order. Duplicates
  // still count, so a line drawn twice would be noticed.
  std::multiset<std::string> first;
  for (const std::string& l : Lines(dc)) first.insert(l);
  dc.Clear();
  net.DrawNodes(dc, kOrigin, 1.0, all);
  std::multiset<std::string> again;
  for (const std::string& l : Lines(dc)) again.insert(l);
  EXPECT_EQ(again, first);
  EXPECT_EQ(net.nodeTurnLines.size(), 7u);  // nothing recorded twice

  dc.Clear();
  net.DrawNodes(dc, kOrigin, 1.0, CRect(100, 100, 200, 50));  // both nodes lie outside
  EXPECT_TRUE(dc.Records().empty());
  dc.Clear();
  // A rectangle of no size still contains the centre node at (0, 0), since nodes on the bounds
  // count as inside. Only that node's four lines appear.
  net.DrawNodes(dc, kOrigin, 1.0, CRect(0, 0, 0, 0));  // bounds included: the centre
  EXPECT_EQ(Count(dc, DrawRecord::Kind::Line), 4);
}

TEST_F(NetworkDrawing, ThreeLinksOfWhichTwoAreOneRoadAreNoIntersection) {
  CNode* a = test_net::NewNode(net, 3000, 0);
  CNode* b = test_net::NewNode(net, 3400, 0);
  CNode* c = test_net::NewNode(net, 3000, 400);
  CLink* ab = test_net::NewLink(net, a, b);
  CLink* ba = test_net::NewLink(net, b, a);
  CLink* ca = test_net::NewLink(net, c, a);
  test_net::NewSegment(net, ab, {3020, 0}, {3380, 0});
  test_net::NewSegment(net, ba, {3380, 0}, {3020, 0});
  test_net::NewSegment(net, ca, {3000, 380}, {3000, 20});
  // Run after all three links and their segments exist, so that each direction of the road between
  // the first two nodes can find the other. Paired up, the three links make only two roads, which
  // is too few for an area.
  for (CLink* l : {ab, ba, ca}) l->UpdateReverseLink();
  net.DrawNodeArea(*a, dc, kOrigin, 1.0, all);
  EXPECT_TRUE(dc.Records().empty());
  EXPECT_TRUE(a->turnLinesDirty);  // asked again at the next painting
  std::vector<CNodeTurnLinePosition> stored;
  net.GetNodeTurnLines(a->id, stored);
  EXPECT_TRUE(stored.empty());
}

TEST_F(NetworkDrawing, LaneConnectionsInsideLinksOnlyUnlessAskedForTheirLanes) {
  net.DrawLaneConnections(dc, kOrigin, 1.0);
  // Only the two-segment freeway link has connections inside a link: three lanes, one each.
  EXPECT_EQ(Count(dc, DrawRecord::Kind::Line), 3) << dc.Dump();
  // Each connection is made of one line, one arrow head and two dots, so three lanes give 3 lines,
  // 3 polygons and 6 ellipses.
  EXPECT_EQ(Count(dc, DrawRecord::Kind::Polygon), 3);
  EXPECT_EQ(Count(dc, DrawRecord::Kind::Ellipse), 6);
  const std::vector<std::string> lines = Lines(dc);
  // Lane 0 of the first segment into lane 0 of the second, 40 m short of the joint on each side.
  EXPECT_EQ(lines[0], "Line (1660,-10) (1740,-10) pen=solid/1/0xFF0000");
  EXPECT_EQ(lines[1], "Polygon alternate (1740,-10) (1728,-6) (1728,-13) pen=solid/2/0xFF0000 brush=0xFF0000");
  EXPECT_EQ(lines[2], "Ellipse (1656,-6) (1664,-14) pen=solid/1/0x00FF00 brush=0x00FF00");
  EXPECT_EQ(lines[3], "Ellipse (1736,-6) (1744,-14) pen=solid/1/0x00FF00 brush=0x00FF00");
  EXPECT_EQ(Restorable(dc.State()), platform::DrawState{});

  dc.Clear();
  const CSegment* south = cross.inbound[CrossNetwork::kSouth]->GetLastSegment();
  // Asked for given lanes, the drawing includes connections that cross a node into another link,
  // which the network-wide drawing leaves out. The expected number is summed from the lanes' own
  // lists.
  net.DrawLaneConnectionsOf(south->lanes, dc, kOrigin, 1.0);
  int connections = 0;
  for (const CLaneRef& lane : south->lanes) connections += static_cast<int>(lane->downstreamLanes.size());
  // Guards the comparison below, which would also hold if there were no connections and nothing
  // had been drawn.
  EXPECT_GT(connections, 0);
  EXPECT_EQ(Count(dc, DrawRecord::Kind::Line), connections);  // across the node, 80 m into the next link
}

TEST_F(NetworkDrawing, TurnProhibitionRedArrowMarkedWithAnX) {
  // The mark stands at the middle of the arrow's line: (6 - 60) / 2 = -27 on both axes. Its record
  // shows an empty font name because the drawing selects no font and uses whatever the context
  // holds.
  net.DrawTurnProhibitors(dc, kOrigin, 1.0);
  EXPECT_EQ(Lines(dc),
            (std::vector<std::string>{
                "Line (6,-60) (-60,6) pen=solid/2/0x0000FF",
                "Polygon alternate (-60,6) (-52,-6) (-47,-1) pen=solid/2/0x0000FF brush=0x0000FF",
                "Text (-27,-27) \"x\" font=\"\"/0pt/10/w400 colour=0x0000FF bk=0x000000 align=left/top"}))
      << dc.Dump();
  EXPECT_EQ(Restorable(dc.State()), platform::DrawState{});
  // A prohibition whose link is gone is passed over.
  net.turnProhibitors.front().toLink.Clear();
  dc.Clear();
  net.DrawTurnProhibitors(dc, kOrigin, 1.0);
  EXPECT_TRUE(dc.Records().empty());
}

TEST_F(NetworkDrawing, TurnMovementsEndInsideTheDownstreamSegment) {
  CLink linkA, linkB;
  linkA.id = 1;
  linkB.id = 2;
  CSegment up = Straight({0, 0}, {100, 0}, 12, 1);
  CSegment sameLink = Straight({100, 0}, {300, 0}, 12, 2);
  up.link = &linkA;
  sameLink.link = &linkA;
  // Within one link the line runs to the middle of the next segment, which spans 100 to 300, so it
  // ends at 200. Between links the end depends on the next segment's width instead.
  net.DrawTurnMovement(up, sameLink, 0xFF0000, dc, kOrigin, 1.0);
  ASSERT_GE(dc.Records().size(), 2u);
  EXPECT_EQ(Lines(dc)[0], "Line (100,-6) (200,-6) pen=solid/3/0xFF0000");  // the middle of the next segment

  // Into another link whose start centre lies 5 m away: twice its width (24 m) into it...
  CSegment near = Straight({105, 0}, {205, 0}, 12, 3);
  near.link = &linkB;
  dc.Clear();
  // Twice the 12 m width is 24 m, measured from the start centre at x = 105, so the line ends at
  // 129.
  net.DrawTurnMovement(up, near, 0xFF0000, dc, kOrigin, 1.0);
  EXPECT_EQ(Lines(dc)[0], "Line (100,-6) (129,-6) pen=solid/3/0xFF0000");
  // ...or to its downstream end when it is shorter than that.
  CSegment shortNear = Straight({105, 0}, {125, 0}, 12, 4);
  shortNear.link = &linkB;
  dc.Clear();
  // This segment is 20 m long, less than the 24 m wanted, so the end is held at its downstream
  // end, x = 125, and does not overshoot it.
  net.DrawTurnMovement(up, shortNear, 0xFF0000, dc, kOrigin, 1.0);
  EXPECT_EQ(Lines(dc)[0], "Line (100,-6) (125,-6) pen=solid/3/0xFF0000");
  EXPECT_EQ(Restorable(dc.State()), platform::DrawState{});

  // The same lines answer the movement pick within 2 m.
  EXPECT_TRUE(up.IsPointNearMovementTo(near, {120, -6}));
  // The line runs along y = -6 from x = 100 to 129. This point is 1 m off it and is picked; the
  // next is 3 m off, and the last lies on the line's extension but 6 m past its end, so both are
  // refused.
  EXPECT_TRUE(up.IsPointNearMovementTo(near, {120, -7}));
  EXPECT_FALSE(up.IsPointNearMovementTo(near, {120, -9}));
  EXPECT_FALSE(up.IsPointNearMovementTo(near, {135, -6}));
}

TEST_F(NetworkDrawing, SegmentMovementsIntoEachDownstreamSegment) {
  net.DrawSegmentMovements(*cross.mainDown->GetFirstSegment(), dc, kOrigin, 1.0);
  EXPECT_EQ(Count(dc, DrawRecord::Kind::Line), 1);  // into the second freeway segment
  dc.Clear();
  net.DrawSegmentMovements(*cross.inbound[CrossNetwork::kSouth]->GetLastSegment(), dc, kOrigin, 1.0);
  EXPECT_EQ(Count(dc, DrawRecord::Kind::Line), 2);  // north and east: the left turn is prohibited
}

TEST_F(NetworkDrawing, GisPolylinesOfTwoOrMorePoints) {
  // The second polyline has a single point and must add nothing. The first has three points and
  // gives two separate lines, not one polyline record.
  net.gisPolylines = {{{0, 0}, {10, 0}, {10, 10}}, {{50, 50}}};
  net.DrawGisPolylines(dc, kOrigin, 1.0);
  EXPECT_EQ(Lines(dc), (std::vector<std::string>{"Line (0,0) (10,0) pen=solid/1/0xFF0000",
                                                 "Line (10,0) (10,10) pen=solid/1/0xFF0000"}));
}

// Stands in for the OD demand and hands back the same flows whatever interval is asked for, so the
// test alone decides which pairs exist and how large they are.
class FixedDemand : public IOdDemandAccess {
 public:
  std::map<std::pair<int, int>, double> flows;
  std::string InputDirectory() const override { return {}; }
  std::string TmpDirectory() const override { return {}; }
  void GetNormalisedOdFlows(const CTimeInterval&, std::map<std::pair<int, int>, double>& out) const override {
    out = flows;
  }
};

TEST_F(NetworkDrawing, DesireLinesBetweenExistingZonesSizedByTheirShare) {
  const CTimeInterval interval(0, 900);
  // The network accepts having no demand attached, so this call must return quietly before any
  // flow is read.
  net.DrawOdDesireLines(interval, dc, kOrigin, 10.0);
  EXPECT_TRUE(dc.Records().empty());  // no OD demand attached: nothing, and no complaint

  cross.westZone->labelPoint = {-400, 0};
  cross.freewayZone->labelPoint = {1000, 0};
  FixedDemand demand;
  // The two flows between the zones differ by a factor of 100, which shows in the pens: 5 wide for
  // 1.0 and 0 for 0.01. The third goes to zone 99, which does not exist, and must be skipped
  // without drawing a line.
  demand.flows = {{{cross.westZone->id, cross.freewayZone->id}, 1.0},
                  {{cross.freewayZone->id, cross.westZone->id}, 0.01},
                  {{cross.westZone->id, 99}, 1.0}};
  net.SetOdDemand(&demand);
  net.DrawOdDesireLines(interval, dc, kOrigin, 10.0);
  EXPECT_EQ(Lines(dc), (std::vector<std::string>{"Line (-40,0) (100,0) pen=solid/5/0x00FF00",
                                                 "Line (100,0) (-40,0) pen=solid/0/0x00FF00"}))
      << dc.Dump();
  // The demand is a local of this test while the network belongs to the fixture and outlives it.
  // Detaching it keeps the network from holding a pointer to a destroyed object.
  net.SetOdDemand(nullptr);
}

TEST_F(NetworkDrawing, ElementPassesDrawEveryElementInListOrder) {
  net.DrawSensors(dc, kOrigin, 1.0);
  EXPECT_EQ(Count(dc, DrawRecord::Kind::Polyline), static_cast<int>(net.sensors.size()));
  dc.Clear();
  net.DrawControlDevices(dc, kOrigin, 1.0);
  ASSERT_EQ(dc.Records().size(), 1u);
  EXPECT_EQ(dc.Records()[0].resourceId, 184);  // the ramp's multi-period signal
  dc.Clear();
  net.DrawSignalControllers(dc, kOrigin, 1.0);
  EXPECT_EQ(Count(dc, DrawRecord::Kind::Bitmap), 2);
  dc.Clear();
  net.DrawZones(dc, kOrigin, 1.0);
  EXPECT_EQ(Count(dc, DrawRecord::Kind::Text), 2);
  dc.Clear();
  // This pass draws toll marks only; outlines have a call of their own. That is why a network full
  // of segments records nothing until one of them has a toll.
  net.DrawSegments(dc, kOrigin, 1.0);
  EXPECT_TRUE(dc.Records().empty());  // no toll station
  cross.mainDown->GetLastSegment()->hasToll = 1;
  net.DrawSegments(dc, kOrigin, 1.0);
  EXPECT_EQ(Count(dc, DrawRecord::Kind::Bitmap), 1);
  dc.Clear();
  // This pass draws the joints inside links. Only the freeway has two segments in one link, and
  // they meet exactly at x = 1700, so both joint lines have no length but are still recorded.
  net.DrawLinks(dc, kOrigin, 1.0, all);
  EXPECT_EQ(Lines(dc), (std::vector<std::string>{"Line (1700,0) (1700,0) pen=solid/1/0x003737",
                                                 "Line (1700,-12) (1700,-12) pen=solid/1/0x808080"}))
      << dc.Dump();
  dc.Clear();
  net.DrawLinks(dc, kOrigin, 1.0, CRect(-100, 100, 100, -100));  // the freeway lies outside
  EXPECT_TRUE(dc.Records().empty());
}

TEST_F(NetworkDrawing, HighlightThenResetTheSegmentDisplay) {
  // Arterials and freeways get different colours so that the reset can be seen to choose by
  // segment type. With equal values a mix-up of the two would go unnoticed.
  SingletonPtr<UserDefinedSettings>::Instance().DefaultArterialColor.value = 0x00AA00;
  SingletonPtr<UserDefinedSettings>::Instance().DefaultFreewayColor.value = 0x0000BB;
  // An empty list highlights nothing and sets each pen width to 1, which gives the next call a
  // known start.
  net.HighlightLinks({}, 0x00FF00);
  for (const CSegment& s : net.segments) EXPECT_EQ(s.penWidth, 1);
  // The id 12345 belongs to no link and must be passed over without stopping the highlighting of
  // the ids after it.
  net.HighlightLinks({cross.mainDown->id, 12345, cross.ramp->id}, 0x00FF00);
  for (const CSegment& s : net.segments) {
    const bool lit = s.link == cross.mainDown || s.link == cross.ramp;
    EXPECT_EQ(s.penWidth, lit ? 2 : 1);
    if (lit) {
      EXPECT_EQ(s.colour, 0x00FF00u);
    }
  }
  net.ResetSegmentDisplay();
  for (const CSegment& s : net.segments) {
    EXPECT_EQ(s.penWidth, 1);
    // A fresh segment of the same type shows what colour the type alone gives, so the check covers
    // every type in the network without a table of colours here.
    CSegment probe;
    probe.trafficAttr.type = s.trafficAttr.type;
    probe.ApplyTypeColour();
    EXPECT_EQ(s.colour, probe.colour);
  }
  EXPECT_EQ(cross.mainUp->GetFirstSegment()->colour, 0x0000BBu);         // freeway (type 0)
  EXPECT_EQ(cross.inbound[0]->GetFirstSegment()->colour, 0x00AA00u);     // urban corridor (type 5)
  // The settings object is shared by the whole process, so both colours are set to grey again for
  // the tests that follow. The checks above are of the kind that lets the test go on after a
  // failure, so these lines are still reached.
  SingletonPtr<UserDefinedSettings>::Instance().DefaultArterialColor.value = 0x808080;
  SingletonPtr<UserDefinedSettings>::Instance().DefaultFreewayColor.value = 0x808080;
}

TEST_F(NetworkDrawing, BatchDrawingsDrawWhatTheElementsDrawOneByOne) {
  std::vector<CSegment*> segments;
  for (CSegment& s : net.segments) segments.push_back(&s);
  std::vector<CLink*> links;
  for (CLink& l : net.links) links.push_back(&l);
  std::vector<CNode*> nodes;
  for (CNode& n : net.nodes) nodes.push_back(&n);
  RecordingDrawContext one;
  // The three loops run in the same order as the batch calls below. The dumps are compared as
  // whole texts, so the batch versions must keep the element order and the pens and brushes of
  // each primitive too.
  for (CSegment* s : segments) s->DrawWithOutline(one, kOrigin, 2.0, true);
  for (CLink* l : links) l->Draw(one, kOrigin, 2.0);
  for (CNode* n : nodes) n->Draw(one, kOrigin, 2.0, false);
  net.DrawSegmentOutlines(segments, dc, kOrigin, 2.0, true);
  net.DrawLinkLines(links, dc, kOrigin, 2.0);
  net.DrawNodeCircles(nodes, dc, kOrigin, 2.0);
  EXPECT_EQ(dc.Dump(), one.Dump());
  // Ensures that the equality above was not reached with two empty or nearly empty recordings.
  EXPECT_GT(dc.Records().size(), 50u);
}

TEST_F(NetworkDrawing, NodeAreaSkipsClearedLinksAndLinksWithoutSegments) {
  CNode* centre = cross.centre;
  // Adds an empty reference, as a deleted link would leave, among the real ones. Together with the
  // link without segments it gives the area two entries that offer no end points to draw between.
  centre->inLinks.push_back(CLinkRef());
  CNode* lonely = test_net::NewNode(net, 0, 800);
  CLink* bare = test_net::NewLink(net, lonely, centre);  // no segment
  (void)bare;
  net.DrawNodes(dc, kOrigin, 1.0, all);
  // The area must still be completed from the remaining links: the mark is cleared and lines are
  // drawn, so neither entry may make the whole node be given up.
  EXPECT_FALSE(centre->turnLinesDirty);
  EXPECT_GT(Count(dc, DrawRecord::Kind::Line), 0);
}

}  // namespace
