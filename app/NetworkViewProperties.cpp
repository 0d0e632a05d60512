#include <QCursor>
#include <QDialog>
#include <QMenu>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/CommandHints.h"
#include "app/CommandIds.h"
#include "app/DocumentEdit.h"
#include "app/NetworkView.h"
#include "app/ZKTDoc.h"
#include "dialogs/DlgControlDevice.h"
#include "dialogs/DlgFindElement.h"
#include "dialogs/DlgIncident.h"
#include "dialogs/DlgLaneGroup.h"
#include "dialogs/DlgLink.h"
#include "dialogs/DlgNode.h"
#include "dialogs/DlgPanel.h"
#include "dialogs/DlgSegment.h"
#include "dialogs/DlgSensor.h"
#include "dialogs/SegDlgGeometryPage.h"
#include "dialogs/SegDlgTransportation.h"
#include "dtainput/Incident.h"
#include "network/ControlDevice.h"
#include "network/Lane.h"
#include "network/LaneGroup.h"
#include "network/Sensor.h"
#include "network/TrafficNetwork.h"
#include "supply/SupplySimulator.h"

namespace {

// What the incident commands say without a simulation to act on.
const char* const kNoSimulationText = "尚未载入仿真, 无法";
const char* const kLoadSimulationText = "请先执行“仿真”菜单中的“动画-历史OD加载”或“动画-内部OD加载”载入仿真。";

int Exec(const std::function<int(QDialog&)>& run, QDialog& dialog) {
  return run ? run(dialog) : dialog.exec();
}

CDoublePoint EdgeMiddle(const CSegment& s) {
  if (s.curved) return s.leftMiddle;
  return {(s.leftStart.x + s.leftEnd.x) / 2.0, (s.leftStart.y + s.leftEnd.y) / 2.0};
}

CDoublePoint MiddleAt(const CSegment& s, double position) {
  CDoublePoint left, right;
  s.GetEdgePointsAt(position, left, right);
  return {(left.x + right.x) / 2.0, (left.y + right.y) / 2.0};
}

// The one test of whether a dialog's OK or Apply changed what it shows: the element as it was
// before the dialog stored into it, compared whole with what it is now (the element classes'
// equality takes every field they have). A field a dialog comes to store counts by itself, with
// no list of fields to keep up; a value stored as it was counts as no change.
template <class Element>
class CElementBefore {
 public:
  explicit CElementBefore(const Element& element) : element_(element), before_(element) {}
  bool Changed() const { return !(element_ == before_); }
  const Element& Before() const { return before_; }

 private:
  const Element& element_;
  const Element before_;
};

// What the lane group dialog changes: the segment's lane groups (their saturation flows and the
// lanes each holds) and its lanes (the group each is in), whole.
using LaneGroupLists = CZKTView::LaneGroupLists;
LaneGroupLists LaneGroupsOf(const CSegment& segment) {
  LaneGroupLists out;
  for (const CLaneGroupRef& g : segment.laneGroups)
    if (g) out.first.push_back(*g);
  for (const CLaneRef& lane : segment.lanes)
    if (lane) out.second.push_back(*lane);
  return out;
}

// The lane groups and lanes of the segment as noted: what a refused edit of them wrote goes.
void PutBack(CSegment& segment, const LaneGroupLists& noted) {
  std::size_t g = 0;
  for (const CLaneGroupRef& group : segment.laneGroups)
    if (group && g < noted.first.size()) *group = noted.first[g++];
  std::size_t l = 0;
  for (const CLaneRef& lane : segment.lanes)
    if (lane && l < noted.second.size()) *lane = noted.second[l++];
}

// Why an edit that reaches a piece is refused, and what the user can do: the piece, the user's
// segment it belongs to and (when the edit is of the segment before it) that segment.
std::string PieceRefusal(const CSupplySimulator& sim, int piece, int before, const std::string& what) {
  const std::string users = std::to_string(sim.UsersSegmentOfPiece(piece));
  const int incident = sim.IncidentSegmentOfPiece(piece);
  std::string text = "节段 " + std::to_string(piece) + " 是仿真为事件从节段 " + users +
                     " 临时切分出的部分, 不是路网中的节段: 事件过后它并回节段 " + users;
  if (before >= 0) text += ", 节段 " + std::to_string(before) + " 的终点就是它的起点";
  text += "。这时的修改会随之丢失, 所以没有" + what + "。";
  if (incident >= 0)
    return text + "要修改这段道路, 请先选择节段 " + std::to_string(incident) +
           " 并单击“取消事件”(节段随即复原, 动画继续), 再修改节段 " + users + "; 或在动画结束后修改。";
  return text + "它的事件已经结束, 节段 " + users + " 上的车辆驶离后它就并回; 请在那之后修改节段 " + users +
         ", 或在动画结束后修改。";
}

}  // namespace

// ------------------------------------------------------------------------------------------
// Property dialogs

void CZKTView::OnProperties() {
  if (!CanEdit() || !CanShowProperties()) return;
  if (!Require(HoldsSelection(SelectionKind), command_hints::SelectFirst(SelectionKind, "查看属性"))) return;
  const CSegment* segment = Doc->SelectedSegment.Get();
  if (SelectionKind == 3 && !Require(!segment->laneGroups.empty(), "所选节段 " + std::to_string(segment->id) + " 没有车道组。"))
    return;
  if (SelectionKind == 2 &&
      !Require(!ShowSignalPhase && !ShowControlPlan, "正在设置信号相位或控制方案: 请先关闭“相位参数设置”对话框, 再查看节段属性。"))
    return;
  // The device whose plan is edited (it stays selected) keeps its kind while the dialog is open:
  // made another kind, it would take the plan along.
  if (SelectionKind == 7 && ShowControlPlan && !PhaseDialog.isNull() &&
      !Require(false, "正在设置控制设备 " + std::to_string(Doc->SelectedControlDevice->id) +
                          " 的控制方案: 请先单击“相位参数设置”对话框的“确定”或“取消”, 再查看它的属性。"))
    return;
  TakeSelectTool();
  OpenPropertiesDialog(Qt::NoModifier);
}

void CZKTView::OpenPropertiesDialog(Qt::KeyboardModifiers flags) {
  // The dialogs show and store what the animation's thread reads and writes (lane groups among
  // it): the animation waits while a modal one is open (and while a modeless one is filled), and
  // ends only when an OK changed the element.
  if (SelectionKind == 6 && (flags & Qt::ShiftModifier) && Doc->SelectedSensor) {
    // The sensor's data: an edit of its own, after the run's data are loaded (a task).
    OnEnterSensorData();
    OnUpdate();
    return;
  }
  CDocumentEdit edit(*Doc);
  if (!edit) return;
  switch (SelectionKind) {
    case 0:
      if (NodeDialog == nullptr && Doc->SelectedNode) {
        NodeDialog = new CDlgNode(this, this);
        NodeDialog->LoadFromNode(*Doc->SelectedNode);
        NodeDialog->Create();
      }
      if (!Doc->SelectedNode) NumberingLinks = false;
      break;
    case 1:
      if (CLink* link = Doc->SelectedLink.Get()) EditLinkProperties(*link);
      break;
    case 2:
      if (Doc->SelectedSegment && !ShowSignalPhase && !ShowControlPlan) {
        if (SegmentDialog == nullptr) SegmentDialog = new CDlgSegment(this, this);
        SegmentDialog->LoadFromSegment(*Doc->SelectedSegment);
        SegmentDialog->Create();
      }
      break;
    case 3:
      if (CSegment* segment = Doc->SelectedSegment.Get()) {
        // A segment without lane groups has nothing to show.
        if (segment->laneGroups.empty()) break;
        Doc->SelectedLaneGroup = segment->laneGroups.front();
        CDlgLaneGroup dialog(this, segment, this);
        LaneGroupDialog = &dialog;
        laneGroupsNoted_ = LaneGroupsOf(*segment);
        dialog.LoadFromLaneGroup(Doc->SelectedLaneGroup.Get());
        FillLaneGroupDialog(Doc->SelectedLaneGroup.Get(), dialog);
        if (Exec(RunModal, dialog) == QDialog::Accepted && Doc->SelectedLaneGroup) {
          CLaneGroup* group = Doc->SelectedLaneGroup.Get();
          dialog.StoreToLaneGroup(group);
          ApplyLaneGroupDialog(group, dialog);
          NoteLaneGroupEdits(group->segment.Get());
        }
        LaneGroupDialog = nullptr;
      }
      break;
    case 6:
      if (CSensor* sensor = Doc->SelectedSensor.Get()) EditSensorProperties(*sensor);
      break;
    case 7:
      if (CControlDevice* device = Doc->SelectedControlDevice.Get()) EditControlDeviceProperties(*device);
      break;
    default: break;
  }
  OnUpdate();
}

void CZKTView::EditLinkProperties(CLink& link) {
  CDlgLink dialog(this);
  dialog.LoadFromLink(link);
  if (Exec(RunModal, dialog) != QDialog::Accepted || Doc->SelectedLink.Get() != &link) return;
  const CElementBefore<CLink> before(link);
  dialog.StoreToLink(link);
  if (before.Changed()) Doc->Network().ElementEdited(ENetworkElementKind::kLink, link);
}

void CZKTView::EditSensorProperties(CSensor& sensor) {
  CDlgSensor dialog(this);
  dialog.LoadFromSensor(sensor);
  if (Exec(RunModal, dialog) != QDialog::Accepted || Doc->SelectedSensor.Get() != &sensor) return;
  CSensor probe(sensor);
  dialog.StoreToSensor(probe);
  if (!(probe == sensor) && RefuseOnIncidentPiece(sensor.segment.Get(), "修改它上面的检测器 " + std::to_string(sensor.id)))
    return;
  const CElementBefore<CSensor> before(sensor);
  dialog.StoreToSensor(sensor);
  // Told to the network, so that the picture and the picks leave its old place.
  if (before.Changed()) Doc->Network().ElementEdited(ENetworkElementKind::kSensor, sensor);
}

void CZKTView::EditControlDeviceProperties(CControlDevice& device) {
  CDlgControlDevice dialog(this);
  dialog.LoadFromDevice(device);
  if (Exec(RunModal, dialog) != QDialog::Accepted || Doc->SelectedControlDevice.Get() != &device) return;
  CControlDevice probe(device);
  dialog.StoreToDevice(probe);
  if (!(probe == device) &&
      RefuseOnIncidentPiece(device.segment.Get(), "修改它上面的控制设备 " + std::to_string(device.id)))
    return;
  const CElementBefore<CControlDevice> before(device);
  const bool wasSignal = device.type == CControlDevice::kMultiPeriodSignal;
  dialog.StoreToDevice(device);
  if (!before.Changed()) return;
  // A signal device turned into another kind takes its timing plans along, as its delete would:
  // left behind they would time the segment of a device that is no signal.
  if (wasSignal && device.type != CControlDevice::kMultiPeriodSignal) {
    CTrafficNetwork& net = Doc->Network();
    if (CSignalController* plans = net.FindSignalController(device.id + CControlDevice::kSignalControllerIdOffset)) {
      net.DeleteSignalController(plans);
      LogLine("控制设备 " + std::to_string(device.id) + " 不再是多时段信号控制设备, 它的控制方案随之删除 (保存后不再写入 signal.txt)。");
    }
  }
  Doc->Network().ElementEdited(ENetworkElementKind::kControlDevice, device);
}

void CZKTView::FillLaneGroupDialog(CLaneGroup* group, CDlgLaneGroup& dialog) { dialog.FillLaneLists(group); }

void CZKTView::ApplyLaneGroupDialog(CLaneGroup* group, CDlgLaneGroup& dialog) { dialog.ApplyLaneLists(group); }

void CZKTView::OnPropertyDialogDone(int result, int dialog) {
  CTrafficNetwork& net = Doc->Network();
  // The animation goes on while the modeless dialog is open: it waits while the element is stored
  // (and the topology rebuilt), and ends only when something changed.
  CDocumentEdit edit(*Doc);
  if (!edit) result = kCancel;
  bool edited = false;
  if (dialog == kNodeDialog) {
    CNode* node = Doc->SelectedNode.Get();
    if (result == kOk && node != nullptr && NodeDialog != nullptr) {
      const CElementBefore<CNode> before(*node);
      NodeDialog->StoreToNode(*node);
      const CDoublePoint from = before.Before().GetPosition();
      const CDoublePoint to = node->GetPosition();
      const bool moved = to != from;
      // A move goes through the network below, so that its index and the drawing follow; what
      // else changed was written in place.
      node->SetPosition(from);
      const bool changed = before.Changed();
      edited = changed || moved;
      if (moved) {
        edit.EndAnimationBeforeChange();
        net.MoveNode(node, to);
        Doc->UpdateWorldExtent();
      }
      if (changed) {
        // A name or a type changed in place: the picture shows both.
        net.ElementEdited(ENetworkElementKind::kNode, *node);
      }
    }
    if (NodeDialog != nullptr) NodeDialog->DestroyWindow();
    NodeDialog = nullptr;
  } else if (dialog == kSegmentDialog) {
    CSegment* s = Doc->SelectedSegment.Get();
    if (result == kOk && s != nullptr && SegmentDialog != nullptr && !RefuseSegmentDialog(*s)) {
      const CElementBefore<CSegment> before(*s);
      SegmentDialog->StoreToSegment(*s);
      edited = before.Changed();
    }
    if (edited) {
      // The attributes were written in place; the lanes and lane groups are made anew below.
      net.ElementEdited(ENetworkElementKind::kSegment, *s);
      net.UpdateSegmentLanes(s);
      net.UpdateSegmentLaneGroups(s);
      if (s->curved) {
        s->UpdateArcGeometry();
      } else {
        s->UpdateStraightGeometry();
      }
      if (CLink* link = s->link.Get()) {
        if (link->GetFirstSegment() == s && link->upstreamNode) {
          net.DeleteNodeTurnLines(link->upstreamNode.Get());
          link->upstreamNode->turnLinesDirty = true;
        }
        if (link->GetLastSegment() == s && link->downstreamNode) {
          net.DeleteNodeTurnLines(link->downstreamNode.Get());
          link->downstreamNode->turnLinesDirty = true;
        }
        bool after = false;
        for (const CSegmentRef& next : link->segments) {
          if (after && next) {
            next->laneCount = s->laneCount;
            next->laneGroupCount = s->laneGroupCount;
            net.UpdateSegmentLanes(next);
            net.UpdateSegmentLaneGroups(next);
          }
          if (next.Get() == s) after = true;
        }
      }
    }
    if (SegmentDialog != nullptr) SegmentDialog->DestroyWindow();
    SegmentDialog = nullptr;
  }
  if (edited) net.RebuildTopology(false, CTrafficNetwork::NodePositions::Kept);
  OnUpdate();
}

bool CZKTView::RefuseSegmentDialog(const CSegment& segment) const {
  CSegment probe(segment);
  SegmentDialog->StoreToSegment(probe);
  if (probe == segment) return false;
  if (RefuseOnIncidentPiece(&segment, "修改它的属性")) return true;
  bool outline = false;
  for (int i = CSegment::kLeftStart; i <= CSegment::kRightEnd; ++i)
    outline = outline || probe.GetOutlinePoint(i) != segment.GetOutlinePoint(i);
  return outline && RefuseBeforeIncidentPiece(&segment, "修改节段 " + std::to_string(segment.id) + " 的轮廓");
}

void CZKTView::NoteLaneGroupEdits(CSegment* segment) {
  // The dialog writes the saturation flow and the lanes' groups in place (its Apply stores the flow
  // before it tells the view): what it shows is compared with what was last noted.
  if (segment == nullptr) return;
  LaneGroupLists now = LaneGroupsOf(*segment);
  if (now == laneGroupsNoted_) return;
  if (RefuseOnIncidentPiece(segment, "修改它的车道组")) {
    PutBack(*segment, laneGroupsNoted_);
    return;
  }
  Doc->Network().ElementEdited(ENetworkElementKind::kSegment, *segment);  // its lane groups
  laneGroupsNoted_ = std::move(now);
}

void CZKTView::OnSelectLane(int laneIndex) {
  const CSegment* s = Doc->SelectedSegment.Get();
  if (s == nullptr || laneIndex < 0 || laneIndex >= static_cast<int>(s->lanes.size())) return;
  Doc->SelectedLane = s->lanes[static_cast<std::size_t>(laneIndex)];
}

void CZKTView::OnLaneGroupDialog(int laneGroupIndex, bool apply) {
  if (LaneGroupDialog == nullptr) return;
  if (apply) {
    CLaneGroup* group = Doc->SelectedLaneGroup.Get();
    if (group != nullptr && group->segment) {
      // Inside the dialog's own edit: an Apply that changed the lane groups ends the animation
      // at once.
      CDocumentEdit edit(*Doc);
      if (!edit) return;
      ApplyLaneGroupDialog(group, *LaneGroupDialog);
      NoteLaneGroupEdits(group->segment.Get());
    }
    return;
  }
  CLaneGroup* group = CDlgLaneGroup::LaneGroupAt(Doc->SelectedSegment.Get(), laneGroupIndex);
  if (group == nullptr) return;
  Doc->SelectedLaneGroup = group;
  FillLaneGroupDialog(group, *LaneGroupDialog);
}

// ------------------------------------------------------------------------------------------
// Context menu

std::vector<std::pair<int, QString>> CZKTView::ContextMenuItems(int kind) {
  const std::pair<int, QString> properties{cmd::kProperties, QStringLiteral("属性...")};
  const std::pair<int, QString> remove{cmd::kDelete, QStringLiteral("删除")};
  const std::pair<int, QString> separator{0, QString()};
  switch (kind) {
    case 0:
      return {properties, remove, separator, {cmd::kCorrectNodeBoundary, QStringLiteral("更正各边线交点")},
              {cmd::kNumberLinks, QStringLiteral("调整节点连接排序号")}, separator,
              {cmd::kSignalPhases, QStringLiteral("信号相位设置...")}, {cmd::kDeleteNodeSignal, QStringLiteral("删除信号")}};
    case 1: return {properties, remove};
    case 2:
      return {properties, {cmd::kSplitSegment, QStringLiteral("切分节段")},
              {cmd::kMergeDownstreamSegment, QStringLiteral("合并下游节段")}, remove, separator,
              {cmd::kInsertIncident, QStringLiteral("插入事件")}, {cmd::kRemoveIncident, QStringLiteral("取消事件")}};
    case 3: return {properties, {32898, QStringLiteral("删除")}};
    case 6:
      return {properties, remove, {cmd::kSetSegmentSensor, QStringLiteral("设为节段检测器")}, separator,
              {cmd::kEnterSensorData, QStringLiteral("检测数据录入")}};
    case 8: return {properties, remove};
    case 7:
      return {properties, remove, separator, {cmd::kControlPlan, QStringLiteral("控制方案设置...")},
              {cmd::kDeleteDevicePlan, QStringLiteral("删除信号")}};
    default: return {};
  }
}

std::unique_ptr<QMenu> CZKTView::CreateContextMenu() {
  const auto items = ContextMenuItems(SelectionKind);
  if (items.empty()) return nullptr;
  // The frame brings its commands' states up to date.
  emit viewStateChanged();
  auto menu = std::make_unique<QMenu>(this);
  for (const auto& [id, text] : items) {
    if (id == 0) {
      menu->addSeparator();
      continue;
    }
    QAction* action = CommandAction ? CommandAction(id) : nullptr;
    if (action != nullptr) {
      menu->addAction(action);
    } else {
      // No handler: shown disabled.
      menu->addAction(text)->setEnabled(false);
    }
  }
  return menu;
}

void CZKTView::OnContextMenuRequest(const CDoublePoint& p) {
  std::unique_ptr<QMenu> menu = CreateContextMenu();
  if (!menu) return;
  // A command chosen in this menu acts where the right button was pressed; the same command from
  // the menu bar knows no such point (the mouse may have moved on the picture since, or the menu
  // was opened with the keys).
  contextPoint_ = p;
  if (RunContextMenu) {
    RunContextMenu(*menu);
  } else {
    menu->exec(QCursor::pos());
  }
  contextPoint_.reset();
}

// ------------------------------------------------------------------------------------------
// Find

void CZKTView::OnFindElement() {
  CDlgFindElement dialog(this);
  const int presets[] = {0, 1, 2, 3, -1, -1, 4, 6, 5};
  if (SelectionKind >= 0 && SelectionKind < 9) dialog.SetKind(presets[SelectionKind]);
  if (Exec(RunModal, dialog) != QDialog::Accepted) return;
  FindElement(dialog.m_nKind, static_cast<int>(dialog.GetId()));
}

void CZKTView::FindElement(int kind, int id) {
  CTrafficNetwork& net = Doc->Network();
  // While a plan is edited the element found is only shown: the node or device edited stays
  // selected, as the plan is stored on it.
  const bool editingPlan = ShowSignalPhase || ShowControlPlan;
  bool found = true;
  switch (kind) {
    case 0:
      if (CNode* node = net.FindNode(id)) {
        if (!editingPlan) Doc->SelectedNode = node;
        NumberingLinks = false;
        m_ptCentre = node->GetPosition();
      } else {
        found = false;
      }
      SelectionKind = 0;
      Layers.ShowNodes = 1;
      break;
    case 1:
      if (CLink* link = net.FindLink(id)) {
        SelectLink(link);
        if (link->upstreamNode && link->downstreamNode) {
          const CDoublePoint a = link->upstreamNode->GetPosition();
          const CDoublePoint b = link->downstreamNode->GetPosition();
          m_ptCentre = {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
        }
      } else {
        found = false;
      }
      SelectionKind = 1;
      Layers.ShowLinks = 1;
      break;
    case 2:
      if (CSegment* s = net.FindSegment(id)) {
        if (!editingPlan) Doc->SelectedSegment = s;
        m_ptCentre = EdgeMiddle(*s);
      } else {
        found = false;
      }
      SelectionKind = 2;
      Layers.ShowSegments = 1;
      break;
    case 3:
      if (CLaneGroup* group = net.FindLaneGroup(id); group != nullptr && group->segment) {
        if (!editingPlan) {
          Doc->SelectedSegment = group->segment;
          Doc->SelectedLaneGroup = group;
        }
        m_ptCentre = EdgeMiddle(*group->segment);
      } else {
        found = false;
      }
      SelectionKind = 3;
      Layers.ShowLaneGroups = 1;
      Layers.ShowSegments = 1;
      break;
    case 4:
      if (CSensor* sensor = net.FindSensor(id)) {
        Doc->SelectedSensor = sensor;
        if (sensor->segment) m_ptCentre = MiddleAt(*sensor->segment, sensor->position);
      } else {
        found = false;
      }
      SelectionKind = 6;
      Layers.ShowSensors = 1;
      break;
    case 5:
      if (CZone* zone = net.FindZone(id)) {
        Doc->SelectedZone = zone;
        m_ptCentre = {static_cast<double>(zone->labelPoint.x), static_cast<double>(zone->labelPoint.y)};
      } else {
        found = false;
      }
      SelectionKind = 8;
      Layers.ShowZones = 1;
      break;
    case 6:
      if (CControlDevice* device = net.FindControlDevice(id)) {
        if (!editingPlan) {
          Doc->SelectedControlDevice = device;
          Doc->SelectedSegment = device->segment;
        }
        if (device->segment) m_ptCentre = MiddleAt(*device->segment, device->position);
      } else {
        found = false;
      }
      SelectionKind = 7;
      Layers.ShowVMS = 1;
      break;
    default: return;
  }
  KeepPlace();
  SyncPanel();
  OnUpdate();
  static const char* const kFoundKinds[] = {"节点", "节点连接", "节段", "车道组", "检测器", "交通小区", "控制设备"};
  Require(found, "路网中没有标识为 " + std::to_string(id) + " 的" + kFoundKinds[kind] + "。");
}

// ------------------------------------------------------------------------------------------
// Incidents, split and merge, segment sensors

void CZKTView::OnInsertIncident() {
  CSupplySimulator* sim = Doc->Simulation();
  if (sim == nullptr) {
    Doc->Tell(kNoSimulationText + std::string("插入事件。") + kLoadSimulationText);
    return;
  }
  CSegment* s = Doc->SelectedSegment.Get();
  if (!Require(s != nullptr, command_hints::SelectFirst(2, "插入事件"))) return;
  // At the point the context menu was opened on; from the menu bar, by mouse or keys, in the
  // segment's middle.
  double p = contextPoint_ ? s->LocatePoint(*contextPoint_) : -1.0;
  if (p < 0.0) p = 0.5;
  CIncident incident;
  incident.SegmentId = s->id;
  incident.Position = 1.0 - p;
  // The animation waits (the incident joins its simulation, and it goes on); the simulation's time
  // is proposed, running or paused, cleared a quarter of an hour later (by the end of the
  // simulated period at the latest), and the incident must lie within that period.
  CDocumentEdit edit(*Doc, CDocumentEdit::Kind::kLook);
  if (!edit) return;
  // The internal demand runs on the simulation's own clock, the other runs on the run's period.
  const bool ownClock = sim->RunMode == CSupplySimulator::kRunRandomAnimation;
  const int first = ownClock ? sim->Clock.GetSecondsOfDay() : Doc->RunStart().GetSecondsOfDay();
  const int last = first + (ownClock ? sim->Duration : static_cast<int>(Doc->RunLength()));
  constexpr double kProposedSeconds = 15 * 60;
  incident.StartTime = sim->CurrentTime;
  incident.EndTime = std::max(sim->CurrentTime, std::min(sim->CurrentTime + kProposedSeconds, static_cast<double>(last)));
  CDlgIncident dialog(this);
  dialog.LoadFromIncident(incident);
  dialog.SetRunPeriod(first, last);
  if (Exec(RunModal, dialog) != QDialog::Accepted) return;
  dialog.StoreToIncident(incident);
  sim->InsertIncident(incident);
  Doc->ShowIncidentsInForce();
  // The segment of a device whose plan is edited stays selected: the plan is stored on it.
  if (!ShowControlPlan) Doc->SelectedSegment.Clear();
  CloseDroppedDialogs();
  OnUpdate();
}

void CZKTView::OnRemoveIncident() {
  CSupplySimulator* sim = Doc->Simulation();
  if (sim == nullptr) {
    Doc->Tell(kNoSimulationText + std::string("取消事件。") + kLoadSimulationText);
    return;
  }
  if (!Require(static_cast<bool>(Doc->SelectedSegment), command_hints::SelectFirst(2, "取消事件"))) return;
  // The simulation's own: it rejoins what the incident split, and goes on.
  CDocumentEdit edit(*Doc, CDocumentEdit::Kind::kLook);
  if (!edit) return;
  const std::size_t before = sim->GetIncidentCount();
  sim->CancelIncident(Doc->SelectedSegment->id);
  Require(sim->GetIncidentCount() < before,
          "所选节段 " + std::to_string(Doc->SelectedSegment->id) + " 上没有事件, 无需取消。");
  Doc->ShowIncidentsInForce();
  OnUpdate();
}

bool CZKTView::CanSetSegmentSensor() const { return Doc->SelectedSensor && Doc->SelectedSensor->GetLane(); }

bool CZKTView::RefuseOnIncidentPiece(const CSegment* segment, const std::string& what) const {
  const CSupplySimulator* sim = Doc->Simulation();
  if (sim == nullptr || segment == nullptr || sim->UsersSegmentOfPiece(segment->id) < 0) return false;
  Doc->Tell(PieceRefusal(*sim, segment->id, -1, what));
  return true;
}

bool CZKTView::RefuseBeforeIncidentPiece(const CSegment* segment, const std::string& what) const {
  const CSupplySimulator* sim = Doc->Simulation();
  const CSegmentRef next = segment != nullptr ? segment->GetNextSegment() : CSegmentRef();
  if (sim == nullptr || !next || sim->UsersSegmentOfPiece(next->id) < 0) return false;
  Doc->Tell(PieceRefusal(*sim, next->id, segment->id, what));
  return true;
}

void CZKTView::OnSplitSegment() {
  CSegment* s = Doc->SelectedSegment.Get();
  if (!Require(s != nullptr, command_hints::SelectFirst(2, "切分"))) return;
  if (RefuseOnIncidentPiece(s, "切分它")) return;
  // Where the context menu was opened; from the menu bar, by mouse or keys, in the segment's
  // middle (the mouse may rest anywhere on the picture), as 插入事件 does.
  double p = 0.5;
  if (contextPoint_) {
    p = s->LocatePoint(*contextPoint_);
    if (!Require(p >= 0.0, "请在所选节段上要切分的位置单击右键, 再在弹出菜单中选择“切分节段”。")) return;
  }
  if (ShowControlPlan && !PlanEditKeeps("切分节段 " + std::to_string(s->id), nullptr, {s->link.Get()}, nullptr)) return;
  // The simulation, while there is one, splits its own segment with the network's and goes on.
  CDocumentEdit edit(*Doc, CDocumentEdit::Kind::kFollowed);
  if (!edit) return;
  if (CSupplySimulator* sim = Doc->Simulation()) {
    sim->OnSegmentSplit(s->id, -1, 1.0 - p);
  } else {
    Doc->Network().SplitSegment(s, 1.0 - p);
  }
  OnUpdate();
}

void CZKTView::OnMergeDownstreamSegment() {
  CSegment* s = Doc->SelectedSegment.Get();
  if (!Require(s != nullptr, command_hints::SelectFirst(2, "合并"))) return;
  const CSegmentRef next = s->GetNextSegment();
  if (!Require(static_cast<bool>(next), "所选节段 " + std::to_string(s->id) + " 是其节点连接的最后一个节段, 没有可合并的下游节段。") ||
      RefuseOnIncidentPiece(s, "把它与下游节段合并") ||
      RefuseBeforeIncidentPiece(s, "把节段 " + std::to_string(s->id) + " 与它合并") ||
      (ShowControlPlan &&
       !PlanEditKeeps("合并节段 " + std::to_string(s->id) + " 和它的下游节段", nullptr, {s->link.Get()}, nullptr)))
    return;
  CDocumentEdit edit(*Doc, CDocumentEdit::Kind::kFollowed);
  if (!edit) return;
  // The network tells the view of the segment it removes (OnSegmentRemoved).
  if (CSupplySimulator* sim = Doc->Simulation()) {
    sim->OnSegmentsMerged(s->id, next->id);
  } else {
    Doc->Network().MergeDownstreamSegment(s, next);
  }
  OnUpdate();
}

void CZKTView::OnSetSegmentSensor() {
  if (!Require(static_cast<bool>(Doc->SelectedSensor), command_hints::SelectFirst(6, "设为节段检测器")) ||
      !Require(CanSetSegmentSensor(), "所选检测器 " + std::to_string(Doc->SelectedSensor->id) + " 已是节段检测器。") ||
      RefuseOnIncidentPiece(Doc->SelectedSensor->segment.Get(),
                            "把它上面的检测器 " + std::to_string(Doc->SelectedSensor->id) + " 设为节段检测器"))
    return;
  CDocumentEdit edit(*Doc);
  if (!edit) return;
  Doc->SelectedSensor->lane.Clear();
  Doc->Network().ElementEdited(ENetworkElementKind::kSensor, *Doc->SelectedSensor);
  OnUpdate();
}
