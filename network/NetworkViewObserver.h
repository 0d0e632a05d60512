#pragma once

// What the network tells the view that shows it. The network view implements this and registers
// itself with the network (CTrafficNetwork::highlightView); the network never owns it and says
// nothing while none is registered. Both calls are synchronous: the view has handled the news
// when the call returns.
class INetworkViewObserver {
 public:
  virtual ~INetworkViewObserver() = default;

  // A segment is about to be deleted by a merge. A view whose current segment has this id drops
  // it and closes the segment's open property dialog.
  virtual void OnSegmentRemoved(int segmentId) = 0;

  // The boundary correction is about to ask the user to confirm a joint (true) or has just asked
  // (false). While it is set the view draws the network's intersection points and preview
  // segments over the network.
  virtual void OnHighlightIntersections(bool highlight) = 0;
};
