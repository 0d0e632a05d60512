/*
 * Shows a document through a picture drawn in advance and lets the mouse work on it by tool mode.
 * Points pass through three systems: world units, logical pixels with the origin in the window's
 * middle and y upwards, and device pixels. OnUpdate recomputes the scroll bars and draws into
 * m_bmpBackBuffer through OnDraw; paintEvent copies that picture and lays the tool's feedback over
 * it. Mouse events become world points and go to the OnLButton, OnRButton and OnMouseMove
 * handlers, which change the centre, the zoom or the feedback. A new centre shows only after the
 * picture is drawn again, while new feedback needs just a repaint of the viewport.
 */
#include "app/EditorView.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPixmap>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

#include "app/EditorDoc.h"
#include "network/UserDefinedSettings.h"
#include "platform/CLocale.h"
#include "platform/SingletonPtr.h"

namespace {

// A magnifier with a plus or minus sign, hot spot in the middle of the lens.
QCursor MagnifierCursor(bool plus) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 3));
  p.drawLine(18, 18, 28, 28);
  p.setPen(QPen(Qt::black, 2));
  p.setBrush(Qt::white);
  p.drawEllipse(QPoint(12, 12), 9, 9);
  p.drawLine(8, 12, 16, 12);
  if (plus) p.drawLine(12, 8, 12, 16);
  // The painter has to let go of the pixmap before the cursor is made from it.
  p.end();
  return QCursor(pixmap, 12, 12);
}

double Distance(const CDoublePoint& a, const CDoublePoint& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// World rectangle between two points: top the larger y.
CDoubleRect Spanned(const CDoublePoint& a, const CDoublePoint& b) {
  return {std::min(a.x, b.x), std::max(a.y, b.y), std::max(a.x, b.x), std::min(a.y, b.y)};
}

}  // namespace

CEditorView::CEditorView(CEditorDoc& doc, QWidget* parent) : QAbstractScrollArea(parent), doc_(&doc) {
  const UserDefinedSettings& s = SingletonPtr<UserDefinedSettings>::Instance();
  gridShown_ = s.ShowGrid.value != 0;
  snap_ = s.UseSnap.value != 0;
  // Both bars stay visible, disabled while the whole extent is in view.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFrameShape(QFrame::NoFrame);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);  // the back buffer covers the client area
  viewport()->setMouseTracking(true);
  viewport()->setCursor(toolCursor_);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(1, 1);
  // Only user actions are listened to. The handler works out the new position itself, and
  // ApplyScrollBar then writes it back into the bar.
  connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, [this](int action) { OnScrollAction(true, action); });
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int action) { OnScrollAction(false, action); });
  doc_->AddView(this);
}

// The destructor calls into the document, so the document must outlive its views.
CEditorView::~CEditorView() { doc_->RemoveView(this); }

// ------------------------------------------------------------------------------------------
// Hooks

void CEditorView::SetStatusText(const QString& text) {
  // Marks the text as not being a measurement, so that OnMouseMove does not wipe it at the next
  // move of the mouse.
  measurementShown_ = false;
  SetPane(kMessagePane, text, -1);
}

void CEditorView::FitToWindow(int, int) {}

void CEditorView::ScaleBy(CSize, CSize) {}

void CEditorView::ZoomToRect(const CRect&, const CDoubleRect&) {}

// Drops a half-finished node, zoom rectangle or measurement and tells whether there was one.
// OnRButtonUp uses the answer to decide between leaving the tool and opening the context menu.
bool CEditorView::EndToolFeedback() {
  if (buttonDown_ && m_nToolMode == kNode) {
    nodeMarker_.reset();
    viewport()->update();
    buttonDown_ = false;
    ReleaseCapture();
    return true;
  }
  if (buttonDown_ && m_nToolMode == kZoomIn) {
    rubberBand_.reset();
    viewport()->update();
    buttonDown_ = false;
    ReleaseCapture();
    return true;
  }
  if (m_nToolMode == kMeasure && !measureIdle_) {
    Repaint();
    ReleaseCapture();
    return true;
  }
  return false;
}

void CEditorView::LoadToolCursor() {
  switch (m_nToolMode) {
    case kNode:
    case kOneWayLink:
    case kTwoWayLink:
    case kStraightSegment:
    case kArcSegment: toolCursor_ = QCursor(Qt::CrossCursor); break;
    case kMeasure: toolCursor_ = QCursor(Qt::CrossCursor); break;
    case kPan: toolCursor_ = QCursor(Qt::OpenHandCursor); break;
    case kZoomIn: toolCursor_ = MagnifierCursor(true); break;
    case kZoomOut: toolCursor_ = MagnifierCursor(false); break;
    default: toolCursor_ = QCursor(Qt::ArrowCursor); break;
  }
}

// ------------------------------------------------------------------------------------------
// Mapping

int CEditorView::SetToolMode(int mode) {
  // The old mode is returned so that a caller can go back to it. Feedback already on the screen is
  // not touched here; whoever changes the tool in the middle of an action has to clear it.
  const int previous = m_nToolMode;
  m_nToolMode = mode;
  LoadToolCursor();
  viewport()->setCursor(toolCursor_);
  emit viewStateChanged();
  return previous;
}

// The view's centre maps to logical (0, 0). Differences are converted, not absolute coordinates,
// so large world values do not turn into large pixel numbers.
CPoint CEditorView::WorldToLogical(const CDoublePoint& world) const {
  return {LengthToPixels(world.x - m_ptCentre.x), LengthToPixels(world.y - m_ptCentre.y)};
}

CDoublePoint CEditorView::LogicalToWorld(CPoint logical) const {
  return {PixelsToLength(logical.x) + m_ptCentre.x, PixelsToLength(logical.y) + m_ptCentre.y};
}

// Rounds each coordinate to the nearest multiple of the granularity, halves going up: with 10, 27
// gives floor(3.2) * 10 = 30, 25 also gives 30 and -25 gives -20.
CDoublePoint CEditorView::SnapToGrid(const CDoublePoint& world) const {
  if (!snap_) return world;
  const double s = doc_->m_dSnapGranularity;
  // Written as a negation so that a NaN is turned away along with zero and negative values, before
  // the division.
  if (!(s > 0.0)) return world;
  return {std::floor(world.x / s + 0.5) * s, std::floor(world.y / s + 0.5) * s};
}

QSize CEditorView::ClientSize() const { return viewport()->size(); }

CRect CEditorView::ClientRectLogical() const {
  const QSize size = ClientSize();
  const int w = size.width();
  const int h = size.height();
  // The right and bottom edges are taken from the full size, so an odd pixel is not lost: a window
  // of 801 by 600 gives left -400, right 401, top 300 and bottom -300.
  return CRect(-w / 2, h / 2, w - w / 2, h / 2 - h);
}

// The exact inverse of LogicalToDevice, both using the same integer halves. In a window 801 wide,
// device x 400 is logical 0, and back again.
CPoint CEditorView::DeviceToLogical(QPoint device) const {
  const QSize size = ClientSize();
  return {device.x() - size.width() / 2, size.height() / 2 - device.y()};
}

QPoint CEditorView::LogicalToDevice(CPoint logical) const {
  const QSize size = ClientSize();
  return {size.width() / 2 + logical.x, size.height() / 2 - logical.y};
}

// Must keep the same origin as LogicalToDevice; otherwise the drawn picture would part from the
// clicks and the feedback by some pixels.
CDeviceMapping CEditorView::Mapping() const {
  const QSize size = ClientSize();
  return CDeviceMapping{size.width() / 2, size.height() / 2, true};
}

CDoublePoint CEditorView::EventPoint(const QPointF& position) const {
  return LogicalToWorld(DeviceToLogical(position.toPoint()));
}

// ------------------------------------------------------------------------------------------
// Update and drawing

void CEditorView::ZoomToWholeNetwork() {
  const CRect r = ClientRectLogical();
  FitToWindow(std::abs(r.right - r.left), std::abs(r.top - r.bottom));
  // From now on resizeEvent fits the network again at each new size, for as long as this flag
  // stays set.
  fitOnResize_ = true;
  OnUpdate();
}

void CEditorView::OnInitialUpdate() { ZoomToWholeNetwork(); }

// Works out both bars in pixels. The scrolled area always includes the part now in view, so a view
// moved far off the network still has a valid position and can be scrolled back.
void CEditorView::ComputeScrollBars() {
  const QSize size = ClientSize();
  const int w = size.width();
  const int h = size.height();
  const double vw = PixelsToLength(w);
  const double vh = PixelsToLength(h);
  const CDoubleRect v{m_ptCentre.x - vw / 2, m_ptCentre.y + vh / 2, m_ptCentre.x + vw / 2, m_ptCentre.y - vh / 2};
  CDoubleRect e = doc_->GetWorldExtent();
  // Room for nodes on the edge of the extent: they are drawn around their point and reach beyond
  // it.
  const double m = PixelsToLength(3 * GetNodeRadius());
  e = {e.left - m, e.top + m, e.right + m, e.bottom - m};
  const CDoublePoint ec = e.Centre();
  // The extent, a window's worth around its centre, and what is in view.
  CDoubleRect s{std::min({e.left, ec.x - vw / 2, v.left}), std::max({e.top, ec.y + vh / 2, v.top}),
                std::max({e.right, ec.x + vw / 2, v.right}), std::min({e.bottom, ec.y - vh / 2, v.bottom})};

  hbar_.minimum = 0;
  hbar_.maximum = LengthToPixels(s.right - s.left) - 1;
  hbar_.page = w;
  hbar_.position = LengthToPixels(v.left - s.left);
  // The total and the position are rounded separately and may miss each other by a pixel. When the
  // view touches the right end, the position is set from the total instead: maximum 999 and page
  // 400 give 600.
  if (std::fabs(s.right - v.right) < 0.0001) hbar_.position = hbar_.maximum - hbar_.page + 1;

  vbar_.minimum = 0;
  vbar_.maximum = LengthToPixels(s.top - s.bottom) - 1;
  vbar_.page = h;
  // Rounding must not put the position above the top of the range.
  vbar_.position = std::max(0, LengthToPixels(s.top - v.top));
  if (std::fabs(s.bottom - v.bottom) < 0.0001) vbar_.position = vbar_.maximum - vbar_.page + 1;
  ApplyScrollBar(true);
  ApplyScrollBar(false);
}

void CEditorView::ApplyScrollBar(bool horizontal) {
  const ScrollInfo& info = horizontal ? hbar_ : vbar_;
  QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
  // Setting the slider position can emit actionTriggered again, which would lead straight back
  // into OnScrollAction.
  const QSignalBlocker block(bar);
  // Here the maximum is the last pixel of the area, while Qt's range ends at the last position of
  // the thumb. An area of 1000 pixels with a page of 400 has maximum 999 and the Qt range 0 to
  // 600.
  const int last = std::max(info.minimum, info.maximum - info.page + 1);
  bar->setRange(info.minimum, last);
  bar->setPageStep(std::max(1, info.page));
  // The same tenth of a page that GetScrollDelta uses for a line step.
  bar->setSingleStep(std::max(1, static_cast<int>(std::floor(info.page * 0.1 + 0.5))));
  bar->setValue(std::clamp(info.position, info.minimum, last));
  bar->setSliderPosition(bar->value());
  bar->setEnabled(info.maximum - info.minimum + 1 > info.page);
}

void CEditorView::OnUpdate() {
  const QSize size = ClientSize();
  if (size.isEmpty()) return;  // minimised: the old picture stays
  ComputeScrollBars();
  // Made anew only when the size differs; otherwise the old picture is drawn over, which is why
  // OnDraw has to fill the background first.
  if (m_bmpBackBuffer.size() != size) m_bmpBackBuffer = QImage(size, QImage::Format_RGB32);
  {
    QPainter painter(&m_bmpBackBuffer);
    QtDrawContext dc(painter, Mapping(), resources_);
    dc.SetBackgroundMode(platform::BackgroundMode::Transparent);
    OnDraw(dc);
  }
  viewport()->update();
  emit viewStateChanged();
}

// Brings only `part` of the picture up to date; what lies outside it keeps the old pixels, so the
// caller must name the whole area that changed. Without a picture of the right size it falls back
// to OnUpdate. An empty part means that only the scroll bars and the feedback may have changed.
void CEditorView::OnUpdatePart(const QRect& part) {
  const QSize size = ClientSize();
  if (size.isEmpty() || m_bmpBackBuffer.size() != size) {
    OnUpdate();
    return;
  }
  ComputeScrollBars();
  if (part.isEmpty()) {
    viewport()->update();
    emit viewStateChanged();
    return;
  }
  // Drawn at the window's size, so that every line is cut by the same edges as in a whole picture.
  if (partBuffer_.size() != size) partBuffer_ = QImage(size, QImage::Format_RGB32);
  {
    QPainter painter(&partBuffer_);
    QtDrawContext dc(painter, Mapping(), resources_);
    dc.SetBackgroundMode(platform::BackgroundMode::Transparent);
    OnDraw(dc);
  }
  {
    QPainter painter(&m_bmpBackBuffer);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // The part may reach beyond the window. It is clipped first so that source and target stay the
    // same rectangle.
    const QRect r = part.intersected(QRect(QPoint(0, 0), size));
    painter.drawImage(r.topLeft(), partBuffer_, r);
  }
  viewport()->update();
  emit viewStateChanged();
}

void CEditorView::OnDraw(platform::IDrawContext& dc) {
  const CRect r = DrawingRect();
  // On paper the background is left out, and so are the status panes further down: they describe
  // the window, not the page.
  if (!printing_) dc.FillRect(r, doc_->GetBackgroundColor());
  if (gridShown_ && GetGridBaseStep() > 0.0) {
    DrawGrid(dc, r);
  } else {
    if (printing_) return;
    ClearGridSpacing();
  }
  if (!printing_) ShowWindowWidth((PixelsToLength(r.right) + m_ptCentre.x) - (PixelsToLength(r.left) + m_ptCentre.x));
}

double CEditorView::GridStep() const {
  double g = GetGridBaseStep();
  // A step of zero or less, or NaN, means no grid and goes back unchanged. OnDraw tests the base
  // step before it calls DrawGrid, which takes the logarithm of the result.
  if (!(g > 0.0)) return g;
  // Lines at least two pixels apart whatever the setting says: a grid of lines closer than that
  // is a solid fill that costs one line per pixel column.
  const int minimum = std::max(GetGridMinPixels(), 2);
  while (LengthToPixels(g) < minimum && g < 1e300) g *= 10.0;
  return g;
}

void CEditorView::DrawGrid(platform::IDrawContext& dc, const CRect& r) {
  const double g = GridStep();
  // The decimals the labels and the rounding use: a step of 10 gives 0, a step of 0.1 gives
  // floor(1.5) = 1 and so eps = 0.1.
  const int d = std::max(0, static_cast<int>(std::floor(0.5 - std::log10(g))));
  const double eps = std::pow(10.0, -d);
  if (!printing_) ShowGridSpacing(g);
  const double xmin = PixelsToLength(std::min(r.left, r.right)) + m_ptCentre.x;
  const double xmax = PixelsToLength(std::max(r.left, r.right)) + m_ptCentre.x;
  const double ymin = PixelsToLength(std::min(r.bottom, r.top)) + m_ptCentre.y;
  const double ymax = PixelsToLength(std::max(r.bottom, r.top)) + m_ptCentre.y;

  // The pen combines with what is already there, so the background must be filled before this.
  // GetGridLineColor counts on this mode.
  const platform::RasterOp oldOp = dc.SetRasterOp(platform::RasterOp::XorPen);
  const platform::Pen oldPen = dc.State().pen;
  // Starts at the first multiple of the step above the lower edge: with ymin 25 and a step of 10,
  // at 30. Each line goes on from the rounded value, so floating-point errors do not add up across
  // the window.
  for (double y = (std::floor(ymin / g) + 1) * g; y < ymax;) {
    const double rounded = std::floor(y / eps + 0.5) * eps;
    dc.SelectPen(platform::Pen::Solid(1, GetGridLineColor(rounded)));
    const int ly = LengthToPixels(rounded - m_ptCentre.y);
    dc.MoveTo({r.left, ly});
    dc.LineTo({r.right, ly});
    y = rounded + g;
  }
  for (double x = (std::floor(xmin / g) + 1) * g; x < xmax;) {
    const double rounded = std::floor(x / eps + 0.5) * eps;
    dc.SelectPen(platform::Pen::Solid(1, GetGridLineColor(rounded)));
    const int lx = LengthToPixels(rounded - m_ptCentre.x);
    dc.MoveTo({lx, r.top});
    dc.LineTo({lx, r.bottom});
    x = rounded + g;
  }
  // Pen and raster operation are put back before the labels, so that whatever is drawn next does
  // not come out combined with the background.
  dc.SelectPen(oldPen);
  dc.SetRasterOp(oldOp);

  const platform::Font oldFont = dc.SelectFont(platform::Font::Points(85, platform::kFaceArial));
  const COLORREF background = doc_->GetBackgroundColor();
  // Black labels on a pure white background, yellow on every other colour.
  const COLORREF oldColour = dc.SetTextColour(background == MakeRgb(255, 255, 255) ? MakeRgb(0, 0, 0) : MakeRgb(255, 255, 0));
  // The sum is not rounded here as it is for the lines; RulerLabel's fixed number of decimals
  // hides the small error.
  for (double y = (std::floor(ymin / g) + 1) * g; y < ymax; y += g)
    dc.TextOut({r.left, LengthToPixels(y - m_ptCentre.y)}, RulerLabel(y, d));
  for (double x = (std::floor(xmin / g) + 1) * g; x <= xmax; x += g)
    dc.TextOut({LengthToPixels(x - m_ptCentre.x), r.top}, RulerLabel(x, d));
  dc.SetTextColour(oldColour);
  dc.SelectFont(oldFont);
}

std::string CEditorView::RulerLabel(double value, int decimals) {
  std::string text = platform::FormatC("%.*f", decimals, value);
  // A sum that should be zero can end as -1e-14, which prints as "-0.0" with one decimal; the sign
  // is dropped to give "0.0".
  if (!text.empty() && text[0] == '-' && std::fabs(value) < std::pow(10.0, -decimals)) text.erase(0, 1);
  return text;
}

// Ranks a line by how round its value is, counted in thousandths so that the remainders are exact;
// 0 is kept for the line through zero. With a base step of 10, the value 10 becomes 10000, k grows
// from 10 to 10000 and the level is 3. The value 100 lets k reach 100000 and gets level 4.
int CEditorView::GetGridLevel(double v) const {
  const long long b = static_cast<long long>(std::floor(std::fabs(v) * 1000.0 + 0.5));
  if (b == 0) return 0;
  // At least 1: a base step below one would be cut to zero here, and the remainder in the loop
  // would then divide by zero.
  long long k = std::max<long long>(1, static_cast<long long>(GetGridBaseStep()));
  while (b % (10 * k) == 0) k *= 10;
  if (k <= 100) return 1;
  if (k <= 1000) return 2;
  if (k <= 10000) return 3;
  return 4;
}

COLORREF CEditorView::GetGridLineColor(double v) const {
  static constexpr COLORREF kLevels[] = {MakeRgb(144, 112, 57), MakeRgb(64, 64, 64), MakeRgb(192, 192, 192),
                                         MakeRgb(64, 64, 64), MakeRgb(192, 192, 192)};
  // The xor pen undoes this xor: over plain background the line comes out as exactly the colour in
  // the table, whatever the background is. The table needs an entry for each level GetGridLevel
  // returns, 0 to 4.
  return doc_->GetBackgroundColor() ^ kLevels[GetGridLevel(v)];
}

QImage CEditorView::RenderVisible() const {
  // QImage shares its pixels until one copy is painted on, so the feedback goes into this image
  // and the back buffer stays as it is.
  QImage image = m_bmpBackBuffer;
  if (image.isNull()) return image;
  QPainter painter(&image);
  PaintFeedback(painter);
  return image;
}

// Draws the view on a page by pointing the centre and zoom at the paper for a while. Both are
// saved first and put back at the end, so the window's own view is the same afterwards; no
// OnUpdate is needed.
void CEditorView::Print(QPaintDevice& page) {
  QPainter painter;
  if (!painter.begin(&page)) return;
  // One logical unit is 0.01 inch on paper.
  const double device = page.logicalDpiX() / 100.0;
  // The page in logical units: at 600 dpi, `device` is 6 and 4800 dots across become 800 units,
  // which is 8 inches.
  const int cx = static_cast<int>(painter.device()->width() / device);
  const int cy = static_cast<int>(painter.device()->height() / device);
  painter.scale(device, device);
  const CDoublePoint centre = m_ptCentre;
  const double zoom = SaveZoom();
  // Must be on before OnDraw, which would otherwise paint the screen background on the paper and
  // write the page's width into the status pane.
  printing_ = true;
  printRect_ = CRect(-cx / 2, cy / 2, cx / 2, -cy / 2);
  {
    QtDrawContext dc(painter, CDeviceMapping{cx / 2, cy / 2, true}, resources_);
    dc.SetBackgroundMode(platform::BackgroundMode::Transparent);
    // The world fills the page inside the margins; the drawing still covers the whole page.
    const CSize margins = GetPrintMargins(dc, CSize(cx, cy));
    FitToWindow(cx - 2 * margins.cx, cy - 2 * margins.cy);
    OnDraw(dc);
  }
  printing_ = false;
  painter.end();
  m_ptCentre = centre;
  RestoreZoom(zoom);
}

// ------------------------------------------------------------------------------------------
// Scrolling

int CEditorView::GetScrollDelta(ScrollCode code, const ScrollInfo& bar, int trackPosition) {
  // The last position at which a full page still fits. With page 400, a line step is 40 and a page
  // step 320.
  const int last = bar.maximum - bar.page + 1;
  const int line = static_cast<int>(std::floor(bar.page * 0.1 + 0.5));
  const int page = static_cast<int>(std::floor(bar.page * 0.8 + 0.5));
  switch (code) {
    // Line steps are not held to the range, unlike page steps. They can carry the view past the
    // end, and ComputeScrollBars then widens the area to hold it.
    case kLineUp: return -line;
    case kLineDown: return line;
    // Stops at the end of the range: from position 100 with a page step of 320 this gives
    // max(-320, -100) = -100.
    case kPageUp: return std::max(-page, bar.minimum - bar.position);
    case kPageDown: return std::min(page, last - bar.position);
    case kThumbTrack: return trackPosition - bar.position;
    case kTop: return bar.minimum - bar.position;
    case kBottom: return last - bar.position;
    default: return 0;
  }
}

void CEditorView::Scroll(bool horizontal, ScrollCode code, int trackPosition) {
  const int delta = GetScrollDelta(code, horizontal ? hbar_ : vbar_, trackPosition);
  // Already at the end, or the thumb has not moved: the costly redraw is spared.
  if (delta == 0) return;
  if (horizontal) {
    m_ptCentre.x += PixelsToLength(delta);
  } else {
    m_ptCentre.y -= PixelsToLength(delta);  // the bar counts from the top
  }
  KeepPlace();
  OnUpdate();
}

void CEditorView::OnHScroll(ScrollCode code, int trackPosition) { Scroll(true, code, trackPosition); }
void CEditorView::OnVScroll(ScrollCode code, int trackPosition) { Scroll(false, code, trackPosition); }

void CEditorView::OnScrollAction(bool horizontal, int action) {
  QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: Scroll(horizontal, kLineUp, 0); break;
    case QAbstractSlider::SliderSingleStepAdd: Scroll(horizontal, kLineDown, 0); break;
    case QAbstractSlider::SliderPageStepSub: Scroll(horizontal, kPageUp, 0); break;
    case QAbstractSlider::SliderPageStepAdd: Scroll(horizontal, kPageDown, 0); break;
    case QAbstractSlider::SliderToMinimum: Scroll(horizontal, kTop, 0); break;
    case QAbstractSlider::SliderToMaximum: Scroll(horizontal, kBottom, 0); break;
    // At this signal the slider position already holds the place the thumb was dragged to, while
    // the bar's value may still be the old one.
    case QAbstractSlider::SliderMove: Scroll(horizontal, kThumbTrack, bar->sliderPosition()); break;
    default: break;
  }
  // The bar shows the position worked out here, not the one it stepped to by itself.
  ApplyScrollBar(horizontal);
}

// ------------------------------------------------------------------------------------------
// Status panes

std::string CEditorView::FormatNumber(double value) {
  // The classic locale keeps the decimal point and leaves out group separators whatever the
  // desktop's language. The stream's default precision is six significant digits, so 1234.5678 is
  // shown as 1234.57.
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}

void CEditorView::SetPane(StatusPane pane, const QString& text, int width) {
  panes_[pane] = text;
  emit statusPaneChanged(pane, text, width);
}

// Rounded to whole units by floor(v + 0.5), so -0.3 is shown as 0 and not as "-0".
void CEditorView::ShowCursorPosition(const CDoublePoint& world) {
  SetPane(kLocationPane,
          QString::fromStdString("X: " + FormatNumber(std::floor(world.x + 0.5)) + ", Y: " +
                                 FormatNumber(std::floor(world.y + 0.5))),
          200);
}

void CEditorView::ShowWindowWidth(double width) {
  SetPane(kWidthPane, QStringLiteral("宽度: ") + QString::fromStdString(FormatNumber(width) + " " + GetUnitName()), 200);
}

void CEditorView::ShowGridSpacing(double step) {
  SetPane(kGridPane, QStringLiteral("网格: ") + QString::fromStdString(FormatNumber(step) + " " + GetUnitName()), 100);
}

void CEditorView::ClearGridSpacing() { SetPane(kGridPane, QString(), -1); }

// ------------------------------------------------------------------------------------------
// Commands

void CEditorView::OnMeasure() {
  SetToolMode(m_nToolMode == kMeasure ? kSelect : kMeasure);
  // Makes the next click start a new measurement instead of adding a leg to an old one; Repaint
  // takes the old legs off the screen.
  measureIdle_ = true;
  Repaint();
}

// Like the two zoom tools below, choosing the active tool again goes back to kSelect.
void CEditorView::OnPan() { SetToolMode(m_nToolMode == kPan ? kSelect : kPan); }
void CEditorView::OnZoomInTool() { SetToolMode(m_nToolMode == kZoomIn ? kSelect : kZoomIn); }
void CEditorView::OnZoomOutTool() { SetToolMode(m_nToolMode == kZoomOut ? kSelect : kZoomOut); }

void CEditorView::OnShowGrid() {
  gridShown_ = !gridShown_;
  // Kept for the next start, like the layers of the control panel.
  SingletonPtr<UserDefinedSettings>::Instance().ShowGrid.value = gridShown_ ? 1 : 0;
  OnUpdate();
}

// ------------------------------------------------------------------------------------------
// Mouse

void CEditorView::OnLButtonDown(Qt::KeyboardModifiers modifiers, const CDoublePoint& p) {
  // With the capture, the release arrives here even when the mouse has left the window;
  // OnLButtonUp ignores a release that comes without it.
  SetCapture();
  switch (m_nToolMode) {
    case kSelect:
      // With Ctrl held the earlier anchor stays.
      if (!(modifiers & Qt::ControlModifier)) {
        anchor_ = current_ = p;
        measureIdle_ = true;
      }
      OnUpdate();
      break;
    case kNode:
      current_ = SnapToGrid(p);
      nodeMarker_ = current_;
      viewport()->update();
      buttonDown_ = true;
      break;
    case kMeasure:
      // The first click sets the start, and each later one closes a leg. Clicks at (0, 0), (30,
      // 40) and (30, 100) bring m_fMeasured to 0, 50 and 110; OnMouseMove adds the open leg from
      // the anchor to the mouse on top of that.
      if (measureIdle_) {
        m_fMeasured = 0.0f;
        measureIdle_ = false;
        anchor_ = current_ = p;
        measureLegs_.clear();
      } else {
        m_fMeasured += static_cast<float>(Distance(p, anchor_));
        measureLegs_.emplace_back(anchor_, p);  // the finished leg stays dotted on the screen
        anchor_ = p;
      }
      measureLine_.reset();
      viewport()->update();
      break;
    case kPan:
    case kZoomOut: break;
    case kZoomIn:
      measureIdle_ = true;  // the first move draws no eraser
      anchor_ = p;
      buttonDown_ = true;
      break;
    default:
      buttonDown_ = false;
      measureIdle_ = false;
      break;
  }
}

void CEditorView::OnLButtonUp(Qt::KeyboardModifiers, const CDoublePoint& p) {
  // The press may have been cancelled meanwhile: EndToolFeedback lets go of the capture on a right
  // click, and the release that follows must then do nothing.
  if (!HasCapture()) return;
  switch (m_nToolMode) {
    case kSelect:
      // A release within the pick tolerance counts as a plain click and brings no second redraw
      // after that of the press.
      if (Distance(anchor_, p) > PixelsToLength(GetPickTolerance())) OnUpdate();
      break;
    case kNode:
      // The click's node was added (and the document marked) as an edit of the network's own.
      doc_->UpdateWorldExtent();
      nodeMarker_.reset();
      doc_->UpdateAllViews();
      buttonDown_ = false;
      break;
    case kPan:
      // The point under the mouse at the release becomes the centre; the place of the press plays
      // no part.
      m_ptCentre = p;
      KeepPlace();
      OnUpdate();
      break;
    case kZoomIn: {
      const CDoubleRect w = Spanned(anchor_, p);
      rubberBand_.reset();
      bandDrawn_ = false;
      const int tolerance = GetPickTolerance();
      KeepPlace();
      // Only a rectangle small in both directions counts as a click and zooms one step around the
      // point. With a tolerance of 5, 3 by 4 pixels is a click, while 3 by 60 is not, so
      // ZoomToRect can be given a very narrow rectangle.
      if (std::abs(LengthToPixels(w.right - w.left)) < tolerance && std::abs(LengthToPixels(w.top - w.bottom)) < tolerance) {
        m_ptCentre = p;
        ZoomIn();
      } else {
        m_ptCentre = w.Centre();
        const CRect c = ClientRectLogical();
        // The client rectangle has its top above its bottom in logical units; here it is passed on
        // with the smaller value first in both directions.
        ZoomToRect(CRect(std::min(c.left, c.right), std::min(c.top, c.bottom), std::max(c.left, c.right),
                         std::max(c.top, c.bottom)),
                   w);
      }
      OnUpdate();
      buttonDown_ = false;
      break;
    }
    case kZoomOut:
      m_ptCentre = p;
      KeepPlace();
      ZoomOut();
      OnUpdate();
      break;
    default: break;
  }
  // A measurement runs over several clicks and keeps the capture between them, so that the moves
  // still count as its own. The double click or a right click ends it.
  if (!buttonDown_ && m_nToolMode != kMeasure) ReleaseCapture();
}

void CEditorView::OnLButtonDblClk(Qt::KeyboardModifiers, const CDoublePoint&) {
  if (m_nToolMode != kMeasure) return;
  // The first press of the double click has already been taken as a normal click and closed its
  // leg; what is left is to clear the drawing and let the mouse go.
  Repaint();
  measureIdle_ = true;
  ReleaseCapture();
}

void CEditorView::OnRButtonDown(Qt::KeyboardModifiers, const CDoublePoint&) {
  if (m_nToolMode == kSelect && !buttonDown_) OnUpdate();
}

void CEditorView::OnRButtonUp(Qt::KeyboardModifiers, const CDoublePoint& p) {
  const int mode = m_nToolMode;
  // A right click first ends whatever tool is in use and returns to kSelect. Only in kSelect, with
  // nothing to cancel, does it open the context menu.
  if (EndToolFeedback() || (mode != kSelect && mode != kMeasure)) {
    SetToolMode(kSelect);
  } else if (mode == kMeasure) {
    SetToolMode(kSelect);
    ReleaseCapture();
    Repaint();
  } else {
    OnContextMenuRequest(p);
  }
}

void CEditorView::OnMouseMove(Qt::KeyboardModifiers, const CDoublePoint& p) {
  ShowCursorPosition(p);
  QString measuring;
  if (HasCapture()) {
    if (m_nToolMode == kMeasure && !measureIdle_) {
      // The length of the finished legs plus the distance from the last click to the mouse.
      measuring = QString::fromStdString(platform::FormatC("长度: %.2fm", Distance(p, anchor_) + m_fMeasured));
      current_ = p;
      measureLine_.emplace(anchor_, current_);
      viewport()->update();
    } else if (m_nToolMode == kZoomIn && buttonDown_) {
      measureIdle_ = false;
      current_ = p;
      rubberBand_.emplace(anchor_, current_);
      bandDrawn_ = true;
      viewport()->update();
    }
  }
  // The pane gives up only a measurement's text: what others put there (a task's last line, the
  // vehicle count of a paused animation) stays while the mouse moves.
  if (!measuring.isEmpty() || measurementShown_) {
    SetPane(kMessagePane, measuring, -1);
    measurementShown_ = !measuring.isEmpty();
  }
}

void CEditorView::Repaint() {
  // Clears just the feedback kept outside the back buffer, so the network itself is not drawn
  // again.
  measureLegs_.clear();
  measureLine_.reset();
  rubberBand_.reset();
  nodeMarker_.reset();
  bandDrawn_ = false;
  viewport()->update();
}

void CEditorView::mousePressEvent(QMouseEvent* event) {
  const CDoublePoint p = EventPoint(event->position());
  if (event->button() == Qt::LeftButton) {
    OnLButtonDown(event->modifiers(), p);
  } else if (event->button() == Qt::RightButton) {
    OnRButtonDown(event->modifiers(), p);
  }
  event->accept();
}

void CEditorView::mouseReleaseEvent(QMouseEvent* event) {
  const CDoublePoint p = EventPoint(event->position());
  if (event->button() == Qt::LeftButton) {
    OnLButtonUp(event->modifiers(), p);
  } else if (event->button() == Qt::RightButton) {
    OnRButtonUp(event->modifiers(), p);
  }
  event->accept();
}

void CEditorView::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double click comes as the double click alone.
  if (event->button() == Qt::LeftButton) OnLButtonDblClk(event->modifiers(), EventPoint(event->position()));
  event->accept();
}

void CEditorView::mouseMoveEvent(QMouseEvent* event) {
  OnMouseMove(event->modifiers(), EventPoint(event->position()));
  event->accept();
}

void CEditorView::wheelEvent(QWheelEvent* event) {
  // A notch of a mouse wheel is 120 eighths of a degree; finer wheels zoom once per notch's worth.
  wheelAccumulated_ += event->angleDelta().y();
  // Whole notches only, the rest being kept with its sign: three turns of 50 give one step and
  // leave 30, and -150 gives one step back and leaves -30.
  const int steps = wheelAccumulated_ / 120;
  if (steps == 0) {
    event->accept();
    return;
  }
  wheelAccumulated_ -= steps * 120;
  // With Ctrl alone and no button held, the point under the mouse becomes the centre before the
  // zoom; Ctrl together with Shift does not count.
  if (event->modifiers() == Qt::ControlModifier && event->buttons() == Qt::NoButton)
    m_ptCentre = EventPoint(event->position());
  KeepPlace();
  wheelZoom_ = true;
  for (int i = 0; i < std::abs(steps); ++i) {
    if (steps < 0) {
      ZoomOut();
    } else {
      ZoomIn();
    }
  }
  wheelZoom_ = false;
  event->accept();
}

void CEditorView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  // The sizes differ between a resize and the next finished drawing. While they agree, only the
  // exposed part is copied.
  if (m_bmpBackBuffer.size() == ClientSize()) {
    painter.drawImage(event->rect(), m_bmpBackBuffer, event->rect());
  } else {
    const COLORREF bg = doc_->GetBackgroundColor();
    painter.fillRect(event->rect(), QColor(GetRValue(bg), GetGValue(bg), GetBValue(bg)));
    // A picture that could not be drawn anew at this size (a task holds the document): the last
    // one, around the window's middle, where the view's centre stays.
    if (!m_bmpBackBuffer.isNull()) {
      const QSize client = ClientSize();
      painter.drawImage(QPoint((client.width() - m_bmpBackBuffer.width()) / 2,
                               (client.height() - m_bmpBackBuffer.height()) / 2),
                        m_bmpBackBuffer);
    }
  }
  PaintFeedback(painter);
}

void CEditorView::PaintFeedback(QPainter& painter) const {
  // The feedback is kept in world units and mapped at each paint, so it stays on its place in the
  // network when the view scrolls or zooms.
  if (measureLegs_.empty() && !measureLine_ && !rubberBand_ && !nodeMarker_) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  // White combined by xor inverts what lies below, so the lines show up on black as well as on
  // white. It is painted on the viewport and not into the back buffer, so taking it away needs no
  // new drawing.
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  painter.setBrush(Qt::NoBrush);
  auto device = [this](const CDoublePoint& p) { return LogicalToDevice(WorldToLogical(p)); };
  painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
  for (const auto& [from, to] : measureLegs_) painter.drawLine(device(from), device(to));
  if (measureLine_) painter.drawLine(device(measureLine_->first), device(measureLine_->second));
  painter.setPen(QPen(Qt::white, 1, Qt::DashLine));
  if (rubberBand_ && m_nToolMode == kZoomIn)
    painter.drawRect(QRect(device(rubberBand_->first), device(rubberBand_->second)).normalized());
  if (nodeMarker_) {
    const int r = GetNodeRadius();
    painter.drawEllipse(device(*nodeMarker_), r, r);
  }
  painter.restore();
}

void CEditorView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The area and its viewport both report: act once per new client size.
  if (ClientSize().isEmpty() || ClientSize() == m_bmpBackBuffer.size()) return;
  if (fitOnResize_) {
    ZoomToWholeNetwork();
  } else {
    OnUpdate();
  }
}

void CEditorView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();
}

// Goes past QAbstractScrollArea on purpose of the call: that class would use the arrow and page
// keys to scroll, while QWidget leaves them to the parent.
void CEditorView::keyPressEvent(QKeyEvent* event) { QWidget::keyPressEvent(event); }

// The menu is opened from OnRButtonUp, so the event stops here and does not go on to the parent,
// which could open one of its own.
void CEditorView::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }
