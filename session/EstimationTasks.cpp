#include "session/EstimationTasks.h"

#include "core/RunFeedback.h"
#include "session/DtaSet.h"

namespace session {

CTaskResult RunEstimationAndPrediction(CDtaSet&, CRunFeedback&) { return CTaskResult::Done(); }
CTaskResult RunRlsCalibration(CDtaSet&, CRunFeedback&) { return CTaskResult::Done(); }
CTaskResult RunSpsaCalibration(CDtaSet&, CRunFeedback&) { return CTaskResult::Done(); }
CTaskResult RunAreaSignalOptimization(CDtaSet&, CRunFeedback&, const CAreaSignalSettings&) { return CTaskResult::Done(); }
CTaskResult PrepareWebsterTiming(CDtaSet&) { return CTaskResult::Done(); }
std::vector<CTimeInterval> WebsterIntervals(const CDtaSet&) { return {}; }
CTimeInterval ChooseWebsterInterval(const CDtaSet&, const std::vector<CTimeInterval>&, const CSimTime&) { return {}; }
CTaskResult ApplyWebsterTiming(CDtaSet&, const CTimeInterval&) { return CTaskResult::Done(); }

}  // namespace session
