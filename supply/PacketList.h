#pragma once

#include <cstdint>

#include <boost/intrusive/list.hpp>
#include <boost/intrusive/set.hpp>

#include "supply/Packet.h"

// The containers components keep packets in. They link the packets themselves (no allocation per
// packet, removal of a given packet in constant or logarithmic time); a packet is in at most one
// list and one set at a time (its listHook and setHook).
using CPacketList = boost::intrusive::list<
    CPacket, boost::intrusive::member_hook<CPacket, CPacketListHook, &CPacket::listHook>,
    boost::intrusive::constant_time_size<true>>;

// Packet order: departure time, then id as an unsigned number.
struct CPacketByDeparture {
  bool operator()(const CPacket& a, const CPacket& b) const { return PacketPrecedes(a, b); }
};
// Id as an unsigned number alone (packets that share one departure time).
struct CPacketById {
  bool operator()(const CPacket& a, const CPacket& b) const {
    return static_cast<std::uint32_t>(a.Id) < static_cast<std::uint32_t>(b.Id);
  }
};

template <class Compare>
using CPacketSet = boost::intrusive::multiset<
    CPacket, boost::intrusive::member_hook<CPacket, CPacketSetHook, &CPacket::setHook>,
    boost::intrusive::compare<Compare>, boost::intrusive::constant_time_size<true>>;

using CPacketDepartureSet = CPacketSet<CPacketByDeparture>;
using CPacketIdSet = CPacketSet<CPacketById>;

// Unlinks every packet of the container and forgets its holder (the holder is going away or is
// emptied without touching the packets otherwise).
template <class Container>
void ReleaseAll(Container& packets) {
  packets.clear_and_dispose([](CPacket* p) {
    p->place.holder = nullptr;
    p->place.container = nullptr;
  });
}

// Departure time, then order of entry (the random-demand lists keep the store's order of equal times).
struct CPacketByDepartureThenSequence {
  bool operator()(const CPacket& a, const CPacket& b) const {
    if (a.DepartureTime != b.DepartureTime) return a.DepartureTime < b.DepartureTime;
    return a.place.sequence < b.place.sequence;
  }
};
using CPacketScheduleSet = CPacketSet<CPacketByDepartureThenSequence>;
