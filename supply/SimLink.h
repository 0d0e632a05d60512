#pragma once

#include <utility>
#include <vector>

#include "supply/PacketList.h"
#include "dtainput/SimComponent.h"

class CSimNode;
class CSimSegment;

// The simulation state of one link: its segments, the packets handed to it in the current step
// that its first segment takes in the link pass, the room left for entering packets, and the
// downstream movements that full queues block.
class CSimLink : public CSimComponent, public IPacketHolder {
 public:
  // Downstream link id -> (segment id, lane id) where its movement is blocked, by link id.
  using BlockedMovements = std::vector<std::pair<int, std::pair<int, int>>>;

  CSimLink() : CSimComponent(SIM_LINK) {}
  // Copies fields and references; the copy holds no entering packets.
  CSimLink(const CSimLink& other);
  CSimLink& operator=(const CSimLink& other);
  ~CSimLink() override;

  void AddEnteringPacket(CPacket* packet);
  double GetEnteringUnits() const { return enteringUnits_; }
  // out = the entering packets with SortKey = StepTime, sorted by it (stable); the link lets go of
  // them.
  void TakeEnteringPackets(std::vector<CPacket*>& out);
  void ClearEnteringPackets();
  // EntryRoom from the first segment (its storage, or its room at the update start); no blocks.
  void Reset();
  void StartUpdate();
  void ClearBlockedMovements() { blocked_.clear(); }
  bool IsBlocked(const int& linkId) const;
  bool IsBlockedAt(const int& linkId, int segmentId) const;
  void SetBlocked(const int& linkId, std::pair<int, int> where);
  // Records every downstream link whose shortest serving queue fills a whole segment, with the most
  // upstream segment where that happens.
  void FindBlockedMovements(const std::vector<int>& downstreamLinks);
  const BlockedMovements& GetBlockedMovements() const { return blocked_; }
  CSimSegment* GetFirstSegment() const { return segments.empty() ? nullptr : segments.front().Get(); }
  const CPacketList& EnteringPackets() const { return entering_; }

  void DropPacket(CPacket& packet) override;

  // Packets moving on the link's segments and queued on its lanes; the segments and lanes keep
  // them, and the simulator reads them (through cells it owns) to pass over idle links and nodes.
  void CountMoving(int delta) {
    Moving += delta;
    if (movingCell != nullptr) *movingCell += delta;
    if (nodeLoadCell != nullptr) *nodeLoadCell += delta;
  }
  void CountQueued(int delta) {
    Queued += delta;
    if (queuedCell != nullptr) *queuedCell += delta;
    if (nodeLoadCell != nullptr) *nodeLoadCell += delta;
  }

  double Length = 0.0;
  std::vector<CSimRef<CSimSegment>> segments;
  double EntryRoom = 100.0;
  // Set by the build: the ids of the links leaving the link's downstream node, in its order.
  std::vector<int> downstreamLinkIds;
  CSimRef<CSimNode> downstreamNode;
  int ListPosition = -1;  // place in the simulator's link list
  int Moving = 0;
  int Queued = 0;
  int* movingCell = nullptr;
  int* queuedCell = nullptr;
  int* nodeLoadCell = nullptr;

 private:
  CPacketList entering_;
  double enteringUnits_ = 0.0;
  BlockedMovements blocked_;
};
