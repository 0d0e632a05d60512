#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/intrusive/list.hpp>

#include "core/Iterator.h"
#include "core/SimClock.h"
#include "netfiles/WriteResult.h"
#include "supply/Packet.h"

class CTimeInterval;

// A window of departures in whole seconds since midnight: a packet belongs to it when
// start < departure time <= end.
struct CPacketWindow {
  unsigned start = 0;
  unsigned end = 0;
  bool Contains(double departure) const { return start < departure && departure <= end; }
};

// Owns every vehicle packet of a DTA set, in departure-time order, with an id index. A second list
// holds copies of the packets in the network (the snapshot written to est_packets.dat).
//
// Packets live in slots that never move: a packet's address stays the same while it is in the
// store, positions in the main list stay valid while others are inserted or removed, and a slot
// freed by a removal is reused for a later packet with a new generation, so CPacketRef handles of
// the removed packet give null. Before a packet is destroyed, the component list that holds it
// (its IPacketHolder) lets it go.
class CPacketStore {
 public:
  using MainList = boost::intrusive::list<
      CPacket, boost::intrusive::member_hook<CPacket, CPacketListHook, &CPacket::mainHook>>;
  using Position = MainList::iterator;

  CPacketStore();
  virtual ~CPacketStore();
  CPacketStore(const CPacketStore&) = delete;
  CPacketStore& operator=(const CPacketStore&) = delete;

  CSimClock& GetClock() { return clock_; }
  const CSimClock& GetClock() const { return clock_; }

  // Destroys the packets of both lists, empties the index, LargestId = 0.
  void Clear();
  void AppendPacket(const CPacket& packet);
  // Inserts a copy before `position` (at the end when the list is empty); gives its position.
  Position InsertPacketAt(Position position, const CPacket& packet);
  // Where a packet departing at p's time goes to keep the list in departure order: forward, the
  // first position from the hint whose packet departs at or after it (the end when none);
  // backward, the position after the first packet met from the hint towards the front that departs
  // at or before it (the front when none).
  Position FindInsertPosition(Position hint, const CPacket& packet, bool forward);
  // Stable sort by departure time; positions stay valid.
  void SortByDeparture();

  CPacket* FindPacket(int id) const;
  CPacket* GetPacketForId(int id) const { return FindPacket(id); }
  // Destroys the indexed packet; nothing for an id that is not indexed. A failure while removing
  // is reported with the standard error box and the packet stays.
  void RemovePacket(int id);
  void RemovePackets(const std::vector<int>& ids);
  // Destroys every indexed packet departing in the window; gives the end position.
  Position RemovePacketsInWindow(const unsigned& start, const unsigned& end);

  // The packets departing in the window as one range of the main list; null when there is none.
  std::unique_ptr<CIterator<CPacket>> SelectPacketsInWindow(const CPacketWindow& window);
  // The same, searched from the hint (a position near the window, such as where the previous
  // window began) rather than from the front.
  std::unique_ptr<CIterator<CPacket>> SelectPacketsInWindowFrom(const CPacketWindow& window, Position hint);
  // The first position of the range a selection gave, for callers that resume from it.
  static Position RangeStart(const CIterator<CPacket>& range);

  // Departure times of stored packets were changed (a loader moved them): the main list is sorted
  // again, stably, before the next operation that relies on its order.
  void NoteDepartureChanged() { orderDirty_ = true; }
  void EnsureDepartureOrder();

  void AddToSnapshot(const CPacket& packet) { snapshot_.push_back(packet); }
  void ClearSnapshot() { snapshot_.clear(); }
  const std::vector<CPacket>& GetSnapshot() const { return snapshot_; }
  // Reseeds the calling thread's C generator with the current time, then WriteSnapshot with the
  // window end as seconds since midnight.
  CWriteResult WriteSnapshotForWindow(const CTimeInterval& window, const std::string& path);
  // Appends one block (the time, the snapshot lines in braces, an empty line) to the file, with the
  // header first when the file is empty: the whole block or, when the file cannot take it, nothing
  // (the result says why).
  CWriteResult WriteSnapshot(int t, const std::string& path) const;

  Position Begin() { return main_.begin(); }
  Position End() { return main_.end(); }
  Position PositionOf(CPacket& packet) { return main_.iterator_to(packet); }
  const MainList& Packets() const { return main_; }
  std::size_t GetPacketCount() const { return main_.size(); }
  int GetLargestId() const { return largestId_; }

 private:
  static constexpr std::size_t kBlockSize = 4096;

  CPacket& Allocate(const CPacket& attributes);
  void Enter(CPacket& packet);
  // Lets the holder drop the packet, unindexes, unlinks and frees it.
  void Destroy(CPacket& packet);
  std::unique_ptr<CIterator<CPacket>> SelectFrom(const CPacketWindow& window, Position first);

  CSimClock clock_;
  std::vector<CPacket> snapshot_;
  MainList main_;
  std::unordered_map<int, CPacket*> index_;
  int largestId_ = 0;
  bool orderDirty_ = false;
  std::vector<std::unique_ptr<CPacket[]>> blocks_;
  std::vector<CPacket*> free_;
};
