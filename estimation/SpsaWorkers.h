#pragma once

class CEstimationController;
class CRunFeedback;

// Where the SPSA loops find the sets that evaluate an iteration's objectives side by side: the
// run's own set (worker 0) and copies of it, each with components and a network of its own (a copy
// of the run's network as it is in memory), loaded from the run's other inputs and seeded alike.
// The session owns them; the controller only borrows them for one run.
//
// An evaluation depends only on the set's state at the run's start, the point and the evaluation's
// number (the random streams are seeded from it), so any worker gives the value the run's own set
// would give in its place.
class ISpsaWorkers {
 public:
  virtual ~ISpsaWorkers() = default;

  // Prepares the copies (once; a cancel or a copy that cannot be loaded leaves fewer) and gives
  // the number of workers, the run's own counted, at most `evaluations`: at least 1.
  virtual int Prepare(int evaluations) = 0;
  // Worker w's controller (0: the run's own).
  virtual CEstimationController& Controller(int w) = 0;
  // Worker w's components report to and stop on `feedback`; null gives them back the run's own.
  virtual void UseFeedback(int w, CRunFeedback* feedback) = 0;
};
