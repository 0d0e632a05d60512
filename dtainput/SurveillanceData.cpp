#include "dtainput/SurveillanceData.h"

#include "CIncidentFileLexer.hpp"
#include "CIncidentFileParser.hpp"
#include "dtainput/InputFileReader.h"

namespace {

long SecondsOfDay(std::time_t t) { return CSimTime(t).GetSecondsOfDay(); }

}  // namespace

CSurveillanceData::CSurveillanceData() = default;
CSurveillanceData::~CSurveillanceData() = default;

void CSurveillanceData::SetFilePaths(const std::string& sensorFlows, const std::string& laneGroupFlows,
                                     const std::string& speeds, const std::string& incidents) {
  sensorFlowPath_ = sensorFlows;
  laneGroupFlowPath_ = laneGroupFlows;
  speedPath_ = speeds;
  incidentPath_ = incidents;
}

void CSurveillanceData::SetTimeOffset(int secondsOfDay) {
  runStart_ = CSimTime();
  runStart_.value += secondsOfDay;
}

CReadResult CSurveillanceData::ReadSensorFlows(std::time_t windowStart, std::time_t, bool readAll) {
  return ReadObservationFile(sensorFlowPath_, ObservationValue::WholeCount, SecondsOfDay(windowStart), readAll,
                             sensorFlows_, sensorFlowIndex_);
}

CReadResult CSurveillanceData::ReadLaneGroupFlows(std::time_t windowStart, std::time_t, bool readAll) {
  return ReadObservationFile(laneGroupFlowPath_, ObservationValue::WholeCount, SecondsOfDay(windowStart), readAll,
                             laneGroupFlows_, laneGroupFlowIndex_);
}

CReadResult CSurveillanceData::ReadSpeeds(std::time_t windowStart, std::time_t, bool readAll) {
  return ReadObservationFile(speedPath_, ObservationValue::Real, SecondsOfDay(windowStart), readAll, speeds_,
                             speedIndex_);
}

void CSurveillanceData::ClearObservations() {
  sensorFlows_.clear();
  laneGroupFlows_.clear();
  speeds_.clear();
}

std::array<CReadResult, 3> CSurveillanceData::ReadAll() {
  ClearObservations();
  return {ReadSensorFlows(0, 0, true), ReadLaneGroupFlows(0, 0, true), ReadSpeeds(0, 0, true)};
}

CReadResult CSurveillanceData::ReadIncidents(const std::string& path) {
  return ReadInputFile<CIncidentFileLexer, CIncidentFileParser>(path, [&](CIncidentFileParser& p) {
    p.SetTarget(this);
    p.ParseIncidentFile();
  });
}

std::unique_ptr<CValueIterator> CSurveillanceData::Lookup(CObservationMap& map, const CTimeInterval& window) {
  if (map.empty()) return nullptr;
  const std::time_t start = window.GetStartSeconds();
  const std::vector<double>& values = map[CTimeInterval(start, start)];
  if (values.empty()) return nullptr;
  return std::make_unique<CValueIterator>(values);
}

std::unique_ptr<CValueIterator> CSurveillanceData::GetMeasuredFlows(const CTimeInterval& window) {
  return Lookup(sensorFlows_, window);
}

std::unique_ptr<CValueIterator> CSurveillanceData::GetMeasuredSpeeds(const CTimeInterval& window) {
  return Lookup(speeds_, window);
}

void CSurveillanceData::GetLaneGroupFlows(const CTimeInterval& interval, const std::vector<int>& positions,
                                          std::vector<double>& flows) {
  flows.clear();
  if (positions.empty()) return;
  if (laneGroupFlows_.empty()) ReadLaneGroupFlows(0, 0, true);
  if (laneGroupFlows_.empty()) return;
  auto entry = laneGroupFlows_.find(interval);
  if (entry == laneGroupFlows_.end()) entry = laneGroupFlows_.begin();
  const std::vector<double>& values = entry->second;
  for (int position : positions) {
    if (position >= 0 && static_cast<std::size_t>(position) < values.size()) flows.push_back(values[position]);
  }
}

CWriteResult CSurveillanceData::WriteSensorFlows() {
  CWriteResult result = WriteObservationFile(sensorFlowPath_, ObservationValue::WholeCount, sensorFlows_);
  sensorFlowIndex_.Clear();
  return result;
}

CWriteResult CSurveillanceData::WriteSpeeds() {
  CWriteResult result = WriteObservationFile(speedPath_, ObservationValue::Real, speeds_);
  speedIndex_.Clear();
  return result;
}

CWriteResult CSurveillanceData::WriteMatlabFlows() const {
  return WriteMatlabRows(GbkSiblingPath(sensorFlowPath_, "flow_Matlab.dat"), sensorFlows_);
}

CWriteResult CSurveillanceData::WriteMatlabSpeeds() const {
  return WriteMatlabRows(GbkSiblingPath(speedPath_, "speed_Matlab.dat"), speeds_);
}
