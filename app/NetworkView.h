#pragma once

#include <QImage>

#include "app/BitmapRegistry.h"
#include "app/EditorView.h"
#include "app/NetworkDrawing.h"
#include "dialogs/PanelView.h"
#include "network/DoublePoint.h"
#include "network/NetworkViewObserver.h"
#include "platform/Types.h"

class CDlgPanel;
class CProgressBar;
class CZKTDoc;

// The network view: the document's network on the editor view base, drawn through the network's
// own routines into the back buffer, over the grid and the background picture.
//
// Coordinates: the engine maps world metres to logical units around the view origin (the centre
// rounded to whole metres) with y growing with world y; logical (0, 0) is the middle of the
// window, one logical unit is one pixel, and the window shows y upwards (north up).
class CZKTView : public CEditorView, public INetworkViewObserver, public IPanelView {
  Q_OBJECT
 public:
  // Reads the display flags from the user settings (AccessError when they do not exist) and
  // registers the view with the document's network.
  explicit CZKTView(CZKTDoc& doc, QWidget* parent = nullptr);
  ~CZKTView() override;

  // After a document was opened: registers again and fits the whole network into the window
  // (again at each size the window takes until the user zooms or moves the view).
  void OnInitialUpdate();

  // ---- hooks of the editor base ----
  std::string GetUnitName() const override { return "m"; }
  int LengthToPixels(double length) const override;
  double PixelsToLength(int pixels) const override { return pixels * Scale; }
  double GetGridBaseStep() const override { return 10.0; }
  int GetGridMinPixels() const override;
  // Scale and centre that show the document's extent (and the background picture, while it is
  // shown) in a window of cx x cy logical units.
  void FitToWindow(int cx, int cy) override;
  int GetNodeRadius() const override;
  int GetPickTolerance() const override { return 5; }
  void ZoomOut() override;
  void ZoomIn() override;
  void ScaleBy(CSize a, CSize b) override;
  void ZoomToRect(const CRect& r, const CDoubleRect& w) override;
  bool CanZoomIn() const override { return Scale > kMinScale; }
  bool CanZoomOut() const override { return Scale < kMaxScale; }
  // The base's cursors, and the zone tool's.
  void LoadToolCursor() override;
  static constexpr double kMinScale = 0.0125;
  static constexpr double kMaxScale = 100000.0;

  // ---- drawing ----
  void OnUpdate() override;
  void OnDraw(platform::IDrawContext& dc) override { DrawNetwork(dc); }
  // Everything the view shows, into any context mapped like the view (Mapping()).
  void DrawNetwork(platform::IDrawContext& dc);
  void UpdateVisibleRect();
  // Where one picture of the network is taken from.
  CNetworkFrame Frame() const;
  CPoint Origin() const;
  // The window pixel that shows a world point.
  QPoint WorldToWindow(const CDoublePoint& world) const;
  // The back buffer: the last picture drawn.
  const QImage& Picture() const { return BackBuffer(); }
  CBitmapRegistry& Bitmaps() { return bitmaps_; }
  // The background picture's world rectangle: its pixels as metres, centred on the world origin.
  CDoubleRect PictureWorldRect() const;
  // The same in logical units (empty at the truncated centre without a picture).
  CRect GetPictureRect() const;

  // ---- network observer ----
  void OnSegmentRemoved(int segmentId) override;
  void OnHighlightIntersections(bool highlight) override;

  // ---- control panel ----
  int GetDisplayFlag(Layer layer) const override;
  // Sets the flag; the nine flags the user settings hold are written there as well, so that the
  // next start shows the same layers.
  void SetDisplayFlag(Layer layer, int value) override;
  int GetSelectionKind() const override { return SelectionKind; }
  void SetSelectionKind(int kind) override { SelectionKind = kind; }
  int GetAnimationQuantity() const override { return Layers.AnimationQuantity; }
  void SetAnimationQuantity(int quantity) override { Layers.AnimationQuantity = quantity; }
  int SetToolMode(int mode) override { return CEditorView::SetToolMode(mode); }
  // Attaches the panel and shows the view's state in it.
  void SetPanel(CDlgPanel* panel);
  void SyncPanel();

  // ---- view commands ----
  // The display switches of the View menu: toggle, show in the panel, redraw.
  void OnToggleLayer(Layer layer);
  void OnToggleRoadNames();
  void OnToggleBackground();
  void OnToggleOdDesireLines();
  void OnToggleSignalControllers();
  // The scale box of the toolbar: "50%" is 2 metres per logical unit.
  void SetScalePercent(double percent);

  // World point at the middle of the window: m_ptCentre (editor base).
  // Metres per logical unit.
  double Scale = 1.0;
  // World rectangle shown: left, top (largest y), right, bottom (smallest y), whole metres.
  CRect VisibleRect;
  // What clicks select: 0 node, 1 link, 2 segment ... 8 zone.
  int SelectionKind = 1;
  CNetworkLayers Layers;
  // World position of the last mouse move over the view.
  CDoublePoint MousePoint{kUnsetCoordinate, kUnsetCoordinate};
  CZKTDoc* Doc = nullptr;
  CProgressBar* TimeLine = nullptr;
  CDlgPanel* Panel = nullptr;

 protected:
  void OnMouseMove(Qt::KeyboardModifiers modifiers, const CDoublePoint& p) override;
  double SaveZoom() const override { return Scale; }
  void RestoreZoom(double scale) override { Scale = scale; }
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  void RegisterWithNetwork();
  // Leaves a zoom tool that reached its limit.
  void LeaveZoomToolAt(int mode);

  CBitmapRegistry bitmaps_;
};
