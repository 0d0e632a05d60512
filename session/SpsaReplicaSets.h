#pragma once

#include <memory>
#include <vector>

#include "estimation/SpsaWorkers.h"

class CDtaSet;
class CRunFeedback;

// The SPSA workers of one task: the task's own DTA set and copies of it that evaluate an
// iteration's objectives side by side, each on a thread of its own.
//
// A copy is a DTA set of its own over a network of its own. The network is a copy of the task's
// network as it stands in memory (CTrafficNetwork::CopyContentsOf), edits not saved included, so
// that every evaluation simulates the one network the document shows, saved or not. The set is
// loaded from the run's other inputs (dtaParam.dat, the demand, paths.dat and the rest) with the
// seed the task's set drew, takes the observations typed in on the document and the grade/length
// PCE table of the network it copies, and is then given the task's run parameters as they stand.
// The copies are made side by side when the first iteration asks for them, on threads of their
// own (where the system gives none, on the calling thread, one after another), and released with
// this object. A copy whose load is refused or cancelled is not used; then the evaluations run on
// fewer sets, one after another at worst, with the same results.
//
// Memory: each copy holds what the task's set holds (network, path sets, packets, MOE tables).
class CSpsaReplicaSets final : public ISpsaWorkers {
 public:
  // `threads`: the most sets evaluating at once, the task's own counted; 0: one per core.
  // `feedback` is the task's (may be null); the copies stop with it while they load.
  CSpsaReplicaSets(CDtaSet& set, CRunFeedback* feedback, int threads);
  ~CSpsaReplicaSets() override;
  CSpsaReplicaSets(const CSpsaReplicaSets&) = delete;
  CSpsaReplicaSets& operator=(const CSpsaReplicaSets&) = delete;

  int Prepare(int evaluations) override;
  CEstimationController& Controller(int w) override;
  void UseFeedback(int w, CRunFeedback* feedback) override;

 private:
  struct Replica;
  // Makes one copy; false when it cannot serve (refused, cancelled, out of memory).
  bool Load(Replica& replica) const;

  CDtaSet& set_;
  CRunFeedback* feedback_;
  int threads_;
  bool prepared_ = false;
  std::vector<std::unique_ptr<Replica>> replicas_;
};
