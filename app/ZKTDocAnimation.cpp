// The document's animation: preparing it (task 2, or the internal demand under the progress
// dialog), the view timer's step, and the toll travel-time replay's step and picture.

#include <QString>

#include <cmath>

#include "app/NetworkView.h"
#include "app/ZKTDoc.h"
#include "core/TextTokens.h"
#include "paths/PathTable.h"
#include "platform/RunFailureText.h"
#include "platform/TextCodec.h"
#include "platform/WriteDoor.h"
#include "session/SimulationTasks.h"
#include "supply/SupplySimulator.h"

void CZKTDoc::PrepareAnimation(int kind) {
  if (kind == session::kAnimateHistoricalOd) {
    RunTaskCommand(session::kTaskHistoricalAnimation);
    return;
  }
  // The internal demand has no task code: the set is prepared on the worker all the same, so
  // that generating a city's paths does not stop the window.
  const PreparingAnimation preparing(*this, true);
  RunTask(session::kTaskNone, "动画-内部OD加载", [this, kind] { return session::PrepareAnimation(dta_, kind, &feedback_); });
}

void CZKTDoc::OnAnimateInternalOd() {
  if (network_.GetNodeCount() == 0) {
    Tell("路网中没有节点, 无法执行“动画-内部OD加载”。请先打开或绘制路网。");
    return;
  }
  if (RefusedWhileAnimating("动画-内部OD加载")) return;
  PrepareAnimation(session::kAnimateInternalOd);
}

session::AnimationTick CZKTDoc::AnimationStep() { return session::AnimationStep(dta_, TaskType); }

void CZKTDoc::SetAnimating(bool animating) {
  if (!animating) {
    animation_.Stop();
    animating_ = false;
    dta_.Animating = false;
    return;
  }
  // An ended run has no state left to step to: marked as running it would show nothing and hold
  // up every command that waits for the animation.
  if (animating_ || Simulation() == nullptr || HasAnimationEnded()) return;
  using StepResult = CAnimationRunner::StepResult;
  // Shown as playing only once its runner has started: a start refused memory leaves it paused.
  struct Playing {
    CZKTDoc& doc;
    bool started = false;
    ~Playing() {
      if (started) return;
      doc.animating_ = false;
      doc.dta_.Animating = false;
    }
  } playing{*this};
  animating_ = true;
  dta_.Animating = true;
  animation_.Start([this, project = dta_.Files.ReachAtWork()](CSimulationPicture& picture, const CSimulationPicture* previous,
                                                              bool onGuiThread) {
    // The steps go on with the run that prepared them, on whichever thread: for its project.
    const platform::WriteReachScope run(project);
    // The view reads the network while the worker steps: a split or a rejoin is made here.
    if (!onGuiThread && session::AnimationStepChangesNetwork(dta_, TaskType)) return StepResult::kNeedsOwner;
    const session::AnimationTick tick = AnimationStep();
    const CSupplySimulator* sim = Simulation();
    sim->TakePicture(picture, previous);
    picture.displayInterval = dta_.DisplayInterval;
    picture.ended = tick == session::AnimationTick::kEnded;
    if (picture.ended) {
      picture.endTrips = dta_.AnimationEnd;
      picture.endTime = dta_.AnimationEndTime;
    }
    // The paths the view highlights, from the path table this thread owns now.
    const int display = pathDisplay_.load();
    if (display > 0 && PathTable() != nullptr) {
      std::vector<double> times;
      picture.displayOrigin = pathOrigin_.load();
      picture.displayDestination = pathDestination_.load();
      PathTable()->CollectPathsForDisplay(picture.displayOrigin, picture.displayDestination,
                                          RoundToInt(sim->CurrentTime), picture.displayPaths, times);
    }
    return picture.ended ? StepResult::kEnded : StepResult::kMore;
  });
  playing.started = true;
}

bool CZKTDoc::HasAnimationEnded() const { return shownState_ && shownState_->ended; }

bool CZKTDoc::RefusedWhileAnimating(const std::string& command) {
  if (!IsAnimating()) return false;
  Tell("动画正在播放, 未执行“" + command + "”。要重新准备动画, 请先按“暂停”。");
  return true;
}

bool CZKTDoc::ShowsAnimationPicture() const { return animating_ || (shownState_ && !shownState_->ended); }

const CSimulationPicture* CZKTDoc::NextAnimationPicture() {
  std::shared_ptr<const CSimulationPicture> next;
  try {
    next = animation_.TakeNext();
  } catch (...) {
    EndAnimationOnFailure(std::current_exception());
    return nullptr;
  }
  if (!next) return nullptr;
  shownState_ = std::move(next);
  if (shownState_->ended) {
    SetAnimating(false);
    TellAnimationEnd(*shownState_);
  }
  return shownState_.get();
}

void CZKTDoc::TellAnimationEnd(const CSimulationPicture& last) {
  if (!last.endTrips) return;
  const std::string trips = platform::GbkToUtf8(TripTallyText(*last.endTrips, last.endTime));
  const std::string text = "动画已到运行时段的结束时刻: " + (trips.empty() ? "车辆都已到达终点" : trips) +
                           (last.endTrips->OnRoad() > 0 ? "; 仍在路上的车辆随动画结束不再显示" : "") + "。";
  if (CZKTView* view = NetworkView()) view->LogLine(text);
}

void CZKTDoc::ShowIncidentsInForce() {
  const CSupplySimulator* sim = Simulation();
  if (!shownState_ || sim == nullptr || IsAnimating()) return;
  auto shown = std::make_shared<CSimulationPicture>(*shownState_);
  shown->incidents.clear();
  for (const CIncident* incident : sim->IncidentsInForce()) shown->incidents.push_back(*incident);
  shownState_ = std::move(shown);
}

void CZKTDoc::ForgetAnimation() {
  SetAnimating(false);
  // A prepared replay steps the simulator that is going.
  ForgetReplay();
  animation_.Clear();
  // The status bar counted the vehicles of the state shown: that count goes with it (with the
  // network, when another one is opened). The state goes first, whatever the status bar meets.
  const bool shown = shownState_ != nullptr;
  shownState_.reset();
  if (shown)
    if (CZKTView* view = NetworkView()) view->SetStatusText(QString());
}

void CZKTDoc::RequestAnimationPaths(int origin, int destination, int display) {
  pathOrigin_.store(origin);
  pathDestination_.store(destination);
  pathDisplay_.store(display);
}

CTimeInterval CZKTDoc::GetCurrentOdInterval() const {
  // The animation's thread moves the set's interval on ahead of the state shown, which has its own.
  if (shownState_) return shownState_->displayInterval;
  return dta_.DisplayInterval;
}

void CZKTDoc::EndAnimationOnFailure(const std::exception_ptr& error) {
  // The step that threw left the simulation half stepped: nothing of it can go on. It goes, and
  // with it the splits it made of the network, so that the network is the user's again; the
  // document keeps every edit, saved or not.
  ForgetAnimation();
  dta_.ReleaseSimulation();
  const std::string text = "动画已中止, 仿真已放弃: " + platform::GbkToUtf8(platform::RunFailureText(error)) +
                           " 要再播放动画, 请重新执行“动画-历史OD加载”或“动画-内部OD加载”。";
  if (CZKTView* view = NetworkView()) view->LogLine(text);
  ShowRunMessage(platform::Utf8ToGbk(text));
  UpdateAllViews();
}

void CZKTDoc::ReplayStep() {
  try {
    StepReplay();
  } catch (...) {
    EndAnimationOnFailure(std::current_exception());
  }
}

void CZKTDoc::StepReplay() {
  CSupplySimulator* sim = Simulation();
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
  const CSupplySimulator* sim = Simulation();
  const int slice = ReplaySlice();
  if (sim == nullptr || slice < 0 || slice >= static_cast<int>(TravelTimes.size())) return;
  std::vector<int> nodes;
  network_.FillNodeIdsByName(StationNames, nodes);
  // The speed over each leg, on the scale of the speed legend: the ratio of the path table's time to
  // the observed one, taken as a speed, would put every leg below 4 km/h (red).
  sim->ColourLinksByValue(sim->RouteSpeeds(nodes, TravelTimes[static_cast<std::size_t>(slice)].travelTimes), state);
}
