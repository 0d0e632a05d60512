#include "app/NetworkDrawing.h"

#include <algorithm>
#include <vector>

#include "core/TextTokens.h"
#include "network/NetworkDrawCache.h"
#include "network/TrafficNetwork.h"
#include "network/UserDefinedSettings.h"

namespace {

constexpr COLORREF kNameColour = MakeRgb(155, 155, 155);

// Element lists of one picture, kept so that a repaint allocates nothing. Painting happens on
// one thread at a time (the GUI thread), each with its own lists.
struct ScratchLists {
  std::vector<CSegment*> segments;
  std::vector<CLink*> links;
  std::vector<CNode*> nodes;
  CSegmentPassNotes notes;  // from the segment outlines to the toll marks of one picture
};
ScratchLists& Scratch() {
  thread_local ScratchLists lists;
  return lists;
}

CTrafficNetwork::DrawPrimitives Primitives(const CNetworkFrame& f) {
  return f.visiblePrimitivesOnly ? CTrafficNetwork::DrawPrimitives::Visible : CTrafficNetwork::DrawPrimitives::All;
}

}  // namespace

CNetworkFrame CNetworkFrame::ForWindow(const CDoublePoint& centre, double scale, int width, int height,
                                      COLORREF background) {
  CNetworkFrame f;
  f.origin = CPoint(RoundToInt(centre.x), RoundToInt(centre.y));
  f.scale = scale;
  f.client = CRect(-width / 2, height / 2, width - width / 2, height / 2 - height);
  // World metres at the client's edges, truncated; kept within a million kilometres so that a view
  // zoomed out over an outlandish extent still has a rectangle the queries can add margins to.
  const auto edge = [](double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); };
  f.visibleRect.left = edge(f.client.left * scale + centre.x);
  f.visibleRect.right = edge(f.client.right * scale + centre.x);
  f.visibleRect.top = edge(f.client.top * scale + centre.y);
  f.visibleRect.bottom = edge(f.client.bottom * scale + centre.y);
  f.background = background;
  return f;
}

CNetworkLayers CNetworkLayers::FromSettings(const UserDefinedSettings& s) {
  CNetworkLayers layers;
  layers.ShowNodes = s.ShowNodes.value;
  layers.ShowLinks = s.ShowLinks.value;
  layers.ShowSegments = s.ShowSegments.value;
  layers.ShowLanes = s.ShowLanes.value;
  layers.ShowLaneConnect = s.ShowLaneConnect.value;
  layers.ShowTurnProhibits = s.ShowTurnProhibits.value;
  layers.ShowSensors = s.ShowSensors.value;
  layers.ShowVMS = s.ShowVMS.value;
  layers.ShowZones = s.ShowZones.value;
  return layers;
}

void CNetworkDrawing::DrawNetwork(platform::IDrawContext& dc, CTrafficNetwork& network, const CNetworkLayers& layers,
                                  const CNetworkFrame& f) {
  // The background, unless the editor base drew it with its grid and rulers.
  if (f.fillBackground) dc.FillRect(f.client, f.background);

  CSegmentPassNotes& notes = Scratch().notes;
  notes.Clear();
  if (layers.ShowBackground) network.DrawGisPolylines(dc, f.origin, f.scale);
  // The speed display keeps the colours the simulation gave the segments. The view's usual
  // painting gives the segments their plain display in the walk that draws their outlines.
  const bool reset = layers.AnimationQuantity != 2;
  const bool resetWithOutlines = reset && layers.ShowSegments && !layers.ShowLanes && f.visiblePrimitivesOnly;
  if (reset && !resetWithOutlines) network.ResetSegmentDisplay();

  if (layers.ShowSegments) {
    DrawSegmentsIn(dc, network, layers, f, f.visibleRect, reset, &notes, resetWithOutlines);
    network.DrawLinks(dc, f.origin, f.scale, f.visibleRect, Primitives(f));
    network.DrawNodes(dc, f.origin, f.scale, f.visibleRect, Primitives(f));
  }
  if (layers.ShowLinks) DrawVisibleLinks(dc, network, layers, f);
  if (layers.ShowNodes) DrawVisibleNodes(dc, network, f);
  if (layers.ShowZones) network.DrawZones(dc, f.origin, f.scale);

  if (layers.ShowSegments) {
    if (layers.ShowTollMarks) network.DrawSegments(dc, f.origin, f.scale, f.visiblePrimitivesOnly ? &notes : nullptr);
    if (layers.ShowSignalControllers) network.DrawSignalControllers(dc, f.origin, f.scale);
    if (layers.ShowVMS) network.DrawControlDevices(dc, f.origin, f.scale);
  }
  if (layers.ShowLaneConnect) network.DrawLaneConnections(dc, f.origin, f.scale);
  if (layers.ShowTurnProhibits) network.DrawTurnProhibitors(dc, f.origin, f.scale);
  if (layers.ShowSensors) network.DrawSensors(dc, f.origin, f.scale);
  if (layers.ShowRoadNames) DrawNames(dc, network, f);
}

void CNetworkDrawing::DrawVisibleSegments(platform::IDrawContext& dc, CTrafficNetwork& network,
                                          const CNetworkLayers& layers, const CNetworkFrame& f, const CRect& rect) {
  DrawSegmentsIn(dc, network, layers, f, rect, false, nullptr, false);
}

void CNetworkDrawing::DrawSegmentsIn(platform::IDrawContext& dc, CTrafficNetwork& network,
                                     const CNetworkLayers& layers, const CNetworkFrame& f, const CRect& rect,
                                     bool displayJustReset, CSegmentPassNotes* notes, bool resetHere) {
  std::vector<CSegment*>& visible = Scratch().segments;
  network.CollectSegmentsInRect(rect, visible);
  // Each visible segment shows its road class colour at display state 1, unless an animation or
  // a path display colours it. Right after the display reset every segment is so already.
  if (layers.AnimationQuantity <= 0 && layers.PathDisplay <= 0 && !displayJustReset) {
    for (CSegment* segment : visible) {
      segment->ApplyTypeColour();
      segment->penWidth = 1;
    }
  }
  if (!layers.ShowLanes) {
    if (resetHere)
      network.ResetDisplayAndDrawSegmentOutlines(visible, dc, f.origin, f.scale, notes);
    else
      network.DrawSegmentOutlines(visible, dc, f.origin, f.scale, true, Primitives(f), notes);
    return;
  }
  for (CSegment* segment : visible) {
    segment->DrawWithOutline(dc, f.origin, f.scale, true);
    for (int lane = 0; lane <= segment->laneCount - 2; ++lane) segment->DrawLaneDots(dc, f.origin, f.scale, lane, true);
  }
}

void CNetworkDrawing::DrawVisibleLinks(platform::IDrawContext& dc, CTrafficNetwork& network,
                                       const CNetworkLayers& layers, const CNetworkFrame& f) {
  if (!layers.ShowSegments) {
    // Each link with the outlines of its visible segments under its line: every link is looked at.
    for (CLink& link : network.links) {
      if (!link.upstreamNode || !link.downstreamNode) continue;
      for (const CSegmentRef& segment : link.segments) {
        if (segment && segment->IntersectsRect(f.visibleRect)) segment->DrawWithOutline(dc, f.origin, f.scale, false);
      }
      link.Draw(dc, f.origin, f.scale);
    }
    return;
  }
  // A link's line lies beside its node-to-node line, at most a node radius (12 pixels) away.
  std::vector<CLink*>& visible = Scratch().links;
  network.CollectLinksInRect(f.visibleRect, 13.0 * f.scale, visible);
  network.DrawLinkLines(visible, dc, f.origin, f.scale);
}

void CNetworkDrawing::DrawVisibleNodes(platform::IDrawContext& dc, CTrafficNetwork& network, const CNetworkFrame& f) {
  std::vector<CNode*>& visible = Scratch().nodes;
  network.CollectNodesInRect(f.visibleRect, visible);
  network.DrawNodeCircles(visible, dc, f.origin, f.scale);
}

void CNetworkDrawing::DrawNames(platform::IDrawContext& dc, CTrafficNetwork& network, const CNetworkFrame& f) {
  // A name hangs from a point on its link's last segment or beside its node, at most a segment's
  // width and a node radius away from the node-to-node line, and reaches as far as its text.
  // Elements farther from the window than that cannot show any of their name: only those near
  // enough are looked at (through the network's index, in list order), which spares the walk
  // over every element of a city network at every repaint. No name reaches kNameReach pixels.
  constexpr double kNameReach = 1024.0;
  constexpr double kGeometrySlack = 200.0;  // metres: segment offsets and widths, node radius
  const double margin = kNameReach * f.scale + kGeometrySlack;
  std::vector<CLink*>& links = Scratch().links;
  network.CollectLinksInRect(f.visibleRect, margin, links);
  // A city's links lie far apart in memory: their names are asked for some links ahead.
  constexpr std::size_t kAhead = 16;
  for (std::size_t k = 0; k < links.size(); ++k) {
    if (k + kAhead < links.size()) __builtin_prefetch(&links[k + kAhead]->name);
    const CLink* link = links[k];
    if (!link->name.empty()) link->DrawName(dc, f.origin, f.scale, kNameColour);
  }
  std::vector<CNode*>& nodes = Scratch().nodes;
  CRect nodeRect = f.visibleRect;
  const int m = static_cast<int>(std::min(margin, 1e9));
  nodeRect.InflateRect(m, -m);  // top is the larger y
  network.CollectNodesInRect(nodeRect, nodes);
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    if (k + kAhead < nodes.size()) __builtin_prefetch(&nodes[k + kAhead]->name);
    const CNode* node = nodes[k];
    if (!node->name.empty()) node->DrawName(dc, f.origin, f.scale, kNameColour);
  }
}
