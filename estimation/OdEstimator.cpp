#include "estimation/OdEstimator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/BoundedLeastSquares.h"
#include "core/NonNegativeLeastSquares.h"
#include "core/RegularisedLeastSquares.h"
#include "core/RunFeedback.h"
#include "core/TextTokens.h"
#include "dtainput/DemandLimits.h"
#include "dtainput/DtaParams.h"
#include "dtainput/InputFileReader.h"
#include "dtainput/OdDemand.h"
#include "estimation/AssignmentMatrixBuilder.h"
#include "netfiles/ReadProblemLog.h"
#include "network/TrafficNetwork.h"
#include "platform/CLocale.h"
#include "platform/TextFile.h"

namespace {

// A transition model reaching back further than this many intervals (ten days of 15 minutes) is
// taken as a damaged header: it would only add rows of zeros at the cost of their memory.
constexpr int kMaxTransitionRows = 1000;
constexpr double kSmallestVariance = 1e-8;
// A coefficient of the prediction model beyond this size would make a deviation grow a
// thousandfold every interval: no model of traffic means that.
constexpr double kMaxTransitionCoefficient = 1000.0;
// The values of one file that are told one by one; the rest are counted.
constexpr std::size_t kListedValues = 5;

// The OD-pair indexes of the demand store in ascending order: the t-th number of an OD section
// belongs to the t-th of them.
std::vector<unsigned> OdKeys(const CAssignmentMatrixBuilder* builder) {
  std::vector<unsigned> keys;
  const COdDemand* demand = builder != nullptr ? builder->GetOdDemand() : nullptr;
  if (demand == nullptr) return keys;
  for (const auto& entry : demand->GetIndexToPair()) keys.push_back(entry.first);
  return keys;
}

// The number a token stands for, when the whole token reads as one finite number.
bool ReadNumber(const std::string& token, double& value) {
  char* end = nullptr;
  value = platform::StrtodC(token.c_str(), &end);
  return end != token.c_str() && *end == '\0' && std::isfinite(value);
}

// What a reading of one of the model files found: each of the first few refused values with its
// line, the rest counted.
class CModelFileProblems {
 public:
  CModelFileProblems(CReadResult& result, std::string path) : result_(result), path_(std::move(path)) {}
  ~CModelFileProblems() {
    if (refused_ > kListedValues)
      Report(0, std::to_string(refused_ - kListedValues) + " further values are refused as well");
  }
  CModelFileProblems(const CModelFileProblems&) = delete;
  CModelFileProblems& operator=(const CModelFileProblems&) = delete;

  void Report(int line, const std::string& message) {
    LogReadProblem(result_.problems, {path_, line, 0, message});
    if (result_.status == ReadStatus::Whole) result_.status = ReadStatus::Recovered;
  }
  void Refuse(int line, const std::string& token, const std::string& why) {
    if (refused_++ < kListedValues) Report(line, "\"" + token + "\" " + why + ": refused");
  }

 private:
  CReadResult& result_;
  std::string path_;
  std::size_t refused_ = 0;
};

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
  return params_ != nullptr ? params_->InputPath(name) : std::string();
}

CReadResult COdEstimator::Setup() {
  sensorCount_ = network_ != nullptr ? network_->GetSensorCount() : 0;
  const COdDemand* demand = builder_ != nullptr ? builder_->GetOdDemand() : nullptr;
  pairCount_ = demand != nullptr ? static_cast<int>(demand->GetOdPairCount()) : 0;
  lag_ = kLag;
  ResetTransition(1.0);
  SetOdDeviations(1.0);
  SetMeasurementVariances(1.0);
  CReadResult result;
  if (InputPath("fmatrix.dat").empty()) {
    // Not the files of whatever folder the program runs in.
    result.status = ReadStatus::Stopped;
    result.problems.push_back(
        {"fmatrix.dat", 0, 0, CDtaParams::MissingFolderText("InputDirectory", "fmatrix.dat and varcov.dat are not read")});
    ReportReadProblems(feedback_, result);
    return result;
  }
  result = ReadTransitionMatrix(InputPath("fmatrix.dat"));
  CReadResult variances = ReadVariances(InputPath("varcov.dat"));
  if (variances.status != ReadStatus::Whole && result.status != ReadStatus::Stopped) result.status = variances.status;
  result.problems.insert(result.problems.end(), variances.problems.begin(), variances.problems.end());
  ReportReadProblems(feedback_, result);
  ReportSwitchedOff();
  return result;
}

void COdEstimator::ReportSwitchedOff() const {
  if (feedback_ == nullptr) return;
  const std::vector<double> sensorWeights = Weights(measurementVariances_);
  const std::vector<double> odWeights = Weights(odDeviations_);
  std::vector<long long> sensors;
  std::vector<long long> pairs;
  for (std::size_t i = 0; i < sensorWeights.size(); ++i)
    if (sensorWeights[i] == 0.0) sensors.push_back(static_cast<long long>(i));
  std::string pairNames;
  const COdDemand* demand = builder_ != nullptr ? builder_->GetOdDemand() : nullptr;
  for (std::size_t j = 0; j < odWeights.size(); ++j) {
    if (odWeights[j] != 0.0) continue;
    pairs.push_back(static_cast<long long>(j));
    if (pairs.size() > 5) continue;
    const auto it = demand != nullptr ? demand->GetIndexToPair().find(static_cast<unsigned>(j))
                                      : std::map<unsigned, COdDemand::OdPair>::const_iterator();
    if (!pairNames.empty()) pairNames += ", ";
    pairNames += demand != nullptr && it != demand->GetIndexToPair().end()
                     ? std::to_string(it->second.first) + " -> " + std::to_string(it->second.second)
                     : "index " + std::to_string(j);
  }
  if (pairs.size() > 5) pairNames += " and " + std::to_string(pairs.size() - 5) + " more";
  if (sensors.empty() && pairs.empty()) return;
  std::string text = "the OD estimation leaves out";
  if (!sensors.empty())
    text += " the counts of " + std::to_string(sensors.size()) + " of " + std::to_string(sensorCount_) +
            " sensors (" + ListFirstIds(sensors) + ")";
  if (!pairs.empty())
    text += std::string(sensors.empty() ? "" : " and") + " the prior of " + std::to_string(pairs.size()) + " of " +
            std::to_string(pairCount_) + " OD pairs (" + pairNames + "), whose estimates only the counts then hold";
  feedback_->Info(text + ": their variances in varcov.dat are 0, missing or refused");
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

CReadResult COdEstimator::ReadTransitionMatrix(const std::string& path) {
  CReadResult result;
  platform::TextLineReader in;
  std::string line;
  if (!in.Open(path) || !in.ReadLine(line)) return result;
  result.opened = true;
  CModelFileProblems problems(result, path);
  std::vector<std::string> tokens;
  SplitBraceTokens(line, tokens);
  double header = 0.0;
  if (tokens.empty() || !ReadNumber(tokens.front(), header) || header != std::floor(header) || header < 0 ||
      header > kMaxTransitionRows) {
    problems.Report(1, "the first line must give the number of rows of the model, 0 to " +
                           std::to_string(kMaxTransitionRows) + ": the file is not used");
    return result;
  }
  transitionRows_ = static_cast<int>(header);
  transition_.Clear();
  transition_.Resize(transitionRows_, pairCount_);

  const std::vector<unsigned> keys = OdKeys(builder_);
  int rows = 0;
  bool stopped = false;
  if (!keys.empty()) {
    int lineNumber = 1;
    for (int row = 0; row < transitionRows_ && in.ReadLine(line); ++row) {
      ++lineNumber;
      SplitBraceTokens(line, tokens);
      if (tokens.size() != keys.size()) {
        problems.Report(lineNumber, std::to_string(tokens.size()) + " numbers for " + std::to_string(keys.size()) +
                                        " OD pairs: the rows from here on are not read");
        stopped = true;
        break;
      }
      for (std::size_t t = 0; t < tokens.size(); ++t) {
        double value = 0.0;
        if (!ReadNumber(tokens[t], value)) {
          problems.Refuse(lineNumber, tokens[t], "is not a finite number");
          continue;
        }
        if (std::fabs(value) > kMaxTransitionCoefficient) {
          problems.Refuse(lineNumber, tokens[t], "is beyond the coefficients a prediction can use (-1000 to 1000)");
          continue;
        }
        // An OD-pair index at or beyond the pair count has no column.
        if (keys[t] >= static_cast<unsigned>(pairCount_)) continue;
        transition_.Set(row, static_cast<int>(keys[t]), value);
      }
      ++rows;
    }
    if (rows < transitionRows_ && !stopped) {
      problems.Report(0, "the first line promises " + std::to_string(transitionRows_) + " rows of " +
                             std::to_string(keys.size()) + " coefficients, " + std::to_string(rows) +
                             " were read: the others are 0");
    }
  }
  in.Close();
  // Without a row 0 the lag-0 coefficients keep their values.
  if (transitionRows_ > 0) {
    std::vector<double> row0(static_cast<std::size_t>(pairCount_));
    for (int j = 0; j < pairCount_; ++j) row0[static_cast<std::size_t>(j)] = transition_.Get(0, j);
    lagZero_.SetDiagonalFromVector(row0);
  }
  return result;
}

CReadResult COdEstimator::ReadVariances(const std::string& path) {
  CReadResult result;
  platform::TextLineReader in;
  if (!in.Open(path)) return result;
  result.opened = true;
  CModelFileProblems problems(result, path);
  measurementVariances_.SetSize(sensorCount_);
  odDeviations_.SetSize(pairCount_);
  const std::vector<unsigned> keys = OdKeys(builder_);
  const std::size_t sensors = static_cast<std::size_t>(sensorCount_);
  const std::size_t expected = sensors + keys.size();
  std::size_t n = 0;
  int lineNumber = 0;
  std::string line;
  std::vector<std::string> tokens;
  while (in.ReadLine(line)) {
    ++lineNumber;
    SplitBraceTokens(line, tokens);
    for (const std::string& token : tokens) {
      const std::size_t position = n++;
      double value = 0.0;
      // A refused variance stays 0: its element is left out of the estimation, and said to be.
      if (!ReadNumber(token, value)) {
        problems.Refuse(lineNumber, token, "is not a finite number");
        continue;
      }
      if (value < 0.0) {
        problems.Refuse(lineNumber, token, "is a negative variance");
        continue;
      }
      if (position < sensors) {
        measurementVariances_.SetEntry(static_cast<int>(position), static_cast<int>(position), value);
      } else if (position - sensors < keys.size() && keys[position - sensors] < static_cast<unsigned>(pairCount_)) {
        const int j = static_cast<int>(keys[position - sensors]);
        odDeviations_.SetEntry(j, j, std::sqrt(value));
      }
    }
  }
  if (n != expected) {
    problems.Report(0, platform::FormatC("%zu values for %zu sensors and %zu OD pairs (%zu expected): ", n, sensors,
                                         keys.size(), expected) +
                           (n < expected ? "the elements without one have a variance of 0" : "the last ones are ignored"));
  }
  return result;
}

// ---- bounds ----

void COdEstimator::BoundEstimate(std::vector<double>& x, const CTimeInterval& interval, const char* what) const {
  std::size_t clipped = 0;
  std::size_t first = 0;
  double firstValue = 0.0;
  for (std::size_t j = 0; j < x.size(); ++j) {
    const double before = x[j];
    if (!ClipToOdCellCeiling(x[j])) continue;
    if (clipped++ == 0) {
      first = j;
      firstValue = before;
    }
  }
  NoteClipped(clipped, first, firstValue, interval, what);
}

void COdEstimator::NoteClipped(std::size_t clipped, std::size_t first, double firstValue,
                               const CTimeInterval& interval, const char* what) const {
  if (clipped == 0 || feedback_ == nullptr) return;
  const COdDemand* demand = builder_ != nullptr ? builder_->GetOdDemand() : nullptr;
  std::string pair = "index " + std::to_string(first);
  if (demand != nullptr) {
    const auto it = demand->GetIndexToPair().find(static_cast<unsigned>(first));
    if (it != demand->GetIndexToPair().end())
      pair = std::to_string(it->second.first) + " -> " + std::to_string(it->second.second);
  }
  const int s = interval.GetStart().GetSecondsOfDay();
  feedback_->Warn(platform::FormatC("the OD %s of %02d:%02d:%02d clipped %zu values to the ceiling of %.0f vehicles "
                                    "per OD cell (OD pair %s: %g)",
                                    what, s / 3600, s / 60 % 60, s % 60, clipped, kMaxVehiclesPerOdCell, pair.c_str(),
                                    firstValue));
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
