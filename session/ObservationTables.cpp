#include "session/ObservationTables.h"

#include "dtainput/DtaParams.h"
#include "dtainput/InputFileReader.h"
#include "dtainput/SurveillanceData.h"
#include "network/TrafficNetwork.h"
#include "session/DtaSet.h"

namespace {

// The run's OD interval in seconds; 0 without run parameters.
int IntervalSeconds(const CDtaSet& set) {
  const CDtaParams* params = set.GetParams();
  return params != nullptr ? params->OdInterval * 60 : 0;
}

// The entries of `from`, each keyed by [its start, its start + the OD interval].
void CopyByOdInterval(const CObservationTables::Map& from, int interval, CObservationTables::Map& to) {
  to.clear();
  for (const auto& [key, values] : from) {
    const std::time_t start = key.GetStartSeconds();
    to.emplace(CTimeInterval(start, start + interval), values);
  }
}

double ValueAt(const std::vector<double>& values, int k) {
  return k >= 0 && static_cast<std::size_t>(k) < values.size() ? values[static_cast<std::size_t>(k)] : 0.0;
}

}  // namespace

void CObservationTables::BuildObservationTables(CDtaSet& set, CRunFeedback* feedback) {
  CSurveillanceData* surveillance = set.GetSurveillanceData();
  if (surveillance == nullptr) return;
  for (const CReadResult& result : surveillance->ReadAll()) ReportReadProblems(feedback, result);
  if (Typed) return;
  const int interval = IntervalSeconds(set);
  CopyByOdInterval(surveillance->SensorFlows(), interval, EnteredSensorFlows);
  CopyByOdInterval(surveillance->Speeds(), interval, EnteredSpeeds);
}

bool CObservationTables::GetObservationPeriods(const CDtaSet& set, std::vector<CTimeInterval>& periods) {
  periods.clear();
  const int interval = IntervalSeconds(set);
  if (interval <= 0) return false;
  const std::time_t start = set.RunStart.value;
  const int n = static_cast<int>(set.RunLength) / interval;
  for (int k = 0; k < n; ++k)
    periods.emplace_back(start + static_cast<std::time_t>(k) * interval, start + static_cast<std::time_t>(k + 1) * interval);
  return true;
}

void CObservationTables::GetSensorObservations(CDtaSet& set, int k, std::vector<double>& flows,
                                               std::vector<double>& speeds) {
  flows.clear();
  speeds.clear();
  if (EnteredSensorFlows.empty()) BuildObservationTables(set);
  for (const auto& [interval, values] : EnteredSensorFlows) flows.push_back(ValueAt(values, k));
  for (const auto& [interval, values] : EnteredSpeeds) speeds.push_back(ValueAt(values, k));
}

void CObservationTables::SetSensorObservations(const CDtaSet& set, int k, const std::vector<double>& flows,
                                               const std::vector<double>& speeds) {
  std::vector<CTimeInterval> periods;
  if (flows.empty() || k < 0 || !GetObservationPeriods(set, periods)) return;
  const std::size_t sensors = static_cast<std::size_t>(set.Network().GetSensorCount());
  const std::size_t at = static_cast<std::size_t>(k);
  Typed = true;
  for (std::size_t i = 0; i < periods.size(); ++i) {
    std::vector<double>& flow = EnteredSensorFlows[periods[i]];
    std::vector<double>& speed = EnteredSpeeds[periods[i]];
    if (flow.size() < sensors) flow.resize(sensors, 0.0);
    if (speed.size() < sensors) speed.resize(sensors, 0.0);
    // A position beyond the sensors is outside the tables' layout.
    if (at < flow.size() && i < flows.size()) flow[at] = flows[i];
    if (at < speed.size() && i < speeds.size()) speed[at] = speeds[i];
  }
}

void CObservationTables::RenumberObservationData(const CDtaSet& set) {
  const CTrafficNetwork& network = set.Network();
  if (!network.HasSensorIdMap() || EnteredSensorFlows.empty()) return;
  const std::size_t sensors = static_cast<std::size_t>(network.GetSensorCount());
  // Each interval's values move into vectors of their own (one interval must not keep another's),
  // every value at its sensor's new id, however many the interval holds.
  const auto renumbered = [&](const std::vector<double>& values) {
    std::vector<double> moved(sensors, 0.0);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const int j = network.MapSensorId(static_cast<int>(i));
      // A deleted sensor's value goes; an id beyond the sensors is outside the layout.
      if (j >= 0 && static_cast<std::size_t>(j) < sensors) moved[static_cast<std::size_t>(j)] = values[i];
    }
    return moved;
  };
  for (auto& [interval, values] : EnteredSensorFlows) values = renumbered(values);
  for (auto& [interval, values] : EnteredSpeeds) values = renumbered(values);
}

CWriteResult CObservationTables::SaveObservationData(CDtaSet& set) {
  CSurveillanceData* surveillance = set.GetSurveillanceData();
  if (surveillance == nullptr) return {};
  RenumberObservationData(set);
  if (!EnteredSensorFlows.empty()) surveillance->SensorFlows() = EnteredSensorFlows;
  if (!EnteredSpeeds.empty()) surveillance->Speeds() = EnteredSpeeds;
  CWriteResult result = surveillance->WriteSensorFlows();
  MergeWriteResult(result, surveillance->WriteSpeeds());
  if (result.ok) Typed = false;
  return result;
}
