#pragma once

#include <QAbstractScrollArea>
#include <QCursor>
#include <QImage>
#include <QString>

#include <array>
#include <optional>
#include <string>

#include "app/QtDrawContext.h"
#include "network/DoublePoint.h"
#include "platform/DrawContext.h"
#include "platform/Types.h"

class CEditorDoc;
class QPainter;
class QPaintDevice;

// The editor's view base: a zoomable, scrollable map of a world plane (doubles, y upwards).
//
// Logical units: one unit is one pixel of the window (of 0.01 inch on a printer), y upwards,
// logical (0, 0) in the middle of the window showing the world point m_ptCentre. The base owns
// the mapping around the centre, the scroll bars, the back buffer (redrawn by OnUpdate, copied by
// painting), the background, the grid with its rulers, the status panes, the tool mode with its
// cursor and the tools that need no network: measuring, panning, zooming. The scale and the
// editing belong to the derived view, reached through the virtual hooks.
//
// Tool feedback (measuring lines, the zoom rubber band, the node marker) is drawn over the back
// buffer at each paint with exclusive-or, so that it shows on any background.
class CEditorView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  // Tool modes.
  enum ToolMode {
    kSelect = 0, kNode = 1, kOneWayLink = 2, kTwoWayLink = 3, kMeasure = 5, kPan = 6, kZoomIn = 7, kZoomOut = 8,
    kStraightSegment = 9, kArcSegment = 10, kLaneConnector = 11, kTurnProhibitor = 12, kSensor = 13,
    kControlDevice = 14, kSignal = 16, kZone = 17
  };
  // Scroll-bar codes, as the bars report them.
  enum ScrollCode { kLineUp, kLineDown, kPageUp, kPageDown, kThumbTrack, kTop, kBottom, kThumbPosition, kEndScroll };
  // A bar as range, page and position, with the range's maximum inclusive: positions run from
  // minimum to maximum - page + 1.
  struct ScrollInfo {
    int minimum = 0;
    int maximum = 0;
    int page = 0;
    int position = 0;
    bool operator==(const ScrollInfo&) const = default;
  };
  // The status panes the base writes (0 is the message pane).
  enum StatusPane { kMessagePane = 0, kLocationPane = 1, kWidthPane = 2, kGridPane = 3 };

  // Reads ShowGrid and UseSnap (AccessError when the settings do not exist).
  explicit CEditorView(CEditorDoc& doc, QWidget* parent = nullptr);
  ~CEditorView() override;

  CEditorDoc& GetDocument() const { return *doc_; }

  // ---- hooks of the derived view (the base's answers are those of a view without a scale) ----
  virtual void SetStatusText(const QString& text);
  virtual std::string GetUnitName() const { return {}; }
  virtual int LengthToPixels(double length) const { return static_cast<int>(length); }
  virtual double PixelsToLength(int pixels) const { return pixels; }
  virtual double GetGridBaseStep() const { return 0.0; }
  virtual int GetGridMinPixels() const { return 0; }
  virtual void FitToWindow(int cx, int cy);
  // Room (logical units) the printout leaves on each side, left and right and top and bottom, for
  // what the drawing puts beyond the world it fits to the page.
  virtual CSize GetPrintMargins(platform::IDrawContext&, CSize) { return {}; }
  virtual int GetNodeRadius() const { return 0; }
  virtual int GetPickTolerance() const { return 0; }
  virtual void ZoomOut() {}
  virtual void ZoomIn() {}
  virtual void ScaleBy(CSize a, CSize b);
  // r: logical rectangle, normalised (top < bottom); w: world rectangle (top > bottom).
  virtual void ZoomToRect(const CRect& r, const CDoubleRect& w);
  virtual bool CanZoomIn() const { return false; }
  virtual bool CanZoomOut() const { return false; }
  // Ends the feedback of a tool in progress (right button); true when there was one.
  virtual bool EndToolFeedback();
  virtual void LoadToolCursor();

  // ---- mapping ----
  int SetToolMode(int mode);
  int GetToolMode() const { return m_nToolMode; }
  CPoint WorldToLogical(const CDoublePoint& world) const;
  CDoublePoint LogicalToWorld(CPoint logical) const;
  CDoublePoint SnapToGrid(const CDoublePoint& world) const;
  // The client area in logical units: left, top (largest y), right, bottom.
  CRect ClientRectLogical() const;
  CPoint DeviceToLogical(QPoint device) const;
  QPoint LogicalToDevice(CPoint logical) const;
  // Where logical units land in the back buffer.
  CDeviceMapping Mapping() const;
  QSize ClientSize() const;

  // ---- drawing ----
  void ZoomToWholeNetwork();
  void OnInitialUpdate();
  // Rebuilds the scroll bars and the back buffer (nothing while the client area is empty).
  virtual void OnUpdate();
  // OnUpdate for a part of the back buffer only (device pixels): the picture is drawn as a whole
  // (OnDraw, which may leave out what cannot reach the part) into a buffer of its own, and the
  // part is copied over; the rest of the back buffer stays.
  void OnUpdatePart(const QRect& part);
  // The base picture: background, grid, rulers and the width and grid panes.
  virtual void OnDraw(platform::IDrawContext& dc);
  const QImage& BackBuffer() const { return m_bmpBackBuffer; }
  // The window as it shows: the back buffer with the tool feedback over it.
  QImage RenderVisible() const;
  // The whole world fitted to the printer's page (0.01-inch units); scale and centre come back.
  // Any paint device prints as a page of its size and resolution.
  void Print(QPaintDevice& page);
  bool IsPrinting() const { return printing_; }

  // ---- grid ----
  bool IsGridShown() const { return gridShown_; }
  void SetGridShown(bool shown) { gridShown_ = shown; }
  bool IsSnapOn() const { return snap_; }
  void SetSnap(bool snap) { snap_ = snap; }
  // The level of a grid line at the rounded coordinate v (0 at v = 0, else 1 to 4 by how many
  // tens divide v in thousandths) and its colour: the background's XOR the level's colour.
  int GetGridLevel(double v) const;
  COLORREF GetGridLineColor(double v) const;
  // The grid step shown: the base step times ten until it is GetGridMinPixels apart.
  double GridStep() const;
  // "%.*f" of a ruler value with `decimals` decimals, never "-0".
  static std::string RulerLabel(double value, int decimals);

  // ---- scrolling ----
  static int GetScrollDelta(ScrollCode code, const ScrollInfo& bar, int trackPosition);
  const ScrollInfo& HorzScrollInfo() const { return hbar_; }
  const ScrollInfo& VertScrollInfo() const { return vbar_; }
  void OnHScroll(ScrollCode code, int trackPosition = 0);
  void OnVScroll(ScrollCode code, int trackPosition = 0);

  // ---- status panes ----
  void ShowCursorPosition(const CDoublePoint& world);
  void ShowWindowWidth(double width);
  void ShowGridSpacing(double step);
  void ClearGridSpacing();
  const QString& PaneText(StatusPane pane) const { return panes_[pane]; }
  // Numbers as an output stream prints a double by default: six significant digits.
  static std::string FormatNumber(double value);

  // ---- commands ----
  void OnMeasure();
  void OnPan();
  void OnZoomInTool();
  void OnZoomOutTool();
  void OnZoomWholeNetwork() { ZoomToWholeNetwork(); }
  void OnShowGrid();

  // ---- tool state (read by tests and the derived view) ----
  CDoublePoint m_ptCentre;
  float m_fMeasured = 0.0f;
  bool IsMeasurementIdle() const { return measureIdle_; }
  bool IsButtonDown() const { return buttonDown_; }
  bool IsWheelZoom() const { return wheelZoom_; }
  const QCursor& ToolCursor() const { return toolCursor_; }

 signals:
  // A status pane's new text (with the width the pane wants).
  void statusPaneChanged(int pane, const QString& text, int width);
  // Tool mode, zoom or display state changed: command states may have changed.
  void viewStateChanged();

 protected:
  int m_nToolMode = kSelect;
  QImage m_bmpBackBuffer;
  QImage partBuffer_;  // OnUpdatePart's picture

  // The mouse, in world coordinates; the derived view calls these after its own work.
  virtual void OnLButtonDown(Qt::KeyboardModifiers modifiers, const CDoublePoint& p);
  virtual void OnLButtonUp(Qt::KeyboardModifiers modifiers, const CDoublePoint& p);
  virtual void OnLButtonDblClk(Qt::KeyboardModifiers modifiers, const CDoublePoint& p);
  virtual void OnRButtonDown(Qt::KeyboardModifiers modifiers, const CDoublePoint& p);
  virtual void OnRButtonUp(Qt::KeyboardModifiers modifiers, const CDoublePoint& p);
  virtual void OnMouseMove(Qt::KeyboardModifiers modifiers, const CDoublePoint& p);
  // Default processing of a right-button release in the select mode (the derived view's menu).
  virtual void OnContextMenuRequest(const CDoublePoint&) {}
  // The derived view keeps its zoom for the printout and takes it back after.
  virtual double SaveZoom() const { return 0.0; }
  virtual void RestoreZoom(double) {}

  void SetToolCursor(const QCursor& cursor) { toolCursor_ = cursor; }
  bool HasCapture() const { return captured_; }
  void SetCapture() { captured_ = true; }
  void ReleaseCapture() { captured_ = false; }
  // The whole window shows the back buffer again (feedback drawn over it is gone).
  void Repaint();
  // Drops the fit kept across window size changes (the user moved or zoomed the view).
  void KeepPlace() { fitOnResize_ = false; }
  // The rectangle drawn, in logical units: the client area, or the page while printing.
  CRect DrawingRect() const { return printing_ ? printRect_ : ClientRectLogical(); }
  QtDrawResources& DrawResources() { return resources_; }

  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void SetPane(StatusPane pane, const QString& text, int width);
  CDoublePoint EventPoint(const QPointF& position) const;
  void ComputeScrollBars();
  void ApplyScrollBar(bool horizontal);
  void OnScrollAction(bool horizontal, int action);
  void Scroll(bool horizontal, ScrollCode code, int trackPosition);
  void DrawGrid(platform::IDrawContext& dc, const CRect& r);
  void PaintFeedback(QPainter& painter) const;

  CEditorDoc* doc_;
  bool gridShown_ = false;
  bool snap_ = false;
  bool measureIdle_ = true;
  bool measurementShown_ = false;  // the message pane shows a measurement's length
  bool buttonDown_ = false;
  bool wheelZoom_ = false;
  bool captured_ = false;
  bool printing_ = false;
  bool fitOnResize_ = false;
  CRect printRect_;  // the page in logical units while printing
  CDoublePoint anchor_;
  CDoublePoint current_;
  QCursor toolCursor_{Qt::ArrowCursor};
  ScrollInfo hbar_;
  ScrollInfo vbar_;
  std::array<QString, 4> panes_;

  // Feedback over the back buffer, in world coordinates.
  std::vector<std::pair<CDoublePoint, CDoublePoint>> measureLegs_;  // finished legs
  std::optional<std::pair<CDoublePoint, CDoublePoint>> measureLine_;
  std::optional<std::pair<CDoublePoint, CDoublePoint>> rubberBand_;
  std::optional<CDoublePoint> nodeMarker_;
  bool bandDrawn_ = false;
  int wheelAccumulated_ = 0;  // eighths of a degree not yet turned into a zoom step

  QtDrawResources resources_;
};
