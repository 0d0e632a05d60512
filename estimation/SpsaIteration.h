#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "core/MathVector.h"
#include "estimation/RunLog.h"

class CRunFeedback;
class CSpsaOptimizer;

// What the SPSA calibration and the SPSA signal optimisation share: one iteration of the search
// with its log lines, the iteration counts the progress display follows (in the run feedback),
// and the sounds between and after iterations.
namespace spsa_run {

inline constexpr const char* kFuncEvalFile = "SPSA_funcEval.dat";
inline constexpr const char* kFuncValFile = "SPSA_funcVal.dat";
inline constexpr const char* kOdFile = "SPSA_od.dat";
inline constexpr const char* kFlowFile = "SPSA_flow.dat";
inline constexpr const char* kSpeedFile = "SPSA_speed.dat";
inline constexpr const char* kCalibParamsFile = "tmpCalibParams.dat";
inline constexpr const char* kSignalFile = "signal.txt";

// The logs grow by appending; lines an earlier run left in the folder would be read back with
// this run's (the best vector of tmpCalibParams.dat among them), so a run removes them first.
// Nothing is removed from a folder that is not set.
void RemoveEarlierLogs(const std::string& folder, std::initializer_list<const char*> names);
// The file `name` in the run's folder; empty for a folder that is not set.
std::string InFolder(const std::string& folder, const char* name);

// Iteration k from the optimizer's theta: for each replication a perturbation, the objective of
// theta plus and of theta minus and their gradient estimate (funcEval gets the values, then
// delta->g per element); theta moves against the mean gradient (funcEval gets it, then funcVal the
// mean objective value). newTheta receives the moved theta; the result is the mean objective value
// of the iteration's evaluations. When the feedback asks to stop after an evaluation (whose value
// a cancelled simulation made meaningless), the iteration is dropped: nothing is logged, theta
// stays, and there is no result.
std::optional<double> RunIteration(CSpsaOptimizer& optimizer, int k,
                                   const std::function<double(const CMathVector&)>& objective, CRunLog& funcEval,
                                   CRunLog& funcVal, CMathVector& newTheta, const CRunFeedback* feedback);

// The feedback's SPSA total becomes `iterations` and its count 1.
void StartCount(CRunFeedback& feedback, int iterations);
// One more iteration done; true when the loop ends: the count is now above the total, or the
// feedback asks to stop.
bool CountIteration(CRunFeedback& feedback);

// 1000 Hz for 60 ms when the user wants sound.
void SoundIterationDone();
// 1500 Hz for 100 ms when the user wants sound, otherwise a pause of 100 ms.
void SoundRunDone();

// n dashes (or other characters) and a line end.
std::string Rule(char c, int n);

}  // namespace spsa_run
