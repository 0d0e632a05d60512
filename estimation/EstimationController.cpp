#include "estimation/EstimationController.h"

#include <memory>

#include "core/SimTime.h"
#include "dtainput/DtaParams.h"
#include "dtainput/SurveillanceData.h"
#include "estimation/MoeManager.h"
#include "estimation/OdEstimator.h"
#include "estimation/RealTimeManager.h"
#include "estimation/WindowSimulation.h"
#include "paths/LinkTimeTable.h"
#include "platform/CRand.h"
#include "supply/MoeSeries.h"
#include "supply/PacketGenerator.h"
#include "supply/PacketStore.h"
#include "supply/SupplySimulator.h"

namespace {

void SeedWithTheTime() { platform::Srand(static_cast<unsigned>(std::time(nullptr))); }

}  // namespace

CEstimationController::CEstimationController() { optimizer_.ResetGains(); }

CEstimationController::~CEstimationController() = default;

void CEstimationController::SetInputs(CRealTimeManager* realTime, CSupplySimulator* simulator,
                                      CTrafficNetwork* network, CMoeManager* moe, int iterationLimit,
                                      CDtaParams* params) {
  realTime_ = realTime;
  simulator_ = simulator;
  network_ = network;
  moe_ = moe;
  iterationLimit_ = iterationLimit;
  params_ = params;
  window_.SetSeconds(0, 0);
  optimizer_.ResetGains();
  GetFeedback().SetSpsaTotal(0);
  GetFeedback().SetSpsaCount(0);
  odValueCount_ = capacityCount_ = coefficientCount_ = speedDensityCount_ = 0;
}

void CEstimationController::SetTimeWindow(std::time_t start, std::time_t end) { window_.SetSeconds(start, end); }

bool CEstimationController::RunEstimation(std::time_t start, std::time_t end, bool saveState) {
  SeedWithTheTime();
  SetTimeWindow(start, end);
  const int s = CSimTime(start).GetSecondsOfDay();
  CSurveillanceData* surveillance = realTime_->GetSurveillanceData();
  const CTimeInterval window(start, end);

  moe_->SetStartTime(s);
  realTime_->GeneratePackets(start, end, CPacketGenerator::kEstimatedOd);
  realTime_->BuildAssignmentMap(start, end);
  realTime_->CountLoadedOd(start, end);
  realTime_->ClearEstimateWindow(start, end);
  realTime_->ClearDeviationWindow(start, end);
  moe_->BeginWindow(start, end);
  if (surveillance != nullptr) surveillance->ReadSensorFlows(start, end, false);
  moe_->CopyHistoricalOd(start, end);

  std::unique_ptr<CValueIterator> measured;
  std::unique_ptr<CValueIterator> simulated;
  int iterations = 0;
  for (;;) {
    measured.reset();
    simulated.reset();
    convergence_.Reset();
    if (surveillance != nullptr) measured = surveillance->GetMeasuredFlows(window);
    UpdateDemand(start, end);
    if (ShouldStop(feedback_)) break;
    SimulateWindowFromSavedState(*simulator_, window, *params_);
    if (ShouldStop(feedback_)) break;
    moe_->AggregateFlows(start, end);
    moe_->CollectInterval(static_cast<int>(start), static_cast<int>(end));
    moe_->FinishInterval();
    if (moe_->GetSensorFlows() != nullptr) simulated = moe_->GetSensorFlows()->CreateValueIterator();
    convergence_.SetVectors(measured.get(), simulated.get());
    ++iterations;
    lastDistance_ = convergence_.GetDistance();
    if (convergence_.IsConverged() || iterations >= iterationLimit_) break;
  }
  convergence_.SetVectors(nullptr, nullptr);
  measured.reset();
  simulated.reset();
  lastIterations_ = iterations;
  if (ShouldStop(feedback_)) return false;

  simulator_->RemoveWaitingPackets();
  moe_->CopyWindowTravelTimes(window);
  if (saveState) simulator_->SaveTrafficState();
  WriteEstimationOutputs();
  return true;
}

void CEstimationController::UpdateDemand(std::time_t start, std::time_t end) {
  realTime_->EstimateOd(start, end);
  if (ShouldStop(feedback_)) return;
  realTime_->GetPacketGenerator()->GeneratePacketsFromOdEstimate(CTimeInterval(start, end));
}

void CEstimationController::WriteEstimationOutputs() {
  SeedWithTheTime();
  const std::string folder = params_ != nullptr ? params_->OutputDirectory : std::string();
  const auto [start, end] = window_.GetBounds();

  if (CPacketStore* store = realTime_->GetPacketStore()) {
    simulator_->CollectSnapshot();
    store->WriteSnapshotForWindow(window_, folder + "\\est_packets.dat");
  }
  if (CSurveillanceData* surveillance = realTime_->GetSurveillanceData()) {
    surveillance->WriteMatlabFlows();
    surveillance->WriteMatlabSpeeds();
  }
  moe_->AggregateSpeeds(start, end);
  moe_->AggregateDensities(start, end);
  moe_->AggregateQueueLengths(start, end);
  if (COdEstimator* estimator = realTime_->GetOdEstimator()) estimator->WriteMatlabOd(window_, false);
  const int s = CSimTime(start).GetSecondsOfDay();
  if (CFlowSeries* flows = moe_->GetSensorFlows()) flows->WriteRow(folder + "\\est_flow.dat");
  if (CFlowSeries* groups = moe_->GetLaneGroupFlows()) groups->WriteBlock(folder + "\\est_lg_flow.dat", static_cast<unsigned>(s));
  if (CSpeedSeries* speeds = moe_->GetSensorSpeeds()) speeds->WriteRow(folder + "\\est_speed.dat");
  if (CDensitySeries* densities = moe_->GetDensities()) densities->WriteRow(folder + "\\est_density.dat");
  if (CQueueLengthSeries* queues = moe_->GetQueueLengths()) queues->WriteRow(folder + "\\est_queuelen.dat");

  if (CLinkTimeTable* times = moe_->GetLinkTimeTable())
    times->WriteImpedances(times->GetSimulatedKind(), moe_->GetPeriodIndex(start), moe_->GetPeriodIndex(end),
                           folder + "\\est_impedance.dat");
}
