#include "session/ObservedInputs.h"

#include "dtainput/DtaParams.h"
#include "dtainput/SurveillanceData.h"
#include "network/TrafficNetwork.h"
#include "session/SensorInputFiles.h"

namespace session {

CObservedInputs::CObservedInputs() = default;

CObservedInputs::~CObservedInputs() = default;

std::vector<CReadResult> CObservedInputs::Read(const std::string& networkPath, const CTrafficNetwork& network) {
  std::vector<CReadResult> found;
  files_ = std::make_unique<CSurveillanceData>();
  observed_ = {};
  // The folders and times as a run takes them (CDtaSet::LoadDtaInputs, ApplyRunParameters), but a
  // folder without dtaParam.dat keeps its defaults in memory: nothing is written to show them.
  CDtaParams params;
  params.SetDirectories(networkPath);
  if (params.HasParamFile()) found.push_back(params.Read());
  const CSimTime start = params.StartSimulation;
  const unsigned runSeconds =
      static_cast<unsigned>(params.StopSimulation.GetSecondsOfDay() - params.StartSimulation.GetSecondsOfDay());
  files_->SetFilePaths(InputPathOf(params, PositionalInput::kSensorFlows),
                       InputPathOf(params, PositionalInput::kLaneGroupFlows),
                       InputPathOf(params, PositionalInput::kSpeeds), params.InputPath(params.IncidentFile));
  files_->SetNetwork(&network);
  files_->SetTimeOffset(start.GetSecondsOfDay());
  found.push_back(files_->ReadSensorFlows(0, 0, true));
  found.push_back(files_->ReadSpeeds(0, 0, true));
  observed_.periods = CObservationTables::PeriodsOf(start, runSeconds, params.OdInterval * 60);
  observed_.files = files_.get();
  return found;
}

}  // namespace session
