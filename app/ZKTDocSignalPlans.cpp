// The document's working timing plan: the movements the view's clicks put into phases, the plans
// stored per start time in the selected node's or segment's controller, and deleting controllers;
// and the sensor observations the sensor-data dialog edits.

#include <algorithm>
#include <memory>

#include "app/ZKTDoc.h"
#include "dtainput/DtaParams.h"
#include "dtainput/InputFileReader.h"
#include "network/ControlDevice.h"
#include "network/Link.h"
#include "network/Node.h"
#include "network/Segment.h"
#include "platform/Folders.h"
#include "platform/TextCodec.h"
#include "session/RunChecks.h"
#include "session/SensorInputFiles.h"

namespace {

// Removes `movement` from the list when it is there, else appends it.
template <class Movement>
void Toggle(std::vector<Movement>& list, const Movement& movement) {
  const auto it = std::find(list.begin(), list.end(), movement);
  if (it != list.end())
    list.erase(it);
  else
    list.push_back(movement);
}

void RemovePlansNotIn(CTrafficNetwork& net, CSignalController* controller, const std::vector<int>& keep) {
  if (controller == nullptr) return;
  std::vector<int> starts;
  controller->GetPlanStartTimes(starts);
  for (int start : starts)
    if (std::find(keep.begin(), keep.end(), start) == keep.end()) net.RemoveSignalPlan(controller, start);
}

}  // namespace

CSignalController* CZKTDoc::NodeController() const {
  return SelectedNode ? network_.FindSignalController(SelectedNode->signalControllerId) : nullptr;
}

CSignalController* CZKTDoc::DeviceController() const {
  if (!SelectedSegment) return nullptr;
  const int id = SelectedSegment->GetSignalDeviceId();
  return id < 0 ? nullptr : network_.FindSignalController(id);
}

void CZKTDoc::ToggleNodePhaseMovement(CNode* node, CLink* fromLink, const CDoublePoint& p) {
  if (!IsPhaseNumber(CurrentPhase) || node == nullptr || fromLink == nullptr) return;
  if (!fromLink->GetDownstreamNode() || fromLink->GetDownstreamNode()->id != node->id) return;
  CLinkRef toLink;
  for (const CLinkRef& out : node->outLinks) {
    const CSegment* first = out ? out->GetFirstSegment() : nullptr;
    if (first != nullptr && first->HitTest(p)) {
      toLink = out;
      break;
    }
  }
  if (!toLink) return;
  CSignalPhase& phase = PhaseMap[CurrentPhase];
  phase.phaseID = CurrentPhase;
  Toggle(phase.linkMovements, CLinkMovement(CLinkRef(fromLink), toLink));
}

void CZKTDoc::ToggleDevicePhaseMovement(CSegment* segment, const CDoublePoint& p) {
  if (!IsPhaseNumber(CurrentPhase) || segment == nullptr) return;
  std::vector<CSegmentRef> downstream;
  segment->CollectDownstreamSegments(downstream);
  const auto hit = std::find_if(downstream.begin(), downstream.end(),
                                [&p](const CSegmentRef& s) { return s && s->HitTest(p); });
  if (hit == downstream.end()) return;
  CSignalPhase& phase = PhaseMap[CurrentPhase];
  phase.phaseID = CurrentPhase;
  Toggle(phase.segmentMovements, CSegmentMovement(CSegmentRef(segment), *hit));
}

void CZKTDoc::ApplyNodePhasePlan(int start) {
  if (!SelectedNode) return;
  CSignalController* controller = NodeController();
  if (controller == nullptr) {
    CSignalController made;
    made.id = network_.FirstFreeSignalControllerId();
    network_.MarkSignalControllerId(made.id);
    made.typeCode = CSignalController::kNodeController;
    made.SetNode(SelectedNode.Get());
    SelectedNode->signalControllerId = made.id;
    controller = network_.AddSignalController(made);
  }
  if (controller != nullptr) network_.SetSignalPlan(controller, start, PhaseMap);
}

void CZKTDoc::ApplyDevicePhasePlan(int start) {
  if (!SelectedSegment) return;
  const int id = SelectedSegment->GetSignalDeviceId();
  if (id < 0) return;
  CSignalController* controller = network_.FindSignalController(id);
  if (controller == nullptr) {
    // The device's id names the controller: none is taken from the pool.
    CSignalController made;
    made.id = id;
    made.typeCode = CSignalController::kSegmentController;
    made.SetSegment(SelectedSegment.Get());
    controller = network_.AddSignalController(made);
  }
  if (controller != nullptr) network_.SetSignalPlan(controller, start, PhaseMap);
}

void CZKTDoc::LoadNodePhasePlan(int start) {
  if (!SelectedNode) return;
  PhaseMap.clear();
  if (const CSignalController* controller = NodeController()) controller->GetPlan(start, PhaseMap);
}

void CZKTDoc::LoadDevicePhasePlan(int start) {
  if (!SelectedSegment) return;
  PhaseMap.clear();
  if (const CSignalController* controller = DeviceController()) controller->GetPlan(start, PhaseMap);
}

void CZKTDoc::GetNodePlanStartTimes(std::vector<int>& starts) const {
  if (const CSignalController* controller = NodeController()) controller->GetPlanStartTimes(starts);
}

void CZKTDoc::GetDevicePlanStartTimes(std::vector<int>& starts) const {
  if (const CSignalController* controller = DeviceController()) controller->GetPlanStartTimes(starts);
}

void CZKTDoc::StoreNodePlanStartTimes(const std::vector<int>& keep) { RemovePlansNotIn(network_, NodeController(), keep); }

void CZKTDoc::StoreDevicePlanStartTimes(const std::vector<int>& keep) {
  RemovePlansNotIn(network_, DeviceController(), keep);
}

void CZKTDoc::DeleteNodeSignal() {
  CSignalController* controller = NodeController();
  if (controller == nullptr) return;
  PhaseMap.clear();
  network_.DeleteSignalController(controller);
}

void CZKTDoc::DeleteDeviceSignal() {
  if (!SelectedSegment || !SelectedControlDevice) return;
  // A device of another segment is not this segment's signal: deleting it would take the wrong one.
  if (SelectedControlDevice->segment != SelectedSegment) return;
  const int deviceId = SelectedControlDevice->id;
  if (CSignalController* controller = DeviceController()) {
    PhaseMap.clear();
    // The segment's signal device goes with its controller: it may be the selected one.
    network_.DeleteSignalController(controller);
  }
  if (CControlDevice* device = network_.FindControlDevice(deviceId)) network_.DeleteControlDevice(device);
  SelectedControlDevice = CControlDeviceRef();
}

bool CZKTDoc::GetObservationPeriods(std::vector<CTimeInterval>& periods) {
  periods.clear();
  observedInputs_.reset();
  if (Params() != nullptr) {
    CObservationTables::GetObservationPeriods(dta_, periods);
    return true;
  }
  // No run has loaded the set: the parameters and the two observation files are all the entry
  // needs. Loading the set for them would generate the path sets and write paths.dat, the run
  // folders and dtaParam.dat, whether the entry is then cancelled or not.
  if (const session::CRunCheck check = session::CheckNetworkFolder(dta_.NetworkPath, false); !check) {
    ShowRunMessage(check.message);
    return false;
  }
  auto inputs = std::make_unique<session::CObservedInputs>();
  // What the reads found goes to the log, as a run's load reports it.
  for (const CReadResult& result : inputs->Read(dta_.NetworkPath, network_)) ::ReportReadProblems(&feedback_, result);
  periods = inputs->Observed().periods;
  observedInputs_ = std::move(inputs);
  return true;
}

std::string CZKTDoc::UnpairedObservationText() const {
  if (dta_.NetworkPath.empty()) return {};
  const CDtaParams params = Params() != nullptr ? *Params() : RunParamsOf(dta_.NetworkPath);
  const std::vector<session::CUnpairedInput> byShape = dta_.Files.CheckPairing(params);
  std::string text;
  for (const session::PositionalInput input : {session::PositionalInput::kSensorFlows, session::PositionalInput::kSpeeds}) {
    if (!dta_.Files.IsUnpaired(input)) continue;
    const auto shape = std::find_if(byShape.begin(), byShape.end(),
                                    [&](const session::CUnpairedInput& u) { return u.input == input; });
    // Appended piece by piece: GCC 12 misreports "literal" + string as an overlapping copy.
    if (!text.empty()) text += '\n';
    text.append(platform::PathText(session::InputPathOf(params, input))).append(": ");
    text += shape != byShape.end() ? shape->why : platform::Utf8ToGbk("上次被中断的保存没能完成");
  }
  return text;
}

CObservationTables::Observed CZKTDoc::Observed() const {
  if (Params() != nullptr) return CObservationTables::ObservedOf(dta_);
  return observedInputs_ ? observedInputs_->Observed() : CObservationTables::Observed();
}
