// Picking the element under a point, through the network's spatial index, and the view's
// rectangle queries.

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "network/TrafficNetwork.h"
#include "network/draw/DrawSupport.h"
#include "network/draw/NetworkDrawState.h"
#include "network/draw/NetworkSpatialIndex.h"
#include "platform/UserDialogs.h"

namespace {

// The user chooses among several hit elements by id ("node" or "segment"); null when the choice
// is cancelled or names none of them.
template <class T>
T* ChooseAmong(const std::map<int, T*>& hits, const char* kind) {
  if (hits.empty()) return nullptr;
  if (hits.size() == 1) return hits.begin()->second;
  std::vector<int> ids;
  ids.reserve(hits.size());
  for (const auto& [id, element] : hits) ids.push_back(id);
  const platform::IUserDialogs::ElementChoice choice = platform::UserDialogs().ChooseElement(kind, ids);
  if (!choice.ok || choice.id < 0) return nullptr;
  const auto it = hits.find(choice.id);
  return it == hits.end() ? nullptr : it->second;
}

// The widest node tolerance at the scale: the circle radius in metres (twice that when wide) of
// a node with the largest cap. Negative when no node can be hit.
double NodeTolerance(double scale, int maxCap, bool wide) {
  CNode probe;
  probe.drawRadiusCap = maxCap;
  const int r = probe.GetDrawRadius(scale);
  const double t = network_draw::TruncToInt(r * scale);
  return wide ? 2.0 * t : t;
}

}  // namespace

CNetworkSpatialIndex& CTrafficNetwork::SpatialIndex() const {
  if (!spatialIndex_) spatialIndex_ = std::make_shared<CNetworkSpatialIndex>();
  return *spatialIndex_;
}

CNode* CTrafficNetwork::PickNode(const CDoublePoint& p, double scale, bool wide) {
  std::map<int, CNode*> hits;  // by id; the first in list order keeps an id
  const double tolerance = NodeTolerance(scale, SpatialIndex().MaxNodeRadiusCap(*this), wide);
  if (std::isfinite(tolerance) && std::isfinite(p.x) && std::isfinite(p.y)) {
    if (tolerance < 0.0) return nullptr;
    std::vector<CNode*> candidates;
    SpatialIndex().Nodes(*this, CWorldBox::Around(p, tolerance + 1.0), candidates);
    for (CNode* n : candidates)
      if (n->IsHit(p, scale, wide)) hits.emplace(n->id, n);
  } else {
    for (CNode& n : nodes)
      if (n.IsHit(p, scale, wide)) hits.emplace(n.id, &n);
  }
  return ChooseAmong(hits, "node");
}

CSegment* CTrafficNetwork::PickSegment(const CDoublePoint& p) {
  std::map<int, CSegment*> hits;
  std::vector<CSegment*> candidates;
  SpatialIndex().Segments(*this, CWorldBox::Around(p, 0.0), candidates);
  for (CSegment* s : candidates)
    if (s->HitTest(p)) hits.emplace(s->id, s);
  return ChooseAmong(hits, "segment");
}

CLink* CTrafficNetwork::PickLink(const CDoublePoint& p, double halfWidth, const CNetworkDrawState& state) {
  std::vector<CLink*> candidates;
  // The thick line's corners lie halfWidth from the line; both they and the point are rounded.
  SpatialIndex().DrawnLinks(*this, state, CWorldBox::Around(p, std::fabs(halfWidth) + 2.0), candidates);
  for (CLink* l : candidates) {
    const CLink::CDrawnLine* line = state.DrawnLineOf(*l);
    const CLink::CDrawnLine d = line != nullptr ? *line : CLink::CDrawnLine{};
    if (IsPointNearSegment(p, {d.x1, d.y1}, {d.x2, d.y2}, halfWidth)) return l;
  }
  return nullptr;
}

CLaneRef CTrafficNetwork::PickLane(const CDoublePoint& p) {
  CSegment* segment = PickSegment(p);
  if (segment == nullptr) return {};
  for (const CLaneRef& lane : segment->lanes)
    if (lane && lane->HitTest(p)) return lane;
  return {};
}

CSensor* CTrafficNetwork::PickSensor(const CDoublePoint& p) {
  std::vector<CSensor*> candidates;
  SpatialIndex().Sensors(*this, CWorldBox::Around(p, 0.0), candidates);
  for (CSensor* s : candidates)
    if (s->HitTest(p)) return s;
  return nullptr;
}

CControlDeviceRef CTrafficNetwork::PickControlDevice(const CDoublePoint& devicePoint, const CPoint& origin,
                                                     double scale) {
  // No device is hit where world and device units do not correspond.
  if (!network_draw::IsUsableScale(scale)) return {};
  // The block reaches 1.2 bitmap widths right of the device point and 1.2 heights below it (in
  // device units); the point and the device point are rounded.
  using network_draw::kMessageSignBitmap;
  const double reachX = 1.2 * kMessageSignBitmap.width + 3.0;
  const double reachY = 1.2 * kMessageSignBitmap.height + 3.0;
  const CWorldBox box{DeviceToWorldX(devicePoint.x - reachX, origin, scale),
                      DeviceToWorldY(devicePoint.y - 3.0, origin, scale),
                      DeviceToWorldX(devicePoint.x + 3.0, origin, scale),
                      DeviceToWorldY(devicePoint.y + reachY, origin, scale)};
  std::vector<CControlDevice*> candidates;
  SpatialIndex().Devices(*this, box, candidates);
  for (CControlDevice* d : candidates)
    if (d->HitTest(devicePoint, origin, scale)) return d;
  return {};
}

CZone* CTrafficNetwork::PickZone(const CDoublePoint& p) {
  std::vector<CZone*> candidates;
  SpatialIndex().Zones(*this, CWorldBox::Around(p, 0.0), candidates);
  for (CZone* z : candidates)
    if (z->ContainsPoint(p)) return z;
  return nullptr;
}

CSegment* CTrafficNetwork::PickSegmentMovement(const CSegment& upstream, const CDoublePoint& p) const {
  std::vector<CSegmentRef> downstream;
  upstream.CollectDownstreamSegments(downstream);
  for (const CSegmentRef& d : downstream)
    if (d && upstream.IsPointNearMovementTo(*d, p)) return d.Get();
  return nullptr;
}

CLinkRef CTrafficNetwork::PickLinkMovement(const CNode& node, const CLink& upstream, const CDoublePoint& p) const {
  const CSegment* from = upstream.GetLastSegment();
  if (from == nullptr) return {};
  for (const CLinkRef& out : node.outLinks) {
    const CSegment* to = out ? out->GetFirstSegment() : nullptr;
    if (to != nullptr && from->IsPointNearMovementTo(*to, p)) return out;
  }
  return {};
}

// =============================================================================================
// What a view rectangle shows

void CTrafficNetwork::CollectSegmentsInRect(const CRect& rect, std::vector<CSegment*>& out) {
  SpatialIndex().SegmentsInRect(*this, rect, out);
}

void CTrafficNetwork::CollectNodesInRect(const CRect& rect, std::vector<CNode*>& out) {
  SpatialIndex().Nodes(*this, CWorldBox::Covering(rect), out);
  const CDoubleRect box = ToDoubleRect(rect);
  std::size_t kept = 0;
  for (std::size_t k = 0; k < out.size(); ++k) {
    // A city's nodes lie far apart in memory: their positions are asked for some nodes ahead.
    if (k + network_draw::kPrefetchDistance < out.size()) network_draw::Prefetch(&out[k + network_draw::kPrefetchDistance]->x);
    if (IsPointInBox(out[k]->GetPosition(), box)) out[kept++] = out[k];
  }
  out.resize(kept);
}

void CTrafficNetwork::CollectLinksInRect(const CRect& rect, double margin, std::vector<CLink*>& out) {
  CWorldBox box = CWorldBox::Covering(rect);
  box.Inflate(std::fabs(margin));
  SpatialIndex().NodeLines(*this, box, out);
}

bool CTrafficNetwork::ChangedAreaSince(std::uint64_t revision, CWorldBox& area, bool& named) const {
  return SpatialIndex().ChangedAreaSince(*this, revision, area, named);
}
