// The network view's animation: the 60 ms tick, the time line, start and pause, and the layers of
// the DTA set drawn between the network's own.

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/NetworkView.h"
#include "app/ProgressBar.h"
#include "app/ZKTDoc.h"
#include "dtainput/DtaParams.h"
#include "network/Node.h"
#include "network/TrafficNetwork.h"
#include "network/draw/NetworkDrawState.h"
#include "paths/PathTable.h"
#include "supply/SimulationPicture.h"
#include "supply/SupplySimulator.h"

namespace {

constexpr COLORREF kFirstPathColour = MakeRgb(0, 255, 0);
constexpr COLORREF kOtherPathColour = MakeRgb(0, 255, 255);

CSimTime Plus(const CSimTime& t, long long seconds) { return CSimTime(static_cast<std::time_t>(t.value + seconds)); }

// Elapsed whole seconds since `start` (seconds of day) is a positive multiple of `minutes`.
bool IsIntervalBoundary(double now, int start, int minutes) {
  const long long e = static_cast<long long>(std::trunc(now - start));
  const long long step = static_cast<long long>(minutes) * 60;
  return step > 0 && e > 0 && e % step == 0;
}

}  // namespace

bool CZKTView::ShowsDtaLayers() const { return !Doc->IsTaskRunning() && Doc->Simulator() != nullptr; }

void CZKTView::OnTimer() {
  // While a task runs it owns the DTA set: the tick waits.
  if (Doc->IsTaskRunning()) return;
  if (Doc->IsAnimating() && !Doc->Replaying) {
    // The next state the simulation reached, if it has; else nothing new to show this tick.
    const CSimulationPicture* picture = Doc->NextAnimationPicture();
    if (picture == nullptr) return;
    if (TimeLine != nullptr && IsIntervalBoundary(picture->currentTime, picture->clockStart, Doc->EstimationInterval()))
      TimeLine->Advance(Doc->EstimationInterval());
    SetStatusText(QStringLiteral("网络中车辆数: %1").arg(picture->vehicleCount));
    OnUpdate();
    TellNoPathOf(*picture);
  } else if (Doc->Replaying) {
    Doc->ReplayStep();
    if (const CSupplySimulator* sim = Doc->Simulation()) {
      if (TimeLine != nullptr && IsIntervalBoundary(sim->CurrentTime, Doc->TollStart.GetSecondsOfDay(), Doc->TollSlice))
        TimeLine->Advance(Doc->TollSlice);
    }
    OnUpdate();
  }
}

void CZKTView::SetupTimeline(bool replay) {
  if (TimeLine == nullptr) return;
  if (const CSupplySimulator* sim = Doc->Simulator()) {
    if (replay) {
      const CSimTime& s = Doc->TollStart;
      TimeLine->SetTimes(Plus(s, -3600), Plus(s, Doc->ReplayDuration + 3600LL), s, Plus(s, Doc->TollSlice * 60LL), 5,
                         Doc->TollSlice, 2 * Doc->TollSlice);
    } else {
      // The internal demand runs on its own clock (from midnight), not on the run's: the time line
      // follows the simulator's clock, which the tick's interval boundaries count from too.
      CSimTime s = Doc->RunStart();
      if (sim->RunMode == CSupplySimulator::kRunRandomAnimation) s.SetSecondsOfDay(sim->Clock.GetSecondsOfDay());
      const long long length =
          sim->RunMode == CSupplySimulator::kRunRandomAnimation ? sim->Duration : static_cast<long long>(Doc->RunLength());
      const int interval = Doc->EstimationInterval();
      const int horizon = Doc->Params() != nullptr ? Doc->Params()->HorizonLength : interval;
      ShowRunPeriod(s, length, interval, horizon);
    }
  }
  TimeLine->update();
}

void CZKTView::SetupTimeline(const CDtaParams& params) {
  if (TimeLine == nullptr) return;
  // The clock times of the file, on today's date as a run takes them.
  CSimTime start;
  start.SetSecondsOfDay(params.StartSimulation.GetSecondsOfDay());
  const long long length = params.StopSimulation.GetSecondsOfDay() - params.StartSimulation.GetSecondsOfDay();
  ShowRunPeriod(start, std::max(length, 0LL), params.OdInterval, params.HorizonLength);
  TimeLine->update();
}

void CZKTView::ShowRunPeriod(const CSimTime& start, long long seconds, int interval, int horizon) {
  TimeLine->SetTimes(Plus(start, -3600), Plus(start, seconds + 3600), start, Plus(start, interval * 60LL), 5, interval,
                     horizon);
}

void CZKTView::OnStartAnimation() {
  const CSupplySimulator* sim = Doc->Simulation();
  // Only a prepared replay: a run without an animation has nothing to replay.
  if (sim == nullptr || (sim->RunMode <= 0 && Doc->ReplaySteps <= 0)) {
    Doc->Tell("尚未准备动画或回放, 无法启动。请先执行“仿真”菜单中的“动画-历史OD加载”或“动画-内部OD加载”, "
              "或“工具”菜单中的“统计收费站OD...”(准备行程时间回放)。");
    return;
  }
  if (sim->RunMode > 0 && Doc->HasAnimationEnded()) {
    Doc->Tell("动画已播放到结束时刻, 无法继续。要再播放动画, 请重新执行“仿真”菜单中的“动画-历史OD加载”或“动画-内部OD加载”。");
    return;
  }
  SetToolMode(kSelect);
  if (sim->RunMode > 0)
    Doc->SetAnimating(true);
  else
    Doc->Replaying = true;
  OnUpdate();
}

void CZKTView::OnPauseAnimation() {
  SetToolMode(kSelect);
  Doc->SetAnimating(false);
  Doc->PauseReplay();
  OnUpdate();
}

// ------------------------------------------------------------------------------------------
// The DTA set's layers

void CZKTView::HighlightPaths(CNetworkDrawState& state) {
  // While the animation runs its thread owns the path table: its pictures carry the paths.
  Doc->RequestAnimationPaths(Doc->PathOrigin, Doc->PathDestination, Layers.PathDisplay);
  const CSimulationPicture* picture = Doc->AnimationPicture();
  std::vector<std::vector<int>> collected;
  if (Doc->IsAnimating()) {
    if (picture == nullptr) return;
    collected = picture->displayPaths;
  } else {
    const CPathTable* paths = Doc->PathTable();
    if (paths == nullptr) return;
    const double now = picture != nullptr ? picture->currentTime : Doc->Simulator()->CurrentTime;
    std::vector<double> times;
    paths->CollectPathsForDisplay(Doc->PathOrigin, Doc->PathDestination, RoundToInt(now), collected, times);
  }
  if (collected.empty()) return;
  CTrafficNetwork& net = Doc->Network();
  if (Layers.PathDisplay == 1) {
    net.HighlightLinks(collected.front(), kFirstPathColour, state);
    return;
  }
  // From the last to the first, so that the first path's green lies on top.
  for (std::size_t k = collected.size(); k-- > 0;)
    net.HighlightLinks(collected[k], k == 0 ? kFirstPathColour : kOtherPathColour, state);
}

void CZKTView::BeforeSegments(platform::IDrawContext& dc, CNetworkDrawState& state) {
  if (!ShowsDtaLayers()) return;
  if (Layers.PathDisplay > 0) HighlightPaths(state);
  // The state shown colours this picture's segments (speeds, densities, the grey of the measured
  // queues), and so do the replay's travel times: given after the segments were drawn, they would
  // colour the next picture with this state.
  const bool replay = Doc->ShowsReplayPicture();
  const CSimulationPicture* picture = Doc->AnimationPicture();
  if (Doc->ShowsAnimationPicture() && !replay && picture != nullptr) {
    const CTrafficNetwork& net = Doc->Network();
    switch (Layers.AnimationQuantity) {
      case 1:
        // Only this state's colours: a segment it did not measure is not left in an earlier one's.
        state.ClearMeasures();
        picture->ColourSegmentsByDensity(net, state);
        break;
      case 2: picture->ColourSegmentsBySpeed(net, state); break;
      case 3:
        state.ClearMeasures();
        picture->ColourQueuedSegments(net, state);
        break;
      default: break;
    }
  }
  if (replay) {
    // The replay's colours alone: none left over from an animation shown before it.
    state.ClearMeasures();
    Doc->DrawReplay(dc, state);
  }
}

void CZKTView::BeforeZones(platform::IDrawContext& dc) {
  // The desire lines read the DTA set's demand, which the network knows while the set is loaded.
  if (Layers.ShowOdDesireLines && !Doc->IsTaskRunning())
    Doc->Network().DrawOdDesireLines(Doc->GetCurrentOdInterval(), dc, Origin(), Scale);
}

void CZKTView::AfterZones(platform::IDrawContext& dc, CNetworkDrawState& state) {
  const CPoint origin = Origin();
  if (ShowsDtaLayers()) {
    // A paused animation keeps its last picture until it goes on or ends.
    const CSimulationPicture* picture = Doc->AnimationPicture();
    if (Doc->ShowsAnimationPicture() && !Doc->ShowsReplayPicture() && picture != nullptr) {
      const CTrafficNetwork& net = Doc->Network();
      switch (Layers.AnimationQuantity) {
        case 0:
          picture->DrawVehicles(dc, net, origin, Scale, VisibleRect, state);
          DrawTrafficStateChart(dc, 20, 30, picture->useAmsModel ? 2 : 4);
          break;
        case 1: picture->DrawDensities(dc, net, origin, Scale, state); break;
        case 3: picture->DrawQueueLengths(dc, net, origin, Scale, state); break;
        default: break;  // speeds: the segments' colours
      }
      picture->DrawGreenMovements(dc, net, origin, Scale, VisibleRect);
      picture->DrawIncidents(dc, net, origin, Scale);
    }
  }
  if (Layers.PathDisplay > 0) {
    const CTrafficNetwork& net = Doc->Network();
    if (const CNode* o = net.FindNode(Doc->PathOrigin)) o->DrawWithId(dc, origin, Scale, true);
    if (const CNode* d = net.FindNode(Doc->PathDestination)) d->DrawWithId(dc, origin, Scale, false);
  }
  // The legend shows whether an animation runs or not; over the toll travel-time replay, which
  // colours by speed whatever the quantity chosen, the legend of speeds.
  static constexpr int kChartKind[] = {-1, 1, 0, 3};
  if (ShowsDtaLayers() && Doc->ShowsReplayPicture()) {
    DrawTrafficStateChart(dc, 20, 30, 0);
  } else if (Layers.AnimationQuantity >= 1 && Layers.AnimationQuantity <= 3) {
    DrawTrafficStateChart(dc, 20, 30, kChartKind[Layers.AnimationQuantity]);
  }
}
