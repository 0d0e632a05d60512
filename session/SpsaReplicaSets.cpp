#include "session/SpsaReplicaSets.h"

#include <algorithm>
#include <exception>
#include <new>
#include <thread>

#include "core/RunFeedback.h"
#include "dtainput/DtaParams.h"
#include "network/TrafficNetwork.h"
#include "platform/ThreadStart.h"
#include "session/DtaSet.h"

struct CSpsaReplicaSets::Replica {
  CTrafficNetwork network;
  CDtaSet set{network};
  // Where the copy reports outside its evaluations: nobody hears it (the task's set said the same),
  // and it stops with the task.
  CRunFeedback quiet;
  bool ready = false;
};

CSpsaReplicaSets::CSpsaReplicaSets(CDtaSet& set, CRunFeedback* feedback, int threads)
    : set_(set), feedback_(feedback), threads_(threads) {}

CSpsaReplicaSets::~CSpsaReplicaSets() = default;

bool CSpsaReplicaSets::Load(Replica& replica) const {
  replica.quiet.Follow(feedback_);
  try {
    // The network the task simulates, as it is in memory: the file may hold another one (edits
    // not saved), and reading it again would cost more than copying.
    replica.network.CopyContentsOf(set_.Network());
    CDtaSet& copy = replica.set;
    copy.NetworkPath = set_.NetworkPath;
    copy.DelLinkForPathSet = set_.DelLinkForPathSet;
    copy.MoePeriod = set_.MoePeriod;
    copy.Observations = set_.Observations;
    copy.SetSeed(set_.GetLastSeed());
    copy.LoadPathsAs(set_);
    if (!copy.PrepareDtaSystem(false, &replica.quiet) || !copy.DtaPrepared) return false;
    *copy.GetParams() = *set_.GetParams();
    return true;
  } catch (...) {
    // A copy that cannot be built (memory) only leaves the evaluations to fewer sets.
    return false;
  }
}

int CSpsaReplicaSets::Prepare(int evaluations) {
  if (!prepared_) {
    prepared_ = true;
    int threads = threads_ > 0 ? threads_ : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    threads = std::min(threads, evaluations);
    if (threads > 1 && set_.DtaPrepared && set_.GetParams() != nullptr) {
      std::vector<std::unique_ptr<Replica>> made;
      try {
        made.reserve(static_cast<std::size_t>(threads - 1));
        for (int i = 1; i < threads; ++i) made.push_back(std::make_unique<Replica>());
      } catch (const std::bad_alloc&) {
        // No room for more copies: those made so far serve.
      }
      {
        // The list has room for every loader before the first starts, so that no started loader
        // is ever left unjoined by a failed push.
        std::vector<std::thread> loaders;
        try {
          loaders.reserve(made.size());
        } catch (const std::bad_alloc&) {
          // No room to list them: every copy is made here.
        }
        std::size_t next = 0;
        for (; next < made.size() && loaders.size() < loaders.capacity(); ++next) {
          Replica& r = *made[next];
          std::thread loader = platform::StartThread([this, &r] { r.ready = Load(r); });
          if (!loader.joinable()) break;  // the system gives no more threads
          loaders.push_back(std::move(loader));
        }
        // The copies no thread took are made here, one after another, and come out the same.
        for (; next < made.size(); ++next) made[next]->ready = Load(*made[next]);
        for (std::thread& loader : loaders) loader.join();
      }
      for (auto& r : made)
        if (r->ready) replicas_.push_back(std::move(r));
    }
  }
  return 1 + static_cast<int>(std::min<std::size_t>(replicas_.size(), static_cast<std::size_t>(std::max(evaluations - 1, 0))));
}

CEstimationController& CSpsaReplicaSets::Controller(int w) {
  return w == 0 ? *set_.GetEstimationController() : *replicas_[static_cast<std::size_t>(w - 1)]->set.GetEstimationController();
}

void CSpsaReplicaSets::UseFeedback(int w, CRunFeedback* feedback) {
  if (w == 0) {
    set_.SetRunFeedback(feedback != nullptr ? feedback : feedback_);
    return;
  }
  Replica& r = *replicas_[static_cast<std::size_t>(w - 1)];
  r.set.SetRunFeedback(feedback != nullptr ? feedback : &r.quiet);
}
