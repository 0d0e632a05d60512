#pragma once

#include <memory>
#include <vector>

#include "estimation/SpsaWorkers.h"

class CDtaSet;
class CRunFeedback;
class CTrafficNetwork;

// The SPSA workers of one task: the task's own DTA set and copies of it that evaluate an
// iteration's objectives side by side, each on a thread of its own.
//
// A copy is a DTA set of its own over a network of its own, both loaded from the run's inputs (the
// network file, dtaParam.dat, paths.dat and the rest) with the seed the task's set drew, and then
// given the task's run parameters as they stand. The copies are loaded side by side when the first
// iteration asks for them and released with this object. A copy whose load is refused, or whose
// network differs from the task's (edits not saved to the file: saturation flows, the segments'
// traffic values, signal timing or the element counts), is not used; then the evaluations run on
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
  // What the SPSA loops read of the network and could differ from the file: unsaved edits.
  struct NetworkFingerprint;
  static NetworkFingerprint FingerprintOf(const CTrafficNetwork& network);
  // Loads one copy; false when it cannot serve (refused, cancelled, or another network).
  bool Load(Replica& replica, const NetworkFingerprint& expected) const;

  CDtaSet& set_;
  CRunFeedback* feedback_;
  int threads_;
  bool prepared_ = false;
  std::vector<std::unique_ptr<Replica>> replicas_;
};
