#pragma once

#include "network/DoublePoint.h"
#include "platform/DrawContext.h"
#include "platform/Types.h"

class CLink;
class CNetworkDrawState;
class CNode;
class CSegmentPassNotes;
class CTrafficNetwork;
class UserDefinedSettings;

// The network view's display flags: which layers it draws. Names as the view's members.
struct CNetworkLayers {
  int ShowNodes = 0;
  int ShowLinks = 0;
  int ShowRoadNames = 1;
  int ShowSegments = 1;
  int ShowLaneGroups = 0;  // set by find and the control panel; not read by the drawing
  int ShowLanes = 0;
  int ShowLaneConnect = 0;
  int ShowTurnProhibits = 0;
  int ShowSensors = 0;
  int ShowVMS = 0;
  int ShowZones = 0;
  bool ShowIntersectionCandidates = false;
  bool ShowOdDesireLines = false;
  bool ShowBackground = true;
  int ShowTollMarks = 1;
  int ShowSignalControllers = 1;
  int PathDisplay = 0;        // 0 none, 1 the first path of the OD pair, 2 all its paths
  int AnimationQuantity = 0;  // 0 vehicles, 1 density, 2 speed, 3 queue length

  // The nine flags the user settings hold, the others at their start values.
  static CNetworkLayers FromSettings(const UserDefinedSettings& settings);
};

// Where one picture of the network is taken from.
struct CNetworkFrame {
  CPoint origin;         // the view centre in whole metres: the world point at logical (0, 0)
  double scale = 1.0;    // metres per logical unit
  CRect client;          // the client area in logical units, y upwards (top > bottom)
  CRect visibleRect;     // world metres shown: left, top (largest y), right, bottom (smallest y)
  COLORREF background = 0;
  // Only the primitives that can change the picture (CTrafficNetwork::DrawPrimitives): the same
  // pixels, much sooner for a city network seen whole. Off draws every primitive, for checking.
  bool visiblePrimitivesOnly = true;
  // Off when the caller has drawn the background (the editor view's grid lies on it).
  bool fillBackground = true;

  // A window of width x height pixels showing `centre` in its middle at `scale`: logical (0, 0)
  // in the middle, one unit per pixel, y upwards.
  static CNetworkFrame ForWindow(const CDoublePoint& centre, double scale, int width, int height,
                                 COLORREF background);
};

// The selected elements whose names the picture shows in the selection's colour (null: none).
struct CNamedSelection {
  const CLink* link = nullptr;
  const CNode* node = nullptr;
};

// The network view's painting, apart from the window so that it can draw into any context: the
// background, then the network's layers in the view's order under the view's flags. Layers that
// need the DTA set, the selection, the background picture or the grid come with those parts.
//
// The picture reads the network only. What it works out for later (how segments are shown, the
// lines links were drawn on, node areas, the cache of the passes) goes to the view's drawing state;
// without one, a drawing state of the painting thread's own stands in.
class CNetworkDrawing {
 public:
  // What the view draws between the network's own layers (the DTA set's: paths, the simulated
  // state, replay, the OD pair's nodes, the chart).
  class IOverlay {
   public:
    virtual ~IOverlay() = default;
    // After the segments' display was reset and before they are drawn: styles of the picture
    // (the paths shown, the simulated speeds, the replay's travel times).
    virtual void BeforeSegments(platform::IDrawContext& dc, CNetworkDrawState& state) = 0;
    // After the nodes, before the zones (the OD desire lines of the current interval).
    virtual void BeforeZones(platform::IDrawContext& dc) = 0;
    // After the zones, before the toll marks, signals and control devices.
    virtual void AfterZones(platform::IDrawContext& dc, CNetworkDrawState& state) = 0;
    // The selection whose names stand out.
    virtual CNamedSelection SelectedNames() const { return {}; }
  };

  static void DrawNetwork(platform::IDrawContext& dc, CTrafficNetwork& network, const CNetworkLayers& layers,
                          const CNetworkFrame& frame, CNetworkDrawState* state = nullptr, IOverlay* overlay = nullptr);
  // Lane connections: those inside links everywhere, and those across the nodes in the window
  // (from the last segments of the links that end there).
  static void DrawLaneConnections(platform::IDrawContext& dc, CTrafficNetwork& network, const CNetworkFrame& frame);

  // Segments meeting the rectangle, in their road class colours unless an animation or a path
  // display colours them, with their right edges; lane dots when lanes are shown.
  static void DrawVisibleSegments(platform::IDrawContext& dc, CTrafficNetwork& network, const CNetworkLayers& layers,
                                  const CNetworkFrame& frame, const CRect& rect, CNetworkDrawState* state = nullptr);
  // Node-to-node link lines (with the outlines of visible segments when segments are hidden).
  static void DrawVisibleLinks(platform::IDrawContext& dc, CTrafficNetwork& network, const CNetworkLayers& layers,
                               const CNetworkFrame& frame, CNetworkDrawState* state = nullptr);
  static void DrawVisibleNodes(platform::IDrawContext& dc, CTrafficNetwork& network, const CNetworkFrame& frame);
  // Every name in grey, the selected link's and node's in the selection's colour.
  static void DrawNames(platform::IDrawContext& dc, CTrafficNetwork& network, const CNetworkFrame& frame,
                        const CNamedSelection& selected = {});
  static constexpr COLORREF kNameColour = MakeRgb(155, 155, 155);
  static constexpr COLORREF kSelectedNameColour = MakeRgb(222, 29, 159);

 private:
  // DrawVisibleSegments; `displayJustReset` tells that every segment was just given its plain
  // display (ResetSegmentDisplay), which the segments then need not be given again, or with
  // `resetHere` is given it in the walk that draws the outlines (lanes hidden). The notes, when
  // given, take what the picture's toll marks need of the segments read.
  static void DrawSegmentsIn(platform::IDrawContext& dc, CTrafficNetwork& network, const CNetworkLayers& layers,
                             const CNetworkFrame& frame, const CRect& rect, bool displayJustReset,
                             CSegmentPassNotes* notes, bool resetHere, CNetworkDrawState& state);
};
