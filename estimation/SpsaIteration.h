#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "core/MathVector.h"
#include "estimation/RunLog.h"

class CDtaParams;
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

// The logs grow by appending; lines an earlier run left would be read back with this run's (the
// best vector of tmpCalibParams.dat among them), so a run starts them empty: it removes what is at
// the paths it writes them to (its files aside, while its outputs are staged: nothing then).
// Nothing is removed from a folder that is not set.
void RemoveEarlierLogs(const CDtaParams& params, std::initializer_list<const char*> names);
// The run's file `name` of the temporary folder, where the run writes and reads it
// (CDtaParams::TmpPath); empty for a folder that is not set.
std::string RunFile(const CDtaParams& params, const char* name);

// Evaluates an iteration's points (theta plus, theta minus of each replication in turn) and gives
// their values in the same order; nothing when the feedback asked to stop after an evaluation
// (whose value a cancelled simulation made meaningless).
using PointsObjective = std::function<std::optional<std::vector<double>>(const std::vector<CMathVector>& points)>;

// Iteration k from the optimizer's theta: for each replication a perturbation, the objective of
// theta plus and of theta minus and their gradient estimate (funcEval gets the values, then
// delta->g per element); theta moves against the mean gradient (funcEval gets it, then funcVal the
// mean objective value). newTheta receives the moved theta; the result is the mean objective value
// of the iteration's evaluations. The perturbations are drawn before any evaluation, so the
// evaluations may run side by side. When the objective gives nothing the iteration is dropped:
// nothing is logged, theta stays, and there is no result.
std::optional<double> RunIteration(CSpsaOptimizer& optimizer, int k, const PointsObjective& objective,
                                   CRunLog& funcEval, CRunLog& funcVal, CMathVector& newTheta);

// The random seed of evaluation `evaluation` of iteration k for a stream whose state was `base`
// at the run's start: unrelated seeds in 1 .. 2^31 - 2 for distinct evaluations.
std::int32_t EvaluationSeed(std::int32_t base, int k, int evaluation);

// The stage text of iteration k (GBK), "SPSA迭代 第 k 次".
std::string IterationStage(int k);
// The feedback's SPSA total becomes `iterations` and its count 1 (the stage: iteration 1).
void StartCount(CRunFeedback& feedback, int iterations);
// One more iteration done; true when the loop ends: the count is now above the total, or the
// feedback asks to stop. Otherwise the stage is the next iteration's.
bool CountIteration(CRunFeedback& feedback);

// 1000 Hz for 60 ms when the user wants sound.
void SoundIterationDone();
// 1500 Hz for 100 ms when the user wants sound, otherwise a pause of 100 ms.
void SoundRunDone();

// n dashes (or other characters) and a line end.
std::string Rule(char c, int n);

}  // namespace spsa_run
