#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "network/ElementRef.h"
#include "network/NetworkElement.h"
#include "platform/Types.h"

class CSegment;
class CNetworkDrawState;

// A directed road connection from an upstream to a downstream node, made of ordered segments.
class CLink : public CNetworkElement {
 public:
  static const CRuntimeClass classCLink;

  // Turn codes of ClassifyTurnTo.
  enum TurnCode : int {
    kStraight = 0, kSlightLeft = 1, kLeft = 2, kSharpLeft = 3, kReversal = 4,
    kSharpRight = 5, kRight = 6, kSlightRight = 7, kNoTurn = 8
  };

  // World coordinates of a link line as drawn.
  struct CDrawnLine {
    double x1 = 0.0;
    double y1 = 0.0;
    double x2 = 0.0;
    double y2 = 0.0;
  };

  CLink();
  CLink(const CLink&) = default;
  CLink& operator=(const CLink&) = default;
  // Every field, the element's whole state: what tells an edit that changed it from one that did not.
  bool operator==(const CLink&) const = default;
  ~CLink() override;
  const CRuntimeClass* GetRuntimeClass() const override;

  void CopyFrom(const CLink& other) { *this = other; }

  bool HasSameId(const CLink& other) const { return id == other.id; }
  CNodeRef GetUpstreamNode() const { return upstreamNode; }
  CNodeRef GetDownstreamNode() const { return downstreamNode; }
  CLinkRef GetReverseLink() const { return reverseLink; }

  // First and last segment, null for a link without segments.
  CSegment* GetFirstSegment() const;
  CSegment* GetLastSegment() const;

  // Sum of the segments' lengths with node extension; 0 without segments.
  double ComputeLength() const;
  // Sum of the segments' free-flow times in seconds; 0 without segments.
  double GetFreeFlowTime() const;

  // Edge-based end points. A link without segments answers with its node positions
  // (the world origin when the node is missing too).
  CDoublePoint GetStartCentre() const;
  CDoublePoint GetEndCentre() const;
  CDoublePoint GetFirstSegmentLeftStart() const;
  CDoublePoint GetLastSegmentLeftEnd() const;

  bool IsNearerUpstreamNode(const CDoublePoint& p) const;

  // First outbound link of the downstream node that leads back to the upstream node.
  CLinkRef FindReverseLink() const;
  void UpdateReverseLink() { reverseLink = FindReverseLink(); }
  // length = ComputeLength(); segments numbered 0, 1, 2 ... in list order.
  void UpdateLengthAndSegmentOrder();

  // direction = 2 for links pointing rightwards (including straight down), 1 leftwards.
  void SetDirectionFromPoints(const CDoublePoint& from, const CDoublePoint& to);
  void UpdateDirection();

  // Order of two links around the node for which both have `outboundAtNode` set.
  bool operator<(const CLink& other) const;
  // The same order for links whose side of the node is given (`aOutbound`: a leaves the node),
  // whatever their `outboundAtNode` says.
  static bool IsBeforeAroundNode(const CLink& a, bool aOutbound, const CLink& b, bool bOutbound);

  // Turn from this link into `next` (TurnCode); kNoTurn when they do not meet or lack segments.
  int ClassifyTurnTo(const CLink& next) const;
  // Downstream-link choice by angle; empty when there is no candidate.
  CLinkRef FindStraightestDownstreamLink() const;
  CLinkRef FindMaxAngleDownstreamLink() const;
  // Some lane of the last segment reaches the link (CLane::CanReachLink): a vehicle leaves this
  // link for that one only from such a lane, so a turn without one cannot be driven. False for a
  // link without segments or lanes.
  bool HasLaneInto(int linkId) const;

  // Lane i of each segment connects to lane i of the next segment (inside the link only);
  // clears the lanes' downstream lanes and reachable links first.
  void ConnectLanesWithinLink();
  // Rebuilds the edges of consecutive segments from their right edges.
  void RebuildSegmentEdges();

  // ---- drawing (draw/ElementDraw.cpp); nothing is drawn at a scale that is not positive ----
  // The node-to-node line, offset to the side of `direction`, with a direction arrow; the world
  // coordinates of the line drawn go to `drawn` when given (nothing when nothing is drawn).
  // Gives back whether a line was drawn.
  bool Draw(platform::IDrawContext& dc, const CPoint& origin, double scale, CDrawnLine* drawn = nullptr) const;
  void DrawName(platform::IDrawContext& dc, const CPoint& origin, double scale, COLORREF textColour) const;
  // Joint lines between consecutive segments of which at least one meets `rect` (world metres),
  // in the segments' colours as the view shows them when its drawing state is given.
  void DrawSegmentJoints(platform::IDrawContext& dc, const CPoint& origin, double scale, bool withLeftEdge,
                         const CRect& rect, const CNetworkDrawState* display = nullptr) const;
  // The joints between every pair of consecutive segments, for a caller that knows every segment
  // meets the rectangle.
  void DrawAllSegmentJoints(platform::IDrawContext& dc, const CPoint& origin, double scale, bool withLeftEdge,
                            const CNetworkDrawState* display = nullptr) const;

  bool outboundAtNode = false;
  short upstreamOrder = 0;       // 1-based angular place at the upstream node, 0 = not set
  short downstreamOrder = 0;
  bool upstreamEndCorrected = false;
  bool downstreamEndCorrected = false;
  bool freshLink = true;
  short direction = 0;           // 0 on the node line, 1 or 2 offset to one side
  int penWidth = 1;
  COLORREF colour = 0xFF0000;
  CNodeRef upstreamNode;
  CNodeRef downstreamNode;
  int id = 0;
  CLinkRef reverseLink;
  std::string name;              // GBK
  int linkType = 0;              // road class 0..9
  double length = 0.0;           // metres
  std::vector<CSegmentRef> segments;  // upstream to downstream
};
