// The network view's signal-phase editing (the phase dialog over the document's working plan) and
// its sensor-data entry.

#include <QDialog>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "app/CommandHints.h"
#include "app/DocumentEdit.h"
#include "app/NetworkView.h"
#include "app/ZKTDoc.h"
#include "dialogs/DialogPlacement.h"
#include "dialogs/DlgSensorData.h"
#include "dialogs/DlgSignalPhase.h"
#include "network/ControlDevice.h"
#include "network/Link.h"
#include "network/Segment.h"
#include "network/Sensor.h"

namespace {

constexpr COLORREF kPhaseMovementColour = MakeRgb(0, 255, 0);

const char* const kNoPlanDeviceText =
    "请先选择带多时段信号控制设备 (如匝道信号灯) 的节点连接、节段或该控制设备: 在控制面板的“选择”栏中选"
    "“节点连接”、“节段”或“VMS与控制设备”, 再在图中单击它 (或在它上面单击右键)。没有这种设备的节段, 可用"
    "“绘图”菜单的“添加交通信号”在节段上添加一个。";

// What the status bar says while a plan is edited.
const char* const kNodePhaseEditHint =
    "信号相位设置: 单击进口道节段显示其可能的转向 (蓝色), 再单击出口道节段, 把该转向加入或移出当前相位 (绿色); "
    "在相位表中单击某一相位的列, 编辑该相位。";
const char* const kDevicePlanEditHint =
    "控制方案设置: 单击受控节段下游的节段, 把该转向加入或移出当前相位 (绿色); 在相位表中单击某一相位的列, "
    "编辑该相位。";

const char* const kClosePhaseDialogFirst = "请先单击“相位参数设置”对话框的“确定”或“取消”。";
const char* const kUnappliedDropped = ", “相位参数设置”对话框随之关闭, 其中未应用的修改没有保存。";

void AddLinksOf(const CNode* node, std::vector<const CLink*>& links) {
  if (node == nullptr) return;
  for (const CLinkRef& l : node->inLinks) links.push_back(l.Get());
  for (const CLinkRef& l : node->outLinks) links.push_back(l.Get());
}

// The six values of a phase the grid shows, in its rows 1 to 6.
std::array<int*, CDlgSignalPhase::kValueRows> GridValues(CSignalPhase& p) {
  return {&p.offset, &p.greenTime, &p.amberTime, &p.minGreenTime, &p.maxGreenTime, &p.extensionTime};
}

}  // namespace

void CZKTView::OnSignalPhaseSettings() {
  if (!Require(static_cast<bool>(Doc->SelectedNode), command_hints::SelectFirst(0, "设置信号相位"))) return;
  OpenPhaseDialog(0);
}

void CZKTView::OnControlPlanSettings() {
  CControlDevice* device = PlanDeviceOfSelection();
  if (!Require(device != nullptr && device->segment, kNoPlanDeviceText)) return;
  Doc->SelectedControlDevice = device;
  Doc->SelectedSegment = device->segment;
  OpenPhaseDialog(1);
}

CControlDevice* CZKTView::PlanDeviceOfSelection() const {
  const auto signalOn = [](const CSegment* s) -> CControlDevice* {
    if (s == nullptr) return nullptr;
    for (const CControlDeviceRef& d : s->devices)
      if (d && d->type == CControlDevice::kMultiPeriodSignal) return d.Get();
    return nullptr;
  };
  const auto signalOnLink = [&signalOn](const CLink* link) -> CControlDevice* {
    // A ramp meter stands on the ramp's last segment: the link's segments from its end.
    if (link == nullptr) return nullptr;
    for (auto it = link->segments.rbegin(); it != link->segments.rend(); ++it)
      if (CControlDevice* d = signalOn(it->Get())) return d;
    return nullptr;
  };
  const auto selectedDevice = [this]() -> CControlDevice* {
    CControlDevice* d = Doc->SelectedControlDevice.Get();
    return d != nullptr && d->type == CControlDevice::kMultiPeriodSignal ? d : nullptr;
  };
  // The element of the kind the control panel names first; else whatever else the view shows
  // selected, device, segment, link.
  CControlDevice* found = nullptr;
  switch (SelectionKind) {
    case 1: found = signalOnLink(Doc->SelectedLink.Get()); break;
    case 2:
    case 3: found = signalOn(Doc->SelectedSegment.Get()); break;
    case 7: found = selectedDevice(); break;
    default: break;
  }
  if (found == nullptr) found = selectedDevice();
  if (found == nullptr) found = signalOn(Doc->SelectedSegment.Get());
  if (found == nullptr) found = signalOnLink(Doc->SelectedLink.Get());
  return found;
}

void CZKTView::OpenPhaseDialog(int kind) {
  // One plan is edited at a time.
  if (PhaseDialog) PhaseDialog->DestroyWindow();
  planElementId_ = kind == 0 ? Doc->SelectedNode->id : Doc->SelectedControlDevice->id;
  PhaseDialog = new CDlgSignalPhase(&phaseOwner_, this);
  PhaseDialog->Create();
  PhaseDialog->m_nPlanKind = kind;
  std::vector<int> starts;
  if (kind == 0)
    Doc->GetNodePlanStartTimes(starts);
  else
    Doc->GetDevicePlanStartTimes(starts);
  PhaseDialog->SetPlanStartTimes(starts);
  ShowSignalPhase = kind == 0;
  ShowControlPlan = kind == 1;
  // The lane connections are off while a plan is edited; the edit that replaces another keeps
  // what the layer was before the first.
  if (!laneConnectBeforeEdit_) laneConnectBeforeEdit_ = Layers.ShowLaneConnect;
  Layers.ShowLaneConnect = 0;
  SyncPanel();
  if (const std::optional<int> first = PhaseDialog->GetSelectedPlanStart()) {
    LoadPhasePlan(*first);
  } else {
    // No plan: the movements of the element edited before are not this one's.
    Doc->PhaseMap.clear();
    PhaseDialog->ClearGrid();
  }
  PlacePhaseDialog(kind == 0);
  PhaseDialog->show();
  SetStatusText(QString::fromUtf8(kind == 0 ? kNodePhaseEditHint : kDevicePlanEditHint));
  OnUpdate();
}

void CZKTView::PlacePhaseDialog(bool node) {
  // The turns the clicks edit must show: the dialog stands along the bottom of the view, and the
  // intersection (the device's segment end) in the middle of what it leaves, near enough to tell
  // its approaches apart.
  CDoublePoint focus;
  if (node && Doc->SelectedNode) {
    focus = Doc->SelectedNode->GetPosition();
  } else if (const CSegment* s = Doc->SelectedSegment.Get(); !node && s != nullptr) {
    focus = {(s->leftEnd.x + s->rightEnd.x) / 2.0, (s->leftEnd.y + s->rightEnd.y) / 2.0};
  } else {
    return;
  }
  constexpr double kPlanScale = 0.5;  // metres per pixel: 200 %
  if (Scale > kPlanScale) Scale = kPlanScale;
  PhaseDialog->adjustSize();
  const QWidget* area = viewport();
  const QWidget* frame = window();
  const int titleHeight = std::max(0, frame->geometry().top() - frame->frameGeometry().top());
  const int height = PhaseDialog->height() + titleHeight;
  const QPoint areaTop = area->mapToGlobal(QPoint(0, 0));
  const int left = areaTop.x() + std::max(0, (area->width() - PhaseDialog->width()) / 2);
  const int top = std::max(areaTop.y(), areaTop.y() + area->height() - height);
  CDialogPlacement::SetOwnPlacement(PhaseDialog);
  PhaseDialog->move(left, top);
  const int covered = std::min(areaTop.y() + area->height() - top, area->height() / 2);
  m_ptCentre = {focus.x, focus.y - covered / 2.0 * Scale};
  KeepPlace();
}

void CZKTView::PhaseEditClick(const CDoublePoint& p) {
  if (ShowSignalPhase) {
    CNode* node = Doc->SelectedNode.Get();
    if (node == nullptr) return;
    const CSegment* hit = Doc->Network().PickSegment(p);
    CLink* link = hit != nullptr ? hit->link.Get() : nullptr;
    if (link != nullptr && link->downstreamNode.Get() == node) {
      // An approach: its last segment, whose turns into the node's exits are drawn.
      Doc->SelectedSegment = link->GetLastSegment();
    } else {
      CSegment* approach = Doc->SelectedSegment.Get();
      Doc->ToggleNodePhaseMovement(node, approach != nullptr ? approach->link.Get() : nullptr, p);
    }
  } else if (ShowControlPlan && Doc->SelectedSegment) {
    Doc->ToggleDevicePhaseMovement(Doc->SelectedSegment.Get(), p);
  }
  OnUpdate();
}

void CZKTView::LoadPhasePlan(int start) {
  if (!PhaseDialog) return;
  if (ShowSignalPhase)
    Doc->LoadNodePhasePlan(start);
  else if (ShowControlPlan)
    Doc->LoadDevicePhasePlan(start);
  const CPhaseMap& phases = Doc->PhaseMap;
  if (phases.empty()) PhaseDialog->ClearGrid();
  for (int column = 1; column <= CDlgSignalPhase::kPhaseCount; ++column) {
    const auto it = phases.find(column);
    CSignalPhase shown = it != phases.end() ? it->second : CSignalPhase();
    // The columns of phases this plan lacks are emptied: the plan shown before had them.
    const std::array<int*, CDlgSignalPhase::kValueRows> values = GridValues(shown);
    for (int row = 1; row <= CDlgSignalPhase::kValueRows; ++row)
      PhaseDialog->SetCellText(column, row, it != phases.end() ? QString::number(*values[row - 1]) : QString());
  }
  PhaseDialog->update();
}

std::string CZKTView::PlanSubject() const {
  return (ShowControlPlan ? "控制设备 " : "节点 ") + std::to_string(planElementId_);
}

std::string CZKTView::WhyPlanCannotBeStored() const {
  if (!PhaseDialog || (!ShowSignalPhase && !ShowControlPlan)) return "没有正在设置的方案";
  const CTrafficNetwork& net = Doc->Network();
  if (ShowSignalPhase) {
    if (Doc->SelectedNode) return {};
    return PlanSubject() + (net.FindNode(planElementId_) == nullptr ? " 已删除" : " 已不再选中");
  }
  if (!Doc->SelectedSegment || !Doc->SelectedControlDevice)
    return PlanSubject() + (net.FindControlDevice(planElementId_) == nullptr ? " 已删除" : " 已不再选中");
  // The plan is stored under the signal device of the segment: a device made another kind has none.
  if (Doc->SelectedSegment->GetSignalDeviceId() < 0) return PlanSubject() + " 已不是多时段信号控制设备";
  return {};
}

bool CZKTView::PlanEditKeeps(const std::string& action, const CNode* node, std::vector<const CLink*> links,
                             const CControlDevice* device) {
  if (!PhaseDialog || (!ShowSignalPhase && !ShowControlPlan)) return true;
  // What the plan is stored on and the roads its movements run on: the node's approaches and
  // exits, or the device, the link of its segment and the links leaving that link's end.
  std::vector<const CLink*> used;
  bool hit = false;
  if (ShowSignalPhase) {
    const CNode* planNode = Doc->SelectedNode.Get();
    hit = node != nullptr && node == planNode;
    AddLinksOf(planNode, used);
  } else {
    hit = device != nullptr && device == Doc->SelectedControlDevice.Get();
    if (const CSegment* s = Doc->SelectedSegment.Get(); s != nullptr && s->link) {
      used.push_back(s->link.Get());
      if (const CNode* end = s->link->downstreamNode.Get())
        for (const CLinkRef& l : end->outLinks) used.push_back(l.Get());
    }
  }
  AddLinksOf(node, links);
  for (const CLink* l : links)
    if (l != nullptr && std::find(used.begin(), used.end(), l) != used.end()) hit = true;
  if (hit) RefuseWhilePlanEdited(action);
  return !hit;
}

void CZKTView::RefuseWhilePlanEdited(const std::string& action) {
  const std::string what = ShowSignalPhase ? "交叉口、其进出口道或配时方案" : "控制设备、其所在或下游的节段或控制方案";
  Doc->Tell("正在设置" + PlanSubject() + (ShowSignalPhase ? " 的信号相位" : " 的控制方案") + ", 不能" + action +
            ": 这会删去或放开对话框所设置的" + what + "。" + kClosePhaseDialogFirst);
}

void CZKTView::ClosePhaseDialogBecause(const std::string& why) {
  ShowSignalPhase = ShowControlPlan = false;
  if (PhaseDialog) PhaseDialog->DestroyWindow();
  PhaseDialog = nullptr;
  RestoreLaneConnections();
  SetStatusText(QString());
  if (!why.empty()) LogLine(why + kUnappliedDropped);
}

bool CZKTView::StorePhaseGrid() {
  // Nothing typed is dropped without a word: the plan that cannot take the grid says why.
  if (const std::string why = WhyPlanCannotBeStored(); !why.empty()) {
    Doc->Tell("“相位参数设置”对话框中的方案没有保存: " + why + "。");
    return false;
  }
  for (int number = 1; number <= CDlgSignalPhase::kPhaseCount; ++number) {
    auto it = Doc->PhaseMap.find(number);
    if (it == Doc->PhaseMap.end()) {
      // Times typed for a phase that has no movements yet make it a phase of the plan: the grid
      // shows them, and OK keeps what the grid shows.
      bool typed = false;
      for (int row = 1; row <= CDlgSignalPhase::kValueRows && !typed; ++row)
        typed = !PhaseDialog->GetCellText(number, row).trimmed().isEmpty();
      if (!typed) continue;
      it = Doc->PhaseMap.emplace(number, CSignalPhase()).first;
      it->second.phaseID = number;
    }
    const std::array<int*, CDlgSignalPhase::kValueRows> values = GridValues(it->second);
    for (int row = 1; row <= CDlgSignalPhase::kValueRows; ++row) {
      const QString text = PhaseDialog->GetCellText(number, row).trimmed();
      *values[row - 1] = text.isEmpty() ? 0 : std::atoi(text.toLatin1().constData());
    }
  }
  return true;
}

bool CZKTView::ApplyPhaseGrid(bool node, int start) {
  if (!StorePhaseGrid()) return false;
  if (node)
    Doc->ApplyNodePhasePlan(start);
  else
    Doc->ApplyDevicePhasePlan(start);
  return true;
}

void CZKTView::EndPhaseEdit() {
  ShowSignalPhase = false;
  ShowControlPlan = false;
  Doc->SelectedNode = CNodeRef();
  Doc->SelectedSegment = CSegmentRef();
  Doc->SelectedControlDevice = CControlDeviceRef();
  if (PhaseDialog) PhaseDialog->DestroyWindow();
  PhaseDialog = nullptr;
  RestoreLaneConnections();
  SetStatusText(QString());
}

void CZKTView::RestoreLaneConnections() {
  if (!laneConnectBeforeEdit_) return;
  Layers.ShowLaneConnect = *laneConnectBeforeEdit_;
  laneConnectBeforeEdit_.reset();
  SyncPanel();
}

void CZKTView::OnPhaseDialogDone(ISignalPhaseOwner::Report report) {
  using Report = ISignalPhaseOwner::Report;
  // The plans are the signal controllers the animation's thread reads: it waits while the dialog's
  // report is handled (the dialog is modeless: the animation goes on while it is open), and ends
  // when a plan stored differs from the one held (its signal steps keep the plans a window began
  // with). A plan stored as it was changes nothing.
  CDocumentEdit edit(*Doc);
  if (!edit) return;
  const bool stores = report == Report::Ok || report == Report::Apply;
  if (const std::string why = WhyPlanCannotBeStored(); !why.empty()) {
    // The element edited went (or can take no plan): the dialog closes and stores nothing, and
    // says so; the buttons that were to store tell it in a message as well.
    if (stores && PhaseDialog) StorePhaseGrid();
    ClosePhaseDialogBecause(report == Report::Cancel || !PhaseDialog ? std::string() : why);
    OnUpdate();
    return;
  }
  const bool node = PhaseDialog->m_nPlanKind == 0;
  switch (report) {
    case Report::Ok: {
      // OK keeps what the grid shows: the plan shown is stored as Apply stores it, then the
      // start times are kept and the edit ends.
      if (const std::optional<int> start = PhaseDialog->GetSelectedPlanStart()) ApplyPhaseGrid(node, *start);
      std::vector<int> starts;
      PhaseDialog->GetPlanStartTimes(starts);
      if (node)
        Doc->StoreNodePlanStartTimes(starts);
      else
        Doc->StoreDevicePlanStartTimes(starts);
      EndPhaseEdit();
      break;
    }
    case Report::Cancel: EndPhaseEdit(); break;
    case Report::PlanChanged:
      if (const std::optional<int> start = PhaseDialog->GetSelectedPlanStart()) LoadPhasePlan(*start);
      break;
    case Report::Apply:
      // Without a selected plan there is no start to store under (not midnight).
      if (const std::optional<int> start = PhaseDialog->GetSelectedPlanStart()) ApplyPhaseGrid(node, *start);
      break;
  }
  if (stores && edit.HasChanged()) Doc->Network().RebuildTopology(false, CTrafficNetwork::NodePositions::Kept);
  OnUpdate();
}

void CZKTView::OnSelectIndex(int phase) {
  if (!CZKTDoc::IsPhaseNumber(phase)) return;
  Doc->CurrentPhase = phase;
  OnUpdate();
}

void CZKTView::DrawPhaseMovements(platform::IDrawContext& dc, const CPoint& origin, double scale) const {
  if (ShowSignalPhase && !Doc->SelectedNode) return;
  if (ShowControlPlan && !Doc->SelectedControlDevice) return;
  const auto it = Doc->PhaseMap.find(Doc->CurrentPhase);
  if (!CZKTDoc::IsPhaseNumber(Doc->CurrentPhase) || it == Doc->PhaseMap.end()) return;
  const CTrafficNetwork& net = Doc->Network();
  for (const CLinkMovement& m : it->second.linkMovements) {
    const CSegment* up = m.first ? m.first->GetLastSegment() : nullptr;
    const CSegment* down = m.second ? m.second->GetFirstSegment() : nullptr;
    if (up != nullptr && down != nullptr) net.DrawTurnMovement(*up, *down, kPhaseMovementColour, dc, origin, scale);
  }
  for (const CSegmentMovement& m : it->second.segmentMovements)
    if (m.first && m.second) net.DrawTurnMovement(*m.first, *m.second, kPhaseMovementColour, dc, origin, scale);
}

void CZKTView::OnDeleteSignal() {
  if (!Require(static_cast<bool>(Doc->SelectedNode), command_hints::SelectFirst(0, "删除信号")) ||
      !Require(Doc->NodeController() != nullptr, "所选节点 " + std::to_string(Doc->SelectedNode->id) + " 没有信号控制, 无需删除。"))
    return;
  // While its phases are edited the node stays selected: its signal is the one the dialog edits.
  if (ShowSignalPhase && PhaseDialog) {
    RefuseWhilePlanEdited("删除它的信号");
    return;
  }
  CDocumentEdit edit(*Doc);
  if (!edit) return;
  Doc->DeleteNodeSignal();
  OnUpdate();
}

void CZKTView::OnDeleteDevicePlan() {
  // The device selected (any kind of device), else the signal device the selection stands for.
  CControlDevice* device = SelectionKind == 7 ? Doc->SelectedControlDevice.Get() : nullptr;
  if (device == nullptr) device = PlanDeviceOfSelection();
  if (device == nullptr) device = Doc->SelectedControlDevice.Get();
  if (!Require(device != nullptr && device->segment, kNoPlanDeviceText)) return;
  if (!PlanEditKeeps("删除控制设备 " + std::to_string(device->id) + " 的信号", nullptr, {}, device)) return;
  Doc->SelectedControlDevice = device;
  Doc->SelectedSegment = device->segment;
  CDocumentEdit edit(*Doc);
  if (!edit) return;
  Doc->DeleteDeviceSignal();
  OnUpdate();
}

void CZKTView::OnEnterSensorData() {
  if (!Require(static_cast<bool>(Doc->SelectedSensor), command_hints::SelectFirst(6, "录入检测数据"))) return;
  // Without a DTA set the run parameters and the observation files are read on their own.
  std::vector<CTimeInterval> periods;
  if (!Doc->GetObservationPeriods(periods) || Doc->IsCloseRequested() || !Doc->SelectedSensor) return;
  // The observations are run inputs of the set the animation steps, and the save writes them: it
  // waits while the dialog is open, and ends only when its OK changes them.
  CDocumentEdit edit(*Doc);
  if (!edit) return;
  const CSensor* sensor = Doc->SelectedSensor.Get();
  // A file that does not pair with the network, as it is now, shows none of its values as the
  // sensor's own, and the dialog says why.
  const std::string unpaired = Doc->UnpairedObservationText();
  std::vector<double> flows;
  std::vector<double> speeds;
  Doc->GetSensorObservations(sensor->id, flows, speeds);
  // A period without an observation shows an empty cell to type into, which stays without one
  // unless something is typed there.
  if (flows.size() < periods.size()) flows.resize(periods.size(), std::numeric_limits<double>::quiet_NaN());
  if (speeds.size() < periods.size()) speeds.resize(periods.size(), std::numeric_limits<double>::quiet_NaN());
  // An emptied cell is no observation only where the file holds none: a file cannot leave out a
  // value it holds (the dialog refuses to empty that cell).
  std::vector<double> filedFlows;
  std::vector<double> filedSpeeds;
  Doc->GetFiledSensorObservations(sensor->id, filedFlows, filedSpeeds);
  const auto none = [](const std::vector<double>& values) {
    std::vector<bool> empty(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) empty[i] = std::isnan(values[i]);
    return empty;
  };
  CDlgSensorData dialog(this);
  dialog.SetPeriods(periods);
  dialog.SetSensorInfo(sensor->id, sensor->GetSegmentId(), sensor->GetTypeName());
  dialog.SetData(flows, speeds);
  dialog.SetEmptiable(none(filedFlows), none(filedSpeeds));
  dialog.SetUnpairedFiles(unpaired);
  if (dialog.exec() != QDialog::Accepted) return;
  std::vector<double> typedFlows;
  std::vector<double> typedSpeeds;
  dialog.GetData(typedFlows, typedSpeeds);
  // An empty cell holds NaN, which equals nothing: compared as values, an untouched table would
  // count as an edit and end the animation.
  const auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); });
  };
  if (same(typedFlows, flows) && same(typedSpeeds, speeds)) return;
  // The grid took only values the files can hold, which the document takes.
  if (!Doc->SetSensorObservations(sensor->id, typedFlows, typedSpeeds)) return;
  edit.Changed();
}
