#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "supply/PacketList.h"
#include "dtainput/SimComponent.h"

class CSimNode;

// Packets that wait at a loader for the same first link, in packet order (departure time, then
// id). Packets that a step found blocked together all take the same new departure time and so
// line up by id: they are kept as one bucket whose departure is written into them only when one
// leaves, so a blocked backlog costs nothing per step; packets with their own departures stay in
// the tail.
class CWaitingGroup {
 public:
  // What a waiting packet's place.container points to: its bucket, or the group's tail mark.
  struct Bucket {
    double departure = 0.0;
    CPacketIdSet members;
    CWaitingGroup* group = nullptr;
  };
  // The next packet of a walk and where it came from (a bucket, or the tail when null).
  struct Next {
    CPacket* packet = nullptr;
    Bucket* bucket = nullptr;
  };

  explicit CWaitingGroup(int firstLink) : firstLink_(firstLink) { tailMark_.group = this; }
  // The group of a waiting packet.
  static CWaitingGroup* Of(const CPacket& packet) { return static_cast<Bucket*>(packet.place.container)->group; }
  ~CWaitingGroup();
  CWaitingGroup(const CWaitingGroup&) = delete;
  CWaitingGroup& operator=(const CWaitingGroup&) = delete;

  int GetFirstLink() const { return firstLink_; }
  // Some packet departs at or before the horizon (a walk to it would find one).
  bool HasDue(double horizon) const;
  bool IsEmpty() const;
  std::size_t GetSize() const;

  // ---- one step's walk: packets leave, or fail and are set aside until EndWalk ----
  // The first packet in packet order departing at or before the horizon, not yet walked.
  Next NextDue(double horizon);
  // The packet enters the network: it leaves the group with its bucket's departure.
  void Release(const Next& next);
  // The packet stays with a new departure (set aside in walk order).
  void Fail(const Next& next, double departure);
  // The whole bucket stays with a new departure, at no cost per packet.
  void FailBucket(Bucket* bucket, double departure);
  // Every packet not yet walked that departs at or before the horizon stays with the departure.
  void FailAllDue(double horizon, double departure);
  // The packets set aside join the group again.
  void EndWalk();

  // Writes the buckets' departures into their packets; `moved` gets each packet whose departure
  // changed.
  void SettleDepartures(const std::function<void(CPacket&)>& moved);
  template <class Fn>
  void ForEachPacket(Fn fn) {
    for (CPacket& p : tail_) fn(p);
    for (const auto& bucket : buckets_)
      for (CPacket& p : bucket->members) fn(p);
  }

  // The group's part of CSimLoader: adding and dropping packets.
  void AddTail(CPacket& packet, void* owner);
  void Drop(CPacket& packet);
  void ReleaseAllPackets();

 private:
  Bucket* NewBucket(double departure);
  void FreeBucket(Bucket* bucket);
  void Take(CPacket& packet);
  // Moves the members of the smaller bucket into the larger; gives the one that remains.
  Bucket* MergeBuckets(Bucket* a, Bucket* b);
  void Stage(Bucket* bucket);

  int firstLink_;
  Bucket tailMark_;
  CPacketDepartureSet tail_;
  std::vector<Bucket*> buckets_;  // ascending departures, distinct
  std::vector<Bucket*> staged_;   // set aside during a walk, in walk order
  std::vector<std::unique_ptr<Bucket>> pool_;
  std::vector<Bucket*> free_;
};

// The simulation state of one loader (a node in a zone, with the node's id): the packets waiting
// to enter the network there, grouped by first link, the internal random demand that starts there,
// the packets that ended their trip there, and the entry and exit capacities per step.
class CSimLoader : public CSimComponent, public IPacketHolder {
 public:
  static constexpr double kDefaultCapacity = 16.67;

  CSimLoader() : CSimComponent(SIM_LOADER) {}
  // Copies fields and references; the copy holds no packets.
  CSimLoader(const CSimLoader& other);
  CSimLoader& operator=(const CSimLoader& other);
  ~CSimLoader() override;

  // Into the waiting packets (once: a packet already held anywhere is left where it is).
  void AddWaitingPacket(CPacket* packet);
  void AddArrivedPacket(CPacket* packet);
  void AddRandomPacket(CPacket* packet);
  // Step exit and entry capacities in whole units, fractions carried.
  void StartStep();
  // The next entry time for the segment becomes t + max(s / (5 rate), 1.5 s / v), rate =
  // max(EntryCapacity, 1e-4) / A.
  void RecordEntry(const int& segmentId, const double& speed, const double& t, const double& size,
                   const double& stepLength);
  double GetNextEntryTime(int segmentId) const;
  void SetNextEntryTime(int segmentId, double t);
  std::vector<std::pair<int, double>>& NextEntryTimes() { return nextEntry_; }
  void Reset();
  // Empties the waiting packets, the random demand and the arrived list (the packets stay in the store).
  void Clear();

  std::vector<std::unique_ptr<CWaitingGroup>>& WaitingGroups() { return groups_; }
  const std::vector<std::unique_ptr<CWaitingGroup>>& WaitingGroups() const { return groups_; }
  std::size_t GetWaitingCount() const;
  template <class Fn>
  void ForEachWaitingPacket(Fn fn) {
    for (const auto& g : groups_) g->ForEachPacket(fn);
  }
  CPacketScheduleSet& RandomPackets() { return random_; }
  const CPacketScheduleSet& RandomPackets() const { return random_; }
  const CPacketList& ArrivedPackets() const { return arrived_; }
  // Takes a random-demand packet out (it entered the network or was dropped).
  void RemoveRandomPacket(CPacket* packet);

  void DropPacket(CPacket& packet) override;

  CSimRef<CSimNode> node;
  double EntryCapacity = kDefaultCapacity;
  double StepEntryCapacity = kDefaultCapacity;
  double EntryCarry = 0.0;
  double ExitCapacity = kDefaultCapacity;
  double StepExitCapacity = kDefaultCapacity;
  double ExitCarry = 0.0;

 private:
  enum Slot : std::int16_t { kWaiting = 0, kRandom = 1, kArrived = 2 };

  std::vector<std::pair<int, double>> nextEntry_;
  std::vector<std::unique_ptr<CWaitingGroup>> groups_;
  CPacketScheduleSet random_;
  CPacketList arrived_;
  std::uint64_t nextSequence_ = 0;
};
