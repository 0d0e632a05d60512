#include "estimation/OdEstimator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/BoundedLeastSquares.h"
#include "core/NonNegativeLeastSquares.h"
#include "core/RegularisedLeastSquares.h"
#include "core/TextTokens.h"
#include "dtainput/DtaParams.h"
#include "dtainput/OdDemand.h"
#include "estimation/AssignmentMatrixBuilder.h"
#include "network/TrafficNetwork.h"
#include "platform/Path.h"
#include "platform/TextFile.h"

namespace {

// A transition model reaching back further than this many intervals (ten days of 15 minutes) is
// taken as a damaged header: it would only add rows of zeros at the cost of their memory.
constexpr int kMaxTransitionRows = 1000;
constexpr double kSmallestVariance = 1e-8;

// The OD-pair indexes of the demand store in ascending order: the t-th number of an OD section
// belongs to the t-th of them.
std::vector<unsigned> OdKeys(const CAssignmentMatrixBuilder* builder) {
  std::vector<unsigned> keys;
  const COdDemand* demand = builder != nullptr ? builder->GetOdDemand() : nullptr;
  if (demand == nullptr) return keys;
  for (const auto& entry : demand->GetIndexToPair()) keys.push_back(entry.first);
  return keys;
}

}  // namespace

COdEstimator::COdEstimator() = default;
COdEstimator::~COdEstimator() = default;

void COdEstimator::SetInputs(CDtaParams* params, COdIntervalTable* odTable, CAssignmentMatrixBuilder* builder,
                             CTrafficNetwork* network, CSurveillanceData* surveillance) {
  params_ = params;
  odTable_ = odTable;
  builder_ = builder;
  network_ = network;
  surveillance_ = surveillance;
}

std::string COdEstimator::InputPath(const std::string& name) const {
  const std::string folder = params_ != nullptr ? params_->InputDirectory : std::string();
  if (!folder.empty() && platform::IsPathSeparator(folder.back())) return folder + name;
  return folder + "\\" + name;
}

void COdEstimator::Setup() {
  sensorCount_ = network_ != nullptr ? network_->GetSensorCount() : 0;
  const COdDemand* demand = builder_ != nullptr ? builder_->GetOdDemand() : nullptr;
  pairCount_ = demand != nullptr ? static_cast<int>(demand->GetOdPairCount()) : 0;
  lag_ = kLag;
  ResetTransition(1.0);
  SetOdDeviations(1.0);
  SetMeasurementVariances(1.0);
  ReadTransitionMatrix(InputPath("fmatrix.dat"));
  ReadVariances(InputPath("varcov.dat"));
}

void COdEstimator::ResetTransition(double value) {
  transition_.Clear();
  transition_.Resize(transitionRows_, pairCount_);
  for (int r = 0; r < transitionRows_; ++r)
    for (int j = 0; j < pairCount_; ++j) transition_.Set(r, j, value);
  lagZero_.SetDiagonalFromVector(std::vector<double>(static_cast<std::size_t>(pairCount_), value));
}

void COdEstimator::SetOdDeviations(double value) {
  odDeviations_.SetDiagonalFromVector(std::vector<double>(static_cast<std::size_t>(pairCount_), std::sqrt(value)));
}

void COdEstimator::SetMeasurementVariances(double value) {
  measurementVariances_.SetDiagonalFromVector(std::vector<double>(static_cast<std::size_t>(sensorCount_), value));
}

void COdEstimator::ReadTransitionMatrix(const std::string& path) {
  platform::TextLineReader in;
  std::string line;
  if (!in.Open(path) || !in.ReadLine(line)) return;
  std::vector<std::string> tokens;
  SplitBraceTokens(line, tokens);
  const long header = tokens.empty() ? 0 : std::atol(tokens.front().c_str());
  transitionRows_ = static_cast<int>(std::clamp<long>(header, 0, kMaxTransitionRows));
  transition_.Clear();
  transition_.Resize(transitionRows_, pairCount_);

  const std::vector<unsigned> keys = OdKeys(builder_);
  if (!keys.empty()) {
    for (int row = 0; row < transitionRows_ && in.ReadLine(line); ++row) {
      SplitBraceTokens(line, tokens);
      if (tokens.size() != keys.size()) break;
      for (std::size_t t = 0; t < tokens.size(); ++t) {
        // An OD-pair index at or beyond the pair count has no column.
        if (keys[t] >= static_cast<unsigned>(pairCount_)) continue;
        transition_.Set(row, static_cast<int>(keys[t]), std::atof(tokens[t].c_str()));
      }
    }
  }
  in.Close();
  // Without a row 0 the lag-0 coefficients keep their values.
  if (transitionRows_ > 0) {
    std::vector<double> row0(static_cast<std::size_t>(pairCount_));
    for (int j = 0; j < pairCount_; ++j) row0[static_cast<std::size_t>(j)] = transition_.Get(0, j);
    lagZero_.SetDiagonalFromVector(row0);
  }
}

void COdEstimator::ReadVariances(const std::string& path) {
  platform::TextLineReader in;
  if (!in.Open(path)) return;
  measurementVariances_.SetSize(sensorCount_);
  odDeviations_.SetSize(pairCount_);
  const std::vector<unsigned> keys = OdKeys(builder_);
  const std::size_t sensors = static_cast<std::size_t>(sensorCount_);
  std::size_t n = 0;
  std::string line;
  std::vector<std::string> tokens;
  while (in.ReadLine(line)) {
    SplitBraceTokens(line, tokens);
    for (const std::string& token : tokens) {
      const double value = std::atof(token.c_str());
      if (n < sensors) {
        measurementVariances_.SetEntry(static_cast<int>(n), static_cast<int>(n), value);
      } else if (n - sensors < keys.size() && keys[n - sensors] < static_cast<unsigned>(pairCount_)) {
        const int j = static_cast<int>(keys[n - sensors]);
        odDeviations_.SetEntry(j, j, std::sqrt(value));
      }
      ++n;
    }
  }
}

// ---- tables ----

void COdEstimator::RemoveDeviationEntries(const CTimeInterval& interval) {
  deviation_.erase(interval);
  change_.erase(interval);
}

void COdEstimator::RemoveEstimateEntries(const CTimeInterval& interval) {
  estimate_.erase(interval);
  previous_.erase(interval);
}

std::vector<double>& COdEstimator::GetOdChange(const CTimeInterval& interval) { return change_[interval]; }

std::vector<double> COdEstimator::GetOdEstimate(const CTimeInterval& interval) { return GetOdChange(interval); }

const std::vector<double>* COdEstimator::Present(const Table& table, const CTimeInterval& interval) {
  const auto it = table.find(interval);
  return it != table.end() && !it->second.empty() ? &it->second : nullptr;
}

std::vector<double> COdEstimator::EstimateOrDefault(const CTimeInterval& interval, double defaultValue) const {
  std::vector<double> x(static_cast<std::size_t>(pairCount_), defaultValue);
  if (const std::vector<double>* estimate = Present(estimate_, interval))
    std::copy_n(estimate->begin(), std::min(estimate->size(), x.size()), x.begin());
  return x;
}

std::vector<double> COdEstimator::Weights(const CDiagonalMatrix& d) {
  std::vector<double> w(static_cast<std::size_t>(d.GetDiagonalSize()), 0.0);
  for (int i = 0; i < d.GetDiagonalSize(); ++i) {
    const double value = d.GetEntry(i, i);
    if (value >= kSmallestVariance && std::isfinite(value)) w[static_cast<std::size_t>(i)] = std::sqrt(1.0 / value);
  }
  return w;
}

void COdEstimator::Solve(const CSparseMatrix& m, const std::vector<double>& b, const std::vector<double>& start,
                         std::vector<double>& x) {
  if (solver_ == Solver::kActiveSet) {
    CNonNegativeLeastSquares nnls;
    nnls.SetProblem(m, b);
    nnls.Solve(x);
    return;
  }
  // The pass's system pulls every pair towards its prior: solved through the sensors' dual where
  // every pair has a weight, else as a general bounded problem.
  CRegularisedLeastSquares regularised;
  if (regularised.SetStackedProblem(m, b)) {
    regularised.SolveFrom(start, x);
    return;
  }
  CBoundedLeastSquares bounded;
  bounded.SetProblem(m, b);
  bounded.SolveFrom(start, x);
}
