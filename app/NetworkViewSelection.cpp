#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/NetworkView.h"
#include "app/QtDrawContext.h"
#include "core/TextTokens.h"
#include "app/ZKTDoc.h"
#include "network/TrafficNetwork.h"
#include "network/draw/NetworkDrawState.h"
#include "network/draw/NetworkSpatialIndex.h"
#include "platform/TextCodec.h"

namespace {

constexpr COLORREF kLinkHighlight = MakeRgb(222, 29, 159);
constexpr COLORREF kSegmentBand = MakeRgb(120, 120, 0);
constexpr COLORREF kHandleColour = MakeRgb(0, 0, 255);
constexpr COLORREF kSelectedHandleColour = MakeRgb(0, 255, 0);
constexpr COLORREF kSelectedColour = MakeRgb(255, 0, 0);
constexpr double kHandleRadius = 15.0;

// The picture shows the selected link's and node's names in their own colour: a selection of a named
// element changes the picture, one of an unnamed element only the marks over it.
template <class Element>
double NamedSelectionKey(const Element* selected, const CNetworkLayers& layers) {
  if (selected == nullptr || layers.ShowRoadNames == 0 || selected->name.empty()) return -1.0;
  return static_cast<double>(selected->id);
}

bool IsSet(const CDoublePoint& p) { return p.x != kUnsetCoordinate || p.y != kUnsetCoordinate; }

CDoublePoint RightEdgeMiddle(const CSegment& s) {
  if (s.curved) return s.rightMiddle;
  return {(s.rightStart.x + s.rightEnd.x) / 2.0, (s.rightStart.y + s.rightEnd.y) / 2.0};
}

}  // namespace

void CZKTView::paintEvent(QPaintEvent* event) {
  CEditorView::paintEvent(event);
  // The selection and the tools' feedback lie over the picture: a selection or a mouse move
  // repaints the window from the back buffer without drawing the network again.
  if (Doc->IsTaskRunning() || BackBuffer().size() != ClientSize()) return;
  QPainter painter(viewport());
  {
    QtDrawContext dc(painter, Mapping(), DrawResources());
    dc.SetBackgroundMode(platform::BackgroundMode::Transparent);
    DrawSelection(dc);
    if (Layers.ShowIntersectionCandidates) DrawIntersectionCandidates(dc);
  }
  PaintRubberBand(painter);
}

void CZKTView::DrawSelection(platform::IDrawContext& dc) {
  const CPoint origin = Origin();
  if (const CLink* link = Doc->SelectedLink.Get()) {
    const CSegmentStyle style{3, kLinkHighlight};
    for (const CSegmentRef& s : link->segments)
      if (s) s->DrawBand(dc, origin, Scale, &style);
    if (link->upstreamNode && link->downstreamNode) {
      const platform::Pen previous = dc.SelectPen(platform::Pen::Solid(2, kLinkHighlight));
      auto logical = [&](const CDoublePoint& p) {
        return CPoint(RoundToInt((p.x - origin.x) / Scale), RoundToInt((p.y - origin.y) / Scale));
      };
      dc.MoveTo(logical(link->upstreamNode->GetPosition()));
      dc.LineTo(logical(link->downstreamNode->GetPosition()));
      dc.SelectPen(previous);
    }
  }
  if (const CNode* node = Doc->SelectedNode.Get()) {
    node->Draw(dc, origin, Scale, true);
    if (NumberingLinks) DrawLinkNumbers(dc);
  }
  if (const CSegment* s = Doc->SelectedSegment.Get()) {
    const CSegmentStyle band{3, kSegmentBand};
    s->DrawBand(dc, origin, Scale, &band);
    s->DrawOutlineHandles(dc, origin, Scale, kHandleRadius, kHandleColour);
    for (int lane = 0; lane + 1 < s->laneCount; ++lane) s->DrawLaneDots(dc, origin, Scale, lane, true);
    if (SelectedOutlinePoint >= 0)
      s->DrawOutlineHandle(dc, origin, Scale, SelectedOutlinePoint, kHandleRadius, kSelectedHandleColour);
  }
  if (const CSensor* sensor = Doc->SelectedSensor.Get()) {
    CSensor shown = *sensor;
    shown.colour = kSelectedColour;
    shown.Draw(dc, origin, Scale);
  }
  if (const CControlDevice* device = Doc->SelectedControlDevice.Get()) device->Draw(dc, origin, Scale, true);
  if (const CZone* zone = Doc->SelectedZone.Get()) {
    CZone shown = *zone;
    shown.colour = kSelectedColour;
    shown.DrawZone(dc, origin, Scale, true);
  }
}

void CZKTView::DrawLinkNumbers(platform::IDrawContext& dc) {
  const CNode* node = Doc->SelectedNode.Get();
  if (node == nullptr) return;
  const CPoint origin = Origin();
  auto write = [&](const CSegment* s, int number) {
    if (s == nullptr || number <= 0) return;
    const CDoublePoint p = RightEdgeMiddle(*s);
    dc.TextOut(CPoint(RoundToInt((p.x - origin.x) / Scale), RoundToInt((p.y - origin.y) / Scale)), std::to_string(number));
  };
  for (const CLinkRef& in : node->inLinks)
    if (in) write(in->GetLastSegment(), in->downstreamOrder);
  for (const CLinkRef& out : node->outLinks)
    if (out) write(out->GetFirstSegment(), out->upstreamOrder);
}

void CZKTView::DrawIntersectionCandidates(platform::IDrawContext& dc) {
  const CPoint origin = Origin();
  auto logical = [&](const CDoublePoint& p) {
    return CPoint(RoundToInt((p.x - origin.x) / Scale), RoundToInt((p.y - origin.y) / Scale));
  };
  for (const CSegment& s : preview_.segments) s.Draw(dc, origin, Scale, CSegment::kDrawRightEdgeRed);
  const int half = RoundToInt(15.0 / Scale);
  const int offset = RoundToInt(20.0 / Scale);
  const platform::Brush brush = dc.SelectBrush(platform::Brush::Solid(kHandleColour));
  const platform::Pen pen = dc.SelectPen(platform::Pen::Solid(1, kHandleColour));
  const char* labels[] = {"1", "2"};
  for (std::size_t k = 0; k < preview_.candidates.size(); ++k) {
    const CDoublePoint& c = preview_.candidates[k];
    if ((c.x == 0.0 && c.y == 0.0) || !IsSet(c)) continue;
    const CPoint q = logical(c);
    dc.Rectangle(CRect(q.x - half, q.y + half, q.x + half, q.y - half));
    dc.TextOut(CPoint(q.x + offset, q.y + offset), labels[k]);
  }
  if (IsSet(preview_.point)) {
    dc.SelectBrush(platform::Brush::Solid(kSelectedColour));
    dc.SelectPen(platform::Pen::Solid(1, kSelectedColour));
    const CPoint q = logical(preview_.point);
    dc.Ellipse(CRect(q.x - offset, q.y + offset, q.x + offset, q.y - offset));
  }
  dc.SelectBrush(brush);
  dc.SelectPen(pen);
}

QRect CZKTView::IntersectionArea() const {
  if (!Layers.ShowIntersectionCandidates) return {};
  QRect area;
  const auto add = [&](const CDoublePoint& p) {
    if (IsSet(p)) area |= QRect(LogicalToDevice(WorldToLogical(p)), QSize(1, 1));
  };
  if (const CNode* node = Doc->SelectedNode.Get()) add(node->GetPosition());
  add(preview_.point);
  for (const CDoublePoint& c : preview_.candidates)
    if (c.x != 0.0 || c.y != 0.0) add(c);
  if (area.isEmpty()) return {};
  // The marks around the points and the candidates' numbers beside them.
  constexpr int kMarks = 30;
  area.adjust(-kMarks, -kMarks, kMarks, kMarks);
  return QRect(viewport()->mapToGlobal(area.topLeft()), area.size());
}

void CZKTView::PaintRubberBand(QPainter& painter) const {
  if (!RubberBandActive) return;
  auto device = [this](const CDoublePoint& p) { return LogicalToDevice(WorldToLogical(p)); };
  QPolygon line;
  if (m_nToolMode == kZone) {
    for (const CPoint& q : ZonePoints) line << device(CDoublePoint{static_cast<double>(q.x), static_cast<double>(q.y)});
    if (IsSet(CurrentPoint)) line << device(CurrentPoint);
  } else if (IsSet(AnchorPoint)) {
    line << device(AnchorPoint);
    if (IsSet(ThroughPoint)) line << device(ThroughPoint);
    if (IsSet(CurrentPoint)) line << device(CurrentPoint);
  }
  if (line.size() < 2) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  const QColor colour = Doc->SelectedLink ? QColor(222, 29, 159) : QColor(Qt::white);
  painter.setPen(QPen(colour, 1, Qt::DashLine));
  painter.drawPolyline(line);
  painter.restore();
}

CNamedSelection CZKTView::SelectedNames() const { return {Doc->SelectedLink.Get(), Doc->SelectedNode.Get()}; }

std::vector<double> CZKTView::PictureKey() const {
  const CTrafficNetwork& net = Doc->Network();
  const QSize size = ClientSize();
  const CNetworkLayers& l = Layers;
  return {static_cast<double>(net.GetRevision()), static_cast<double>(net.GetStructureRevision()), m_ptCentre.x,
          m_ptCentre.y, Scale, static_cast<double>(size.width()), static_cast<double>(size.height()),
          static_cast<double>(l.ShowNodes), static_cast<double>(l.ShowLinks), static_cast<double>(l.ShowRoadNames),
          static_cast<double>(l.ShowSegments), static_cast<double>(l.ShowLanes), static_cast<double>(l.ShowLaneConnect),
          static_cast<double>(l.ShowTurnProhibits), static_cast<double>(l.ShowSensors), static_cast<double>(l.ShowVMS),
          static_cast<double>(l.ShowZones), static_cast<double>(l.ShowOdDesireLines), static_cast<double>(l.ShowBackground),
          static_cast<double>(l.ShowTollMarks), static_cast<double>(l.ShowSignalControllers),
          static_cast<double>(l.PathDisplay), static_cast<double>(l.AnimationQuantity), IsGridShown() ? 1.0 : 0.0,
          Doc->BackgroundPicture().IsLoaded() ? 1.0 : 0.0, NamedSelectionKey(Doc->SelectedLink.Get(), l),
          NamedSelectionKey(Doc->SelectedNode.Get(), l)};
}

bool CZKTView::PictureStillCurrent() {
  const bool selectionOnly = selectionOnly_;
  selectionOnly_ = false;
  // An animation or a replay changes the picture without the network changing.
  // While a plan is edited the picture shows the selected segment's turns.
  if (!selectionOnly || Doc->IsAnimating() || Doc->Replaying || Layers.ShowIntersectionCandidates || ShowSignalPhase ||
      ShowControlPlan)
    return false;
  return BackBuffer().size() == ClientSize() && PictureKey() == pictureKey_;
}

void CZKTView::RememberPicture() {
  pictureKey_ = PictureKey();
  const CTrafficNetwork& net = Doc->Network();
  pictureNetwork_ = &net;
  pictureRevision_ = net.GetRevision();
  pictureDetails_ = net.GetDrawnDetailsRevision();
}

bool CZKTView::RedrawChangedPart() {
  CTrafficNetwork& net = Doc->Network();
  if (pictureNetwork_ != &net || pictureKey_.empty() || net.GetDrawnDetailsRevision() != pictureDetails_) return false;
  // The simulation's layers, the signal displays and the previews draw from more than the network.
  if (ShowsDtaLayers() || Doc->IsAnimating() || Doc->Replaying || Layers.ShowIntersectionCandidates ||
      Layers.ShowOdDesireLines || ShowSignalPhase || ShowControlPlan)
    return false;
  const QSize size = ClientSize();
  if (size.isEmpty() || BackBuffer().size() != size) return false;
  // Everything else the picture shows as it was: only the network's revisions (the key's first
  // two entries) moved on.
  const std::vector<double> key = PictureKey();
  if (key.size() != pictureKey_.size() || !std::equal(key.begin() + 2, key.end(), pictureKey_.begin() + 2)) return false;
  CWorldBox area;
  bool named = false;
  if (!net.ChangedAreaSince(pictureRevision_, area, named)) return false;
  if (area.minX > area.maxX || area.minY > area.maxY) {  // nothing drawn changed
    OnUpdatePart(QRect());
    return true;
  }
  if (!area.IsFinite()) return false;
  // What an element draws reaches this far beyond its place (node circles and labels, link
  // lines and arrows, toll marks, stop lines); a name up to kNameReach pixels.
  constexpr int kDrawnReach = 160;
  constexpr int kNameReach = 1024;
  // Metres an element may draw beyond the place the index finds it by (node areas, segment
  // offsets and widths): what lies farther from the part than this and the reach draws nothing in it.
  constexpr double kGeometrySlack = 200.0;
  const int reach = kDrawnReach + (Layers.ShowRoadNames && named ? kNameReach : 0);
  const double worldReach = reach * Scale + kGeometrySlack;
  const auto toDevice = [this](double x, double y) {
    const CPoint logical = WorldToLogical({x, y});
    return LogicalToDevice(logical);
  };
  const QPoint a = toDevice(area.minX, area.minY);
  const QPoint b = toDevice(area.maxX, area.maxY);
  QRect part = QRect(a, b).normalized().adjusted(-reach, -reach, reach, reach);
  part = part.intersected(QRect(QPoint(0, 0), size));
  if (part.isEmpty()) {  // the change lies beyond the window
    OnUpdatePart(QRect());
    return true;
  }
  // Most of the window: a whole picture costs no more.
  if (static_cast<double>(part.width()) * part.height() > 0.5 * size.width() * size.height()) return false;
  // Every element that can reach the part lies within its world rectangle widened by that reach.
  const CDoublePoint low = LogicalToWorld(DeviceToLogical(part.bottomLeft()));
  const CDoublePoint high = LogicalToWorld(DeviceToLogical(part.topRight()));
  const auto whole = [](double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); };
  partReach_ = CRect(whole(std::floor(low.x - worldReach)), whole(std::ceil(high.y + worldReach)),
                     whole(std::ceil(high.x + worldReach)), whole(std::floor(low.y - worldReach)));
  OnUpdatePart(part);
  partReach_.reset();
  return true;
}
