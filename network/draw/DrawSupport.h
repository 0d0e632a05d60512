#pragma once

// Helpers shared by the drawing, hit-test, picking and boundary correction sources of the network
// folder. Not part of the folder's public interface.

#include <climits>
#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "network/DoublePoint.h"
#include "network/ElementRef.h"
#include "network/RoadColours.h"
#include "network/Segment.h"
#include "platform/DrawContext.h"
#include "platform/Types.h"

class CSensor;
class CControlDevice;
class CNode;

namespace network_draw {

// Segments' left edges and the joints between a link's segments share one colour; the batch
// passes draw with the same pens as the per-element routines.
constexpr COLORREF kLeftEdgeColour = 0x3737;
constexpr COLORREF kStopLineColour = 0xFFFFFF;

// Bitmap resources the network draws, with their sizes in pixels.
struct BitmapResource {
  int id;
  int width;
  int height;
};
inline constexpr BitmapResource kMessageSignBitmap{210, 23, 12};
inline constexpr BitmapResource kMessageSignSelectedBitmap{188, 23, 12};
inline constexpr BitmapResource kSignalBitmap{184, 7, 10};
inline constexpr BitmapResource kSignalSelectedBitmap{228, 7, 10};
inline constexpr BitmapResource kTollBitmap{183, 23, 12};

// Font of node and link names: 16 units high, 宋体.
inline platform::Font NameFont() { return platform::Font::Height(16, platform::kFaceSimSun, 400); }

// Only a positive, finite scale maps world metres to pixels; drawing at any other scale would
// put every point at the origin or overflow, so nothing is drawn.
inline bool IsUsableScale(double scale) { return scale > 0.0 && std::isfinite(scale); }

// Truncation toward zero; INT_MIN for values an int cannot hold (and NaN), as RoundToInt does.
inline int TruncToInt(double v) {
  if (!(v > static_cast<double>(INT_MIN) - 1.0 && v < static_cast<double>(INT_MAX) + 1.0)) return INT_MIN;
  return static_cast<int>(v);
}

// RoundToInt and CNetworkElement::WorldToDevicePoint, inline for the drawing loops (same results;
// the scale must be usable).
inline int Round(double v) {
  const double r = v >= 0 ? v + 0.5 : v - 0.5;
  if (!(r > static_cast<double>(INT_MIN) - 1.0 && r < static_cast<double>(INT_MAX) + 1.0)) return INT_MIN;
  return static_cast<int>(r);
}
inline CPoint ToDevice(const CDoublePoint& p, const CPoint& origin, double scale) {
  return {Round((p.x - origin.x) / scale), Round((p.y - origin.y) / scale)};
}

// ToDevice for many points at one origin and scale, by a multiplication with the inverse scale
// where that gives the same integer. The product lies within a few units in the last place of
// the quotient (under 2^-26 apart for values under 2^24): the two round alike unless they lie
// that close to a half, where the quotient itself is taken (as for huge values, NaN and
// infinities).
class DeviceMapper {
 public:
  DeviceMapper(const CPoint& origin, double scale)
      : ox_(origin.x), oy_(origin.y), scale_(scale), inverse_(1.0 / scale) {}
  CPoint operator()(const CDoublePoint& p) const {
#if defined(__SSE2__)
    // Both coordinates at once, by the same operations as Map; a coordinate near a half or out of
    // range sends the point to Map.
    const __m128d t = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(_mm_set_pd(p.y, p.x), _mm_set_pd(oy_, ox_)),
                                            _mm_set1_pd(inverse_)),
                                 _mm_set1_pd(0.5));
    const __m128d inRange = _mm_cmplt_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), t), _mm_set1_pd(kLimit));
    __m128d f = _mm_cvtepi32_pd(_mm_cvttpd_epi32(t));  // truncated; garbage where out of range
    f = _mm_sub_pd(f, _mm_and_pd(_mm_cmpgt_pd(f, t), _mm_set1_pd(1.0)));
    const __m128d fraction = _mm_sub_pd(t, f);
    const __m128d away = _mm_and_pd(_mm_cmpgt_pd(fraction, _mm_set1_pd(kMargin)),
                                    _mm_cmplt_pd(fraction, _mm_set1_pd(1.0 - kMargin)));
    if (_mm_movemask_pd(_mm_and_pd(inRange, away)) == 3) {
      const __m128i whole = _mm_cvttpd_epi32(f);
      return {_mm_cvtsi128_si32(whole), _mm_cvtsi128_si32(_mm_shuffle_epi32(whole, 1))};
    }
#endif
    return {Map(p.x - ox_), Map(p.y - oy_)};
  }

 private:
  static constexpr double kLimit = 16777216.0;  // 2^24
  static constexpr double kMargin = 1e-6;

  int Map(double offset) const {
    const double t = offset * inverse_ + 0.5;
    if (t > -kLimit && t < kLimit) {
      // floor(t) without a library call; away from halves, Round(q) is floor(q + 0.5).
      double f = static_cast<double>(static_cast<long long>(t));
      if (f > t) f -= 1.0;
      const double fraction = t - f;
      if (fraction > kMargin && fraction < 1.0 - kMargin) return static_cast<int>(f);
    }
    return Round(offset / scale_);
  }

  double ox_, oy_, scale_, inverse_;
};

// Walking the elements of a city network misses the cache at nearly every element; the passes ask
// for the memory of the element some steps ahead so that the misses overlap. Only addresses are
// formed here, nothing is read.
inline constexpr std::size_t kPrefetchDistance = 12;
inline void Prefetch(const void* p) { __builtin_prefetch(p); }

// Calls look(begin, end) over consecutive ranges covering [0, count): a city's worth of elements
// on the worker threads, so that the misses of several walks overlap; fewer on the calling thread
// alone. The walks must only read what others read, and write nothing but their own range's
// entries.
void ReadInChunks(std::size_t count, const std::function<void(std::size_t, std::size_t)>& look);

// The drawings that leave out primitives which cannot change the picture rely on lines replacing
// what they cover; under XOR a line drawn twice is gone, so they draw everything then.
inline bool LeavesOutHiddenLines(const platform::IDrawContext& dc) {
  return dc.State().rasterOp == platform::RasterOp::CopyPen;
}

// What working out a node's area reads (its links, their segments at the node, the nodes at their
// other ends), asked for ahead in three steps, each reading what the one before asked for: the
// node itself, its links, then what they lead to. Only a node whose area is dirty goes on.
void PrefetchNodeArea(const CNode& node, int step);

// A link at a node, with the side of the node it is on.
struct LinkAtNode {
  CLinkRef link;
  bool outbound = false;  // the link leaves the node
};
// The node's links in their order around it, into `out` (cleared first), reading the links only.
// The node area drawing and the boundary correction both pair each link with the next in this
// order, so they work on the same neighbours.
void LinksAroundNode(const CNode& node, std::vector<LinkAtNode>& out);
// The same order, each link told whether it leaves the node (outboundAtNode): the boundary
// correction, which reads that flag.
void LinksAroundNode(const CNode& node, std::vector<CLinkRef>& out);

inline CDoublePoint Midpoint(const CDoublePoint& a, const CDoublePoint& b) {
  return {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
}

// The plain display of segments (CTrafficNetwork::ResetSegmentDisplay): pen width 1 and the road
// class colour, codes 0 to 9 each their own, every other code the colour of code 10.
struct PlainDisplay {
  COLORREF byType[11];
  static PlainDisplay FromColours(const CRoadColours& colours);
  // The user settings' colours, read once (AccessError without them).
  static PlainDisplay FromSettings() { return FromColours(CRoadColours::FromSettings()); }
  COLORREF ColourOf(int type) const { return type >= 0 && type < 10 ? byType[type] : byType[10]; }
};

// Copies a segment's geometry and display fields into another; its reference vectors are left as
// they are, so a working copy allocates nothing.
void CopyGeometry(const CSegment& from, CSegment& to);

// Working segments of the drawing routines, one per use so that routines calling each other
// never share one; reused call after call (per thread), so drawing constructs no segments.
enum class WorkSegment { BandCopy, StateCopy, QueuePart, QueueStrip, DotsEdge, LaneStrip, ConnectionFrom, ConnectionTo,
                         ProhibitedFrom, ProhibitedTo, Count };
CSegment& Working(WorkSegment use, const CSegment& from);

// Replaces the copy's left edge by the boundary of `lane` at lane + 1 and its right edge by the
// boundary at lane (points, and for an arc centre and radii). False, copy unchanged, when the
// segment has no such lane.
bool SetEdgesToLane(CSegment& copy, const CSegment& source, int lane);

// Exactly CSegment::IntersectsRect, without building a region for the common cases (a straight
// outline wholly inside or wholly outside the rectangle).
bool SegmentMeetsRect(const CSegment& s, const CRect& rect);

// The sensor's zone length as a fraction z of its segment's plain length; false when the sensor
// has no segment or the segment no usable length (the zone would have no place).
bool SensorZoneFraction(const CSensor& sensor, double& z);
// The two points across the sensor's segment (or its lane) at fraction f from the downstream
// end: the left edge (outer lane boundary) first, the right edge (inner boundary) second.
void SensorCrossPoints(const CSensor& sensor, double f, CDoublePoint& first, CDoublePoint& second);
// The right-edge point of the device's segment at its position; false without segment.
bool DeviceAnchor(const CControlDevice& device, CDoublePoint& anchor);

// The movement line from `from` into `to`: from the middle of `from`'s end to the middle of `to`
// (same link), or to the middle of `to`'s start, taken at least twice `to`'s width into it.
void MovementLine(const CSegment& from, const CSegment& to, CDoublePoint& start, CDoublePoint& end);

// A segment's straight outline in whole metres: left start, left end, right end, right start.
void RoundedOutline(const CSegment& s, CPoint (&quad)[4]);
// The smallest rectangle holding the quadrilateral's corners.
CRect QuadBounds(const CPoint (&quad)[4]);
// The middle of a rectangle, without overflow at the ends of the int range.
CPoint BoundsCentre(const CRect& bounds);

// The system's region rule (PolygonRegion, alternate filling) for a quadrilateral, allocation-free.
bool QuadContains(const CPoint (&quad)[4], CPoint p);

}  // namespace network_draw
