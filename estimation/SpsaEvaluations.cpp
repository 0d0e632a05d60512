// The evaluations of an SPSA iteration: one after another on the run's own set, or side by side on
// the workers' sets, taken in by the run in the same order either way.

#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "core/RandomStream.h"
#include "core/RunFeedback.h"
#include "estimation/EstimationController.h"
#include "estimation/MoeManager.h"
#include "estimation/RealTimeManager.h"
#include "estimation/SpsaIteration.h"
#include "estimation/SpsaWorkers.h"
#include "network/LaneGroup.h"
#include "network/TrafficNetwork.h"
#include "platform/ThreadStart.h"
#include "supply/SupplySimulator.h"

void CEstimationController::RecordSpsaStart() {
  lastEvaluationTrips_.reset();
  streamBase_.clear();
  if (realTime_ != nullptr)
    for (const CRandomStream* stream : realTime_->GetRandomStreams()) streamBase_.push_back(stream->GetState());
  if (moe_ != nullptr && moe_->GetLinkTimeTable() != nullptr) linkTimeStart_ = moe_->GetLinkTimeTable()->SaveWindowState();
  speedStart_.clear();
  if (simulator_ != nullptr) simulator_->GetSegmentSpeeds(speedStart_);
  signalStart_.clear();
  if (network_ != nullptr)
    for (const CLaneGroup& g : network_->LaneGroups())
      signalStart_.push_back({g.id, g.greenRatio, g.windowCapacity, g.signalPhase});
}

void CEstimationController::StartSpsaEvaluation(int k, int evaluation) {
  if (realTime_ != nullptr) {
    const std::vector<CRandomStream*> streams = realTime_->GetRandomStreams();
    for (std::size_t i = 0; i < streams.size() && i < streamBase_.size(); ++i)
      streams[i]->SetSeed(spsa_run::EvaluationSeed(streamBase_[i], k, evaluation));
  }
  if (moe_ != nullptr && moe_->GetLinkTimeTable() != nullptr) moe_->GetLinkTimeTable()->RestoreWindowState(linkTimeStart_);
  if (simulator_ != nullptr) simulator_->SetSegmentSpeeds(speedStart_);
  if (network_ != nullptr) {
    for (const LaneGroupSignalState& s : signalStart_) {
      if (CLaneGroup* g = network_->FindLaneGroup(s.id)) {
        g->greenRatio = s.greenRatio;
        g->windowCapacity = s.windowCapacity;
        g->signalPhase = s.signalPhase;
      }
    }
  }
}

int CEstimationController::PrepareSpsaWorkers(int evaluations,
                                              const std::function<void(CEstimationController&)>& begin) {
  if (workers_ == nullptr) return 1;
  const int workers = workers_->Prepare(evaluations);
  for (int w = 1; w < workers; ++w) {
    CEstimationController& worker = workers_->Controller(w);
    begin(worker);
    // Every set starts each evaluation from this set's state at the run's start.
    worker.streamBase_ = streamBase_;
    worker.signalStart_ = signalStart_;
    worker.speedStart_ = speedStart_;
    worker.linkTimeStart_ = linkTimeStart_;
  }
  return workers;
}

std::optional<std::vector<double>> CEstimationController::EvaluateSpsaPoints(
    int k, const std::vector<CMathVector>& points, const SpsaSimulation& simulate,
    const std::function<void(const SpsaEvaluation&)>& commit) {
  const int count = static_cast<int>(points.size());
  std::vector<double> values(points.size(), 0.0);
  const int workers = workers_ != nullptr && count > 1 ? workers_->Prepare(count) : 1;
  if (workers <= 1) {
    for (int i = 0; i < count; ++i) {
      SpsaEvaluation e;
      try {
        StartSpsaEvaluation(k, i);
        e = simulate(*this, points[static_cast<std::size_t>(i)]);
      } catch (...) {
        // An evaluation that cannot finish (memory) is the run's failure, as on a worker's thread:
        // kept as it is, since putting it in words would take memory where there may be none.
        GetRunFeedback().Fail(std::current_exception());
      }
      commit(e);
      if (e.whole) lastEvaluationTrips_ = e.trips;
      values[static_cast<std::size_t>(i)] = e.value;
      if (ShouldStop(feedback_)) return std::nullopt;
    }
    return values;
  }

  // Each evaluation reports to a stand-in of the run's feedback that also stops when any
  // evaluation before it stops: a failure cuts short only what a run one after another would not
  // have reached.
  CRunFeedback& run = GetRunFeedback();
  std::vector<std::unique_ptr<CRunFeedback>> standIns;
  for (int i = 0; i < count; ++i) {
    standIns.push_back(std::make_unique<CRunFeedback>());
    standIns.back()->Follow(i == 0 ? &run : standIns[static_cast<std::size_t>(i) - 1].get());
  }
  std::vector<SpsaEvaluation> results(points.size());
  // Worker 0, the run's own set, takes the last evaluation, so that its model ends as a run one
  // after another leaves it; each worker takes its evaluations in order.
  const auto work = [&](int w) {
    // Worked out rather than listed: nothing outside the evaluations' handler may take memory on
    // a thread of its own, where a refusal would end the program.
    for (int i = (count - 1 - w) % workers; i < count; i += workers) {
      CRunFeedback& standIn = *standIns[static_cast<std::size_t>(i)];
      if (standIn.ShouldStop()) continue;
      workers_->UseFeedback(w, &standIn);
      CEstimationController& controller = workers_->Controller(w);
      try {
        controller.StartSpsaEvaluation(k, i);
        results[static_cast<std::size_t>(i)] = simulate(controller, points[static_cast<std::size_t>(i)]);
      } catch (...) {
        standIn.Fail(std::current_exception());
      }
    }
    workers_->UseFeedback(w, nullptr);
  };
  // The evaluations of a worker whose thread the system refused run here, after this set's own:
  // each on its own set as before, so that they come out the same.
  // Listed with room for all before the first starts: a failed push would leave a started thread
  // joinable.
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(workers));
  for (int w = 1; w < workers; ++w) threads.push_back(platform::StartThread([&work, w] { work(w); }));
  work(0);
  for (int w = 1; w < workers; ++w) {
    std::thread& t = threads[static_cast<std::size_t>(w) - 1];
    if (t.joinable()) t.join();
    else work(w);
  }

  for (int i = 0; i < count; ++i) {
    const SpsaEvaluation& e = results[static_cast<std::size_t>(i)];
    run.Absorb(*standIns[static_cast<std::size_t>(i)]);
    commit(e);
    if (e.whole) lastEvaluationTrips_ = e.trips;
    values[static_cast<std::size_t>(i)] = e.value;
    if (run.ShouldStop()) return std::nullopt;
  }
  return values;
}
