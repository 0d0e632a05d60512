/*
 * Draws a stored simulation picture on a device context and passes segment colours to the view's
 * drawing state. Data runs from the picture's lists through an element lookup, which uses the
 * stored pointers at an unchanged network revision and ids otherwise, then through a unit
 * conversion to a colour, a band or a polygon. Routines that set measures call Follow on the state
 * first. The methods leave the picture itself unchanged, so one picture can be drawn repeatedly.
 */
#include "supply/SimulationPicture.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/TextTokens.h"
#include "network/Lane.h"
#include "network/NetworkElement.h"
#include "network/Segment.h"
#include "network/TrafficNetwork.h"
#include "network/draw/DrawSupport.h"
#include "network/draw/NetworkDrawState.h"
#include "platform/DrawContext.h"
#include "supply/SimulationColours.h"

namespace {

// Serves both as the shortest queue drawn, in metres, and as the tolerance for an incident
// position at a segment's end.
constexpr double kFloor = 1e-6;

// NaN fails the comparison and infinity fails isfinite, so a scale that passes can be used as a
// divisor.
bool IsUsableScale(double scale) { return scale > 0.0 && std::isfinite(scale); }

// Selects a solid pen and brush of one colour and puts the previous ones back when it goes.
class SolidFill {
 public:
  // The select calls return what was selected before, and the members keep that, not the new
  // colour.
  SolidFill(platform::IDrawContext& dc, COLORREF colour)
      : dc_(dc),
        pen_(dc.SelectPen(platform::Pen::Solid(1, colour))),
        brush_(dc.SelectBrush(platform::Brush::Solid(colour))) {}
  ~SolidFill() {
    dc_.SelectBrush(brush_);
    dc_.SelectPen(pen_);
  }
  // A copy would put the old pen and brush back a second time, possibly over a later selection.
  SolidFill(const SolidFill&) = delete;
  SolidFill& operator=(const SolidFill&) = delete;

 private:
  platform::IDrawContext& dc_;
  platform::Pen pen_;
  platform::Brush brush_;
};

}  // namespace

// A null taken pointer goes to the lookup by id even at an unchanged revision. The result can be
// null, so callers test it before use.
const CSegment* CSimulationPicture::SegmentOf(const CTrafficNetwork& network, int id, const CSegment* taken) const {
  // Looking a segment up by id costs more than drawing it: the network has not changed since the
  // picture was taken, so the segment then is the segment now.
  if (taken != nullptr && network.GetRevision() == networkRevision) return taken;
  return network.FindSegment(id);
}

void CSimulationPicture::DrawVehicles(platform::IDrawContext& dc, const CTrafficNetwork& network, const CPoint& origin,
                                      double scale, const CRect& visible, CNetworkDrawState& state) const {
  state.Follow(network);
  // Every segment grey beneath the packets, for the view's own segment drawing.
  state.SetAllMeasures({1, kNoMeasureColour});
  // Tested only after the grey measures are set, so the view's segments turn grey even when no
  // vehicle can be drawn.
  if (!IsUsableScale(scale)) return;
  for (const SegmentVehicles& on : segments) {
    const CSegment* segment = SegmentOf(network, on.segmentId, on.segment);
    if (segment == nullptr || !network_draw::SegmentMeetsRect(*segment, visible)) continue;
    // The range indexes the shared vehicles list: first 10 and count 3 draw entries 10, 11 and 12.
    // It must lie within that list.
    for (std::uint32_t k = on.first; k < on.first + on.count; ++k)
      DrawVehicle(dc, origin, scale, vehicles[k], *segment, on.length);
  }
}

void CSimulationPicture::DrawVehicle(platform::IDrawContext& dc, const CPoint& origin, double scale,
                                     const Vehicle& vehicle, const CSegment& segment, double segmentLength) const {
  std::array<CDoublePoint, 4> corners;
  segment.GetVehicleMarkerPoints(vehicle.position, vehicle.length, segmentLength, vehicle.lane, corners);
  std::array<CPoint, 4> box;
  for (std::size_t i = 0; i < corners.size(); ++i) box[i] = CNetworkElement::WorldToDevicePoint(corners[i], origin, scale);
  // Queued wins over speed. For a moving vehicle under the anisotropic model, 10 m/s becomes 36
  // km/h, which falls in the yellow step.
  COLORREF colour = kMovingPacketColour;
  if (vehicle.queued)
    colour = kQueuedPacketColour;
  else if (useAmsModel)
    colour = SpeedColour(vehicle.speed * 3.6);
  // A vehicle within a pixel (a city seen whole) is that pixel: the same mark, without the cost
  // of filling a polygon for each of tens of thousands of them.
  const auto [left, right] = std::minmax({box[0].x, box[1].x, box[2].x, box[3].x});
  // The initializer-list form of std::minmax returns values, not references, so the bounds outlive
  // the temporary list.
  const auto [bottom, top] = std::minmax({box[0].y, box[1].y, box[2].y, box[3].y});
  if (right - left <= 1 && top - bottom <= 1) {
    dc.SetPixel(box[0], colour);
    return;
  }
  // Pen and brush share the colour, so the box has no visible outline of its own.
  const SolidFill fill(dc, colour);
  dc.Polygon(box);
}

// Speeds are stored in m/s and the colour scale reads km/h: 20 m/s becomes 72 and gives the light
// green below 75. Segments that no longer exist are skipped.
void CSimulationPicture::ColourSegmentsBySpeed(const CTrafficNetwork& network, CNetworkDrawState& state) const {
  state.Follow(network);
  state.ReserveMeasures(speeds.size());
  for (const SegmentValue& v : speeds) {
    if (const CSegment* segment = SegmentOf(network, v.id, v.segment))
      state.SetMeasure(*segment, {1, SpeedColour(v.value * 3.6)});
  }
}

// Turns vehicles per metre into vehicles per km before choosing the colour: 0.02 becomes 20, the
// second step of the scale. With no closed period to show, the state is left untouched.
void CSimulationPicture::ColourSegmentsByDensity(const CTrafficNetwork& network, CNetworkDrawState& state) const {
  if (densities == nullptr) return;
  state.Follow(network);
  for (const SegmentValue& o : *densities)
    if (const CSegment* segment = SegmentOf(network, o.id, o.segment))
      state.SetMeasure(*segment, {segment->penWidth, DensityColour(o.value * 1000.0)});
}

void CSimulationPicture::ColourQueuedSegments(const CTrafficNetwork& network, CNetworkDrawState& state) const {
  if (queueLengths == nullptr) return;
  state.Follow(network);
  // The ids in this list are lane ids, so SegmentOf cannot resolve them. After a network change
  // the lane is looked up first and its segment taken from it.
  const bool unchanged = network.GetRevision() == networkRevision;
  for (const SegmentValue& o : *queueLengths) {
    const CSegment* segment = o.segment;
    if (!unchanged) {
      const CLane* lane = network.FindLane(o.id);
      segment = lane != nullptr ? lane->segment.Get() : nullptr;
    }
    if (segment != nullptr) state.SetMeasure(*segment, {1, kNoMeasureColour});
  }
}

void CSimulationPicture::DrawDensities(platform::IDrawContext& dc, const CTrafficNetwork& network, const CPoint& origin,
                                       double scale, CNetworkDrawState& state) const {
  if (densities == nullptr || !IsUsableScale(scale)) return;
  state.Follow(network);
  for (const SegmentValue& o : *densities) {
    const CSegment* segment = SegmentOf(network, o.id, o.segment);
    if (segment == nullptr) continue;
    const double g = o.value * 1000.0;
    const double w = segment->width;
    // The band is as wide as the segment at jam density.
    const double share = o.scale > 0.0 ? g / (1000.0 * o.scale) : 1.0;
    // With value 0.03 and jam density 0.12 the share is 0.25, so a width of 14 gives 3.5, cut to
    // 3. The minimum keeps densities above jam from widening the band past the segment, and a
    // missing jam density fills the full width.
    const double band = std::trunc(std::min(w, w * share));
    const CSegmentStyle style{segment->penWidth, DensityColour(g)};
    state.SetMeasure(*segment, style);
    segment->DrawState(dc, origin, scale, band, &style);
  }
}

void CSimulationPicture::DrawQueueLengths(platform::IDrawContext& dc, const CTrafficNetwork& network,
                                          const CPoint& origin, double scale, CNetworkDrawState& state) const {
  if (queueLengths == nullptr || !IsUsableScale(scale)) return;
  state.Follow(network);
  constexpr CSegmentStyle kQueued{1, kNoMeasureColour};
  const bool unchanged = network.GetRevision() == networkRevision;
  for (const SegmentValue& o : *queueLengths) {
    const CSegment* segment = o.segment;
    // The lane's position is read again after a network change, together with its segment, since
    // the stored one belongs to the old revision.
    int position = o.lane;
    if (!unchanged) {
      const CLane* lane = network.FindLane(o.id);
      segment = lane != nullptr ? lane->segment.Get() : nullptr;
      position = lane != nullptr ? lane->position : 0;
    }
    if (segment == nullptr) continue;
    // Set before the length test, so a measured lane with an empty queue still turns its segment
    // grey.
    state.SetMeasure(*segment, kQueued);
    if (o.value < kFloor || o.scale <= 0.0) continue;
    // The queue is passed as a share of the segment: 30 m on a 120 m segment gives 0.25. The test
    // above has ruled out a zero divisor.
    segment->DrawQueue(dc, origin, scale, position, o.value / o.scale, &kQueued);
  }
}

void CSimulationPicture::DrawIncidents(platform::IDrawContext& dc, const CTrafficNetwork& network, const CPoint& origin,
                                       double scale) const {
  if (incidents.empty() || !IsUsableScale(scale)) return;
  // The symbol grows as the view zooms in but stops shrinking at half size: 0.5 metres per pixel
  // gives f = 2 and a half width of 30, while 4 metres per pixel would give 0.25 and is held at
  // 0.5, a half width of 7.5.
  const double f = std::max(1.0 / scale, 0.5);
  const double half = 15.0 * f;
  // Makes the triangle equilateral, its side being twice half.
  const double height = std::sqrt(3.0) * half;

  const platform::Pen oldPen = dc.SelectPen(platform::Pen::Solid(1, kIncidentColour));
  const platform::Brush oldBrush = dc.SelectBrush(platform::Brush::Solid(kIncidentColour));
  const platform::Font oldFont =
      dc.SelectFont(platform::Font::Height(static_cast<int>(std::trunc(30.0 * f)), platform::kFaceArial, 900));
  const platform::BackgroundMode oldMode = dc.SetBackgroundMode(platform::BackgroundMode::Transparent);
  const COLORREF oldText = dc.SetTextColour(MakeRgb(0, 0, 0));
  for (const CIncident& incident : incidents) {
    // Incidents carry no element pointer, so they are looked up by id at every revision.
    const CSegment* segment = network.FindSegment(incident.SegmentId);
    if (segment == nullptr) continue;
    // The incident's position counts from the upstream end, the edge points from the downstream
    // end. An incident inside its segment split it there and acts at the end of the upstream
    // piece, which kept the segment's id.
    const double w = incident.Position;
    const bool split = w < 1.0 && w >= kFloor && std::abs(1.0 - w) >= kFloor;
    CDoublePoint left, right;
    // At position 1 the second branch also gives 0, the downstream end; at position 0 it gives 1,
    // the upstream end.
    segment->GetEdgePointsAt(split ? 0.0 : 1.0 - w, left, right);
    const CPoint p = CNetworkElement::WorldToDevicePoint({(left.x + right.x) / 2.0, (left.y + right.y) / 2.0},
                                                         origin, scale);
    const int x0 = RoundToInt(p.x - half);
    const int x1 = RoundToInt(p.x + half);
    // The tip stands on the incident's point and the flat side lies at the smaller y, which also
    // serves as the top of the text rectangle.
    const int y1 = RoundToInt(p.y - height);
    const std::array<CPoint, 3> triangle{p, CPoint(x0, y1), CPoint(x1, y1)};
    dc.Polygon(triangle);
    dc.DrawTextCentred(CRect(x0, y1, x1, p.y), "!");
  }
  dc.SetTextColour(oldText);
  dc.SetBackgroundMode(oldMode);
  dc.SelectFont(oldFont);
  dc.SelectBrush(oldBrush);
  dc.SelectPen(oldPen);
}

void CSimulationPicture::DrawGreenMovements(platform::IDrawContext& dc, const CTrafficNetwork& network,
                                            const CPoint& origin, double scale, const CRect& visible) const {
  if (!IsUsableScale(scale)) return;
  std::vector<CSegmentMovement> movements;
  // The clock is cut to whole seconds for the signal query, so 28800.7 asks for 28800.
  network.GetGreenMovements(static_cast<int>(currentTime), advanceInterval, movements);
  for (const CSegmentMovement& m : movements) {
    if (!m.first || !m.second) continue;
    // One visible end is enough, so a movement crossing the edge of the view is still drawn.
    if (m.first->IntersectsRect(visible) || m.second->IntersectsRect(visible))
      network.DrawTurnMovement(*m.first, *m.second, kGreenMovementColour, dc, origin, scale);
  }
}
