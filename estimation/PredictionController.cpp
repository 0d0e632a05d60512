#include "estimation/PredictionController.h"

#include <memory>
#include <vector>

#include "core/SimTime.h"
#include "dtainput/DtaParams.h"
#include "estimation/MoeManager.h"
#include "estimation/RealTimeManager.h"
#include "estimation/UpdateStrategy.h"
#include "estimation/WindowSimulation.h"
#include "paths/LinkTimeTable.h"
#include "platform/CRand.h"
#include "supply/MoeSeries.h"
#include "supply/PacketGenerator.h"
#include "supply/PacketStore.h"
#include "supply/SupplySimulator.h"

namespace {

// The values of the kind over the window, copied out of the table's extract buffer (the next
// extraction overwrites it).
std::vector<double> ExtractValues(CLinkTimeTable& times, int kind, const CTimeInterval& window) {
  times.ExtractWindow(kind, window.GetStartSeconds(), window.GetEndSeconds());
  return times.GetExtractBuffer();
}

}  // namespace

CPredictionController::CPredictionController() { platform::Srand(static_cast<unsigned>(std::time(nullptr))); }

CPredictionController::~CPredictionController() = default;

void CPredictionController::SetInputs(CRealTimeManager* realTime, CSupplySimulator* simulator, int iterationLimit,
                                      CTrafficNetwork* network, CMoeManager* moe, CLinkTimeTable* linkTimes,
                                      CDtaParams* params) {
  realTime_ = realTime;
  simulator_ = simulator;
  iterationLimit_ = iterationLimit;
  network_ = network;
  moe_ = moe;
  linkTimes_ = linkTimes;
  params_ = params;
}

void CPredictionController::RunPrediction(std::time_t start, std::time_t end) {
  platform::Srand(static_cast<unsigned>(std::time(nullptr)));
  CUpdateStrategySelector selector(linkTimes_);
  window_.SetSeconds(start, end);
  const CTimeInterval window(start, end);
  const int s = CSimTime(start).GetSecondsOfDay();
  const int e = CSimTime(end).GetSecondsOfDay();
  const int updated = linkTimes_->GetUpdatedKind();
  const int simulated = linkTimes_->GetSimulatedKind();

  // The horizon's packets: the historical OD, then the predicted change of every interval.
  realTime_->GeneratePacketsForWindow(start, end);
  realTime_->PredictOd(start, end);
  realTime_->GetPacketGenerator()->GeneratePacketsFromOdEstimateForWindow(window);
  moe_->SetStartTime(s);
  simulator_->SaveTrafficState();
  realTime_->BuildAssignmentMap(start, end);

  // Routing starts from the latest collected times.
  selector.UseDirect();
  selector.SetWindow(window);
  selector.Apply();
  selector.UseHistory();
  selector.SetWindow(window);
  selector.AddInputSample(ExtractValues(*linkTimes_, updated, window));
  SimulateWindowFromSavedState(*simulator_, window, *params_);
  moe_->BeginWindow(start, end);
  moe_->CollectInterval(static_cast<int>(start), static_cast<int>(end));
  selector.AddOutputSample(ExtractValues(*linkTimes_, simulated, window));
  linkTimes_->SetActiveTable(updated);

  int iterations = 0;
  for (;;) {
    selector.Apply();
    const std::vector<double> used = ExtractValues(*linkTimes_, updated, window);
    selector.AddInputSample(used);
    SimulateWindowFromSavedState(*simulator_, window, *params_);
    moe_->CollectInterval(static_cast<int>(start), static_cast<int>(end));
    const std::vector<double> collected = ExtractValues(*linkTimes_, simulated, window);
    selector.AddOutputSample(collected);
    convergence_.Start();
    CValueIterator first(collected);
    CValueIterator second(used);
    convergence_.SetVectors(&first, &second);
    ++iterations;
    lastDistance_ = convergence_.GetDistance();
    const bool converged = convergence_.IsConverged();
    convergence_.SetVectors(nullptr, nullptr);
    if (converged || iterations >= iterationLimit_) break;
  }
  lastIterations_ = iterations;
  linkTimes_->CopyPeriods(start, end);
  WritePredictionOutputs();
  if (CPacketStore* store = realTime_->GetPacketStore())
    store->RemovePacketsInWindow(static_cast<unsigned>(s), static_cast<unsigned>(e));
}

void CPredictionController::WritePredictionOutputs() {
  const std::string folder = params_->OutputDirectory;
  const auto [start, end] = window_.GetBounds();
  const std::time_t interval = static_cast<std::time_t>(params_->OdInterval) * 60;
  const long long count = interval > 0 ? (end - start) / interval : 0;
  for (long long k = 0; k < count; ++k) {
    const std::time_t from = start + k * interval;
    const std::time_t to = from + interval;
    moe_->AggregateFlows(from, to);
    moe_->AggregateSpeeds(from, to);
    moe_->AggregateDensities(from, to);
    moe_->AggregateQueueLengths(from, to);
    if (CFlowSeries* flows = moe_->GetSensorFlows()) flows->WriteRow(folder + "\\pre_flow.dat");
    if (CSpeedSeries* speeds = moe_->GetSensorSpeeds()) speeds->WriteRow(folder + "\\pre_speed.dat");
    if (CDensitySeries* densities = moe_->GetDensities()) densities->WriteRow(folder + "\\pre_density.dat");
    if (CQueueLengthSeries* queues = moe_->GetQueueLengths()) queues->WriteRow(folder + "\\pre_queuelen.dat");
  }
  linkTimes_->WriteImpedances(linkTimes_->GetSimulatedKind(), moe_->GetPeriodIndex(start), moe_->GetPeriodIndex(end),
                              folder + "\\pre_impedance.dat");
}
