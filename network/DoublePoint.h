#pragma once

#include <cmath>

// World coordinates in metres. y grows upwards; a rectangle's top is its larger y.
struct CDoublePoint {
  double x = 0.0;
  double y = 0.0;
  constexpr CDoublePoint() = default;
  constexpr CDoublePoint(double px, double py) : x(px), y(py) {}
  constexpr bool operator==(const CDoublePoint&) const = default;
  constexpr CDoublePoint operator+(const CDoublePoint& o) const { return {x + o.x, y + o.y}; }
  constexpr CDoublePoint operator-(const CDoublePoint& o) const { return {x - o.x, y - o.y}; }
  constexpr CDoublePoint operator*(double f) const { return {x * f, y * f}; }
};

inline bool IsFinite(const CDoublePoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

struct CDoubleRect {
  double left = 0.0;
  double top = 0.0;     // larger y
  double right = 0.0;
  double bottom = 0.0;  // smaller y
  constexpr CDoubleRect() = default;
  constexpr CDoubleRect(double l, double t, double r, double b) : left(l), top(t), right(r), bottom(b) {}
  constexpr bool operator==(const CDoubleRect&) const = default;
  constexpr CDoublePoint Centre() const { return {(left + right) / 2.0, (top + bottom) / 2.0}; }
  constexpr double Width() const { return right - left; }
};

// The marker of an unset point in the network's geometry scratch values.
inline constexpr double kUnsetCoordinate = -100000000.0;
