#include "session/RunOutputs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "dtainput/DtaParams.h"
#include "dtainput/ObservationFile.h"
#include "estimation/SpsaIteration.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "session/ProjectFolders.h"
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

  void Output(const char* name, bool deleted = false) {
    Add(params_.OutputPath(name), deleted, OutputPlace::kOutputFolder);
    // The packet blocks of every run in the folder, one after another.
    if (!deleted && std::string_view(name) == "est_packets.dat" && !files.empty()) files.back().addedTo = true;
  }
  void Tmp(const char* name) { Add(params_.TmpPath(name), false, OutputPlace::kTmpFolder); }
  void Beside(const std::string& input, const char* name) {
    Add(SiblingPath(input, name), false, OutputPlace::kBesideInput);
  }

  std::vector<CRunOutput> files;

 private:
  void Add(std::string path, bool deleted, OutputPlace place) {
    if (!path.empty()) files.push_back({std::move(path), deleted, place, false});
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

namespace {

// The inputs a run reads from its input folder that no task ever writes into an output or a
// temporary folder: saves, the run parameters' dialog and the input editors write them into the
// input folder, and the load writes paths.dat and linktime.dat there when they are missing; a run
// writes none of them anywhere else. Inputs that carry an output's name (flow.dat, speed.dat,
// est_lg_flow.dat, Est_demand.dat, signal.txt) are not here: a folder of outputs holds them too.
// Keys of the run parameters that the load never opens (HistODFile, SocioEcoFile, SupplyParamFile)
// name nothing here either.
struct ProjectInputRow {
  const char* name;              // the file the load opens by this name; null: only the key's
  std::string CDtaParams::*key;  // the run parameters' name for it; null: a fixed name
  const char* kind;              // UTF-8
};

const ProjectInputRow kProjectInputs[] = {
    {"dtaParam.dat", nullptr, "运行参数文件"},
    {"demand.dat", nullptr, "OD需求文件"},
    {"truck_demand.dat", nullptr, "货车OD需求文件"},
    {"varcov.dat", nullptr, "方差文件"},
    {"fmatrix.dat", nullptr, "OD转移矩阵文件"},
    {"GradeLengthPCE.dat", nullptr, "坡度/坡长PCE系数文件"},
    {"socioeco.dat", nullptr, "出行者分类文件"},
    {"paths.dat", nullptr, "路径集文件"},
    {"linktime.dat", &CDtaParams::HistTTFile, "历史行程时间文件"},
    {"BehavioralParameters.dat", &CDtaParams::BehParamFile, "行为参数文件"},
    {"incident.dat", &CDtaParams::IncidentFile, "交通事件文件"},
    {nullptr, &CDtaParams::SensorsFile, "检测器流量文件"},
};

// The names of every file some task writes or deletes in the output or the temporary folder.
std::vector<std::string> RunFolderOutputNames(const CDtaParams& params) {
  CDtaParams probe = params;
  probe.OutputDirectory = probe.TmpDirectory = "run";
  std::vector<std::string> names;
  for (int code = kTaskHistoricalAnimation; code <= kTaskAreaSignalOptimisation; ++code)
    for (const CRunOutput& output : RunOutputFiles(probe, code))
      if (output.place != OutputPlace::kBesideInput) names.push_back(platform::FileNameOf(output.path));
  return names;
}

}  // namespace

std::vector<std::string> RunOutputNames() {
  CDtaParams probe;
  probe.InputDirectory = probe.OutputDirectory = probe.TmpDirectory = "run";
  std::vector<std::string> names;
  for (int code = kTaskHistoricalAnimation; code <= kTaskAreaSignalOptimisation; ++code)
    for (const CRunOutput& output : RunOutputFiles(probe, code))
      if (std::string name = platform::FileNameOf(output.path); std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(std::move(name));
  return names;
}

std::vector<CProjectInput> ProjectInputFiles(const CDtaParams& params) {
  const std::vector<std::string> written = RunFolderOutputNames(params);
  std::vector<CProjectInput> inputs;
  const auto add = [&](const std::string& name, const char* kind, const std::string& ownPath) {
    if (name.empty()) return;
    const auto named = [&](const std::string& other) { return IsNamedIgnoringCase(other, name); };
    if (std::any_of(written.begin(), written.end(), named)) return;
    for (const CProjectInput& input : inputs)
      if (IsNamedIgnoringCase(input.name, name)) return;
    inputs.push_back({name, platform::Utf8ToGbk(kind), ownPath});
  };
  for (const ProjectInputRow& row : kProjectInputs) {
    if (row.name != nullptr) add(row.name, row.kind, params.InputPath(row.name));
    if (row.key == nullptr) continue;
    // A name given with a folder ("data/counts.dat") is looked for by its own name.
    const std::string& given = params.*row.key;
    add(platform::FileNameOf(given), row.kind, params.InputPath(given));
  }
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

bool RemovedAtStart(const CRunOutput& output, int code) {
  if (output.deletedAtStart) return true;
  const std::string name = platform::FileNameOf(output.path);
  const auto among = [&name](const auto& names) {
    return std::any_of(std::begin(names), std::end(names), [&name](const char* n) { return name == n; });
  };
  if (output.place == OutputPlace::kOutputFolder) {
    if (code == kTaskSimulationOutput) return among(kOwnLayoutOutputs);
    if (code == kTaskMatlabOutput) return among(kMatlabLayoutOutputs);
    return false;
  }
  if (output.place != OutputPlace::kTmpFolder) return false;
  // The SPSA logs (spsa_run::RemoveEarlierLogs); the area optimisation's signal.txt is rewritten.
  const char* const logs[] = {spsa_run::kFuncEvalFile, spsa_run::kFuncValFile, spsa_run::kCalibParamsFile};
  const char* const calibration[] = {spsa_run::kOdFile, spsa_run::kFlowFile, spsa_run::kSpeedFile};
  if (code == kTaskSpsaCalibration) return among(logs) || among(calibration);
  if (code == kTaskAreaSignalOptimisation) return among(logs);
  return false;
}

std::vector<std::string> OutputLinkNotes(const std::vector<COutputLink>& links) {
  namespace fs = std::filesystem;
  // "link -> file" of each link, by what became of it.
  std::string replaced;
  std::string removed;
  for (const COutputLink& link : links) {
    std::error_code error;
    // A link still in place: the run did not get to it.
    if (fs::is_symlink(platform::ToLocalPath(link.path), error)) continue;
    std::string& list = platform::FileExists(link.path) ? replaced : removed;
    list += (list.empty() ? "" : ", ") + platform::PathText(link.path) + " -> " + platform::NameText(link.target);
  }
  std::vector<std::string> notes;
  const auto add = [&](const std::string& list, const char* what) {
    if (!list.empty()) notes.push_back(platform::Utf8ToGbk(what) + list);
  };
  add(replaced, "这些输出文件原是指向本路网文件夹以外的符号链接, 已换成本次运行写出的普通文件, 链接所指的文件保持原样: ");
  add(removed, "这些输出文件原是指向本路网文件夹以外的符号链接, 已随以前的输出一起删除, 链接所指的文件保持原样: ");
  return notes;
}

bool IsNamedIgnoringCase(std::string_view name, std::string_view wanted) {
  return name.size() == wanted.size() && std::equal(name.begin(), name.end(), wanted.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace session
