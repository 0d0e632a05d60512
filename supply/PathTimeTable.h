#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "paths/PathRecord.h"

class CDestinationPaths;
class CNode;

// A departure asking for its route choice candidates: from the origin node towards the destination
// node, in an entry of the path-time table.
struct CDeparture {
  const CNode* origin = nullptr;
  int destination = -1;
  int minute = 0;
};

// The candidates of many departures: those of departure i are candidates[first[i] .. first[i + 1]).
struct CDepartureCandidates {
  std::vector<CPathCandidate> candidates;
  std::vector<std::size_t> first;
};
class CPathTable;
class CTrafficNetwork;

// Path travel times per minute for route choice at departure. The table covers one or more spans
// of time laid end to end, one entry per minute started in each; the entry of a departure time is
// trunc((departure - base) / 60). Entry m holds, for every destination d, the travel time of every
// path of every link that leaves a loader's node other than d, as the path table gives it at the
// entry's time: the start of its span (a fixed span) or of its own minute (a per-minute span).
//
// Entries are worked out when first asked, per (destination, time), and only for the paths asked
// and those they continue on (paths share their tails, so the chains of one destination are
// followed once); the values are the path table's travel times at that time, summed in the same
// order. A city's whole table - every origin's paths to every destination for every minute -
// would never fit. Entries outside the table are worked out at the start of their own minute.
class CPathTimeTable {
 public:
  CPathTimeTable() = default;
  CPathTimeTable(const CPathTable* paths, const CTrafficNetwork* network) { SetSources(paths, network); }
  CPathTimeTable(const CPathTable* paths, const CTrafficNetwork* network, int from, int to, bool perMinute);
  CPathTimeTable(const CPathTimeTable&) = delete;
  CPathTimeTable& operator=(const CPathTimeTable&) = delete;

  // The path table asked and the network whose loaders the entries start from; forgets everything.
  void SetSources(const CPathTable* paths, const CTrafficNetwork* network);
  // No spans; `base` becomes the base of the entries.
  void Reset(int base);
  // Appends the minutes of [from, to) (seconds since midnight).
  void AppendSpan(int from, int to, bool perMinute);
  // No spans, no entries (the base stays).
  void Clear();

  int GetBase() const { return base_; }
  int GetMinuteCount() const { return minutes_; }
  // The entry of a departure time.
  int MinuteOf(double departure) const;
  // The time (seconds since midnight) entry m stands for.
  int TimeOfMinute(int minute) const;

  // The travel time of path k of link l towards d in entry m; 0 where the table has no entry (l
  // leaves no loader's node, or d's own, or has no such path).
  double Get(int minute, int d, int l, int k);
  // The path table's travel time of path k of link l towards d at t, without the entry rules:
  // -1.0 when there is no such path.
  double PathTravelTime(int d, int l, int k, int t);

  // Route choice candidates towards d, for every path of every link leaving the node (links in the
  // node's order, paths in set order), with their records: travel times from entry m, or the path
  // travel times at t (none when d has no path sets).
  void CollectCandidatesOfMinute(const CNode& node, int d, int minute, std::vector<CPathCandidate>& out);
  // The candidates of many departures at once, the same as asked one by one: the records in the
  // departures' order, the travel times worked out destination by destination and time by time
  // (so that one destination's chains are followed while they are at hand).
  void CollectCandidatesOfDepartures(const std::vector<CDeparture>& departures, CDepartureCandidates& out);
  void CollectCandidatesAt(const CNode& node, int d, int t, std::vector<CPathCandidate>& out);

 private:
  struct Span {
    int from = 0;
    int to = 0;
    int first = 0;  // its first entry
    int count = 0;
    bool perMinute = false;
  };
  // Times by flat pair index in an open-addressing table, which keeps its room when reset: a
  // city's chains visit thousands of pairs per destination and minute.
  class TimeTable {
   public:
    // The pair's entry, null when it has none.
    double* Find(std::uint32_t key);
    // The pair's entry, made when missing.
    double& At(std::uint32_t key);
    // No entries; the room stays.
    void Reset();

   private:
    std::size_t Home(std::uint32_t key) const;
    void Grow();

    std::vector<std::uint32_t> keys_;
    std::vector<double> values_;
    std::size_t size_ = 0;
  };
  // One destination at one time: the pairs worked out, by flat pair index. A destination keeps
  // the pairs of the last time it was asked about.
  struct Slot {
    int time = 0;
    TimeTable times;
  };
  using Walk = std::vector<std::pair<std::size_t, int>>;
  bool HasEntry(int d, int l) const;
  // Whether entry (d, l, k) is in the table at all.
  bool HasTableEntry(int d, int l, int k) const;
  // The path travel time through the destination's slot, brought to time t first.
  double ChainTime(Slot& slot, int d, int l, int k, int t, Walk& walk) const;
  // The candidates' records; their times are left to the caller.
  void CollectCandidateRecords(const CNode& node, int d, std::vector<CPathCandidate>& out);
  // The travel time of the pair at flat index i of link l, continuing pairs first.
  double Evaluate(Slot& slot, const CDestinationPaths& paths, std::size_t i, int l, int t, Walk& walk) const;
  void Forget();

  const CPathTable* paths_ = nullptr;
  int base_ = 0;
  int minutes_ = 0;
  std::vector<Span> spans_;
  std::uint64_t linkTimeRevision_ = 0;
  // Per link id: the node of the loader it leaves, -1 when it leaves none.
  std::vector<int> loaderNodeOfLink_;
  std::unordered_map<int, Slot> slots_;  // by destination
  Walk walk_;
};

// A travel time's whole seconds as path records carry them: 16 bits, read back without a sign.
std::int16_t WholeTravelSeconds(double travelTime);
