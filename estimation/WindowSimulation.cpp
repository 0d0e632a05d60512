/*
 * Runs one window on the simulator in a fixed order of calls: cursor, window start, saved traffic,
 * then the run itself.
 */
#include "estimation/WindowSimulation.h"

#include "dtainput/DtaParams.h"
#include "supply/SupplySimulator.h"

namespace {
// Passed as the simulator's convergence tolerance, which it does not use.
constexpr double kSupplyTolerance = 1e-4;
}  // namespace

void SimulateWindowFromSavedState(CSupplySimulator& simulator, const CTimeInterval& window, const CDtaParams& params,
                                  bool clearTraffic) {
  simulator.ResetPacketCursor();
  simulator.StartWindow(window, clearTraffic);
  // Comes after StartWindow, so that clearing the traffic there cannot remove the packets put back
  // here.
  simulator.RestoreTrafficState();
  simulator.Run(static_cast<unsigned>(window.GetStart().GetSecondsOfDay()), static_cast<double>(window.GetLength()),
                params.UpdateInterval, params.AdvanceInterval, kSupplyTolerance);
}
