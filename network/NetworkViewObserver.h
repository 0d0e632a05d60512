#pragma once

#include <array>

#include "network/DoublePoint.h"

class CSegment;

// What the boundary correction shows the view while it asks the user to confirm a joint: the
// point it would choose, the two candidates (the no-point value kUnsetCoordinate where there is
// none), the two segments whose edges are being joined and which end of each lies at the node.
// Valid during the call that hands it over; a view that keeps it copies what it needs.
struct CIntersectionPreview {
  CDoublePoint point;
  std::array<CDoublePoint, 2> candidates;
  std::array<const CSegment*, 2> segments{nullptr, nullptr};
  std::array<bool, 2> atStart{false, false};
};

// What the network tells the view that shows it. The network view implements this and registers
// itself with the network (CTrafficNetwork::SetHighlightView); the network never owns it and says
// nothing while none is registered. Both calls are synchronous: the view has handled the news
// when the call returns.
class INetworkViewObserver {
 public:
  virtual ~INetworkViewObserver() = default;

  // A segment is about to be deleted by a merge. A view whose current segment has this id drops
  // it and closes the segment's open property dialog.
  virtual void OnSegmentRemoved(int segmentId) = 0;

  // The boundary correction is about to ask the user to confirm a joint (true, with what to show)
  // or has just asked (false, no preview). While it is set the view draws the preview's points and
  // segments over the network.
  virtual void OnHighlightIntersections(bool highlight, const CIntersectionPreview* preview) = 0;
};
