/*
 * Works out a node's drawn size, position and outline, and gathers what lies on its inbound links.
 * Positions and collections are read from the attached links and their segments at each call, so
 * they follow the current lists. Null link references are skipped.
 */
#include "network/Node.h"

#include <algorithm>

#include "network/ControlDevice.h"
#include "network/Link.h"
#include "network/Segment.h"

const CRuntimeClass CNode::classCNode{"CNode", static_cast<int>(sizeof(CNode))};

CNode::CNode() = default;
CNode::~CNode() = default;
const CRuntimeClass* CNode::GetRuntimeClass() const { return &classCNode; }

int CNode::GetDrawRadius(double scale) const {
  // At scale 10 this gives 20 pixels, cut to the default cap of 12; at scale 50 it gives 4. A zero
  // scale gives 0, raised to 1 below.
  int r = LengthToPixels(200.0, scale);
  if (r <= 0) r = 1;
  return std::min(r, drawRadiusCap);
}

void CNode::UpdatePositionFromLinkEnds() {
  double sx = 0.0, sy = 0.0;
  int count = 0;
  // Links without segments have no edge ends to offer and are passed over.
  for (const CLinkRef& l : inLinks) {
    if (const CSegment* s = l ? l->GetLastSegment() : nullptr) {
      sx += s->leftEnd.x;
      sy += s->leftEnd.y;
      ++count;
    }
  }
  for (const CLinkRef& l : outLinks) {
    if (const CSegment* s = l ? l->GetFirstSegment() : nullptr) {
      sx += s->leftStart.x;
      sy += s->leftStart.y;
      ++count;
    }
  }
  if (count == 0) return;
  x = sx / count;
  y = sy / count;
}

void CNode::AppendSquareOutline(std::vector<CPoint>& points, CDoubleRect& rect) const {
  const double h = 2.0 * drawRadiusCap;
  // The cast drops the fraction while the box keeps it: with x = 100.7 and h = 24 the left corner
  // is 76, the box edge 76.7.
  points.emplace_back(static_cast<int>(x - h), static_cast<int>(y + h));
  points.emplace_back(static_cast<int>(x - h), static_cast<int>(y - h));
  points.emplace_back(static_cast<int>(x + h), static_cast<int>(y - h));
  points.emplace_back(static_cast<int>(x + h), static_cast<int>(y + h));
  rect = {x - h, y + h, x + h, y - h};
}

void CNode::CollectApproachLaneGroups(std::vector<CLaneGroupRef>& out) const {
  out.clear();
  for (const CLinkRef& l : inLinks) {
    if (const CSegment* s = l ? l->GetLastSegment() : nullptr)
      out.insert(out.end(), s->laneGroups.begin(), s->laneGroups.end());
  }
}

void CNode::CollectApproachDeviceIds(std::vector<int>& out) const {
  // Emptied first, so a reused vector holds this node's ids alone.
  out.clear();
  for (const CLinkRef& l : inLinks) {
    if (!l) continue;
    for (const CSegmentRef& s : l->segments) {
      if (!s) continue;
      for (const CControlDeviceRef& d : s->devices)
        if (d) out.push_back(d->id + CControlDevice::kSignalControllerIdOffset);
    }
  }
}
