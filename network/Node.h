#pragma once

#include <string>
#include <vector>

#include "network/ElementRef.h"
#include "network/NetworkElement.h"
#include "platform/Types.h"

// A point of the road network where links begin and end.
class CNode : public CNetworkElement {
 public:
  static const CRuntimeClass classCNode;

  // Node types.
  enum : short {
    kIntersection = 0, kEntry = 1, kExit = 2, kEntryExit = 3,
    kOrigin = 4, kDestination = 5, kOriginDestination = 6, kRoundabout = 7
  };
  // Control types.
  enum : short { kNoControl = 0, kSignControl = 1, kFixedTimeSignal = 2, kActuatedSignal = 3 };

  CNode();
  CNode(const CNode&) = default;
  CNode& operator=(const CNode&) = default;
  // Every field, the element's whole state: what tells an edit that changed it from one that did not.
  bool operator==(const CNode&) const = default;
  ~CNode() override;
  const CRuntimeClass* GetRuntimeClass() const override;

  void CopyFrom(const CNode& other) { *this = other; }

  bool HasSameId(const CNode& other) const { return id == other.id; }
  CDoublePoint GetPosition() const { return {x, y}; }
  void SetPosition(const CDoublePoint& p) { x = p.x; y = p.y; }
  int GetLinkCount() const { return static_cast<int>(inLinks.size() + outLinks.size()); }
  CZoneRef GetZoneHandle() const { return zone; }

  // Radius of the node circle in pixels: 200 m at the given scale, at least 1, at most the cap.
  int GetDrawRadius(double scale) const;

  // The point (world metres) lies within the node circle's radius in metres at the scale (twice
  // that with `wide`).
  bool IsHit(const CDoublePoint& p, double scale, bool wide) const;

  // ---- drawing (draw/ElementDraw.cpp); nothing is drawn at a scale that is not positive ----
  void Draw(platform::IDrawContext& dc, const CPoint& origin, double scale, bool selected) const;
  void DrawName(platform::IDrawContext& dc, const CPoint& origin, double scale, COLORREF textColour) const;
  // The node as origin ("O", `isOrigin`) or destination ("D") of the OD pair shown.
  void DrawWithId(platform::IDrawContext& dc, const CPoint& origin, double scale, bool isOrigin) const;

  // Mean of the touching edge ends of the attached links (inbound: last segment's left end,
  // outbound: first segment's left start); unchanged when there is none.
  void UpdatePositionFromLinkEnds();
  // Appends the square of half side 2 × drawRadiusCap metres around the node and gives its box.
  void AppendSquareOutline(std::vector<CPoint>& points, CDoubleRect& rect) const;

  // Lane groups of the last segment of every inbound link, in link order.
  void CollectApproachLaneGroups(std::vector<CLaneGroupRef>& out) const;
  // Ids + 80000 of the control devices on every segment of every inbound link.
  void CollectApproachDeviceIds(std::vector<int>& out) const;

  bool turnLinesDirty = true;
  int drawRadiusCap = 12;                  // pixels
  COLORREF penColour = 255;
  COLORREF fillColour = 255;
  bool boundaryCorrectionEnabled = true;
  int id = 0;
  CZoneRef zone;
  std::string name;                        // GBK
  short nodeType = kIntersection;
  double x = 0.0;
  double y = 0.0;
  short controlType = kNoControl;
  int signalControllerId = -1;             // -1 = none
  std::vector<CLinkRef> inLinks;           // links ending here, in attachment order
  std::vector<CLinkRef> outLinks;          // links starting here, in attachment order
};
