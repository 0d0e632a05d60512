/*
 * Gives a zone its geometry: which points count as inside, its bounding box, and the outbound
 * links of its member nodes. Membership is a tolerant test of a small square against the polygon,
 * whereas the link list relies on `nodes`, which is filled elsewhere and not checked against the
 * boundary here.
 */
#include "network/Zone.h"

#include <algorithm>
#include <cmath>

#include "network/Link.h"
#include "network/Node.h"
#include "platform/PolygonRegion.h"

const CRuntimeClass CZone::classCZone{"CZone", static_cast<int>(sizeof(CZone))};

CZone::CZone() = default;
CZone::~CZone() = default;
const CRuntimeClass* CZone::GetRuntimeClass() const { return &classCZone; }

CZone::CZone(const CZone& o)
    : CNetworkElement(o), colour(o.colour), id(o.id), name(o.name), boundary(o.boundary), nodes(o.nodes),
      labelPoint(o.labelPoint) {}

bool CZone::ContainsNode(const CNode& node) const { return ContainsPoint(node.GetPosition()); }

void CZone::CollectOutboundLinkIds(std::vector<int>& out) const {
  out.clear();
  for (const CNodeRef& n : nodes) {
    // Empty node and link references are skipped, so the result can be shorter than the lists.
    if (!n) continue;
    for (const CLinkRef& l : n->outLinks)
      if (l) out.push_back(l->id);
  }
}

CDoubleRect CZone::ComputeBounds() {
  if (boundary.empty()) return bounds;
  // Starting from the first vertex keeps the origin out of the box; `top` is the largest y here.
  CDoubleRect r(boundary[0].x, boundary[0].y, boundary[0].x, boundary[0].y);
  for (const CPoint& p : boundary) {
    r.left = std::min(r.left, static_cast<double>(p.x));
    r.right = std::max(r.right, static_cast<double>(p.x));
    r.top = std::max(r.top, static_cast<double>(p.y));
    r.bottom = std::min(r.bottom, static_cast<double>(p.y));
  }
  bounds = r;
  return bounds;
}

bool CZone::ContainsPoint(const CDoublePoint& p) const {
  if (boundary.empty()) return false;
  // A 20 m square around the point: nodes on or just beside the boundary belong to the zone.
  const CRect near(static_cast<int>(std::floor(p.x - 10.0 + 0.5)), static_cast<int>(std::floor(p.y - 10.0 + 0.5)),
                   static_cast<int>(std::floor(p.x + 10.5)), static_cast<int>(std::floor(p.y + 10.5)));
  // The square is rounded to whole metres: x = 5.3 spans -5 to 15.
  return platform::PolygonRegion(boundary, platform::FillMode::Winding).IntersectsRect(near);
}
