#include "estimation/AssignmentMatrixBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>

#include "core/ParallelBlocks.h"
#include "core/PerThread.h"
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
#include "paths/RoutingGraph.h"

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

// A path time the path table gives for a path that cannot be followed to its end.
constexpr double kAbsentTime = -1.0;
constexpr int kRoadClassTwo = 2;

}  // namespace

// The working buffers of one thread.
struct CAssignmentMatrixCalc::Scratch {
  // Per departure interval: the sums per sensor id for the node pair under way, the sensor ids with
  // a sum in the order first reached, and what the node pairs of the group gave.
  std::vector<std::vector<double>> sums;
  std::vector<std::vector<int>> touched;
  std::vector<std::vector<char>> isTouched;
  std::vector<Share> found;  // the matrix's
  std::vector<std::vector<std::pair<int, double>>> flows;  // per later interval: (sensor, flow)
  // The choice set of the node pair under way and its shares per departure interval.
  std::vector<CPathCandidate> set;
  std::vector<std::vector<double>> shares;
  // Per flat pair index of the destination under way: the stamp of the destination when worked out
  // (a negative stamp while on the walk), per time the path's time, and the span of its sensor
  // times in `times`.
  const CDestinationPaths* destination = nullptr;
  int destinationNode = -1;
  long long stamp = 0;
  std::vector<std::vector<long long>> timeStamp;  // [time][pair]
  std::vector<std::vector<double>> pathTime;
  // Constant link times: per pair (flat index) the stamp, the span of its sensor times in `times`
  // and its path's time, side by side.
  struct PairMemo {
    long long stamp = 0;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    double time = 0.0;
  };
  std::vector<PairMemo> memo;
  std::vector<std::pair<int, double>> times;  // (sensor point, time from the path's start)
  std::vector<std::pair<std::size_t, int>> walk;  // (pair, its link)
  // A path walked link by link: its links with their keys, and per walk the link times.
  std::vector<std::pair<int, int>> chain;
  std::vector<std::vector<double>> terms;
  std::vector<double> pointTimes;  // per walk, at the sensor point under way
  std::vector<int> arrivals;       // per walk, whole seconds
  std::vector<long long> linkSeen;
  long long walks = 0;
};

CAssignmentMatrixCalc::CAssignmentMatrixCalc(const CTimeInterval& measurement, const CTimeInterval& departure)
    : CAssignmentMatrixCalc(measurement, std::vector<CTimeInterval>{departure}) {}

CAssignmentMatrixCalc::CAssignmentMatrixCalc(const CTimeInterval& measurement,
                                             const std::vector<CTimeInterval>& departures)
    : measurement_(measurement),
      measurementStart_(measurement.GetStart().GetSecondsOfDay()),
      measurementEnd_(measurement.GetEnd().GetSecondsOfDay()) {
  for (const CTimeInterval& d : departures) {
    Departure departure;
    departure.start = d.GetStart().GetSecondsOfDay();
    departure.end = d.GetEnd().GetSecondsOfDay();
    departures_.push_back(departure);
    walkStarts_.push_back(departure.start);
    walkStarts_.push_back(departure.end);
  }
  std::sort(walkStarts_.begin(), walkStarts_.end());
  walkStarts_.erase(std::unique(walkStarts_.begin(), walkStarts_.end()), walkStarts_.end());
  const auto walkOf = [&](int t) {
    return static_cast<int>(std::lower_bound(walkStarts_.begin(), walkStarts_.end(), t) - walkStarts_.begin());
  };
  for (Departure& d : departures_) {
    d.startWalk = walkOf(d.start);
    d.endWalk = walkOf(d.end);
  }
}

CAssignmentMatrixCalc::~CAssignmentMatrixCalc() = default;

void CAssignmentMatrixCalc::IndexSensors(int sensors) {
  std::vector<std::vector<SensorPoint>> byLink;
  if (network_ != nullptr) {
    int i = 0;
    for (const CSensor& sensor : network_->Sensors()) {
      if (i >= sensors) break;
      const int row = i++;
      if (!sensor.segment) continue;
      const CLinkRef link = sensor.segment->GetLink();
      if (!link || link->id < 0) continue;
      const std::size_t l = static_cast<std::size_t>(link->id);
      if (byLink.size() <= l) byLink.resize(l + 1);
      byLink[l].push_back({row, sensor.GetRelativePositionInLink()});
    }
  }
  pointStart_.assign(byLink.size() + 1, 0);
  points_.clear();
  pointLink_.clear();
  for (std::size_t l = 0; l < byLink.size(); ++l) {
    pointStart_[l] = points_.size();
    for (const SensorPoint& point : byLink[l]) {
      points_.push_back(point);
      pointLink_.push_back(static_cast<int>(l));
    }
  }
  pointStart_[byLink.size()] = points_.size();
}

bool CAssignmentMatrixCalc::PrepareConstantTimes() {
  constant_ = false;
  slotStart_.clear();
  slots_.clear();
  const CLinkTimeTable* times = paths_->GetLinkTimeTable();
  const CRoutingGraph* graph = paths_->GetRoutingGraph();
  if (times == nullptr || graph == nullptr || walkStarts_.empty() || !times->HasTimeInvariantLookups(walkStarts_.front()))
    return false;
  const int at = walkStarts_.front();
  const auto& links = graph->Links();
  slotStart_.assign(links.size() + 1, 0);
  placeAtStart_.assign(links.size(), 0);
  for (std::size_t l = 0; l < links.size(); ++l) {
    slotStart_[l] = slots_.size();
    const int down = links[l].downstreamNode;
    if (down >= 0)
      for (int key : graph->Nodes()[static_cast<std::size_t>(down)].outgoing) {
        if (key >= 0 && static_cast<std::size_t>(key) < links.size())
          placeAtStart_[static_cast<std::size_t>(key)] = static_cast<int>(slots_.size() - slotStart_[l]);
        slots_.push_back({key, 0.0});
      }
    slots_.push_back({-1, 0.0});
  }
  slotStart_[links.size()] = slots_.size();
  for (std::size_t l = 0; l < links.size(); ++l)
    for (std::size_t slot = slotStart_[l]; slot < slotStart_[l + 1]; ++slot) {
      const double x = times->GetActiveTravelTime(static_cast<int>(l), slots_[slot].key, at, false);
      // Walks only move on in time when no link takes negative time; then every lookup lies in
      // the span the table answers alike.
      if (!(x >= 0.0) || !std::isfinite(x)) {
        slots_.clear();
        return false;
      }
      slots_[slot].time = x;
    }
  constant_ = true;
  return true;
}

double CAssignmentMatrixCalc::ConstantTime(int link, int key) const {
  if (link >= 0 && static_cast<std::size_t>(link) + 1 < slotStart_.size()) {
    const std::size_t first = slotStart_[static_cast<std::size_t>(link)];
    const std::size_t end = slotStart_[static_cast<std::size_t>(link) + 1];
    if (key == -1) return slots_[end - 1].time;
    if (key >= 0 && static_cast<std::size_t>(key) < placeAtStart_.size()) {
      const std::size_t slot = first + static_cast<std::size_t>(placeAtStart_[static_cast<std::size_t>(key)]);
      if (slot + 1 < end && slots_[slot].key == key) return slots_[slot].time;
    }
  }
  // A key that is no downstream link of the link's end (sets that do not fit the graph).
  return paths_->GetLinkTimeTable()->GetActiveTravelTime(link, key, walkStarts_.front(), false);
}

void CAssignmentMatrixCalc::FillMatrix(CIterableSparseMatrix& matrix, int pairs, int sensors) {
  std::vector<std::vector<double>> flows;
  FillMatrices(matrix, {}, flows, pairs, sensors);
}

void CAssignmentMatrixCalc::FillMatrices(CIterableSparseMatrix& matrix, const std::vector<const std::vector<double>*>& od,
                                         std::vector<std::vector<double>>& flows, int pairs, int sensors) {
  matrix.Clear();
  matrix.Resize(sensors, pairs);
  const std::size_t later = departures_.empty() ? 0 : departures_.size() - 1;
  flows.assign(later, std::vector<double>(static_cast<std::size_t>(std::max(sensors, 0)), 0.0));
  if (paths_ == nullptr || demand_ == nullptr || network_ == nullptr || pairs <= 0 || sensors <= 0 ||
      departures_.empty() || paths_->GetRoutingGraph() == nullptr || paths_->GetLinkTimeTable() == nullptr)
    return;
  // The intervals worked out: the matrix's, and every later one with some OD.
  active_.assign(departures_.size(), 0);
  active_[0] = 1;
  for (std::size_t k = 1; k < departures_.size(); ++k) {
    const std::vector<double>* x = k - 1 < od.size() ? od[k - 1] : nullptr;
    active_[k] = x != nullptr && std::any_of(x->begin(), x->end(), [](double v) { return v != 0.0; });
  }
  IndexSensors(sensors);
  hasClass2_ = false;
  for (const CRoutingLink& link : paths_->GetRoutingGraph()->Links()) hasClass2_ = hasClass2_ || link.roadClass == kRoadClassTwo;
  PrepareConstantTimes();

  // The node pairs of every OD pair, taken destination by destination: a destination's paths are
  // worked out once for all its origins.
  struct Task {
    int pair;
    int part;
    NodePair nodes;
  };
  std::vector<Task> tasks;
  for (int j = 0; j < pairs; ++j) {
    const COdDemand::OdPair odPair = demand_->FindOdPair(static_cast<unsigned>(j));
    int part = 0;
    for (const NodePair& nodes : NodePairShares(*network_, odPair.first, odPair.second)) tasks.push_back({j, part++, nodes});
  }
  std::stable_sort(tasks.begin(), tasks.end(),
                   [](const Task& a, const Task& b) { return a.nodes.destination < b.nodes.destination; });
  std::vector<std::size_t> groups;  // where each destination's tasks begin
  for (std::size_t n = 0; n < tasks.size(); ++n)
    if (n == 0 || tasks[n].nodes.destination != tasks[n - 1].nodes.destination) groups.push_back(n);
  groups.push_back(tasks.size());

  const std::size_t intervals = departures_.size();
  const std::size_t walkCount = walkStarts_.size();
  struct Found {
    std::vector<Share> shares;
    std::vector<std::vector<std::pair<int, double>>> flows;
  };
  std::vector<Found> found(groups.size() - 1);
  parallel_blocks::PerThread<Scratch> scratches([&] {
    Scratch scratch;
    scratch.sums.assign(intervals, std::vector<double>(static_cast<std::size_t>(sensors), 0.0));
    scratch.touched.assign(intervals, {});
    scratch.isTouched.assign(intervals, std::vector<char>(static_cast<std::size_t>(sensors), 0));
    scratch.shares.assign(intervals, {});
    scratch.pathTime.assign(intervals, {});
    scratch.timeStamp.assign(intervals, {});
    scratch.terms.assign(walkCount, {});
    scratch.pointTimes.assign(walkCount, 0.0);
    scratch.arrivals.assign(walkCount, 0);
    scratch.linkSeen.assign(pointStart_.size(), -1);
    return scratch;
  });
  parallel_blocks::ForEachRange(found.size(), 1, [&](std::size_t begin, std::size_t end) {
    Scratch& scratch = scratches.Local();
    for (std::size_t g = begin; g != end; ++g) {
      Found& out = found[g];
      out.flows.resize(intervals);
      // A cancelled run's matrices are dropped: the destinations not begun are skipped.
      if (ShouldStop(paths_->GetRunFeedback())) return;
      for (std::size_t n = groups[g]; n < groups[g + 1]; ++n) {
        const Task& task = tasks[n];
        AccumulateNodePair(scratch, task.nodes.origin, task.nodes.destination, task.nodes.share);
        for (std::size_t k = 0; k < intervals; ++k) {
          const std::vector<double>* x = k == 0 ? nullptr : od[k - 1];
          for (int i : scratch.touched[k]) {
            const std::size_t s = static_cast<std::size_t>(i);
            const double value = scratch.sums[k][s];
            if (k == 0) {
              out.shares.push_back({task.pair, i, task.part, value});
            } else if (value > 0.0 && static_cast<std::size_t>(task.pair) < x->size()) {
              out.flows[k].emplace_back(i, value * (*x)[static_cast<std::size_t>(task.pair)]);
            }
            scratch.sums[k][s] = 0.0;
            scratch.isTouched[k][s] = 0;
          }
          scratch.touched[k].clear();
        }
      }
    }
  });

  // The later intervals' flows, destination by destination (the same sums on any number of
  // threads).
  for (std::size_t k = 1; k < intervals; ++k)
    for (Found& group : found)
      for (const auto& [sensor, flow] : group.flows[k]) flows[k - 1][static_cast<std::size_t>(sensor)] += flow;

  // A pair's shares through a sensor, summed over its node pairs in their order: the shares sorted
  // by pair (counted out), then within a pair by sensor and node pair.
  std::vector<std::size_t> start(static_cast<std::size_t>(pairs) + 1, 0);
  std::size_t count = 0;
  for (const Found& group : found)
    for (const Share& share : group.shares) {
      ++start[static_cast<std::size_t>(share.pair) + 1];
      ++count;
    }
  for (std::size_t j = 0; j < static_cast<std::size_t>(pairs); ++j) start[j + 1] += start[j];
  std::vector<Share> all(count);
  std::vector<std::size_t> fill(start.begin(), start.end() - 1);
  for (Found& group : found) {
    for (const Share& share : group.shares) all[fill[static_cast<std::size_t>(share.pair)]++] = share;
    std::vector<Share>().swap(group.shares);
  }
  for (std::size_t j = 0; j < static_cast<std::size_t>(pairs); ++j) {
    const auto begin = all.begin() + static_cast<std::ptrdiff_t>(start[j]);
    const auto end = all.begin() + static_cast<std::ptrdiff_t>(start[j + 1]);
    std::sort(begin, end, [](const Share& a, const Share& b) {
      return a.sensor != b.sensor ? a.sensor < b.sensor : a.part < b.part;
    });
    for (auto it = begin; it != end;) {
      double sum = 0.0;
      auto next = it;
      for (; next != end && next->sensor == it->sensor; ++next) sum += next->value;
      if (sum > 0.0) matrix.Set(it->sensor, it->pair, sum);
      it = next;
    }
  }
  paths_->FreeChoiceSet();
}

void CAssignmentMatrixCalc::AccumulateNodePair(Scratch& scratch, int originNode, int destinationNode,
                                               double weight) const {
  const CLinkTimeTable* times = paths_->GetLinkTimeTable();
  const CDestinationPaths* paths = destinationNode < 0 ? nullptr : paths_->FindDestination(destinationNode);
  if (originNode < 0 || paths == nullptr) return;
  if (scratch.destination != paths || scratch.destinationNode != destinationNode) {
    // Another destination: what was worked out for the last one no longer holds.
    scratch.destination = paths;
    scratch.destinationNode = destinationNode;
    ++scratch.stamp;
    scratch.times.clear();
    const std::size_t flat = paths->GetFlatSize();
    if (scratch.memo.size() < flat) {
      for (auto& t : scratch.timeStamp) t.resize(flat, 0);
      for (auto& t : scratch.pathTime) t.resize(flat, 0.0);
      scratch.memo.resize(flat);
    }
  }
  const std::size_t intervals = departures_.size();
  const auto hasPoints = [&](int link) {
    return link >= 0 && static_cast<std::size_t>(link) + 1 < pointStart_.size() &&
           pointStart_[static_cast<std::size_t>(link) + 1] > pointStart_[static_cast<std::size_t>(link)];
  };

  // The time of a pair's path at the time of `slot` (the path table's sum: each link at the same
  // time, towards its next link, added from the end), walked down the pairs as far as none is known
  // yet; false when the pairs run in a circle (the table itself answers then).
  const auto pathTime = [&](std::size_t u0, int link0, std::size_t slot, int t, double& result) -> bool {
    std::vector<double>& value = scratch.pathTime[slot];
    std::vector<long long>& known = scratch.timeStamp[slot];
    const long long stamp = scratch.stamp;
    if (known[u0] == stamp) {
      result = value[u0];
      return true;
    }
    scratch.walk.clear();
    std::size_t u = u0;
    int link = link0;
    while (true) {
      if (known[u] == -stamp) return false;
      known[u] = -stamp;
      scratch.walk.emplace_back(u, link);
      const CPathPair& p = paths->Pairs()[u];
      if (p.nextPath < 1 || paths->FindPair(p.nextLink, p.nextPath - 1) == nullptr) break;
      const std::size_t next = paths->FlatIndex(p.nextLink, p.nextPath - 1);
      if (known[next] == stamp) break;
      link = p.nextLink;
      u = next;
    }
    const auto own = [&](int l, int key) { return times->GetActiveTravelTime(l, key, t, false); };
    for (std::size_t w = scratch.walk.size(); w-- > 0;) {
      const auto [index, at] = scratch.walk[w];
      const CPathPair& p = paths->Pairs()[index];
      double x = own(at, p.nextLink);
      if (p.nextPath >= 1) {
        const CPathPair* next = paths->FindPair(p.nextLink, p.nextPath - 1);
        x = x + (next == nullptr ? kAbsentTime : value[paths->FlatIndex(p.nextLink, p.nextPath - 1)]);
      } else if (p.nextLink >= 0) {
        x = x + own(p.nextLink, -1);
      }
      value[index] = x;
      known[index] = stamp;
    }
    result = value[u0];
    return true;
  };

  // Constant link times: the times from a pair's start to the sensor points on its path (each link
  // counted where the path meets it first), (point, time) in path order, shared down the pairs,
  // and the path's time as pathTime gives it; false when the pairs run in a circle.
  const auto sensorTimes = [&](std::size_t u0, int link0) -> bool {
    const long long stamp = scratch.stamp;
    std::vector<Scratch::PairMemo>& memo = scratch.memo;
    if (memo[u0].stamp == stamp) return true;
    scratch.walk.clear();
    std::size_t u = u0;
    int link = link0;
    while (true) {
      if (memo[u].stamp == -stamp) return false;
      memo[u].stamp = -stamp;
      scratch.walk.emplace_back(u, link);
      const CPathPair& p = paths->Pairs()[u];
      if (p.nextPath < 1 || paths->FindPair(p.nextLink, p.nextPath - 1) == nullptr) break;
      const std::size_t next = paths->FlatIndex(p.nextLink, p.nextPath - 1);
      if (memo[next].stamp == stamp) break;
      link = p.nextLink;
      u = next;
    }
    std::vector<std::pair<int, double>>& out = scratch.times;
    for (std::size_t w = scratch.walk.size(); w-- > 0;) {
      const auto [index, at] = scratch.walk[w];
      const CPathPair& p = paths->Pairs()[index];
      const double own = ConstantTime(at, p.nextLink);
      const std::size_t begin = out.size();
      double time = own;
      if (hasPoints(at))
        for (std::size_t q = pointStart_[static_cast<std::size_t>(at)]; q < pointStart_[static_cast<std::size_t>(at) + 1]; ++q)
          out.emplace_back(static_cast<int>(q), own * points_[q].fraction);
      if (p.nextPath >= 1) {
        if (paths->FindPair(p.nextLink, p.nextPath - 1) != nullptr) {
          const std::size_t next = paths->FlatIndex(p.nextLink, p.nextPath - 1);
          time = own + memo[next].time;
          for (std::size_t e = memo[next].begin; e < memo[next].end; ++e) {
            const auto [q, rest] = out[e];
            if (pointLink_[static_cast<std::size_t>(q)] != at) out.emplace_back(q, own + rest);
          }
        } else {
          time = own + kAbsentTime;
        }
      } else if (p.nextLink >= 0) {
        const double last = ConstantTime(p.nextLink, -1);
        time = own + last;
        if (p.nextLink != at && hasPoints(p.nextLink))
          for (std::size_t q = pointStart_[static_cast<std::size_t>(p.nextLink)]; q < pointStart_[static_cast<std::size_t>(p.nextLink) + 1]; ++q)
            out.emplace_back(static_cast<int>(q), own + last * points_[q].fraction);
      }
      memo[index] = {stamp, static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(out.size()), time};
    }
    return true;
  };

  // The choice set: every path of every out-link of the origin, with its record.
  std::vector<CPathCandidate>& set = scratch.set;
  paths_->CollectNodeCandidates(originNode, destinationNode, set);
  if (set.empty()) return;

  // The logit shares of each interval: travel times and time on road-class-2 links at its start.
  for (std::size_t k = 0; k < intervals; ++k) {
    if (!active_[k]) continue;
    if (constant_ && k > 0) {
      scratch.shares[k] = scratch.shares[0];
      continue;
    }
    const int t = departures_[k].start;
    for (CPathCandidate& c : set) {
      double time = kAbsentTime;
      if (paths->FindPair(c.firstLink, c.pathIndex) != nullptr) {
        const std::size_t u = paths->FlatIndex(c.firstLink, c.pathIndex);
        const bool known = constant_ ? sensorTimes(u, c.firstLink) : pathTime(u, c.firstLink, k, t, time);
        if (!known) {
          time = paths_->GetPathTravelTime(c.firstLink, destinationNode, c.pathIndex, t);
        } else if (constant_) {
          time = scratch.memo[u].time;
        }
      }
      c.travelTime = time;
      c.class2Length = hasClass2_ ? paths_->GetClassTravelTime(c.firstLink, kRoadClassTwo, destinationNode, c.pathIndex, t) : 0.0;
    }
    paths_->ComputeChoiceShares(set, scratch.shares[k]);
  }

  const int c = measurementStart_;
  const int e = measurementEnd_;
  const auto add = [&](std::size_t k, int sensor, double value) {
    const std::size_t s = static_cast<std::size_t>(sensor);
    scratch.sums[k][s] += value;
    if (!scratch.isTouched[k][s]) {
      scratch.isTouched[k][s] = 1;
      scratch.touched[k].push_back(sensor);
    }
  };
  // The shares of a sensor point reached `first` after a departure at the interval's start and
  // `then` after one at its end. A share of nothing leaves the sums as they are.
  const auto addPoint = [&](std::size_t k, std::size_t j, int sensor, double first, double then) {
    if (first <= 0.0 || then <= 0.0) return;
    const Departure& d = departures_[k];
    const int x1 = static_cast<int>(std::trunc(d.start + first));
    const int x2 = static_cast<int>(std::trunc(d.end + then));
    const double overlap = CPathTable::OverlapFraction(c, e, x1, x2);
    if (overlap > 0.0) add(k, sensor, overlap * scratch.shares[k][j] * weight);
  };

  for (std::size_t j = 0; j < set.size(); ++j) {
    const CPathCandidate& candidate = set[j];
    if (candidate.firstLink < 0 || candidate.pathIndex < 0) continue;
    const CPathPair* own = paths->FindPair(candidate.firstLink, candidate.pathIndex);
    if (constant_ && own != nullptr) {
      const std::size_t u = paths->FlatIndex(candidate.firstLink, candidate.pathIndex);
      if (sensorTimes(u, candidate.firstLink)) {
        // The same time after every bound: each bound's arrival once.
        std::vector<int>& arrival = scratch.arrivals;
        for (std::size_t at = scratch.memo[u].begin; at < scratch.memo[u].end; ++at) {
          const auto [q, time] = scratch.times[at];
          if (time <= 0.0) continue;
          for (std::size_t w = 0; w < walkStarts_.size(); ++w)
            arrival[w] = static_cast<int>(std::trunc(walkStarts_[w] + time));
          const int sensor = points_[static_cast<std::size_t>(q)].sensor;
          for (std::size_t k = 0; k < intervals; ++k) {
            if (!active_[k]) continue;
            const double overlap = CPathTable::OverlapFraction(c, e, arrival[static_cast<std::size_t>(departures_[k].startWalk)],
                                                               arrival[static_cast<std::size_t>(departures_[k].endWalk)]);
            if (overlap > 0.0) add(k, sensor, overlap * scratch.shares[k][j] * weight);
          }
        }
        continue;
      }
    }

    // Link by link: each link looked up at the time a departure at each bound reaches it.
    std::vector<std::pair<int, int>>& chain = scratch.chain;
    CollectChain(paths, candidate.firstLink, candidate.pathIndex, chain);
    std::size_t last = chain.size();
    for (std::size_t n = chain.size(); n-- > 0;)
      if (hasPoints(chain[n].first)) {
        last = n;
        break;
      }
    if (last == chain.size()) continue;
    for (std::size_t w = 0; w < walkStarts_.size(); ++w) {
      std::vector<double>& terms = scratch.terms[w];
      terms.clear();
      double reached = walkStarts_[w];
      for (std::size_t n = 0; n <= last; ++n) {
        const auto [link, key] = chain[n];
        const double x = times->GetActiveTravelTime(link, key, static_cast<int>(reached), false);
        terms.push_back(x);
        reached += x;
      }
    }
    // A path meets a link once; a link met again is counted where it was met first.
    const long long walk = ++scratch.walks;
    for (std::size_t n = 0; n <= last; ++n) {
      const int link = chain[n].first;
      if (!hasPoints(link)) continue;
      long long& seen = scratch.linkSeen[static_cast<std::size_t>(link)];
      if (seen == walk) continue;
      seen = walk;
      for (std::size_t q = pointStart_[static_cast<std::size_t>(link)]; q < pointStart_[static_cast<std::size_t>(link) + 1]; ++q) {
        for (std::size_t w = 0; w < walkStarts_.size(); ++w)
          scratch.pointTimes[w] = TimeToPoint(scratch.terms[w], n, points_[q].fraction);
        for (std::size_t k = 0; k < intervals; ++k)
          if (active_[k])
            addPoint(k, j, points_[q].sensor, scratch.pointTimes[static_cast<std::size_t>(departures_[k].startWalk)],
                     scratch.pointTimes[static_cast<std::size_t>(departures_[k].endWalk)]);
      }
    }
  }
}

double CAssignmentMatrixCalc::ComputeEntry(int pair, int sensor) {
  if (paths_ == nullptr || demand_ == nullptr || network_ == nullptr) return 0.0;
  const COdDemand::OdPair od = demand_->FindOdPair(static_cast<unsigned>(pair));
  // The sensor's row is its place in the network's list.
  if (sensor < 0 || sensor >= network_->GetSensorCount()) return 0.0;
  const CSensor* s = &*std::next(network_->Sensors().begin(), sensor);
  if (!s->segment || !s->segment->GetLink()) return 0.0;
  if (departures_.empty()) return 0.0;
  return paths_->ComputeChoiceProbabilities(od.first, od.second, departures_[0].start, departures_[0].end,
                                            measurementStart_, measurementEnd_, s->segment->GetLink()->id,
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

void CAssignmentMatrixBuilder::BuildPassMatrices(const CTimeInterval& window, const std::vector<CTimeInterval>& earlier,
                                                 const std::vector<std::vector<double>>& earlierOd, int pairs,
                                                 int sensors, CIterableSparseMatrix& matrix,
                                                 std::vector<std::vector<double>>& flows) {
  std::vector<CTimeInterval> departures{window};
  departures.insert(departures.end(), earlier.begin(), earlier.end());
  std::vector<const std::vector<double>*> od;
  for (std::size_t k = 0; k < earlier.size(); ++k) od.push_back(k < earlierOd.size() ? &earlierOd[k] : nullptr);
  CAssignmentMatrixCalc calc(window, departures);
  calc.SetInputs(paths_, demand_, network_);
  calc.FillMatrices(matrix, od, flows, pairs, sensors);
}
