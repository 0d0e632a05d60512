#pragma once

#include <vector>

#include "network/DoublePoint.h"

// The background drawing a GIS intermediate file gives: polylines of world points in metres, the
// type of the network's `gisPolylines`. A polyline may be empty or hold a single point.
using CGisPolyline = std::vector<CDoublePoint>;
using CGisPolylines = std::vector<CGisPolyline>;
