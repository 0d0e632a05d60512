// The SPSA optimisation of the signal timing plans of an area: green times and offsets, or one
// common cycle per plan start with green ratios and offsets, against a performance index of the
// simulated period.

#include <map>
#include <string>
#include <vector>

#include "core/SimTime.h"
#include "dtainput/DtaParams.h"
#include "estimation/EstimationController.h"
#include "estimation/MoeManager.h"
#include "estimation/RealTimeManager.h"
#include "estimation/SpsaIteration.h"
#include "estimation/WindowSimulation.h"
#include "netfiles/SignalFile.h"
#include "network/TrafficNetwork.h"
#include "platform/TextFile.h"
#include "supply/PacketGenerator.h"
#include "supply/PacketStore.h"
#include "supply/SupplySimulator.h"

namespace {


// Cycle bounds at or above this many seconds ask for a common cycle.
constexpr double kCycleBoundFloor = 1e-6;

// Writes theta into the plans: green times and offsets, or common cycles, green ratios and offsets.
void ApplyTiming(CTrafficNetwork& network, const CMathVector& theta, bool commonCycle) {
  if (commonCycle) {
    network.ApplySignalGreenRatioVector(theta.GetData());
  } else {
    network.ApplySignalTimingVector(theta.GetData());
  }
}

// value / count, or nothing for a network without such elements.
double PerElement(double value, int count) { return count > 0 ? value / count : 0.0; }

}  // namespace

double CEstimationController::EvaluateSignalObjective(const CMathVector& theta, std::time_t start, std::time_t end,
                                                      int piChoice, double piFactor, bool commonCycle) {
  return SimulateSignalTiming(theta, start, end, piChoice, piFactor, commonCycle).value;
}

CEstimationController::SpsaEvaluation CEstimationController::SimulateSignalTiming(const CMathVector& theta,
                                                                                  std::time_t start, std::time_t end,
                                                                                  int piChoice, double piFactor,
                                                                                  bool commonCycle) {
  ApplyTiming(*network_, theta, commonCycle);
  CPacketGenerator* generator = realTime_->GetPacketGenerator();
  const int firstPacketId = generator->GetNextPacketId();
  const std::uint64_t unserved = generator->GetUnservedCount();
  SpsaEvaluation evaluation;
  simulator_->ResetDelayStatistics();
  const std::time_t length = static_cast<std::time_t>(realTime_->GetIntervalMinutes()) * 60;
  const std::size_t intervals = length > 0 && end > start ? static_cast<std::size_t>((end - start) / length) : 0;

  double sum = 0.0;
  for (std::size_t j = 0; j < intervals && !ShouldStop(feedback_); ++j) {
    const std::time_t from = start + static_cast<std::time_t>(j) * length;
    const std::time_t to = from + length;
    const CTimeInterval interval(from, to);
    realTime_->GeneratePackets(from, to, CPacketGenerator::kHistoricalOd);
    moe_->SetStartTime(CSimTime(from).GetSecondsOfDay());
    moe_->BeginWindow(from, to);
    SimulateWindowFromSavedState(*simulator_, interval, *params_, false);
    evaluation.trips.AddWindow(simulator_->GetWindowTrips());
    switch (piChoice) {
      case kPiLaneGroupFlow: sum -= PerElement(moe_->SumLaneGroupFlows(interval), network_->GetLaneCount()); break;
      case kPiQueueLength: sum += PerElement(moe_->SumLaneQueueLengths(interval), network_->GetLaneCount()); break;
      case kPiDensity: sum += PerElement(moe_->SumSegmentDensities(interval), network_->GetSegmentCount()); break;
      case kPiDelay: sum += simulator_->GetAverageDelay(); break;
      default: break;
    }
  }
  // The delay index also counts the delay of the packets still on the network at the end.
  if (piChoice == kPiDelay) sum = (sum + simulator_->GetResidualDelay() * static_cast<double>(intervals)) * 0.5;
  const double result = intervals > 0 ? sum * piFactor / static_cast<double>(intervals) : 0.0;

  evaluation.trips.AddUnserved(generator->GetUnservedCount() - unserved);
  evaluation.trips.SetEnd(simulator_->CountTripsLeft());
  simulator_->ClearTraffic();
  if (CPacketStore* store = realTime_->GetPacketStore())
    store->RemovePacketsInWindow(static_cast<unsigned>(CSimTime(start).GetSecondsOfDay()),
                                 static_cast<unsigned>(CSimTime(end).GetSecondsOfDay()));
  generator->SetNextPacketId(firstPacketId);
  evaluation.value = result;
  evaluation.whole = !ShouldStop(feedback_);
  return evaluation;
}

void CEstimationController::BeginSpsaSignalOptimisation(std::time_t start, bool commonCycle, int cycleLower,
                                                        int cycleUpper, std::vector<double>& theta,
                                                        std::vector<double>& upper, std::vector<double>& lower) {
  SetTimeWindow(start, start + static_cast<std::time_t>(params_->OdInterval) * 60);
  theta.clear();
  upper.clear();
  lower.clear();
  if (commonCycle) {
    network_->PrepareSignalCycleParameters(cycleLower, cycleUpper);
    network_->CollectSignalGreenRatioVector(theta, upper, lower);
  } else {
    network_->CollectSignalTimingVector(theta, upper, lower);
  }
  simulator_->SaveTrafficState();
  RecordSpsaStart();
}

void CEstimationController::RunSpsaSignalOptimisation(std::time_t start, std::time_t end, int piChoice,
                                                      double piFactor, int cycleLower, int cycleUpper) {
  const std::string folder = params_->TmpDirectory;
  // Its logs and signal.txt go to the temporary folder: without one the run writes (and deletes)
  // nothing and does not start.
  if (folder.empty()) {
    writes_.Refuse(CDtaParams::MissingFolderText("TmpDirectory", "the signal optimisation is not run"));
    return;
  }
  if (writes_.HasFailed()) return;
  spsa_run::RemoveEarlierLogs(*params_, {spsa_run::kFuncEvalFile, spsa_run::kFuncValFile, spsa_run::kCalibParamsFile});
  CRunLog funcEval(spsa_run::RunFile(*params_, spsa_run::kFuncEvalFile));
  CRunLog funcVal(spsa_run::RunFile(*params_, spsa_run::kFuncValFile));

  std::vector<double> theta, upper, lower;
  const bool commonCycle = !(cycleLower < kCycleBoundFloor && cycleUpper < kCycleBoundFloor);
  BeginSpsaSignalOptimisation(start, commonCycle, cycleLower, cycleUpper, theta, upper, lower);
  const std::size_t n = theta.size();
  optimizer_.SetParameters(CMathVector(theta), CMathVector(lower), CMathVector(upper));

  spsa_run::StartCount(GetRunFeedback(), params_->MaxSPSAIter);
  // The workers' sets prepare as this one did, before the first iteration.
  if (params_->MaxSPSAIter >= 1)
    PrepareSpsaWorkers(2 * optimizer_.GetReplications(), [&](CEstimationController& c) {
      std::vector<double> t, u, l;
      c.BeginSpsaSignalOptimisation(start, commonCycle, cycleLower, cycleUpper, t, u, l);
    });
  const SpsaSimulation simulate = [&](CEstimationController& c, const CMathVector& x) {
    return c.SimulateSignalTiming(x, start, end, piChoice, piFactor, commonCycle);
  };
  const std::string signalPath = spsa_run::RunFile(*params_, spsa_run::kSignalFile);
  CMathVector newTheta;
  for (int k = 1; k <= params_->MaxSPSAIter; ++k) {
    // The plans as this iteration finds them: a cancelled evaluation leaves its trial timing in
    // them, and they go back to these.
    std::vector<std::pair<int, std::map<int, CPhaseMap>>> plans;
    for (const CSignalController& c : network_->SignalControllers()) plans.emplace_back(c.id, c.plans);
    const auto objective = [&](const std::vector<CMathVector>& points) {
      return EvaluateSpsaPoints(k, points, simulate, [](const SpsaEvaluation&) {});
    };
    const std::optional<double> f = spsa_run::RunIteration(optimizer_, k, objective, funcEval, funcVal, newTheta);
    if (!f) {
      for (auto& [id, kept] : plans)
        if (CSignalController* c = network_->FindSignalController(id)) c->plans = std::move(kept);
      break;
    }
    ApplyTiming(*network_, newTheta, commonCycle);
    // A log that cannot be written ends the run after the iteration it failed in.
    if (!writes_.Check(funcEval.GetResult()) || !writes_.Check(funcVal.GetResult())) break;
    if (spsa_run::CountIteration(GetRunFeedback())) break;
    spsa_run::SoundIterationDone();
    if (!writes_.Check(WriteSignalFile(*network_, signalPath)) ||
        !writes_.Check(WriteCalibParams(spsa_run::RunFile(*params_, spsa_run::kCalibParamsFile), *f, newTheta)))
      break;
  }
  if (writes_.HasFailed()) return;

  // Without a logged timing (a single iteration logs none) the plans keep the last update.
  double best = 0.0;
  CMathVector bestTheta;
  ReadCalibParams(spsa_run::RunFile(*params_, spsa_run::kCalibParamsFile), best, bestTheta);
  if (bestTheta.GetData().size() == n && n > 0) ApplyTiming(*network_, bestTheta, commonCycle);
  writes_.Check(WriteSignalFile(*network_, signalPath));
  spsa_run::SoundRunDone();
}
