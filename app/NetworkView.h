#pragma once

#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <optional>
#include <vector>

#include "app/BitmapRegistry.h"
#include "app/EditorView.h"
#include "app/NetworkDrawing.h"
#include "dialogs/PanelView.h"
#include "dialogs/SignalPhaseOwner.h"
#include "dialogs/PropertyDialogOwner.h"
#include "network/DoublePoint.h"
#include "network/Lane.h"
#include "network/LaneGroup.h"
#include "network/NetworkElementObserver.h"
#include "network/NetworkViewObserver.h"
#include "network/Segment.h"
#include "network/draw/NetworkDrawState.h"
#include "platform/Types.h"

class CControlDevice;
class CDtaParams;
class CLink;
class CSensor;
class CSimTime;
class CDlgLaneGroup;
class CDlgNode;
class CDlgPanel;
class CDlgSignalPhase;
class CDlgSegment;
class CProgressBar;
class CSimulationPicture;
class QDialog;
class QMenu;
class CZKTDoc;
class QTimer;

// The network view: the document's network on the editor view base, drawn through the network's
// own routines into the back buffer, over the grid and the background picture.
//
// Coordinates: the engine maps world metres to logical units around the view origin (the centre
// rounded to whole metres) with y growing with world y; logical (0, 0) is the middle of the
// window, one logical unit is one pixel, and the window shows y upwards (north up).
//
// While a task of the document runs, the task owns the network and the DTA set: the view draws
// nothing new (size and focus changes show the last picture) and its timer does nothing.
class CZKTView : public CEditorView,
                 public INetworkViewObserver,
                 public IPanelView,
                 public IPropertyDialogOwner,
                 public INetworkElementObserver,
                 private CNetworkDrawing::IOverlay {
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
  CSize GetPrintMargins(platform::IDrawContext& dc, CSize page) override;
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
  // Draws the picture anew, or, while a task runs, shows the last one.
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
  void OnHighlightIntersections(bool highlight, const CIntersectionPreview* preview) override;
  // Where on the screen the node and the intersection candidates shown are, with their marks;
  // empty while none are shown.
  QRect IntersectionArea() const;
  // What the view keeps of its drawings of the network.
  CNetworkDrawState& DrawState() { return drawState_; }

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
  // The scale as the box shows it: "50%" for 2 metres per logical unit.
  QString ScalePercentText() const;
  // Starts the desktop's calculator (a program, no shell); says so when there is none.
  void OnCalculator();

  // ---- animation (NetworkViewAnimation.cpp) ----
  // The time line for the run (or the toll replay) the document prepared.
  void SetupTimeline(bool replay);
  // The time line before any run: the period of the run parameters given (dtaParam.dat's).
  void SetupTimeline(const CDtaParams& params);
  // 启动: the prepared animation runs (or, without one, the replay).
  void OnStartAnimation();
  // 暂停: animation and replay stop where they are.
  void OnPauseAnimation();
  QTimer& AnimationTimer() { return *timer_; }
  static constexpr int kTimerMs = 60;

  // ---- paths (NetworkViewPaths.cpp) ----
  // 路径...: asks for an OD pair and shows its first or all of its paths; while paths are shown
  // (the command is checked) it hides them.
  void OnViewPaths();
  // 查询最优路径: the best-path query on or off.
  void OnQueryBestPath();
  // 指定起始节点 / 指定目标节点: the selected node becomes the pair's origin or destination.
  void OnSetOriginNode();
  void OnSetDestinationNode();

  // ---- chart (NetworkViewChart.cpp) ----
  // The title bar (unless kind is 2 or 4) and the legend of kind 0 speed, 1 density, 2 vehicles
  // whose moving ones are drawn by their speed (the queued vehicles' colour over the speed legend,
  // without a title), 3 queue lengths (the lanes' queue line), 4 vehicles whose moving ones are drawn
  // in one colour (the queued and the moving vehicles' colours). Logical units of the window.
  void DrawTrafficStateChart(platform::IDrawContext& dc, int left, int bottom, int kind);
  // The title of what the chart of `kind` stands over (GBK): "当前交通状况    " or "预测交通状况    "
  // (by the time line's marker) over an animation's state; the replay's speeds with its date and
  // range over the toll travel-time replay; the quantity and "(未显示仿真状态)" when no simulated
  // state is shown. Without a kind, the chart the view draws now.
  std::string ChartTitle() const;
  std::string ChartTitle(int kind) const;

  // ---- editing tools (NetworkViewTools.cpp) ----
  // A click of the current tool at the world point p.
  void OnToolClick(Qt::KeyboardModifiers flags, const CDoublePoint& p);
  void SelectAt(Qt::KeyboardModifiers flags, const CDoublePoint& p);
  // The link of the segment whose drawn outline passes within a few pixels of the point, if any.
  CLink* LinkOfOutlineNear(const CDoublePoint& p);
  // The segment at p and its first lane group (a lane group is picked through its segment).
  void SelectLaneGroupAt(const CDoublePoint& p);
  CControlDeviceRef PickControlDeviceAt(const CDoublePoint& p);
  // The right button's selection before the context menu.
  void SelectWithRightButton(Qt::KeyboardModifiers flags, const CDoublePoint& p);
  // Deletes the selected element (tool mode 0 only) with what cannot live without it. The
  // intersections whose timing plans went with a link are named in the control panel's log.
  void DeleteSelected();
  // 删除 of the menus: the select tool takes over from a drawing tool, then the selection goes;
  // without one the user is told what to select.
  void OnDeleteCommand();
  // Whether the document holds a selected element of the control panel's kind `kind`.
  bool HoldsSelection(int kind) const;
  // The select tool takes over from a drawing tool, for a menu's command on the selection.
  void TakeSelectTool();
  // Whether the last picture was drawn again only where edits changed it (for the record).
  bool LastPictureWasPart() const { return lastPictureWasPart_; }
  void NumberLinkAt(const CDoublePoint& p);
  void ResetRubberBand();
  CNode* AddNodeAt(const CDoublePoint& p, COLORREF colour);
  // The tools' commands: mode on, or back to mode 0 when it is on.
  void OnToolCommand(int mode);
  // 调整节点连接排序号, 更正各边线交点 (the node at the last mouse point, else the selected one),
  // 网络校正. Without a node they say what to select.
  void OnNumberLinks();
  void OnCorrectNodeBoundary();
  void OnCorrectNetwork();
  // Editing is possible: no task holds the network.
  bool CanEdit() const;

  // ---- context menu, property dialogs, commands on the selection (NetworkViewProperties.cpp) ----
  void OpenPropertiesDialog(Qt::KeyboardModifiers flags);
  // Its modal dialogs, each storing into the element on OK (and telling the network) only what
  // changed and what no incident piece refuses.
  void EditLinkProperties(CLink& link);
  void EditSensorProperties(CSensor& sensor);
  void EditControlDeviceProperties(CControlDevice& device);
  // 属性...: the properties of the selection; the select tool takes over from a drawing tool. Without
  // a selection of the kind the user is told what to select.
  void OnProperties();
  // Zones, lane connections and turn prohibitions have no property dialog: 属性... is off for them.
  bool CanShowProperties() const { return SelectionKind != 4 && SelectionKind != 5 && SelectionKind != 8; }
  void FillLaneGroupDialog(CLaneGroup* group, CDlgLaneGroup& dialog);
  void ApplyLaneGroupDialog(CLaneGroup* group, CDlgLaneGroup& dialog);
  // The pop-up of the selection kind: (command id, text) per item, 0 for a separator; empty for
  // the kinds without one.
  static std::vector<std::pair<int, QString>> ContextMenuItems(int selectionKind);
  // Builds the pop-up for the selection; the frame's actions when it gives them (CommandAction).
  std::unique_ptr<QMenu> CreateContextMenu();
  // The frame's action of a command id (null: the item shows disabled).
  std::function<QAction*(int)> CommandAction;
  // How a modal property dialog runs (exec); tests answer it instead.
  std::function<int(QDialog&)> RunModal;
  // How the pop-up is run (at the cursor); tests look at it instead.
  std::function<void(QMenu&)> RunContextMenu;
  // 查找...
  void OnFindElement();
  void FindElement(int dialogKind, int id);
  // 插入事件 / 取消事件 on the selected segment: the incident lies where the right button opened the
  // context menu when that is on the segment, else (from the menu bar) in the segment's middle.
  void OnInsertIncident();
  void OnRemoveIncident();
  // 切分节段 / 合并下游节段 / 设为节段检测器; whether the selected sensor is a lane's, which the last
  // makes a segment sensor.
  void OnSplitSegment();
  void OnMergeDownstreamSegment();
  void OnSetSegmentSensor();
  bool CanSetSegmentSensor() const;
  // The pieces the simulation splits off segments for its incidents are its own: the rejoin once
  // an incident has gone keeps the segment before a piece as it is and lets the piece go. So an
  // edit that reaches a piece (its values, lanes, lane groups and outline, the sensors and devices
  // on it, splitting or merging it) is refused, and says why and what to do instead, with nothing
  // changed and the animation going on; true when refused. `what` is what the edit would have
  // done ("修改它的属性").
  bool RefuseOnIncidentPiece(const CSegment* segment, const std::string& what) const;
  // The same for an edit of where a piece begins: the outline of the segment it follows (true when
  // `segment` is followed by a piece, and refused).
  bool RefuseBeforeIncidentPiece(const CSegment* segment, const std::string& what) const;
  // A command that cannot act says why and what to do ("请先..."), in the document's message box;
  // false then.
  bool Require(bool condition, const std::string& utf8Hint) const;
  // A line in the control panel's log and the status bar (UTF-8).
  void LogLine(const std::string& utf8Text);
  // ---- what the network removes: the selection and open dialogs let go of it ----
  void OnElementRemoved(const CRemovedElement& removed) override;
  void OnContentsReplaced() override;
  // ---- the property dialogs' owner ----
  void OnPropertyDialogDone(int result, int dialog) override;
  void OnSelectLane(int laneIndex) override;
  void OnLaneGroupDialog(int laneGroupIndex, bool apply) override;
  // The select-index report: the phase the clicks edit (NetworkViewSignals.cpp); numbers outside
  // 1..16 change nothing.
  void OnSelectIndex(int phase) override;

  // ---- selection feedback (NetworkViewSelection.cpp) ----
  void DrawSelection(platform::IDrawContext& dc);
  void DrawLinkNumbers(platform::IDrawContext& dc);
  void DrawIntersectionCandidates(platform::IDrawContext& dc);

  // ---- tool state ----
  CDoublePoint AnchorPoint{kUnsetCoordinate, kUnsetCoordinate};
  CDoublePoint CurrentPoint{kUnsetCoordinate, kUnsetCoordinate};
  CDoublePoint ThroughPoint{kUnsetCoordinate, kUnsetCoordinate};
  std::vector<CPoint> ZonePoints;
  bool ZoneFinished = false;
  bool StartAtUpstreamEnd = false;
  bool RubberBandActive = false;
  int SelectedOutlinePoint = -1;
  bool NumberingLinks = false;
  bool ShowSignalPhase = false;
  bool ShowControlPlan = false;
  // The modeless property dialogs while their windows exist; the lane-group dialog while it runs.
  CDlgNode* NodeDialog = nullptr;
  CDlgSegment* SegmentDialog = nullptr;
  CDlgLaneGroup* LaneGroupDialog = nullptr;
  // A segment's lane groups and lanes, whole, as copies.
  using LaneGroupLists = std::pair<std::vector<CLaneGroup>, std::vector<CLane>>;
  // The selected link's own colour, given back when it is deselected.
  COLORREF SavedLinkColour = 0xFF0000;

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
  // The best-path query is on: the pair's origin and destination come from the selected nodes.
  bool BestPathQuery = false;
  CZKTDoc* Doc = nullptr;
  CProgressBar* TimeLine = nullptr;
  CDlgPanel* Panel = nullptr;

  // ---- signal phases and sensor data (NetworkViewSignals.cpp) ----
  // 32854: the timing plans of the selected node in the phase dialog (kind 0).
  void OnSignalPhaseSettings();
  // 32933: those of the multi-period signal device of the selection (kind 1): the selected device,
  // the one on the selected segment, or on a segment of the selected link.
  void OnControlPlanSettings();
  // The multi-period signal device the selection stands for (of the control panel's kind first,
  // then the device, segment or link otherwise selected); null when none.
  CControlDevice* PlanDeviceOfSelection() const;
  // 32897 and 32934.
  void OnDeleteSignal();
  void OnDeleteDevicePlan();
  // The plan at `start` into the working plan and the phase grid.
  void LoadPhasePlan(int start);
  // The grid's values back into the working plan's phases. False, after telling the user why, when
  // the plan's node or device went or can take no plan.
  bool StorePhaseGrid();
  // What the phase dialog reports (the property-dialog report of the signal-phase dialog).
  void OnPhaseDialogDone(ISignalPhaseOwner::Report report);
  // A click of the select tool while a plan is edited: for a node's phases, a segment of a link
  // entering the node selects that approach (its possible turns are drawn in blue) and a click on
  // an exit toggles the approach's turn into it in the current phase; for a device's plan the
  // click toggles the movement from its segment. The node or device edited stays selected.
  void PhaseEditClick(const CDoublePoint& p);
  // The current phase's movements in green; draws from the working plan without adding to it.
  void DrawPhaseMovements(platform::IDrawContext& dc, const CPoint& origin, double scale) const;
  // 32926: the observed flows and speeds of the selected sensor.
  void OnEnterSensorData();
  // While the phase dialog is open: of a node's signal, or of a device's plan.
  QPointer<CDlgSignalPhase> PhaseDialog;

 protected:
  void OnMouseMove(Qt::KeyboardModifiers modifiers, const CDoublePoint& p) override;
  // The editing tools' mouse (NetworkViewTools.cpp).
  void OnLButtonDown(Qt::KeyboardModifiers modifiers, const CDoublePoint& p) override;
  void OnLButtonUp(Qt::KeyboardModifiers modifiers, const CDoublePoint& p) override;
  void OnLButtonDblClk(Qt::KeyboardModifiers modifiers, const CDoublePoint& p) override;
  void OnRButtonDown(Qt::KeyboardModifiers modifiers, const CDoublePoint& p) override;
  void OnContextMenuRequest(const CDoublePoint& p) override;
  void paintEvent(QPaintEvent* event) override;
  double SaveZoom() const override { return Scale; }
  void RestoreZoom(double scale) override { Scale = scale; }
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 public slots:
  // The 60 ms tick: one animation or replay step while one runs, the time line, the vehicle
  // count, a redraw.
  void OnTimer();

 private:
  // The DTA set's layers are drawn: one exists and no task holds it.
  bool ShowsDtaLayers() const;
  // The time line over a run from `start`, `seconds` long, with its OD interval and prediction
  // horizon (minutes): an hour of ruler either side, the first interval as the window.
  void ShowRunPeriod(const CSimTime& start, long long seconds, int interval, int horizon);
  // ---- the DTA layers between the network's own (NetworkViewAnimation.cpp) ----
  void BeforeSegments(platform::IDrawContext& dc, CNetworkDrawState& state) override;
  void BeforeZones(platform::IDrawContext& dc) override;
  void AfterZones(platform::IDrawContext& dc, CNetworkDrawState& state) override;
  CNamedSelection SelectedNames() const override;
  void HighlightPaths(CNetworkDrawState& state);
  // Says so when the OD pair shown has no path; while the animation runs (its thread owns the
  // path table), once its first picture of the pair is shown (TellNoPathOf).
  void TellWhenNoPath();
  void TellNoPathOf(const CSimulationPicture& picture);
  std::optional<std::pair<int, int>> pendingNoPathPair_;

  void RegisterWithNetwork();
  // ---- the tools' steps (NetworkViewTools.cpp) ----
  void LinkToolClick(const CDoublePoint& p, bool twoWay, COLORREF nodeColour, COLORREF linkColour);
  void StraightSegmentToolClick(Qt::KeyboardModifiers flags, const CDoublePoint& p, COLORREF colour);
  void ArcSegmentToolClick(Qt::KeyboardModifiers flags, const CDoublePoint& p, COLORREF colour);
  void EndSegmentDrawing();
  // After a segment tool's point: Ctrl ends the drawing, else the point starts the next segment.
  void NextSegmentPoint(Qt::KeyboardModifiers flags);
  void ZoneToolClick(const CDoublePoint& p);
  void LaneConnectorToolClick(const CDoublePoint& p);
  void TurnProhibitorToolClick(const CDoublePoint& p);
  void SensorToolClick(const CDoublePoint& p);
  void ControlDeviceToolClick(const CDoublePoint& p, int type);
  // The node at a link end: the one picked, a new one where none is hit, none when the user
  // cancelled the choice between several.
  CNodeRef LinkEndNodeAt(CDoublePoint& p, COLORREF nodeColour);
  // Makes the link the selected one (highlighted, with its reverse link); the previous one gets
  // its colour back.
  void SelectLink(CLink* link);
  void DeselectLink();
  // The selection lets go of what a delete is about to remove; open dialogs on it close.
  void ForgetNode(const CNode* node);
  void ForgetLink(const CLink* link);
  void ForgetSegment(const CSegment* segment);
  // A modeless dialog whose element went closes without touching it.
  void CloseDroppedDialogs();
  // The rubber band and the Ctrl+drag of nodes and outline points.
  void ToolMouseMove(Qt::KeyboardModifiers modifiers, const CDoublePoint& p);
  // A selection changes only the marks over the picture: the redraw that follows it keeps the
  // picture while nothing it shows has changed (the flag is taken by that redraw).
  bool PictureStillCurrent();
  void RememberPicture();
  std::vector<double> PictureKey() const;
  // After edits of the network and nothing else, draws again only where they changed the
  // picture (with the same pixels as a whole new picture); false when the whole picture is due.
  bool RedrawChangedPart();
  bool selectionOnly_ = false;
  // The lane-group dialog's segment as the network was last told of it: what its OK or Apply
  // changed is told (CTrafficNetwork::ElementEdited) when it differs.
  LaneGroupLists laneGroupsNoted_;
  // A change of a piece's lane groups is refused (RefuseOnIncidentPiece) and put back.
  void NoteLaneGroupEdits(CSegment* segment);
  // Whether the segment dialog's OK would change a piece, or the outline of the segment before
  // one: refused then (said), nothing is stored.
  bool RefuseSegmentDialog(const CSegment& segment) const;
  // Where the right button opened the context menu, while that menu is up.
  std::optional<CDoublePoint> contextPoint_;
  std::vector<double> pictureKey_;
  // The network and its revisions the back buffer shows.
  const CTrafficNetwork* pictureNetwork_ = nullptr;
  std::uint64_t pictureRevision_ = 0;
  std::uint64_t pictureDetails_ = 0;
  // While a part is drawn: the world rectangle whose elements can reach it.
  std::optional<CRect> partReach_;
  bool lastPictureWasPart_ = false;
  // The rubber band over the back buffer (drawn at each paint, not into the picture).
  void PaintRubberBand(QPainter& painter) const;
  // Leaves a zoom tool that reached its limit.
  void LeaveZoomToolAt(int mode);

  CBitmapRegistry bitmaps_;
  CNetworkDrawState drawState_;
  QTimer* timer_ = nullptr;
  // What the boundary correction shows while it asks (copied: the preview lives for the call only).
  struct ShownPreview {
    CDoublePoint point;
    std::array<CDoublePoint, 2> candidates;
    std::array<CSegment, 2> segments;
    std::array<bool, 2> atStart{false, false};
  };
  ShownPreview preview_;
  // ---- the phase dialog's owner (NetworkViewSignals.cpp) ----
  class PhaseDialogOwner final : public ISignalPhaseOwner {
   public:
    explicit PhaseDialogOwner(CZKTView& view) : view_(view) {}
    void OnPhaseDialogDone(Report report) override { view_.OnPhaseDialogDone(report); }
    void OnSelectIndex(int phase) override { view_.OnSelectIndex(phase); }

   private:
    CZKTView& view_;
  };
  void OpenPhaseDialog(int kind);
  // The dialog along the bottom of the view and the element edited (a node's or the device's
  // segment's end) in the middle of the rest, at 200 % or nearer.
  void PlacePhaseDialog(bool node);
  // The grid into the working plan, stored as the plan of `start` of the node (or the device);
  // false when it could not be (StorePhaseGrid).
  bool ApplyPhaseGrid(bool node, int start);
  // "节点 1" or "控制设备 3": what the phase dialog edits the plans of.
  std::string PlanSubject() const;
  // Why the plan in the phase dialog can no longer be stored ("节点 1 已删除"); empty while it can.
  std::string WhyPlanCannotBeStored() const;
  // While the phase dialog is open: whether an edit that removes `node` (with its links), the
  // `links` and `device` (each may be none) leaves what the dialog edits, its node or device and
  // the roads its movements run on. When it does not, the user is told that `action` must wait
  // until the dialog is closed.
  bool PlanEditKeeps(const std::string& action, const CNode* node, std::vector<const CLink*> links,
                     const CControlDevice* device);
  void RefuseWhilePlanEdited(const std::string& action);
  // The phase dialog closes without storing; `why` (when given) goes to the log and the status bar
  // with the words that the edits not applied were dropped.
  void ClosePhaseDialogBecause(const std::string& why);
  // The id of the node or device whose plan the phase dialog edits.
  int planElementId_ = -1;
  void EndPhaseEdit();
  // The lane-connection layer as it was before the plan edit switched it off.
  void RestoreLaneConnections();
  std::optional<int> laneConnectBeforeEdit_;
  PhaseDialogOwner phaseOwner_{*this};
};
