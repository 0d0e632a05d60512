#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "network/ElementRef.h"
#include "network/NetworkElement.h"
#include "network/SegmentTrafficAttr.h"
#include "platform/Types.h"

struct CSegmentStyle;

// One lane boundary of a segment as whole-metre points (and, for an arc, centre and radius).
struct CLaneBoundaryLine {
  CDoublePoint start;
  CDoublePoint middle;
  CDoublePoint end;
  CDoublePoint centre;
  double radius = 0.0;
};

// A piece of a link carrying the road geometry (two straight or arc edges) and the traffic
// attributes, and referring to its lanes, lane groups, sensors and control devices.
//
// Travel runs from the start points to the end points; the right edge lies on the right of travel
// and lane 0 at the right edge. A position along the segment is a fraction of its length from the
// downstream end (0 = end points, 1 = start points); across it, lanes counted from the right edge.
class CSegment : public CNetworkElement {
 public:
  static const CRuntimeClass classCSegment;

  // Outline indexes of the six edge points.
  enum : int { kLeftStart = 0, kLeftMiddle = 1, kLeftEnd = 2, kRightStart = 3, kRightMiddle = 4, kRightEnd = 5 };

  // Truck speed limit the simulation applies on every segment (km/h).
  static constexpr double kSimulationTruckSpeedLimit = 100.0;

  CSegment();
  CSegment(const CSegment&) = default;
  CSegment& operator=(const CSegment&) = default;
  // Every field, the element's whole state: what tells an edit that changed it from one that did not.
  bool operator==(const CSegment&) const = default;
  ~CSegment() override;
  const CRuntimeClass* GetRuntimeClass() const override;

  // ---- identity and attributes ----
  bool HasSameId(const CSegment& other) const { return id == other.id; }
  static bool IdLess(const CSegment& a, const CSegment& b) { return a.id < b.id; }

  void SetSpeedDensityParams(const CSpeedDensityParams& params);
  // Speed-density part of the user settings' record for the segment's type (type t: record t + 1).
  // Throws AccessError when the settings object does not exist; the segment is then unchanged.
  void ApplyTypeDefaults();
  void SetColour(COLORREF c) { colour = c; }
  // Colour of the segment's road class from the user settings; throws AccessError like above.
  void ApplyTypeColour();

  // Seconds at the free-flow speed over the node-extended length; 0 at a free-flow speed of 0.
  double GetFreeFlowTime() const;
  // The truck speed limit in force during a simulation, in m/s. The simulation applies 100 km/h
  // on every segment; the user's stored limit is left as it is.
  double ResetTruckSpeedLimit() const;

  // ---- navigation along the link ----
  CLinkRef GetLink() const { return link; }
  CLinkRef GetReverseLink() const;
  CSegmentRef GetPreviousSegment() const;
  CSegmentRef GetNextSegment() const;
  // Plain length of the segments before this one in its link.
  double GetDistanceFromLinkStart() const;

  // ---- lanes, groups, devices ----
  void RenumberLanes();
  void GetLaneGroups(std::vector<CLaneGroupRef>& out) const;
  // Union of the lane groups' reachable links, ordered by link id, no duplicates.
  void CollectReachableLinks(std::vector<CLinkRef>& out) const;
  bool CanReachLink(int linkId) const;
  // Segments the lanes lead into, ordered by segment id, no duplicates.
  void CollectDownstreamSegments(std::vector<CSegmentRef>& out) const;
  // Id + 80000 of the first multi-period signal device, -1 without one.
  int GetSignalDeviceId() const;
  // Drops the first multi-period signal device from `devices` (the device itself stays).
  void RemoveSignalDevice();

  // ---- geometry ----
  bool IsCounterclockwise() const;
  double GetArcSpan(double from, double to) const;
  void UpdateArcCentre();
  void UpdateStraightGeometry();
  void UpdateStraightGeometryFromRight();
  void UpdateArcGeometry();
  void UpdateArcGeometryFromRight();
  void UpdateGeometry();
  double GetEdgeBulge(bool left) const;
  void SetEdgeBulge(double bulge, bool left);
  void RecomputeMiddlePoints(bool left);
  void CompleteImportedSegment();

  // Appends the six outline points in outline order.
  void GetOutlinePoints(std::vector<CDoublePoint>& out) const;
  void SetOutlinePoint(int index, const CDoublePoint& p);
  CDoublePoint GetOutlinePoint(int index) const;
  int FindOutlinePointNear(const CDoublePoint& p, double maxDistance) const;
  void MoveOutlinePoint(int index, const CDoublePoint& p);

  double GetEdgeLength(bool left) const;
  double GetLength(bool extendToNodes) const;
  // Angle about the arc centre of the start (0), middle (1) or end (2) point of one edge.
  double GetOutlinePointAngle(int which, bool left) const;
  void GetEdgePointsAt(double fraction, CDoublePoint& left, CDoublePoint& right) const;
  CDoublePoint GetLanePointAt(double fraction, double lanePosition) const;
  // Outer (position lane + 1) then inner (position lane) boundary point of a lane.
  void GetLaneEdgesAt(double fraction, int lane, CDoublePoint& outer, CDoublePoint& inner) const;
  // False (and `out` untouched) for a lane at or beyond laneCount.
  bool GetLaneBoundaryLine(int lane, bool outer, CLaneBoundaryLine& out) const;

  // Position along the segment of a point inside it, -1 outside.
  double LocatePoint(const CDoublePoint& p) const;
  bool HitTest(const CDoublePoint& p) const;
  // The outline meets the rectangle (world metres) given by its two vertices.
  bool IntersectsRect(const CRect& rect) const;
  CDoubleRect ComputeBounds();
  CDoublePoint GetStartCentre() const;
  CDoublePoint GetEndCentre() const;
  void TrimEdge(bool left, bool extend, bool atEnd, double fraction);
  // Vector from p to the arc point 0.2 rad ahead of or behind it; false for a straight segment.
  bool GetArcDirectionVector(const CDoublePoint& p, bool flag, bool useMeanRadius, CDoublePoint& out) const;
  void GetVehicleMarkerPoints(double fromStart, double length, double segmentLength, int lane,
                              std::array<CDoublePoint, 4>& out) const;

  // The point lies within 2 m of the movement line from this segment into `downstream`.
  bool IsPointNearMovementTo(const CSegment& downstream, const CDoublePoint& p) const;

  // ---- drawing (draw/SegmentDraw.cpp); nothing is drawn at a scale that is not positive ----
  // Modes of Draw: the left edge, the right edge, the centre line, the right edge in red.
  enum : int { kDrawLeftEdge = 1, kDrawRightEdge = 2, kDrawCentreLine = 3, kDrawRightEdgeRed = 7 };
  // Right edge and centre line in the segment's own pen width and colour, or in `style` when given
  // (how a view shows the segment, network/draw/NetworkDrawState.h); the same for the two below.
  void Draw(platform::IDrawContext& dc, const CPoint& origin, double scale, int mode,
            const CSegmentStyle* style = nullptr) const;
  // The left edge, the right edge when asked, and the stop line of a signalised end.
  void DrawWithOutline(platform::IDrawContext& dc, const CPoint& origin, double scale, bool withRightEdge,
                       const CSegmentStyle* style = nullptr) const;
  // The centre line as a band whose square caps stay inside the segment.
  void DrawBand(platform::IDrawContext& dc, const CPoint& origin, double scale,
                const CSegmentStyle* style = nullptr) const;
  // A band `bandWidth` metres wide along the right edge.
  void DrawState(platform::IDrawContext& dc, const CPoint& origin, double scale, double bandWidth,
                 const CSegmentStyle* style = nullptr) const;
  // A band over `lane` from the downstream end to `fraction` of the length.
  void DrawQueue(platform::IDrawContext& dc, const CPoint& origin, double scale, int lane, double fraction,
                 const CSegmentStyle* style = nullptr) const;
  // The segment ends at a signal (its own multi-period signal or its link's downstream controller).
  bool HasStopLine() const;
  void DrawStopLine(platform::IDrawContext& dc, const CPoint& origin, double scale) const;
  void DrawToll(platform::IDrawContext& dc, const CPoint& origin, double scale) const;
  // A circle of `radius` metres around outline point `index` (0-5).
  void DrawOutlineHandle(platform::IDrawContext& dc, const CPoint& origin, double scale, int index, double radius,
                         COLORREF colour) const;
  void DrawOutlineHandles(platform::IDrawContext& dc, const CPoint& origin, double scale, double radius,
                          COLORREF colour) const;
  // Dots every 25 m along the boundary of `lane` (its outer one with `outer`), at 6 m per pixel or less.
  void DrawLaneDots(platform::IDrawContext& dc, const CPoint& origin, double scale, int lane, bool outer) const;

  int penWidth = 1;
  COLORREF colour = 0x808080;
  mutable std::int8_t arcDirection = -1;   // cached turning sense: -1 unknown, 0 ccw, 1 cw
  CDoublePoint arcCentre{-1e8, -1e8};
  double leftRadius = 0.0;
  double rightRadius = 0.0;
  int id = 0;
  CLinkRef link;
  CDoublePoint leftStart;
  CDoublePoint leftEnd;
  CDoublePoint leftMiddle;
  CDoublePoint rightStart;
  CDoublePoint rightEnd;
  CDoublePoint rightMiddle;
  std::int16_t grade = 0;                  // percent
  std::int16_t laneCount = 3;
  std::int16_t laneGroupCount = 2;
  double width = 0.0;                      // metres between the edges
  bool curved = false;
  int orderInLink = 0;
  CSegmentTrafficAttr trafficAttr;
  std::vector<CLaneGroupRef> laneGroups;
  std::vector<CLaneRef> lanes;             // index = lane position, 0 at the right edge
  std::vector<CSensorRef> sensors;
  std::vector<CControlDeviceRef> devices;
  int hasToll = 0;
  CDoubleRect bounds;                      // min x, max y, max x, min y of the outline
};
