#pragma once

#include <QImage>
#include <QWidget>

#include "app/BitmapRegistry.h"
#include "app/NetworkDrawing.h"
#include "app/QtDrawContext.h"
#include "network/DoublePoint.h"
#include "network/NetworkViewObserver.h"
#include "network/Segment.h"
#include "network/draw/NetworkDrawState.h"
#include "platform/Types.h"

class CZKTDoc;

// The network view: shows the document's network around a world centre at a scale, drawn into
// an off-screen picture that painting only copies.
//
// Coordinates: the engine maps world metres to logical units around the view origin (the centre
// rounded to whole metres) with y growing with world y; logical (0, 0) is the middle of the
// window, one logical unit is one pixel, and the window shows y upwards (north up).
class CZKTView : public QWidget, public INetworkViewObserver {
  Q_OBJECT
 public:
  // Reads the display flags from the user settings (AccessError when they do not exist) and
  // registers the view with the document's network.
  explicit CZKTView(CZKTDoc& doc, QWidget* parent = nullptr);
  ~CZKTView() override;

  // After a document was opened: registers again and fits the whole network into the window
  // (at the first size the window gets, when it has none yet).
  void OnInitialUpdate();
  // Redraws the off-screen picture and repaints.
  void OnUpdate();
  void ZoomToWholeNetwork();
  // Scale and centre that show the document's extent in a window of cx x cy logical units.
  void FitToWindow(int cx, int cy);
  int GetNodeRadius() const;
  int LengthToPixels(double length) const;
  double PixelsToLength(int pixels) const { return pixels * Scale; }

  // Everything the view shows, into any context mapped like the view (Mapping()).
  void DrawNetwork(platform::IDrawContext& dc);
  void UpdateVisibleRect();
  // The window's mapping of logical units, and the frame one picture is taken from.
  CDeviceMapping Mapping() const;
  CNetworkFrame Frame() const;
  CPoint Origin() const;
  // The window pixel that shows a world point.
  QPoint WorldToWindow(const CDoublePoint& world) const;
  const QImage& Picture() const { return picture_; }
  CBitmapRegistry& Bitmaps() { return bitmaps_; }

  void OnSegmentRemoved(int segmentId) override;
  void OnHighlightIntersections(bool highlight, const CIntersectionPreview* preview) override;
  // What the view keeps of its drawings of the network.
  CNetworkDrawState& DrawState() { return drawState_; }

  // World point at the middle of the window.
  CDoublePoint m_ptCentre;
  // Metres per logical unit.
  double Scale = 1.0;
  // World rectangle shown: left, top (largest y), right, bottom (smallest y), whole metres.
  CRect VisibleRect;
  // What clicks select: 0 node, 1 link, 2 segment ... 8 zone.
  int SelectionKind = 1;
  CNetworkLayers Layers;
  CZKTDoc* Doc = nullptr;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void RegisterWithNetwork();

  CBitmapRegistry bitmaps_;
  QtDrawResources resources_{&bitmaps_};
  QImage picture_;
  bool fitPending_ = false;
  CNetworkDrawState drawState_;
  // What the boundary correction shows while it asks (copied: the preview lives for the call only).
  struct ShownPreview {
    CDoublePoint point;
    std::array<CDoublePoint, 2> candidates;
    std::array<CSegment, 2> segments;
    std::array<bool, 2> atStart{false, false};
  };
  ShownPreview preview_;
};
