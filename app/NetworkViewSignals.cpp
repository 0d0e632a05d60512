// The network view's signal-phase editing (the phase dialog over the document's working plan) and
// its sensor-data entry.

#include <QDialog>
#include <QString>

#include <array>
#include <cstdlib>
#include <limits>
#include <optional>

#include "app/NetworkView.h"
#include "app/ZKTDoc.h"
#include "dialogs/DlgSensorData.h"
#include "dialogs/DlgSignalPhase.h"
#include "network/ControlDevice.h"
#include "network/Link.h"
#include "network/Segment.h"
#include "network/Sensor.h"

namespace {

constexpr COLORREF kPhaseMovementColour = MakeRgb(0, 255, 0);

// The six values of a phase the grid shows, in its rows 1 to 6.
std::array<int*, CDlgSignalPhase::kValueRows> GridValues(CSignalPhase& p) {
  return {&p.offset, &p.greenTime, &p.amberTime, &p.minGreenTime, &p.maxGreenTime, &p.extensionTime};
}

}  // namespace

void CZKTView::OnSignalPhaseSettings() {
  if (!Doc->SelectedNode) return;
  OpenPhaseDialog(0);
}

void CZKTView::OnControlPlanSettings() {
  if (!Doc->SelectedSegment || !Doc->SelectedControlDevice) return;
  OpenPhaseDialog(1);
}

bool CZKTView::CanEditControlPlan() const {
  return Doc->SelectedControlDevice && Doc->SelectedControlDevice->type == CControlDevice::kMultiPeriodSignal;
}

void CZKTView::OpenPhaseDialog(int kind) {
  // One plan is edited at a time.
  if (PhaseDialog) PhaseDialog->DestroyWindow();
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
  PhaseDialog->show();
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

void CZKTView::StorePhaseGrid() {
  if (!PhaseDialog) return;
  if (ShowSignalPhase && !Doc->SelectedNode) return;
  if (ShowControlPlan && (!Doc->SelectedSegment || !Doc->SelectedControlDevice)) return;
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
}

void CZKTView::ApplyPhaseGrid(bool node, int start) {
  StorePhaseGrid();
  if (node)
    Doc->ApplyNodePhasePlan(start);
  else
    Doc->ApplyDevicePhasePlan(start);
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
}

void CZKTView::RestoreLaneConnections() {
  if (!laneConnectBeforeEdit_) return;
  Layers.ShowLaneConnect = *laneConnectBeforeEdit_;
  laneConnectBeforeEdit_.reset();
  SyncPanel();
}

void CZKTView::OnPhaseDialogDone(ISignalPhaseOwner::Report report) {
  using Report = ISignalPhaseOwner::Report;
  // The plans are the signal controllers the animation's thread reads: it pauses first (it may
  // have been started again while the dialog was open), and ends when a plan is stored (its
  // signal steps keep the plans a window began with).
  if (!Doc->PauseForEdit()) return;
  const bool valid = (ShowSignalPhase && Doc->SelectedNode) ||
                     (ShowControlPlan && Doc->SelectedSegment && Doc->SelectedControlDevice);
  const bool changes = report == Report::Ok || report == Report::Apply || !valid || !PhaseDialog;
  if (changes) Doc->ReleaseSimulation();
  if (!valid || !PhaseDialog) {
    // The element edited went: the dialog closes and stores nothing.
    ShowSignalPhase = ShowControlPlan = false;
    if (PhaseDialog) PhaseDialog->DestroyWindow();
    PhaseDialog = nullptr;
    RestoreLaneConnections();
  } else {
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
        Doc->MarkModified(true);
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
  }
  if (changes) Doc->Network().RebuildTopology(false, CTrafficNetwork::NodePositions::Kept);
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
  if (!Doc->BeginEdit()) return;
  // A controller gone is a change to save.
  if (Doc->NodeController() != nullptr) Doc->MarkModified(true);
  Doc->DeleteNodeSignal();
  OnUpdate();
}

void CZKTView::OnDeleteDevicePlan() {
  if (!Doc->BeginEdit()) return;
  if (Doc->SelectedSegment && Doc->SelectedControlDevice && Doc->SelectedControlDevice->segment == Doc->SelectedSegment)
    Doc->MarkModified(true);
  Doc->DeleteDeviceSignal();
  OnUpdate();
}

void CZKTView::OnEnterSensorData() {
  // The observations are run inputs of the set the animation steps: it pauses while the dialog is
  // open, and ends only when its OK changes them.
  if (!Doc->SelectedSensor || !Doc->PauseForEdit()) return;
  std::vector<CTimeInterval> periods;
  Doc->GetObservationPeriods(periods);
  // The run that loaded the periods may have ended with the window closing, or taken the sensor.
  if (Doc->IsCloseRequested() || !Doc->SelectedSensor) return;
  const CSensor* sensor = Doc->SelectedSensor.Get();
  std::vector<double> flows;
  std::vector<double> speeds;
  Doc->GetSensorObservations(sensor->id, flows, speeds);
  // A period without an observation shows an empty cell to type into, which stays without one
  // unless something is typed there.
  if (flows.size() < periods.size()) flows.resize(periods.size(), std::numeric_limits<double>::quiet_NaN());
  if (speeds.size() < periods.size()) speeds.resize(periods.size(), std::numeric_limits<double>::quiet_NaN());
  CDlgSensorData dialog(this);
  dialog.SetPeriods(periods);
  dialog.SetSensorInfo(sensor->id, sensor->GetSegmentId(), sensor->GetTypeName());
  dialog.SetData(flows, speeds);
  if (dialog.exec() != QDialog::Accepted) return;
  std::vector<double> typedFlows;
  std::vector<double> typedSpeeds;
  dialog.GetData(typedFlows, typedSpeeds);
  if (typedFlows == flows && typedSpeeds == speeds) return;
  Doc->ReleaseSimulation();
  Doc->SetSensorObservations(sensor->id, typedFlows, typedSpeeds);
  Doc->MarkModified(true);
}
