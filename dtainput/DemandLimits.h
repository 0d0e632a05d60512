#pragma once

#include <string>

// The most vehicles one OD cell (one OD pair in one OD interval) may stand for. Packet generation
// makes one packet, with its traveller draw and path choice, per vehicle of a cell, so an
// unchecked cell decides how much memory a run takes; this ceiling keeps a single wrong number in
// a demand or model file from asking for gigabytes. A hundred thousand vehicles in 15 minutes
// is some fifty freeway lanes running full for the whole interval: no real cell comes near it,
// while a city's total demand (hundreds of thousands of vehicles) is spread over many cells.
inline constexpr double kMaxVehiclesPerOdCell = 100000.0;

// Why `vehicles` is not a demand a run can use for one OD cell (not a number, infinite, above
// the ceiling; negative too unless `negativeAllowed`, as the changes of an estimate may be);
// empty when it is.
std::string OdCellValueProblem(double vehicles, bool negativeAllowed = false);
// The same as the user is told it (GBK), to follow "... 辆": "不是数值", "超过每个OD单元每时段 100000
// 辆的上限" ...; empty when the value can be used.
std::string OdCellValueReason(double vehicles, bool negativeAllowed = false);

// An estimated or predicted OD value held within [-ceiling, ceiling] (a value that is not a
// number becomes 0). True when the value changed.
bool ClipToOdCellCeiling(double& vehicles);
