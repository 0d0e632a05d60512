/*
 * Runs the estimation of one window as a loop: the OD is corrected and its packets are
 * regenerated, the simulator replays the window from the saved traffic state, and the new sensor
 * flows are compared with the measured ones. When the loop ends, the trips are tallied, the state
 * is saved if asked, and the outputs are appended. SetInputs must come first, since the steps use
 * its components directly. A failed write is remembered in writes_ and keeps later windows from
 * running until SetInputs clears it.
 */
#include "estimation/EstimationController.h"

#include <memory>

#include "core/SimTime.h"
#include "core/RunFeedback.h"
#include "dtainput/DtaParams.h"
#include "dtainput/InputFileReader.h"
#include "dtainput/SurveillanceData.h"
#include "estimation/MoeManager.h"
#include "estimation/OdEstimator.h"
#include "estimation/RealTimeManager.h"
#include "estimation/WindowSimulation.h"
#include "paths/LinkTimeTable.h"
#include "platform/CLocale.h"
#include "platform/CRand.h"
#include "supply/MoeSeries.h"
#include "supply/PacketGenerator.h"
#include "supply/PacketStore.h"
#include "supply/SupplySimulator.h"

namespace {

// The clock counts whole seconds, so two calls within the same second seed alike.
void SeedWithTheTime() { platform::Srand(static_cast<unsigned>(std::time(nullptr))); }

}  // namespace

CEstimationController::CEstimationController() { optimizer_.ResetGains(); }

CEstimationController::~CEstimationController() = default;

// Starts a new run: window, gains, SPSA counters and the recorded write failure are cleared. The
// counters are reset in whichever feedback is attached at this moment, so one attached later is
// not reset here.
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
  GetRunFeedback().SetSpsaTotal(0);
  GetRunFeedback().SetSpsaCount(0);
  // With sizes of 0, ApplyCalibrationVector refuses any theta until BuildCalibrationVector has
  // run.
  odValueCount_ = capacityCount_ = coefficientCount_ = speedDensityCount_ = 0;
  writes_.Reset();
}

void CEstimationController::SetTimeWindow(std::time_t start, std::time_t end) { window_.SetSeconds(start, end); }

void CEstimationController::SetRunFeedback(CRunFeedback* feedback) {
  feedback_ = feedback;
  // The writes report through their own pointer, which has to follow this one or failures would go
  // to the previous watcher.
  writes_.SetRunFeedback(feedback);
}

bool CEstimationController::CanRunWindow(std::time_t start, std::time_t end, const char* what) {
  // Equal bounds are refused as well. A window from 07:30:00 to 07:29:00 is reported as starting
  // at 07:30:00 and ending 60 s before it starts. This is a warning and not a failure, so the next
  // window may still run.
  if (end <= start) {
    const int s = CSimTime(start).GetSecondsOfDay();
    ReportWarning(feedback_, platform::FormatC("the %s window from %02d:%02d:%02d ends %lld s before it starts: "
                                               "nothing is simulated",
                                               what, s / 3600, s / 60 % 60, s % 60,
                                               static_cast<long long>(start - end)));
    return false;
  }
  if (params_ != nullptr && params_->OutputDirectory.empty()) {
    writes_.Refuse(CDtaParams::MissingFolderText("OutputDirectory", "the run writes nothing and stops"));
    return false;
  }
  // A run that failed elsewhere (an output of the prediction) goes no further either.
  return !writes_.HasFailed() && (feedback_ == nullptr || !feedback_->HasFailed());
}

bool CEstimationController::RunEstimation(std::time_t start, std::time_t end, bool saveState) {
  // A window that ends before it starts would be simulated for as long as its length read as an
  // unsigned number; a run whose outputs cannot be written stops.
  if (!CanRunWindow(start, end, "estimation")) return false;
  SeedWithTheTime();
  SetTimeWindow(start, end);
  const int s = CSimTime(start).GetSecondsOfDay();
  CSurveillanceData* surveillance = realTime_->GetSurveillanceData();
  const CTimeInterval window(start, end);

  moe_->SetStartTime(s);
  // The generator's count runs on across windows, so it is noted before any packet of this one is
  // generated. If it goes from 120 here to 135 after the loop, the window has 15 unserved trips.
  const std::uint64_t unserved = realTime_->GetPacketGenerator()->GetUnservedCount();
  realTime_->GeneratePackets(start, end, CPacketGenerator::kEstimatedOd);
  realTime_->BuildAssignmentMap(start, end);
  realTime_->CountLoadedOd(start, end);
  realTime_->ClearEstimateWindow(start, end);
  realTime_->ClearDeviationWindow(start, end);
  moe_->BeginWindow(start, end);
  // Both files the window's rows beside the observations repeat, read (and told) alike: a file
  // replaced since the last window is read again.
  if (surveillance != nullptr) {
    ReportReadProblems(feedback_, surveillance->ReadSensorFlows(start, end, false));
    ReportReadProblems(feedback_, surveillance->ReadSpeeds(start, end, false));
  }
  moe_->CopyHistoricalOd(start, end);

  std::unique_ptr<CValueIterator> measured;
  std::unique_ptr<CValueIterator> simulated;
  int iterations = 0;
  for (;;) {
    // The convergence test still points at the old iterators until SetVectors below, so its
    // distance must not be asked for in between.
    measured.reset();
    simulated.reset();
    convergence_.Reset();
    if (surveillance != nullptr) measured = surveillance->GetMeasuredFlows(window);
    UpdateDemand(start, end);
    // A stop leaves the loop before the pass is counted, so lastIterations_ holds completed passes
    // only.
    if (ShouldStop(feedback_)) break;
    SimulateWindowFromSavedState(*simulator_, window, *params_);
    if (ShouldStop(feedback_)) break;
    // The series must be filled from this pass before the simulated iterator is created and
    // compared.
    moe_->AggregateFlows(start, end);
    moe_->CollectInterval(static_cast<int>(start), static_cast<int>(end));
    moe_->FinishInterval();
    if (moe_->GetSensorFlows() != nullptr) simulated = moe_->GetSensorFlows()->CreateValueIterator();
    convergence_.SetVectors(measured.get(), simulated.get());
    ++iterations;
    // This is the squared distance: with the Euclidean default and the threshold of 0.1, two
    // sensors each off by 0.2 give 0.08 and end the loop, while one sensor off by 1 gives 1 and
    // does not.
    lastDistance_ = convergence_.GetDistance();
    // The limit is tested after the count goes up, so a limit of 0 or less still runs one pass.
    if (convergence_.IsConverged() || iterations >= iterationLimit_) break;
  }
  // The test holds plain pointers and owns nothing, so they are taken away before the iterators
  // are destroyed.
  convergence_.SetVectors(nullptr, nullptr);
  measured.reset();
  simulated.reset();
  lastIterations_ = iterations;
  if (ShouldStop(feedback_)) return false;

  // Has to come before RemoveWaitingPackets, which takes away the waiting packets the tally
  // counts.
  TallyWindowTrips(realTime_->GetPacketGenerator()->GetUnservedCount() - unserved);
  simulator_->RemoveWaitingPackets();
  moe_->CopyWindowTravelTimes(window);
  // Saved after the last pass only: each pass starts from the state saved last, so a save inside
  // the loop would let the next pass start from the window's end.
  if (saveState) simulator_->SaveTrafficState();
  WriteEstimationOutputs();
  return true;
}

void CEstimationController::TallyWindowTrips(std::uint64_t unserved) {
  windowTrips_ = CTripTally{};
  windowTrips_.AddWindow(simulator_->GetWindowTrips());
  windowTrips_.AddUnserved(unserved);
  windowTrips_.SetEnd(simulator_->CountTripsLeft());
  // The packets still waiting go with the window (RemoveWaitingPackets).
  windowTrips_.dropped = windowTrips_.waiting;
  // The waiting trips are moved, not copied: 12 waiting become 12 dropped and 0 waiting, so no
  // trip is counted twice.
  windowTrips_.waiting = 0;
}

void CEstimationController::UpdateDemand(std::time_t start, std::time_t end) {
  realTime_->EstimateOd(start, end);
  // A stopped estimation pass generates no packets from its OD.
  if (ShouldStop(feedback_)) return;
  realTime_->GetPacketGenerator()->GeneratePacketsFromOdEstimate(CTimeInterval(start, end));
}

bool CEstimationController::WriteEstimationOutputs() {
  SeedWithTheTime();
  // Checked here as well because this method is public and can be called without CanRunWindow
  // having run.
  if (params_ == nullptr || params_->OutputDirectory.empty()) {
    writes_.Refuse(CDtaParams::MissingFolderText("OutputDirectory", "the estimation outputs are not written"));
    return false;
  }
  const auto out = [this](const char* name) { return params_->OutputPath(name); };
  const auto [start, end] = window_.GetBounds();
  // Each file takes the window's record whole or not at all; the first that cannot stops the
  // writing (and the run).
  CCheckedWrites& w = writes_;

  if (CPacketStore* store = realTime_->GetPacketStore()) {
    simulator_->CollectSnapshot();
    if (!w.Check(store->WriteSnapshotForWindow(window_, out("est_packets.dat")))) return false;
  }
  if (CSurveillanceData* surveillance = realTime_->GetSurveillanceData()) {
    // The speeds are not attempted when the flows could not be written.
    if (!w.Check(surveillance->WriteMatlabFlows()) || !w.Check(surveillance->WriteMatlabSpeeds())) return false;
  }
  // These three series are aggregated here, once for the final pass, and must be ready before
  // their rows are written below. The flows were already aggregated inside the loop, where the
  // convergence test needs them.
  moe_->AggregateSpeeds(start, end);
  moe_->AggregateDensities(start, end);
  moe_->AggregateQueueLengths(start, end);
  if (COdEstimator* estimator = realTime_->GetOdEstimator()) {
    if (!w.Check(estimator->WriteMatlabOd(window_, false))) return false;
  }
  const int s = CSimTime(start).GetSecondsOfDay();
  // Here and below, a series the MOE manager does not have is skipped without counting as a
  // failure.
  if (CFlowSeries* flows = moe_->GetSensorFlows(); flows && !w.Check(flows->WriteRow(out("est_flow.dat")))) return false;
  if (CFlowSeries* groups = moe_->GetLaneGroupFlows();
      groups && !w.Check(groups->WriteBlock(out("est_lg_flow.dat"), static_cast<unsigned>(s))))
    return false;
  if (CSpeedSeries* speeds = moe_->GetSensorSpeeds(); speeds && !w.Check(speeds->WriteRow(out("est_speed.dat"))))
    return false;
  if (CDensitySeries* densities = moe_->GetDensities();
      densities && !w.Check(densities->WriteRow(out("est_density.dat"))))
    return false;
  if (CQueueLengthSeries* queues = moe_->GetQueueLengths();
      queues && !w.Check(queues->WriteRow(out("est_queuelen.dat"))))
    return false;
  if (CLinkTimeTable* times = moe_->GetLinkTimeTable()) {
    // The window's bounds are turned into period indexes, as the table is addressed by period and
    // not by time.
    if (!w.Check(times->WriteImpedances(times->GetSimulatedKind(), moe_->GetPeriodIndex(start),
                                        moe_->GetPeriodIndex(end), out("est_impedance.dat"))))
      return false;
  }
  return true;
}
