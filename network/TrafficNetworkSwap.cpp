// Exchanging the contents of two networks: how a reader puts a network it built aside into the
// document's network without losing the old one to a failed read.

#include <utility>

#include "network/TrafficNetwork.h"

void CTrafficNetwork::SwapContents(CTrafficNetwork& other) {
  if (&other == this) return;
  SwapContentsForAWhile(other);
  // Every element changed hands: whoever held references into either network drops them.
  TellContentsReplaced();
  other.TellContentsReplaced();
}

void CTrafficNetwork::SwapContentsForAWhile(CTrafficNetwork& other) {
  if (&other == this) return;
  using Contents = network_detail::CNetworkContents;
  // Lists move their nodes, not their elements: every element keeps its address, and the list
  // positions in the indexes now belong to the other network together with their elements.
  Contents& mine = *this;
  Contents& theirs = other;
  Contents held(std::move(mine));
  mine = std::move(theirs);
  theirs = std::move(held);
  Touch();
  other.Touch();
}
