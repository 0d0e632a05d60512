#include "paths/PathSetGenerator.h"
#include "platform/Path.h"


#include <algorithm>
#include <memory>

#include "core/ParallelBlocks.h"
#include "core/PerThread.h"
#include "core/RandomStream.h"
#include "core/RunFeedback.h"
#include "dtainput/DtaParams.h"
#include "dtainput/OdDemand.h"
#include "network/TrafficNetwork.h"
#include "paths/RoutingGraph.h"

CPathGenerationParams CPathGenerationParams::From(const CDtaParams* params, std::uint32_t seed) {
  CPathGenerationParams p;
  p.seed = seed;
  if (params != nullptr) {
    p.maxLengthScalar = params->MaxLenScalarOfPath;
    p.randomIterations = params->RandomIterNum;
    p.disturbanceAmplitude = params->RandomDisturbanceAmp;
    p.eliminateLinks = params->EliminateLinks;
  }
  return p;
}

CPathSetGenerator::CPathSetGenerator(const CRoutingGraph& graph, const CTrafficNetwork* network,
                                     const COdDemand* demand, const CPathGenerationParams& params)
    : graph_(graph), network_(network), demand_(demand), params_(params) {}

std::int32_t CPathSetGenerator::SeedFor(int d) const {
  // splitmix64 of (seed, destination) into 1 .. 2^31 - 2, a valid state of the stream.
  std::uint64_t z = (static_cast<std::uint64_t>(params_.seed) << 32) ^ static_cast<std::uint32_t>(d);
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<std::int32_t>(z % 2147483646ull) + 1;
}

void CPathSetGenerator::GenerateForDestination(int d, CLinkPathSets& sets) {
  const std::size_t linkCount = graph_.Links().size();
  CRandomStream stream;
  sets.resize(linkCount);
  for (auto& s : sets) s.clear();
  savedCosts_.resize(linkCount);
  for (std::size_t i = 0; i < linkCount; ++i) savedCosts_[i] = graph_.Links()[i].cost;
  costs_ = savedCosts_;
  reference_.assign(linkCount, 0.0);
  pathIndex_.assign(linkCount, 0);
  const int none = static_cast<int>(linkCount);  // the largest link id + 1: nothing excluded

  AddShortestPaths(d, none, sets);
  if (params_.eliminateLinks) {
    std::set<int> eliminated;
    CollectEliminationLinks(d, eliminated, sets);
    // The graph's own costs but one: where they are alike (a grid) equal routes abound, which
    // only the label-correcting search itself settles.
    for (int u : eliminated) AddShortestPaths(d, u, sets, CShortestPathTree::Search::Correcting);
  }
  stream.SetSeed(SeedFor(d));
  const double w = params_.disturbanceAmplitude;
  for (int pass = 0; pass < params_.randomIterations; ++pass) {
    // Each link's cost drawn afresh around its own cost, within [c, c (1 + w)].
    for (std::size_t i = 0; i < linkCount; ++i) {
      const double c = savedCosts_[i];
      costs_[i] = stream.TruncatedNormal(c * (1.0 + w / 2.0), c * w / 2.0, 1.0);
    }
    // Drawn costs hardly ever tie, and the label-correcting search corrects them over and over.
    AddShortestPaths(d, none, sets, CShortestPathTree::Search::DijkstraFirst);
  }
  costs_ = savedCosts_;
}

void CPathSetGenerator::AddShortestPaths(int d, int excluded, CLinkPathSets& sets) {
  AddShortestPaths(d, excluded, sets, CShortestPathTree::Search::Adaptive);
}

void CPathSetGenerator::AddShortestPaths(int d, int excluded, CLinkPathSets& sets, CShortestPathTree::Search search) {
  const int linkCount = static_cast<int>(graph_.Links().size());
  if (costs_.size() != static_cast<std::size_t>(linkCount)) {
    costs_.resize(static_cast<std::size_t>(linkCount));
    for (int i = 0; i < linkCount; ++i) costs_[static_cast<std::size_t>(i)] = graph_.Links()[static_cast<std::size_t>(i)].cost;
  }
  if (reference_.size() != costs_.size()) reference_.assign(costs_.size(), 0.0);
  if (pathIndex_.size() != costs_.size()) pathIndex_.assign(costs_.size(), 0);
  if (sets.size() != costs_.size()) sets.resize(costs_.size());

  const bool exclude = excluded >= 0 && excluded < linkCount;
  double keptCost = 0.0;
  if (exclude) {
    keptCost = costs_[static_cast<std::size_t>(excluded)];
    costs_[static_cast<std::size_t>(excluded)] = kExcludedLinkCost;
  }
  tree_.Build(graph_, costs_.data(), graph_.FindNodeIndex(d), search);
  ++treeCount_;

  // Every link offers its tree path once its successor has: along a tree path labels fall towards
  // the destination, so this is the order of ascending labels wherever it matters, and it holds
  // also where a link costs nothing (equal labels).
  if (handled_.size() != costs_.size()) handled_.assign(costs_.size(), 0);
  if (++pass_ == 0) {
    std::fill(handled_.begin(), handled_.end(), 0);
    pass_ = 1;
  }
  const std::vector<int>& successors = tree_.Successors();
  for (int r = 0; r < linkCount; ++r) {
    if (handled_[static_cast<std::size_t>(r)] == pass_) continue;
    stack_.clear();
    for (int s = r; s >= 0 && handled_[static_cast<std::size_t>(s)] != pass_; s = successors[static_cast<std::size_t>(s)]) {
      handled_[static_cast<std::size_t>(s)] = pass_;
      stack_.push_back(s);
    }
    while (!stack_.empty()) {
      OfferPair(stack_.back(), sets);
      stack_.pop_back();
    }
  }
  if (exclude) costs_[static_cast<std::size_t>(excluded)] = keptCost;
}

void CPathSetGenerator::OfferPair(int r, CLinkPathSets& sets) {
  const std::vector<int>& successors = tree_.Successors();
  const std::size_t ri = static_cast<std::size_t>(r);
  const int s = successors[ri];
  CPathPair pair;
  if (s >= 0) {
    pair.nextLink = s;
    pair.nextPath = successors[static_cast<std::size_t>(s)] < 0 ? 0 : pathIndex_[static_cast<std::size_t>(s)] + 1;
  }
  std::vector<CPathPair>& set = sets[ri];
  // Pairs in a set are unique. Most links keep the path of the previous tree: look there first.
  const std::size_t last = static_cast<std::size_t>(pathIndex_[ri]);
  if (last < set.size() && set[last] == pair) return;
  const auto found = std::find(set.begin(), set.end(), pair);
  if (found != set.end()) {
    pathIndex_[ri] = static_cast<int>(found - set.begin());
    return;
  }
  const double label = tree_.Labels()[ri];
  if (label >= CRoutingGraph::kUnreachable) {
    pathIndex_[ri] = 0;
    return;
  }
  // The first reachable label of the destination is the yardstick of the link's later paths.
  if (reference_[ri] < 1e-6) reference_[ri] = label;
  if (reference_[ri] * params_.maxLengthScalar >= label) {
    set.push_back(pair);
    pathIndex_[ri] = static_cast<int>(set.size()) - 1;
  }
}

void CPathSetGenerator::CollectEliminationLinks(int d, std::set<int>& out, const CLinkPathSets& sets) const {
  out.clear();
  const CNode* node = network_ == nullptr ? nullptr : network_->FindNode(d);
  const CZoneRef zone = node == nullptr ? CZoneRef{} : node->GetZoneHandle();
  if (!zone || sets.empty()) return;
  std::set<int> starts;
  if (demand_ != nullptr) {
    demand_->CollectOtherZoneLinks(zone->id, starts);
  } else {
    std::vector<int> ids;
    for (const CZone& z : network_->Zones()) {
      if (z.id == zone->id) continue;
      z.CollectOutboundLinkIds(ids);
      starts.insert(ids.begin(), ids.end());
    }
  }
  std::vector<std::vector<int>> paths;
  for (int o : starts) {
    CollectNodePaths(o, d, sets, graph_, paths);
    for (const auto& path : paths) out.insert(path.begin(), path.end());
  }
}

void CPathSetGenerator::CollectNodePaths(int o, int, const CLinkPathSets& sets, const CRoutingGraph& graph,
                                         std::vector<std::vector<int>>& out) {
  out.clear();
  if (o < 0 || static_cast<std::size_t>(o) >= sets.size()) return;
  const auto pairAt = [&](int link, int k) {
    if (link < 0 || static_cast<std::size_t>(link) >= sets.size() || k < 0 ||
        static_cast<std::size_t>(k) >= sets[static_cast<std::size_t>(link)].size())
      return CPathPair{};
    return sets[static_cast<std::size_t>(link)][static_cast<std::size_t>(k)];
  };
  for (const CPathPair& first : sets[static_cast<std::size_t>(o)]) {
    std::vector<int> path{o};
    CPathPair pair = first;
    while (pair.nextPath >= 1 && path.size() <= sets.size()) {
      path.push_back(pair.nextLink);
      pair = pairAt(pair.nextLink, pair.nextPath - 1);
    }
    if (!graph.IsValidLinkId(pair.nextLink)) continue;
    path.push_back(pair.nextLink);
    out.push_back(std::move(path));
  }
}

// =============================================================================================
// The table's generation entry points

void CPathTable::GenerateForDestination(int d, CLinkPathSets& sets) const {
  sets.clear();
  if (graph_ == nullptr) return;
  CPathSetGenerator generator(*graph_, graph_->GetNetwork(), demand_,
                              CPathGenerationParams::From(params_, generationSeed_));
  generator.GenerateForDestination(d, sets);
}

void CPathTable::GenerateForDestinations(const std::vector<int>& destinations) {
  if (destinations.empty() || graph_ == nullptr || graph_->Links().empty()) return;
  const CPathGenerationParams params = CPathGenerationParams::From(params_, generationSeed_);
  const CTrafficNetwork* network = graph_->GetNetwork();

  // The graph builds its turn index on first use: build it here, before the threads share it.
  graph_->Turns();
  // Destinations are independent: each thread generates whole destinations with a generator of
  // its own, and the results are stored in the list's order afterwards.
  std::vector<std::unique_ptr<CDestinationPaths>> results(destinations.size());
  parallel_blocks::PerThread<std::unique_ptr<CPathSetGenerator>> generators;
  parallel_blocks::PerThread<CLinkPathSets> scratch;
  parallel_blocks::OnThreads(threadCount_, [&] {
    parallel_blocks::ForEachRange(destinations.size(), 1, [&](std::size_t begin, std::size_t end) {
      auto& generator = generators.Local();
      if (!generator) generator = std::make_unique<CPathSetGenerator>(*graph_, network, demand_, params);
      CLinkPathSets& sets = scratch.Local();
      for (std::size_t i = begin; i != end; ++i) {
        if (ShouldStop(feedback_)) return;
        generator->GenerateForDestination(destinations[i], sets);
        results[i] = std::make_unique<CDestinationPaths>(destinations[i], sets);
      }
    });
  });

  // A cancelled generation leaves the table as it was.
  if (ShouldStop(feedback_)) return;
  for (auto& paths : results) SetDestinationPaths(std::move(paths));
  Touch();
  ResetPathStatistics();
}

void CPathTable::GenerateAll() {
  if (graph_ == nullptr || graph_->GetNetwork() == nullptr || graph_->Links().empty()) return;
  std::vector<int> destinations;
  for (const CLoader& loader : graph_->GetNetwork()->Loaders()) destinations.push_back(loader.node ? loader.node->id : loader.id);
  GenerateForDestinations(destinations);
}
