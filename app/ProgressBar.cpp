/*
 * Draws a time ruler with two boxes and a draggable triangle on a widget, measured in ticks of
 * equal pixel width from the ruler's start. A paint turns the stored times into x positions and
 * keeps the box edges and the triangle; Advance and DragTo then shift these in pixels alongside
 * the times. A paint has to come between SetTimes and a drag, as the hit test looks at the
 * triangle last drawn.
 */
#include "app/ProgressBar.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/QtDrawContext.h"
#include "core/TimeInterval.h"
#include "platform/PolygonRegion.h"

namespace {

constexpr COLORREF kAxisColour = MakeRgb(200, 200, 0);
constexpr COLORREF kHourLabel = MakeRgb(200, 200, 200);
constexpr COLORREF kHalfHourLabel = MakeRgb(125, 125, 125);
constexpr COLORREF kWhite = MakeRgb(255, 255, 255);
// The horizon's label: the smallest text it is drawn in (tenths of a point), and the room it
// leaves at either side of its box.
constexpr int kSmallestLabelPoints = 60;
constexpr int kLabelPadding = 2;

CSimTime Plus(const CSimTime& t, long long seconds) { return CSimTime(static_cast<std::time_t>(t.value + seconds)); }

}  // namespace

CProgressBar::CProgressBar(QWidget* parent) : QWidget(parent), buffer_(1800, 300, QImage::Format_RGB32) {
  setAttribute(Qt::WA_OpaquePaintEvent);  // every paint covers the pane
  setMinimumHeight(0);
  // This has to run here: it fills marker_ with the not-drawn mark, without which the first paint
  // would take whatever x the array holds for a position.
  ResetTimes();
}

// kNotDrawn in the tip's x tells DrawMarker to work out the place from markerTime_, and
// OnLButtonDown to ignore presses until that has happened.
void CProgressBar::ForgetMarker() { marker_.fill(CPoint(kNotDrawn, kNotDrawn)); }

void CProgressBar::SetTimes(const CSimTime& rulerStart, const CSimTime& rulerEnd, const CSimTime& windowStart,
                            const CSimTime& markerTime, int minutesPerTick, int windowMinutes, int horizonMinutes) {
  rulerStart_ = rulerStart;
  rulerEnd_ = rulerEnd;
  windowStart_ = windowStart;
  markerTime_ = markerTime;
  // The tick length is a divisor in the conversions between time and pixels, so zero or less
  // becomes 1.
  minutesPerTick_ = minutesPerTick > 0 ? minutesPerTick : 1;
  windowMinutes_ = windowMinutes;
  horizonMinutes_ = horizonMinutes;
  markerTicks_ = static_cast<int>((markerTime_.value - windowStart_.value) / (minutesPerTick_ * 60));
  ForgetMarker();
}

void CProgressBar::ResetTimes() {
  CSimTime now;
  now.SetNow();
  CSimTime hour;
  hour.SetTimeOfDay(now.GetHour(), 0, 0);
  SetTimes(hour, hour, Plus(hour, 600), Plus(hour, 600), 5, 10, 60);
  markerTicks_ = 0;
}

// Two thirds of the way down: a pane from 0 to 60 gives 30 + 10 = 40, which leaves the larger part
// for the boxes and the marker.
int CProgressBar::Baseline(const CRect& c) { return (c.top + c.bottom) / 2 + (c.bottom - c.top) / 6; }

// Cuts to whole ticks: 12 minutes after the ruler's start, at 5 minutes and 10 pixels per tick, is
// 720 / 300 = 2 ticks, so x = 20. A time a tick or more before the start gives a negative x.
int CProgressBar::TimeToX(const CSimTime& t) const {
  return static_cast<int>((t.value - rulerStart_.value) / (minutesPerTick_ * 60)) * pixelsPerTick_;
}

void CProgressBar::DrawTimeLine(platform::IDrawContext& dc, const CRect& c) {
  const platform::DrawState saved = dc.State();
  const int y0 = Baseline(c);
  dc.SelectPen(platform::Pen::Solid(2, kAxisColour));
  dc.SelectBrush(platform::Brush::Solid(kAxisColour));
  dc.SelectFont(platform::Font::Height(16, platform::kFaceArial));
  dc.SetBackgroundMode(platform::BackgroundMode::Transparent);
  dc.MoveTo({c.left, y0});
  dc.LineTo({c.right, y0});
  // Labels stand at the full and half hours.
  const int labelSpacing = std::max(pixelsPerTick_, 30 * pixelsPerTick_ / minutesPerTick_);
  for (int i = 0;; ++i) {
    const int x = i * pixelsPerTick_;
    if (x >= c.right - c.left) break;
    const CSimTime t = Plus(rulerStart_, static_cast<long long>(i) * minutesPerTick_ * 60);
    const int minute = t.GetMinute();
    int tick = shortTick_;
    if (minute == 0 || minute == 30) {
      tick = minute == 0 ? hourTick_ : halfHourTick_;
      dc.SetTextColour(minute == 0 ? kHourLabel : kHalfHourLabel);
      const std::string label = t.Format(2);
      CRect box(x - 50, y0 + 10, x + 50, y0 + 26);
      // A label at either end of the pane moves in from its tick so that it shows whole, as far as
      // it stays clear of its neighbours' halves of the ruler; one that cannot is left out.
      const int width = dc.GetTextExtent(label).cx;
      // A label may use half the distance to the next one on either side. At 5 minutes and 10
      // pixels per tick labels stand 60 pixels apart, so the one at x = 0 has 0 to 30; a text 28
      // wide would begin at -14 and is shifted by 14.
      const int left = std::max(c.left, x - labelSpacing / 2);
      const int right = std::min(c.right, x + labelSpacing / 2);
      const int textLeft = box.left + (box.Width() - width) / 2;
      const int shift = textLeft < left ? left - textLeft : std::min(0, right - (textLeft + width));
      box.left += shift;
      box.right += shift;
      if (width <= right - left) dc.DrawTextCentred(box, label);
    }
    dc.MoveTo({x, y0});
    dc.LineTo({x, y0 + tick});
  }
  // DrawWindows comes first: it sets windowLeft_, from which DrawMarker places a marker not drawn
  // yet.
  DrawWindows(dc, y0);
  DrawMarker(dc, y0, c);
  dc.SelectPen(saved.pen);
  dc.SelectBrush(saved.brush);
  dc.SelectFont(saved.font);
  dc.SetTextColour(saved.textColour);
  dc.SetBackgroundMode(saved.backgroundMode);
  dc.SetTextAlign(saved.textAlign);
}

void CProgressBar::DrawWindows(platform::IDrawContext& dc, int y0) {
  const int yb = y0 - 5;
  windowLeft_ = TimeToX(windowStart_);
  const int greenRight = windowLeft_ + static_cast<int>(static_cast<double>(windowMinutes_) / minutesPerTick_ * pixelsPerTick_);
  const int redWidth = static_cast<int>(static_cast<double>(horizonMinutes_) / minutesPerTick_ * pixelsPerTick_);
  constexpr COLORREF kGreen = MakeRgb(0, 255, 0);
  constexpr COLORREF kRed = MakeRgb(255, 0, 0);
  dc.SelectPen(platform::Pen::Solid(1, kGreen));
  dc.SelectBrush(platform::Brush::Solid(kGreen));
  dc.Rectangle(CRect(windowLeft_, yb - boxHeight_, greenRight, yb));
  dc.SelectPen(platform::Pen::Solid(1, kRed));
  dc.SelectBrush(platform::Brush::Solid(kRed));
  windowRight_ = greenRight + redWidth;
  dc.Rectangle(CRect(greenRight, yb - boxHeight_, windowRight_, yb));

  const CTimeInterval horizon(Plus(windowStart_, windowMinutes_ * 60LL).value,
                              Plus(windowStart_, (windowMinutes_ + horizonMinutes_) * 60LL).value);
  // The label stays inside its box: a shorter horizon gets smaller text, then a shorter form of
  // the interval ("08:15-08:45"), then its end alone; a box too small for any of them stays
  // empty (the ruler and the marker still tell the times).
  const auto [startTime, endTime] = horizon.GetBounds();
  const std::string start = CSimTime(startTime).Format(2);
  const std::string end = CSimTime(endTime).Format(2);
  // Tenths of a point that grow with the box, from 70 up: a 120-pixel box at 10 pixels per tick
  // gives 94, or 9.4 points.
  const int startPoints = std::max(70, static_cast<int>(redWidth * pixelsPerTick_ * 0.07857142857142857));
  std::string label;
  for (const std::string& text : {horizon.Format(2), start + "-" + end, end}) {
    // Goes down in steps of 5 and lands exactly on the smallest size, on which the loop's end
    // depends: 94, 89, 84 and so on to 64, then 60.
    for (int points = startPoints;; points = std::max(kSmallestLabelPoints, points - 5)) {
      dc.SelectFont(platform::Font::Points(points, platform::kFaceArial));
      // The font stays selected when the text fits, so the metrics and TextOut below use the size
      // found here.
      if (dc.GetTextExtent(text).cx <= redWidth - 2 * kLabelPadding) {
        label = text;
        break;
      }
      if (points == kSmallestLabelPoints) break;
    }
    if (!label.empty()) break;
  }
  if (label.empty()) return;
  dc.SetTextColour(kWhite);
  dc.SetTextAlign({platform::HorizontalAlign::Center, platform::VerticalAlign::Top});
  const int height = dc.GetTextMetrics().height;
  dc.TextOut({(greenRight + windowRight_) / 2, yb - boxHeight_ + (boxHeight_ - height) / 2}, label);
  // DrawMarker reckons its label from the left edge, so the centring must not outlast this label.
  dc.SetTextAlign({});
}

void CProgressBar::DrawMarker(platform::IDrawContext& dc, int y0, const CRect& c) {
  const int side = static_cast<int>(boxHeight_ * 1.4);
  // A place set by a drag or by Advance is kept; a forgotten marker is placed from its time.
  const int x = marker_[0].x != kNotDrawn
                    ? marker_[0].x
                    : windowLeft_ + static_cast<int>((markerTime_.value - windowStart_.value) / (minutesPerTick_ * 60)) *
                                        pixelsPerTick_;
  const int y = y0 - boxHeight_ - 5 - 2;
  const double rise = side * std::sqrt(3.0) / 2.0;
  // The tip hangs 2 pixels above the boxes. With boxHeight_ 20 the side is 28, so the upper
  // corners lie 24.2 pixels higher and 11.2 to either side. Advance and DragTo move the tip's x
  // alone; the other corners follow here.
  marker_ = {CPoint(x, y), CPoint(static_cast<int>(x + 0.4 * side), static_cast<int>(y - rise)),
             CPoint(static_cast<int>(x - 0.4 * side), static_cast<int>(y - rise))};
  dc.SelectPen(platform::Pen::Solid(1, kWhite));
  dc.SelectBrush(platform::Brush::Solid(kWhite));
  dc.Polygon(marker_);
  dc.SetTextColour(kHalfHourLabel);
  dc.SelectFont(platform::Font::Height(16, platform::kFaceArial));
  // Right of the marker, or left of it where the pane ends.
  const std::string label = markerTime_.Format(2);
  const int width = dc.GetTextExtent(label).cx;
  dc.TextOut({x + 10 + width > c.right ? x - 10 - width : x + 10, y - 20}, label);
}

void CProgressBar::Advance(int minutes) {
  windowStart_ = Plus(windowStart_, minutes * 60LL);
  markerTime_ = Plus(markerTime_, minutes * 60LL);
  const int dx = minutes * pixelsPerTick_ / minutesPerTick_;
  windowLeft_ += dx;
  windowRight_ += dx;
  if (windowRight_ > client_.right) {
    rulerStart_ = windowStart_;  // the ruler restarts at the window
    // Keeps the boxes' width: edges 300 and 440 in a 430-pixel pane become 0 and 140. windowRight_
    // must change first, as it needs the old windowLeft_.
    windowRight_ -= windowLeft_;
    windowLeft_ = 0;
  }
  marker_[0].x = markerTicks_ * pixelsPerTick_ + windowLeft_;
  update();
}

// ------------------------------------------------------------------------------------------
// Marker dragging

void CProgressBar::OnLButtonDown(QPoint point) {
  if (marker_[0].x == kNotDrawn) return;
  if (platform::PolygonRegion(marker_, platform::FillMode::Alternate).Contains(CPoint(point.x(), point.y()))) dragging_ = true;
}

void CProgressBar::DragTo(QPoint point) {
  // Nearest tick: 17 pixels right of the window's edge gives floor(1.7 + 0.5) = 2.
  const int k = static_cast<int>(std::floor(static_cast<double>(point.x() - windowLeft_) / pixelsPerTick_ + 0.5));
  // std::clamp needs a lower bound that is not above the upper one, hence the max.
  const int tip = std::clamp(windowLeft_ + k * pixelsPerTick_, windowLeft_, std::max(windowLeft_, windowRight_));
  marker_[0].x = tip;
  markerTicks_ = (tip - windowLeft_) / pixelsPerTick_;
  markerTime_ = Plus(windowStart_, static_cast<long long>(markerTicks_) * minutesPerTick_ * 60);
  // The end counts as inside: in a 10-minute window at 5 minutes per tick, tick 2 is in and tick 3
  // is out.
  markerInWindow_ = markerTime_.value <= windowStart_.value + windowMinutes_ * 60LL;
  update();
}

void CProgressBar::OnMouseMove(QPoint point) {
  if (dragging_) DragTo(point);
}

void CProgressBar::OnLButtonUp(QPoint point) {
  if (!dragging_) return;
  DragTo(point);
  dragging_ = false;
}

void CProgressBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) OnLButtonDown(event->position().toPoint());
  QWidget::mousePressEvent(event);
}

void CProgressBar::mouseMoveEvent(QMouseEvent* event) {
  OnMouseMove(event->position().toPoint());
  QWidget::mouseMoveEvent(event);
}

void CProgressBar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) OnLButtonUp(event->position().toPoint());
  QWidget::mouseReleaseEvent(event);
}

// ------------------------------------------------------------------------------------------
// Painting

void CProgressBar::paintEvent(QPaintEvent* event) {
  client_ = CRect(0, 0, width(), height());
  // The buffer covers the pane even when the pane outgrows its first size.
  if (buffer_.width() < width() || buffer_.height() < height())
    buffer_ = QImage(std::max(buffer_.width(), width()), std::max(buffer_.height(), height()), QImage::Format_RGB32);
  {
    // The block ends both objects before the buffer is copied: dc goes first, drawing its pending
    // lines and restoring the painter, then the painter lets go of the image.
    QPainter painter(&buffer_);
    painter.fillRect(QRect(0, 0, width(), height()), Qt::black);
    QtDrawContext dc(painter, CDeviceMapping{0, 0, false}, resources_);
    DrawTimeLine(dc, client_);
  }
  QPainter painter(this);
  painter.drawImage(event->rect(), buffer_, event->rect());
}

void CProgressBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Advance compares with client_.right and may run before the next paint.
  client_ = CRect(0, 0, width(), height());
  update();
}
