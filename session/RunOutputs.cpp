#include "session/RunOutputs.h"

#include "dtainput/DtaParams.h"
#include "dtainput/ObservationFile.h"
#include "estimation/SpsaIteration.h"
#include "platform/Path.h"
#include "session/TaskResult.h"

namespace session {

const char* const kEarlierRunOutputs[18] = {
    "Matlab_est_od.dat", "est_flow.dat",     "est_lg_flow.dat",  "est_speed.dat",     "est_density.dat",
    "est_queuelen.dat",  "est_impedance.dat", "pre_flow.dat",     "pre_speed.dat",     "pre_density.dat",
    "pre_queuelen.dat",  "pre_impedance.dat", "SPSA_funcEval.dat", "SPSA_funcVal.dat", "SPSA_od.dat",
    "SPSA_flow.dat",     "SPSA_speed.dat",   "tmpCalibParams.dat"};

const char* const kOwnLayoutOutputs[3] = {"flow.dat", "lgFlow.dat", "speed.dat"};

const char* const kMatlabLayoutOutputs[5] = {"Matlab_flow.dat", "Matlab_lgFlow.dat", "Matlab_speed.dat",
                                             "Matlab_density.dat", "Matlab_loadedOD.dat"};

namespace {

// The files of one estimation window (est_*) and of one prediction (pre_*), in the output folder.
constexpr const char* kEstimationFiles[] = {"est_packets.dat", "Matlab_est_od.dat", "est_flow.dat",
                                            "est_lg_flow.dat", "est_speed.dat",     "est_density.dat",
                                            "est_queuelen.dat", "est_impedance.dat", "Est_demand.dat"};
constexpr const char* kPredictionFiles[] = {"pre_flow.dat", "pre_speed.dat", "pre_density.dat", "pre_queuelen.dat",
                                            "pre_impedance.dat"};

class COutputList {
 public:
  explicit COutputList(const CDtaParams& params) : params_(params) {}

  void Output(const char* name, bool deleted = false) { Add(params_.OutputPath(name), deleted, OutputPlace::kOutputFolder); }
  void Tmp(const char* name) { Add(params_.TmpPath(name), false, OutputPlace::kTmpFolder); }
  void Beside(const std::string& input, const char* name) {
    Add(GbkSiblingPath(input, name), false, OutputPlace::kBesideInput);
  }

  std::vector<CRunOutput> files;

 private:
  void Add(std::string path, bool deleted, OutputPlace place) {
    if (!path.empty()) files.push_back({std::move(path), deleted, place});
  }
  const CDtaParams& params_;
};

}  // namespace

std::vector<CRunOutput> RunOutputFiles(const CDtaParams& params, int code) {
  COutputList list(params);
  const bool estimation = code == kTaskRlsCalibration || code == kTaskEstimationPrediction || code == kTaskEstimationOnline;
  const bool spsa = code == kTaskSpsaCalibration || code == kTaskAreaSignalOptimisation;
  if (estimation || spsa)
    for (const char* name : kEarlierRunOutputs) list.Output(name, true);
  if (estimation) {
    for (const char* name : kEstimationFiles) list.Output(name);
    // Rewritten whole at every window beside the observation files they repeat.
    list.Beside(params.InputPath(params.SensorsFile), "flow_Matlab.dat");
    list.Beside(params.InputPath("speed.dat"), "speed_Matlab.dat");
  }
  if (code == kTaskEstimationPrediction || code == kTaskEstimationOnline)
    for (const char* name : kPredictionFiles) list.Output(name);
  if (spsa) {
    for (const char* name : {spsa_run::kFuncEvalFile, spsa_run::kFuncValFile, spsa_run::kCalibParamsFile}) list.Tmp(name);
  }
  if (code == kTaskSpsaCalibration) {
    for (const char* name : {spsa_run::kOdFile, spsa_run::kFlowFile, spsa_run::kSpeedFile}) list.Tmp(name);
    list.Output("Est_demand_SPSA.dat");
  }
  if (code == kTaskAreaSignalOptimisation) list.Tmp(spsa_run::kSignalFile);
  if (code == kTaskSimulationOutput) {
    for (const char* name : kOwnLayoutOutputs) list.Output(name);
    list.Output("loadedOD.dat");
  }
  if (code == kTaskMatlabOutput)
    for (const char* name : kMatlabLayoutOutputs) list.Output(name);
  return std::move(list.files);
}

std::vector<CObservationInput> ObservationInputFiles(const CDtaParams& params) {
  std::vector<CObservationInput> inputs;
  const auto add = [&](const std::string& name, const char* kind) {
    if (!params.InputDirectory.empty()) inputs.push_back({params.InputPath(name), kind});
  };
  // 检测器流量
  add(params.SensorsFile, "\xBC\xEC\xB2\xE2\xC6\xF7\xC1\xF7\xC1\xBF");
  // 车道组流量
  add("est_lg_flow.dat", "\xB3\xB5\xB5\xC0\xD7\xE9\xC1\xF7\xC1\xBF");
  // 速度
  add("speed.dat", "\xCB\xD9\xB6\xC8");
  // 交通事件
  add(params.IncidentFile, "\xBD\xBB\xCD\xA8\xCA\xC2\xBC\xFE");
  return inputs;
}

std::vector<CNetworkFile> NetworkOwnFiles(const CDtaParams& params, const std::string& networkPath) {
  // 路网文件, 路网的信号配时文件, 路网的坡度/坡长PCE系数文件
  const char* const network = "\xC2\xB7\xCD\xF8\xCE\xC4\xBC\xFE";
  const char* const signals = "\xC2\xB7\xCD\xF8\xB5\xC4\xD0\xC5\xBA\xC5\xC5\xE4\xCA\xB1\xCE\xC4\xBC\xFE";
  const char* const pce =
      "\xC2\xB7\xCD\xF8\xB5\xC4\xC6\xC2\xB6\xC8/\xC6\xC2\xB3\xA4PCE\xCF\xB5\xCA\xFD\xCE\xC4\xBC\xFE";
  std::vector<CNetworkFile> files;
  if (!networkPath.empty()) {
    files.push_back({networkPath, network});
    files.push_back({platform::PathBeside(networkPath, "signal.txt"), signals});
    files.push_back({platform::PathBeside(networkPath, "GradeLengthPCE.dat"), pce});
  }
  if (!params.InputDirectory.empty()) files.push_back({params.InputPath("GradeLengthPCE.dat"), pce});
  return files;
}

}  // namespace session
