#pragma once

#include <cstdint>

// The kinds of element a network holds in lists of their own, by id.
enum class ENetworkElementKind : std::uint8_t {
  kNode,
  kLink,
  kSegment,
  kLane,
  kLaneGroup,
  kSensor,
  kControlDevice,
  kSignalController,
  kLoader,
  kZone,
};
inline constexpr int kNetworkElementKindCount = 10;

// An element the network no longer holds: its kind, its id and the address it had. The address is
// for comparing with the references a holder keeps (ids may be taken again by the next element
// added); it is never followed, the element is gone.
struct CRemovedElement {
  ENetworkElementKind kind = ENetworkElementKind::kNode;
  int id = 0;
  const void* address = nullptr;

  bool Is(const void* element) const { return element != nullptr && element == address; }
};

// What holders of references into a network (a selection, a preview, an open property dialog)
// hear of it, so that no reference outlives its element. Any number of them register with the
// network (CTrafficNetwork::AddElementObserver); the network never owns them. Calls come on the
// thread that changed the network, synchronously, and must not throw.
class INetworkElementObserver {
 public:
  virtual ~INetworkElementObserver() = default;

  // One element removed, told once, when the operation that removed it is over: the element and
  // everything that went with it (a node takes its links, loader and signal controller; a link
  // its segments and its nodes' signal controllers; a segment its sensors, devices, lanes and
  // lane groups; a zone its nodes' loaders) can no longer be reached through the network, and
  // what stays is consistent. The removals of one operation come in the order the elements were
  // erased, what went with an element before it: a link's segments front to back, each after its
  // sensors, devices, lanes and lane groups, then its nodes' signal controllers, then the link.
  // A holder drops its references to that address; it may read the network, and change it (what
  // that removes is told after the rest of this operation's removals).
  virtual void OnElementRemoved(const CRemovedElement& removed) = 0;

  // Every element went at once: the network was reset, or another network's contents were swapped
  // in. A holder drops every reference it keeps into the network.
  virtual void OnContentsReplaced() = 0;
};
