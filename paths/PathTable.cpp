/*
 * Stores, per destination, the set of paths each link has towards it, and answers questions about
 * their links, lengths, choice attributes and travel times. A path is not stored whole: it is a
 * chain of pairs, where a next path of 1 or more continues at that path (counted from 1) of the
 * next link and 0 ends on the next link. Path records and travel times are derived from these
 * chains and cached until Touch, which runs whenever the sets or inputs change. The usual order is
 * to set the inputs, store the destinations, call BuildIndexes, then look up. The prepared records
 * are read without a lock, so changes to the table must not overlap with lookups.
 */
#include "paths/PathTable.h"


#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "core/ParallelBlocks.h"
#include "core/RunFeedback.h"
#include "dtainput/DtaParams.h"
#include "network/TrafficNetwork.h"
#include "paths/LinkTimeTable.h"
#include "paths/RoutingGraph.h"
#include "platform/CLocale.h"

// Results of ComputePathTravelTimes kept for the next lookups of the same destination and time.
struct CPathTable::CachedTimes {
  int destination = -1;
  int time = 0;
  // The revisions of the path sets and the link times these values were worked out from;
  // SumPathTravelTime passes over a set whose numbers are not the current ones.
  std::uint64_t pathRevision = 0;
  std::uint64_t linkTimeRevision = 0;
  const CLinkTimeTable* linkTimes = nullptr;
  // One value per pair of the destination, addressed by CDestinationPaths::FlatIndex.
  std::vector<double> values;
};

// Path records, worked out per (destination, link) for all paths of the link at once (the
// commonality of a path depends on the link's other paths) and kept until the sets change. Kept
// per destination: callers that work through a destination's origins find them close together.
struct CPathTable::RecordCache {
  using LinkRecords = std::unordered_map<int, std::vector<CPathRecord>>;
  // The records BuildIndexes prepares (the loaders' out-links), one block per destination, read
  // without the lock: nothing changes them until the sets change.
  struct Prepared {
    std::vector<int> links;            // ascending
    // Kept beside the records because the two counts can differ: a link that ends at the
    // destination counts as one path whatever pairs it stores.
    std::vector<int> pathCounts;       // GetPathCount of each
    // Starts with 0 and holds one entry more than links, so Find can read first[i + 1] for the
    // last link too. With {0, 2, 5} the second link owns records 2 to 4.
    std::vector<std::uint32_t> first;  // link i's records are [first[i], first[i + 1])
    std::vector<CPathRecord> records;
    // Link l's records (count of them) and its path count; null when l is not prepared.
    const CPathRecord* Find(int l, std::size_t& count, int* pathCount = nullptr) const {
      const auto it = std::lower_bound(links.begin(), links.end(), l);
      if (it == links.end() || *it != l) return nullptr;
      const std::size_t i = static_cast<std::size_t>(it - links.begin());
      count = first[i + 1] - first[i];
      if (pathCount != nullptr) *pathCount = pathCounts[i];
      return records.data() + first[i];
    }
  };
  // Call with the mutex held and copy what is needed before releasing it, since Touch may clear
  // the map the pointer leads into.
  const std::vector<CPathRecord>* Find(int d, int l) const {
    const auto destination = byDestination.find(d);
    if (destination == byDestination.end()) return nullptr;
    const auto it = destination->second.find(l);
    return it == destination->second.end() ? nullptr : &it->second;
  }
  // Runs parallel to destinations_, so an index from destinationIndex_ fits both. It stays empty
  // until BuildIndexes has run.
  std::vector<Prepared> prepared;  // by destination position
  // Records worked out when first asked for, under the lock.
  std::mutex mutex;
  std::unordered_map<int, LinkRecords> byDestination;
};

namespace {
// Path travel times kept, one set per destination and time: enough for callers that work through
// destinations on every core at once.
constexpr std::size_t kCachedTimeSets = 32;
// The result for a path or time that does not exist. It also enters sums as a plain -1.0 where a
// chain breaks off.
constexpr double kAbsent = -1.0;

// The destination fills the upper 32 bits and the index the lower ones: destination 3 with index 5
// gives 3 * 2^32 + 5 = 12884901893. The index must stay below 2^32 or it would run into the
// destination's bits.
std::uint64_t Key(int destination, std::uint64_t index) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(destination)) << 32) | index;
}
}  // namespace

CPathTable::CPathTable() : records_(std::make_unique<RecordCache>()) {}
// Defined here because destroying the unique_ptr needs the complete RecordCache, which only this
// source file has.
CPathTable::~CPathTable() = default;

// The cached records come from the graph and the cached times from the link times, so exchanging
// either has to drop both caches. Stored path sets stay in place and are not checked against the
// new graph here.
void CPathTable::SetInputs(CDtaParams* params, CLinkTimeTable* linkTimes, CRoutingGraph* graph, COdDemand* demand) {
  params_ = params;
  linkTimes_ = linkTimes;
  graph_ = graph;
  demand_ = demand;
  Touch();
}

// Needs no Touch: none of the cached records or times is computed from these coefficients.
void CPathTable::SetChoiceCoefficients(double beta1, double beta2, double beta3) {
  beta1_ = beta1;
  beta2_ = beta2;
  beta3_ = beta3;
}

void CPathTable::GetChoiceCoefficients(double& beta1, double& beta2, double& beta3) const {
  beta1 = beta1_;
  beta2 = beta2_;
  beta3 = beta3_;
}

// Must follow every change to the sets or the graph. The two mutexes are taken one after the
// other, never nested, so no lock order arises between them. Clearing the prepared records under
// the mutex does not shield lookups, which read them without it.
void CPathTable::Touch() {
  ++revision_;
  {
    std::lock_guard<std::mutex> lock(records_->mutex);
    records_->byDestination.clear();
    records_->prepared.clear();
  }
  std::lock_guard<std::mutex> lock(timesMutex_);
  timesCache_.clear();
}

void CPathTable::Clear() {
  destinations_.clear();
  destinationIndex_.clear();
  statistics_.clear();
  choiceSet_.reset();
  Touch();
}

// Reads no path sets itself; it just drops the statistics gathered so far.
void CPathTable::FillFromFile() { ResetPathStatistics(); }

void CPathTable::ResetPathStatistics() { statistics_.clear(); }

// ---- path sets -----------------------------------------------------------------------------

const CDestinationPaths* CPathTable::FindDestination(int d) const {
  // The map gives the position in destinations_, so both must be changed together, as
  // SetDestinationPaths and RemoveDestination do.
  const auto it = destinationIndex_.find(d);
  return it == destinationIndex_.end() ? nullptr : destinations_[it->second].get();
}

std::vector<int> CPathTable::GetDestinations() const {
  std::vector<int> out;
  out.reserve(destinations_.size());
  for (const auto& p : destinations_) out.push_back(p->GetDestination());
  return out;
}

void CPathTable::SetDestinationSets(int d, const CLinkPathSets& sets) {
  SetDestinationPaths(std::make_unique<CDestinationPaths>(d, sets));
}

void CPathTable::SetDestinationPaths(std::unique_ptr<CDestinationPaths> paths) {
  // Read before the pointer is moved away. A known destination is then replaced at its old
  // position and a new one is appended, so the positions of the others hold.
  const int d = paths->GetDestination();
  const auto it = destinationIndex_.find(d);
  if (it != destinationIndex_.end()) {
    destinations_[it->second] = std::move(paths);
  } else {
    destinationIndex_[d] = destinations_.size();
    destinations_.push_back(std::move(paths));
  }
  Touch();
}

void CPathTable::RemoveDestination(int d) {
  const auto it = destinationIndex_.find(d);
  if (it == destinationIndex_.end()) return;
  // Erasing moves all later destinations one place forward, so their positions in the map are
  // stale and the map is rebuilt: removing position 1 of 4 turns positions 2 and 3 into 1 and 2.
  destinations_.erase(destinations_.begin() + static_cast<std::ptrdiff_t>(it->second));
  destinationIndex_.clear();
  for (std::size_t i = 0; i < destinations_.size(); ++i) destinationIndex_[destinations_[i]->GetDestination()] = i;
  Touch();
}

std::size_t CPathTable::PathSetMemoryUse() const {
  // The operand of sizeof is not evaluated, so destinations_[0] is fine for an empty table. Caches
  // and statistics are not counted.
  std::size_t bytes = destinations_.capacity() * sizeof(destinations_[0]);
  for (const auto& p : destinations_) bytes += sizeof(CDestinationPaths) + p->MemoryUse();
  return bytes;
}

std::size_t CPathTable::GetPairCount() const {
  std::size_t n = 0;
  for (const auto& p : destinations_) n += p->GetPairCount();
  return n;
}

bool CPathTable::IsLink(int l) const { return graph_ != nullptr && graph_->IsValidLinkId(l); }

bool CPathTable::EndsAt(int l, int d) const {
  if (!IsLink(l)) return false;
  // downstreamNode is an index into Nodes(), whereas d is a node id, so the comparison has to go
  // through the node's id.
  const int down = graph_->Links()[static_cast<std::size_t>(l)].downstreamNode;
  return down >= 0 && graph_->Nodes()[static_cast<std::size_t>(down)].id == d;
}

// Returns an empty string for valid paths, otherwise a message about the first problem found.
// wrongLink receives the link concerned, or -1 when the problem lies with the destination as a
// whole. The first pass checks each pair by itself; the second follows the chains and depends on
// the first having proved every next link and next path to be in range.
std::string CPathTable::ValidateDestination(const CDestinationPaths& paths, int* wrongLink) const {
  const int d = paths.GetDestination();
  int ignored = -1;
  // Binds to a dummy when the caller passes no pointer, so the code below can assign without
  // testing for null.
  int& at = wrongLink != nullptr ? *wrongLink : ignored;
  at = -1;
  if (graph_ == nullptr) return "there is no routing graph to check the paths against";
  if (graph_->FindNode(d) == nullptr) return platform::FormatC("destination %d is not a node of the network", d);
  const int linkCount = static_cast<int>(graph_->Links().size());
  if (paths.GetLinkCount() != linkCount)
    return platform::FormatC("destination %d has %d link lines, the network %d links", d, paths.GetLinkCount(), linkCount);
  const auto& links = graph_->Links();
  for (int l = 0; l < linkCount; ++l) {
    for (int k = 0; k < paths.GetSetSize(l); ++k) {
      const CPathPair& p = *paths.FindPair(l, k);
      // A pair with next link -1 and next path 0 stands for a link without a path and is accepted.
      // Next link -1 with any other next path fails the range check below.
      if (p.nextLink == -1 && p.nextPath == 0) continue;
      const auto where = [&] {
        // Building the message prefix also reports the link, so each return that uses it sets
        // wrongLink. The path is shown counted from 1, the way nextPath counts.
        at = l;
        return platform::FormatC("destination %d, link %d, path %d: ", d, l, k + 1);
      };
      // Has to come before the other checks, which use nextLink as an index.
      if (p.nextLink < 0 || p.nextLink >= linkCount)
        return where() + platform::FormatC("next link %d is not a link of the network", p.nextLink);
      const CRoutingLink& from = links[static_cast<std::size_t>(l)];
      const CRoutingLink& to = links[static_cast<std::size_t>(p.nextLink)];
      if (from.downstreamNode < 0 || to.upstreamNode != from.downstreamNode)
        return where() + platform::FormatC("next link %d does not start where link %d ends", p.nextLink, l);
      // Its vehicles would stand before a turn no lane serves; a prohibited one is on no path either.
      if (graph_->IsTurnProhibited(l, p.nextLink))
        return where() + platform::FormatC(graph_->IsTurnWithoutLanes(l, p.nextLink)
                                               ? "no lane connection serves the turn from link %d into link %d"
                                               : "the turn from link %d into link %d is prohibited",
                                           l, p.nextLink);
      // nextPath counts from 1, so the set size itself is still allowed: with two paths on the
      // next link, 0, 1 and 2 pass and 3 fails. 0 means the path ends on the next link, which the
      // following check then requires to end at the destination.
      if (p.nextPath < 0 || p.nextPath > paths.GetSetSize(p.nextLink))
        return where() + platform::FormatC("next link %d has no path %d", p.nextLink, p.nextPath);
      if (p.nextPath == 0 && !EndsAt(p.nextLink, d))
        return where() + platform::FormatC("next link %d does not end at the destination", p.nextLink);
    }
  }
  // No path may lead back to itself: walk every chain of pairs once.
  std::vector<std::uint8_t> state(paths.GetFlatSize(), 0);  // 0 new, 1 on the walk, 2 done
  std::vector<std::size_t> walk;
  for (int l = 0; l < linkCount; ++l) {
    for (int k = 0; k < paths.GetSetSize(l); ++k) {
      walk.clear();
      int link = l;
      int kk = k;
      while (true) {
        const std::size_t i = paths.FlatIndex(link, kk);
        if (state[i] == 2) break;
        // Finished walks are set to 2 before the next one begins, so a 1 can only come from the
        // current walk: the chain has come back to itself.
        if (state[i] == 1) {
          at = l;
          return platform::FormatC("destination %d: the paths of link %d run in a circle", d, link);
        }
        state[i] = 1;
        walk.push_back(i);
        const CPathPair& p = paths.Pairs()[i];
        if (p.nextPath < 1) break;
        link = p.nextLink;
        kk = p.nextPath - 1;
      }
      // The walk ended or ran into a chain already proved to end, so its pairs need no second
      // visit. This keeps the pass linear in the number of pairs even where many paths share their
      // tails.
      for (std::size_t i : walk) state[i] = 2;
    }
  }
  return {};
}

// ---- lookups -------------------------------------------------------------------------------

int CPathTable::GetPathCount(int l, int d) const {
  if (l < 0 || d < 0) return 0;
  return GetPathCount(l, d, FindDestination(d));
}

int CPathTable::GetPathCount(int l, int d, const CDestinationPaths* paths) const {
  if (l < 0 || d < 0) return 0;
  // A link that ends at the destination is a complete path by itself, so it counts as one even
  // when the destination has no sets or the link no pairs.
  if (EndsAt(l, d)) return 1;
  if (paths == nullptr) return 0;
  const int n = paths->GetSetSize(l);
  // A single pair without a next link is the placeholder for having no path, not a path.
  if (n == 1 && paths->FindPair(l, 0)->nextLink < 0) return 0;
  return n;
}

CPathPair CPathTable::GetPathPair(int l, int d, int k) const {
  if (l < 0 || d < 0 || k < 0) return {};
  const CDestinationPaths* paths = FindDestination(d);
  const CPathPair* p = paths == nullptr ? nullptr : paths->FindPair(l, k);
  return p == nullptr ? CPathPair{} : *p;
}

int CPathTable::GetNextLink(int l, int d, int k, int& nextPath) const {
  const CPathPair p = GetPathPair(l, d, k);
  // The value handed back counts from 1, with 0 for a path that ends on the returned link, so
  // subtract 1 before using it as k for that link.
  nextPath = p.nextPath;
  return p.nextLink;
}

void CPathTable::CollectNodeAlternatives(int nodeId, int d, std::vector<std::pair<int, int>>& out) const {
  out.clear();
  const CRoutingNode* node = graph_ == nullptr ? nullptr : graph_->FindNode(nodeId);
  if (node == nullptr) return;
  for (int m : node->outgoing) {
    const int n = GetPathCount(m, d);
    for (int k = 0; k < n; ++k) out.emplace_back(m, k);
  }
}

// Lists (link, next link) for each link of the path, the last link with -1. If path 0 of link 4
// holds (7, 1) and path 0 of link 7 holds (9, 0), the chain is (4, 7), (7, 9), (9, -1). Returns
// false when a pair is missing or the bound is passed, but leaves the links collected so far,
// which RightFold and GetTravelTimeToLink still use.
bool CPathTable::CollectChain(int l, int d, int k, std::vector<std::pair<int, int>>& chain) const {
  chain.clear();
  const CDestinationPaths* paths = FindDestination(d);
  if (paths == nullptr) return false;
  // Validated sets never run in a circle; a bound keeps unchecked ones from looping.
  const std::size_t limit = paths->GetPairCount() + 1;
  int link = l;
  int kk = k;
  while (chain.size() <= limit) {
    const CPathPair* p = paths->FindPair(link, kk);
    if (p == nullptr) return false;
    chain.emplace_back(link, p->nextLink);
    if (p->nextPath >= 1) {
      link = p->nextLink;
      kk = p->nextPath - 1;
      continue;
    }
    if (p->nextLink >= 0) chain.emplace_back(p->nextLink, -1);
    return true;
  }
  return false;
}

// value(l) + value(rest of the path), folded from the end as the recursion over the pairs adds
// them; a continuing path that is absent adds its absent result, -1.0.
double CPathTable::RightFold(int l, int d, int k, double (CPathTable::*term)(int link, int key) const) const {
  if (l < 0 || d < 0 || k < 0) return kAbsent;
  std::vector<std::pair<int, int>> chain;
  const bool whole = CollectChain(l, d, k, chain);
  if (chain.empty()) return kAbsent;
  std::size_t n = chain.size();
  double sum = kAbsent;
  // A whole chain starts the sum with its last term, a broken one with -1.0. Terms 2, 3 and 5 give
  // 2 + (3 + 5) = 10; if the chain breaks after the first two, the result is 2 + (3 - 1) = 4. The
  // order of the additions fixes the rounding, so adding from the front could change the last
  // digits.
  if (whole) {
    --n;
    sum = (this->*term)(chain[n].first, chain[n].second);
  }
  while (n-- > 0) sum = (this->*term)(chain[n].first, chain[n].second) + sum;
  return sum;
}

// The unnamed second parameter is there to match the member pointer RightFold calls, which hands
// over a link and its next link.
double CPathTable::LinkLength(int link, int) const {
  return IsLink(link) ? graph_->Links()[static_cast<std::size_t>(link)].length : 0.0;
}

double CPathTable::LinkFreeFlowTime(int link, int) const {
  return IsLink(link) ? graph_->Links()[static_cast<std::size_t>(link)].freeFlowTime : 0.0;
}

double CPathTable::GetPathLength(int l, int d, int k) const { return RightFold(l, d, k, &CPathTable::LinkLength); }

double CPathTable::GetPathFreeFlowTime(int l, int d, int k) const {
  return RightFold(l, d, k, &CPathTable::LinkFreeFlowTime);
}

// For ids that are not negative the result starts with l, even when no pair is found. With the
// pairs (7, 1) on link 4 and (9, 0) on link 7, the loop adds 7 and stops at the second pair, whose
// next link 9 is added after it, giving 4, 7, 9.
void CPathTable::ExpandPath(int l, int d, int k, std::vector<int>& out) const {
  out.clear();
  if (l < 0 || d < 0 || k < 0) return;
  out.push_back(l);
  // Such a link is the whole path, whatever k is and whatever pairs it stores.
  if (EndsAt(l, d)) return;
  const CDestinationPaths* paths = FindDestination(d);
  if (paths == nullptr) return;
  const std::size_t limit = paths->GetPairCount() + 1;
  const CPathPair* p = paths->FindPair(l, k);
  CPathPair pair = p == nullptr ? CPathPair{} : *p;
  while (pair.nextPath >= 1 && out.size() <= limit) {
    out.push_back(pair.nextLink);
    p = paths->FindPair(pair.nextLink, pair.nextPath - 1);
    pair = p == nullptr ? CPathPair{} : *p;
  }
  // The last next link is not yet in the list. The test leaves out the -1 of a link without a
  // path.
  if (IsLink(pair.nextLink)) out.push_back(pair.nextLink);
}

// Differs from ExpandPath in that a link ending at d gets no path of its own unless it stores
// pairs, which is why FindBestPath looks for such links first.
void CPathTable::CollectLinkPaths(int l, int d, std::vector<std::vector<int>>& out) const {
  out.clear();
  const CDestinationPaths* paths = l < 0 || d < 0 ? nullptr : FindDestination(d);
  if (paths == nullptr) return;
  const std::size_t limit = paths->GetPairCount() + 1;
  for (int k = 0; k < paths->GetSetSize(l); ++k) {
    std::vector<int> path{l};
    CPathPair pair = *paths->FindPair(l, k);
    while (pair.nextPath >= 1 && path.size() <= limit) {
      path.push_back(pair.nextLink);
      const CPathPair* p = paths->FindPair(pair.nextLink, pair.nextPath - 1);
      pair = p == nullptr ? CPathPair{} : *p;
    }
    // Paths that do not end on a link are left out, so a position in the result need not equal the
    // path's number k.
    if (!IsLink(pair.nextLink)) continue;
    path.push_back(pair.nextLink);
    out.push_back(std::move(path));
  }
}

void CPathTable::CollectPathLinkSet(int l, int d, int k, std::set<int>& out, bool skipFirst) const {
  out.clear();
  std::vector<int> path;
  ExpandPath(l, d, k, path);
  // Skipping concerns the first position, not the link: if the path returns to l later, l is still
  // in the set.
  for (std::size_t i = skipFirst ? 1 : 0; i < path.size(); ++i) out.insert(path[i]);
}

// ---- records -------------------------------------------------------------------------------

void CPathTable::BuildOverlapIndex(int l, int d, std::vector<std::vector<int>>& sets, std::vector<int>& overlap) const {
  // The links of every path after its first (each once, ascending: the order of a path's link set;
  // l itself only where the path comes back to it), and those of all paths together but l, sorted,
  // to count on how many of l's paths a link lies.
  const CDestinationPaths* paths = FindDestination(d);
  const int n = paths == nullptr ? 0 : paths->GetSetSize(l);
  sets.assign(static_cast<std::size_t>(n), {});
  overlap.clear();
  std::vector<int> path;
  for (int k = 0; k < n; ++k) {
    ExpandPath(l, d, k, path);
    std::vector<int>& set = sets[static_cast<std::size_t>(k)];
    set.assign(path.begin() + (path.empty() ? 0 : 1), path.end());
    std::sort(set.begin(), set.end());
    // A link passed twice by one path must enter the overlap list once for that path, because the
    // list counts paths and not visits.
    set.erase(std::unique(set.begin(), set.end()), set.end());
    for (int j : set)
      if (j != l) overlap.push_back(j);
  }
  // Repeated entries are kept on purpose, as their number is the count of paths. Link sets {5, 7}
  // and {5, 9} give 5, 5, 7, 9, so link 5 lies on two paths. ComputeCommonality's equal_range
  // needs the sorted order.
  std::sort(overlap.begin(), overlap.end());
}

// Indexes the graph's links unchecked, so each entry of path must be a valid link id. Commonality
// is left to ComputeCommonality, as it depends on the link's other paths.
void CPathTable::ComputePathAttributes(const std::vector<int>& path, CPathRecord& r) const {
  const auto& links = graph_->Links();
  double total = 0.0;
  double class2 = 0.0;
  int angles = 0;
  int controlled = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const CRoutingLink& link = links[static_cast<std::size_t>(path[i])];
    total += link.length;
    if (link.roadClass == 2) class2 += link.length;
    // Counts the turns where the path follows the link's maxAngleNext. The last link has no next
    // one and must not be compared.
    if (i + 1 < path.size() && link.maxAngleNext == path[i + 1]) ++angles;
    if (link.controlledEnd) ++controlled;
  }
  r.length = total;
  r.class2Length = class2;
  r.largestAngleTurns = static_cast<std::int16_t>(angles);
  r.controlledNodes = static_cast<std::int16_t>(controlled);
}

double CPathTable::ComputeCommonality(int l, int d, int k, const std::vector<int>& linkSet,
                                      const std::vector<int>& overlap) const {
  // Every link after the first weighs its share of the rest of the path's length times the number
  // of l's paths it lies on (this one included). A rest without length shares nothing.
  const auto length = [&](int j) { return graph_->Links()[static_cast<std::size_t>(j)].length; };
  const double rest = GetPathLength(l, d, k) - length(l);
  double factor = 0.0;
  if (rest > 0.0)
    for (int j : linkSet) {
      int onPaths = 1;
      // BuildOverlapIndex leaves l out of the overlap list, so a path that comes back to l counts
      // just itself here.
      if (j != l) {
        const auto range = std::equal_range(overlap.begin(), overlap.end(), j);
        onPaths = static_cast<int>(range.second - range.first);
      }
      // With a rest of 1000, a link of length 400 on two paths and one of 600 on this path alone
      // give 0.4 * 2 + 0.6 * 1 = 1.4, and the result is ln 1.4, about 0.336. A path that shares
      // none of its links and repeats none sums to 1, so its logarithm is about 0.
      factor += (length(j) / rest) * onPaths;
    }
  // Keeps the logarithm away from zero, which is what the factor stays at when the rest has no
  // length.
  return factor > 1e-6 ? std::log(factor) : -1.0;
}

// The helpers look the sets up again by destination id, so paths must be the sets stored in this
// table for that destination. No lock is taken and no cache is used, which lets BuildIndexes run
// it on several threads.
void CPathTable::ComputeLinkRecords(const CDestinationPaths& paths, int l, std::vector<CPathRecord>& out) const {
  const int d = paths.GetDestination();
  std::vector<std::vector<int>> sets;
  std::vector<int> overlap;
  BuildOverlapIndex(l, d, sets, overlap);
  out.assign(sets.size(), CPathRecord{});
  std::vector<int> path;
  for (std::size_t k = 0; k < sets.size(); ++k) {
    ExpandPath(l, d, static_cast<int>(k), path);
    ComputePathAttributes(path, out[k]);
    out[k].commonality = ComputeCommonality(l, d, static_cast<int>(k), sets[k], overlap);
  }
}

void CPathTable::BuildIndexes() {
  {
    std::lock_guard<std::mutex> lock(records_->mutex);
    records_->byDestination.clear();
    records_->prepared.clear();
  }
  // Without a network nothing is prepared, and lookups work the records out on demand.
  if (graph_ == nullptr || graph_->GetNetwork() == nullptr) return;
  // Route choice starts at the loaders' out-links: their records are worked out now, destinations
  // side by side; any other link's when it is first asked for.
  std::vector<int> starts;
  for (const CLoader& loader : graph_->GetNetwork()->Loaders())
    if (const CRoutingNode* node = loader.node ? graph_->FindNode(loader.node->id) : nullptr)
      starts.insert(starts.end(), node->outgoing.begin(), node->outgoing.end());
  // Prepared::Find searches these links by halving, so they must ascend, and several loaders at
  // one node would otherwise list the same links repeatedly.
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  // Sized before the threads start: each destination writes to its own element, and the vector is
  // never resized while they run.
  std::vector<RecordCache::Prepared> built(destinations_.size());
  parallel_blocks::OnThreads(threadCount_, [&] {
    parallel_blocks::ForEachRange(destinations_.size(), 1, [&](std::size_t begin, std::size_t end) {
      std::vector<CPathRecord> records;
      for (std::size_t i = begin; i != end; ++i) {
        // A stop leaves the remaining blocks empty. Find then returns null for them and the
        // lookups compute those records themselves.
        if (ShouldStop(feedback_)) return;
        const CDestinationPaths& paths = *destinations_[i];
        RecordCache::Prepared& out = built[i];
        out.first.push_back(0);
        for (int l : starts) {
          if (!paths.HasLink(l) || paths.GetSetSize(l) == 0) continue;
          ComputeLinkRecords(paths, l, records);
          out.links.push_back(l);
          out.pathCounts.push_back(GetPathCount(l, paths.GetDestination(), &paths));
          out.records.insert(out.records.end(), records.begin(), records.end());
          out.first.push_back(static_cast<std::uint32_t>(out.records.size()));
        }
      }
    });
  });
  // Handed over in one step once the threads are done. It takes no lock, so no lookup may be
  // running at this point.
  records_->prepared = std::move(built);
}

// Lists every path of every link leaving the origin, together with its record. Travel times are
// not set here, unlike in CollectOdPaths.
void CPathTable::CollectNodeCandidates(int originNode, int d, std::vector<CPathCandidate>& out) const {
  out.clear();
  const auto it = originNode < 0 || d < 0 ? destinationIndex_.end() : destinationIndex_.find(d);
  const CRoutingNode* origin = it == destinationIndex_.end() || graph_ == nullptr ? nullptr : graph_->FindNode(originNode);
  if (origin == nullptr) return;
  const CDestinationPaths* paths = destinations_[it->second].get();
  const RecordCache::Prepared* prepared = it->second < records_->prepared.size() ? &records_->prepared[it->second] : nullptr;
  std::vector<CPathRecord> computed;
  for (int l : origin->outgoing) {
    std::size_t count = 0;
    int n = 0;
    const CPathRecord* records = prepared == nullptr ? nullptr : prepared->Find(l, count, &n);
    // The link was not prepared, because it leaves no loader's node, has no pairs, or preparation
    // stopped or did not run.
    if (records == nullptr) {
      n = GetPathCount(l, d, paths);
      if (n == 0) continue;
      CopyLinkRecords(l, d, computed);
      records = computed.data();
      count = computed.size();
    }
    // The path count can exceed the number of records: a link that ends at d but stores no pairs
    // counts one path and has no record, so it gets the unbuildable one.
    for (int k = 0; k < n; ++k)
      out.emplace_back(k, l, static_cast<std::size_t>(k) < count ? records[k] : CPathRecord::Unbuildable());
  }
}

const CPathRecord* CPathTable::FindPreparedRecords(int l, int d, std::size_t& count) const {
  const auto it = destinationIndex_.find(d);
  if (it == destinationIndex_.end() || it->second >= records_->prepared.size()) return nullptr;
  return records_->prepared[it->second].Find(l, count);
}

// Tries the prepared records, then those kept from earlier requests, and computes them last. All
// records of the link are worked out together, so a request for another k finds them ready.
CPathRecord CPathTable::GetPathRecord(int l, int k, int d) const {
  if (l < 0 || k < 0 || d < 0 || !IsLink(l)) return CPathRecord::Unbuildable();
  const CDestinationPaths* paths = FindDestination(d);
  // Also the bounds check for the lookups below, since the prepared and the kept records hold one
  // entry per pair of the link.
  if (paths == nullptr || k >= paths->GetSetSize(l)) return CPathRecord::Unbuildable();
  std::size_t count = 0;
  if (const CPathRecord* prepared = FindPreparedRecords(l, d, count)) return prepared[k];
  {
    std::lock_guard<std::mutex> lock(records_->mutex);
    if (const std::vector<CPathRecord>* found = records_->Find(d, l)) return (*found)[static_cast<std::size_t>(k)];
  }
  std::vector<CPathRecord> records;
  // Runs outside the lock so that other threads are not held up. Two threads may compute the same
  // link; emplace keeps the first result, and both are equal because they come from the same sets.
  ComputeLinkRecords(*paths, l, records);
  // Copied out before the vector is moved into the cache.
  const CPathRecord r = records[static_cast<std::size_t>(k)];
  std::lock_guard<std::mutex> lock(records_->mutex);
  records_->byDestination[d].emplace(l, std::move(records));
  return r;
}

void CPathTable::CopyLinkRecords(int l, int d, std::vector<CPathRecord>& out) const {
  out.clear();
  const CDestinationPaths* paths = l < 0 || d < 0 || !IsLink(l) ? nullptr : FindDestination(d);
  if (paths == nullptr || paths->GetSetSize(l) == 0) return;
  std::size_t count = 0;
  if (const CPathRecord* prepared = FindPreparedRecords(l, d, count)) {
    out.assign(prepared, prepared + count);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(records_->mutex);
    if (const std::vector<CPathRecord>* found = records_->Find(d, l)) {
      out = *found;
      return;
    }
  }
  ComputeLinkRecords(*paths, l, out);
  std::lock_guard<std::mutex> lock(records_->mutex);
  records_->byDestination[d].emplace(l, out);
}

void CPathTable::SetTravelSeconds(CPathCandidate& c) const {
  // Whole seconds in 16 bits, read back without a sign by the behaviour model.
  const double t = std::trunc(c.travelTime);
  const double clamped = std::clamp(t, -32768.0, 65535.0);
  // 40000.7 becomes 40000, is stored as -25536 and reads back without a sign as 40000; 70000 is
  // cut to 65535. The clamp keeps the conversion to an integer in range, and the step through
  // uint16_t keeps the bit pattern. An absent time of -1.0 reads back as 65535.
  c.travelSeconds = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::int32_t>(clamped)));
}

// Returns null, not an empty list, when the destination is unknown or the link has no path to it.
// The caller owns the result.
std::unique_ptr<std::vector<CPathCandidate>> CPathTable::CollectOdPaths(int l, int d, int t) const {
  if (l < 0 || d < 0 || !HasDestination(d)) return nullptr;
  const int n = GetPathCount(l, d);
  if (n == 0) return nullptr;
  auto out = std::make_unique<std::vector<CPathCandidate>>();
  out->reserve(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    CPathCandidate& c = out->emplace_back(k, l, GetPathRecord(l, k, d));
    c.travelTime = GetPathTravelTime(l, d, k, t);
    SetTravelSeconds(c);
  }
  return out;
}

// ---- travel times --------------------------------------------------------------------------

void CPathTable::ComputePathTravelTimes(int d, int t, std::vector<double>& out) const {
  out.clear();
  const CDestinationPaths* paths = FindDestination(d);
  if (paths == nullptr || linkTimes_ == nullptr) return;
  const std::size_t count = paths->GetFlatSize();
  out.assign(count, kAbsent);
  const auto& pairs = paths->Pairs();
  const CLinkTimeTable& times = *linkTimes_;

  // Every pair is the time of its link towards its next link plus the time of the continuing
  // pair: each is worked out once, the continuing pairs first (a walk along the chain until a pair
  // already known, then back).
  std::vector<std::uint8_t> state(count, 0);  // 0 new, 1 on the walk, 2 done
  std::vector<std::pair<std::size_t, int>> walk;  // (pair, its link)
  for (int l = 0; l < paths->GetLinkCount(); ++l) {
    for (int k = 0; k < paths->GetSetSize(l); ++k) {
      std::size_t i = paths->FlatIndex(l, k);
      if (state[i] == 2) continue;
      walk.clear();
      int link = l;
      while (true) {
        state[i] = 1;
        walk.emplace_back(i, link);
        const CPathPair& p = pairs[i];
        // The walk stops where the path ends or its continuing pair is missing.
        if (p.nextPath < 1 || paths->FindPair(p.nextLink, p.nextPath - 1) == nullptr) break;
        const std::size_t next = paths->FlatIndex(p.nextLink, p.nextPath - 1);
        // The continuing pair is either known already, so its value can be used, or on this very
        // walk, which means the chain runs in a circle.
        if (state[next] != 0) break;
        link = p.nextLink;
        i = next;
      }
      for (std::size_t w = walk.size(); w-- > 0;) {
        const auto [index, at] = walk[w];
        const CPathPair& p = pairs[index];
        // Each link is timed at the same t, not at the time a vehicle would reach it; that is what
        // allows paths with a common tail to share its value. GetClassTravelTime and
        // GetTravelTimeToLink advance the time instead.
        const double own = times.GetActiveTravelTime(at, p.nextLink, t, false);
        double value = own;
        if (p.nextPath >= 1) {
          const CPathPair* next = paths->FindPair(p.nextLink, p.nextPath - 1);
          // Walking back from the end, the continuing pair is done by now unless it is missing or
          // closes a circle; in those cases -1.0 is added.
          const double rest = next == nullptr || state[paths->FlatIndex(p.nextLink, p.nextPath - 1)] != 2
                                  ? kAbsent
                                  : out[paths->FlatIndex(p.nextLink, p.nextPath - 1)];
          value = own + rest;
        } else if (p.nextLink >= 0) {
          // The final link has no pair of its own on this path, so its time, with no next link, is
          // added here. With 20 on link 7 and 5 on the final link 9, the pair on 7 gets 25; with
          // 10 on link 4 before it, the pair on 4 gets 35.
          value = own + times.GetActiveTravelTime(p.nextLink, -1, t, false);
        }
        out[index] = value;
        state[index] = 2;
      }
    }
  }
}

double CPathTable::SumPathTravelTime(int l, int d, int k, int t) const {
  if (l < 0 || d < 0 || k < 0 || linkTimes_ == nullptr) return kAbsent;
  const CDestinationPaths* paths = FindDestination(d);
  if (paths == nullptr || paths->FindPair(l, k) == nullptr) return kAbsent;
  const std::size_t index = paths->FlatIndex(l, k);

  // Read before the times are computed: should the link times change meanwhile, the set carries
  // the older revision and is not matched afterwards.
  const std::uint64_t linkTimeRevision = linkTimes_->GetRevision();
  {
    std::lock_guard<std::mutex> lock(timesMutex_);
    // Newest first, since callers tend to ask again for the destination and time they have just
    // used.
    for (auto it = timesCache_.rbegin(); it != timesCache_.rend(); ++it) {
      const CachedTimes& c = **it;
      // Equal path revisions mean unchanged sets, so the index worked out above is within the
      // cached values.
      if (c.destination == d && c.time == t && c.pathRevision == revision_ && c.linkTimes == linkTimes_ &&
          c.linkTimeRevision == linkTimeRevision)
        return c.values[index];
    }
  }
  auto computed = std::make_shared<CachedTimes>();
  computed->destination = d;
  computed->time = t;
  computed->pathRevision = revision_;
  computed->linkTimes = linkTimes_;
  computed->linkTimeRevision = linkTimeRevision;
  // Computes the values of all pairs of the destination at once, outside the lock. Threads that
  // miss together may each store a set; the copies hold the same numbers and just take up places.
  ComputePathTravelTimes(d, t, computed->values);
  const double value = computed->values[index];
  std::lock_guard<std::mutex> lock(timesMutex_);
  // New sets go to the back, so the front is the oldest.
  if (timesCache_.size() >= kCachedTimeSets) timesCache_.erase(timesCache_.begin());
  timesCache_.push_back(std::move(computed));
  return value;
}

double CPathTable::GetPathTravelTime(int l, int d, int k, int t) const { return SumPathTravelTime(l, d, k, t); }

double CPathTable::GetClassTravelTime(int l, int roadClass, int d, int k, int t) const {
  if (l < 0 || d < 0 || k < 0) return 0.0;
  const CDestinationPaths* paths = FindDestination(d);
  // A link that ends at d is accepted with any k, because ExpandPath then gives that link alone.
  if (paths == nullptr || linkTimes_ == nullptr || (k >= paths->GetSetSize(l) && !EndsAt(l, d))) return kAbsent;
  std::vector<int> path;
  ExpandPath(l, d, k, path);
  double elapsed = 0.0;
  double onClass = 0.0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const int key = i + 1 < path.size() ? path[i + 1] : -1;
    // The time of entry moves on with the path and is cut to a whole number: with t = 100 and 12.6
    // spent on the first link, the second is looked up at 112.
    const double x = linkTimes_->GetActiveTravelTime(path[i], key, static_cast<int>(t + elapsed), false);
    elapsed += x;
    if (IsLink(path[i]) && graph_->Links()[static_cast<std::size_t>(path[i])].roadClass == roadClass) onClass += x;
  }
  return onClass;
}

// Time from entering l at t until the given fraction of the target link is covered; -1.0 when the
// path does not contain the target. If the target occurs twice, its first passage counts.
double CPathTable::GetTravelTimeToLink(int l, int target, double fraction, int d, int k, int t) const {
  if (l < 0 || target < 0 || d < 0 || k < 0) return 0.0;
  if (linkTimes_ == nullptr) return kAbsent;
  // The links up to the target, each at the time reached; the target contributes its share.
  std::vector<std::pair<int, int>> chain;
  CollectChain(l, d, k, chain);
  // Without a pair to follow, l is still timed by itself, with no next link.
  if (chain.empty()) chain.emplace_back(l, -1);
  std::vector<double> terms;
  double reached = t;
  for (const auto& [link, key] : chain) {
    const double x = linkTimes_->GetActiveTravelTime(link, key, static_cast<int>(reached), false);
    if (link == target) {
      terms.push_back(x * fraction);
      double sum = terms.back();
      // Adds from the target backwards, in the same order as RightFold. Times 10 and 20 before a
      // target of 8 at fraction 0.5 give 10 + (20 + 4) = 34.
      for (std::size_t i = terms.size() - 1; i-- > 0;) sum = terms[i] + sum;
      return sum;
    }
    terms.push_back(x);
    reached += x;
  }
  return kAbsent;
}

// ---- display and search --------------------------------------------------------------------

double CPathTable::SumLinkLengths(const std::vector<int>& links) const {
  double sum = 0.0;
  for (int l : links) sum += LinkLength(l, -1);
  return sum;
}

// Returns 0.0 with no links when origin and destination coincide, an id is negative or the
// destination has no sets; kUnreachable means the origin is not a node or no path was found.
double CPathTable::FindBestPath(int originNode, int d, std::vector<int>& links) const {
  links.clear();
  if (originNode < 0 || d < 0 || originNode == d || !HasDestination(d)) return 0.0;
  const CRoutingNode* origin = graph_ == nullptr ? nullptr : graph_->FindNode(originNode);
  if (origin == nullptr) return CRoutingGraph::kUnreachable;
  for (int l : origin->outgoing)
    if (EndsAt(l, d)) {
      // A link that ends at the destination is taken at once, without comparing its length with
      // the other paths.
      links.push_back(l);
      return LinkLength(l, -1);
    }
  double best = CRoutingGraph::kUnreachable;
  std::vector<std::vector<int>> paths;
  for (int l : origin->outgoing) {
    CollectLinkPaths(l, d, paths);
    for (auto& path : paths) {
      const double length = SumLinkLengths(path);
      // Being strict, the comparison keeps the first of equally long paths.
      if (length < best) {
        best = length;
        links = std::move(path);
      }
    }
  }
  return best;
}

// The map sorts the paths by travel time, fastest first, and paths and times stay parallel. Paths
// with exactly the same time are shown once, by the first one found; this also holds for those
// whose time is absent, as they share -1.0.
void CPathTable::CollectPathsForDisplay(int originNode, int d, int t, std::vector<std::vector<int>>& paths,
                                        std::vector<double>& times) const {
  paths.clear();
  times.clear();
  const CRoutingNode* origin = graph_ == nullptr ? nullptr : graph_->FindNode(originNode);
  if (origin == nullptr || d < 0) return;
  std::map<double, std::vector<int>> byTime;
  std::vector<int> path;
  for (int l : origin->outgoing) {
    const int n = GetPathCount(l, d);
    for (int k = 0; k < n; ++k) {
      const double time = GetPathTravelTime(l, d, k, t);
      if (byTime.count(time) != 0) continue;
      ExpandPath(l, d, k, path);
      byTime.emplace(time, path);
    }
  }
  for (auto& [time, links] : byTime) {
    times.push_back(time);
    paths.push_back(std::move(links));
  }
}

// ---- statistics ----------------------------------------------------------------------------

CPathStatistic CPathTable::GetPathStatistic(int l, int d, int k) const {
  const CDestinationPaths* paths = d < 0 ? nullptr : FindDestination(d);
  if (paths == nullptr || paths->FindPair(l, k) == nullptr) return {};
  // The key is the pair's position in the destination's sets, and Touch leaves the statistics
  // alone, so the counts belong to a path just as long as the sets stay unchanged.
  const auto it = statistics_.find(Key(d, paths->FlatIndex(l, k)));
  return it == statistics_.end() ? CPathStatistic{} : it->second;
}

void CPathTable::AddPathObservation(int l, int d, int k, double value) {
  const CDestinationPaths* paths = d < 0 ? nullptr : FindDestination(d);
  if (paths == nullptr || paths->FindPair(l, k) == nullptr) return;
  // Creates the entry on a path's first observation. The value is a running sum, so a mean needs
  // dividing by count. No lock is taken, so observations must not be added from several threads at
  // once.
  CPathStatistic& s = statistics_[Key(d, paths->FlatIndex(l, k))];
  ++s.count;
  s.value += value;
}
