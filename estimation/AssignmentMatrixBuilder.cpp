#include "estimation/AssignmentMatrixBuilder.h"

#include <algorithm>
#include <cmath>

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
  const int t = departure_.GetStart().GetSecondsOfDay();
  IndexSensors(sensors);
  shares_.assign(static_cast<std::size_t>(sensors), 0.0);
  isTouched_.assign(static_cast<std::size_t>(sensors), 0);
  linkSeen_.assign(sensorsByLink_.size(), -1);
  walks_ = 0;
  touched_.clear();
  for (int j = 0; j < pairs; ++j) {
    const COdDemand::OdPair od = demand_->FindOdPair(static_cast<unsigned>(j));
    for (const NodePair& nodes : NodePairShares(*network_, od.first, od.second)) {
      paths_->SelectChoiceSet(nodes.origin, nodes.destination, t);
      AccumulatePair(nodes.destination, nodes.share);
    }
    for (int i : touched_) {
      const std::size_t s = static_cast<std::size_t>(i);
      if (shares_[s] > 0.0) matrix.Set(i, j, shares_[s]);
      shares_[s] = 0.0;
      isTouched_[s] = 0;
    }
    touched_.clear();
  }
  paths_->FreeChoiceSet();
}

void CAssignmentMatrixCalc::AccumulatePair(int destinationNode, double weight) {
  const std::vector<CPathCandidate>* set = paths_->GetChoiceSet();
  const CLinkTimeTable* times = paths_->GetLinkTimeTable();
  if (set == nullptr || set->empty() || times == nullptr || sensorsByLink_.empty()) return;
  const CDestinationPaths* destination = paths_->FindDestination(destinationNode);
  const std::vector<double> choiceShares = paths_->ComputeChoiceShares();
  const int a = departure_.GetStart().GetSecondsOfDay();
  const int b = departure_.GetEnd().GetSecondsOfDay();
  const int c = measurement_.GetStart().GetSecondsOfDay();
  const int e = measurement_.GetEnd().GetSecondsOfDay();
  const auto hasSensors = [&](int link) {
    return link >= 0 && static_cast<std::size_t>(link) < sensorsByLink_.size() &&
           !sensorsByLink_[static_cast<std::size_t>(link)].empty();
  };

  for (std::size_t j = 0; j < set->size(); ++j) {
    const CPathCandidate& candidate = (*set)[j];
    if (candidate.firstLink < 0 || candidate.pathIndex < 0) continue;
    CollectChain(destination, candidate.firstLink, candidate.pathIndex, chain_);
    std::size_t last = chain_.size();
    for (std::size_t n = chain_.size(); n-- > 0;)
      if (hasSensors(chain_[n].first)) {
        last = n;
        break;
      }
    if (last == chain_.size()) continue;

    // Each link is looked up at the time a departure at a (and at b) reaches it.
    termsStart_.clear();
    termsEnd_.clear();
    double reachedStart = a;
    double reachedEnd = b;
    const long long walk = ++walks_;
    for (std::size_t n = 0; n <= last; ++n) {
      const auto [link, key] = chain_[n];
      const double xs = times->GetActiveTravelTime(link, key, static_cast<int>(reachedStart), false);
      const double xe = times->GetActiveTravelTime(link, key, static_cast<int>(reachedEnd), false);
      termsStart_.push_back(xs);
      termsEnd_.push_back(xe);
      reachedStart += xs;
      reachedEnd += xe;
      if (!hasSensors(link)) continue;
      // A path meets a link once; a link met again is counted where it was met first.
      long long& seen = linkSeen_[static_cast<std::size_t>(link)];
      if (seen == walk) continue;
      seen = walk;
      for (const SensorPoint& point : sensorsByLink_[static_cast<std::size_t>(link)]) {
        const double first = TimeToPoint(termsStart_, n, point.fraction);
        if (first <= 0.0) continue;
        const double then = TimeToPoint(termsEnd_, n, point.fraction);
        if (then <= 0.0) continue;
        const int x1 = static_cast<int>(std::trunc(a + first));
        const int x2 = static_cast<int>(std::trunc(b + then));
        const std::size_t s = static_cast<std::size_t>(point.sensor);
        shares_[s] += CPathTable::OverlapFraction(c, e, x1, x2) * choiceShares[j] * weight;
        if (!isTouched_[s]) {
          isTouched_[s] = 1;
          touched_.push_back(point.sensor);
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
  return paths_->ComputeChoiceProbabilities(od.first, od.second, departure_.GetStart().GetSecondsOfDay(),
                                            departure_.GetEnd().GetSecondsOfDay(),
                                            measurement_.GetStart().GetSecondsOfDay(),
                                            measurement_.GetEnd().GetSecondsOfDay(), s->segment->GetLink()->id,
                                            s->GetRelativePositionInLink());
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
