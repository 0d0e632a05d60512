#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "supply/PacketList.h"
#include "dtainput/SimComponent.h"
#include "supply/SimLaneGroup.h"

class CSegment;
class CSimLink;
class CSimSensor;

// The simulation state of one network segment: the packets moving on it (queued packets stand on
// the lanes of its lane groups), the speed its density gives, the room left for arriving packets
// and the earliest time the next packet may pass its entry bookkeeping. Metres, seconds, m/s;
// densities in vehicle units per metre and lane; room and capacities in vehicle units.
class CSimSegment : public CSimComponent, public IPacketHolder {
 public:
  CSimSegment() : CSimComponent(SIM_SEGMENT) {}
  // Copies every field, reference and flag; the copy has no moving packets (a packet moves on
  // one segment).
  CSimSegment(const CSimSegment& other);
  CSimSegment& operator=(const CSimSegment& other);
  ~CSimSegment() override;

  // Appends at the end of the moving list (the packet's order of entry).
  void AddMovingPacket(CPacket* packet);
  void RemoveMovingPacket(CPacket* packet);
  // Gives a moving packet its lane position.
  void AssignLane(CPacket* packet, signed char laneIndex);
  // The moving packets that entered before `packet` and hold its lane position, earliest first.
  void CollectAheadInLane(const CPacket* packet, std::vector<CPacket*>& out) const;
  bool IsMoving(const CPacket& packet) const { return packet.place.holder == this; }

  double GetMovingUnits() const { return movingUnits_; }
  // Moving units plus the units queued in every lane of every lane group.
  double GetTotalUnits() const;
  void CollectLanes(std::vector<CSimLane*>& out) const;
  template <class Fn>
  void ForEachLane(Fn fn) const {
    for (const CSimRef<CSimLaneGroup>& g : laneGroups)
      if (g)
        for (const CSimRef<CSimLane>& lane : g->lanes)
          if (lane) fn(*lane);
  }
  // Link components reachable from the lanes, by id without repeats; when a lane reaches none the
  // collection stops there and keeps what came before, unsorted.
  void CollectDownstreamLinks(std::vector<CSimLink*>& out) const;
  // FreeSpeed up to the critical density, then FreeSpeed (1 - (k/Kj)^beta)^alpha, at least 0.9 m/s.
  double SpeedAtDensity(const double& k) const;
  void ScheduleNextExit(const double& t, const double& size, const double& updateLength);
  // Once per update: flags cleared (or built), storage, density of the moving part, speed, room
  // (storage - total units + allowance), then the density reported (all units over the segment).
  void UpdateState(double spacing, double allowance);
  void Reset(double spacing);

  double GetFreeFlowTime() const { return Length / FreeSpeed; }
  double GetJamDensity() const { return JamDensity; }
  double GetStorageCapacity() const { return StorageCapacity; }
  double GetDensity() const { return Density; }
  double GetSpeed() const { return Speed; }
  double GetRoom() const { return Room; }
  void TakeRoom(CPacket* packet) { Room -= packet->GetUnits(); }
  void SetVisited() { Visited = true; }
  void ClearVisited() { Visited = false; }
  void ClearMovingPackets();
  double GetLongestQueue() const;
  bool HasQueuedPackets() const;
  int GetLaneCount() const;
  int GetLaneGroupCount() const { return static_cast<int>(laneGroups.size()); }
  double GetFreeLaneLength() const;
  // Free lane length between two positions, the lane groups other than `skip` (none skipped when
  // it is empty).
  double SumFreeLaneLength(const double& upper, const double& lower, int ignored, CSimRef<CSimLaneGroup> skip) const;
  // No packet stands within QueueSpacing * n metres of the entry.
  bool IsEntryClear(const double& n) const;
  bool CollectUnservedLinks(std::vector<int>& out) const;
  void MarkLinkServed(int linkId);
  // The downstream link keys of the flags, ascending (-1 alone when no lane leads anywhere).
  const std::vector<std::pair<int, bool>>& DownstreamLinkFlags() const { return flags_; }
  // Moving packets with SortKey = metres to the downstream end, nearest first.
  void CollectMovingPacketsByDistance(std::vector<CPacket*>& out) const;
  // Every queued packet, then the moving packets at most `limit` (clipped to 1) from the entry,
  // sorted the same way.
  void CollectPacketsNear(std::vector<CPacket*>& out, double limit) const;
  const CPacketList& MovingPackets() const { return moving_; }
  // Counts the lanes the lane groups have (after the references are set).
  void PrepareLaneSets();
  // Packets queued on the segment's lanes (the lanes keep the count).
  int GetQueuedPackets() const { return queued_; }
  void CountQueued(int delta) { queued_ += delta; }
  // The downstream-link flags are built again at the next update (the lanes' links changed).
  void ForgetDownstreamLinks() {
    flags_.clear();
    keyExits_.clear();
  }
  // Per downstream-link flag, the lane group traffic leaves by towards its key and the segment it
  // enters there, as the travel-time records find them; the simulator fills it, and it empties
  // whenever the flags are laid out again (the lanes' links or the link's segments changed).
  struct KeyExit {
    CSimLaneGroup* group = nullptr;
    CSimSegment* next = nullptr;
  };
  std::vector<KeyExit>& KeyExits() { return keyExits_; }

  void DropPacket(CPacket& packet) override { RemoveMovingPacket(&packet); }

  int LinkId = SIM_ID_UNSET;
  double DistanceFromLinkStart = 0.0;
  double Length = 0.0;
  double SirLength = 0.0;
  double FreeSpeed = 27.4;
  double Speed = 2.0;
  double MinSpeed = 0.0;
  double CriticalDensity = 0.0;
  double JamDensity = 0.115;
  double StorageCapacity = 0.0;
  double Density = 0.0;
  double RoomAtUpdateStart = 1000.0;
  double Room = 1000.0;
  double NextExitTime = 0.0;
  double Alpha = 0.504;
  double Beta = 1.942;
  bool Visited = false;
  bool IsSplitPiece = false;
  std::vector<CSimRef<CSimLaneGroup>> laneGroups;
  std::vector<CSimRef<CSimSensor>> sensors;
  double QueueSpacing = 0.0;
  // Set by the build: the network segment, the link component, and the truck speed cap the network
  // gives (m/s).
  CSegment* networkSegment = nullptr;
  // The network segment's lane count, -1 without one, set with `networkSegment` (the build, a split
  // and a merge): read for every packet near the segment each step, so kept here rather than read
  // from the network's segment.
  std::int16_t NetworkLaneCount = -1;
  // The lanes a packet entering the segment spreads over.
  int GetEntryLaneCount() const { return NetworkLaneCount >= 0 ? NetworkLaneCount : GetLaneCount(); }
  CSimRef<CSimLink> link;
  double TruckSpeedCap = 100.0 / 3.6;
  int Slot = -1;  // the simulator's number for the segment's working data, never reused

 private:
  void ReleasePackets();

  CPacketList moving_;
  double movingUnits_ = 0.0;
  int queued_ = 0;
  int laneCount_ = 0;
  std::uint64_t nextSequence_ = 0;
  std::vector<std::pair<int, bool>> flags_;
  std::vector<KeyExit> keyExits_;
};

// Sorts packets by SortKey, keeping the given order of equal keys.
void SortPacketsByKey(std::vector<CPacket*>& packets);
