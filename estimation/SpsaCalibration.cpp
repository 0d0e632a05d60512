// The offline SPSA calibration of the estimation controller: OD values, route-choice coefficients,
// speed-density values and saturation flows against the observed sensor flows and speeds.

#include <memory>
#include <string>
#include <vector>

#include "core/SimTime.h"
#include "core/VectorDistance.h"
#include "dtainput/DtaParams.h"
#include "dtainput/InputFileReader.h"
#include "dtainput/SurveillanceData.h"
#include "estimation/EstimationController.h"
#include "estimation/MoeManager.h"
#include "estimation/OdEstimator.h"
#include "estimation/RealTimeManager.h"
#include "estimation/SpsaIteration.h"
#include "estimation/WindowSimulation.h"
#include "platform/CLocale.h"
#include "supply/IntervalRecord.h"
#include "supply/MoeSeries.h"
#include "supply/OdIntervalTable.h"
#include "supply/PacketGenerator.h"
#include "supply/PacketStore.h"
#include "supply/SupplySimulator.h"

namespace {

// A group left out of the calibration stays within one millionth of its start.
constexpr double kFixedLower = 1 - 1e-6;
constexpr double kFixedUpper = 1 + 1e-6;
constexpr int kFlowRule = 69;
constexpr int kSpeedRule = 68;
constexpr int kOdRule = 51;

std::string ValueLine(const std::vector<double>& values, const char* format) {
  std::string line;
  for (double v : values) platform::AppendFormatC(line, format, v);
  return line + "\n";
}

}  // namespace

double CEstimationController::EvaluateCalibrationObjective(const CMathVector& theta, std::time_t start,
                                                           std::time_t end) {
  const SpsaEvaluation evaluation = SimulateCalibration(theta, start, end);
  CommitCalibration(evaluation);
  return evaluation.value;
}

CEstimationController::SpsaEvaluation CEstimationController::SimulateCalibration(const CMathVector& theta,
                                                                                 std::time_t start, std::time_t end) {
  const std::time_t length = static_cast<std::time_t>(realTime_->GetIntervalMinutes()) * 60;
  const std::size_t intervals = length > 0 && end > start ? static_cast<std::size_t>((end - start) / length) : 0;
  const COdEstimator* estimator = realTime_->GetOdEstimator();
  const std::size_t pairs = estimator != nullptr ? static_cast<std::size_t>(std::max(estimator->GetPairCount(), 0)) : 0;
  const std::vector<double>& values = theta.GetData();

  ApplyCalibrationVector(theta);
  CPacketGenerator* generator = realTime_->GetPacketGenerator();
  const int firstPacketId = generator->GetNextPacketId();
  const std::uint64_t unserved = generator->GetUnservedCount();
  CSurveillanceData* surveillance = realTime_->GetSurveillanceData();
  const CMinkowskiDistance euclidean(2);

  SpsaEvaluation evaluation;
  std::string& flowLines = evaluation.flowLines;
  std::string& speedLines = evaluation.speedLines;
  double total = 0.0;
  for (std::size_t j = 0; j < intervals && !ShouldStop(feedback_); ++j) {
    const std::time_t from = start + static_cast<std::time_t>(j) * length;
    const std::time_t to = from + length;
    const CTimeInterval interval(from, to);
    const int s = CSimTime(from).GetSecondsOfDay();
    // A theta shorter than the vector's layout has no OD values for the interval.
    std::vector<double> od;
    if ((j + 1) * pairs <= values.size())
      od.assign(values.begin() + static_cast<std::ptrdiff_t>(j * pairs), values.begin() + static_cast<std::ptrdiff_t>((j + 1) * pairs));
    realTime_->GeneratePacketsFromValues(from, to, od);
    moe_->SetStartTime(s);
    moe_->BeginWindow(from, to);
    std::unique_ptr<CValueIterator> measuredFlows, measuredSpeeds, simulatedFlows, simulatedSpeeds;
    if (surveillance != nullptr) {
      ReportReadProblems(feedback_, surveillance->ReadSensorFlows(from, to, false));
      ReportReadProblems(feedback_, surveillance->ReadSpeeds(from, to, false));
      measuredFlows = surveillance->GetMeasuredFlows(interval);
      measuredSpeeds = surveillance->GetMeasuredSpeeds(interval);
    }
    // The traffic of the calibration's start is on the network at every interval's start.
    SimulateWindowFromSavedState(*simulator_, interval, *params_, false);
    evaluation.trips.AddWindow(simulator_->GetWindowTrips());
    moe_->AggregateFlows(from, to);
    const CFlowSeries* flows = moe_->GetSensorFlows();
    if (flows != nullptr) simulatedFlows = flows->CreateValueIterator();
    moe_->AggregateSpeeds(from, to);
    const CSpeedSeries* speeds = moe_->GetSensorSpeeds();
    if (speeds != nullptr) simulatedSpeeds = speeds->CreateValueIterator();
    moe_->CollectInterval(static_cast<int>(from), static_cast<int>(to));
    moe_->FinishInterval();
    flowLines += ValueLine(flows != nullptr ? flows->GetValues() : std::vector<double>{}, "%g\t");
    speedLines += ValueLine(speeds != nullptr ? speeds->GetValues() : std::vector<double>{}, "%.2f\t");
    total += euclidean.Distance(measuredSpeeds.get(), simulatedSpeeds.get()) +
             euclidean.Distance(measuredFlows.get(), simulatedFlows.get());
  }

  evaluation.trips.AddUnserved(generator->GetUnservedCount() - unserved);
  evaluation.trips.SetEnd(simulator_->CountTripsLeft());
  // Every evaluation starts from the same traffic and numbers its packets alike.
  simulator_->ClearTraffic();
  if (CPacketStore* store = realTime_->GetPacketStore())
    store->RemovePacketsInWindow(static_cast<unsigned>(CSimTime(start).GetSecondsOfDay()),
                                 static_cast<unsigned>(CSimTime(end).GetSecondsOfDay()));
  generator->SetNextPacketId(firstPacketId);

  // An evaluation a cancel cut short has no value and writes none of its lines.
  evaluation.whole = !ShouldStop(feedback_);
  evaluation.value = evaluation.whole ? total * params_->SPSAFuncScalar : 0.0;
  return evaluation;
}

void CEstimationController::CommitCalibration(const SpsaEvaluation& evaluation) {
  if (!evaluation.whole || ShouldStop(feedback_)) return;
  CRunLog flowLog(spsa_run::RunFile(*params_, spsa_run::kFlowFile));
  CRunLog speedLog(spsa_run::RunFile(*params_, spsa_run::kSpeedFile));
  flowLog.Append(evaluation.flowLines + spsa_run::Rule('-', kFlowRule) + "\n");
  speedLog.Append(evaluation.speedLines + spsa_run::Rule('-', kSpeedRule) + "\n");
  // A log that cannot be written is the run's failure; the loop stops after this evaluation.
  if (writes_.Check(flowLog.GetResult())) writes_.Check(speedLog.GetResult());
}

std::size_t CEstimationController::BeginSpsaCalibration(CMathVector& theta, std::time_t start, std::time_t end) {
  SetTimeWindow(start, start + static_cast<std::time_t>(params_->OdInterval) * 60);
  const std::size_t n = BuildCalibrationVector(theta, start, end);
  simulator_->SaveTrafficState();
  RecordSpsaStart();
  return n;
}

void CEstimationController::RunSpsaCalibration(std::time_t start, std::time_t end) {
  const std::string folder = params_->TmpDirectory;
  // Every SPSA file lies in the temporary folder: without one the run writes (and deletes) nothing
  // and does not start.
  if (folder.empty()) {
    writes_.Refuse(CDtaParams::MissingFolderText("TmpDirectory", "the SPSA calibration is not run"));
    return;
  }
  if (writes_.HasFailed()) return;
  spsa_run::RemoveEarlierLogs(*params_, {spsa_run::kFuncEvalFile, spsa_run::kFuncValFile, spsa_run::kOdFile,
                                       spsa_run::kFlowFile, spsa_run::kSpeedFile, spsa_run::kCalibParamsFile});
  CRunLog funcEval(spsa_run::RunFile(*params_, spsa_run::kFuncEvalFile));
  CRunLog funcVal(spsa_run::RunFile(*params_, spsa_run::kFuncValFile));
  CRunLog odLog(spsa_run::RunFile(*params_, spsa_run::kOdFile));

  const std::time_t length = static_cast<std::time_t>(params_->OdInterval) * 60;
  const std::size_t intervals = length > 0 && end > start ? static_cast<std::size_t>((end - start) / length) : 0;
  const COdEstimator* estimator = realTime_->GetOdEstimator();
  const std::size_t pairs = estimator != nullptr ? static_cast<std::size_t>(std::max(estimator->GetPairCount(), 0)) : 0;

  CMathVector theta;
  const std::size_t n = BeginSpsaCalibration(theta, start, end);

  const auto multipliers = [this](CalibrationGroup group, double lower, double upper) {
    return CalibratesGroup(calibrationPurpose_, group) ? CSpsaOptimizer::BoundMultipliers{lower, upper}
                                                       : CSpsaOptimizer::BoundMultipliers{kFixedLower, kFixedUpper};
  };
  optimizer_.SetCalibrationBounds(
      theta, static_cast<int>(odValueCount_), static_cast<int>(intervals),
      multipliers(kOdGroup, params_->DLimOfOD, params_->ULimOfOD), static_cast<int>(coefficientCount_),
      multipliers(kCoefficientGroup, params_->DLimOfBeh, params_->ULimOfBeh), static_cast<int>(speedDensityCount_),
      multipliers(kSpeedDensityGroup, params_->DLimOfKV, params_->ULimOfKV), static_cast<int>(capacityCount_),
      multipliers(kCapacityGroup, params_->DLimOfCap, params_->ULimOfCap));

  // The OD values of each interval to SPSA_od.dat and, as the interval's estimated OD, into the
  // OD interval table; then the closing rule.
  COdIntervalTable* table = realTime_->GetOdIntervalTable();
  const auto logOd = [&](const CMathVector& vector, char rule) {
    const std::vector<double>& v = vector.GetData();
    for (std::size_t j = 0; j < intervals && (j + 1) * pairs <= v.size(); ++j) {
      const std::vector<double> od(v.begin() + static_cast<std::ptrdiff_t>(j * pairs),
                                   v.begin() + static_cast<std::ptrdiff_t>((j + 1) * pairs));
      std::string line;
      for (double x : od) platform::AppendFormatC(line, "%d\t", static_cast<int>(x));
      odLog.Append(line + "\n");
      const std::time_t from = start + static_cast<std::time_t>(j) * length;
      if (table != nullptr) table->SetEstimatedOd(CIntervalRecord(3, CTimeInterval(from, from + length), od));
    }
    odLog.Append(spsa_run::Rule(rule, kOdRule) + "\n\n");
  };

  spsa_run::StartCount(GetRunFeedback(), params_->MaxSPSAIter);
  // The workers' sets prepare as this one did, before the first iteration.
  if (params_->MaxSPSAIter >= 1)
    PrepareSpsaWorkers(2 * optimizer_.GetReplications(), [&](CEstimationController& c) {
      CMathVector copy;
      c.BeginSpsaCalibration(copy, start, end);
    });
  const SpsaSimulation simulate = [&](CEstimationController& c, const CMathVector& x) {
    return c.SimulateCalibration(x, start, end);
  };
  CMathVector newTheta;
  for (int k = 1; k <= params_->MaxSPSAIter; ++k) {
    const auto objective = [&](const std::vector<CMathVector>& points) {
      return EvaluateSpsaPoints(k, points, simulate, [this](const SpsaEvaluation& e) { CommitCalibration(e); });
    };
    const std::optional<double> f = spsa_run::RunIteration(optimizer_, k, objective, funcEval, funcVal, newTheta);
    if (!f) break;
    if (!writes_.Check(funcEval.GetResult()) || !writes_.Check(funcVal.GetResult()) ||
        !writes_.Check(WriteCalibParams(spsa_run::RunFile(*params_, spsa_run::kCalibParamsFile), *f, newTheta)))
      break;
    logOd(newTheta, '-');
    // The iteration's evaluations failed to log, or its OD lines did: the run ends here.
    if (!writes_.Check(odLog.GetResult())) break;
    if (spsa_run::CountIteration(GetRunFeedback())) break;
    spsa_run::SoundIterationDone();
  }
  // After a failed write the best vector is not looked for: the logs may miss iterations.
  if (writes_.HasFailed()) return;

  // No finished iteration (or a line of another layout) leaves the OD table as it is. Otherwise
  // the model takes the best values too, not those of the last perturbation simulated.
  double best = 0.0;
  ReadCalibParams(spsa_run::RunFile(*params_, spsa_run::kCalibParamsFile), best, theta);
  if (theta.GetData().size() == n) {
    logOd(theta, '*');
    ApplyCalibrationVector(theta);
  }
  writes_.Check(odLog.GetResult());
  spsa_run::SoundRunDone();
}
