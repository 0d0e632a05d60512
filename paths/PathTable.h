#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "netfiles/ReadResult.h"
#include "paths/DestinationPaths.h"
#include "paths/PathRecord.h"

class CDtaParams;
class CRunFeedback;
class CLinkTimeTable;
class COdDemand;
class CRoutingGraph;
namespace platform {
class TextFileWriter;
}

// One vector of pairs per link id: the path sets of one destination while they are generated or
// read, before they are stored flat.
using CLinkPathSets = std::vector<std::vector<CPathPair>>;

// Per-path slot that simulation statistics may fill; the table creates and zeroes them.
struct CPathStatistic {
  int count = 0;
  double value = 0.0;
  bool operator==(const CPathStatistic&) const = default;
};

// The route alternatives of the whole network: for every destination node and every link a small
// set of paths from that link to the destination, each the pair (NextLink, NextPath) naming the
// next link and which of that link's paths continues (paths share their tails). It also gives the
// attributes of every path for route choice, path travel times at a time of day, the logit choice
// over the paths between two nodes, and reads and writes paths.dat.
//
// d is a destination node id, l a link id, k a path index in l's set (from 0), t a time in whole
// seconds since midnight; any negative argument gives the absent result.
//
// Lookups may run on several threads at once (they share caches behind a lock); loading,
// generating, setting coefficients and the choice set must not run alongside anything else.
class CPathTable {
 public:
  CPathTable();
  virtual ~CPathTable();
  CPathTable(const CPathTable&) = delete;
  CPathTable& operator=(const CPathTable&) = delete;

  // 1 when l ends at d; 0 when d has no sets, or l's only pair has NextLink < 0; else the number of
  // pairs of l.
  virtual int GetPathCount(int l, int d) const;
  // The same with d's sets already found (FindDestination).
  int GetPathCount(int l, int d, const CDestinationPaths* paths) const;
  // (m, k) for every out-link m of the node in its order and every k below GetPathCount(m, d).
  virtual void CollectNodeAlternatives(int nodeId, int d, std::vector<std::pair<int, int>>& out) const;
  // Pair k of l; (-1, 0) when d has no sets or k is not below l's number of pairs.
  virtual CPathPair GetPathPair(int l, int d, int k) const;
  // = SumPathTravelTime.
  virtual double GetPathTravelTime(int l, int d, int k, int t) const;
  // The active travel time of l towards NextLink at t, plus the travel time of the continuing path
  // (or, when NextPath is 0, of NextLink alone); every link at the same t. -1.0 when absent.
  // All paths of a destination at one time are worked out in one pass and kept until the travel
  // times or the sets change.
  virtual double SumPathTravelTime(int l, int d, int k, int t) const;
  // Time spent on links of the road class along the path, each link at t plus the time
  // accumulated before it. 0.0 for negative arguments, -1.0 when absent.
  virtual double GetClassTravelTime(int l, int roadClass, int d, int k, int t) const;
  // Time from the start of l to the point `fraction` of the target link (from its upstream end)
  // along the path, each link at the time reached; -1.0 when the target is not on the path, 0.0
  // for negative arguments.
  virtual double GetTravelTimeToLink(int l, int target, double fraction, int d, int k, int t) const;
  // The same recursion as SumPathTravelTime over link lengths (m) and free-flow times (s).
  virtual double GetPathLength(int l, int d, int k) const;
  virtual double GetPathFreeFlowTime(int l, int d, int k) const;

  // ---- set-up and life ----
  void SetInputs(CDtaParams* params, CLinkTimeTable* linkTimes, CRoutingGraph* graph, COdDemand* demand);
  CRoutingGraph* GetRoutingGraph() const { return graph_; }
  CLinkTimeTable* GetLinkTimeTable() const { return linkTimes_; }
  CDtaParams* GetParams() const { return params_; }
  COdDemand* GetOdDemand() const { return demand_; }
  void SetChoiceCoefficients(double beta1, double beta2, double beta3);
  void GetChoiceCoefficients(double& beta1, double& beta2, double& beta3) const;
  // Empties path sets, records, statistics and caches.
  void Clear();
  // After reading paths.dat: the statistics slots of every loader's destination, all zero.
  void FillFromFile();
  // Prepares the path records (worked out once per path and kept); after loading or generating.
  void BuildIndexes();
  void ResetPathStatistics();

  // ---- path sets ----
  bool HasDestination(int d) const { return FindDestination(d) != nullptr; }
  const CDestinationPaths* FindDestination(int d) const;
  // Destination ids in the order their sets were stored (the order of paths.dat).
  std::vector<int> GetDestinations() const;
  // Stores the sets of d, replacing earlier ones (no checks; see ValidateDestination).
  void SetDestinationSets(int d, const CLinkPathSets& sets);
  void SetDestinationPaths(std::unique_ptr<CDestinationPaths> paths);
  void RemoveDestination(int d);
  // Empty when the sets of d fit the routing graph: one set per link, every NextLink a link that
  // starts where the link ends through a turn the graph does not close (prohibited, or served by
  // no lane), every NextPath within the next link's set (0 only for a next link ending at d), no
  // path running in a circle. Otherwise what is wrong, for the user.
  // `wrongLink`, when given, receives the link whose set is wrong (-1 when the sets as a whole are).
  std::string ValidateDestination(const CDestinationPaths& paths, int* wrongLink = nullptr) const;
  // Bytes held by the path sets.
  std::size_t PathSetMemoryUse() const;
  std::size_t GetPairCount() const;

  // ---- lookups ----
  // NextLink of pair k (and its NextPath); -1 and 0 when absent.
  int GetNextLink(int l, int d, int k, int& nextPath) const;
  // [l, then the links of path k]; just [l] when l ends at d.
  void ExpandPath(int l, int d, int k, std::vector<int>& out) const;
  // Every path of l expanded, in path order; only paths that end on a link (so none for a link
  // ending at d).
  void CollectLinkPaths(int l, int d, std::vector<std::vector<int>>& out) const;
  void CollectPathLinkSet(int l, int d, int k, std::set<int>& out, bool skipFirst) const;
  // A copy of the path's record (travel time and travel seconds 0); Unbuildable when absent.
  CPathRecord GetPathRecord(int l, int k, int d) const;
  // The records of every path of l towards d, by path index (GetPathRecord of each); empty when l
  // has none.
  void CopyLinkRecords(int l, int d, std::vector<CPathRecord>& out) const;
  // Every path of every out-link of the node towards d, in out-link order, each with its record:
  // BuildChoiceSet's candidates before their times. Empty for an unknown node or destination.
  void CollectNodeCandidates(int originNode, int d, std::vector<CPathCandidate>& out) const;
  // A candidate for every path of l with its travel time at t; null when l has no path to d.
  std::unique_ptr<std::vector<CPathCandidate>> CollectOdPaths(int l, int d, int t) const;
  // The travel time of every pair of d at t, by flat pair index (CDestinationPaths::FlatIndex),
  // in one pass; empty when d has no sets.
  void ComputePathTravelTimes(int d, int t, std::vector<double>& out) const;

  // ---- display and search ----
  // The shortest (by length) path from the origin node to d, its length in metres; the first
  // out-link ending at d wins outright. 0.0 for negative or equal nodes or no sets of d, 1e8 when
  // no path is found; `links` empty then.
  double FindBestPath(int originNode, int d, std::vector<int>& links) const;
  // Every path of every out-link of the origin with its travel time at t, fastest first; of equal
  // travel times only the first found.
  void CollectPathsForDisplay(int originNode, int d, int t, std::vector<std::vector<int>>& paths,
                              std::vector<double>& times) const;
  double SumLinkLengths(const std::vector<int>& links) const;

  // ---- statistics ----
  CPathStatistic GetPathStatistic(int l, int d, int k) const;
  void AddPathObservation(int l, int d, int k, double value);

  // ---- generation (PathSetGenerator.cpp) ----
  // For every loader of the network in loader order: the sets of its node. Destinations are
  // generated in parallel; the result does not depend on the number of threads. Nothing when the
  // routing graph is empty (a refused build). No file is written: paths.dat is the owner's of the
  // files beside the network (session/ProjectFiles.h), which writes it with WritePathText.
  void GenerateAll();
  // The same for the listed destination nodes (added to the sets of the others); an empty list
  // does nothing. When the run feedback asks to stop, the destinations not yet begun are skipped
  // and nothing is stored.
  void GenerateForDestinations(const std::vector<int>& destinations);
  // The running task's feedback: generation, the read of paths.dat and BuildIndexes check it per
  // destination, and stop (leaving the table incomplete) when it asks to.
  void SetRunFeedback(CRunFeedback* feedback) { feedback_ = feedback; }
  CRunFeedback* GetRunFeedback() const { return feedback_; }
  // What the reader throws to stop a read the feedback cancelled, and whether it should.
  struct ReadStopped {};
  bool IsReadStopped() const;
  // The sets of one destination (not stored).
  void GenerateForDestination(int d, CLinkPathSets& sets) const;
  // Threads for generation and record preparation; 0 (the default) uses every core.
  void SetThreadCount(int threads) { threadCount_ = threads; }
  int GetThreadCount() const { return threadCount_; }
  // Each destination's random stream is seeded from this seed and the destination id, so a
  // network gives the same paths every time; change it for other draws.
  void SetGenerationSeed(std::uint32_t seed) { generationSeed_ = seed; }
  std::uint32_t GetGenerationSeed() const { return generationSeed_; }

  // ---- paths.dat (PathFile.cpp) ----
  // Every destination's sets, as the file holds them, a destination at a time (a city network's
  // file runs to hundreds of megabytes).
  void WritePathText(platform::TextFileWriter& out) const;
  // The last ReadPathFile found a file that does not fit the network and generated every
  // destination again: the sets are to be written as the network's paths.dat, the user's file kept
  // aside (by the owner of the files beside the network, which writes it).
  bool RegeneratedForFile() const { return regeneratedForFile_; }
  std::string WriteHeader() const;
  // Appends the line of l's path set towards d (without the line end).
  void WritePathSetLine(std::string& text, int d, int l) const;
  // The whole file's text (line ends "\n").
  std::string FormatPathFile() const;
  // Empties the path sets and reads the file into them; destinations read before a syntax error
  // stay. Every destination read is checked against the routing graph (ValidateDestination) as it
  // is read: sets from another network are dropped as a whole and the problem is reported (in the
  // result and on stderr) at the line where the file stops fitting (the link set, or the
  // destination's id when its sets as a whole do not fit), and the paths are generated again
  // (GenerateAll; RegeneratedForFile tells that they are to be written as paths.dat, the file as
  // it is kept aside). The file itself is left as it is.
  CReadResult ReadPathFile(const std::string& path);
  // The reader's action for each destination of paths.dat: the sets (stored; a later block of the
  // same destination replaces them) and the lines of the destination's id and of each link set,
  // where a block that does not fit the network is told.
  void AddDestinationFromFile(std::unique_ptr<CDestinationPaths> paths, int line, const std::vector<int>& setLines);

  // ---- logit path choice (PathChoice.cpp) ----
  // Frees the current choice set, then builds and keeps the one between the two nodes at t.
  void SelectChoiceSet(int originNode, int destinationNode, int t);
  void FreeChoiceSet();
  const std::vector<CPathCandidate>* GetChoiceSet() const { return choiceSet_.get(); }
  // A candidate for every path of every out-link of the origin with its travel time at t and, in
  // place of the road-class-2 length, the time spent on road-class-2 links; null when absent.
  std::unique_ptr<std::vector<CPathCandidate>> BuildChoiceSet(int originNode, int destinationNode, int t) const;
  // The logit shares of the current set, in set order (FastExp of each utility over their sum).
  std::vector<double> ComputeChoiceShares() const;
  // The same for a set built by BuildChoiceSet (for callers that work on several sets side by side).
  std::vector<double> ComputeChoiceShares(const std::vector<CPathCandidate>& set) const;
  void ComputeChoiceShares(const std::vector<CPathCandidate>& set, std::vector<double>& shares) const;
  // The part of the departures of [a, b] from the origin zone to the destination zone that passes
  // the point `fraction` of the target link within [c, e]: per candidate its logit share times the
  // overlap of its arrival interval with [c, e]. A candidate whose path misses the point adds 0.
  double ComputeChoiceProbabilities(int originZone, int destinationZone, int a, int b, int c, int e,
                                    int targetLink, double fraction) const;
  // The share of [x1, x2] inside [c, e]; 0 unless positive and x2 > x1.
  static double OverlapFraction(int c, int e, int x1, int x2) {
    if (x2 <= x1) return 0.0;
    const double inside = static_cast<double>(std::min(x2, e) - std::max(x1, c));
    return inside > 0.0 ? inside / static_cast<double>(x2 - x1) : 0.0;
  }

 private:
  struct CachedTimes;
  struct RecordCache;

  bool EndsAt(int l, int d) const;
  // The records BuildIndexes prepared for l towards d (count of them), null when it did not.
  const CPathRecord* FindPreparedRecords(int l, int d, std::size_t& count) const;
  bool IsLink(int l) const;
  // The terms of the recursion over pairs starting at pair k of l: per link of the chain its
  // downstream key, ending with the key -1 for a last link; false when a pair is absent.
  bool CollectChain(int l, int d, int k, std::vector<std::pair<int, int>>& chain) const;
  double RightFold(int l, int d, int k, double (CPathTable::*term)(int link, int key) const) const;
  double LinkLength(int link, int key) const;
  double LinkFreeFlowTime(int link, int key) const;
  // The records of every path of l: each path's attributes and its commonality with l's other
  // paths (through the overlap of their link sets).
  void ComputeLinkRecords(const CDestinationPaths& paths, int l, std::vector<CPathRecord>& out) const;
  void BuildOverlapIndex(int l, int d, std::vector<std::vector<int>>& sets, std::vector<int>& overlap) const;
  void ComputePathAttributes(const std::vector<int>& path, CPathRecord& r) const;
  double ComputeCommonality(int l, int d, int k, const std::vector<int>& linkSet, const std::vector<int>& overlap) const;
  void SetTravelSeconds(CPathCandidate& c) const;
  void AppendDestinationBlock(std::string& text, const CDestinationPaths& paths) const;
  void Touch();

  CRoutingGraph* graph_ = nullptr;
  CLinkTimeTable* linkTimes_ = nullptr;
  CDtaParams* params_ = nullptr;
  COdDemand* demand_ = nullptr;

  std::vector<std::unique_ptr<CDestinationPaths>> destinations_;
  std::unordered_map<int, std::size_t> destinationIndex_;  // destination id -> position
  std::uint64_t revision_ = 0;  // changes whenever the sets change

  std::unique_ptr<RecordCache> records_;
  std::unordered_map<std::uint64_t, CPathStatistic> statistics_;
  mutable std::mutex timesMutex_;
  mutable std::vector<std::shared_ptr<const CachedTimes>> timesCache_;  // newest last

  std::unique_ptr<std::vector<CPathCandidate>> choiceSet_;
  // Per destination of the paths.dat being read whose last block does not fit the network: where
  // and why.
  struct FileMismatch {
    int line = 0;
    std::string problem;
  };
  std::unordered_map<int, FileMismatch> fileMismatches_;
  double beta1_ = 0.0;
  double beta2_ = 0.0;
  double beta3_ = 0.0;
  int threadCount_ = 0;
  bool regeneratedForFile_ = false;
  CRunFeedback* feedback_ = nullptr;
  std::uint32_t generationSeed_ = 20240601u;
};
