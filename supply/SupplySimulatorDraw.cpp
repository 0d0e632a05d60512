#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/TextTokens.h"
#include "network/Link.h"
#include "network/NetworkElement.h"
#include "network/Segment.h"
#include "network/SignalController.h"
#include "network/TrafficNetwork.h"
#include "network/draw/NetworkDrawState.h"
#include "platform/DrawContext.h"
#include "supply/MoeStore.h"
#include "supply/SimulationColours.h"
#include "supply/SupplySimulator.h"

namespace {

bool IsUsableScale(double scale) { return scale > 0.0 && std::isfinite(scale); }

// The observations of the last collection period that has closed by the simulator's current time;
// null before the first has closed.
auto LastClosedPeriod(const CPointSeries& series, const CSupplySimulator& sim)
    -> decltype(&series.GetClosedPeriods()[0]) {
  const int step = std::max(sim.UpdateInterval, 60);
  const double n = std::trunc((sim.CurrentTime - sim.Clock.GetSecondsOfDay()) / step);
  const auto& closed = series.GetClosedPeriods();
  if (!(n >= 1.0) || n > static_cast<double>(closed.size())) return nullptr;
  return &closed[static_cast<std::size_t>(n) - 1];
}

// Selects a solid pen and brush of one colour and puts the previous ones back when it goes.
class SolidFill {
 public:
  SolidFill(platform::IDrawContext& dc, COLORREF colour)
      : dc_(dc),
        pen_(dc.SelectPen(platform::Pen::Solid(1, colour))),
        brush_(dc.SelectBrush(platform::Brush::Solid(colour))) {}
  ~SolidFill() {
    dc_.SelectBrush(brush_);
    dc_.SelectPen(pen_);
  }
  SolidFill(const SolidFill&) = delete;
  SolidFill& operator=(const SolidFill&) = delete;

 private:
  platform::IDrawContext& dc_;
  platform::Pen pen_;
  platform::Brush brush_;
};

}  // namespace

void CSupplySimulator::DrawVehicles(platform::IDrawContext& dc, const CPoint& origin, double scale,
                                    const CRect& visible, CNetworkDrawState& state) const {
  if (network_ == nullptr) return;
  state.Follow(*network_);
  // Every segment grey beneath the packets, for the view's own segment drawing.
  state.SetAllMeasures({1, kNoMeasureColour});
  if (!IsUsableScale(scale)) return;
  for (const CSimSegment* component : segments_) {
    const CSegment* segment = network_->FindSegment(component->Id);
    if (segment == nullptr || !segment->IntersectsRect(visible)) continue;
    for (const CPacket& p : component->MovingPackets()) DrawPacket(dc, origin, scale, p, *segment, p.LaneIndex);
    component->ForEachLane([&](const CSimLane& lane) {
      for (const CPacket& p : lane.Queue()) DrawPacket(dc, origin, scale, p, *segment, p.LaneIndex);
    });
  }
}

void CSupplySimulator::DrawPacket(platform::IDrawContext& dc, const CPoint& origin, double scale,
                                  const CPacket& packet, const CSegment& segment, int laneIndex) const {
  const CSimSegment* component = segments_.Find(segment.id);
  if (component == nullptr || !IsUsableScale(scale)) return;
  std::array<CDoublePoint, 4> corners;
  segment.GetVehicleMarkerPoints(packet.Position, packet.GetUnits() * kUnitSize, component->Length, laneIndex, corners);
  std::array<CPoint, 4> box;
  for (std::size_t i = 0; i < corners.size(); ++i)
    box[i] = CNetworkElement::WorldToDevicePoint(corners[i], origin, scale);

  COLORREF colour = kMovingPacketColour;
  if (packet.Queued)
    colour = kQueuedPacketColour;
  else if (UseAmsModel)
    colour = SpeedColour(packet.Speed * 3.6);
  const SolidFill fill(dc, colour);
  dc.Polygon(box);
}

void CSupplySimulator::ColourSegmentsBySpeed(CNetworkDrawState& state) const {
  if (network_ == nullptr) return;
  state.Follow(*network_);
  state.ReserveMeasures(segments_.Size());
  for (const CSimSegment* component : segments_) {
    if (const CSegment* segment = network_->FindSegment(component->Id))
      state.SetMeasure(*segment, {1, SpeedColour(component->Speed * 3.6)});
  }
}

void CSupplySimulator::DrawDensities(platform::IDrawContext& dc, const CPoint& origin, double scale,
                                     CNetworkDrawState& state) const {
  if (network_ == nullptr || moe_ == nullptr || !IsUsableScale(scale)) return;
  const auto* period = LastClosedPeriod(moe_->GetDensities(), *this);
  if (period == nullptr) return;
  state.Follow(*network_);
  for (const CPointObservation& o : *period) {
    const CSegment* segment = network_->FindSegment(o.element);
    const CSimSegment* component = segments_.Find(o.element);
    if (segment == nullptr || component == nullptr) continue;
    const double g = o.value * 1000.0;
    const double w = segment->width;
    // The band is as wide as the segment at jam density.
    const double share = component->JamDensity > 0.0 ? g / (1000.0 * component->JamDensity) : 1.0;
    const double band = std::trunc(std::min(w, w * share));
    const CSegmentStyle style{state.StyleOf(*segment).penWidth, DensityColour(g)};
    state.SetMeasure(*segment, style);
    segment->DrawState(dc, origin, scale, band, &style);
  }
}

void CSupplySimulator::DrawQueueLengths(platform::IDrawContext& dc, const CPoint& origin, double scale,
                                        CNetworkDrawState& state) const {
  if (network_ == nullptr || moe_ == nullptr || !IsUsableScale(scale)) return;
  const auto* period = LastClosedPeriod(moe_->GetQueueLengths(), *this);
  if (period == nullptr) return;
  state.Follow(*network_);
  constexpr CSegmentStyle kQueued{1, kNoMeasureColour};
  for (const CPointObservation& o : *period) {
    const CLane* lane = network_->FindLane(o.element);
    const CSegment* segment = lane != nullptr ? lane->segment.Get() : nullptr;
    if (segment == nullptr) continue;
    state.SetMeasure(*segment, kQueued);
    const CSimSegment* component = segments_.Find(segment->id);
    if (o.value < kFloor || component == nullptr || component->Length <= 0.0) continue;
    segment->DrawQueue(dc, origin, scale, lane->position, o.value / component->Length, &kQueued);
  }
}

void CSupplySimulator::DrawIncidents(platform::IDrawContext& dc, const CPoint& origin, double scale) const {
  if (network_ == nullptr || !IsUsableScale(scale)) return;
  const std::vector<const CIncident*> incidents = IncidentsInForce();
  if (incidents.empty()) return;
  const double f = std::max(1.0 / scale, 0.5);
  const double half = 15.0 * f;
  const double height = std::sqrt(3.0) * half;

  const platform::Pen oldPen = dc.SelectPen(platform::Pen::Solid(1, kIncidentColour));
  const platform::Brush oldBrush = dc.SelectBrush(platform::Brush::Solid(kIncidentColour));
  const platform::Font oldFont =
      dc.SelectFont(platform::Font::Height(static_cast<int>(std::trunc(30.0 * f)), platform::kFaceArial, 900));
  const platform::BackgroundMode oldMode = dc.SetBackgroundMode(platform::BackgroundMode::Transparent);
  const COLORREF oldText = dc.SetTextColour(MakeRgb(0, 0, 0));
  for (const CIncident* incident : incidents) {
    const CSegment* segment = network_->FindSegment(incident->SegmentId);
    if (segment == nullptr) continue;
    // The incident's position counts from the upstream end, the edge points from the downstream
    // end. An incident inside its segment split it there and acts at the end of the upstream
    // piece, which kept the segment's id.
    const double w = incident->Position;
    const bool split = w < 1.0 && w >= kFloor && std::abs(1.0 - w) >= kFloor;
    CDoublePoint left, right;
    segment->GetEdgePointsAt(split ? 0.0 : 1.0 - w, left, right);
    const CPoint p = CNetworkElement::WorldToDevicePoint({(left.x + right.x) / 2.0, (left.y + right.y) / 2.0},
                                                         origin, scale);
    const int x0 = RoundToInt(p.x - half);
    const int x1 = RoundToInt(p.x + half);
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

void CSupplySimulator::DrawGreenMovements(platform::IDrawContext& dc, const CPoint& origin, double scale,
                                          const CRect& visible) const {
  if (network_ == nullptr || !IsUsableScale(scale)) return;
  std::vector<CSegmentMovement> movements;
  network_->GetGreenMovements(static_cast<int>(CurrentTime), AdvanceInterval, movements);
  for (const CSegmentMovement& m : movements) {
    if (!m.first || !m.second) continue;
    if (m.first->IntersectsRect(visible) || m.second->IntersectsRect(visible))
      network_->DrawTurnMovement(*m.first, *m.second, kGreenMovementColour, dc, origin, scale);
  }
}

void CSupplySimulator::ColourLinksByValue(const std::unordered_map<int, double>& values,
                                          CNetworkDrawState& state) const {
  if (network_ == nullptr) return;
  state.Follow(*network_);
  for (const auto& [linkId, speed] : values) {
    const CLink* link = network_->FindLink(linkId);
    if (link == nullptr) continue;
    const double kmh = speed * 3.6;
    const COLORREF colour = kmh < kFloor ? kNoMeasureColour : SpeedColour(kmh);
    for (const CSegmentRef& s : link->segments)
      if (s) state.SetMeasure(*s, {2, colour});
  }
}
