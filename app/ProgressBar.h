#pragma once

#include <QImage>
#include <QWidget>

#include <array>

#include "app/QtDrawContext.h"
#include "core/SimTime.h"
#include "platform/DrawContext.h"
#include "platform/Types.h"

// The time-line pane under the network view: a ruler of ticks with clock labels, the current
// estimation window as a green box, the prediction horizon behind it as a red box labelled with
// its interval, and a white triangular marker with its clock time. The network view sets the
// times and advances the window as simulated time passes; the user can drag the marker along the
// window. The pane draws only; it starts nothing. Lengths are pixels of the pane.
class CProgressBar : public QWidget {
  Q_OBJECT
 public:
  explicit CProgressBar(QWidget* parent = nullptr);

  // Stores the seven values and places the marker from its time at the next paint. No repaint.
  void SetTimes(const CSimTime& rulerStart, const CSimTime& rulerEnd, const CSimTime& windowStart,
                const CSimTime& markerTime, int minutesPerTick, int windowMinutes, int horizonMinutes);
  // Today at the current full hour, a 10-minute window 10 minutes later, a 60-minute horizon,
  // 5 minutes per tick. No repaint.
  void ResetTimes();
  // Moves window and marker on by `minutes`; restarts the ruler at the window when the red box
  // passes the right edge; repaints.
  void Advance(int minutes);

  // The pane's picture into any context of its pixels (y down), for the client rectangle.
  void DrawTimeLine(platform::IDrawContext& dc, const CRect& client);
  // The baseline of the ruler and the x of a time.
  static int Baseline(const CRect& client);
  int TimeToX(const CSimTime& t) const;

  // Dragging the marker (pane pixels).
  void OnLButtonDown(QPoint point);
  void OnMouseMove(QPoint point);
  void OnLButtonUp(QPoint point);

  const CSimTime& RulerStart() const { return rulerStart_; }
  const CSimTime& RulerEnd() const { return rulerEnd_; }
  const CSimTime& WindowStart() const { return windowStart_; }
  const CSimTime& MarkerTime() const { return markerTime_; }
  int MarkerTicks() const { return markerTicks_; }
  int WindowLeft() const { return windowLeft_; }
  int WindowRight() const { return windowRight_; }
  const std::array<CPoint, 3>& MarkerTriangle() const { return marker_; }
  // The marker time lies at or before the end of the estimation window.
  bool IsMarkerInWindow() const { return markerInWindow_; }
  bool IsDragging() const { return dragging_; }
  int PixelsPerTick() const { return pixelsPerTick_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  static constexpr int kNotDrawn = -1000;
  void DrawWindows(platform::IDrawContext& dc, int y0);
  void DrawMarker(platform::IDrawContext& dc, int y0, const CRect& client);
  void ForgetMarker();
  void DragTo(QPoint point);

  CSimTime rulerStart_;
  CSimTime rulerEnd_;
  CSimTime windowStart_;
  CSimTime markerTime_;
  int minutesPerTick_ = 5;
  int windowMinutes_ = 10;
  int horizonMinutes_ = 60;
  int shortTick_ = 5;
  int halfHourTick_ = 8;
  int hourTick_ = 10;
  int pixelsPerTick_ = 10;
  int boxHeight_ = 20;
  std::array<CPoint, 3> marker_;
  int windowLeft_ = kNotDrawn;
  int windowRight_ = kNotDrawn;
  int markerTicks_ = 0;
  bool dragging_ = false;
  bool markerInWindow_ = true;
  QImage buffer_;
  QtDrawResources resources_;
  CRect client_;
};
