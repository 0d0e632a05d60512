#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/MemoryReserve.h"
#include "supply/SimulationPicture.h"

// The animation's simulation, ahead of the view on a thread of its own. One advance of a city's
// simulation and the redraw of its window together take longer than the view's 60 ms tick; so
// the worker steps the simulation and takes a picture of each state it reaches
// (CSimulationPicture), and the view's tick takes the pictures one by one, in order, and draws
// them: the same states in the same order as stepping on the tick would show, and a tick never
// waits for the simulation. The worker keeps at most `lead` pictures ahead.
//
// While the worker runs it owns the DTA set; the view draws from the pictures and the network.
// The worker changes no element of the network the view reads: what it writes there is the
// lane groups' signal state of the window (CLaneGroup::windowCapacity, greenRatio and signalPhase,
// the signal step's) and two of the network's revision numbers, both atomics, which the signal
// step moves (CTrafficNetwork::TouchDetails): revision_ (GetRevision) and drawnDetailsRevision_
// (GetDrawnDetailsRevision); the structure revision and the change log stay. The GUI thread reads
// none of the signal state nor anything derived from it while the worker runs (the network file
// and Webster's timing read them only inside an edit, which stops the worker); it does read
// both revision numbers whenever it compares what it holds with the network (the view's picture
// of the network keys on both).
// Of the DTA set and the network, the GUI thread reads while the worker runs only what the worker
// never writes, and writes only what it never reads. Save and Save As plan and ask before they
// pass the edit gate (the CDocumentEdit their request's beginChange makes, which stops the
// worker): they set the run parameters' NetworkFile and read the set's NetworkPath and typed
// observations, the owner of the files beside the network (CDtaSet::Files), the elements' ids and
// the numbering the save will give them (also on the plan's thread for the speed file), the nodes,
// links, segments and signal controllers (the signal.txt the save would write), every file beside
// the network, and they ask every question; none of it is the lane groups' signal state (under
// ThreadSanitizer a read of it there is reported: SaveBesideTheAnimation.AReadOfTheSignalStateIsReported
// in test_session). The worker reads a few switches and lengths of the run parameters, such as
// AllowEnrouteChoice and OdInterval, and copies none whole.
// A step that would change the network (an incident that splits a segment, pieces that rejoin) is
// left to the thread that started the runner, where the network's readers are: the worker stops
// before it, and the next TakeNext after the pictures already made makes that step there and
// starts the worker again. Stop waits for the step under way; pictures not taken yet stay for the
// next Start, so that a pause and a start show every state. Where the system gives no thread for
// the worker, the owner's thread makes every step, one in each TakeNext: the same pictures in the
// same order, each a tick later.
//
// A picture holds pointers into the network taken at its revision (supply/SimulationPicture.h);
// the simulation holds pointers into it as long as it follows the network: an edit it does not
// follow releases it with its pictures (CDocumentEdit, app/DocumentEdit.h) once the edit is made.
class CAnimationRunner {
 public:
  enum class StepResult {
    kMore,
    kEnded,       // the picture is the run's last one: the worker stops
    kNeedsOwner,  // (away from the owner's thread only) nothing was done: the owner makes this step
  };
  // One step: advances the simulation and fills the picture of the state reached (`previous` is
  // the last picture taken before it, to share what did not change). `onOwnerThread`: the step
  // runs on the thread that started the runner and may not answer kNeedsOwner.
  using Step = std::function<StepResult(CSimulationPicture& picture, const CSimulationPicture* previous,
                                        bool onOwnerThread)>;

  explicit CAnimationRunner(std::size_t lead = 3) : lead_(lead) {}
  ~CAnimationRunner() { Stop(); }
  CAnimationRunner(const CAnimationRunner&) = delete;
  CAnimationRunner& operator=(const CAnimationRunner&) = delete;

  // Starts the worker (nothing while it runs, or once the last picture of the run was made).
  void Start(Step step);
  // Stops the worker after its step under way and waits for it.
  void Stop();
  // Forgets the pictures not taken yet (the simulation they show is gone).
  void Clear();
  bool IsRunning() const { return worker_.joinable() || ownerSteps_; }

  // The next picture in order, or null when the worker has not reached it yet. Owner's thread only:
  // it makes the step the worker left to it. A step that threw (the system refusing memory) ends
  // the run: its exception comes out of the TakeNext that would have given its picture, on the
  // owner's thread, after every picture made before it; the room kept aside while the worker ran
  // is back by then, for the owner to let the simulation go and say why.
  std::shared_ptr<const CSimulationPicture> TakeNext();
  // Blocks until the next picture is ready or the worker has stopped; true when TakeNext gives one.
  bool WaitForNext();

 private:
  void Run();
  // Starts the worker, or leaves the steps to the owner's thread when there is no thread for it.
  void StartWorker();

  std::size_t lead_;
  Step step_;  // used by the worker while it runs, by the owner's thread while it does not
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<const CSimulationPicture>> ready_;
  std::shared_ptr<const CSimulationPicture> last_;  // the last one made, shared with the next
  bool stop_ = false;
  bool ended_ = false;  // the run's last picture was made
  bool handOver_ = false;  // the worker stopped at a step it left to the owner's thread
  bool ownerSteps_ = false;  // no worker to be had: the owner's thread steps (owner's thread only)
  std::exception_ptr error_;  // what the worker's step threw, until TakeNext passes it on
  // Taken at each Start, given back when a step throws (platform/MemoryReserve.h).
  std::optional<platform::CMemoryReserve> room_;
};
