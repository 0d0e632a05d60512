#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/TextTokens.h"
#include "network/DoublePoint.h"
#include "network/RuntimeClass.h"
#include "platform/Types.h"

namespace platform {
class IDrawContext;
}

// Angle constants of the network model. The saved files and every heading comparison were made
// with these shortened values, so they are kept instead of the full-precision ones.
inline constexpr double kPi = 3.1415926;
inline constexpr double kTwoPi = 6.2831852;
inline constexpr double kHalfPi = 1.5707963;
inline constexpr double kThreeHalfPi = 4.7123889;

CDoublePoint MakeDoublePoint(const CPoint& p);
// Device to world: device * scale + origin. No axis is flipped.
double DeviceToWorldX(double deviceX, const CPoint& origin, double scale);
double DeviceToWorldY(double deviceY, const CPoint& origin, double scale);
// Length of the overlap of [a, b] and [c, d], 0 when they do not overlap.
double IntervalOverlap(double a, double b, double c, double d);

// Base of every element of the road network (and of the network container): run-time class
// record, length/pixel conversions, and the stateless geometry and text routines all elements share.
class CNetworkElement {
 public:
  static const CRuntimeClass classCNetworkElement;

  CNetworkElement();
  // Copies start afresh: neither the text nor the previous id travels with a copy.
  CNetworkElement(const CNetworkElement&);
  CNetworkElement& operator=(const CNetworkElement&);
  // The bookkeeping kept here (the list ordinal, the previous id, the text) does not travel with a
  // copy and is no part of what an element is: elements compare by their own fields alone.
  bool operator==(const CNetworkElement&) const { return true; }

  // Virtual operations, in this order for every element class.
  virtual const CRuntimeClass* GetRuntimeClass() const;
  virtual ~CNetworkElement();
  virtual void Serialize();
  // length / scale rounded half away from zero; 0 at a zero scale.
  virtual int LengthToPixels(double length, double scale) const;
  virtual double PixelsToLength(int pixels, double scale) const;

  // ---- rounding and conversions ----
  static CPoint RoundPoint(const CDoublePoint& p);
  static CDoubleRect ToDoubleRect(const CRect& r);
  static int WorldToDeviceX(double x, const CPoint& origin, double scale);
  static int WorldToDeviceY(double y, const CPoint& origin, double scale);
  static CPoint WorldToDevice(const CDoublePoint& p, const CDoublePoint& origin, double scale);
  static CPoint WorldToDevicePoint(const CDoublePoint& p, const CPoint& origin, double scale);

  // ---- distances and headings ----
  static double Distance(const CDoublePoint& a, const CDoublePoint& b);
  static double DistanceInt(const CPoint& a, const CPoint& b);
  // Slope dy/dx (±1e60 for vertical vectors) and heading in [0, 2π).
  static void VectorSlopeAngle(double dx, double dy, double& slope, double& angle);
  static void PointSlopeAngle(const CPoint& a, const CPoint& b, double& slope, double& angle);
  // atan(dy/dx) in (−π/2, π/2); π/2 for dx = 0.
  static void ArcTanOfSlope(double dx, double dy, double& angle);
  // Heading of p seen from the centre of a circle of the given radius.
  static void PointAngleOnCircle(const CDoublePoint& centre, double radius, const CDoublePoint& p,
                                 double& angle);

  // ---- tests ----
  static bool IsPointInBox(const CDoublePoint& p, const CDoubleRect& box);
  static bool IsPointBetween(const CDoublePoint& p, const CDoublePoint& q, const CDoublePoint& r);
  // p lies on the thick line p1-p2 of half width w (the line's polygon, rounded to whole units).
  static bool IsPointNearSegment(const CDoublePoint& p, const CDoublePoint& p1, const CDoublePoint& p2,
                                 double halfWidth);
  static bool IsArcCounterclockwise(const CDoublePoint& start, const CDoublePoint& middle,
                                    const CDoublePoint& end);
  static bool IsOnArcSide(const CDoublePoint& p, const CDoublePoint& start, const CDoublePoint& middle,
                          const CDoublePoint& end);

  // ---- constructions: true when a result was found ----
  static bool ParallelLine(const CDoublePoint& p1, const CDoublePoint& p2, CDoublePoint& a, CDoublePoint& b,
                           double distance, bool side);
  static bool ParallelLineRounded(const CPoint& p1, const CPoint& p2, CPoint& a, CPoint& b, double distance,
                                  bool side);
  static bool LineIntersection(const CDoublePoint& p1, const CDoublePoint& p2, const CDoublePoint& p3,
                               const CDoublePoint& p4, CDoublePoint& out);
  static bool LineCircleIntersections(const CDoublePoint& p1, const CDoublePoint& p2, const CDoublePoint& centre,
                                      double radius, CDoublePoint& u, CDoublePoint& v);
  static bool LineArcIntersections(const CDoublePoint& p1, const CDoublePoint& p2, const CDoublePoint& q1,
                                   const CDoublePoint& q2, const CDoublePoint& centre, double radius,
                                   CDoublePoint& u, CDoublePoint& v);
  static bool CircleIntersections(const CDoublePoint& c1, const CDoublePoint& c2, double r1, double r2,
                                  CDoublePoint& u, CDoublePoint& v);
  // Bounding box of the circle through three points; false (and a zero box) for collinear points.
  static bool CircleBoundsThroughPoints(const CDoublePoint& a, const CDoublePoint& b, const CDoublePoint& c,
                                        CDoubleRect& out);

  // ---- drawing ----
  // Filled arrow head with its tip at `tip`, pointing away from `start` (device units), of
  // half-angle `halfAngle` radians and at most 50 units long.
  static void DrawArrowHead(const CDoublePoint& start, const CDoublePoint& tip, double halfAngle,
                            platform::IDrawContext& dc, COLORREF colour);

  // ---- look-up ----
  // Index of the interval of ascending keys that holds x; the interval's lower key goes to `key`.
  static int FindIntervalIndex(std::span<const double> keys, double x, double& key);

  // ---- text (the file readers' token and name-code routines) ----
  static void SplitBraceTokens(const std::string& line, std::vector<std::string>& out);
  static void SplitByDelimiter(const std::string& text, char delimiter, std::vector<std::string>& out);
  static std::string EncodeNameCodes(const std::string& name);
  static std::string DecodeNameCodes(const std::string& codes);

  // The element's place in its kind's list in the network that stores it: each element stored gets
  // a larger number than every element stored before it, so the numbers grow along the list (what
  // keeps arrays of a list in list order finds an element in them by bisection). 0 for an element
  // no network stores; a copy starts at 0.
  std::uint32_t GetListOrdinal() const { return listOrdinal_; }

  int previousId = 0;        // id before the last renumbering of the network

 private:
  friend class CTrafficNetwork;  // hands the ordinals out
  std::uint32_t listOrdinal_ = 0;

 public:
  std::string text = "NULL";
};

// Records of element classes that exist in name only; nothing creates them.
extern const CRuntimeClass classCJunction;
extern const CRuntimeClass classCLinkOverToLinkUnder;
extern const CRuntimeClass classCLinkToDestLink;
extern const CRuntimeClass classCSuperLink;
