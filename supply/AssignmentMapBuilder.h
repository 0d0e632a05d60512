#pragma once

#include <vector>

#include "paths/PathRecord.h"
#include "supply/PathTimeTable.h"
#include "supply/SupplyInterfaces.h"

class CBehaviorModel;
class CPacket;
class CPacketStore;
class CPathTable;
class CTimeInterval;
class CTrafficNetwork;
struct CTripContext;

// Lets travellers reconsider their routes with current path travel times: before departure, the
// packets departing in a window choose their first link and path again (the behaviour model
// weighs keeping the habitual path against the paths of the previous, the current and the next
// departure window); en route, a packet approaching its next node may switch to another path from
// there (the simulator asks when the run allows it).
//
// Packets are re-chosen where they stand in the store, so their handles stay valid and the
// window keeps its order (departure times do not change). Packets that a simulation component
// already holds - carried-over traffic waiting at its loader or on the way - have begun their
// trip and keep their paths.
class CAssignmentMapBuilder : public IEnRouteChooser {
 public:
  static constexpr double kOutsideTravelTime = 1e7;

  explicit CAssignmentMapBuilder(int intervalMinutes = 15) : intervalMinutes_(intervalMinutes) {}
  virtual ~CAssignmentMapBuilder() = default;
  CAssignmentMapBuilder(const CAssignmentMapBuilder&) = delete;
  CAssignmentMapBuilder& operator=(const CAssignmentMapBuilder&) = delete;

  void Init(CPacketStore* store, CBehaviorModel* behaviour, CPathTable* paths, CTrafficNetwork* network);

  // Pre-trip re-choice of the packets departing after the window's start and no later than its end.
  void BuildAssignmentMap(const CTimeInterval& window);
  // One packet's pre-trip choice for the window [s, e] (seconds since midnight); nothing for a
  // departure before the path-time table.
  void UpdatePacketChoice(CPacket& packet, int s, int e);
  // The packet's next link and path for the movement step [a, b) (seconds since midnight).
  void ChooseEnRoute(CPacket& packet, double a, double b) override;
  // The path-time table of the window [s, e] and the windows before and after it, each minute at
  // its own time.
  void PreparePathTimes(int s, int e);
  void BuildPathTimeTable(int from, int to);

  int GetIntervalMinutes() const { return intervalMinutes_; }
  void SetIntervalMinutes(int minutes) { intervalMinutes_ = minutes; }
  const CPathTimeTable& GetPathTimeTable() const { return pathTimes_; }

  // The trip context the behaviour model weighs a packet's choice in, with the given elapsed
  // time (nothing for a packet that has not departed yet) and the packet's path counted from 0.
  static CTripContext ContextOf(const CPacket& packet, int elapsed);

 private:
  // The pre-trip decision among the candidates in candidates_, for a window starting at s.
  void Decide(CPacket& packet, int s);

  CPacketStore* store_ = nullptr;
  CBehaviorModel* behaviour_ = nullptr;
  CPathTable* paths_ = nullptr;
  CTrafficNetwork* network_ = nullptr;
  int intervalMinutes_ = 15;
  CPathTimeTable pathTimes_;
  // Path travel times of the en-route choices of one movement step (one time).
  CPathTimeTable enRouteTimes_;
  int enRouteTime_ = -1;
  std::vector<std::vector<CPathCandidate>> windows_;
  std::vector<CPathCandidate> candidates_;
  std::vector<CPacket*> work_;
  std::vector<CDeparture> departures_;
  CDepartureCandidates batch_;
};
