/*
 * Runs one prediction window from demand to output files. Packets and the assignment map are made
 * first and the traffic state is saved once; each simulation of the window then starts from that
 * state, and the strategy selector turns the travel times put in and got out into the times for
 * the next pass. SetInputs has to come before RunPrediction, which passes its window to
 * WritePredictionOutputs through window_. Failed writes gather in writes_, which also blocks later
 * runs.
 */
#include "estimation/PredictionController.h"

#include <memory>
#include <vector>

#include "core/RunFeedback.h"
#include "core/SimTime.h"
#include "dtainput/DtaParams.h"
#include "estimation/MoeManager.h"
#include "estimation/RealTimeManager.h"
#include "estimation/UpdateStrategy.h"
#include "estimation/WindowSimulation.h"
#include "paths/LinkTimeTable.h"
#include "platform/CLocale.h"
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

// Seeded from the clock, so draws differ between runs started in different seconds.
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
  // A failure noted under the former inputs must not block runs with the new ones. The feedback is
  // left as it was set.
  writes_.Reset();
}

void CPredictionController::SetRunFeedback(CRunFeedback* feedback) {
  feedback_ = feedback;
  // The write checker gets the same watcher, so failed writes and the controller's own warnings
  // arrive in one place.
  writes_.SetRunFeedback(feedback);
}

bool CPredictionController::RunPrediction(std::time_t start, std::time_t end) {
  // An empty or reversed window counts as done: the result is true, and window_ keeps the bounds
  // of the run before.
  if (end <= start) {
    const int s = CSimTime(start).GetSecondsOfDay();
    // The seconds of the day are split into a clock time: 27015 gives 27015 / 3600 = 7, 450 % 60 =
    // 30 and 27015 % 60 = 15, so 07:30:15.
    ReportWarning(feedback_, platform::FormatC("the prediction window from %02d:%02d:%02d ends %lld s before it "
                                               "starts: nothing is predicted",
                                               s / 3600, s / 60 % 60, s % 60, static_cast<long long>(start - end)));
    return true;
  }
  // The missing folder is noted before the check below, so the run ends before packets are made or
  // anything is simulated.
  if (params_ != nullptr && params_->OutputDirectory.empty())
    writes_.Refuse(CDtaParams::MissingFolderText("OutputDirectory", "the run writes nothing and stops"));
  if (writes_.HasFailed() || (feedback_ != nullptr && feedback_->HasFailed())) return false;
  platform::Srand(static_cast<unsigned>(std::time(nullptr)));
  CUpdateStrategySelector selector(linkTimes_);
  window_.SetSeconds(start, end);
  const CTimeInterval window(start, end);
  const int s = CSimTime(start).GetSecondsOfDay();
  const int e = CSimTime(end).GetSecondsOfDay();
  const int updated = linkTimes_->GetUpdatedKind();
  const int simulated = linkTimes_->GetSimulatedKind();
  // Asked after each simulation. On a stop it takes the window's packets out of the store, because
  // the early returns skip the removal at the end.
  const auto stopped = [&] {
    if (!ShouldStop(feedback_)) return false;
    if (CPacketStore* store = realTime_->GetPacketStore())
      store->RemovePacketsInWindow(static_cast<unsigned>(s), static_cast<unsigned>(e));
    return true;
  };

  // The horizon's packets: the historical OD, then the predicted change of every interval.
  realTime_->GeneratePacketsForWindow(start, end);
  // Has to run before the next call, which makes packets from the changes that the prediction
  // stores per interval.
  realTime_->PredictOd(start, end);
  realTime_->GetPacketGenerator()->GeneratePacketsFromOdEstimateForWindow(window);
  moe_->SetStartTime(s);
  // Saved before the first simulation, so that each pass replays the window from the same traffic
  // and only the travel times differ.
  simulator_->SaveTrafficState();
  realTime_->BuildAssignmentMap(start, end);

  // Routing starts from the latest collected times.
  selector.UseDirect();
  selector.SetWindow(window);
  selector.Apply();
  selector.UseHistory();
  selector.SetWindow(window);
  // Input samples are read before a simulation and output samples after it, so the nth input
  // belongs to the nth output. This first pair gives the history strategy something to work on
  // when the loop applies it.
  selector.AddInputSample(ExtractValues(*linkTimes_, updated, window));
  SimulateWindowFromSavedState(*simulator_, window, *params_);
  if (stopped()) return false;
  moe_->BeginWindow(start, end);
  moe_->CollectInterval(static_cast<int>(start), static_cast<int>(end));
  selector.AddOutputSample(ExtractValues(*linkTimes_, simulated, window));
  linkTimes_->SetActiveTable(updated);

  int iterations = 0;
  for (;;) {
    selector.Apply();
    // Taken after Apply and before the simulation: these are the times the pass is routed on, and
    // the ones its result is compared with.
    const std::vector<double> used = ExtractValues(*linkTimes_, updated, window);
    selector.AddInputSample(used);
    SimulateWindowFromSavedState(*simulator_, window, *params_);
    if (stopped()) return false;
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
    // The iterators and the vectors under them end with this pass while convergence_ lives on, so
    // its pointers are cleared once distance and verdict are read.
    convergence_.SetVectors(nullptr, nullptr);
    // The simulation before the loop is not counted: a limit of 10 allows up to 11 simulations,
    // and a limit of 0 still gives one pass here.
    if (converged || iterations >= iterationLimit_) break;
  }
  lastIterations_ = iterations;
  linkTimes_->CopyPeriods(start, end);
  const bool written = WritePredictionOutputs();
  // The packets leave the store even when the outputs failed; the write result is returned only
  // afterwards.
  if (CPacketStore* store = realTime_->GetPacketStore())
    store->RemovePacketsInWindow(static_cast<unsigned>(s), static_cast<unsigned>(e));
  return written;
}

bool CPredictionController::WritePredictionOutputs() {
  if (params_->OutputDirectory.empty()) {
    writes_.Refuse(CDtaParams::MissingFolderText("OutputDirectory", "the prediction outputs are not written"));
    return false;
  }
  const auto out = [this](const char* name) { return params_->OutputPath(name); };
  CCheckedWrites& w = writes_;
  const auto [start, end] = window_.GetBounds();
  const std::time_t interval = static_cast<std::time_t>(params_->OdInterval) * 60;
  // Whole intervals only: with an OdInterval of 15, a 40-minute window gives 2400 / 900 = 2 rows
  // and its last 10 minutes get none. An interval of 0 gives no rows, but the impedances are still
  // written.
  const long long count = interval > 0 ? (end - start) / interval : 0;
  for (long long k = 0; k < count; ++k) {
    const std::time_t from = start + k * interval;
    const std::time_t to = from + interval;
    // The series are aggregated for this interval before their rows are written; otherwise a row
    // would not belong to it.
    moe_->AggregateFlows(from, to);
    moe_->AggregateSpeeds(from, to);
    moe_->AggregateDensities(from, to);
    moe_->AggregateQueueLengths(from, to);
    // A series that is not there is skipped, while a failed row ends the writing. Rows already
    // appended stay, so pre_flow.dat can be one row ahead of pre_speed.dat.
    if (CFlowSeries* flows = moe_->GetSensorFlows(); flows && !w.Check(flows->WriteRow(out("pre_flow.dat"))))
      return false;
    if (CSpeedSeries* speeds = moe_->GetSensorSpeeds(); speeds && !w.Check(speeds->WriteRow(out("pre_speed.dat"))))
      return false;
    if (CDensitySeries* densities = moe_->GetDensities();
        densities && !w.Check(densities->WriteRow(out("pre_density.dat"))))
      return false;
    if (CQueueLengthSeries* queues = moe_->GetQueueLengths();
        queues && !w.Check(queues->WriteRow(out("pre_queuelen.dat"))))
      return false;
  }
  // Written once for the whole window, from the simulated times, and only after every row went
  // through.
  return w.Check(linkTimes_->WriteImpedances(linkTimes_->GetSimulatedKind(), moe_->GetPeriodIndex(start),
                                             moe_->GetPeriodIndex(end), out("pre_impedance.dat")));
}
