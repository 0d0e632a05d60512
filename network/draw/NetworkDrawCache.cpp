#include "network/draw/NetworkDrawCache.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "network/Link.h"
#include "network/Node.h"
#include "network/NodeTurnLine.h"
#include "network/Segment.h"
#include "network/TrafficNetwork.h"
#include "network/draw/DrawSupport.h"
#include "network/draw/NetworkDrawState.h"
#include "network/draw/NetworkSpatialIndex.h"

using network_draw::IsUsableScale;
using network_draw::kLeftEdgeColour;
using network_draw::kStopLineColour;
using network_draw::Prefetch;
using platform::Pen;

namespace {

constexpr std::size_t kAhead = network_draw::kPrefetchDistance;
// A walk that only gathers a few fields from each segment runs far ahead of its memory.
constexpr std::size_t kGatherAhead = 32;

// Width 0 and 1 both give the thinnest line, the only kind left out when it ends where it starts.
bool IsThin(int width) { return width <= 1; }

using PenLine = platform::IDrawContext::PenLine;

// Sends the lines gathered so far in one call (each as SelectPen, MoveTo, LineTo would draw it).
void Send(platform::IDrawContext& dc, std::vector<PenLine>& lines) {
  if (lines.empty()) return;
  dc.DrawLines(lines);
  lines.clear();
}
// The same once enough have come (a batch that stays in the core's own cache).
void SendSome(platform::IDrawContext& dc, std::vector<PenLine>& lines) {
  constexpr std::size_t kBatch = 4096;
  if (lines.size() >= kBatch) Send(dc, lines);
}

}  // namespace

CNetworkDrawCache::CNetworkDrawCache() = default;
CNetworkDrawCache::~CNetworkDrawCache() = default;

std::size_t CNetworkDrawCache::MemoryUse() const {
  return outlines_.capacity() * sizeof(Outline) + downstreamNodes_.capacity() * sizeof(const CNode*) +
         fromArrays_.capacity() + openJointLinks_.capacity() * sizeof(std::uint32_t) +
         areaNodes_.capacity() * sizeof(std::uint32_t) + areaPositions_.capacity() * sizeof(CDoublePoint) +
         lineStart_.capacity() * sizeof(std::uint32_t) + lines_.capacity() * sizeof(TurnLine) +
         visible_.capacity() * sizeof(Visible) + tollMarks_.capacity() + nearLinks_.capacity() * sizeof(const CLink*) +
         batch_.capacity() * sizeof(platform::IDrawContext::PenLine) + entries_.capacity() * sizeof(std::uint32_t) +
         (tollsAway_.capacity() + tollNear_.capacity() + tollCandidates_.capacity()) * sizeof(std::uint32_t) +
         allMeet_.capacity() +
         toWorkOut_.capacity();
}

// =============================================================================================
// Building

void CNetworkDrawCache::Refresh(const CTrafficNetwork& net, CNetworkSpatialIndex& index) {
  const std::uint64_t revision = index.Revision(net);
  if (network_ == &net && revision == revision_) return;
  network_ = &net;
  revision_ = revision;
  turnLinesValid_ = false;

  const std::vector<CSegment*>& segments = index.AllSegments(net);
  const std::size_t n = segments.size();
  outlines_.resize(n);
  downstreamNodes_.resize(n);
  fromArrays_.resize(n);
  tollsAway_.clear();
  for (std::size_t k = 0; k < n; ++k) {
    if (k + kAhead < n) {
      const CSegment* ahead = segments[k + kAhead];
      Prefetch(&ahead->link);
      Prefetch(&ahead->rightEnd);
      Prefetch(&ahead->curved);
    }
    const CSegment& s = *segments[k];
    outlines_[k] = {s.leftStart, s.leftEnd, s.rightStart, s.rightEnd};
    const CLink* link = s.link.Get();
    downstreamNodes_[k] = link != nullptr ? link->downstreamNode.Get() : nullptr;
    const Outline& o = outlines_[k];
    // The stop line's ends are the edge points at fraction 0, which are the end points exactly
    // only when every point is finite; anything else is drawn by the segment itself.
    fromArrays_[k] =
        !s.curved && IsFinite(o.leftStart) && IsFinite(o.leftEnd) && IsFinite(o.rightStart) && IsFinite(o.rightEnd);
    // A straight mark at least its own width from the segment's end hangs inside the outline.
    if (!fromArrays_[k] || !(s.GetLength(false) >= network_draw::kTollBitmap.width))
      tollsAway_.push_back(static_cast<std::uint32_t>(k));
  }

  openJointLinks_.clear();
  const std::vector<CLink*>& jointLinks = index.LinksWithJoints(net);
  for (std::size_t k = 0; k < jointLinks.size(); ++k) {
    // Three steps ahead: the link, its segment list, the segments' ends.
    if (k + 2 * kAhead < jointLinks.size()) Prefetch(&jointLinks[k + 2 * kAhead]->segments);
    if (k + kAhead < jointLinks.size()) Prefetch(jointLinks[k + kAhead]->segments.data());
    if (k + kAhead / 2 < jointLinks.size()) {
      for (const CSegmentRef& ref : jointLinks[k + kAhead / 2]->segments) {
        if (const CSegment* s = ref.Get()) {
          Prefetch(&s->leftStart);
          Prefetch(&s->rightEnd);
        }
      }
    }
    const std::vector<CSegmentRef>& list = jointLinks[k]->segments;
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
      const CSegment* s = list[i].Get();
      const CSegment* t = list[i + 1].Get();
      if (s == nullptr || t == nullptr) continue;
      // Ends that are equal as numbers map to one device point at any scale (NaN never equals).
      if (!(s->leftEnd == t->leftStart) || !(s->rightEnd == t->rightStart)) {
        openJointLinks_.push_back(static_cast<std::uint32_t>(k));
        break;
      }
    }
  }

  areaNodes_.clear();
  areaPositions_.clear();
  const std::vector<CNode*>& nodes = index.AllNodes(net);
  areaNodes_.reserve(nodes.size());
  areaPositions_.reserve(nodes.size());
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    if (k + kAhead < nodes.size()) {
      Prefetch(&nodes[k + kAhead]->x);
      Prefetch(&nodes[k + kAhead]->outLinks);
    }
    const CNode& node = *nodes[k];
    if (node.GetLinkCount() < 3) continue;  // never an area to draw
    areaNodes_.push_back(static_cast<std::uint32_t>(k));
    areaPositions_.push_back({static_cast<double>(RoundToInt(node.x)), static_cast<double>(RoundToInt(node.y))});
  }
}

void CNetworkDrawCache::RefreshTurnLines(const CTrafficNetwork& net, CNetworkSpatialIndex& index,
                                         const CNetworkDrawState& state) {
  if (turnLinesValid_ && turnLineGeneration_ == state.TurnLineGeneration()) return;
  const std::vector<CNode*>& nodes = index.AllNodes(net);
  lineStart_.assign(1, 0);
  lineStart_.reserve(areaNodes_.size() + 1);
  toWorkOut_.assign(areaNodes_.size(), 0);
  lines_.clear();
  lines_.reserve(net.NodeTurnLines().size());
  std::vector<CNodeTurnLinePosition> stored;
  const auto take = [this](const CNodeTurnLine& line) {
    lines_.push_back({line.x1, line.y1, line.x2, line.y2, line.colour});
  };
  for (std::size_t a = 0; a < areaNodes_.size(); ++a) {
    const CNode& node = *nodes[areaNodes_[a]];
    if (!node.turnLinesDirty) {
      stored.clear();
      net.GetNodeTurnLines(node.id, stored);
      for (const CNodeTurnLinePosition& line : stored) take(*line);
    } else if (const std::vector<CNodeTurnLine>* worked = state.WorkedOutTurnLines(node)) {
      for (const CNodeTurnLine& line : *worked) take(line);
    } else {
      toWorkOut_[a] = 1;
    }
    lineStart_.push_back(static_cast<std::uint32_t>(lines_.size()));
  }
  turnLinesValid_ = true;
  turnLineGeneration_ = state.TurnLineGeneration();
}

// =============================================================================================
// Segment outlines

void CNetworkDrawCache::DrawSegmentOutlines(const CTrafficNetwork& net, CNetworkSpatialIndex& index,
                                            const CNetworkDrawState& state, const std::vector<CSegment*>& which,
                                            platform::IDrawContext& dc, const CPoint& origin, double scale,
                                            bool withRightEdge, CSegmentPassNotes* notes) {
  if (!IsUsableScale(scale)) return;
  Refresh(net, index);
  const std::vector<CSegment*>& all = index.AllSegments(net);
  const std::size_t n = all.size();

  // The segments come in list order (a subsequence of the index's array), so their entries are
  // found by walking both together; one out of that order sends the rest to their own drawing.
  std::vector<std::uint32_t>& entries = entries_;
  entries.clear();
  std::size_t mapped = 0;
  for (std::size_t j = 0; mapped < which.size(); ++mapped, ++j) {
    const CSegment* s = which[mapped];
    while (j < n && all[j] != s) ++j;
    if (j == n) break;
    entries.push_back(static_cast<std::uint32_t>(j));
  }
  // Filled by the walk below; kept at its size from one painting to the next.
  std::vector<Visible>& visible = visible_;
  visible.resize(mapped);

  // What may change without a new revision is read from the segments and the state, in tight
  // walks that keep many of them in flight (each lies on a memory page of its own). The walk only
  // reads, so a city's worth of segments is split among the worker threads: their misses overlap
  // as well. The edge ends are mapped to the device there too, which leaves the drawing alone to
  // the calling thread.
  const network_draw::DeviceMapper device(origin, scale);
  const bool plain = state.Plain() != nullptr;
  const auto gather = [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      if (k + kGatherAhead < end) {
        const CSegment* ahead = all[entries[k + kGatherAhead]];
        // The segment's own pen and colour are read only when the state shows it otherwise than plain.
        if (!plain) Prefetch(&ahead->penWidth);
        Prefetch(&ahead->trafficAttr.type);
        Prefetch(&ahead->devices);
      }
      if (k + kAhead < end) {
        if (const CNode* node = downstreamNodes_[entries[k + kAhead]]) Prefetch(&node->signalControllerId);
      }
      Visible& v = visible[k];
      v.entry = entries[k];
      const CSegment& s = *all[v.entry];
      const CNode* node = downstreamNodes_[v.entry];
      // CSegment::HasStopLine, the link's downstream node taken from the arrays.
      v.stopLine =
          (!s.devices.empty() && s.GetSignalDeviceId() != -1) || (node != nullptr && node->signalControllerId >= 0);
      v.toll = s.hasToll != 0;  // beside the devices: read for the toll pass while here
      const CSegmentStyle style = state.StyleOf(s);
      v.width = style.penWidth;
      v.colour = style.colour;
      if (fromArrays_[v.entry]) {
        const Outline& o = outlines_[v.entry];
        v.leftStart = device(o.leftStart);
        v.leftEnd = device(o.leftEnd);
        v.rightStart = device(o.rightStart);
        v.rightEnd = device(o.rightEnd);
      }
    }
  };
  network_draw::ReadInChunks(visible.size(), gather);
  if (notes != nullptr) {
    notes->cache_ = this;
    notes->revision_ = revision_;
    notes->read_.clear();
    notes->tolled_.clear();
    for (const Visible& v : visible) {
      notes->read_.push_back(v.entry);
      if (v.toll) notes->tolled_.push_back(v.entry);
    }
  }

  const Pen oldPen = dc.State().pen;
  const Pen leftPen = Pen::Solid(1, kLeftEdgeColour);
  const Pen stopPen = Pen::SquareCapped(2, kStopLineColour);
  std::vector<PenLine>& lines = batch_;
  lines.clear();
  for (const Visible& v : visible) {
    if (!fromArrays_[v.entry]) {
      Send(dc, lines);
      const CSegmentStyle style{v.width, v.colour};
      all[v.entry]->DrawWithOutline(dc, origin, scale, withRightEdge, &style);
      continue;
    }
    const CPoint ls = v.leftStart, le = v.leftEnd, rs = v.rightStart, re = v.rightEnd;
    const int width = v.width;
    const bool rightCovers = withRightEdge && IsThin(width) && rs == ls && re == le;
    if (!(ls == le) && !rightCovers) lines.push_back({ls, le, leftPen});
    if (withRightEdge && !(IsThin(width) && rs == re)) lines.push_back({rs, re, Pen::SquareCapped(width, v.colour)});
    if (v.stopLine) lines.push_back({le, re, stopPen});
    SendSome(dc, lines);
  }
  Send(dc, lines);
  for (std::size_t k = mapped; k < which.size(); ++k) {
    const CSegmentStyle style = state.StyleOf(*which[k]);
    which[k]->DrawWithOutline(dc, origin, scale, withRightEdge, &style);
  }
  dc.SelectPen(oldPen);
}

void CNetworkDrawCache::DrawTollMarks(const CTrafficNetwork& net, CNetworkSpatialIndex& index,
                                      const CSegmentPassNotes& notes, platform::IDrawContext& dc,
                                      const CPoint& origin, double scale) {
  if (!IsUsableScale(scale)) return;
  Refresh(net, index);
  const std::vector<CSegment*>& all = index.AllSegments(net);
  const bool usable = notes.cache_ == this && notes.revision_ == revision_;
  const std::vector<std::uint32_t> none;
  const std::vector<std::uint32_t>& read = usable ? notes.read_ : none;
  const std::vector<std::uint32_t>& tolled = usable ? notes.tolled_ : none;
  if (read.size() == all.size()) {
    // Every segment was read (the whole network in view): only the marked ones are visited.
    for (std::size_t t = 0; t < tolled.size(); ++t) {
      if (t + kAhead < tolled.size()) {
        const CSegment* ahead = all[tolled[t + kAhead]];
        Prefetch(&ahead->leftStart);
        Prefetch(&ahead->rightEnd);
        Prefetch(&ahead->curved);
      }
      all[tolled[t]]->DrawToll(dc, origin, scale);
    }
    return;
  }
  if (usable && notes.hasShown_) {
    // Part of the network in view: only marks whose bitmap can reach the rectangle shown are
    // looked at (those beyond it are passed over by the context, which draws nothing of them).
    using network_draw::kTollBitmap;
    const double reach = (2.0 * (kTollBitmap.width + kTollBitmap.height) + 4.0) * scale + 4.0;
    CWorldBox box = CWorldBox::Covering(notes.shown_);
    box.Inflate(reach);
    index.SegmentPositions(net, box, tollNear_);
    std::vector<std::uint32_t>& candidates = tollCandidates_;
    candidates.clear();
    std::set_union(tollNear_.begin(), tollNear_.end(), tollsAway_.begin(), tollsAway_.end(),
                   std::back_inserter(candidates));
    // The outline pass read the marks of the segments it drew; the others (near the edges) are
    // read here. Both lists ascend.
    std::size_t r = 0, t = 0;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      const std::uint32_t k = candidates[c];
      while (r < read.size() && read[r] < k) ++r;
      bool marked;
      if (r < read.size() && read[r] == k) {
        while (t < tolled.size() && tolled[t] < k) ++t;
        marked = t < tolled.size() && tolled[t] == k;
      } else {
        marked = all[k]->hasToll != 0;
      }
      if (marked) all[k]->DrawToll(dc, origin, scale);
    }
    return;
  }
  // The others in list order between them, their marks read from them: a city's worth of them
  // (each on a memory page of its own) on the worker threads, which only read.
  constexpr std::uint8_t kUnread = 2;
  std::vector<std::uint8_t>& marked = tollMarks_;
  marked.assign(all.size(), kUnread);
  for (const std::uint32_t k : read) marked[k] = 0;
  for (const std::uint32_t k : tolled) marked[k] = 1;
  const auto look = [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      if (k + kAhead < end && marked[k + kAhead] == kUnread) Prefetch(&all[k + kAhead]->hasToll);
      if (marked[k] == kUnread) marked[k] = all[k]->hasToll ? 1 : 0;
    }
  };
  network_draw::ReadInChunks(all.size(), look);
  for (std::size_t k = 0; k < all.size(); ++k)
    if (marked[k] == 1) all[k]->DrawToll(dc, origin, scale);
}

// =============================================================================================
// Joints

void CNetworkDrawCache::DrawJoints(const CTrafficNetwork& net, CNetworkSpatialIndex& index,
                                   const CNetworkDrawState& state, platform::IDrawContext& dc, const CPoint& origin,
                                   double scale, const CRect& clip) {
  if (!IsUsableScale(scale)) return;
  Refresh(net, index);
  if (openJointLinks_.empty()) return;  // every joint line ends where it starts
  std::vector<const CLink*>& near = nearLinks_;
  std::vector<std::uint8_t>& allMeet = allMeet_;
  index.LinksWithJointsNear(net, clip, openJointLinks_, near, allMeet);
  const Pen oldPen = dc.State().pen;
  const Pen leftPen = Pen::Solid(1, kLeftEdgeColour);
  const network_draw::DeviceMapper device(origin, scale);
  std::vector<PenLine>& lines = batch_;
  lines.clear();
  for (std::size_t k = 0; k < near.size(); ++k) {
    // CLink's joint drawing, its brush selection aside (nothing here fills).
    const std::vector<CSegmentRef>& list = near[k]->segments;
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
      const CSegment* s = list[i].Get();
      const CSegment* t = list[i + 1].Get();
      if (s == nullptr || t == nullptr) continue;
      if (s->leftEnd == t->leftStart && s->rightEnd == t->rightStart) continue;  // draws nothing
      if (!allMeet[k] && !network_draw::SegmentMeetsRect(*s, clip) && !network_draw::SegmentMeetsRect(*t, clip))
        continue;
      const CPoint la = device(s->leftEnd), lb = device(t->leftStart);
      const CPoint ra = device(s->rightEnd), rb = device(t->rightStart);
      // Both lines are thin; the right one covers the left one when it has the same ends.
      if (!(la == lb) && !(ra == la && rb == lb)) lines.push_back({la, lb, leftPen});
      if (!(ra == rb)) lines.push_back({ra, rb, Pen::Solid(1, state.StyleOf(*s).colour)});
    }
    SendSome(dc, lines);
  }
  Send(dc, lines);
  dc.SelectPen(oldPen);
}

// =============================================================================================
// Node areas

void CNetworkDrawCache::DrawNodeAreas(const CTrafficNetwork& net, CNetworkSpatialIndex& index,
                                      CNetworkDrawState& state, platform::IDrawContext& dc, const CPoint& origin,
                                      double scale, const CRect& clip) {
  if (!IsUsableScale(scale)) return;
  Refresh(net, index);
  RefreshTurnLines(net, index, state);
  const std::vector<CNode*>& nodes = index.AllNodes(net);
  const CDoubleRect box = CNetworkElement::ToDoubleRect(clip);
  const Pen oldPen = dc.State().pen;
  const network_draw::DeviceMapper device(origin, scale);
  bool reserved = false;
  std::vector<PenLine>& batch = batch_;
  batch.clear();
  const std::size_t count = areaNodes_.size();
  for (std::size_t a = 0; a < count; ++a) {
    // Only a node still to be worked out is read; the others come from the arrays alone.
    if (a + kAhead < count && toWorkOut_[a + kAhead]) network_draw::PrefetchNodeArea(*nodes[areaNodes_[a + kAhead]], 0);
    if (toWorkOut_[a]) {
      const CNode& node = *nodes[areaNodes_[a]];
      // Worked out into the state as always; the lines it records come from the arrays at the next
      // painting. A whole network of them comes after a load or an edit.
      for (int step = 1; step <= 2; ++step)
        if (a + 6 - 2 * step < count) network_draw::PrefetchNodeArea(*nodes[areaNodes_[a + 6 - 2 * step]], step);
      if (!reserved) {
        state.ReserveTurnLines(count - a);
        reserved = true;
      }
      Send(dc, batch);
      net.DrawNodeArea(node, dc, origin, scale, clip, &state);
      continue;
    }
    if (!CNetworkElement::IsPointInBox(areaPositions_[a], box)) continue;
    for (std::uint32_t i = lineStart_[a]; i < lineStart_[a + 1]; ++i) {
      const TurnLine& line = lines_[i];
      // CNetworkElement::WorldToDeviceX and Y.
      const CPoint from = device({static_cast<double>(line.x1), static_cast<double>(line.y1)});
      const CPoint to = device({static_cast<double>(line.x2), static_cast<double>(line.y2)});
      if (from == to) continue;
      batch.push_back({from, to, Pen::Solid(1, line.colour)});
    }
    SendSome(dc, batch);
  }
  Send(dc, batch);
  state.MarkAreasWorkedOut();  // every node with an area was looked at, wherever it lies
  dc.SelectPen(oldPen);
}
