// The OD estimation pass of COdEstimator.

#include <algorithm>

#include "core/RunFeedback.h"
#include "dtainput/SurveillanceData.h"
#include "estimation/AssignmentMatrixBuilder.h"
#include "estimation/OdEstimator.h"
#include "network/UserDefinedSettings.h"
#include "platform/SingletonPtr.h"
#include "platform/UserDialogs.h"
#include "supply/OdIntervalTable.h"

namespace {

constexpr int kBeepHz = 1000;
constexpr int kBeepMs = 60;

bool AllZero(const std::vector<double>& x) {
  return std::all_of(x.begin(), x.end(), [](double v) { return v == 0.0; });
}

}  // namespace

bool COdEstimator::BuildEstimationSystem(const CTimeInterval& window, double defaultValue, COdEstimationSystem& system) {
  const int pairs = pairCount_;
  const int sensors = sensorCount_;
  const std::size_t p = static_cast<std::size_t>(pairs);
  const std::size_t s = static_cast<std::size_t>(sensors);

  // The window's counts first: without them there is nothing to fit.
  measuredFlows_.clear();
  if (surveillance_ == nullptr || builder_ == nullptr) return false;
  // By the sensors' places in the network's list, as the matrix rows.
  std::vector<bool> counted;
  {
    std::unique_ptr<CValueIterator> counts = surveillance_->GetMeasuredFlows(window, &counted);
    if (!counts) return false;
    for (counts->First(); !counts->IsDone(); counts->Next()) measuredFlows_.push_back(*counts->CurrentItem());
  }

  // Weights: 1 / sqrt of each OD deviation and each count variance; a value that cannot be
  // inverted switches off its own element only. A sensor without a count in the window has none.
  std::vector<double> odWeights = Weights(odDeviations_);
  odWeights.resize(p, 0.0);
  std::vector<double> countWeights = Weights(measurementVariances_);
  countWeights.resize(s, 0.0);
  for (std::size_t i = 0; i < s; ++i)
    if (i >= counted.size() || !counted[i]) countWeights[i] = 0.0;

  // A_0, and the flows A_k x_k of the earlier intervals' OD still on the network, built together.
  // An earlier OD of zeros sends nothing: its matrix is not worked out.
  std::vector<CTimeInterval> earlier;
  std::vector<std::vector<double>> earlierOd;
  for (int k = 1; k <= lag_; ++k) {
    earlier.push_back(window.ShiftedBack(k));
    earlierOd.push_back(EstimateOrDefault(earlier.back(), defaultValue));
    if (AllZero(earlierOd.back())) earlierOd.back().clear();
  }
  CIterableSparseMatrix current;
  std::vector<std::vector<double>> laggedFlows;
  builder_->BuildPassMatrices(window, earlier, earlierOd, pairs, sensors, current, laggedFlows);
  if (ShouldStop(feedback_)) return false;

  // The stacked matrix [diag(w_od); diag(w_m) A_0].
  CSparseMatrix& stacked = system.matrix;
  stacked.Clear();
  stacked.Resize(pairs, pairs);
  for (int j = 0; j < pairs; ++j) stacked.Set(j, j, odWeights[static_cast<std::size_t>(j)]);
  CSparseMatrix weighted;
  weighted.Resize(sensors, pairs);
  for (int i = 0; i < sensors && i < current.GetRowSlotCount(); ++i) {
    const double w = countWeights[static_cast<std::size_t>(i)];
    if (w == 0.0) continue;
    for (const CSparseMatrix::Entry& e : current.RowEntries(i))
      if (e.column < pairs) weighted.Set(i, e.column, w * e.value);
  }
  stacked.AppendRowsSparse(weighted);

  // The prior: the final estimate of the window before.
  system.prior = EstimateOrDefault(window.ShiftedBack(1), defaultValue);
  system.rhs.assign(p, 0.0);
  for (std::size_t j = 0; j < p; ++j) system.rhs[j] = odWeights[j] * system.prior[j];

  // The counts the window's OD must explain once the traffic of the earlier intervals still on the
  // network is taken off.
  std::vector<double> residual(s, 0.0);
  std::copy_n(measuredFlows_.begin(), std::min(measuredFlows_.size(), s), residual.begin());
  for (std::size_t k = 0; k < laggedFlows.size(); ++k) {
    if (earlierOd[k].empty()) continue;
    for (std::size_t i = 0; i < s && i < laggedFlows[k].size(); ++i) residual[i] -= laggedFlows[k][i];
  }
  system.rhs.reserve(p + s);
  for (std::size_t i = 0; i < s; ++i) system.rhs.push_back(countWeights[i] * residual[i]);

  // A later pass in the same window starts from the earlier one's estimate.
  const std::vector<double>* earlierPass = Present(estimate_, window);
  system.start = earlierPass != nullptr ? *earlierPass : system.prior;
  return true;
}

void COdEstimator::EstimateOd(const CTimeInterval& window, double& defaultValue, const CTimeStampRecord& /*record*/) {
  const std::size_t p = static_cast<std::size_t>(pairCount_);
  COdEstimationSystem system;
  if (!BuildEstimationSystem(window, defaultValue, system) || ShouldStop(feedback_)) return;
  std::vector<double> estimate;
  Solve(system.matrix, system.rhs, system.start, estimate);
  estimate.resize(p, 0.0);
  // A pair that neither its prior nor a count holds can run away; no estimate goes past what
  // packet generation accepts of a cell.
  BoundEstimate(estimate, window, false);

  if (SingletonPtr<UserDefinedSettings>::Instance().TurnOnSound.value != 0)
    platform::UserDialogs().Beep(kBeepHz, kBeepMs);

  // What the window's packets stand for now: the earlier pass's estimate, else the prior they were
  // generated from (the weighted prior would misstate them unless every OD weight is 1, and the
  // change would then add or drop packets that stand for nothing).
  if (const std::vector<double>* before = Present(estimate_, window)) {
    previous_[window] = *before;
  } else {
    previous_[window] = system.prior;
  }
  estimate_[window] = estimate;
  if (odTable_ != nullptr) odTable_->SetEstimatedOd(CIntervalRecord(COdIntervalTable::kEstimated, window, estimate));

  const CIntervalRecord* reference = odTable_ != nullptr ? odTable_->GetUpdatedOd(window, 0) : nullptr;
  std::vector<double>& deviation = deviation_[window];
  deviation.assign(p, 0.0);
  for (std::size_t j = 0; j < p; ++j)
    deviation[j] = estimate[j] - (reference != nullptr ? reference->GetValue(static_cast<int>(j)) : 0.0);

  std::vector<double>& change = change_[window];
  if (const std::vector<double>* previous = Present(previous_, window)) {
    change.assign(p, 0.0);
    for (std::size_t j = 0; j < p; ++j) change[j] = estimate[j] - (j < previous->size() ? (*previous)[j] : 0.0);
  } else {
    change = deviation;
  }
  lastEstimated_ = window;
}
