#include "app/NetworkDrawing.h"

#include "network/TrafficNetwork.h"
#include "network/UserDefinedSettings.h"

namespace {

constexpr COLORREF kNameColour = MakeRgb(155, 155, 155);

bool InVisibleRect(const CNode& node, const CRect& r) {
  return node.x >= r.left && node.x <= r.right && node.y >= r.bottom && node.y <= r.top;
}

}  // namespace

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
  // The editor's base picture: the background (the grid and rulers come with the editor base).
  dc.FillRect(f.client, f.background);

  if (layers.ShowBackground) network.DrawGisPolylines(dc, f.origin, f.scale);
  // The speed display keeps the colours the simulation gave the segments.
  if (layers.AnimationQuantity != 2) network.ResetSegmentDisplay();

  if (layers.ShowSegments) {
    DrawVisibleSegments(dc, network, layers, f, f.visibleRect);
    network.DrawLinks(dc, f.origin, f.scale, f.visibleRect);
    network.DrawNodes(dc, f.origin, f.scale, f.visibleRect);
  }
  if (layers.ShowLinks) DrawVisibleLinks(dc, network, layers, f);
  if (layers.ShowNodes) DrawVisibleNodes(dc, network, f);
  if (layers.ShowZones) network.DrawZones(dc, f.origin, f.scale);

  if (layers.ShowSegments) {
    if (layers.ShowTollMarks) network.DrawSegments(dc, f.origin, f.scale);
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
  const bool plainColours = layers.AnimationQuantity <= 0 && layers.PathDisplay <= 0;
  for (CSegment& segment : network.segments) {
    if (!segment.IntersectsRect(rect)) continue;
    if (plainColours) {
      segment.ApplyTypeColour();
      segment.penWidth = 1;
    }
    segment.DrawWithOutline(dc, f.origin, f.scale, true);
    if (layers.ShowLanes) {
      for (int lane = 0; lane <= segment.laneCount - 2; ++lane) {
        segment.DrawLaneDots(dc, f.origin, f.scale, lane, true);
      }
    }
  }
}

void CNetworkDrawing::DrawVisibleLinks(platform::IDrawContext& dc, CTrafficNetwork& network,
                                       const CNetworkLayers& layers, const CNetworkFrame& f) {
  for (CLink& link : network.links) {
    if (!link.upstreamNode || !link.downstreamNode) continue;
    if (!layers.ShowSegments) {
      for (const CSegmentRef& segment : link.segments) {
        if (segment && segment->IntersectsRect(f.visibleRect)) segment->DrawWithOutline(dc, f.origin, f.scale, false);
      }
    }
    link.Draw(dc, f.origin, f.scale);
  }
}

void CNetworkDrawing::DrawVisibleNodes(platform::IDrawContext& dc, CTrafficNetwork& network, const CNetworkFrame& f) {
  for (const CNode& node : network.nodes) {
    if (InVisibleRect(node, f.visibleRect)) node.Draw(dc, f.origin, f.scale, false);
  }
}

void CNetworkDrawing::DrawNames(platform::IDrawContext& dc, CTrafficNetwork& network, const CNetworkFrame& f) {
  for (const CLink& link : network.links) link.DrawName(dc, f.origin, f.scale, kNameColour);
  for (const CNode& node : network.nodes) node.DrawName(dc, f.origin, f.scale, kNameColour);
}
