#pragma once

#include <cstdint>
#include <string>

#include <boost/intrusive/list_hook.hpp>
#include <boost/intrusive/set_hook.hpp>

#include "core/SimTime.h"
#include "dtainput/SimComponent.h"

class CPacket;

// A component list that holds packets (a lane queue, a segment's moving list, a loader's waiting
// set ...). The packet store asks the holder to let go of a packet before it destroys it, so no
// component is ever left with a packet that no longer exists.
class IPacketHolder {
 public:
  // Takes the packet out of the holder with the holder's own bookkeeping (a lane's queue length,
  // a loader's groups ...).
  virtual void DropPacket(CPacket& packet) = 0;

 protected:
  ~IPacketHolder() = default;
};

using CPacketListHook = boost::intrusive::list_member_hook<>;
using CPacketSetHook = boost::intrusive::set_member_hook<boost::intrusive::optimize_size<true>>;

// Where a packet is held besides its links: the holder, its order of entry, and the store slot's
// generation. Not part of the packet's attributes: copying a packet never copies its place (a copy
// is held nowhere), and assigning attributes to a packet keeps the place it has.
struct CPacketPlace {
  CPacketPlace() = default;
  CPacketPlace(const CPacketPlace&) {}
  CPacketPlace& operator=(const CPacketPlace&) { return *this; }

  IPacketHolder* holder = nullptr;
  void* container = nullptr;     // which of the holder's containers has the packet (holder's own use)
  std::uint64_t sequence = 0;    // order of entry into the holder (segments, loaders)
  double queueMark = 0.0;        // lane queue: running sum of units up to this packet
  std::uint32_t generation = 0;  // the store slot's generation; 0 for packets outside a store
  std::int32_t pathEndLink = -1;  // the current link on which the path table last said the path ends
  std::int16_t laneSet = -1;     // loader: which of its lists holds the packet
  bool departureMoved = false;   // the departure changed while the packet waited in a loader
};

// A group of vehicles that moves as one: one car (size 5.0, one vehicle unit) or one truck
// (size 10.0, two units). The packet store owns packets; components hold them through their lists
// and through `CPacketRef` handles.
class alignas(64) CPacket : public CSimComponent {
 public:
  CPacket() : CSimComponent(SIM_PACKET) {}
  // Copies every attribute; the copy is held nowhere.
  CPacket(const CPacket&) = default;
  CPacket& operator=(const CPacket&) = default;
  ~CPacket() override = default;

  double GetUnits() const { return Size / 5.0; }
  double GetSize() const { return Size; }
  int GetOriginNode() const { return OriginNode; }
  int GetDestinationNode() const { return DestinationNode; }
  int GetCurrentLink() const { return CurrentLink; }
  void SetCurrentLink(int link) { CurrentLink = link; }
  int GetNextLink() const { return NextLink; }
  void SetNextLink(int link) { NextLink = link; }
  int GetCurrentPath() const { return CurrentPath; }
  void SetCurrentPath(int path) { CurrentPath = path; }
  int GetNextPath() const { return NextPath; }
  void SetNextPath(int path) { NextPath = path; }
  int GetHolderId() const { return HolderId; }
  void SetHolderId(int id) { HolderId = id; }
  double GetScheduleTime() const { return ScheduleTime; }
  double GetDepartureTime() const { return DepartureTime; }
  void SetDepartureTime(double t) { DepartureTime = t; }
  double GetPosition() const { return Position; }
  void SetPosition(double p) { Position = p; }
  double GetStepTime() const { return StepTime; }
  void SetStepTime(double t) { StepTime = t; }
  double GetLinkTravelTime() const { return LinkTravelTime; }
  void SetLinkTravelTime(double t) { LinkTravelTime = t; }
  double GetSegmentTravelTime() const { return SegmentTravelTime; }
  void SetSegmentTravelTime(double t) { SegmentTravelTime = t; }
  void SetQueued() { Queued = true; }
  void ClearQueued() { Queued = false; }
  bool IsQueued() const { return Queued; }
  void SetSpareValue(const double& v) { SpareValue = v; }
  signed char GetLaneIndex() const { return LaneIndex; }
  void SetLaneIndex(signed char index) { LaneIndex = index; }

  // Appends the packet snapshot line: "\t{", the 33 attributes separated by tabs, "}\n".
  void FormatRecord(std::string& line) const;

  // Links of the one component list and of the one ordered set a packet can be in at a time
  // (lane queue, segment moving list, link entering list, loader lists; a segment's per-lane moving
  // set, a loader's waiting groups), and of the store's main list. Copying a packet leaves them
  // alone. The lists and the attributes the movement reads every step fill the first two cache
  // lines of the packet (the store's slots start on a line), so a step's first visit to a packet
  // costs two reads from memory; the place follows.
  CPacketListHook listHook;
  CPacketSetHook setHook;

  // The attributes after the base's kind and id (their order in the snapshot line is the one of
  // FormatRecord).
  double Position = 0.0;
  double Speed = 0.0;
  double StepTime = 0.0;
  double Size = 0.0;
  double SortKey = 0.0;
  int DestinationNode = 0;
  int CurrentLink = -1;
  int NextLink = -1;
  int CurrentPath = 1;
  int NextPath = 0;
  int HolderId = 0;
  bool Queued = false;
  signed char LaneIndex = 0;
  int TruckFlag = 0;  // read by every move (the truck speed cap): kept beside the other hot attributes
  CPacketPlace place;
  double SegmentTravelTime = 0.0;
  double LinkTravelTime = 0.0;
  double DepartureTime = 0.0;
  double ScheduleTime = 0.0;
  double ExpectedArrivalTime = 0.0;
  double SpareTime = 0.0;
  double Weight = 1.0;
  double SpareValue = 0.0;
  CSimTime TimeStamp{static_cast<std::time_t>(0)};
  int OriginNode = 0;
  int FirstLink = 0;
  int FirstPath = 0;
  int TravellerAttr1 = 0;
  int TravellerAttr2 = 0;
  int TravellerAttr3 = 0;
  int SpareInt = 0;
  int CreationId = 0;

  CPacketListHook mainHook;
};

// Packet order of the ordered sets: earlier departure first, then the smaller id (compared as
// unsigned 32-bit numbers).
inline bool PacketPrecedes(const CPacket& a, const CPacket& b) {
  if (a.DepartureTime != b.DepartureTime) return a.DepartureTime < b.DepartureTime;
  return static_cast<std::uint32_t>(a.Id) < static_cast<std::uint32_t>(b.Id);
}

// A non-owning handle of a packet. It remembers the generation of the store slot it was taken
// from: once the store has destroyed the packet (and perhaps reused the slot) the handle gives
// null instead of another packet.
class CPacketRef {
 public:
  CPacketRef() = default;
  CPacketRef(CPacket* packet)  // NOLINT: a handle stands for its packet
      : packet_(packet), generation_(packet != nullptr ? packet->place.generation : 0) {}

  // The packet, or null when the handle is empty or its packet was destroyed.
  CPacket* Get() const {
    return packet_ != nullptr && packet_->place.generation == generation_ ? packet_ : nullptr;
  }
  CPacket* operator->() const { return Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  bool IsEmpty() const { return packet_ == nullptr; }
  void Reset() { packet_ = nullptr; }
  friend bool operator==(const CPacketRef& a, const CPacketRef& b) {
    return a.packet_ == b.packet_ && a.generation_ == b.generation_;
  }

 private:
  CPacket* packet_ = nullptr;
  std::uint32_t generation_ = 0;
};
