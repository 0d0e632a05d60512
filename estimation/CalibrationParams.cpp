// The SPSA calibration's parameter vector: how the estimation controller gathers it from the model,
// writes its non-OD groups back before a simulation, and logs and reads back the iterations' vectors
// in tmpCalibParams.dat.

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/SimTime.h"
#include "dtainput/DtaParams.h"
#include "estimation/EstimationController.h"
#include "estimation/OdEstimator.h"
#include "estimation/RealTimeManager.h"
#include "network/NetworkElement.h"
#include "network/SegmentTrafficAttr.h"
#include "network/TrafficNetwork.h"
#include "network/UserDefinedSettings.h"
#include "platform/CLocale.h"
#include "platform/CRand.h"
#include "platform/SingletonPtr.h"
#include "platform/TextFile.h"
#include "supply/IntervalRecord.h"
#include "supply/OdIntervalTable.h"
#include "supply/SupplySimulator.h"

namespace {

// Matches the three values GetRouteChoiceCoefficients fills and the three signs kept in
// coefficientSigns_.
constexpr std::size_t kCoefficientCount = 3;
constexpr int kSegmentTypeCount = 10;
constexpr std::size_t kValuesPerType = 7;
// 10 types times 7 values, so the speed-density part of theta is 70 elements long whatever the
// network.
constexpr std::size_t kSpeedDensityCount = kSegmentTypeCount * kValuesPerType;
// Every element must be positive: SPSA moves an element in proportion to its own value.
constexpr double kOdFloor = 0.1;
// Applies to the elements behind the OD values; a saturation flow or coefficient of 0 would
// otherwise never move.
constexpr double kModelFloor = 0.001;
// The value a calibration line must beat to be read back.
constexpr double kNoValue = 1e8;

// The order of the seven values here is the layout of a type's stretch of theta and of its columns
// in the log. FromValues has to read them in the same order, or parameters change places without
// any error.
std::array<double, kValuesPerType> ToValues(const CSpeedDensityParams& p) {
  return {p.freeFlowSpeed, p.minSpeed, p.alpha, p.beta, p.jamDensity, p.breakpointDensity, p.sirLength};
}

// Reads v[0] to v[6] unchecked, so the caller must have seven values left from v on.
CSpeedDensityParams FromValues(const double* v) {
  CSpeedDensityParams p;
  p.freeFlowSpeed = v[0];
  p.minSpeed = v[1];
  p.alpha = v[2];
  p.beta = v[3];
  p.jamDensity = v[4];
  p.breakpointDensity = v[5];
  p.sirLength = v[6];
  return p;
}

// A line of blanks gives an empty string; past that test a last non-blank exists, so the length
// below cannot wrap.
std::string Trim(const std::string& line) {
  const char* blanks = " \t\r\n\f\v";
  const std::size_t first = line.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return line.substr(first, line.find_last_not_of(blanks) - first + 1);
}

}  // namespace

// Lays theta out as OD values, coefficients, speed-density values and saturation flows, and stores
// the group sizes that ApplyCalibrationVector later uses to find the parts again. It must
// therefore run before any theta is applied, and again once the number of pairs, intervals or lane
// groups changes.
std::size_t CEstimationController::BuildCalibrationVector(CMathVector& theta, std::time_t start, std::time_t end) {
  platform::Srand(static_cast<unsigned>(std::time(nullptr)));
  const std::time_t length = static_cast<std::time_t>(realTime_->GetIntervalMinutes()) * 60;
  // Whole intervals only: with 15-minute intervals a 50-minute range gives 3, and its last 5
  // minutes have no OD values. A length of 0 or a reversed range gives none, which also keeps the
  // division from a zero divisor.
  const std::size_t intervals =
      length > 0 && end > start ? static_cast<std::size_t>((end - start) / length) : 0;
  const COdEstimator* estimator = realTime_->GetOdEstimator();
  const std::size_t pairs = estimator != nullptr ? static_cast<std::size_t>(std::max(estimator->GetPairCount(), 0)) : 0;
  std::vector<double> saturationFlows;
  network_->GetSaturationFlows(saturationFlows);

  calibrationPurpose_ = params_ != nullptr ? params_->SPSACalibrationPurpose : 0;
  odValueCount_ = static_cast<unsigned>(pairs * intervals);
  capacityCount_ = static_cast<unsigned>(saturationFlows.size());
  coefficientCount_ = static_cast<unsigned>(kCoefficientCount);
  speedDensityCount_ = static_cast<unsigned>(kSpeedDensityCount);
  std::vector<double> values(odValueCount_ + kCoefficientCount + kSpeedDensityCount + capacityCount_, 0.0);

  COdIntervalTable* table = realTime_->GetOdIntervalTable();
  if (table != nullptr) table->ClearEstimatedOd();
  for (std::size_t j = 0; j < intervals; ++j) {
    const std::time_t from = start + static_cast<std::time_t>(j) * length;
    const CTimeInterval interval(from, from + length);
    // An interval the estimated demand does not cover starts from its historical demand.
    const CIntervalRecord* record = nullptr;
    if (table != nullptr) {
      record = table->GetEstimatedOdWithLoad(interval, 0);
      if (record == nullptr) record = table->GetHistoricalOd(interval, 0);
    }
    for (std::size_t p = 0; p < pairs; ++p) {
      // With no record, or for a pair past the record's end, the demand counts as 0 and the next
      // line lifts it to 0.1, so the element can still grow in the search.
      const double v = record != nullptr && p < record->Values.size() ? record->Values[p] : 0.0;
      // With 100 pairs, pair 5 of interval 2 lands at 2 * 100 + 5 = 205.
      values[j * pairs + p] = std::max(v, kOdFloor);
    }
  }

  std::size_t at = odValueCount_;
  // The coefficients are fetched straight into their three places, right behind the OD values.
  realTime_->GetRouteChoiceCoefficients(values[at], values[at + 1], values[at + 2]);
  for (std::size_t i = 0; i < kCoefficientCount; ++i) {
    // A coefficient of -0.05 is stored as 0.05 with sign -1, and ApplyCalibrationVector multiplies
    // the two again. The sign has to be taken before fabs removes it; a 0 counts as positive.
    coefficientSigns_[i] = values[at + i] < 0.0 ? -1.0 : 1.0;
    values[at + i] = std::fabs(values[at + i]);
  }
  at += kCoefficientCount;
  std::vector<double> speedDensity;
  GetSpeedDensityVector(speedDensity);
  std::copy(speedDensity.begin(), speedDensity.end(), values.begin() + static_cast<std::ptrdiff_t>(at));
  at += kSpeedDensityCount;
  std::copy(saturationFlows.begin(), saturationFlows.end(), values.begin() + static_cast<std::ptrdiff_t>(at));
  // Starts behind the OD values, which already have their own, higher floor. A coefficient of
  // -0.0002 is raised to 0.001 here and would be applied as -0.001.
  for (std::size_t i = odValueCount_; i < values.size(); ++i) values[i] = std::max(values[i], kModelFloor);

  theta.AssignVector(values);
  return values.size();
}

void CEstimationController::GetSpeedDensityRecords(std::vector<CSpeedDensityParams>& records) const {
  records.clear();
  const UserDefinedSettings& settings = SingletonPtr<UserDefinedSettings>::Instance();
  for (int t = 0; t < kSegmentTypeCount; ++t) {
    const CSegmentTrafficAttr* record = settings.FindSegmentTypeRecord(t);
    // A type without a record gets a default one instead of being left out, so position t stays
    // segment type t and the list always holds ten.
    records.push_back(record != nullptr ? record->GetSpeedDensityParams() : CSpeedDensityParams{});
  }
}

// Flattens the ten records so that value k of type t stands at t * 7 + k; the jam density of type
// 2 is element 18.
void CEstimationController::GetSpeedDensityVector(std::vector<double>& values) const {
  std::vector<CSpeedDensityParams> records;
  GetSpeedDensityRecords(records);
  values.clear();
  for (const CSpeedDensityParams& r : records) {
    const auto v = ToValues(r);
    values.insert(values.end(), v.begin(), v.end());
  }
}

void CEstimationController::SetSpeedDensityVector(const std::vector<double>& values) {
  // The loop below reads up to element 69; anything beyond that is ignored.
  if (values.size() < kSpeedDensityCount) return;
  std::vector<CSpeedDensityParams> records;
  for (std::size_t t = 0; t < static_cast<std::size_t>(kSegmentTypeCount); ++t)
    records.push_back(FromValues(values.data() + t * kValuesPerType));
  ApplySpeedDensityRecords(records);
}

void CEstimationController::ApplySpeedDensityRecords(const std::vector<CSpeedDensityParams>& records) {
  if (records.size() < static_cast<std::size_t>(kSegmentTypeCount)) return;
  // The position in this list is the road class, so the first ten are kept in order and extra
  // records are cut off.
  const std::vector<CSpeedDensityParams> byRoadClass(records.begin(), records.begin() + kSegmentTypeCount);
  // The values go to the model directly: the segments of each road class, and the simulation
  // segments through the simulator. The user's defaults are not the run's to change.
  network_->ApplySpeedDensityByRoadClass(byRoadClass);
  if (simulator_ != nullptr) simulator_->ApplySpeedDensityRecords(byRoadClass);
}

// Finds the parts of theta from the stored group sizes: with 200 OD values the coefficients start
// at 200, the speed-density values at 203 and the saturation flows at 273. The OD part is passed
// over here.
void CEstimationController::ApplyCalibrationVector(const CMathVector& theta) {
  const std::vector<double>& t = theta.GetData();
  const std::size_t coefficients = odValueCount_;
  const std::size_t speedDensity = coefficients + coefficientCount_;
  const std::size_t capacities = speedDensity + speedDensityCount_;
  // All checks come before the first write, so a theta that does not fit leaves the model
  // untouched instead of half changed. Before the first BuildCalibrationVector the sizes are 0 and
  // any theta is turned away; a lane group added or removed since then has the same effect.
  if (coefficientCount_ != kCoefficientCount || speedDensityCount_ != kSpeedDensityCount ||
      t.size() != capacities + capacityCount_ ||
      capacityCount_ != static_cast<std::size_t>(network_->GetLaneGroupCount()))
    return;
  if (CalibratesGroup(calibrationPurpose_, kCoefficientGroup))
    realTime_->SetRouteChoiceCoefficients(coefficientSigns_[0] * t[coefficients],
                                          coefficientSigns_[1] * t[coefficients + 1],
                                          coefficientSigns_[2] * t[coefficients + 2]);
  // The speed-density part holds one record per segment type: applied, it would replace the
  // values the user gave segment by segment, so only a run that calibrates them by type does.
  if (CalibratesGroup(calibrationPurpose_, kSpeedDensityGroup))
    SetSpeedDensityVector(std::vector<double>(t.begin() + static_cast<std::ptrdiff_t>(speedDensity),
                                              t.begin() + static_cast<std::ptrdiff_t>(capacities)));
  // Runs to the end of theta, which the size check above has made exactly one value per lane
  // group.
  if (CalibratesGroup(calibrationPurpose_, kCapacityGroup))
    network_->SetSaturationFlows(std::vector<double>(t.begin() + static_cast<std::ptrdiff_t>(capacities), t.end()));
}

// Four decimals of the mantissa are kept, so 1234.567 is logged as 1.2346e+03 and a vector read
// back is slightly rounded. ReadCalibParams expects this order, the value first.
CWriteResult CEstimationController::WriteCalibParams(const std::string& path, double value, const CMathVector& theta) {
  std::string line = platform::FormatC("%g\t", value);
  for (double v : theta.GetData()) platform::AppendFormatC(line, "%.4e\t", v);
  line += '\n';
  return AppendRecordTo(path, line);
}

void CEstimationController::ReadCalibParams(const std::string& path, double& best, CMathVector& theta) {
  // Both results are reset before the file is opened, so a failed open leaves the "none found"
  // answer and not the caller's old values.
  best = kNoValue;
  theta.Clear();
  platform::TextLineReader file;
  if (!file.Open(path)) return;
  std::string line;
  std::vector<std::string> tokens;
  while (file.ReadLine(line)) {
    line = Trim(line);
    if (line.empty()) continue;
    CNetworkElement::SplitBraceTokens(line, tokens);
    if (tokens.empty()) continue;
    const double v = platform::AtofC(tokens.front().c_str());
    // The strict comparison keeps the earliest of equal values: of lines with 5, 3 and 3 the
    // second wins. Written as a negation, it also passes over a value that is not a number.
    if (!(v < best)) continue;
    // A line with an element that is not a finite number is no vector a run can apply.
    std::vector<double> values;
    values.reserve(tokens.size() - 1);
    for (std::size_t i = 1; i < tokens.size(); ++i) values.push_back(platform::AtofC(tokens[i].c_str()));
    if (!std::all_of(values.begin(), values.end(), [](double x) { return std::isfinite(x); })) continue;
    // Taken over only once the elements have passed, so a rejected line with a low value does not
    // shut out a later, higher one.
    best = v;
    theta.AssignVector(values);
  }
}
