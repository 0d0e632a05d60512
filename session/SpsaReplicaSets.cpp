#include "session/SpsaReplicaSets.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "core/RunFeedback.h"
#include "dtainput/DtaParams.h"
#include "netfiles/NetworkFileReader.h"
#include "network/Segment.h"
#include "network/SignalController.h"
#include "network/TrafficNetwork.h"
#include "session/DtaSet.h"

// What the SPSA loops read of the network and the task's set could have changed unsaved.
struct CSpsaReplicaSets::NetworkFingerprint {
  int links = 0;
  int segments = 0;
  int laneGroups = 0;
  std::vector<double> saturationFlows;
  // The segments' own traffic values, which a calibration that leaves the speed-density values
  // alone simulates with.
  std::vector<CSegmentTrafficAttr> segmentValues;
  std::vector<double> timing;
  // An edit of PCE系数设定 not yet saved.
  std::vector<int> pceKeys;
  CGradeLengthPceTable pce;
  bool operator==(const NetworkFingerprint&) const = default;
};

CSpsaReplicaSets::NetworkFingerprint CSpsaReplicaSets::FingerprintOf(const CTrafficNetwork& network) {
  NetworkFingerprint f;
  f.links = network.GetLinkCount();
  f.segments = network.GetSegmentCount();
  f.laneGroups = network.GetLaneGroupCount();
  network.GetSaturationFlows(f.saturationFlows);
  f.segmentValues.reserve(network.Segments().size());
  for (const CSegment& s : network.Segments()) f.segmentValues.push_back(s.trafficAttr);
  f.pceKeys = network.GetPceColumnKeys();
  f.pce = network.GetGradeLengthPceTable();
  // Read from the plans themselves: the network's own collection would rebuild the parameter
  // index a running optimisation applies its vectors through.
  std::vector<double> greens, offsets, maxGreens, minGreens;
  for (const CSignalController& c : network.SignalControllers()) {
    c.CollectTimingParameters(greens, offsets, maxGreens, minGreens);
    f.timing.push_back(c.id);
    f.timing.insert(f.timing.end(), greens.begin(), greens.end());
    f.timing.insert(f.timing.end(), offsets.begin(), offsets.end());
  }
  return f;
}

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

bool CSpsaReplicaSets::Load(Replica& replica, const NetworkFingerprint& expected) const {
  replica.quiet.Follow(feedback_);
  try {
    if (!ReadNetworkFile(replica.network, set_.NetworkPath).opened) return false;
    CDtaSet& copy = replica.set;
    copy.NetworkPath = set_.NetworkPath;
    copy.DelLinkForPathSet = set_.DelLinkForPathSet;
    copy.MoePeriod = set_.MoePeriod;
    copy.SetSeed(set_.GetLastSeed());
    copy.LoadPathsAs(set_);
    if (!copy.PrepareDtaSystem(false, &replica.quiet) || !copy.DtaPrepared) return false;
    *copy.GetParams() = *set_.GetParams();
    return FingerprintOf(replica.network) == expected;
  } catch (const std::exception&) {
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
      std::vector<std::unique_ptr<Replica>> loaded;
      for (int i = 1; i < threads; ++i) loaded.push_back(std::make_unique<Replica>());
      const NetworkFingerprint expected = FingerprintOf(set_.Network());
      std::vector<std::thread> loaders;
      for (auto& r : loaded) loaders.emplace_back([this, &r, &expected] { r->ready = Load(*r, expected); });
      for (std::thread& t : loaders) t.join();
      for (auto& r : loaded)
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
