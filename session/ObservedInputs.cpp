#include "session/ObservedInputs.h"

#include "dtainput/DtaParams.h"
#include "dtainput/SurveillanceData.h"
#include "network/TrafficNetwork.h"
#include "session/SensorInputFiles.h"

namespace session {

CObservedInputs::CObservedInputs() : params_(std::make_unique<CDtaParams>()) {}

CObservedInputs::~CObservedInputs() = default;

std::vector<CReadResult> CObservedInputs::Read(const std::string& networkPath, const CTrafficNetwork& network) {
  std::vector<CReadResult> found;
  params_ = std::make_unique<CDtaParams>();
  files_ = std::make_unique<CSurveillanceData>();
  observed_ = {};
  // The folders and times as a run takes them (CDtaSet::LoadDtaInputs, ApplyRunParameters), but a
  // folder without dtaParam.dat keeps its defaults in memory: nothing is written to show them.
  params_->SetDirectories(networkPath);
  if (params_->HasParamFile()) found.push_back(params_->Read());
  const CSimTime start = params_->StartSimulation;
  const unsigned runSeconds =
      static_cast<unsigned>(params_->StopSimulation.GetSecondsOfDay() - params_->StartSimulation.GetSecondsOfDay());
  files_->SetFilePaths(InputPathOf(*params_, PositionalInput::kSensorFlows),
                       InputPathOf(*params_, PositionalInput::kLaneGroupFlows),
                       InputPathOf(*params_, PositionalInput::kSpeeds), params_->InputPath(params_->IncidentFile));
  files_->SetNetwork(&network);
  files_->SetTimeOffset(start.GetSecondsOfDay());
  found.push_back(files_->ReadSensorFlows(0, 0, true));
  found.push_back(files_->ReadSpeeds(0, 0, true));
  observed_.periods = CObservationTables::PeriodsOf(start, runSeconds, params_->OdInterval * 60);
  observed_.files = files_.get();
  return found;
}

}  // namespace session
