#include "session/SimulationTasks.h"

#include "core/RunFeedback.h"
#include "session/DtaSet.h"

namespace session {

CTaskResult WriteSimulationOutput(CDtaSet&, CRunFeedback&) { return CTaskResult::Done(); }
CTaskResult WriteMatlabOutput(CDtaSet&, CRunFeedback&) { return CTaskResult::Done(); }
bool SimulateOutputInterval(CDtaSet&, int, CRunFeedback*) { return true; }
std::string FormatLoadedOdBlock(const CDtaSet&, int) { return {}; }
std::string FormatMatlabLoadedOdLine(const CDtaSet&) { return {}; }
CTaskResult PrepareAnimation(CDtaSet&, int, CRunFeedback*) { return CTaskResult::Done(); }
AnimationTick AnimationStep(CDtaSet&, int) { return AnimationTick::kEnded; }

}  // namespace session
