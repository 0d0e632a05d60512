/*
 * Carries one SPSA iteration from perturbed points to a moved theta, and keeps the logs, seeds,
 * progress counts and sounds around it. RunIteration takes its points from the optimizer, hands
 * them to the caller's objective in one batch, turns the returned values into an averaged
 * gradient, and lets the optimizer take the step. The optimizer holds the search state between
 * calls, while progress lives in the run feedback, where StartCount must come before the first
 * CountIteration.
 */
#include "estimation/SpsaIteration.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/RandomStream.h"
#include "core/RunFeedback.h"
#include "dtainput/DtaParams.h"

#include "estimation/SpsaOptimizer.h"
#include "network/UserDefinedSettings.h"
#include "platform/CLocale.h"
#include "platform/Clock.h"
#include "platform/Path.h"
#include "platform/TextFile.h"
#include "platform/SingletonPtr.h"
#include "platform/TextCodec.h"
#include "platform/UserDialogs.h"

namespace spsa_run {

namespace {

constexpr int kIterationBeepHz = 1000;
constexpr int kIterationBeepMs = 60;
constexpr int kEndBeepHz = 1500;
constexpr int kEndBeepMs = 100;
constexpr unsigned kEndPauseMs = 100;
constexpr int kIterationRule = 59;

// Reads the setting at each call, so a change made during a run applies from the next sound on.
bool SoundOn() { return SingletonPtr<UserDefinedSettings>::Instance().TurnOnSound.value != 0; }

}  // namespace

void RemoveEarlierLogs(const CDtaParams& params, std::initializer_list<const char*> names) {
  if (params.TmpDirectory.empty()) return;
  // Whatever is there goes, a link leading nowhere too (the link itself, never what it leads to).
  // A log written aside (session/RunOutputStage.h) is the run's own, made empty for it and held by
  // the save that puts it in place: nothing earlier is in it, and removed it would leave that save
  // with a file at its name that it does not hold.
  const std::vector<std::pair<std::string, std::string>>& aside = params.WrittenAside();
  for (const char* name : names) {
    const std::string path = RunFile(params, name);
    // Paths are compared as exact strings: a file written aside is spared only if its entry is
    // spelt just as RunFile builds it.
    if (std::none_of(aside.begin(), aside.end(), [&](const auto& a) { return a.second == path; }))
      platform::RemoveFile(path);
  }
}

std::string RunFile(const CDtaParams& params, const char* name) { return params.TmpPath(name); }

std::optional<double> RunIteration(CSpsaOptimizer& optimizer, int k, const PointsObjective& objective,
                                   CRunLog& funcEval, CRunLog& funcVal, CMathVector& newTheta) {
  const int replications = optimizer.GetReplications();
  double ak = 0.0;
  double ck = 0.0;
  // A negative count is raised to 0 first, since cast to size_t it would ask for a huge vector.
  std::vector<CMathVector> deltas(static_cast<std::size_t>(std::max(replications, 0)));
  std::vector<CMathVector> points;
  for (CMathVector& delta : deltas) {
    CMathVector plus, minus;
    optimizer.Perturb(k, ak, ck, plus, minus, delta);
    // Plus goes in before minus, so replication r owns points 2r and 2r + 1; the loop over the
    // values below relies on that order.
    points.push_back(std::move(plus));
    points.push_back(std::move(minus));
  }
  const std::optional<std::vector<double>> values = objective(points);
  // The size check guards the indexing by 2r + 1 below. Leaving here comes before Update and both
  // Append calls, so neither theta nor the logs have changed.
  if (!values || values->size() != points.size()) return std::nullopt;

  // The iteration's lines reach the log only once it is whole.
  std::string log = platform::FormatC("Iteration: %d\n\n", k);
  std::vector<double> sum(optimizer.GetTheta().GetData().size(), 0.0);
  CMathVector g;
  std::string text;
  for (std::size_t r = 0; r < deltas.size(); ++r) {
    const double yPlus = (*values)[2 * r];
    const double yMinus = (*values)[2 * r + 1];
    // One ck serves every replication, because Perturb derives it from k alone.
    optimizer.EstimateGradient(yPlus, yMinus, ck, deltas[r], g);

    text = platform::FormatC("%.2f\t%.2f\n", yPlus, yMinus);
    const std::vector<double>& d = deltas[r].GetData();
    const std::vector<double>& gi = g.GetData();
    for (std::size_t i = 0; i < d.size() && i < gi.size(); ++i) platform::AppendFormatC(text, "%.3f->%.3f\t", d[i], gi[i]);
    text += "\n\n";
    log += text;
    for (std::size_t i = 0; i < sum.size() && i < gi.size(); ++i) sum[i] += gi[i];
  }

  // The step uses the mean of the replications' gradients, so one noisy pair of evaluations has
  // less weight.
  const CMathVector average = CMathVector(sum).Scaled(1.0 / replications);
  optimizer.Update(ak, average, newTheta);
  text = "Average Gradients:\n";
  for (double v : average.GetData()) platform::AppendFormatC(text, "%.3f\t", v);
  text += '\n';
  text += Rule('-', kIterationRule);
  text += "\n\n";
  funcEval.Append(log + text);

  double total = 0.0;
  for (double v : *values) total += v;
  // There are two values per replication, hence the half: with 3 replications and six values
  // adding up to 60, the mean is 60 * 0.5 / 3 = 10.
  const double mean = total * 0.5 / replications;
  funcVal.Append(platform::FormatC("%.2f\n", mean));
  return mean;
}

std::int32_t EvaluationSeed(std::int32_t base, int k, int evaluation) {
  // Packs the three inputs into one key: base in the upper 32 bits, k from bit 12, evaluation at
  // the bottom. Base 0, k 1 and evaluation 2 give 4096 ^ 2 = 4098. Evaluations below 4096 stay
  // clear of k's bits. The casts through uint32_t keep a negative value from spreading its sign
  // over the upper half.
  std::uint64_t z = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(base)) << 32) ^
                    (static_cast<std::uint64_t>(static_cast<std::uint32_t>(k)) << 12) ^
                    static_cast<std::uint64_t>(static_cast<std::uint32_t>(evaluation));
  // These steps are reversible on 64 bits, so different keys stay different until the remainder
  // below, while neighbouring keys end up far apart.
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // The remainder is at most kModulus - 2, so adding 1 gives 1 to kModulus - 1 and never 0.
  return static_cast<std::int32_t>(1 + z % (CRandomStream::kModulus - 1));
}

std::string IterationStage(int k) { return platform::Utf8ToGbk(platform::FormatC("SPSA迭代 第 %d 次", k)); }

void StartCount(CRunFeedback& feedback, int iterations) {
  feedback.SetSpsaTotal(iterations);
  feedback.SetSpsaCount(1);
  feedback.SetStage(IterationStage(1));
}

// With a total of 3, StartCount sets 1 and the calls then count 2, 3 and 4; the third returns
// true. At the end the stage text keeps naming the last iteration, though the count has moved on.
bool CountIteration(CRunFeedback& feedback) {
  const int count = feedback.GetSpsaCount() + 1;
  feedback.SetSpsaCount(count);
  const bool ends = count > feedback.GetSpsaTotal() || feedback.ShouldStop();
  if (!ends) feedback.SetStage(IterationStage(count));
  return ends;
}

void SoundIterationDone() {
  if (SoundOn()) platform::UserDialogs().Beep(kIterationBeepHz, kIterationBeepMs);
}

void SoundRunDone() {
  if (SoundOn()) {
    platform::UserDialogs().Beep(kEndBeepHz, kEndBeepMs);
  } else {
    platform::SleepMs(kEndPauseMs);
  }
}

// n must not be negative: the cast would turn it into an enormous length.
std::string Rule(char c, int n) { return std::string(static_cast<std::size_t>(n), c) + "\n"; }

}  // namespace spsa_run
