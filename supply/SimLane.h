#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "supply/PacketList.h"
#include "dtainput/SimComponent.h"

class CLane;
class CSimLink;
class CSimSegment;

// The simulation state of one network lane: the queue of packets waiting at the downstream end of
// its segment (head first), with its length in metres (5.5 m per queued vehicle unit) and the
// units assigned to it during the current step.
class CSimLane : public CSimComponent, public IPacketHolder {
 public:
  static constexpr double kQueueSpacing = 5.5;

  CSimLane() : CSimComponent(SIM_LANE) {}
  // Copies the fields and references; the copy's queue starts empty (a packet waits in one queue).
  CSimLane(const CSimLane& other);
  CSimLane& operator=(const CSimLane& other);
  ~CSimLane() override;

  // QueueLength, QueueLengthAtStepStart and PendingUnits = 0.
  void ResetCounters() override;
  std::uint8_t GetLaneIndex() const { return LaneIndex; }
  void SetLaneIndex(std::uint8_t index) { LaneIndex = index; }

  // Appends at the tail; QueueLength grows by 5.5 per unit.
  void Enqueue(CPacket* packet);
  // QueueLength shrinks by 5.5 per unit, never below 0; the packet leaves the queue when it is in it.
  void Dequeue(CPacket* packet);
  double GetQueuedUnits() const { return queuedUnits_; }
  // Units from the head up to and including the packet; the whole queue when it is not queued here.
  double GetQueueUnitsUpTo(const CPacket* packet);
  // One of the reachable-link references has the id.
  bool CanReachLink(int linkId) const;
  // The network lane can reach the link (CLane::CanReachLink), answered from what the lane learnt
  // about the links leaving its link's downstream node (RefreshNetworkReach) when it can.
  bool NetworkCanReachLink(int linkId) const;
  void RefreshNetworkReach();

  void StartStep() {
    QueueLengthAtStepStart = QueueLength;
    PendingUnits = 0.0;
    if (stepClock_ != nullptr) stepSeen_ = *stepClock_;
  }
  // Lanes of a simulator start their step when first used in it (most lanes are idle in a step):
  // the counter is the simulator's step number.
  void FollowStepClock(const std::uint64_t* clock) {
    stepClock_ = clock;
    stepSeen_ = 0;
  }
  double GetPendingUnits() {
    Touch();
    return PendingUnits;
  }
  void AddPendingUnits(const double& units) {
    Touch();
    PendingUnits += units;
  }
  void SubtractPendingUnits(const double& units) {
    Touch();
    PendingUnits -= units;
  }
  double GetQueueLengthAtStepStart() {
    Touch();
    return QueueLengthAtStepStart;
  }
  double GetQueueLength() const { return QueueLength; }
  // Empties the queue (the packets stay in the store) and zeroes the three measures.
  void Clear();
  void CollectQueue(std::vector<CPacket*>& out) const;
  // The lane index and the tail packet (an empty handle when the queue is empty).
  std::pair<std::uint8_t, CPacketRef> GetLastPacket() const;
  const CPacketList& Queue() const { return queue_; }
  CPacketList& Queue() { return queue_; }
  bool IsQueued(const CPacket& packet) const { return packet.place.holder == this; }

  void DropPacket(CPacket& packet) override { Dequeue(&packet); }

  int LaneGroupId = 0;
  double QueueLength = 0.0;
  double QueueLengthAtStepStart = 0.0;
  double PendingUnits = 0.0;
  std::uint8_t LaneIndex = 0;

 private:
  // What a packet choosing its lane reads of every lane of the group, kept in the lane's first two
  // cache lines with the queue length and the pending units.
  static constexpr std::size_t kReachKept = 6;
  std::uint8_t reachCount_ = 0;
  std::uint64_t stepSeen_ = 0;
  const std::uint64_t* stepClock_ = nullptr;
  // Links leaving the downstream node of the lane's link, and whether the network lane reaches each
  // (kept in the lane for the usual few; a node with more keeps the rest apart).
  std::array<std::pair<int, bool>, kReachKept> networkReach_{};

 public:
  std::vector<CSimRef<CSimLink>> reachableLinks;
  CLane* networkLane = nullptr;
  // Set by the build: the segment component of the lane, and that of its first lane connection
  // (empty when it has none).
  CSimRef<CSimSegment> segment;
  CSimRef<CSimSegment> connectedSegment;

 private:
  void RenumberMarks();
  void Touch() {
    if (stepClock_ != nullptr && stepSeen_ != *stepClock_) StartStep();
  }
  // The queue's packets joined or left the link's count of queued packets.
  void CountQueued(int delta) const;

  CPacketList queue_;
  double queuedUnits_ = 0.0;
  // Running sums of units: a packet's mark is the sum up to it when it was queued; marksOut_ is
  // the sum the head has taken away. Leaving from inside the queue renumbers before the next ask.
  double marksIn_ = 0.0;
  double marksOut_ = 0.0;
  bool marksDirty_ = false;
  std::vector<std::pair<int, bool>> moreReach_;
};
