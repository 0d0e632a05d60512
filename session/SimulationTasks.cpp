#include "session/SimulationTasks.h"

#include <map>
#include <utility>
#include <vector>

#include "core/RunFeedback.h"
#include "dtainput/DtaParams.h"
#include "dtainput/OdDemand.h"
#include "estimation/CheckedWrites.h"
#include "estimation/MoeManager.h"
#include "estimation/RealTimeManager.h"
#include "netfiles/WriteResult.h"
#include "network/TrafficNetwork.h"
#include "paths/LinkTimeTable.h"
#include "platform/CLocale.h"
#include "platform/Path.h"
#include "platform/SystemErrorText.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "session/DtaSet.h"
#include "session/TaskSteps.h"
#include "supply/MoeSeries.h"
#include "supply/MoeStore.h"
#include "supply/PacketGenerator.h"
#include "supply/SupplySimulator.h"

namespace session {

namespace {

constexpr double kSupplyTolerance = 1e-6;

constexpr const char* kLoadedOdHeader =
    "# time(seconds since midnight) vehicle_type_code scaling_factor\n# {\n"
    "# \torigin_node destination_node current_interval_demand\n# }\n";

// The simulator's loaded counts summed per OD pair of zones, in OD-pair index order (0 for a
// pair nothing was loaded for).
std::vector<int> LoadedCountsByPair(const CDtaSet& set) {
  const CSupplySimulator& simulator = *set.GetSupplySimulator();
  const CTrafficNetwork& network = set.Network();
  std::map<std::pair<int, int>, double> byZones;
  for (const auto& [key, count] : simulator.LoadedCounts()) {
    const CNode* origin = network.FindNode(static_cast<int>(static_cast<std::uint32_t>(key >> 32)));
    const CNode* destination = network.FindNode(static_cast<int>(static_cast<std::uint32_t>(key)));
    if (origin == nullptr || destination == nullptr || !origin->GetZoneHandle() || !destination->GetZoneHandle())
      continue;
    byZones[{origin->GetZoneHandle()->id, destination->GetZoneHandle()->id}] += count;
  }
  std::vector<int> counts;
  for (const auto& [index, pair] : set.GetOdDemand()->GetIndexToPair()) {
    const auto it = byZones.find(pair);
    counts.push_back(it != byZones.end() ? static_cast<int>(it->second) : 0);
  }
  return counts;
}

// The files of an output run: the own layout (code 6) or Matlab's (code 7), written aside until
// the run has finished (CDtaSet::RunOutputs). Every record goes in whole or not at all, and the
// first that cannot is the run's failure (naming the file and why): nothing more is written, and
// the files the run was writing go.
struct COutputFiles {
  COutputFiles(CRunFeedback& feedback, bool matlabLayout, const CDtaParams& runParams)
      : matlab(matlabLayout), params(runParams), writes(&feedback) {}

  bool matlab = false;
  const CDtaParams& params;
  CCheckedWrites writes;

  // Where the run writes the output `name` (its file aside while the run works).
  std::string Path(const char* name) const { return params.OutputPath(name); }
  // The own layout's loadedOD.dat, created anew with its header.
  bool CreateLoadedOd() {
    platform::TextFileWriter file;
    if (file.Open(Path("loadedOD.dat"))) file.Write(kLoadedOdHeader);
    if (file.Close()) return true;
    writes.Refuse(platform::WriteFailureText(Path("loadedOD.dat"), file.ErrorCode(), file.Error()));
    return false;
  }
  // The interval's records: its loaded OD, then the series the MOE manager holds. False once a
  // write has failed.
  bool WriteInterval(const CDtaSet& set, int secondsOfDay) {
    const CMoeManager& moe = *set.GetMoeManager();
    CCheckedWrites& w = writes;
    if (matlab) {
      if (!w.Check(AppendRecordTo(Path("Matlab_loadedOD.dat"), FormatMatlabLoadedOdLine(set)))) return false;
      if (const CFlowSeries* flows = moe.GetSensorFlows(); flows && !w.Check(flows->WriteRow(Path("Matlab_flow.dat"))))
        return false;
      if (const CFlowSeries* groups = moe.GetLaneGroupFlows();
          groups && !w.Check(groups->WriteRow(Path("Matlab_lgFlow.dat"))))
        return false;
      if (const CSpeedSeries* speeds = moe.GetSensorSpeeds();
          speeds && !w.Check(speeds->WriteRow(Path("Matlab_speed.dat"))))
        return false;
      if (const CDensitySeries* densities = moe.GetDensities();
          densities && !w.Check(densities->WriteRow(Path("Matlab_density.dat"))))
        return false;
      return true;
    }
    if (!w.Check(AppendRecordTo(Path("loadedOD.dat"), FormatLoadedOdBlock(set, secondsOfDay)))) return false;
    const unsigned key = static_cast<unsigned>(secondsOfDay);
    if (const CFlowSeries* flows = moe.GetSensorFlows(); flows && !w.Check(flows->WriteBlock(Path("flow.dat"), key)))
      return false;
    if (const CFlowSeries* groups = moe.GetLaneGroupFlows();
        groups && !w.Check(groups->WriteBlock(Path("lgFlow.dat"), key)))
      return false;
    if (const CSpeedSeries* speeds = moe.GetSensorSpeeds(); speeds && !w.Check(speeds->WriteBlock(Path("speed.dat"), key)))
      return false;
    return true;
  }
  // The run's files as they are once it has put them in place, in the order each interval writes
  // them.
  std::vector<std::string> Existing() const {
    const std::string& folder = params.OutputDirectory;
    return matlab ? ExistingFiles(folder, {"Matlab_loadedOD.dat", "Matlab_flow.dat", "Matlab_lgFlow.dat",
                                           "Matlab_speed.dat", "Matlab_density.dat"})
                  : ExistingFiles(folder, {"loadedOD.dat", "flow.dat", "lgFlow.dat", "speed.dat"});
  }
};

CTaskResult RunOutput(CDtaSet& set, CRunFeedback& feedback, bool matlab) {
  CTaskResult result = BeginTask(set, feedback, matlab ? kTaskMatlabOutput : kTaskSimulationOutput);
  if (!result.Completed()) return result;
  set.GetSupplySimulator()->RunMode = CSupplySimulator::kRunOutput;
  COutputFiles files(feedback, matlab, *set.GetParams());
  if (!matlab && !files.CreateLoadedOd()) {
    result = EndTask(set, feedback, false);
    set.ReleaseDtaObjects();
    AddWhatTheLoadLeft(set, result);
    return result;
  }
  const int s = set.RunStart.GetSecondsOfDay();
  const int length = set.GetParams()->OdInterval * 60;
  const int n = static_cast<int>(set.RunLength) / length;
  const CSupplySimulator& simulator = *set.GetSupplySimulator();
  const std::uint64_t unserved = set.GetPacketGenerator()->GetUnservedCount();
  CTripTally trips;
  feedback.Begin(n);
  int done = 0;
  std::string lastFinished;
  for (int i = 0; i < n; ++i) {
    const int o = s + i * length;
    const std::string window = FormatWindowStage(o, o + length);
    feedback.SetStage(window);
    if (!SimulateOutputInterval(set, o, &feedback)) break;
    trips.AddWindow(simulator.GetWindowTrips());
    if (!files.WriteInterval(set, o)) break;
    ++done;
    lastFinished = window;
    feedback.Advance();
    if (feedback.ShouldStop()) break;
  }
  trips.AddUnserved(set.GetPacketGenerator()->GetUnservedCount() - unserved);
  trips.SetEnd(simulator.CountTripsLeft());
  result = EndTask(set, feedback, done == n);
  result.lastFinished = FinishedWindowText(lastFinished);
  // Only a run that finished puts its files in place; the others leave the earlier ones.
  if (result.Completed()) result.files = files.Existing();
  AddTripTally(result, trips, s + n * length);
  AddWhatTheLoadLeft(set, result);
  return result;
}

}  // namespace

bool SimulateOutputInterval(CDtaSet& set, int secondsOfDay, CRunFeedback* feedback) {
  const CDtaParams& params = *set.GetParams();
  const int length = params.OdInterval * 60;
  const std::time_t start = TodayAt(secondsOfDay);
  const std::time_t end = start + length;
  const CTimeInterval window(start, end);
  CMoeManager& moe = *set.GetMoeManager();
  CSupplySimulator& simulator = *set.GetSupplySimulator();
  moe.SetStartTime(secondsOfDay);
  set.GetRealTimeManager()->GeneratePackets(start, end, CPacketGenerator::kHistoricalOd);
  moe.BeginWindow(start, end);
  simulator.ResetPacketCursor();
  simulator.StartWindow(window, true);
  simulator.RestoreTrafficState();
  simulator.Run(static_cast<unsigned>(secondsOfDay), length, params.UpdateInterval, params.AdvanceInterval,
                kSupplyTolerance);
  if (ShouldStop(feedback)) return false;
  // The vehicles still on the network carry over into the next interval.
  simulator.SaveTrafficState();
  moe.AggregateFlows(start, end);
  moe.AggregateSpeeds(start, end);
  moe.AggregateDensities(start, end);
  moe.AggregateQueueLengths(start, end);
  moe.CollectInterval(static_cast<int>(start), static_cast<int>(end));
  moe.FinishInterval();
  return !ShouldStop(feedback);
}

std::string FormatLoadedOdBlock(const CDtaSet& set, int secondsOfDay) {
  std::string text = platform::FormatC("%d %d %.1f\n{\n", secondsOfDay, 0, 1.0);
  const std::vector<int> counts = LoadedCountsByPair(set);
  std::size_t k = 0;
  for (const auto& [index, pair] : set.GetOdDemand()->GetIndexToPair())
    platform::AppendFormatC(text, "\t{%d %d %d}\n", pair.first, pair.second, counts[k++]);
  return text + "}\n";
}

std::string FormatMatlabLoadedOdLine(const CDtaSet& set) {
  std::string line;
  for (int count : LoadedCountsByPair(set)) platform::AppendFormatC(line, "%d\t", count);
  return line + "\n";
}

CTaskResult WriteSimulationOutput(CDtaSet& set, CRunFeedback& feedback) { return RunOutput(set, feedback, false); }

CTaskResult WriteMatlabOutput(CDtaSet& set, CRunFeedback& feedback) { return RunOutput(set, feedback, true); }

CTaskResult PrepareAnimation(CDtaSet& set, int kind, CRunFeedback* feedback) {
  if (const char* missing = MissingElementsText(set)) return CTaskResult::Stopped(TaskOutcome::kNothingToRun, missing);
  // A second press while the animation runs does nothing.
  if (set.Animating) return CTaskResult::Stopped(TaskOutcome::kRefused, kAnimationRunningText);
  CRunFeedback quiet;
  CRunFeedback& progress = feedback != nullptr ? *feedback : quiet;
  CTaskResult result = BeginTask(set, progress, kind == kAnimateHistoricalOd ? kTaskHistoricalAnimation : kTaskNone);
  if (!result.Completed()) return result;
  CSupplySimulator& simulator = *set.GetSupplySimulator();
  simulator.RunMode = static_cast<std::int16_t>(kind);
  const int s = set.RunStart.GetSecondsOfDay();
  set.AnimationTrips = CTripTally{};
  set.AnimationEnd.reset();
  if (kind == kAnimateHistoricalOd) {
    CDtaParams& params = *set.GetParams();
    set.GetMoeManager()->SetStartTime(s);
    params.RunLength = params.StopSimulation.GetSecondsOfDay() - params.StartSimulation.GetSecondsOfDay();
    // The simulated and updated link times cover the whole run, not one OD interval.
    CLinkTimeTable& times = *set.GetLinkTimeTable();
    const int links = set.Network().GetLinkCount();
    times.InitSimulatedTable(links, params.RunLength / set.MoePeriod);
    times.InitUpdatedTable(links, params.RunLength / set.MoePeriod);
    set.DisplayInterval.SetSeconds(set.RunStart.value, set.RunStart.value + set.EstimationInterval * 60);
    const CTimeInterval window(TodayAt(s), TodayAt(s) + set.RunLength);
    CPacketGenerator& generator = *set.GetPacketGenerator();
    const std::uint64_t unserved = generator.GetUnservedCount();
    generator.GeneratePacketsForWindow(window, &progress);
    set.AnimationTrips.AddUnserved(generator.GetUnservedCount() - unserved);
    if (progress.ShouldStop()) {
      // Half the run's packets are no animation: 启动 finds none prepared.
      simulator.RunMode = CSupplySimulator::kRunEstimation;
      result = EndTask(set, progress, false);
      AddWhatTheLoadLeft(set, result);
      return result;
    }
    simulator.StartWindow(window, true);
  } else {
    set.UpdateInterval = 20;
    set.AdvanceInterval = 10;
    set.RunLength = 30000;
    set.UpdateCount = 1500;
    set.AdvancesPerUpdate = 2;
    simulator.Duration = 30000;
    simulator.UpdateInterval = 20;
    simulator.AdvanceInterval = 10;
    simulator.StartRandomDemand(30000);
    set.GetMoeStore()->SetCollectionInterval(20.0);
    set.UpdateIndex = 0;
    set.AdvanceIndex = 0;
    if (const std::uint64_t none = simulator.GetWindowTrips().withoutPath; none > 0)
      result.details = platform::Utf8ToGbk(platform::FormatC(
          "内部需求中有 %llu 辆车的起点没有通往其终点的路径, 没有生成这些车辆 (起点没有驶出的路段, 或终点没有驶入的路段)",
          static_cast<unsigned long long>(none)));
  }
  // The GUI thread's ticks step it from here, without a task's feedback.
  set.SetRunFeedback(nullptr);
  result.animationPrepared = true;
  AddWhatTheLoadLeft(set, result);
  return result;
}

AnimationTick AnimationStep(CDtaSet& set, int taskType) {
  CSupplySimulator* simulator = set.GetSimulation();
  if (IsEstimationTask(taskType) || simulator == nullptr || !set.DtaPrepared) {
    set.Animating = false;
    return AnimationTick::kEnded;
  }
  const int s = set.RunStart.GetSecondsOfDay();
  // The run is over once its last update has ended (not when it begins: its advances would be
  // lost).
  if (set.UpdateIndex >= set.UpdateCount && set.AdvanceIndex == 0) {
    // What became of the trips, before the vehicles still on the road leave with the window.
    CTripTally trips = set.AnimationTrips;
    trips.AddWindow(simulator->GetWindowTrips());
    trips.SetEnd(simulator->CountTripsLeft());
    set.AnimationEnd = trips;
    set.AnimationEndTime = static_cast<int>(simulator->CurrentTime);
    // The window starts again for the next press.
    simulator->StartWindow(CTimeInterval(TodayAt(s), TodayAt(s) + set.RunLength), true);
    set.Animating = false;
    return AnimationTick::kEnded;
  }
  if (set.AdvanceIndex == 0) {
    simulator->BeginUpdate();
    ++set.UpdateIndex;
  }
  if (set.AdvanceIndex < set.AdvancesPerUpdate) {
    simulator->Advance();
    if (++set.AdvanceIndex == set.AdvancesPerUpdate) {
      set.AdvanceIndex = 0;
      simulator->EndUpdate();
    }
  }
  const int interval = set.EstimationInterval * 60;
  const int elapsed = static_cast<int>(simulator->CurrentTime - s);
  if (interval > 0 && elapsed > 0 && elapsed % interval == 0) {
    const std::time_t c = TodayAt(static_cast<int>(simulator->CurrentTime));
    set.DisplayInterval.SetSeconds(c, c + interval);
    return AnimationTick::kIntervalStarted;
  }
  return AnimationTick::kAdvanced;
}

bool AnimationStepChangesNetwork(const CDtaSet& set, int taskType) {
  const CSupplySimulator* simulator = set.GetSimulation();
  if (IsEstimationTask(taskType) || simulator == nullptr || !set.DtaPrepared) return false;
  if (set.UpdateIndex >= set.UpdateCount && set.AdvanceIndex == 0) return false;
  return set.AdvanceIndex == 0 && simulator->NetworkChangeDue();
}

}  // namespace session
