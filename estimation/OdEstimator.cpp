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
#include "platform/TextCodec.h"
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

// Why a value of the model files is refused: on stderr, and to the user (GBK, around the value).
struct RefusalReason {
  const char* message;
  const char* before;
  const char* after;
};
// 数值“...”不是有限数, 已忽略
constexpr RefusalReason kNotFinite{"is not a finite number", "\xCA\xFD\xD6\xB5\xA1\xB0",
                                   "\xA1\xB1\xB2\xBB\xCA\xC7\xD3\xD0\xCF\xDE\xCA\xFD, \xD2\xD1\xBA\xF6\xC2\xD4"};
// 系数“...”超出预测可用的范围(-1000至1000), 已忽略
constexpr RefusalReason kBeyondCoefficients{
    "is beyond the coefficients a prediction can use (-1000 to 1000)", "\xCF\xB5\xCA\xFD\xA1\xB0",
    "\xA1\xB1\xB3\xAC\xB3\xF6\xD4\xA4\xB2\xE2\xBF\xC9\xD3\xC3\xB5\xC4\xB7\xB6\xCE\xA7(-1000\xD6\xC1" "1000), "
    "\xD2\xD1\xBA\xF6\xC2\xD4"};
// 方差“...”为负, 已忽略
constexpr RefusalReason kNegativeVariance{"is a negative variance", "\xB7\xBD\xB2\xEE\xA1\xB0",
                                          "\xA1\xB1\xCE\xAA\xB8\xBA, \xD2\xD1\xBA\xF6\xC2\xD4"};

// What a reading of one of the model files found: each of the first few refused values with its
// line, the rest counted (told at Finish, where the memory that takes may be refused: not as the
// object goes). Each problem carries the user's sentence (GBK) beside stderr's.
class CModelFileProblems {
 public:
  CModelFileProblems(CReadResult& result, std::string path) : result_(result), path_(std::move(path)) {}
  void Finish() {
    // 另有 ... 个数值也被忽略
    if (refused_ > kListedValues)
      Report(0, std::to_string(refused_ - kListedValues) + " further values are refused as well",
             "\xC1\xED\xD3\xD0" + std::to_string(refused_ - kListedValues) +
                 "\xB8\xF6\xCA\xFD\xD6\xB5\xD2\xB2\xB1\xBB\xBA\xF6\xC2\xD4");
  }
  CModelFileProblems(const CModelFileProblems&) = delete;
  CModelFileProblems& operator=(const CModelFileProblems&) = delete;

  void Report(int line, const std::string& message, const std::string& reason) {
    LogReadProblem(result_.problems, {path_, line, 0, message, CReadProblem::Kind::kContent, reason});
    if (result_.status == ReadStatus::Whole) result_.status = ReadStatus::Recovered;
  }
  void Refuse(int line, const std::string& token, const RefusalReason& why) {
    if (refused_++ < kListedValues)
      Report(line, "\"" + token + "\" " + why.message + ": refused", why.before + token + why.after);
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
  if (network_ != nullptr) sensorSlots_.Follow(*network_);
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
    // 输入路径未设置, 未读取fmatrix.dat和varcov.dat
    result.problems.push_back(
        {"fmatrix.dat", 0, 0, CDtaParams::MissingFolderText("InputDirectory", "fmatrix.dat and varcov.dat are not read"),
         CReadProblem::Kind::kContent,
         "\xCA\xE4\xC8\xEB\xC2\xB7\xBE\xB6\xCE\xB4\xC9\xE8\xD6\xC3, \xCE\xB4\xB6\xC1\xC8\xA1" "fmatrix.dat\xBA\xCDvarcov.dat"});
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
  constexpr std::size_t kListed = 5;
  // The first few, then " 及另外N个" (and N more).
  const auto list = [](const std::vector<std::string>& names, std::size_t total) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    if (total > names.size()) text += " \xBC\xB0\xC1\xED\xCD\xE2" + std::to_string(total - names.size()) + "\xB8\xF6";
    return text;
  };
  const std::vector<double> sensorWeights = Weights(measurementVariances_);
  const std::vector<double> odWeights = Weights(odDeviations_);
  std::size_t sensors = 0;
  std::vector<std::string> sensorIds;
  // Named by their ids, as the document shows them.
  const std::vector<int>& ids = sensorSlots_.Ids();
  for (std::size_t i = 0; i < sensorWeights.size(); ++i)
    if (sensorWeights[i] == 0.0 && sensors++ < kListed)
      sensorIds.push_back(std::to_string(network_ != nullptr && i < ids.size() ? ids[i] : static_cast<int>(i)));
  std::size_t pairs = 0;
  std::vector<std::string> pairNames;
  const COdDemand* demand = builder_ != nullptr ? builder_->GetOdDemand() : nullptr;
  for (std::size_t j = 0; j < odWeights.size(); ++j) {
    if (odWeights[j] != 0.0 || pairs++ >= kListed) continue;
    const auto it = demand != nullptr ? demand->GetIndexToPair().find(static_cast<unsigned>(j))
                                      : std::map<unsigned, COdDemand::OdPair>::const_iterator();
    pairNames.push_back(demand != nullptr && it != demand->GetIndexToPair().end()
                            ? std::to_string(it->second.first) + " -> " + std::to_string(it->second.second)
                            : std::string(1, '#').append(std::to_string(j)));
  }
  if (sensors == 0 && pairs == 0) return;
  // varcov.dat中的方差为0、缺失或被忽略: OD估计不使用 <n>个检测器(共<S>个: <ids>)的计数 和 <m>个OD对(共<P>个:
  // <pairs>)的先验值, 这些OD对的估计只取决于计数
  std::string text =
      "varcov.dat\xD6\xD0\xB5\xC4\xB7\xBD\xB2\xEE\xCE\xAA" "0\xA1\xA2\xC8\xB1\xCA\xA7\xBB\xF2\xB1\xBB\xBA\xF6\xC2\xD4: "
      "OD\xB9\xC0\xBC\xC6\xB2\xBB\xCA\xB9\xD3\xC3";
  if (sensors > 0)
    text += std::to_string(sensors) + "\xB8\xF6\xBC\xEC\xB2\xE2\xC6\xF7(\xB9\xB2" + std::to_string(sensorCount_) +
            "\xB8\xF6: " + list(sensorIds, sensors) + ")\xB5\xC4\xBC\xC6\xCA\xFD";
  if (pairs > 0)
    text += std::string(sensors > 0 ? "\xBA\xCD" : "") + std::to_string(pairs) + "\xB8\xF6OD\xB6\xD4(\xB9\xB2" +
            std::to_string(pairCount_) + "\xB8\xF6: " + list(pairNames, pairs) +
            ")\xB5\xC4\xCF\xC8\xD1\xE9\xD6\xB5, \xD5\xE2\xD0\xA9OD\xB6\xD4\xB5\xC4\xB9\xC0\xBC\xC6\xD6\xBB\xC8\xA1"
            "\xBE\xF6\xD3\xDA\xBC\xC6\xCA\xFD";
  feedback_->Info(text);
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
  if (tokens.empty() || !ReadFiniteNumber(tokens.front(), header) || header != std::floor(header) || header < 0 ||
      header > kMaxTransitionRows) {
    // 第一行应给出模型的行数(0至1000), 该文件未被使用
    problems.Report(1,
                    "the first line must give the number of rows of the model, 0 to " +
                        std::to_string(kMaxTransitionRows) + ": the file is not used",
                    "\xB5\xDA\xD2\xBB\xD0\xD0\xD3\xA6\xB8\xF8\xB3\xF6\xC4\xA3\xD0\xCD\xB5\xC4\xD0\xD0\xCA\xFD(0\xD6\xC1" +
                        std::to_string(kMaxTransitionRows) +
                        "), \xB8\xC3\xCE\xC4\xBC\xFE\xCE\xB4\xB1\xBB\xCA\xB9\xD3\xC3");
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
        // 有 ... 个数, 而OD对有 ... 个: 从此行起不再读取
        problems.Report(lineNumber,
                        std::to_string(tokens.size()) + " numbers for " + std::to_string(keys.size()) +
                            " OD pairs: the rows from here on are not read",
                        "\xD3\xD0" + std::to_string(tokens.size()) + "\xB8\xF6\xCA\xFD, \xB6\xF8OD\xB6\xD4\xD3\xD0" +
                            std::to_string(keys.size()) +
                            "\xB8\xF6: \xB4\xD3\xB4\xCB\xD0\xD0\xC6\xF0\xB2\xBB\xD4\xD9\xB6\xC1\xC8\xA1");
        stopped = true;
        break;
      }
      for (std::size_t t = 0; t < tokens.size(); ++t) {
        double value = 0.0;
        if (!ReadFiniteNumber(tokens[t], value)) {
          problems.Refuse(lineNumber, tokens[t], kNotFinite);
          continue;
        }
        if (std::fabs(value) > kMaxTransitionCoefficient) {
          problems.Refuse(lineNumber, tokens[t], kBeyondCoefficients);
          continue;
        }
        // An OD-pair index at or beyond the pair count has no column.
        if (keys[t] >= static_cast<unsigned>(pairCount_)) continue;
        transition_.Set(row, static_cast<int>(keys[t]), value);
      }
      ++rows;
    }
    // 第一行给出 ... 行系数(每行 ... 个), 只读到 ... 行: 其余系数为0
    if (rows < transitionRows_ && !stopped) {
      problems.Report(1,
                      "the first line promises " + std::to_string(transitionRows_) + " rows of " +
                          std::to_string(keys.size()) + " coefficients, " + std::to_string(rows) +
                          " were read: the others are 0",
                      "\xB5\xDA\xD2\xBB\xD0\xD0\xB8\xF8\xB3\xF6" + std::to_string(transitionRows_) +
                          "\xD0\xD0\xCF\xB5\xCA\xFD(\xC3\xBF\xD0\xD0" + std::to_string(keys.size()) +
                          "\xB8\xF6), \xD6\xBB\xB6\xC1\xB5\xBD" + std::to_string(rows) +
                          "\xD0\xD0: \xC6\xE4\xD3\xE0\xCF\xB5\xCA\xFD\xCE\xAA" "0");
    }
  }
  in.Close();
  // Without a row 0 the lag-0 coefficients keep their values.
  if (transitionRows_ > 0) {
    std::vector<double> row0(static_cast<std::size_t>(pairCount_));
    for (int j = 0; j < pairCount_; ++j) row0[static_cast<std::size_t>(j)] = transition_.Get(0, j);
    lagZero_.SetDiagonalFromVector(row0);
  }
  problems.Finish();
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
  // The sensor of each position (its id), by its place; without a network, place and id are one.
  if (network_ != nullptr) sensorSlots_.Follow(*network_);
  const auto placeOf = [this](std::size_t position) {
    const int id = static_cast<int>(position);
    if (network_ == nullptr) return id < sensorCount_ ? id : -1;
    const int place = sensorSlots_.SlotOf(id);
    return place < sensorCount_ ? place : -1;
  };
  // As many sensor variances as sensors, whatever their ids (the format's S), then the OD pairs'.
  const std::size_t sensors = static_cast<std::size_t>(filedSensors_ >= 0 ? filedSensors_ : sensorCount_);
  const std::size_t expected = sensors + keys.size();
  std::size_t n = 0;
  int lineNumber = 0;
  int lastLine = 0;     // of the last value
  int surplusLine = 0;  // of the first value past the expected ones
  std::string line;
  std::vector<std::string> tokens;
  while (in.ReadLine(line)) {
    ++lineNumber;
    SplitBraceTokens(line, tokens);
    for (const std::string& token : tokens) {
      const std::size_t position = n++;
      lastLine = lineNumber;
      if (position == expected) surplusLine = lineNumber;
      double value = 0.0;
      // A refused variance stays 0: its element is left out of the estimation, and said to be.
      if (!ReadFiniteNumber(token, value)) {
        problems.Refuse(lineNumber, token, kNotFinite);
        continue;
      }
      if (value < 0.0) {
        problems.Refuse(lineNumber, token, kNegativeVariance);
        continue;
      }
      if (position < sensors) {
        if (const int k = placeOf(position); k >= 0) measurementVariances_.SetEntry(k, k, value);
      } else if (position - sensors < keys.size() && keys[position - sensors] < static_cast<unsigned>(pairCount_)) {
        const int j = static_cast<int>(keys[position - sensors]);
        odDeviations_.SetEntry(j, j, std::sqrt(value));
      }
    }
  }
  // A sensor added since the file was written has no position: a save gives it 1 after the
  // others, as far as the file holds every sensor position.
  if (network_ != nullptr && n >= sensors) {
    const std::vector<int>& ids = sensorSlots_.Ids();
    for (std::size_t k = 0; k < ids.size() && k < static_cast<std::size_t>(sensorCount_); ++k)
      if (ids[k] < 0 || static_cast<std::size_t>(ids[k]) >= sensors)
        measurementVariances_.SetEntry(static_cast<int>(k), static_cast<int>(k), 1.0);
  }
  // Too few: at the last value, where the values stop; too many: at the first one too many.
  // 共 ... 个数值, 而检测器有 ... 个、OD对有 ... 个(应为 ... 个): 缺少数值的元素方差为0 / 多余的数值被忽略
  if (n != expected) {
    problems.Report(n < expected ? lastLine : surplusLine,
                    platform::FormatC("%zu values for %zu sensors and %zu OD pairs (%zu expected): ", n, sensors,
                                      keys.size(), expected) +
                        (n < expected ? "the elements without one have a variance of 0" : "the last ones are ignored"),
                    "\xB9\xB2" + std::to_string(n) + "\xB8\xF6\xCA\xFD\xD6\xB5, \xB6\xF8\xBC\xEC\xB2\xE2\xC6\xF7\xD3\xD0" +
                        std::to_string(sensors) + "\xB8\xF6\xA1\xA2OD\xB6\xD4\xD3\xD0" + std::to_string(keys.size()) +
                        "\xB8\xF6(\xD3\xA6\xCE\xAA" + std::to_string(expected) +
                        (n < expected ? "\xB8\xF6): \xC8\xB1\xC9\xD9\xCA\xFD\xD6\xB5\xB5\xC4\xD4\xAA\xCB\xD8\xB7\xBD\xB2\xEE\xCE\xAA" "0"
                                      : "\xB8\xF6): \xB6\xE0\xD3\xE0\xB5\xC4\xCA\xFD\xD6\xB5\xB1\xBB\xBA\xF6\xC2\xD4"));
  }
  problems.Finish();
  return result;
}

// ---- bounds ----

void COdEstimator::BoundEstimate(std::vector<double>& x, const CTimeInterval& interval, bool prediction) const {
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
  NoteClipped(clipped, first, firstValue, interval, prediction);
}

void COdEstimator::NoteClipped(std::size_t clipped, std::size_t first, double firstValue,
                               const CTimeInterval& interval, bool prediction) const {
  if (clipped == 0 || feedback_ == nullptr) return;
  const COdDemand* demand = builder_ != nullptr ? builder_->GetOdDemand() : nullptr;
  std::string pair = platform::Utf8ToGbk("OD对序号 ") + std::to_string(first);
  if (demand != nullptr) {
    const auto it = demand->GetIndexToPair().find(static_cast<unsigned>(first));
    if (it != demand->GetIndexToPair().end())
      pair = platform::Utf8ToGbk("OD对 ") + std::to_string(it->second.first) + " -> " +
             std::to_string(it->second.second);
  }
  const int s = interval.GetStart().GetSecondsOfDay();
  feedback_->Warn(platform::FormatC(
      platform::Utf8ToGbk("%02d:%02d:%02d 的OD%s值中有 %zu 个超出每个OD单元每时段 %.0f 辆的上限, 已按上限计 "
                          "(第一个: %s, %g 辆)")
          .c_str(),
      s / 3600, s / 60 % 60, s % 60, platform::Utf8ToGbk(prediction ? "预测" : "估计").c_str(), clipped,
      kMaxVehiclesPerOdCell, pair.c_str(), firstValue));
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
