/*
 * Refreshes the link travel times of a window, either by copying the collected ones or by
 * extrapolating from the samples of earlier simulations. The selector owns one strategy at a time
 * and passes the window, the samples and Apply on to it. Switching replaces the strategy, and its
 * window and samples go with it: choose the strategy first, then set the window and add samples,
 * and call Apply last.
 */
#include "estimation/UpdateStrategy.h"

#include <algorithm>

#include "core/LsqrSolver.h"
#include "core/Matrix.h"
#include "core/MatrixVectorMultiplier.h"
#include "core/SparseMatrix.h"
#include "paths/LinkTimeTable.h"

// ---- direct ----

void CDirectUpdateStrategy::Apply() {
  if (table_ != nullptr) table_->CopyPeriods(start_, end_);
}

// ---- history ----

void CHistoryUpdateStrategy::Append(std::deque<CMathVector>& history, const std::vector<double>& sample) {
  history.emplace_back(sample);
  // A tenth sample pushes out the oldest: kCapacity 10 gives keep = 9.
  const std::size_t keep = static_cast<std::size_t>(std::max(kCapacity - 1, 0));
  while (history.size() > keep) history.pop_front();
}

void CHistoryUpdateStrategy::AddInputSample(const std::vector<double>& x) { Append(inputs_, x); }
void CHistoryUpdateStrategy::AddOutputSample(const std::vector<double>& y) { Append(outputs_, y); }

void CHistoryUpdateStrategy::CopyDirect() {
  lastFit_.clear();
  if (table_ != nullptr) table_->CopyPeriods(start_, end_);
}

void CHistoryUpdateStrategy::Apply() {
  // With either history empty the table and lastFit_ stay untouched; copying starts at one sample
  // of each kind.
  if (inputs_.empty() || outputs_.empty()) return;
  if (inputs_.size() == 1 || outputs_.size() == 1) {
    CopyDirect();
    return;
  }
  const std::size_t n = inputs_.size();
  const std::size_t m = outputs_.size();
  const std::vector<double>& newestOut = outputs_[m - 1].GetData();
  const std::vector<double>& newestIn = inputs_[n - 1].GetData();
  // The input that went into the simulation of the newest output (samples come in pairs).
  const std::vector<double>& base = inputs_[std::min(m, n) - 1].GetData();
  const std::size_t rows = newestOut.size();
  // The fit works element by element, so vectors of different lengths rule it out.
  if (newestIn.size() != rows || base.size() != rows || rows == 0) {
    CopyDirect();
    return;
  }

  // Directions, newest difference first; a difference of norm 0 cannot be scaled and is dropped
  // with its partner.
  std::vector<std::vector<double>> xColumns;
  std::vector<std::vector<double>> yColumns;
  const std::size_t pairs = std::min(n, m) - 1;
  for (std::size_t k = 0; k < pairs; ++k) {
    const std::vector<double>& xi = inputs_[n - 2 - k].GetData();
    const std::vector<double>& yi = outputs_[m - 2 - k].GetData();
    if (xi.size() != rows || yi.size() != rows) continue;
    CMathVector dx = CMathVector(newestIn).Subtract(CMathVector(xi));
    CMathVector dy = CMathVector(newestOut).Subtract(CMathVector(yi));
    const double nx = dx.Norm();
    const double ny = dy.Norm();
    // Both columns are pushed or neither, so column j of x and of y come from the same k; the
    // negated test also drops a NaN norm.
    if (!(nx > 0.0) || !(ny > 0.0)) continue;
    // Dividing by the squared norm leaves a column of length 1/norm: a difference (3, 4) of norm 5
    // becomes (0.12, 0.16).
    xColumns.push_back(dx.Scaled(1.0 / (nx * nx)).GetData());
    yColumns.push_back(dy.Scaled(1.0 / (ny * ny)).GetData());
  }
  if (xColumns.empty()) {
    CopyDirect();
    return;
  }

  const int cols = static_cast<int>(yColumns.size());
  CSparseMatrix y;
  y.Resize(static_cast<int>(rows), cols);
  for (std::size_t i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) y.Set(static_cast<int>(i), j, yColumns[static_cast<std::size_t>(j)][i]);
  std::vector<double> solution;
  CLsqrSolver lsqr;
  // Finds weights for the output differences that come closest to the newest output; the same
  // weights then combine the input differences into the step.
  lsqr.SolveAugmented(y, kAugmentation, newestOut, solution);

  CDenseMatrix x;
  x.SetColumns(xColumns);
  std::vector<double> step;
  if (!CMatrixVectorMultiplier().MultiplyAugmented(x, kAugmentation, solution, step) || step.size() != rows) {
    CopyDirect();
    return;
  }
  lastFit_.resize(rows);
  for (std::size_t i = 0; i < rows; ++i) lastFit_[i] = base[i] + step[i];
  if (table_ != nullptr) table_->StoreWindow(table_->GetUpdatedKind(), start_, end_, lastFit_);
}

// ---- selector ----

void CUpdateStrategySelector::UseDirect() {
  // The strategy takes the table pointer held now; a later SetLinkTimeTable does not reach it.
  strategy_ = std::make_unique<CDirectUpdateStrategy>(table_);
  mode_ = kDirect;
}

void CUpdateStrategySelector::UseHistory() {
  strategy_ = std::make_unique<CHistoryUpdateStrategy>(table_);
  mode_ = kHistory;
}

void CUpdateStrategySelector::SetWindow(const CTimeInterval& window) {
  if (strategy_) strategy_->SetWindow(window.GetStartSeconds(), window.GetEndSeconds());
}

void CUpdateStrategySelector::Apply() {
  if (strategy_) strategy_->Apply();
}

CHistoryUpdateStrategy* CUpdateStrategySelector::History() const {
  // The cast holds because mode_ changes only together with strategy_; before the first Use call
  // mode_ is kDirect and this gives null.
  return mode_ == kHistory ? static_cast<CHistoryUpdateStrategy*>(strategy_.get()) : nullptr;
}

void CUpdateStrategySelector::AddInputSample(const std::vector<double>& x) {
  if (CHistoryUpdateStrategy* h = History()) h->AddInputSample(x);
}

void CUpdateStrategySelector::AddOutputSample(const std::vector<double>& y) {
  if (CHistoryUpdateStrategy* h = History()) h->AddOutputSample(y);
}
