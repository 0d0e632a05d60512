#pragma once

#include <string>
#include <vector>

#include "network/ElementRef.h"
#include "network/NetworkElement.h"
#include "platform/Types.h"

// A traffic analysis zone: a closed polygon in world metres and the nodes inside it.
class CZone : public CNetworkElement {
 public:
  static const CRuntimeClass classCZone;

  CZone();
  // Copies everything but the cached bounds.
  CZone(const CZone& other);
  CZone& operator=(const CZone&) = default;
  ~CZone() override;
  const CRuntimeClass* GetRuntimeClass() const override;

  bool HasSameId(const CZone& other) const { return id == other.id; }

  // Inside the polygon, or within about 10 m of it.
  bool ContainsPoint(const CDoublePoint& p) const;
  bool ContainsNode(const CNode& node) const;
  // Ids of the outbound links of every node of the zone, nodes in zone order.
  void CollectOutboundLinkIds(std::vector<int>& out) const;
  // Bounding box of the boundary, stored in `bounds`; unchanged without vertices.
  CDoubleRect ComputeBounds();

  // ---- drawing (draw/ElementDraw.cpp); nothing is drawn at a scale that is not positive ----
  // Boundary and id label.
  void DrawZone(platform::IDrawContext& dc, const CPoint& origin, double scale, bool selected) const;
  // A line `size` metres wide from this zone's label point to `other`'s; nothing without `other`.
  void DrawDesireLine(const CZone* other, platform::IDrawContext& dc, const CPoint& origin, double scale, int size,
                      COLORREF colour) const;

  COLORREF colour = 0xC0C0C0;
  int id = 0;
  std::string name;
  std::vector<CPoint> boundary;            // world metres, closed from last back to first
  std::vector<CNodeRef> nodes;
  CPoint labelPoint{-100000000, -100000000};
  CDoubleRect bounds;
};
