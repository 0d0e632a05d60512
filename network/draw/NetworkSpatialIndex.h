#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "network/DoublePoint.h"
#include "platform/Types.h"

class CTrafficNetwork;
class CNode;
class CLink;
class CSegment;
class CLane;
class CSensor;
class CControlDevice;
class CSignalController;
class CZone;
class CNetworkDrawState;

// An axis-aligned box in world metres.
struct CWorldBox {
  double minX = 0.0;
  double minY = 0.0;
  double maxX = 0.0;
  double maxY = 0.0;

  static CWorldBox Around(const CDoublePoint& p, double radius) {
    return {p.x - radius, p.y - radius, p.x + radius, p.y + radius};
  }
  // The box of a rectangle of whole metres, whichever way round its sides are given.
  static CWorldBox Covering(const CRect& rect);
  bool Meets(const CWorldBox& o) const { return minX <= o.maxX && o.minX <= maxX && minY <= o.maxY && o.minY <= maxY; }
  bool IsFinite() const;
  void Include(const CDoublePoint& p);
  void Inflate(double d);
};

// A uniform grid over the boxes of one kind of element. Items are numbered in the order they were
// given (the kind's list order), and queries answer in that order.
class CGridLayer {
 public:
  // Boxes that are not finite are treated as covering everything; empty ones (min > max) meet
  // nothing.
  void Build(std::vector<CWorldBox> boxes);
  // Items whose box meets q, ascending.
  void Query(const CWorldBox& q, std::vector<std::uint32_t>& out) const;
  std::size_t Size() const { return boxes_.size(); }
  // An item's box as the layer holds it (one that is not finite as covering everything).
  const CWorldBox& BoxOf(std::uint32_t item) const { return boxes_[item]; }

  // Following an edit without building afresh. Queries answer exactly as after Build with the
  // same boxes: an item whose box changed or that came last is looked at by every query (beside
  // the cells, which may still name it where it was) until so many are that the grid is built
  // again.
  // A new item at the end.
  void Append(const CWorldBox& box);
  // A new box for an item.
  void Update(std::uint32_t item, const CWorldBox& box);
  // Takes an item out; those after it move one number down.
  void Erase(std::uint32_t item);

 private:
  int CellX(double x) const {
    const double c = std::floor((x - x0_) / cellW_);
    return !(c > 0.0) ? 0 : c >= nx_ - 1 ? nx_ - 1 : static_cast<int>(c);  // NaN: 0
  }
  int CellY(double y) const {
    const double c = std::floor((y - y0_) / cellH_);
    return !(c > 0.0) ? 0 : c >= ny_ - 1 ? ny_ - 1 : static_cast<int>(c);
  }

  std::vector<CWorldBox> boxes_;
  std::vector<std::uint32_t> cellStart_;  // nx * ny + 1
  std::vector<std::uint32_t> cellItems_;
  std::vector<std::uint32_t> everywhere_;  // items too large (or unbounded) for the grid
  std::vector<std::uint32_t> moved_;       // items appended or given a new box since the build
  double x0_ = 0.0, y0_ = 0.0, cellW_ = 1.0, cellH_ = 1.0;
  int nx_ = 0, ny_ = 0;
  mutable std::vector<std::uint32_t> stamps_;  // de-duplicates items that span several cells
  mutable std::uint32_t stamp_ = 0;
};

// The network's index for picking, for finding what a view rectangle shows, and for walking the
// element lists quickly.
//
// Grid queries give, in list order, a superset of the elements whose own test can hold inside the
// query box; the callers run the exact tests on them, so answers are the same as a scan of the
// whole list. The element arrays hold each list's elements in list order: a std::list of large
// elements costs a dependent cache miss per element to walk, an array of their addresses does not.
//
// Everything is built on first use, kind by kind, and follows the network's changes: an edit the
// network's change log tells (CTrafficNetwork::GetChangeLog) updates only the nodes, links and
// segments it touched and what derives from them (a moved node's links' lines), with the same
// answers as an index built afresh; the other kinds are built again when their elements changed.
// Another network, or a change the log does not reach back to, builds everything afresh. The grid
// of drawn link lines follows the drawing state it was asked with (its recorded lines).
class CNetworkSpatialIndex {
 public:
  CNetworkSpatialIndex();
  ~CNetworkSpatialIndex();
  CNetworkSpatialIndex(const CNetworkSpatialIndex&) = delete;
  CNetworkSpatialIndex& operator=(const CNetworkSpatialIndex&) = delete;

  // The network revision the index was last built for (CTrafficNetwork::GetRevision), after
  // catching up with the network.
  std::uint64_t Revision(const CTrafficNetwork& net);

  // The world box of everything the edits since `revision` moved, added or removed (nodes, links'
  // node-to-node lines, segment outlines, and the segments around a changed node, where its area
  // lies), before and after the edits; an empty box when nothing drawn changed. False when the
  // index cannot tell: it did not follow every change since then element by element (it was built
  // afresh since, or an edit touched kinds it does not place, such as zones or sensors).
  // `named`: whether a node or link there has a name, or one was removed (its name is not known).
  bool ChangedAreaSince(const CTrafficNetwork& net, std::uint64_t revision, CWorldBox& area, bool& named);

  // Each list's elements in list order.
  const std::vector<CNode*>& AllNodes(const CTrafficNetwork& net);
  const std::vector<CLink*>& AllLinks(const CTrafficNetwork& net);
  // The links of two or more segments, in list order.
  const std::vector<CLink*>& LinksWithJoints(const CTrafficNetwork& net);
  const std::vector<CSegment*>& AllSegments(const CTrafficNetwork& net);
  const std::vector<CLane*>& AllLanes(const CTrafficNetwork& net);
  // The lanes whose segment is not the last of its link, in list order.
  const std::vector<CLane*>& LanesInsideLinks(const CTrafficNetwork& net);
  const std::vector<CSensor*>& AllSensors(const CTrafficNetwork& net);
  const std::vector<CControlDevice*>& AllDevices(const CTrafficNetwork& net);
  const std::vector<CSignalController*>& AllControllers(const CTrafficNetwork& net);
  const std::vector<CZone*>& AllZones(const CTrafficNetwork& net);

  // Nodes by position.
  void Nodes(const CTrafficNetwork& net, const CWorldBox& box, std::vector<CNode*>& out);
  // Largest drawRadiusCap of the nodes (pixels), for the widest node circle at a scale.
  int MaxNodeRadiusCap(const CTrafficNetwork& net);
  // Segments whose outline (CSegment::HitTest, CSegment::IntersectsRect) can reach the box.
  void Segments(const CTrafficNetwork& net, const CWorldBox& box, std::vector<CSegment*>& out);
  // The same as positions in AllSegments, ascending; a straight segment's outline lies in its box.
  void SegmentPositions(const CTrafficNetwork& net, const CWorldBox& box, std::vector<std::uint32_t>& out);
  // The links of two or more segments some segment of which may meet the rectangle
  // (CSegment::IntersectsRect), in list order; `allMeet` tells for each whether every one of its
  // segments surely meets it.
  void LinksWithJointsNear(const CTrafficNetwork& net, const CRect& rect, std::vector<const CLink*>& out,
                           std::vector<std::uint8_t>& allMeet);
  // The same among some of those links only, given by their positions in LinksWithJoints (ascending).
  void LinksWithJointsNear(const CTrafficNetwork& net, const CRect& rect, const std::vector<std::uint32_t>& among,
                           std::vector<const CLink*>& out, std::vector<std::uint8_t>& allMeet);
  // Exactly the segments for which CSegment::IntersectsRect(rect) holds, in list order.
  void SegmentsInRect(const CTrafficNetwork& net, const CRect& rect, std::vector<CSegment*>& out);
  // Sensors by their pick area (CSensor::HitTest).
  void Sensors(const CTrafficNetwork& net, const CWorldBox& box, std::vector<CSensor*>& out);
  // Control devices by their world anchor point.
  void Devices(const CTrafficNetwork& net, const CWorldBox& box, std::vector<CControlDevice*>& out);
  // Zones by their boundary, widened by the 10 m of CZone::ContainsPoint.
  void Zones(const CTrafficNetwork& net, const CWorldBox& box, std::vector<CZone*>& out);
  // Links by the line they were last drawn on into the view's drawing state (a link not drawn
  // lies at the world origin).
  void DrawnLinks(const CTrafficNetwork& net, const CNetworkDrawState& state, const CWorldBox& box,
                  std::vector<CLink*>& out);
  // Links by the line between their nodes (links without both nodes are left out).
  void NodeLines(const CTrafficNetwork& net, const CWorldBox& box, std::vector<CLink*>& out);

 private:
  enum Kind { kNodes, kLinks, kSegments, kLanes, kSensors, kDevices, kControllers, kZones, kKinds };
  enum GridKind { kNodeGrid, kSegmentGrid, kSensorGrid, kDeviceGrid, kZoneGrid, kDrawnLinkGrid, kNodeLineGrid, kGrids };

  // The elements of one list, in list order.
  struct Items {
    std::vector<void*> items;
    bool built = false;
  };

  struct Grid {
    CGridLayer grid;
    bool built = false;
  };

  // Catches up with the network: follows its change log, else forgets everything.
  void CheckNetwork(const CTrafficNetwork& net);
  // Applies the changes since revision_ element by element; false when the log does not reach
  // back that far.
  bool FollowChanges(const CTrafficNetwork& net);
  // Position of the element with that list ordinal in a kind's array; -1 when absent.
  static std::ptrdiff_t PositionOf(const std::vector<std::uint32_t>& ordinals, std::uint32_t ordinal);
  // The boxes the grids give a node line and a segment.
  static CWorldBox NodeLineBox(const CLink& l);
  void SetSegmentShape(std::size_t k, const CSegment& s);
  // Keeps linksWithJoints (and its ordinals) up to date for one link.
  void UpdateJointMembership(CLink& link);
  // The kind's elements, taken afresh when missing.
  void EnsureItems(const CTrafficNetwork& net, Kind kind);
  void BuildItems(const CTrafficNetwork& net, Kind kind);
  // What BuildItems derives from a kind's freshly taken elements.
  void FinishItems(Kind kind);
  void BuildGrid(GridKind kind);
  // The joint boxes below, when missing.
  void EnsureJointBoxes(const CTrafficNetwork& net);
  // What the joint boxes are compared with for a rectangle.
  struct JointQuery {
    CRect rect;  // normalised
    CWorldBox straight;
    CWorldBox arcs;
  };
  static JointQuery MakeJointQuery(const CRect& rect);
  // Whether some segment of the link at `k` in linksWithJoints may meet the query's rectangle;
  // `allMeet` tells whether every one surely does.
  bool JointLinkNear(const JointQuery& q, std::size_t k, bool& allMeet) const;
  static Kind KindOf(GridKind grid);
  template <class T>
  void Query(const CTrafficNetwork& net, GridKind grid, const CWorldBox& box, std::vector<T*>& out);

  const CTrafficNetwork* network_ = nullptr;
  // The state and its revision of recorded lines the drawn link grid was built from.
  const CNetworkDrawState* drawnFrom_ = nullptr;
  std::uint64_t drawnLineRevision_ = 0;
  std::array<Items, kKinds> items_;
  struct {
    std::vector<CNode*> nodes;
    std::vector<CLink*> links;
    std::vector<CLink*> linksWithJoints;
    std::vector<CSegment*> segments;
    std::vector<CLane*> lanes;
    std::vector<CLane*> lanesInsideLinks;
    std::vector<CSensor*> sensors;
    std::vector<CControlDevice*> devices;
    std::vector<CSignalController*> controllers;
    std::vector<CZone*> zones;
  } arrays_;
  std::array<Grid, kGrids> grids_;
  int maxNodeRadiusCap_ = 0;
  // Per segment of the segment grid: the box of its rounded outline corners, and its shape: an arc,
  // straight (it meets no rectangle its corner box misses), or straight and solid (its outline
  // holds the box's centre, so it meets any rectangle holding the box).
  enum SegmentShape : std::uint8_t { kArcShape, kStraightShape, kSolidShape };
  std::vector<CRect> segmentCornerBoxes_;
  std::vector<SegmentShape> segmentShapes_;
  // Per link of linksWithJoints: the box of its straight segments' outline corners and the box of
  // its arcs' outline points (empty when it has none), for the rectangle test of the joints.
  struct JointBoxes {
    CWorldBox straight;
    CWorldBox arcs;
    // Every segment is straight and its outline holds its corner box's centre: a rectangle that
    // holds the straight box meets every segment.
    bool allSolid = true;
  };
  std::vector<JointBoxes> jointBoxes_;
  bool jointBoxesBuilt_ = false;
  std::vector<std::uint32_t> scratch_;
  // List ordinals of the nodes, links, segments and linksWithJoints arrays, ascending.
  std::vector<std::uint32_t> nodeOrdinals_, linkOrdinals_, segmentOrdinals_, jointOrdinals_;
  // Where the nodes lay as last seen, for the area an edit touched.
  std::vector<CDoublePoint> nodePositions_;
  // The areas the followed edits touched, by the revision they led to; they tell every change
  // after `areasFrom_` while `areasKnown_`.
  struct ChangedArea {
    std::uint64_t revision;
    CWorldBox box;
    bool named;
  };
  std::vector<ChangedArea> areas_;
  std::uint64_t areasFrom_ = 0;
  bool areasKnown_ = false;
  std::uint64_t revision_ = 0;
  std::uint64_t structureRevision_ = 0;
};
