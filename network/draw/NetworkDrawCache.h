#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "network/DoublePoint.h"
#include "platform/DrawContext.h"
#include "platform/Types.h"

class CTrafficNetwork;
class CNetworkSpatialIndex;
class CLink;
class CNode;
class CSegment;
class CNetworkDrawCache;
class CNetworkDrawState;

// What the view's outline pass read from the segments that a later pass of the same painting
// needs again (the toll marks), so that one painting walks its segments once. Filled by
// CTrafficNetwork::DrawSegmentOutlines, read by CTrafficNetwork::DrawSegments; it belongs to one
// painting: no toll mark may change in between (the painting's own passes change none).
class CSegmentPassNotes {
 public:
  void Clear() { *this = CSegmentPassNotes(); }
  // The world rectangle (whole metres, top the larger y) the picture shows: toll marks whose
  // bitmap lies wholly outside it then need not be looked at. Set after the outline pass.
  void SetShownRect(const CRect& world) {
    shown_ = world;
    hasShown_ = true;
  }

 private:
  friend class CNetworkDrawCache;
  const CNetworkDrawCache* cache_ = nullptr;
  std::uint64_t revision_ = 0;
  CRect shown_;
  bool hasShown_ = false;
  std::vector<std::uint32_t> read_;    // positions in the index's segment array, ascending
  std::vector<std::uint32_t> tolled_;  // those of them with a toll mark
};

// The view's batch drawings of segment outlines, segment joints and node areas, drawing only the
// primitives that can change the picture, from geometry kept in contiguous arrays.
//
// Seen from afar a city network is hundreds of thousands of sub-pixel primitives, and walking
// its elements (large objects in lists) misses the cache at nearly every one. The arrays hold
// what the passes read of the geometry and topology (edge ends, the node a segment's link ends
// at, the nodes with an area, their turn lines), in the index's list order, and are rebuilt when
// the network's revision changes; the turn lines also when the view's drawing state worked out
// more of them. What may change without either (how the view shows segments, their types, signal
// devices and controllers, toll marks, a node's turnLinesDirty) is read at every painting. A
// view's drawing state (CNetworkDrawState) holds the cache.
//
// Left out, with the same pixels as a result, on a device whose lines leave out their end point
// (the drawing context's line model); the caller draws this way under the CopyPen raster
// operation only (under XOR a line drawn twice is gone):
// - thin lines (pen width 0 or 1) that end where they start: they draw nothing;
// - a segment's thin left edge when its thin right edge, drawn right after it, has the same
//   device ends: the right edge sets the same pixels;
// - joints whose two segments meet exactly: their lines end where they start at any scale;
// - toll marks whose bitmap lies wholly outside the rectangle shown (CSegmentPassNotes), which
//   the context passes over.
// Wide lines are all drawn: a square-capped line that ends where it starts is a square.
// Pens, brushes and the rest of the state are left as found, the current position aside.
class CNetworkDrawCache {
 public:
  CNetworkDrawCache();
  ~CNetworkDrawCache();
  CNetworkDrawCache(const CNetworkDrawCache&) = delete;
  CNetworkDrawCache& operator=(const CNetworkDrawCache&) = delete;

  // CTrafficNetwork::DrawSegmentOutlines: the segments in the given order (usually the visible
  // ones in list order: those come from the arrays, any others from the segments themselves), as
  // the state shows them.
  void DrawSegmentOutlines(const CTrafficNetwork& net, CNetworkSpatialIndex& index, const CNetworkDrawState& state,
                           const std::vector<CSegment*>& segments, platform::IDrawContext& dc, const CPoint& origin,
                           double scale, bool withRightEdge, CSegmentPassNotes* notes);
  // CTrafficNetwork::DrawSegments: every segment's toll mark, those the notes tell of from them;
  // with the rectangle shown in the notes, only those whose bitmap can reach it.
  void DrawTollMarks(const CTrafficNetwork& net, CNetworkSpatialIndex& index, const CSegmentPassNotes& notes,
                     platform::IDrawContext& dc, const CPoint& origin, double scale);
  // CTrafficNetwork::DrawLinks: the joints of the segments of every link that meet `clip`.
  void DrawJoints(const CTrafficNetwork& net, CNetworkSpatialIndex& index, const CNetworkDrawState& state,
                  platform::IDrawContext& dc, const CPoint& origin, double scale, const CRect& clip);
  // CTrafficNetwork::DrawNodes: node areas (working out into the state those whose stored turn
  // lines are out of date and that the state does not know yet).
  void DrawNodeAreas(const CTrafficNetwork& net, CNetworkSpatialIndex& index, CNetworkDrawState& state,
                     platform::IDrawContext& dc, const CPoint& origin, double scale, const CRect& clip);

  // Bytes held, for the record.
  std::size_t MemoryUse() const;

 private:
  // A straight segment's edge ends.
  struct Outline {
    CDoublePoint leftStart, leftEnd, rightStart, rightEnd;
  };
  // A stored turn line, as CTrafficNetwork::DrawStoredTurnLines draws it.
  struct TurnLine {
    int x1, y1, x2, y2;
    COLORREF colour;
  };
  // Rebuilds the arrays when the index's revision moved on (or another network is drawn).
  void Refresh(const CTrafficNetwork& net, CNetworkSpatialIndex& index);
  void RefreshTurnLines(const CTrafficNetwork& net, CNetworkSpatialIndex& index, const CNetworkDrawState& state);

  const CTrafficNetwork* network_ = nullptr;
  std::uint64_t revision_ = 0;

  // Per segment of the index (list order): its edge ends, the downstream node of its link (for
  // the stop line), and whether it is drawn from the arrays (straight, every point finite).
  std::vector<Outline> outlines_;
  std::vector<const CNode*> downstreamNodes_;
  std::vector<std::uint8_t> fromArrays_;

  // Positions in the index's LinksWithJoints of the links with a joint whose segments do not
  // meet exactly (the only joints that can draw anything).
  std::vector<std::uint32_t> openJointLinks_;

  // The nodes of three links or more (positions in the index's node array), their rounded
  // positions, and their turn lines, stored or worked out (lineStart_ has one more entry than
  // areaNodes_); which of them are still to be worked out.
  std::vector<std::uint32_t> areaNodes_;
  std::vector<CDoublePoint> areaPositions_;
  std::vector<std::uint32_t> lineStart_;
  std::vector<TurnLine> lines_;
  std::vector<std::uint8_t> toWorkOut_;
  bool turnLinesValid_ = false;
  std::uint64_t turnLineGeneration_ = 0;

  // A visible segment's entry in the arrays and what is read from it at each painting.
  // A visible segment's entry in the arrays, what is read from it at each painting, and its edge
  // ends on the device (when drawn from the arrays).
  struct Visible {
    std::uint32_t entry;
    bool stopLine;
    bool toll;
    int width;
    COLORREF colour;
    CPoint leftStart, leftEnd, rightStart, rightEnd;
  };
  std::vector<Visible> visible_;
  std::vector<std::uint32_t> entries_;  // of the visible segments, in the arrays
  // Per segment of the index, for the toll pass: whether it has a mark.
  std::vector<std::uint8_t> tollMarks_;
  // The segments whose toll mark may hang from a point outside their box (curved, shorter than
  // the mark, or not finite), in list order; and the candidates of one toll pass.
  std::vector<std::uint32_t> tollsAway_;
  std::vector<std::uint32_t> tollNear_;
  std::vector<std::uint32_t> tollCandidates_;
  std::vector<const CLink*> nearLinks_;
  std::vector<std::uint8_t> allMeet_;
  // Lines of a pass waiting to go to the context in one call.
  std::vector<platform::IDrawContext::PenLine> batch_;
};
