#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandHints.h"
#include "app/DocumentEdit.h"
#include "app/NetworkView.h"
#include "app/ZKTDoc.h"
#include "core/TextTokens.h"
#include "dialogs/DlgNode.h"
#include "dialogs/DlgPanel.h"
#include "dialogs/DlgSegment.h"
#include "network/TrafficNetwork.h"
#include "platform/TextCodec.h"

namespace {

constexpr COLORREF kNewNodeColour = MakeRgb(255, 0, 0);
constexpr COLORREF kNewLinkColour = MakeRgb(0, 0, 255);
constexpr COLORREF kDrawnSegmentColour = MakeRgb(128, 128, 128);
constexpr double kOutlinePointDistance = 15.0;

bool IsSet(const CDoublePoint& p) { return p.x != kUnsetCoordinate || p.y != kUnsetCoordinate; }
void Unset(CDoublePoint& p) { p = {kUnsetCoordinate, kUnsetCoordinate}; }

int Round(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// A segment drawn by a segment tool (`add`), and its mirror image on the selected reverse link
// until that link's own drawing is finished.
void AddMirrored(CZKTDoc& doc, const CZKTDoc::SegmentToolRequest& r,
                 void (CZKTDoc::*add)(const CZKTDoc::SegmentToolRequest&)) {
  (doc.*add)(r);
  CLink* reverse = doc.SelectedReverseLink.Get();
  if (reverse == nullptr || doc.FinishedLinks.count(reverse->id)) return;
  CZKTDoc::SegmentToolRequest m = r;
  m.link = reverse;
  std::swap(m.start, m.end);
  m.append = !r.append;
  (doc.*add)(m);
}

// How far from a drawn line a click still picks it, in pixels: the lines are a pixel wide.
constexpr int kPickPixels = 4;

// "节点 1 处从节段 0 到节段 7" (UTF-8): where the turn is, by the segments the user sees.
std::string TurnPlace(const CLink& from, const CLink& to) {
  const CSegment* last = from.GetLastSegment();
  const CSegment* first = to.GetFirstSegment();
  return "节点 " + std::to_string(from.downstreamNode ? from.downstreamNode->id : -1) + " 处从节段 " +
         std::to_string(last != nullptr ? last->id : -1) + " 到节段 " + std::to_string(first != nullptr ? first->id : -1);
}

// The log line of a turn prohibition taken off (UTF-8): the connections the turn got back, or,
// where the prohibition knew none, those the default rule gave it.
std::string TurnAllowedLine(const CLink& from, const CLink& to, const CTrafficNetwork::CTurnToggle& toggle) {
  std::string line = "取消转弯禁止: " + TurnPlace(from, to) + ", ";
  if (toggle.remembered) {
    line += "恢复了禁止前的车道连接";
  } else {
    line += toggle.lost > 0 ? "禁止前的车道连接所在的车道已不存在"
                            : "禁止前的车道连接没有记下 (禁止读自路网文件, 或禁止前这个转向没有车道连接)";
    if (toggle.lanes.empty()) return line + ", 默认规则也给不出车道连接: 这个转向仍没有车道连接, 不通行。";
    line += ", 按默认规则生成了车道连接";
  }
  line += " (车道 ";
  for (std::size_t i = 0; i < toggle.lanes.size(); ++i)
    line += (i == 0 ? "" : ", ") + std::to_string(toggle.lanes[i].first) + " → " + std::to_string(toggle.lanes[i].second);
  line += ")";
  if (toggle.remembered && toggle.lost > 0)
    line += "; 另有 " + std::to_string(toggle.lost) + " 条所在的车道已不存在, 没有恢复";
  return line + "。";
}

// The log line of 网络校正 (UTF-8): what it changed, and the lane connections it made.
std::string CorrectionLine(const CTrafficNetwork& net, const CTrafficNetwork::CCorrectionReport& report) {
  std::string line = "网络校正: ";
  if (!report.changed) {
    line += "路网没有需要校正之处, 没有改动";
  } else {
    std::vector<std::string> changes;
    const auto count = [&changes](std::size_t n, const char* what) {
      if (n > 0) changes.push_back(std::to_string(n) + what);
    };
    count(report.nodesRemoved, " 个孤立节点 (已删除)");
    count(report.zonesRemoved, " 个没有节点的交通小区 (已删除)");
    count(report.nodesMoved, " 个节点的位置");
    count(report.linkOrders, " 条节点连接在节点处的排序号 (upSortNum, downSortNum)");
    count(report.segmentsReshaped, " 个节段的边线或宽度");
    count(report.segmentsJoined, " 个节段的右边线在节点处的接合 (下次保存时按左边线和宽度重算, 不保留)");
    count(report.lanesReconnected, " 条车道的车道连接");
    count(report.otherElements, " 个元素的其他属性 (长度、车道组等)");
    if (changes.empty()) changes.emplace_back("路网的元素");
    line += "改动了";
    for (std::size_t i = 0; i < changes.size(); ++i) line += (i == 0 ? " " : ", ") + changes[i];
  }
  line += report.regenerated ? "; 车道连接已按默认规则重新生成" : "; 原有的车道连接保留";
  line += ", 节点处共有车道连接 " + std::to_string(report.connectionsAtNodes) + " 条";
  if (report.served.empty()) return line + "; 除掉头和禁止的转向外, 每个转向都有车道连接。";
  constexpr std::size_t kListed = 10;
  line += "; 为 " + std::to_string(report.served.size()) + " 个没有车道连接的转向补上了车道连接 (没有车道连接的转向不通行): ";
  for (std::size_t i = 0; i < report.served.size() && i < kListed; ++i) {
    const CLink* from = net.FindLink(report.served[i].first);
    const CLink* to = net.FindLink(report.served[i].second);
    if (i != 0) line += ", ";
    if (from != nullptr && to != nullptr && from->downstreamNode && from->GetLastSegment() && to->GetFirstSegment())
      line += TurnPlace(*from, *to);
  }
  if (report.served.size() > kListed) line += " 等";
  return line + "。";
}

double DistanceToLine(const CDoublePoint& p, const CDoublePoint& a, const CDoublePoint& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  double t = length2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The distance from the point to the segment's outline: its two edges (an arc's as a polyline
// through points along it) and its two ends.
double DistanceToOutline(const CSegment& s, const CDoublePoint& p) {
  const int steps = s.curved ? 24 : 1;
  std::vector<CDoublePoint> left(static_cast<std::size_t>(steps) + 1), right(left.size());
  for (int i = 0; i <= steps; ++i)
    s.GetEdgePointsAt(static_cast<double>(i) / steps, left[static_cast<std::size_t>(i)], right[static_cast<std::size_t>(i)]);
  double best = std::min(DistanceToLine(p, left.front(), right.front()), DistanceToLine(p, left.back(), right.back()));
  for (std::size_t i = 0; i + 1 < left.size(); ++i)
    best = std::min({best, DistanceToLine(p, left[i], left[i + 1]), DistanceToLine(p, right[i], right[i + 1])});
  return best;
}

// The segment whose drawn outline passes nearest the point, within `reach` metres.
CSegment* NearestSegmentOutline(CTrafficNetwork& net, const CDoublePoint& p, double reach) {
  std::vector<CSegment*> candidates;
  net.CollectSegmentsInRect(CRect(static_cast<int>(std::floor(p.x - reach)), static_cast<int>(std::ceil(p.y + reach)),
                                  static_cast<int>(std::ceil(p.x + reach)), static_cast<int>(std::floor(p.y - reach))),
                            candidates);
  CSegment* nearest = nullptr;
  double best = reach;
  for (CSegment* s : candidates) {
    const double d = DistanceToOutline(*s, p);
    if (d <= best) {
      best = d;
      nearest = s;
    }
  }
  return nearest;
}

}  // namespace

bool CZKTView::CanEdit() const { return !Doc->IsInTask() && !Doc->IsTaskRunning(); }

CNode* CZKTView::AddNodeAt(const CDoublePoint& p, COLORREF colour) { return Doc->AddNodeAt(p, colour); }

void CZKTView::OnToolCommand(int mode) {
  const bool on = m_nToolMode == mode && mode != kSelect;
  if (!on && (mode == kStraightSegment || mode == kArcSegment)) {
    Unset(AnchorPoint);
    Unset(CurrentPoint);
    Unset(ThroughPoint);
  }
  SetToolMode(on ? kSelect : mode);
  OnUpdate();
}

// ------------------------------------------------------------------------------------------
// Mouse

void CZKTView::OnLButtonDown(Qt::KeyboardModifiers flags, const CDoublePoint& p) {
  if (CanEdit()) OnToolClick(flags, p);
  SetCapture();
  CEditorView::OnLButtonDown(flags, p);
}

void CZKTView::OnLButtonUp(Qt::KeyboardModifiers flags, const CDoublePoint& p) {
  if (!HasCapture()) {
    CEditorView::OnLButtonUp(flags, p);
    return;
  }
  CEditorView::OnLButtonUp(flags, p);
  if (HasCapture() && !IsButtonDown() && m_nToolMode != kMeasure) ReleaseCapture();
}

void CZKTView::OnLButtonDblClk(Qt::KeyboardModifiers flags, const CDoublePoint& p) {
  if (CanEdit()) {
    if (m_nToolMode == kZone && ZonePoints.size() >= 4) {
      ZoneFinished = true;
      OnToolClick(flags, p);
      SetCapture();
    } else if (m_nToolMode == kSelect && !ShowSignalPhase && !ShowControlPlan) {
      SelectAt(flags, p);
      OpenPropertiesDialog(flags);
      SetCapture();
    }
  }
  CEditorView::OnLButtonDblClk(flags, p);
}

void CZKTView::OnRButtonDown(Qt::KeyboardModifiers flags, const CDoublePoint& p) {
  if (CanEdit()) SelectWithRightButton(flags, p);
  CEditorView::OnRButtonDown(flags, p);
}

void CZKTView::ToolMouseMove(Qt::KeyboardModifiers modifiers, const CDoublePoint& p) {
  if ((IsSet(AnchorPoint) || !ZonePoints.empty()) && m_nToolMode != kSelect) {
    CurrentPoint = p;
    RubberBandActive = true;
    viewport()->update();  // the band is drawn over the picture
  }
  // The left button holds the capture from its press to its release.
  if (HasCapture() && (modifiers & Qt::ControlModifier) && CanEdit() && m_nToolMode == kSelect) {
    // Selecting nodes, the selected node moves, whatever segment 查找 or another kind left
    // selected; otherwise a node moves only while no segment is selected.
    const bool node = Doc->SelectedNode && (SelectionKind == 0 || !Doc->SelectedSegment);
    const bool outline = !node && Doc->SelectedSegment && SelectedOutlinePoint >= 0;
    if (!node && !outline) return;
    // Once refused, the rest of the drag moves nothing.
    if (outline && (RefuseOnIncidentPiece(Doc->SelectedSegment.Get(), "移动它的轮廓点") ||
                    RefuseBeforeIncidentPiece(Doc->SelectedSegment.Get(),
                                              "移动节段 " + std::to_string(Doc->SelectedSegment->id) + " 的轮廓点"))) {
      SelectedOutlinePoint = -1;
      return;
    }
    CDocumentEdit edit(*Doc);
    if (!edit) return;
    if (node) {
      edit.EndAnimationBeforeChange();
      Doc->Network().MoveNode(Doc->SelectedNode.Get(), p);
    } else {
      Doc->Network().ResetEndNodeTurnLines(Doc->SelectedSegment, SelectedOutlinePoint, p);
    }
    OnUpdate();
  }
}

// ------------------------------------------------------------------------------------------
// The click of a tool

void CZKTView::OnToolClick(Qt::KeyboardModifiers flags, const CDoublePoint& p) {
  const int mode = m_nToolMode;
  // A drawing tool's click, and a click that numbers links, is one edit: the animation's thread
  // waits while it is handled, and only a click that changed the network ends the animation and
  // marks the document; one that is refused, hits nothing or only takes the first point or element
  // of what the tool makes leaves the document unmodified and the animation going on. The select
  // tool's clicks only choose (the phase edit's among them change the working plan alone).
  const bool drawing = mode > kSelect && mode != kMeasure && (mode < kPan || mode > kZoomOut);
  std::optional<CDocumentEdit> edit;
  if (drawing || NumberingLinks) {
    edit.emplace(*Doc);
    if (!*edit) return;
  }
  if (NumberingLinks) NumberLinkAt(p);
  // While a plan is edited the select tool's clicks are the plan's (the node or device edited
  // stays selected whatever the control panel's kind).
  const bool editingPlan = ShowSignalPhase || ShowControlPlan;
  if (mode == kSelect && editingPlan) {
    PhaseEditClick(p);
    RubberBandActive = false;
    return;
  }
  switch (mode) {
    case kSelect: SelectAt(flags, p); break;
    case kNode:
      AddNodeAt(p, kNewNodeColour);
      Layers.ShowNodes = 1;
      SelectionKind = 0;
      break;
    case kOneWayLink:
    case kTwoWayLink:
      LinkToolClick(p, mode == kTwoWayLink, kNewNodeColour, kNewLinkColour);
      Layers.ShowLinks = 1;
      Layers.ShowNodes = 1;
      Layers.ShowSegments = 0;
      SelectionKind = 1;
      break;
    case kStraightSegment: StraightSegmentToolClick(flags, p, kDrawnSegmentColour); break;
    case kArcSegment: ArcSegmentToolClick(flags, p, kDrawnSegmentColour); break;
    case kLaneConnector:
      if (ShowSignalPhase || ShowControlPlan) {
        Layers.ShowLaneConnect = 0;
      } else {
        LaneConnectorToolClick(p);
        Layers.ShowLaneConnect = 1;
      }
      break;
    case kTurnProhibitor:
      TurnProhibitorToolClick(p);
      Layers.ShowTurnProhibits = 1;
      break;
    case kSensor:
      SensorToolClick(p);
      Layers.ShowSensors = 1;
      SelectionKind = 6;
      break;
    case kControlDevice:
    case kSignal:
      ControlDeviceToolClick(p, mode == kSignal ? 1 : 0);
      Layers.ShowVMS = 1;
      SelectionKind = 7;
      break;
    case kZone:
      ZoneToolClick(p);
      Layers.ShowZones = 1;
      SelectionKind = 8;
      break;
    default: break;
  }
  // Phase editing with another tool: the click toggles the movement under it in the current phase.
  if (ShowSignalPhase) {
    CSegment* segment = Doc->SelectedSegment.Get();
    Doc->ToggleNodePhaseMovement(Doc->SelectedNode.Get(), segment != nullptr ? segment->GetLink().Get() : nullptr, p);
    OnUpdate();
  } else if (ShowControlPlan && Doc->SelectedSegment) {
    Doc->ToggleDevicePhaseMovement(Doc->SelectedSegment.Get(), p);
    OnUpdate();
  }
  if (drawing) {
    if (edit->HasChanged()) Doc->UpdateWorldExtent();
    // The layers the tool shows and the kind it selects change with every click.
    OnUpdate();
    SyncPanel();
  }
  RubberBandActive = false;
}

CNodeRef CZKTView::LinkEndNodeAt(CDoublePoint& p, COLORREF nodeColour) {
  CTrafficNetwork& net = Doc->Network();
  if (CNode* hit = net.PickNode(p, Scale, true)) {
    p = hit->GetPosition();
    return hit;
  }
  // No node came back: either none lies there, or the user cancelled the choice between several,
  // which adds nothing.
  const double reach = 2.0 * 12.0 * Scale + 1.0;
  std::vector<CNode*> near;
  net.CollectNodesInRect(CRect(Round(p.x - reach), Round(p.y + reach), Round(p.x + reach), Round(p.y - reach)), near);
  for (const CNode* n : near)
    if (n->IsHit(p, Scale, true)) return {};
  return AddNodeAt(p, nodeColour);
}

void CZKTView::LinkToolClick(const CDoublePoint& p, bool twoWay, COLORREF nodeColour, COLORREF linkColour) {
  DeselectLink();
  CTrafficNetwork& net = Doc->Network();
  if (!IsSet(AnchorPoint)) {
    AnchorPoint = p;
    const CNodeRef node = LinkEndNodeAt(AnchorPoint, nodeColour);
    if (!node) {
      ResetRubberBand();
      Doc->ScratchNodeIds[0] = -1;
      return;
    }
    Doc->ScratchNodeIds[0] = node->id;
    return;
  }
  CurrentPoint = p;
  const CNodeRef to = LinkEndNodeAt(CurrentPoint, nodeColour);
  const CNodeRef from = net.FindNode(Doc->ScratchNodeIds[0]);
  Doc->ScratchNodeIds[1] = to ? to->id : -1;
  if (from && to && from != to) {
    Doc->AddLinkBetween(from, to, linkColour);
    if (twoWay) Doc->AddLinkBetween(to, from, linkColour);
  }
  RubberBandActive = false;
  Unset(AnchorPoint);
  Unset(CurrentPoint);
  Doc->ScratchNodeIds = {-1, -1};
}

namespace {

const char* const kSegmentToolNeedsLink =
    "请先选择要画节段的节点连接: 在控制面板的“选择”栏中选“节点连接”, 用“选择图形对象”工具单击它, 再选择本工具, "
    "从节点连接的一端起单击各点 (按住Ctrl单击最后一点结束)。";

}  // namespace

void CZKTView::StraightSegmentToolClick(Qt::KeyboardModifiers flags, const CDoublePoint& p, COLORREF colour) {
  CLink* link = Doc->SelectedLink.Get();
  if (!Require(link != nullptr, kSegmentToolNeedsLink)) return;
  if (!IsSet(AnchorPoint)) {
    AnchorPoint = p;
    StartAtUpstreamEnd = link->IsNearerUpstreamNode(p);
    return;
  }
  CurrentPoint = p;
  CZKTDoc::SegmentToolRequest r;
  r.link = link;
  r.start = StartAtUpstreamEnd ? AnchorPoint : CurrentPoint;
  r.end = StartAtUpstreamEnd ? CurrentPoint : AnchorPoint;
  r.append = StartAtUpstreamEnd;
  r.segmentType = Doc->DefaultLinkType;
  r.colour = colour;
  AddMirrored(*Doc, r, &CZKTDoc::AddStraightSegment);
  NextSegmentPoint(flags);
}

void CZKTView::ArcSegmentToolClick(Qt::KeyboardModifiers flags, const CDoublePoint& p, COLORREF colour) {
  CLink* link = Doc->SelectedLink.Get();
  if (!Require(link != nullptr, kSegmentToolNeedsLink)) return;
  if (!IsSet(AnchorPoint)) {
    AnchorPoint = p;
    StartAtUpstreamEnd = link->IsNearerUpstreamNode(p);
    return;
  }
  if (!IsSet(ThroughPoint)) {
    ThroughPoint = p;
    return;
  }
  CurrentPoint = p;
  CZKTDoc::SegmentToolRequest r;
  r.link = link;
  r.start = StartAtUpstreamEnd ? AnchorPoint : CurrentPoint;
  r.through = ThroughPoint;
  r.end = StartAtUpstreamEnd ? CurrentPoint : AnchorPoint;
  r.append = StartAtUpstreamEnd;
  r.segmentType = Doc->DefaultLinkType;
  r.colour = colour;
  AddMirrored(*Doc, r, &CZKTDoc::AddArcSegment);
  NextSegmentPoint(flags);
}

void CZKTView::NextSegmentPoint(Qt::KeyboardModifiers flags) {
  if (flags & Qt::ControlModifier) {
    EndSegmentDrawing();
  } else {
    AnchorPoint = CurrentPoint;
  }
  Unset(ThroughPoint);
  Unset(CurrentPoint);
}

void CZKTView::EndSegmentDrawing() {
  Unset(AnchorPoint);
  RubberBandActive = false;
  CLink* link = Doc->SelectedLink.Get();
  Doc->FinishedLinks.insert(link->id);
  link->freshLink = false;
  link->UpdateLengthAndSegmentOrder();
  if (CLink* reverse = Doc->SelectedReverseLink.Get(); reverse != nullptr && !Doc->FinishedLinks.count(reverse->id))
    reverse->freshLink = true;
  SetToolMode(kSelect);
}

void CZKTView::ZoneToolClick(const CDoublePoint& p) {
  ZonePoints.emplace_back(Round(p.x), Round(p.y));
  if (!ZoneFinished) return;
  CTrafficNetwork& net = Doc->Network();
  CZone zone;
  zone.id = net.FirstFreeZoneId();
  net.MarkZoneId(zone.id);
  for (const CPoint& q : ZonePoints)
    if (zone.boundary.empty() || !(zone.boundary.back() == q)) zone.boundary.push_back(q);
  int left = zone.boundary.front().x, right = left, top = zone.boundary.front().y, bottom = top;
  for (const CPoint& q : zone.boundary) {
    left = std::min(left, q.x);
    right = std::max(right, q.x);
    bottom = std::min(bottom, q.y);
    top = std::max(top, q.y);
  }
  zone.labelPoint = CPoint(Round((left + right) / 2.0), Round((top + bottom) / 2.0));
  net.AssignNodesToZone(net.AddZone(zone));
  ZonePoints.clear();
  ZoneFinished = false;
}

void CZKTView::LaneConnectorToolClick(const CDoublePoint& p) {
  const CLaneRef lane = Doc->Network().PickLane(p);
  auto reset = [this] {
    Doc->FromLane.Clear();
    Doc->ToLane.Clear();
    RubberBandActive = false;
    Unset(AnchorPoint);
    Unset(CurrentPoint);
  };
  // A lane of a piece the simulation split off is connected to nothing.
  if (lane && RefuseOnIncidentPiece(lane->segment.Get(), "连接它的车道")) {
    reset();
    return;
  }
  if (!Doc->FromLane) {
    if (lane) {
      Doc->FromLane = lane;
      AnchorPoint = p;
    }
    return;
  }
  if (!lane) {
    reset();
    return;
  }
  Doc->ToLane = lane;
  CLane& a = *Doc->FromLane;
  const CSegment* sa = a.segment.Get();
  const CSegment* sl = lane->segment.Get();
  const CLink* ka = sa != nullptr ? sa->link.Get() : nullptr;
  const CLink* kl = sl != nullptr ? sl->link.Get() : nullptr;
  bool rejected = ka == nullptr || kl == nullptr;
  if (!rejected && ka == kl) rejected = sl->orderInLink - sa->orderInLink != 1;
  if (!rejected && ka != kl) rejected = ka->downstreamNode == kl->downstreamNode;
  if (!rejected) {
    // Through the network: a lane delete then finds the connection wherever it leads.
    const auto& down = a.downstreamLanes;
    if (std::find(down.begin(), down.end(), lane) == down.end()) {
      Doc->Network().AddLaneConnection(&a, lane.Get());
    } else {
      Doc->Network().RemoveLaneConnection(&a, lane.Get());
    }
  }
  reset();
}

void CZKTView::TurnProhibitorToolClick(const CDoublePoint& p) {
  CSegment* s = Doc->Network().PickSegment(p);
  auto reset = [this] {
    Doc->FromLink.Clear();
    Doc->ToLink.Clear();
    RubberBandActive = false;
    Unset(AnchorPoint);
    Unset(CurrentPoint);
  };
  if (!Doc->FromLink) {
    if (s != nullptr && s->link) {
      Doc->FromLink = s->link;
      AnchorPoint = p;
    }
    return;
  }
  if (s == nullptr || !s->link) {
    reset();
    return;
  }
  Doc->ToLink = s->link;
  if (Doc->FromLink->downstreamNode == Doc->ToLink->upstreamNode) {
    CTrafficNetwork& net = Doc->Network();
    const CTrafficNetwork::CTurnToggle toggle = net.ToggleTurnProhibitor(Doc->FromLink.Get(), Doc->ToLink.Get());
    if (!toggle.prohibited) LogLine(TurnAllowedLine(*Doc->FromLink, *Doc->ToLink, toggle));
  }
  reset();
}

void CZKTView::SensorToolClick(const CDoublePoint& p) {
  CTrafficNetwork& net = Doc->Network();
  CSegment* s = net.PickSegment(p);
  const CLaneRef lane = net.PickLane(p);
  if (s == nullptr || !lane || RefuseOnIncidentPiece(s, "在它上面添加检测器")) return;
  CSensor sensor;
  sensor.id = net.FirstFreeSensorId();
  net.MarkSensorId(sensor.id);
  sensor.segment = s;
  sensor.position = s->LocatePoint(p);
  s->sensors.push_back(net.AddSensor(sensor));
}

void CZKTView::ControlDeviceToolClick(const CDoublePoint& p, int type) {
  CTrafficNetwork& net = Doc->Network();
  CSegment* s = net.PickSegment(p);
  const CLaneRef lane = net.PickLane(p);
  if (s == nullptr || !lane || !s->devices.empty() ||
      RefuseOnIncidentPiece(s, type == 1 ? "在它上面添加信号控制" : "在它上面添加控制设备"))
    return;
  CControlDevice device;
  device.id = net.FirstFreeControlDeviceId();
  net.MarkControlDeviceId(device.id);
  device.type = type;
  device.segment = s;
  device.lane = lane;
  device.position = type == 1 ? 0.0 : s->LocatePoint(p);
  s->devices.push_back(net.AddControlDevice(device));
}

// ------------------------------------------------------------------------------------------
// Selection

void CZKTView::DeselectLink() {
  Doc->SelectedLink.Clear();
  Doc->SelectedReverseLink.Clear();
}

void CZKTView::SelectLink(CLink* link) {
  DeselectLink();
  if (link == nullptr) return;
  Doc->SelectedLink = link;
  Doc->SelectedReverseLink = link->FindReverseLink();
}

CLink* CZKTView::LinkOfOutlineNear(const CDoublePoint& p) {
  // The segments' outlines are drawn a pixel wide at any scale: a click a few pixels beside one
  // is meant for it.
  const CDoublePoint a = LogicalToWorld(DeviceToLogical(QPoint(0, 0)));
  const CDoublePoint b = LogicalToWorld(DeviceToLogical(QPoint(kPickPixels, 0)));
  const double reach = std::fabs(b.x - a.x);
  if (!(reach > 0.0) || !std::isfinite(reach)) return nullptr;
  CSegment* s = NearestSegmentOutline(Doc->Network(), p, reach);
  return s != nullptr ? s->link.Get() : nullptr;
}

void CZKTView::SelectAt(Qt::KeyboardModifiers flags, const CDoublePoint& p) {
  CTrafficNetwork& net = Doc->Network();
  const bool shift = flags & Qt::ShiftModifier;
  switch (SelectionKind) {
    case 0:
      if (!(shift && Doc->SelectedNode) && NodeDialog == nullptr)
        if (CNode* hit = net.PickNode(p, Scale, false)) Doc->SelectedNode = hit;
      if (!Doc->SelectedNode) NumberingLinks = false;
      break;
    case 1: {
      CLink* link = nullptr;
      if (CSegment* s = net.PickSegment(p)) link = s->link.Get();
      if (link == nullptr) link = net.PickLink(p, Scale * 10.0, DrawState());
      if (link == nullptr) link = LinkOfOutlineNear(p);
      // A click that hits nothing keeps the link selected.
      if (link != nullptr) SelectLink(link);
      break;
    }
    case 2:
      if ((flags & Qt::ControlModifier) && Doc->SelectedSegment) {
        SelectedOutlinePoint = Doc->SelectedSegment->FindOutlinePointNear(p, kOutlinePointDistance);
        break;
      }
      if (!(shift && Doc->SelectedSegment) && !ShowControlPlan && SegmentDialog == nullptr) {
        Doc->SelectedSegment = net.PickSegment(p);
        SelectedOutlinePoint = -1;
      }
      break;
    case 3: SelectLaneGroupAt(p); break;
    case 6: Doc->SelectedSensor = net.PickSensor(p); break;
    case 7:
      Doc->SelectedControlDevice = PickControlDeviceAt(p);
      if (Doc->SelectedControlDevice && Doc->SelectedControlDevice->type == 1)
        Doc->SelectedSegment = Doc->SelectedControlDevice->segment;
      break;
    case 8: Doc->SelectedZone = net.PickZone(p); break;
    default: break;
  }
  // Only the marks over the picture change.
  selectionOnly_ = true;
  viewport()->update();
}

void CZKTView::SelectLaneGroupAt(const CDoublePoint& p) {
  Doc->SelectedSegment = Doc->Network().PickSegment(p);
  Doc->SelectedLaneGroup.Clear();
  if (Doc->SelectedSegment && !Doc->SelectedSegment->laneGroups.empty())
    Doc->SelectedLaneGroup = Doc->SelectedSegment->laneGroups.front();
}

CControlDeviceRef CZKTView::PickControlDeviceAt(const CDoublePoint& p) {
  // Devices are picked by their symbols, which are drawn in device units.
  const CPoint origin = Origin();
  const CDoublePoint device{(p.x - origin.x) / Scale, (p.y - origin.y) / Scale};
  return Doc->Network().PickControlDevice(device, origin, Scale);
}

void CZKTView::SelectWithRightButton(Qt::KeyboardModifiers flags, const CDoublePoint& p) {
  CTrafficNetwork& net = Doc->Network();
  const bool shift = flags & Qt::ShiftModifier;
  // The node or device whose plan is being edited stays selected: the plan is stored on it.
  const bool editingPlan = ShowSignalPhase || ShowControlPlan;
  switch (editingPlan ? -1 : SelectionKind) {
    case 0:
      if (!(shift && Doc->SelectedNode) && NodeDialog == nullptr) Doc->SelectedNode = net.PickNode(p, Scale, false);
      break;
    case 1: {
      CLink* link = net.PickLink(p, Scale * 10.0, DrawState());
      if (link == nullptr)
        if (CSegment* s = net.PickSegment(p)) link = s->link.Get();
      if (link == nullptr) link = LinkOfOutlineNear(p);
      // Pressed on nothing, the link selected before goes too: the menu's commands act on what
      // is under the button or on nothing, never on an element chosen earlier.
      SelectLink(link);
      break;
    }
    case 2:
      if (!(shift && Doc->SelectedSegment) && SegmentDialog == nullptr) Doc->SelectedSegment = net.PickSegment(p);
      // The outline point dragged last is let go; the segment stays selected, so that the menu
      // the right button opens offers its commands.
      SelectedOutlinePoint = -1;
      break;
    case 3:
      // The lane group's menu acts on the segment pressed on and its first lane group.
      if (SegmentDialog == nullptr) SelectLaneGroupAt(p);
      break;
    case 6: Doc->SelectedSensor = net.PickSensor(p); break;
    case 7:
      Doc->SelectedControlDevice = PickControlDeviceAt(p);
      Doc->SelectedSegment = Doc->SelectedControlDevice ? Doc->SelectedControlDevice->segment : CSegmentRef();
      break;
    case 8: Doc->SelectedZone = net.PickZone(p); break;
    default: break;
  }
  NumberingLinks = false;
  selectionOnly_ = true;
  viewport()->update();
}

// ------------------------------------------------------------------------------------------
// Deleting

void CZKTView::CloseDroppedDialogs() {
  if (NodeDialog != nullptr && !Doc->SelectedNode) {
    NodeDialog->DropElement();
    NodeDialog = nullptr;
  }
  if (SegmentDialog != nullptr && !Doc->SelectedSegment) {
    SegmentDialog->DropElement();
    SegmentDialog = nullptr;
  }
  // The phase dialog's element, or the selection that names it, went: the dialog would show a plan
  // that its buttons can no longer store. It closes, and says so.
  if (!PhaseDialog.isNull() && (ShowSignalPhase || ShowControlPlan))
    if (const std::string why = WhyPlanCannotBeStored(); !why.empty()) ClosePhaseDialogBecause(why);
}

void CZKTView::ForgetNode(const CNode* node) {
  Doc->ForgetNode(node);
  CloseDroppedDialogs();
}

void CZKTView::ForgetLink(const CLink* link) {
  Doc->ForgetLink(link);
  CloseDroppedDialogs();
}

void CZKTView::ForgetSegment(const CSegment* segment) {
  Doc->ForgetSegment(segment);
  if (SelectedOutlinePoint >= 0 && !Doc->SelectedSegment) SelectedOutlinePoint = -1;
  CloseDroppedDialogs();
}

namespace {

// The intersections whose timing plans a delete may take along: a node's own and those at the
// far ends of its links (a link's delete takes the plans of both its end nodes).
class PlanLossWatch {
 public:
  explicit PlanLossWatch(const CTrafficNetwork& net) : net_(net) {}
  void Note(const CNode* node) {
    if (node == nullptr || net_.FindSignalController(node->signalControllerId) == nullptr) return;
    for (const Owner& o : owners_)
      if (o.id == node->id) return;
    owners_.push_back({node->id, node->signalControllerId, node->name});
  }
  void NoteLinkEnds(const CLink* link) {
    if (link == nullptr) return;
    Note(link->upstreamNode.Get());
    Note(link->downstreamNode.Get());
  }
  // After the delete: "节点 1 (人民路与解放路口), 节点 2" for the plans that went; empty for none.
  std::string Lost() const {
    std::string list;
    for (const Owner& o : owners_) {
      if (net_.FindSignalController(o.controllerId) != nullptr) continue;
      list += (list.empty() ? "" : ", ") + std::string("节点 ") + std::to_string(o.id);
      if (!o.name.empty()) list += " (" + platform::GbkToUtf8(o.name) + ")";
    }
    return list;
  }

 private:
  struct Owner {
    int id;
    int controllerId;
    std::string name;  // GBK
  };
  const CTrafficNetwork& net_;
  std::vector<Owner> owners_;
};

}  // namespace

void CZKTView::OnDeleteCommand() {
  if (!CanEdit()) return;
  const bool deletable = SelectionKind == 0 || SelectionKind == 1 || SelectionKind >= 6;
  if (!Require(deletable, SelectionKind == 2 ? "节段不能单独删除: 可以用“合并下游节段”把它并入下游节段, 或删除它所在的节点连接。"
                                            : "所选的元素不能单独删除。"))
    return;
  if (!Require(HoldsSelection(SelectionKind), command_hints::SelectFirst(SelectionKind, "删除"))) return;
  TakeSelectTool();
  DeleteSelected();
}

bool CZKTView::HoldsSelection(int kind) const {
  switch (kind) {
    case 0: return static_cast<bool>(Doc->SelectedNode);
    case 1: return static_cast<bool>(Doc->SelectedLink);
    case 2:
    case 3: return static_cast<bool>(Doc->SelectedSegment);  // a lane group through its segment
    case 6: return static_cast<bool>(Doc->SelectedSensor);
    case 7: return static_cast<bool>(Doc->SelectedControlDevice);
    case 8: return static_cast<bool>(Doc->SelectedZone);
    default: return false;
  }
}

void CZKTView::TakeSelectTool() {
  // A menu's command acts on the selection whatever tool drew last.
  if (m_nToolMode == kSelect) return;
  ResetRubberBand();
  SetToolMode(kSelect);
}

void CZKTView::DeleteSelected() {
  if (m_nToolMode != kSelect) return;
  const int kind = SelectionKind;
  // Nothing to delete makes no edit.
  if ((kind != 0 && kind != 1 && kind != 6 && kind != 7 && kind != 8) || !HoldsSelection(kind)) return;
  // What an open plan dialog edits stays while the dialog is open: it would store its grid into
  // nothing.
  if (kind == 0 &&
      !PlanEditKeeps("删除节点 " + std::to_string(Doc->SelectedNode->id), Doc->SelectedNode.Get(), {}, nullptr))
    return;
  if (kind == 1 && !PlanEditKeeps("删除节点连接 " + std::to_string(Doc->SelectedLink->id), nullptr,
                                  {Doc->SelectedLink.Get()}, nullptr))
    return;
  if (kind == 7 && !PlanEditKeeps("删除控制设备 " + std::to_string(Doc->SelectedControlDevice->id), nullptr, {},
                                  Doc->SelectedControlDevice.Get()))
    return;
  if (kind == 6 && RefuseOnIncidentPiece(Doc->SelectedSensor->segment.Get(),
                                         "删除它上面的检测器 " + std::to_string(Doc->SelectedSensor->id)))
    return;
  if (kind == 7 && RefuseOnIncidentPiece(Doc->SelectedControlDevice->segment.Get(),
                                         "删除它上面的控制设备 " + std::to_string(Doc->SelectedControlDevice->id)))
    return;
  CDocumentEdit edit(*Doc);
  if (!edit) return;
  CTrafficNetwork& net = Doc->Network();
  PlanLossWatch plans(net);
  std::string deleted;
  switch (SelectionKind) {
    case 0: {
      CNode* node = Doc->SelectedNode.Get();
      if (node == nullptr) return;
      plans.Note(node);
      for (const CLinkRef& l : node->inLinks) plans.NoteLinkEnds(l.Get());
      for (const CLinkRef& l : node->outLinks) plans.NoteLinkEnds(l.Get());
      deleted = "节点 " + std::to_string(node->id);
      ForgetNode(node);
      net.DeleteNode(node);
      Doc->SelectedLink.Clear();
      break;
    }
    case 1: {
      CLink* link = Doc->SelectedLink.Get();
      if (link == nullptr) return;
      plans.NoteLinkEnds(link);
      deleted = "节点连接 " + std::to_string(link->id);
      ForgetLink(link);
      net.DeleteLink(link);
      // The node whose phases are edited stays selected: the plan is stored on it.
      if (!ShowSignalPhase) Doc->SelectedNode.Clear();
      CloseDroppedDialogs();
      break;
    }
    case 6: {
      CSensor* sensor = Doc->SelectedSensor.Get();
      if (sensor == nullptr) return;
      Doc->ForgetSensor(sensor);
      net.DeleteSensor(sensor);
      break;
    }
    case 7: {
      CControlDevice* device = Doc->SelectedControlDevice.Get();
      if (device == nullptr) return;
      Doc->ForgetControlDevice(device);
      net.DeleteControlDevice(device);
      Doc->SelectedSegment.Clear();
      CloseDroppedDialogs();
      break;
    }
    case 8: {
      CZone* zone = Doc->SelectedZone.Get();
      if (zone == nullptr) return;
      Doc->ForgetZone(zone);
      net.DeleteZone(zone);
      break;
    }
    default: return;
  }
  // The topology rebuild drops zones left without nodes.
  Doc->SelectedZone.Clear();
  ResetRubberBand();
  net.RebuildTopology(false, CTrafficNetwork::NodePositions::Kept);
  edit.Commit();
  // A plan that went with the element is gone from signal.txt at the next save: the user hears
  // whose it was.
  if (const std::string lost = plans.Lost(); !lost.empty())
    LogLine("删除" + deleted + ", 以下交叉口的信号配时方案随之删除 (保存后不再写入 signal.txt): " + lost + "。");
  OnUpdate();
}

// ------------------------------------------------------------------------------------------
// Link numbering, corrections

void CZKTView::NumberLinkAt(const CDoublePoint& p) {
  CNode* node = Doc->SelectedNode.Get();
  if (node == nullptr || ShowSignalPhase || ShowControlPlan) return;
  CSegment* s = Doc->Network().PickSegment(p);
  CLink* link = s != nullptr ? s->link.Get() : nullptr;
  if (link == nullptr) return;
  const bool leaves = link->upstreamNode.Get() == node;
  const bool enters = !leaves && link->downstreamNode.Get() == node;
  if (!leaves && !enters) return;
  if (Doc->SelectedLink.Get() == link) return;
  if (++Doc->LinkCycleIndex > node->GetLinkCount()) Doc->LinkCycleIndex = 1;
  Doc->Network().SetLinkOrder(link, leaves, Doc->LinkCycleIndex);
  Doc->SelectedLink = link;
}

void CZKTView::OnNumberLinks() {
  if (!Require(static_cast<bool>(Doc->SelectedNode), command_hints::SelectFirst(0, "调整节点连接排序号"))) return;
  NumberingLinks = true;
  OnUpdate();
}

void CZKTView::OnCorrectNodeBoundary() {
  CTrafficNetwork& net = Doc->Network();
  // The node where the context menu was opened; from the menu bar, by mouse or keys, the one
  // selected, wherever the mouse last was on the picture.
  CNode* node = contextPoint_ ? net.PickNode(*contextPoint_, Scale, false) : nullptr;
  if (node == nullptr) node = Doc->SelectedNode.Get();
  if (!Require(node != nullptr, command_hints::SelectFirst(0, "更正边线交点"))) return;
  CDocumentEdit edit(*Doc);
  if (!edit) return;
  edit.EndAnimationBeforeChange();
  Doc->SelectedNode = node;
  net.DeleteNodeTurnLines(node);
  net.CorrectNodeBoundaryIntersections(node, true);
  node->turnLinesDirty = true;
  OnUpdate();
}

void CZKTView::OnCorrectNetwork() {
  // The correction lets go of the selection, the element an open plan dialog edits among it.
  if (!PhaseDialog.isNull() && (ShowSignalPhase || ShowControlPlan)) {
    RefuseWhilePlanEdited("进行网络校正");
    return;
  }
  CDocumentEdit edit(*Doc);
  if (!edit) return;
  Layers.ShowLinks = 0;
  Layers.ShowNodes = 0;
  Layers.ShowSegments = 1;
  Layers.ShowBackground = false;
  SetToolMode(kSelect);
  // The rebuild inside may delete isolated nodes: the selection lets go of everything.
  Doc->ForgetSelection();
  CloseDroppedDialogs();
  edit.EndAnimationBeforeChange();
  const CTrafficNetwork::CCorrectionReport report = Doc->Network().CorrectNetwork();
  edit.Commit();
  LogLine(CorrectionLine(Doc->Network(), report));
  SyncPanel();
  OnUpdate();
}

void CZKTView::ResetRubberBand() {
  Unset(AnchorPoint);
  Unset(CurrentPoint);
  Unset(ThroughPoint);
  ZonePoints.clear();
  RubberBandActive = false;
}

void CZKTView::OnElementRemoved(const CRemovedElement& removed) {
  // Deletes made here let go of the selection first; the network tells of every other removal
  // (a cascade, a merge, a correction's rebuild).
  CZKTDoc& d = *Doc;
  auto drop = [&removed](auto& ref) {
    if (removed.Is(ref.Get())) ref.Clear();
  };
  drop(d.SelectedNode);
  drop(d.SelectedLink);
  drop(d.SelectedReverseLink);
  drop(d.SelectedSegment);
  drop(d.SelectedLaneGroup);
  drop(d.SelectedLane);
  drop(d.SelectedSensor);
  drop(d.SelectedControlDevice);
  drop(d.SelectedZone);
  drop(d.FromLane);
  drop(d.ToLane);
  drop(d.FromLink);
  drop(d.ToLink);
  if (removed.kind == ENetworkElementKind::kLink) d.FinishedLinks.erase(removed.id);
  if (SelectedOutlinePoint >= 0 && !d.SelectedSegment) SelectedOutlinePoint = -1;
  CloseDroppedDialogs();
}

void CZKTView::OnContentsReplaced() {
  // A plan being edited belonged to the network that went.
  if (!PhaseDialog.isNull() && (ShowSignalPhase || ShowControlPlan))
    ClosePhaseDialogBecause(PlanSubject() + " 所在的路网已被替换");
  Doc->ForgetSelection();
  // The path query's origin and destination were nodes of the network that went: their markers
  // and the paths between them go with it.
  Doc->PathOrigin = Doc->PathDestination = -1;
  Layers.PathDisplay = 0;
  BestPathQuery = false;
  Doc->FinishedLinks.clear();
  SelectedOutlinePoint = -1;
  ResetRubberBand();
  CloseDroppedDialogs();
}
