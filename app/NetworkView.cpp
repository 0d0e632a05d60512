#include "app/NetworkView.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "app/DesktopCalculator.h"
#include "app/QtDrawContext.h"
#include "app/SymbolBitmaps.h"
#include "app/ZKTDoc.h"
#include "core/TextTokens.h"
#include "dialogs/DlgPanel.h"
#include "dialogs/HorzExtentListBox.h"
#include "network/UserDefinedSettings.h"
#include "platform/SingletonPtr.h"
#include "platform/TextCodec.h"
#include "platform/UserDialogs.h"

CZKTView::CZKTView(CZKTDoc& doc, QWidget* parent)
    : CEditorView(doc, parent), Layers(CNetworkLayers::FromSettings(SingletonPtr<UserDefinedSettings>::Instance())), Doc(&doc) {
  LoadSymbolBitmaps(bitmaps_);
  DrawResources().SetBitmaps(&bitmaps_);
  RegisterWithNetwork();
  // Runs for the view's whole life; a tick does something only while an animation or a replay runs.
  timer_ = new QTimer(this);
  timer_->setInterval(kTimerMs);
  connect(timer_, &QTimer::timeout, this, &CZKTView::OnTimer);
  timer_->start();
}

CZKTView::~CZKTView() {
  if (Panel != nullptr) Panel->SetView(nullptr);
  if (Doc != nullptr && Doc->Network().GetHighlightView() == this) Doc->Network().SetHighlightView(nullptr);
  if (Doc != nullptr) Doc->Network().RemoveElementObserver(this);
}

void CZKTView::RegisterWithNetwork() {
  Doc->Network().SetHighlightView(this);
  Doc->Network().AddElementObserver(this);
}

void CZKTView::OnInitialUpdate() {
  CEditorView::OnInitialUpdate();
  RegisterWithNetwork();
}

// ------------------------------------------------------------------------------------------
// Scale

int CZKTView::LengthToPixels(double length) const {
  // Saturated a long way inside the int range, so that the scroll arithmetic on it stays exact.
  return static_cast<int>(std::clamp(std::floor(length / Scale + 0.5), -1e9, 1e9));
}

int CZKTView::GetGridMinPixels() const { return Doc->m_nGridPixels; }

int CZKTView::GetNodeRadius() const {
  if (!Layers.ShowNodes) return 3;
  return std::clamp(LengthToPixels(200.0), 1, 12);
}

void CZKTView::FitToWindow(int cx, int cy) {
  const int r = GetNodeRadius();
  const int w = cx - 6 * r;
  const int h = cy - 6 * r;
  CDoubleRect e = Doc->GetWorldExtent();
  if (Layers.ShowBackground && Doc->BackgroundPicture().IsLoaded()) {
    const CDoubleRect p = PictureWorldRect();
    // A picture alone (no network yet) is fitted by itself, not with the empty network's extent.
    e = Doc->Network().GetNodeCount() == 0
            ? p
            : CDoubleRect{std::min(e.left, p.left), std::max(e.top, p.top), std::max(e.right, p.right), std::min(e.bottom, p.bottom)};
  }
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

CSize CZKTView::GetPrintMargins(platform::IDrawContext& dc, CSize page) {
  // Beyond the nodes at the network's ends reach their names (written to the right of a node, a
  // node cap from it) and the markers of a path's end nodes; a quarter inch is left in any case.
  // The room is kept on both sides, so that the network stays in the middle of the page, and never
  // takes more than half the page.
  constexpr int kLeastMargin = 25;
  constexpr int kNodeCap = 12;  // a node's drawn radius at most, in logical units
  const CSize names = Layers.ShowRoadNames ? Doc->Network().GetNameExtent(dc) : CSize{};
  const int cx = std::max(kLeastMargin, names.cx + 3 * kNodeCap);
  const int cy = std::max(kLeastMargin, names.cy + kNodeCap);
  return {std::min(cx, page.cx / 4), std::min(cy, page.cy / 4)};
}

void CZKTView::LoadToolCursor() {
  CEditorView::LoadToolCursor();
  if (m_nToolMode == kZone) SetToolCursor(QCursor(Qt::CrossCursor));
}

void CZKTView::LeaveZoomToolAt(int mode) {
  if (m_nToolMode == mode) CEditorView::SetToolMode(kSelect);
}

void CZKTView::ZoomOut() {
  Scale *= IsWheelZoom() ? 1.1 : 2.0;
  if (Scale >= kMaxScale) {
    Scale = kMaxScale;
    LeaveZoomToolAt(kZoomOut);
  }
  OnUpdate();
}

void CZKTView::ZoomIn() {
  Scale *= IsWheelZoom() ? 0.9090909090909091 : 0.5;
  if (Scale <= kMinScale) {
    Scale = kMinScale;
    LeaveZoomToolAt(kZoomIn);
  }
  OnUpdate();
}

void CZKTView::ScaleBy(CSize a, CSize b) {
  if (a.cx == 0 || a.cy == 0) return;
  Scale *= std::max(static_cast<double>(b.cx) / a.cx, static_cast<double>(b.cy) / a.cy);
}

void CZKTView::ZoomToRect(const CRect& r, const CDoubleRect& w) {
  const double cx = r.right - r.left;
  const double cy = r.bottom - r.top;
  if (cx == 0 || cy == 0) return;
  Scale = std::max((w.right - w.left) / cx, (w.top - w.bottom) / cy);
  if (Scale <= kMinScale) {
    Scale = kMinScale;
    LeaveZoomToolAt(kZoomIn);
  } else if (Scale >= kMaxScale) {
    Scale = kMaxScale;
    LeaveZoomToolAt(kZoomOut);
  }
}

void CZKTView::SetScalePercent(double percent) {
  if (!(percent > 0.0)) return;
  Scale = 100.0 / percent;
  KeepPlace();
  OnUpdate();
}

QString CZKTView::ScalePercentText() const {
  const double percent = 100.0 / Scale;
  // Whole percents; below one percent two significant digits.
  const QString number = percent >= 1.0 ? QString::number(std::llround(percent)) : QString::number(percent, 'g', 2);
  return number + QLatin1Char('%');
}

bool CZKTView::Require(bool condition, const std::string& utf8Hint) const {
  if (!condition) Doc->Tell(utf8Hint);
  return condition;
}

void CZKTView::LogLine(const std::string& utf8Text) {
  const QString text = QString::fromStdString(utf8Text);
  if (Panel != nullptr) Panel->Log().AddString(text);
  SetStatusText(text);
}

void CZKTView::OnCalculator() {
  const QString program = desktop_calculator::Find(desktop_calculator::Configured());
  if (desktop_calculator::Start(program)) return;
  const std::string text =
      program.isEmpty()
          ? "未找到计算器程序: 请安装 gnome-calculator、kcalc、galculator 或 xcalc, 或在设置文件的 Calculator 项中指定计算器程序。"
          : "无法启动计算器程序: " + program.toStdString();
  platform::UserDialogs().MessageBox(platform::Utf8ToGbk(text), platform::Utf8ToGbk("提示"),
                                     platform::IUserDialogs::kOk | platform::IUserDialogs::kIconWarning);
}

// ------------------------------------------------------------------------------------------
// Drawing

CPoint CZKTView::Origin() const { return CPoint(RoundToInt(m_ptCentre.x), RoundToInt(m_ptCentre.y)); }

CNetworkFrame CZKTView::Frame() const {
  const CRect r = DrawingRect();
  CNetworkFrame frame =
      CNetworkFrame::ForWindow(m_ptCentre, Scale, r.right - r.left, r.top - r.bottom, Doc->GetBackgroundColor());
  frame.fillBackground = false;  // the editor base has drawn the background and the grid
  return frame;
}

void CZKTView::UpdateVisibleRect() { VisibleRect = Frame().visibleRect; }

QPoint CZKTView::WorldToWindow(const CDoublePoint& world) const {
  const CPoint origin = Origin();
  const CDeviceMapping m = Mapping();
  const int x = RoundToInt((world.x - origin.x) / Scale);
  const int y = RoundToInt((world.y - origin.y) / Scale);
  return QPoint(m.originX + x, m.originY - y);
}

CDoubleRect CZKTView::PictureWorldRect() const {
  const CSize size = Doc->BackgroundPicture().GetImageSize();
  return {-size.cx / 2.0, size.cy / 2.0, size.cx / 2.0, -size.cy / 2.0};
}

CRect CZKTView::GetPictureRect() const {
  if (!Doc->BackgroundPicture().IsLoaded()) {
    const int x = static_cast<int>(m_ptCentre.x);
    const int y = static_cast<int>(m_ptCentre.y);
    return CRect(x, y, x, y);
  }
  // Through the network's world-to-device conversion, so that the picture lies under the
  // network wherever the view is.
  const CDoubleRect w = PictureWorldRect();
  const CPoint origin = Origin();
  auto logical = [&](double v, int o) { return RoundToInt((v - o) / Scale); };
  return CRect(logical(w.left, origin.x), logical(w.top, origin.y), logical(w.right, origin.x), logical(w.bottom, origin.y));
}

void CZKTView::DrawNetwork(platform::IDrawContext& dc) {
  // Called only when no task holds the network (OnUpdate), or for a printout, which waits too.
  CEditorView::OnDraw(dc);
  UpdateVisibleRect();
  if (Layers.ShowBackground && Doc->BackgroundPicture().IsLoaded()) {
    // Only a Qt context can take a picture; recording contexts leave it out.
    if (auto* qt = dynamic_cast<QtDrawContext*>(&dc)) {
      const CRect r = GetPictureRect();
      Doc->BackgroundPicture().Render(*qt, r.left, r.top, r.right, r.bottom);
    }
  }
  // The document's colours, which its preference sheet changes for this document only.
  drawState_.SetRoadColours(Doc->RoadColours());
  CNetworkFrame frame = Frame();
  if (partReach_) frame.visibleRect = *partReach_;
  const bool editingPlan = ShowSignalPhase || ShowControlPlan;
  CNetworkLayers layers = Layers;
  // The movements edited would hide under the lane connections (switched on again in the panel).
  if (editingPlan) layers.ShowLaneConnect = 0;
  CNetworkDrawing::DrawNetwork(dc, Doc->Network(), layers, frame, &drawState_, this);
  if (!editingPlan) return;
  // The turns the selected segment allows, in blue, under the current phase's movements in green.
  const CSegment* segment = Doc->SelectedSegment.Get();
  if (segment != nullptr && ((ShowSignalPhase && Doc->SelectedNode) || ShowControlPlan))
    Doc->Network().DrawSegmentMovements(*segment, dc, Origin(), Scale);
  DrawPhaseMovements(dc, Origin(), Scale);
}

void CZKTView::OnUpdate() {
  // The task owns the network and the DTA set until it ends: the last picture stays.
  if (Doc->IsTaskRunning()) {
    viewport()->update();
    return;
  }
  if (PictureStillCurrent()) {
    viewport()->update();
    return;
  }
  lastPictureWasPart_ = RedrawChangedPart();
  if (!lastPictureWasPart_) CEditorView::OnUpdate();
  RememberPicture();
}

void CZKTView::OnSegmentRemoved(int segmentId) {
  // The merge is about to delete the segment: the selection and its open dialog let go of it.
  if (const CSegment* s = Doc->Network().FindSegment(segmentId)) ForgetSegment(s);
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
  // The user chooses between points around the node: it is brought to the middle of the window.
  if (const CNode* node = Doc->SelectedNode.Get()) {
    m_ptCentre = node->GetPosition();
    KeepPlace();
  }
  OnUpdate();
  viewport()->repaint();
}

// ------------------------------------------------------------------------------------------
// Display flags and the control panel

namespace {

// Each layer the panel switches: the view's flag and the setting that starts it (none for lane
// groups, which have no setting of their own).
struct LayerBinding {
  IPanelView::Layer layer;
  int CNetworkLayers::*flag;
  UserSetting<int> UserDefinedSettings::*setting;
};
constexpr LayerBinding kLayerBindings[] = {
    {IPanelView::Layer::Nodes, &CNetworkLayers::ShowNodes, &UserDefinedSettings::ShowNodes},
    {IPanelView::Layer::Links, &CNetworkLayers::ShowLinks, &UserDefinedSettings::ShowLinks},
    {IPanelView::Layer::Segments, &CNetworkLayers::ShowSegments, &UserDefinedSettings::ShowSegments},
    {IPanelView::Layer::LaneGroups, &CNetworkLayers::ShowLaneGroups, nullptr},
    {IPanelView::Layer::Lanes, &CNetworkLayers::ShowLanes, &UserDefinedSettings::ShowLanes},
    {IPanelView::Layer::LaneConnections, &CNetworkLayers::ShowLaneConnect, &UserDefinedSettings::ShowLaneConnect},
    {IPanelView::Layer::TurnProhibitors, &CNetworkLayers::ShowTurnProhibits, &UserDefinedSettings::ShowTurnProhibits},
    {IPanelView::Layer::Sensors, &CNetworkLayers::ShowSensors, &UserDefinedSettings::ShowSensors},
    {IPanelView::Layer::ControlDevices, &CNetworkLayers::ShowVMS, &UserDefinedSettings::ShowVMS},
    {IPanelView::Layer::Zones, &CNetworkLayers::ShowZones, &UserDefinedSettings::ShowZones},
};

const LayerBinding& Binding(IPanelView::Layer layer) {
  for (const LayerBinding& b : kLayerBindings)
    if (b.layer == layer) return b;
  return kLayerBindings[0];
}

}  // namespace

int CZKTView::GetDisplayFlag(Layer layer) const { return Layers.*Binding(layer).flag; }

void CZKTView::SetDisplayFlag(Layer layer, int value) {
  const LayerBinding& b = Binding(layer);
  Layers.*b.flag = value;
  if (b.setting != nullptr) (SingletonPtr<UserDefinedSettings>::Instance().*b.setting).value = value != 0 ? 1 : 0;
  emit viewStateChanged();
}

void CZKTView::SetPanel(CDlgPanel* panel) {
  Panel = panel;
  if (Panel == nullptr) return;
  Panel->SetView(this);
  Panel->SyncFromView();
}

void CZKTView::SyncPanel() {
  if (Panel != nullptr) Panel->SyncFromView();
}

void CZKTView::OnToggleLayer(Layer layer) {
  SetDisplayFlag(layer, GetDisplayFlag(layer) != 0 ? 0 : 1);
  SyncPanel();
  OnUpdate();
}

void CZKTView::OnToggleRoadNames() {
  Layers.ShowRoadNames = Layers.ShowRoadNames != 0 ? 0 : 1;
  OnUpdate();
}

void CZKTView::OnToggleBackground() {
  Layers.ShowBackground = !Layers.ShowBackground;
  OnUpdate();
}

void CZKTView::OnToggleOdDesireLines() {
  // The lines are drawn from the demand a run loads: without it they would show nothing.
  if (!Layers.ShowOdDesireLines && !Doc->IsDtaPrepared()) {
    Doc->Tell("尚未载入OD需求, 无法显示OD期望线。请先执行“仿真”菜单中的“动画-历史OD加载”(或其他运行命令)载入路网的DTA数据。");
    return;
  }
  Layers.ShowOdDesireLines = !Layers.ShowOdDesireLines;
  OnUpdate();
}

void CZKTView::OnToggleSignalControllers() {
  Layers.ShowSignalControllers = Layers.ShowSignalControllers != 0 ? 0 : 1;
  OnUpdate();
}

// ------------------------------------------------------------------------------------------
// Input

void CZKTView::OnMouseMove(Qt::KeyboardModifiers modifiers, const CDoublePoint& p) {
  MousePoint = p;
  ToolMouseMove(modifiers, p);
  CEditorView::OnMouseMove(modifiers, p);
}

void CZKTView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_PageUp: OnVScroll(kPageUp); break;
    case Qt::Key_PageDown: OnVScroll(kPageDown); break;
    case Qt::Key_End:
      OnVScroll(kBottom);
      OnHScroll(kBottom);
      break;
    case Qt::Key_Home:
      OnVScroll(kTop);
      OnHScroll(kTop);
      break;
    case Qt::Key_Left: OnHScroll(kLineUp); break;
    case Qt::Key_Up: OnVScroll(kLineUp); break;
    case Qt::Key_Right: OnHScroll(kLineDown); break;
    case Qt::Key_Down: OnVScroll(kLineDown); break;
    case Qt::Key_A:
    case Qt::Key_S:
      // With Ctrl or Alt the letter belongs to the menus (Ctrl+S saves).
      if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        CEditorView::keyPressEvent(event);
        return;
      }
      if (event->key() == Qt::Key_A && m_nToolMode != kStraightSegment) OnToolCommand(kStraightSegment);
      if (event->key() == Qt::Key_S && m_nToolMode != kArcSegment) OnToolCommand(kArcSegment);
      break;
    // The main window's shortcut takes the key first; the view alone (without the window, or
    // while another window is active) does the same.
    case Qt::Key_Delete: OnDeleteCommand(); break;
    default: CEditorView::keyPressEvent(event); return;
  }
  event->accept();
}

void CZKTView::focusInEvent(QFocusEvent* event) {
  CEditorView::focusInEvent(event);
  OnUpdate();
}
