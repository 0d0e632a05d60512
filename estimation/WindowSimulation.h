#pragma once

#include "core/TimeInterval.h"

class CDtaParams;
class CSupplySimulator;

// One simulation of a window [start, end) from the traffic state the simulator saved last: the
// packets departing in the window (selected from the head of the store) wait at their loaders, the
// saved packets go back on their lanes and segments, and the window runs in update and advance
// steps of the run parameters. Without `clearTraffic` the packets already on the network stay on it
// beside the restored ones.
void SimulateWindowFromSavedState(CSupplySimulator& simulator, const CTimeInterval& window, const CDtaParams& params,
                                  bool clearTraffic = true);
