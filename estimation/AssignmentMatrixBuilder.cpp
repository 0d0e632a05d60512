#include "estimation/AssignmentMatrixBuilder.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/RunFeedback.h"
#include "dtainput/OdDemand.h"
#include "network/Link.h"
#include "network/Sensor.h"
#include "network/Segment.h"
#include "network/TrafficNetwork.h"
#include "network/Zone.h"
#include "paths/DestinationPaths.h"
#include "paths/LinkTimeTable.h"
#include "paths/PathTable.h"

namespace {

// Where the trips of a zone pair start and end, as the packet generator draws them: one u in
// [0, 1) for each trip picks both nodes, the one at trunc((count - 1) u + 0.5) of each zone's node
// list. So the first node of one zone goes with the first of the other, and the share of a node
// pair is the length of the stretch of u that picks both. Empty when a zone is missing or has no
// nodes.
struct NodePair {
  int origin = -1;
  int destination = -1;
  double share = 0.0;
};

std::vector<NodePair> NodePairShares(const CTrafficNetwork& network, int originZone, int destinationZone) {
  std::vector<NodePair> pairs;
  const CZone* origin = network.FindZone(originZone);
  const CZone* destination = network.FindZone(destinationZone);
  if (origin == nullptr || destination == nullptr || origin->nodes.empty() || destination->nodes.empty())
    return pairs;
  // The node a draw u picks, and the u at which the pick moves on to the next node.
  const auto pick = [](const CZone& zone, double u) {
    const double last = static_cast<double>(zone.nodes.size()) - 1.0;
    return std::min(static_cast<std::size_t>(last * u + 0.5), zone.nodes.size() - 1);
  };
  const auto nextBreak = [](const CZone& zone, std::size_t i) {
    const double last = static_cast<double>(zone.nodes.size()) - 1.0;
    return last > 0.0 && i + 1 < zone.nodes.size() ? (static_cast<double>(i) + 0.5) / last : 1.0;
  };
  double u = 0.0;
  while (u < 1.0) {
    const std::size_t i = pick(*origin, u);
    const std::size_t k = pick(*destination, u);
    const double next = std::min(nextBreak(*origin, i), nextBreak(*destination, k));
    const CNodeRef& o = origin->nodes[i];
    const CNodeRef& d = destination->nodes[k];
    if (o && d && next > u) pairs.push_back({o->id, d->id, next - u});
    u = next > u ? next : 1.0;
  }
  return pairs;
}

// The links of path k of l towards the destination, each with the link it heads for (-1 for the
// last one), as the path table walks them for its travel time to a point: just (l, -1) when the
// pairs give nothing.
void CollectChain(const CDestinationPaths* paths, int l, int k, std::vector<std::pair<int, int>>& chain) {
  chain.clear();
  if (paths != nullptr) {
    const std::size_t limit = paths->GetPairCount() + 1;
    int link = l;
    int kk = k;
    while (chain.size() <= limit) {
      const CPathPair* p = paths->FindPair(link, kk);
      if (p == nullptr) break;
      chain.emplace_back(link, p->nextLink);
      if (p->nextPath >= 1) {
        link = p->nextLink;
        kk = p->nextPath - 1;
        continue;
      }
      if (p->nextLink >= 0) chain.emplace_back(p->nextLink, -1);
      break;
    }
  }
  if (chain.empty()) chain.emplace_back(l, -1);
}

// Time from the start of the path to the point `fraction` of the link at `index`: the link times
// before it and its own share, summed from the point backwards as the path table sums them.
double TimeToPoint(const std::vector<double>& terms, std::size_t index, double fraction) {
  double sum = terms[index] * fraction;
  for (std::size_t i = index; i-- > 0;) sum = terms[i] + sum;
  return sum;
}

}  // namespace

// ---- CAssignmentMatrixCalc ----

CAssignmentMatrixCalc::CAssignmentMatrixCalc(const CTimeInterval& measurement, const CTimeInterval& departure)
    : measurement_(measurement),
      departure_(departure),
      departureStart_(departure.GetStart().GetSecondsOfDay()),
      departureEnd_(departure.GetEnd().GetSecondsOfDay()),
      measurementStart_(measurement.GetStart().GetSecondsOfDay()),
      measurementEnd_(measurement.GetEnd().GetSecondsOfDay()) {}

void CAssignmentMatrixCalc::IndexSensors(int sensors) {
  sensorsByLink_.clear();
  if (network_ == nullptr) return;
  for (int i = 0; i < sensors; ++i) {
    const CSensor* sensor = network_->FindSensor(i);
    if (sensor == nullptr || !sensor->segment) continue;
    const CLinkRef link = sensor->segment->GetLink();
    if (!link || link->id < 0) continue;
    const std::size_t l = static_cast<std::size_t>(link->id);
    if (sensorsByLink_.size() <= l) sensorsByLink_.resize(l + 1);
    sensorsByLink_[l].push_back({i, sensor->GetRelativePositionInLink()});
  }
}

void CAssignmentMatrixCalc::FillMatrix(CIterableSparseMatrix& matrix, int pairs, int sensors) {
  matrix.Clear();
  matrix.Resize(sensors, pairs);
  if (paths_ == nullptr || demand_ == nullptr || network_ == nullptr || pairs <= 0 || sensors <= 0) return;
  const int t = departureStart_;
  IndexSensors(sensors);

  // The node pairs of every OD pair, taken destination by destination: a destination's path travel
  // times are worked out once for all its origins.
  struct Task {
    int pair;
    int part;  // the node pair's place among its OD pair's
    NodePair nodes;
  };
  std::vector<Task> tasks;
  for (int j = 0; j < pairs; ++j) {
    const COdDemand::OdPair od = demand_->FindOdPair(static_cast<unsigned>(j));
    int part = 0;
    for (const NodePair& nodes : NodePairShares(*network_, od.first, od.second)) tasks.push_back({j, part++, nodes});
  }
  std::stable_sort(tasks.begin(), tasks.end(),
                   [](const Task& a, const Task& b) { return a.nodes.destination < b.nodes.destination; });
  std::vector<std::size_t> groups;  // where each destination's tasks begin
  for (std::size_t n = 0; n < tasks.size(); ++n)
    if (n == 0 || tasks[n].nodes.destination != tasks[n - 1].nodes.destination) groups.push_back(n);
  groups.push_back(tasks.size());

  struct Share {
    int pair;
    int sensor;
    int part;
    double value;
  };
  std::vector<std::vector<Share>> found(groups.size() - 1);
  tbb::enumerable_thread_specific<Scratch> scratches([&] {
    Scratch scratch;
    scratch.shares.assign(static_cast<std::size_t>(sensors), 0.0);
    scratch.isTouched.assign(static_cast<std::size_t>(sensors), 0);
    scratch.linkSeen.assign(sensorsByLink_.size(), -1);
    return scratch;
  });
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, found.size(), 1), [&](const tbb::blocked_range<std::size_t>& r) {
    Scratch& scratch = scratches.local();
    for (std::size_t g = r.begin(); g != r.end(); ++g) {
      // A cancelled run's matrix is dropped: the destinations not begun are skipped.
      if (ShouldStop(paths_->GetRunFeedback())) return;
      for (std::size_t n = groups[g]; n < groups[g + 1]; ++n) {
        const Task& task = tasks[n];
        const std::unique_ptr<std::vector<CPathCandidate>> set =
            paths_->BuildChoiceSet(task.nodes.origin, task.nodes.destination, t);
        if (!set || set->empty()) continue;
        AccumulatePair(scratch, *set, paths_->ComputeChoiceShares(*set), task.nodes.destination, task.nodes.share);
        for (int i : scratch.touched) {
          const std::size_t s = static_cast<std::size_t>(i);
          found[g].push_back({task.pair, i, task.part, scratch.shares[s]});
          scratch.shares[s] = 0.0;
          scratch.isTouched[s] = 0;
        }
        scratch.touched.clear();
      }
    }
  });
  paths_->FreeChoiceSet();

  // A pair's shares through a sensor, summed over its node pairs in their order.
  std::vector<Share> all;
  for (const std::vector<Share>& group : found) all.insert(all.end(), group.begin(), group.end());
  std::sort(all.begin(), all.end(), [](const Share& a, const Share& b) {
    return a.pair != b.pair ? a.pair < b.pair : a.sensor != b.sensor ? a.sensor < b.sensor : a.part < b.part;
  });
  for (std::size_t n = 0; n < all.size();) {
    double sum = 0.0;
    std::size_t m = n;
    for (; m < all.size() && all[m].pair == all[n].pair && all[m].sensor == all[n].sensor; ++m) sum += all[m].value;
    if (sum > 0.0) matrix.Set(all[n].sensor, all[n].pair, sum);
    n = m;
  }
}

void CAssignmentMatrixCalc::AccumulatePair(Scratch& scratch, const std::vector<CPathCandidate>& set,
                                           const std::vector<double>& choiceShares, int destinationNode,
                                           double weight) const {
  const CLinkTimeTable* times = paths_->GetLinkTimeTable();
  if (times == nullptr || sensorsByLink_.empty()) return;
  const CDestinationPaths* destination = paths_->FindDestination(destinationNode);
  const int a = departureStart_;
  const int b = departureEnd_;
  const int c = measurementStart_;
  const int e = measurementEnd_;
  const auto hasSensors = [&](int link) {
    return link >= 0 && static_cast<std::size_t>(link) < sensorsByLink_.size() &&
           !sensorsByLink_[static_cast<std::size_t>(link)].empty();
  };

  for (std::size_t j = 0; j < set.size(); ++j) {
    const CPathCandidate& candidate = set[j];
    if (candidate.firstLink < 0 || candidate.pathIndex < 0) continue;
    std::vector<std::pair<int, int>>& chain = scratch.chain;
    CollectChain(destination, candidate.firstLink, candidate.pathIndex, chain);
    std::size_t last = chain.size();
    for (std::size_t n = chain.size(); n-- > 0;)
      if (hasSensors(chain[n].first)) {
        last = n;
        break;
      }
    if (last == chain.size()) continue;

    // Each link is looked up at the time a departure at a (and at b) reaches it.
    scratch.termsStart.clear();
    scratch.termsEnd.clear();
    double reachedStart = a;
    double reachedEnd = b;
    const long long walk = ++scratch.walks;
    for (std::size_t n = 0; n <= last; ++n) {
      const auto [link, key] = chain[n];
      const double xs = times->GetActiveTravelTime(link, key, static_cast<int>(reachedStart), false);
      const double xe = times->GetActiveTravelTime(link, key, static_cast<int>(reachedEnd), false);
      scratch.termsStart.push_back(xs);
      scratch.termsEnd.push_back(xe);
      reachedStart += xs;
      reachedEnd += xe;
      if (!hasSensors(link)) continue;
      // A path meets a link once; a link met again is counted where it was met first.
      long long& seen = scratch.linkSeen[static_cast<std::size_t>(link)];
      if (seen == walk) continue;
      seen = walk;
      for (const SensorPoint& point : sensorsByLink_[static_cast<std::size_t>(link)]) {
        const double first = TimeToPoint(scratch.termsStart, n, point.fraction);
        if (first <= 0.0) continue;
        const double then = TimeToPoint(scratch.termsEnd, n, point.fraction);
        if (then <= 0.0) continue;
        const int x1 = static_cast<int>(std::trunc(a + first));
        const int x2 = static_cast<int>(std::trunc(b + then));
        const std::size_t s = static_cast<std::size_t>(point.sensor);
        scratch.shares[s] += CPathTable::OverlapFraction(c, e, x1, x2) * choiceShares[j] * weight;
        if (!scratch.isTouched[s]) {
          scratch.isTouched[s] = 1;
          scratch.touched.push_back(point.sensor);
        }
      }
    }
  }
}

double CAssignmentMatrixCalc::ComputeEntry(int pair, int sensor) {
  if (paths_ == nullptr || demand_ == nullptr || network_ == nullptr) return 0.0;
  const COdDemand::OdPair od = demand_->FindOdPair(static_cast<unsigned>(pair));
  const CSensor* s = network_->FindSensor(sensor);
  if (s == nullptr || !s->segment || !s->segment->GetLink()) return 0.0;
  return paths_->ComputeChoiceProbabilities(od.first, od.second, departureStart_, departureEnd_, measurementStart_,
                                            measurementEnd_, s->segment->GetLink()->id, s->GetRelativePositionInLink());
}

// ---- CAssignmentMatrixBuilder ----

void CAssignmentMatrixBuilder::SetInputs(CTrafficNetwork* network, CPathTable* paths, CPacketStore* store,
                                         CFlowSeries* sensorFlows, COdIntervalTable::RecordList* odRecords,
                                         COdDemand* demand) {
  network_ = network;
  paths_ = paths;
  store_ = store;
  sensorFlows_ = sensorFlows;
  odRecords_ = odRecords;
  demand_ = demand;
}

void CAssignmentMatrixBuilder::BuildAssignmentMatrix(const CTimeInterval& measurement,
                                                     const CTimeInterval& departure, int pairs, int sensors,
                                                     CIterableSparseMatrix& matrix) {
  CAssignmentMatrixCalc calc(measurement, departure);
  calc.SetInputs(paths_, demand_, network_);
  matrix.Clear();
  matrix.Resize(sensors, pairs);
  calc.FillMatrix(matrix, pairs, sensors);
}
