#pragma once

#include <string>

#include "session/TaskResult.h"

class CDtaSet;
class CRunFeedback;

// The simulation runs that estimate nothing: the two output runs (codes 6 and 7), which simulate
// the run period OD interval by OD interval from the historical demand, and the animation, which
// prepares the simulator for the view's timer to step it one advance per tick.
namespace session {

// Code 6: flow.dat, lgFlow.dat, speed.dat (one block per OD interval) and loadedOD.dat in the
// output folder. The loaded counts are the packets the loaders released in each interval, per OD
// pair. Each record goes in whole or not at all; the first that cannot be written fails the run,
// naming the file and why, and nothing more is written. filesProduced only when every interval
// ran and was written; a finished or cancelled run names the files it left.
CTaskResult WriteSimulationOutput(CDtaSet& set, CRunFeedback& feedback);
// Code 7: Matlab_flow.dat, Matlab_lgFlow.dat, Matlab_speed.dat, Matlab_density.dat and
// Matlab_loadedOD.dat (one row per OD interval), written as code 6 writes its files.
CTaskResult WriteMatlabOutput(CDtaSet& set, CRunFeedback& feedback);
// One OD interval of an output run, starting at `secondsOfDay`: packets from the historical OD,
// the simulation from the traffic carried over (saved again at its end) and the MOE
// aggregation. False when a cancel cut the simulation short (the interval's outputs are then not
// to be written).
bool SimulateOutputInterval(CDtaSet& set, int secondsOfDay, CRunFeedback* feedback);
// The loaded-OD block of the own layout for the interval starting at `secondsOfDay`, from the
// simulator's loaded counts ("\n" line ends; the writer turns them into CR LF).
std::string FormatLoadedOdBlock(const CDtaSet& set, int secondsOfDay);
// The Matlab layout's line of the same counts.
std::string FormatMatlabLoadedOdLine(const CDtaSet& set);

// The animation kinds (the supply simulator's run modes).
enum AnimationKind : int { kAnimateHistoricalOd = 2, kAnimateInternalOd = 3 };

// Code 2 (kind 2, worker thread) and the internal-demand animation (kind 3, GUI thread): a fresh
// set and the simulator ready for the first tick. Nothing while Animating is set. The result's
// animationPrepared asks the document to set up the time line (GUI thread). Animating is left
// for the view's start command to set.
CTaskResult PrepareAnimation(CDtaSet& set, int kind, CRunFeedback* feedback);

// What one tick did.
enum class AnimationTick {
  kAdvanced,         // one advance step
  kIntervalStarted,  // one advance step, and DisplayInterval moved to the next OD interval
  kEnded,            // the run is over (or a task stopped it): Animating is now false
};
// One animation tick (on the thread that owns the set while Animating): one advance step of the
// supply simulator; an update begins at its first tick and ends at its last. `taskType` is the
// document's last task code: an estimation task (3, 4, 5, 8) ends the animation.
AnimationTick AnimationStep(CDtaSet& set, int taskType);
// Whether the next tick begins an update that may split or join the network's segments
// (CSupplySimulator::NetworkChangeDue): a tick stepped away from the network's readers leaves
// that one to them.
bool AnimationStepChangesNetwork(const CDtaSet& set, int taskType);

}  // namespace session
