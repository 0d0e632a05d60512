// OD prediction and the Matlab OD lines of COdEstimator.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dtainput/DemandLimits.h"
#include "dtainput/DtaParams.h"
#include "estimation/OdEstimator.h"
#include "platform/TextFile.h"
#include "supply/OdIntervalTable.h"

namespace {

// Element i of the diagonal, `fallback` outside it.
double DiagonalAt(const CDiagonalMatrix& d, std::size_t i, double fallback) {
  return i < static_cast<std::size_t>(d.GetDiagonalSize()) ? d.GetEntry(static_cast<int>(i), static_cast<int>(i))
                                                           : fallback;
}

// The value truncated toward zero as an integer (0 for a value that is not a number).
long long Truncated(double v) {
  if (!std::isfinite(v)) return 0;
  constexpr double kLimit = 9.0e18;
  return static_cast<long long>(std::clamp(v, -kLimit, kLimit));
}

}  // namespace

void COdEstimator::PredictOd(const CTimeInterval& window, const CTimeStampRecord& /*record*/) {
  // Before the first estimation pass there is no interval to step from: nothing is predicted.
  const int length = lastEstimated_.GetLength();
  if (length <= 0 || window.GetLength() <= 0) return;
  const unsigned steps = static_cast<unsigned>(window.GetLength()) / static_cast<unsigned>(length);
  const std::size_t p = static_cast<std::size_t>(pairCount_);

  CTimeInterval interval = lastEstimated_;
  std::vector<double> latest;
  if (const std::vector<double>* v = Present(deviation_, interval)) latest = *v;

  for (unsigned step = 0; step < steps; ++step) {
    // The deviation of the next interval: per OD pair the coefficients of F over the latest
    // deviation (row 0, the lag-0 coefficients) and the ones before it.
    std::vector<double> predicted;
    if (latest.size() == p) {
      predicted.resize(p);
      for (std::size_t j = 0; j < p; ++j) predicted[j] = DiagonalAt(lagZero_, j, 0.0) * latest[j];
      for (int r = 1; r < transitionRows_; ++r) {
        const std::vector<double>* earlier = Present(deviation_, interval.ShiftedBack(r));
        if (earlier == nullptr || earlier->size() != p) continue;
        for (std::size_t j = 0; j < p; ++j)
          predicted[j] += transition_.Get(r, static_cast<int>(j)) * (*earlier)[j];
      }
    }
    interval = interval.Shifted(1);
    latest = predicted;

    // The reference OD: the interval's loaded-OD record, else the one before, else zeros.
    const CIntervalRecord* reference = nullptr;
    if (odTable_ != nullptr) {
      reference = odTable_->GetUpdatedOd(interval, 0);
      if (reference == nullptr) reference = odTable_->GetUpdatedOd(interval.ShiftedBack(1), 0);
    }
    if (const std::vector<double>* estimate = Present(estimate_, interval)) previous_[interval] = *estimate;
    if (!latest.empty()) {
      std::vector<double>& deviation = deviation_[interval];
      std::vector<double>& estimate = estimate_[interval];
      if (deviation.size() != p) deviation.assign(p, 0.0);
      if (estimate.size() != p) estimate.assign(p, 0.0);
      std::size_t clipped = 0;
      std::size_t first = 0;
      double firstValue = 0.0;
      for (std::size_t j = 0; j < latest.size(); ++j) {
        const double base = reference != nullptr ? reference->GetValue(static_cast<int>(j)) : 0.0;
        deviation[j] = latest[j];
        estimate[j] = base + latest[j];
        // A model that lets deviations grow is held at the ceiling of a cell; the deviation the
        // next interval steps from is the held one.
        const double before = estimate[j];
        if (ClipToOdCellCeiling(estimate[j])) {
          if (clipped++ == 0) {
            first = j;
            firstValue = before;
          }
          deviation[j] = latest[j] = estimate[j] - base;
        }
      }
      NoteClipped(clipped, first, firstValue, interval, true);
    }
    if (const std::vector<double>* previous = Present(previous_, interval)) {
      const std::vector<double> before = *previous;
      const std::vector<double>* estimate = Present(estimate_, interval);
      std::vector<double>& change = change_[interval];
      change.assign(p, 0.0);
      for (std::size_t j = 0; j < p; ++j)
        change[j] = (estimate != nullptr && j < estimate->size() ? (*estimate)[j] : 0.0) -
                    (j < before.size() ? before[j] : 0.0);
    } else {
      const auto it = deviation_.find(interval);
      change_[interval] = it != deviation_.end() ? it->second : std::vector<double>();
    }
  }
}

CWriteResult COdEstimator::WriteMatlabOd(const CTimeInterval& interval, bool predicted) {
  const std::vector<double>* estimate = Present(estimate_, interval);
  if (estimate == nullptr) return {};
  const char* name = predicted ? "Matlab_pre_od.dat" : "Matlab_est_od.dat";
  const std::string path = params_ != nullptr ? params_->OutputPath(name) : std::string();
  if (path.empty()) {
    CWriteResult refused;
    refused.ok = false;
    refused.problems.push_back({name, CDtaParams::MissingFolderText("OutputDirectory", std::string(name) + " is not written")});
    return refused;
  }
  std::string line;
  for (std::size_t j = 0; j < static_cast<std::size_t>(pairCount_); ++j)
    line += std::to_string(Truncated(j < estimate->size() ? (*estimate)[j] : 0.0)) + '\t';
  line += '\n';
  return AppendRecordTo(path, line);
}
