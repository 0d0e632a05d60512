// The document's animation: preparing it (task 2, or the internal demand under the progress
// dialog), the view timer's step, and the toll travel-time replay's step and picture.

#include <cmath>

#include "app/NetworkView.h"
#include "app/ZKTDoc.h"
#include "session/SimulationTasks.h"
#include "supply/SupplySimulator.h"

void CZKTDoc::PrepareAnimation(int kind) {
  if (kind == session::kAnimateHistoricalOd) {
    RunTaskCommand(session::kTaskHistoricalAnimation);
    return;
  }
  // The internal demand has no task code: the set is prepared on the worker all the same, so
  // that generating a city's paths does not stop the window.
  RunOnWorker(0, [this, kind] { return session::PrepareAnimation(dta_, kind, &feedback_); });
}

void CZKTDoc::OnAnimateInternalOd() {
  if (network_.GetNodeCount() == 0) return;
  PrepareAnimation(session::kAnimateInternalOd);
}

void CZKTDoc::AnimationStep() { session::AnimationStep(dta_, TaskType); }

void CZKTDoc::ReplayStep() {
  CSupplySimulator* sim = Simulator();
  if (sim == nullptr) return;
  if (ReplayIndex < ReplaySteps) {
    sim->CurrentTime += ReplayStepSeconds;
    ++ReplayIndex;
    return;
  }
  // A new pass from the start of the range.
  ReplayIndex = 0;
  const CSimTime start(TollStart.value);
  sim->StartWindow(CTimeInterval(start.value, start.value + ReplayDuration), true);
  if (CZKTView* view = NetworkView()) view->SetupTimeline(true);
}

void CZKTDoc::DrawReplay(platform::IDrawContext&, CNetworkDrawState& state) {
  const CSupplySimulator* sim = Simulator();
  if (sim == nullptr || TollSlice <= 0) return;
  const long long slice =
      static_cast<long long>(std::trunc(sim->CurrentTime - TollStart.GetSecondsOfDay())) / (TollSlice * 60LL);
  if (slice < 0 || slice >= static_cast<long long>(TravelTimes.size())) return;
  std::vector<int> nodes;
  network_.FillNodeIdsByName(StationNames, nodes);
  sim->ColourLinksByValue(sim->ColourRouteByTravelTimeRatio(nodes, TravelTimes[static_cast<std::size_t>(slice)].travelTimes),
                          state);
}
