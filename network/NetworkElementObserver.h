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
  // everything that went with it (a link takes its segments with their lanes, lane groups,
  // sensors and devices, and its nodes' signal controllers; a node its links; a zone its loaders)
  // can no longer be reached through the network, and what stays is consistent. A holder drops its
  // references to that address; it may read the network, and change it.
  virtual void OnElementRemoved(const CRemovedElement& removed) = 0;

  // Every element went at once: the network was reset, or another network's contents were swapped
  // in. A holder drops every reference it keeps into the network.
  virtual void OnContentsReplaced() = 0;
};
