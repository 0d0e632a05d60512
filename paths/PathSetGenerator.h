#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "paths/PathTable.h"
#include "paths/ShortestPathTree.h"

class CDtaParams;
class COdDemand;
class CRoutingGraph;
class CTrafficNetwork;

// The parameters of path-set generation.
struct CPathGenerationParams {
  double maxLengthScalar = 1.6;   // a path joins a set up to this multiple of the link's first label
  int randomIterations = 2;       // trees under randomly perturbed costs per destination
  double disturbanceAmplitude = 3.0;
  bool eliminateLinks = false;    // trees that avoid each link of the other zones' shortest paths
  std::uint32_t seed = 1;         // mixed with the destination id into each destination's seed

  static CPathGenerationParams From(const CDtaParams* params, std::uint32_t seed);
};

// Fills the path sets of one destination at a time: the shortest tree, the trees that avoid one
// link each of the paths from the other zones (link elimination), and trees under randomly
// perturbed costs, each link keeping a tree's path when it is new and not longer than the limit.
// It works on costs of its own (the graph is only read), so one generator per thread can run
// destinations side by side; a destination's result depends only on the destination.
class CPathSetGenerator {
 public:
  static constexpr double kExcludedLinkCost = 10000.0;

  // The graph, network and demand are read only; the demand gives the other zones' out-links
  // (the network's zones when there is none).
  CPathSetGenerator(const CRoutingGraph& graph, const CTrafficNetwork* network, const COdDemand* demand,
                    const CPathGenerationParams& params);

  void GenerateForDestination(int d, CLinkPathSets& sets);
  // One tree towards d with the link `excluded` at cost 10000 (none when it is not a link id);
  // each link, successors first, offers the pair of its tree path.
  void AddShortestPaths(int d, int excluded, CLinkPathSets& sets);
  void AddShortestPaths(int d, int excluded, CLinkPathSets& sets, CShortestPathTree::Search search);
  // Every link of every path (in `sets`) from the out-links of the nodes of every zone but d's;
  // nothing when d has no zone or the sets are empty.
  void CollectEliminationLinks(int d, std::set<int>& out, const CLinkPathSets& sets) const;
  // Every path of link o in `sets`, expanded; only paths ending on a link are listed.
  static void CollectNodePaths(int o, int d, const CLinkPathSets& sets, const CRoutingGraph& graph,
                               std::vector<std::vector<int>>& out);

  // Trees built since construction (for the record).
  std::uint64_t GetTreeCount() const { return treeCount_; }
  const CShortestPathTree& Tree() const { return tree_; }

 private:
  void OfferPair(int r, CLinkPathSets& sets);
  std::int32_t SeedFor(int d) const;

  const CRoutingGraph& graph_;
  const CTrafficNetwork* network_;
  const COdDemand* demand_;
  CPathGenerationParams params_;
  CShortestPathTree tree_;
  std::vector<double> costs_;
  std::vector<double> savedCosts_;
  std::vector<double> reference_;
  std::vector<int> pathIndex_;
  std::vector<std::uint32_t> handled_;  // pass stamp per link
  std::uint32_t pass_ = 0;
  std::vector<int> stack_;
  std::uint64_t treeCount_ = 0;
};
