#include "app/NetworkDrawing.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/TextTokens.h"
#include "network/TrafficNetwork.h"
#include "network/UserDefinedSettings.h"
#include "network/draw/DrawSupport.h"
#include "network/draw/NetworkDrawCache.h"
#include "network/draw/NetworkDrawState.h"

namespace {

// Element lists of one picture, kept so that a repaint allocates nothing. Painting happens on
// one thread at a time (the GUI thread), each with its own lists.
struct ScratchLists {
  std::vector<CSegment*> segments;
  std::vector<CLink*> links;
  std::vector<CNode*> nodes;
  std::vector<std::uint8_t> named;  // which of the elements looked at have a name
  CSegmentPassNotes notes;  // from the segment outlines to the toll marks of one picture
  CNetworkDrawState state;   // for the callers that bring no drawing state of their own
};
ScratchLists& Scratch() {
  thread_local ScratchLists lists;
  return lists;
}

// Keeps the elements with a name, in their order. A city's elements lie far apart in memory and
// most have no name: their names are asked for some elements ahead, and a city's worth of them is
// looked at on the worker threads (reading only), so that the misses overlap.
template <class Element>
void KeepNamed(std::vector<Element*>& elements) {
  constexpr std::size_t kAhead = 16;
  std::vector<std::uint8_t>& named = Scratch().named;
  named.resize(elements.size());
  const auto look = [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      if (k + kAhead < end) __builtin_prefetch(&elements[k + kAhead]->name);
      named[k] = elements[k]->name.empty() ? 0 : 1;
    }
  };
  network_draw::ReadInChunks(elements.size(), look);
  std::size_t kept = 0;
  for (std::size_t k = 0; k < elements.size(); ++k)
    if (named[k] != 0) elements[kept++] = elements[k];
  elements.resize(kept);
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
                                  const CNetworkFrame& f, CNetworkDrawState* given, IOverlay* overlay) {
  CNetworkDrawState& state = given != nullptr ? *given : Scratch().state;
  // The background, unless the editor base drew it with its grid and rulers.
  if (f.fillBackground) dc.FillRect(f.client, f.background);

  CSegmentPassNotes& notes = Scratch().notes;
  notes.Clear();
  if (layers.ShowBackground) network.DrawGisPolylines(dc, f.origin, f.scale);
  // The speed display keeps the colours the simulation gave the segments. The view's usual
  // painting gives the segments their plain display in the walk that draws their outlines.
  const bool reset = layers.AnimationQuantity != 2;
  // An overlay styles segments after the reset: then the reset cannot wait for the outlines.
  const bool resetWithOutlines =
      reset && layers.ShowSegments && !layers.ShowLanes && f.visiblePrimitivesOnly && overlay == nullptr;
  if (reset && !resetWithOutlines) network.ResetSegmentDisplay(state);
  // The vehicle display without a path shows the road classes, whatever the simulation measured.
  if (layers.AnimationQuantity <= 0 && layers.PathDisplay <= 0 && state.HasMeasures()) state.ClearMeasures();
  if (overlay != nullptr) overlay->BeforeSegments(dc, state);

  if (layers.ShowSegments) {
    DrawSegmentsIn(dc, network, layers, f, f.visibleRect, reset, &notes, resetWithOutlines, state);
    network.DrawLinks(dc, f.origin, f.scale, f.visibleRect, Primitives(f), &state);
    network.DrawNodes(dc, f.origin, f.scale, f.visibleRect, Primitives(f), &state);
  }
  if (layers.ShowLinks) DrawVisibleLinks(dc, network, layers, f, &state);
  if (layers.ShowNodes) DrawVisibleNodes(dc, network, f);
  if (overlay != nullptr) overlay->BeforeZones(dc);
  if (layers.ShowZones) network.DrawZones(dc, f.origin, f.scale);
  if (overlay != nullptr) overlay->AfterZones(dc, state);

  if (layers.ShowSegments) {
    if (layers.ShowTollMarks) {
      notes.SetShownRect(f.visibleRect);
      network.DrawSegments(dc, f.origin, f.scale, f.visiblePrimitivesOnly ? &notes : nullptr, &state);
    }
    if (layers.ShowSignalControllers) network.DrawSignalControllers(dc, f.origin, f.scale);
    if (layers.ShowVMS) network.DrawControlDevices(dc, f.origin, f.scale);
  }
  if (layers.ShowLaneConnect) DrawLaneConnections(dc, network, f);
  if (layers.ShowTurnProhibits) network.DrawTurnProhibitors(dc, f.origin, f.scale);
  if (layers.ShowSensors) network.DrawSensors(dc, f.origin, f.scale);
  if (layers.ShowRoadNames) DrawNames(dc, network, f, overlay != nullptr ? overlay->SelectedNames() : CNamedSelection{});
}

void CNetworkDrawing::DrawLaneConnections(platform::IDrawContext& dc, CTrafficNetwork& network, const CNetworkFrame& f) {
  network.DrawLaneConnections(dc, f.origin, f.scale);
  // The network's pass leaves the connections across nodes to the selection; the switch shows
  // them at every node in the window.
  std::vector<CNode*>& nodes = Scratch().nodes;
  network.CollectNodesInRect(f.visibleRect, nodes);
  for (const CNode* node : nodes) {
    for (const CLinkRef& in : node->inLinks) {
      if (!in) continue;
      if (const CSegment* last = in->GetLastSegment()) network.DrawLaneConnectionsOf(last->lanes, dc, f.origin, f.scale);
    }
  }
}

void CNetworkDrawing::DrawVisibleSegments(platform::IDrawContext& dc, CTrafficNetwork& network,
                                          const CNetworkLayers& layers, const CNetworkFrame& f, const CRect& rect,
                                          CNetworkDrawState* given) {
  DrawSegmentsIn(dc, network, layers, f, rect, false, nullptr, false, given != nullptr ? *given : Scratch().state);
}

void CNetworkDrawing::DrawSegmentsIn(platform::IDrawContext& dc, CTrafficNetwork& network,
                                     const CNetworkLayers& layers, const CNetworkFrame& f, const CRect& rect,
                                     bool displayJustReset, CSegmentPassNotes* notes, bool resetHere,
                                     CNetworkDrawState& state) {
  std::vector<CSegment*>& visible = Scratch().segments;
  network.CollectSegmentsInRect(rect, visible);
  // Each visible segment shows its road class colour at display state 1, unless an animation or
  // a path display colours it. Right after the display reset every segment is so already.
  if (layers.AnimationQuantity <= 0 && layers.PathDisplay <= 0 && !displayJustReset && !visible.empty()) {
    state.Follow(network);
    const network_draw::PlainDisplay plain = state.RoadColours();
    for (const CSegment* segment : visible) state.SetStyle(*segment, {1, plain.ColourOf(segment->trafficAttr.type)});
  }
  if (!layers.ShowLanes) {
    if (resetHere)
      network.ResetDisplayAndDrawSegmentOutlines(visible, dc, f.origin, f.scale, notes, state);
    else
      network.DrawSegmentOutlines(visible, dc, f.origin, f.scale, true, Primitives(f), notes, &state);
    return;
  }
  state.Follow(network);
  for (CSegment* segment : visible) {
    const CSegmentStyle style = state.StyleOf(*segment);
    segment->DrawWithOutline(dc, f.origin, f.scale, true, &style);
    for (int lane = 0; lane <= segment->laneCount - 2; ++lane) segment->DrawLaneDots(dc, f.origin, f.scale, lane, true);
  }
}

void CNetworkDrawing::DrawVisibleLinks(platform::IDrawContext& dc, CTrafficNetwork& network,
                                       const CNetworkLayers& layers, const CNetworkFrame& f, CNetworkDrawState* given) {
  CNetworkDrawState& state = given != nullptr ? *given : Scratch().state;
  state.Follow(network);
  if (!layers.ShowSegments) {
    // Each link with the outlines of its visible segments under its line: every link is looked at.
    CLink::CDrawnLine line;
    for (const CLink& link : network.Links()) {
      if (!link.upstreamNode || !link.downstreamNode) continue;
      for (const CSegmentRef& segment : link.segments) {
        if (segment && segment->IntersectsRect(f.visibleRect)) segment->DrawWithOutline(dc, f.origin, f.scale, false);
      }
      if (link.Draw(dc, f.origin, f.scale, &line)) state.RecordDrawnLine(link, line);
    }
    return;
  }
  // A link's line lies beside its node-to-node line, at most a node radius (12 pixels) away.
  std::vector<CLink*>& visible = Scratch().links;
  network.CollectLinksInRect(f.visibleRect, 13.0 * f.scale, visible);
  network.DrawLinkLines(visible, dc, f.origin, f.scale, &state);
}

void CNetworkDrawing::DrawVisibleNodes(platform::IDrawContext& dc, CTrafficNetwork& network, const CNetworkFrame& f) {
  std::vector<CNode*>& visible = Scratch().nodes;
  network.CollectNodesInRect(f.visibleRect, visible);
  network.DrawNodeCircles(visible, dc, f.origin, f.scale);
}

void CNetworkDrawing::DrawNames(platform::IDrawContext& dc, CTrafficNetwork& network, const CNetworkFrame& f,
                                const CNamedSelection& selected) {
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
  KeepNamed(links);
  for (const CLink* link : links)
    link->DrawName(dc, f.origin, f.scale, link == selected.link ? kSelectedNameColour : kNameColour);
  std::vector<CNode*>& nodes = Scratch().nodes;
  CRect nodeRect = f.visibleRect;
  const int m = static_cast<int>(std::min(margin, 1e9));
  nodeRect.InflateRect(m, -m);  // top is the larger y
  network.CollectNodesInRect(nodeRect, nodes);
  KeepNamed(nodes);
  for (const CNode* node : nodes)
    node->DrawName(dc, f.origin, f.scale, node == selected.node ? kSelectedNameColour : kNameColour);
}
