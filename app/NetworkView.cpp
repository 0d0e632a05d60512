#include "app/NetworkView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QShowEvent>

#include <algorithm>
#include <cmath>

#include "app/ZKTDoc.h"
#include "core/TextTokens.h"
#include "network/UserDefinedSettings.h"
#include "platform/SingletonPtr.h"

CZKTView::CZKTView(CZKTDoc& doc, QWidget* parent)
    : QWidget(parent), Layers(CNetworkLayers::FromSettings(SingletonPtr<UserDefinedSettings>::Instance())), Doc(&doc) {
  setAttribute(Qt::WA_OpaquePaintEvent);  // the picture covers the whole window
  setMinimumSize(1, 1);
  RegisterWithNetwork();
}

CZKTView::~CZKTView() {
  if (Doc != nullptr && Doc->Network().GetHighlightView() == this) Doc->Network().SetHighlightView(nullptr);
}

void CZKTView::RegisterWithNetwork() { Doc->Network().SetHighlightView(this); }

void CZKTView::OnInitialUpdate() {
  RegisterWithNetwork();
  // A window not shown yet has no size of its own: fit again when it is shown.
  if (!isVisible()) fitPending_ = true;
  ZoomToWholeNetwork();
}

int CZKTView::LengthToPixels(double length) const { return static_cast<int>(std::floor(length / Scale + 0.5)); }

int CZKTView::GetNodeRadius() const {
  if (!Layers.ShowNodes) return 3;
  return std::clamp(LengthToPixels(200.0), 1, 12);
}

void CZKTView::FitToWindow(int cx, int cy) {
  const int r = GetNodeRadius();
  const int w = cx - 6 * r;
  const int h = cy - 6 * r;
  const CDoubleRect e = Doc->GetWorldExtent();
  double s = 1.0;
  if (w != 0) {
    s = (e.right - e.left) / w;
    if (h != 0) s = std::max(s, (e.top - e.bottom) / h);
  } else if (h != 0) {
    s = (e.top - e.bottom) / h;
  }
  // A fitted view never shows more than one logical unit per world unit.
  Scale = std::max(s, 1.0);
  m_ptCentre = e.Centre();
}

void CZKTView::ZoomToWholeNetwork() {
  FitToWindow(width(), height());
  OnUpdate();
}

CDeviceMapping CZKTView::Mapping() const { return CDeviceMapping{width() / 2, height() / 2, true}; }

CPoint CZKTView::Origin() const { return CPoint(RoundToInt(m_ptCentre.x), RoundToInt(m_ptCentre.y)); }

void CZKTView::UpdateVisibleRect() { VisibleRect = Frame().visibleRect; }

CNetworkFrame CZKTView::Frame() const {
  return CNetworkFrame::ForWindow(m_ptCentre, Scale, width(), height(), Doc->GetBackgroundColor());
}

QPoint CZKTView::WorldToWindow(const CDoublePoint& world) const {
  const CPoint origin = Origin();
  const CDeviceMapping m = Mapping();
  const int x = RoundToInt((world.x - origin.x) / Scale);
  const int y = RoundToInt((world.y - origin.y) / Scale);
  return QPoint(m.originX + x, m.originY - y);
}

void CZKTView::DrawNetwork(platform::IDrawContext& dc) {
  UpdateVisibleRect();
  CNetworkDrawing::DrawNetwork(dc, Doc->Network(), Layers, Frame(), &drawState_);
}

void CZKTView::OnUpdate() {
  if (width() <= 0 || height() <= 0) return;  // minimised: the old picture stays
  if (picture_.size() != size()) picture_ = QImage(size(), QImage::Format_RGB32);
  {
    QPainter painter(&picture_);
    QtDrawContext dc(painter, Mapping(), resources_);
    DrawNetwork(dc);
  }
  update();
}

void CZKTView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (picture_.size() == size()) {
    painter.drawImage(event->rect(), picture_, event->rect());
  } else {
    const COLORREF bg = Doc->GetBackgroundColor();
    painter.fillRect(event->rect(), QColor(GetRValue(bg), GetGValue(bg), GetBValue(bg)));
  }
}

void CZKTView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (width() <= 0 || height() <= 0) return;
  OnUpdate();
}

void CZKTView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!fitPending_) return;
  fitPending_ = false;
  ZoomToWholeNetwork();
}

void CZKTView::OnSegmentRemoved(int) {
  // The view keeps no segment of its own yet (its selection and property dialogs come later).
}

void CZKTView::OnHighlightIntersections(bool highlight, const CIntersectionPreview* preview) {
  Layers.ShowIntersectionCandidates = highlight && preview != nullptr;
  if (preview != nullptr) {
    preview_.point = preview->point;
    preview_.candidates = preview->candidates;
    for (std::size_t k = 0; k < preview_.segments.size(); ++k)
      preview_.segments[k] = preview->segments[k] != nullptr ? *preview->segments[k] : CSegment();
    preview_.atStart = preview->atStart;
  }
  OnUpdate();
  repaint();
}
