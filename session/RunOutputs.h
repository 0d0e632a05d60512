#pragma once

#include <string>
#include <string_view>
#include <vector>


class CDtaParams;

// Which files each task of the DTA set writes or deletes, which it reads as observed data, and which
// inputs tell a project's folder: the run checks refuse a task whose outputs would land on its
// observations, or in another project's folder (session/RunChecks.h). The tasks write these files
// aside and put them in place, and do without the earlier outputs, by these lists
// (session/RunOutputStage.h); a writer that gains a file adds it here.
namespace session {

// The outputs of earlier runs that the estimation and SPSA tasks (codes 3, 4, 5, 8, 9) do without:
// once such a task has finished, those of the output folder it did not write again are gone.
extern const char* const kEarlierRunOutputs[18];
// The files of the output runs in the output folder: code 6 (the own layout; loadedOD.dat besides,
// which each run creates anew with its header) and code 7 (Matlab's).
extern const char* const kOwnLayoutOutputs[3];
extern const char* const kMatlabLayoutOutputs[5];

// Where an output goes, which says how the user keeps it off an input.
enum class OutputPlace {
  kOutputFolder,  // OutputDirectory
  kTmpFolder,     // TmpDirectory
  kBesideInput,   // the folder of an input file (flow_Matlab.dat, speed_Matlab.dat)
};

struct CRunOutput {
  std::string path;
  bool deletedAtStart = false;  // an earlier run's, which the task does without (otherwise written)
  OutputPlace place = OutputPlace::kOutputFolder;
  // The run adds its records to what earlier runs left (est_packets.dat) instead of writing it anew.
  bool addedTo = false;
};

// Every file task `code` writes or deletes, for the folders of `params` (none for codes outside
// 3..9 and the animation, which write nothing; nothing in a folder that is not set). A file may be
// listed twice: as an earlier run's and as one the task writes. The run writes them aside and puts
// them in place together once it has finished (session/RunOutputStage.h).
std::vector<CRunOutput> RunOutputFiles(const CDtaParams& params, int code);
// The names of every file some task writes or deletes, wherever it lies (the output, temporary
// and input folders), each once.
std::vector<std::string> RunOutputNames();

struct CObservationInput {
  std::string path;
  const char* kind;  // GBK: what it holds ("检测器流量" ...)
};

// The files a run reads as observed data: the sensor flows (SensorsFile), the lane-group flows
// (est_lg_flow.dat), the speeds (speed.dat) and the incidents (IncidentFile) of the input folder.
std::vector<CObservationInput> ObservationInputFiles(const CDtaParams& params);

struct CNetworkFile {
  std::string path;
  const char* kind;  // GBK: what it is ("路网文件", "路网的信号配时文件" ...)
};

// A file of a project's input folder that no run ever writes into an output or temporary folder.
// One in such a folder (other than the run's input folder and the network file's folder, which are
// the run's own) says the folder is a project's: a run writing there would overwrite its inputs
// (task 6 writes flow.dat and speed.dat), or leave its outputs among them.
struct CProjectInput {
  std::string name;     // as the run names it; a folder holding it in another letter case holds it
  std::string kind;     // GBK: what it is ("运行参数文件", "OD需求文件" ...)
  std::string ownPath;  // where this run reads its own (the input folder); empty when not set
};

// The project inputs, in the order a refusal names the first a folder holds: dtaParam.dat, the
// files the load reads under fixed names, and the names the run parameters give (HistTTFile,
// BehParamFile, IncidentFile, SensorsFile), each after its default. A name some task writes into an
// output or temporary folder (flow.dat, speed.dat, est_lg_flow.dat, signal.txt ...) is left out,
// whatever the parameters say.
std::vector<CProjectInput> ProjectInputFiles(const CDtaParams& params);

// The network's own files, which only a save writes: the network file `networkPath`, the
// signal.txt beside it and GradeLengthPCE.dat, beside it and in the input folder (where the run
// reads it). None beside a network never saved.
std::vector<CNetworkFile> NetworkOwnFiles(const CDtaParams& params, const std::string& networkPath);

// Whether task `code` does without whatever stands at `output` as it begins, as it does without
// every earlier output: the estimation and SPSA tasks' earlier outputs (deletedAtStart), the output
// runs' own files, the SPSA logs of the temporary folder. A symbolic link there is removed at the
// start, itself, never what it leads to; a file the run finishes replaces (or, one it does not
// write, removes) once the run has finished, and stays as it is when the run does not finish.
// Nothing outside the project changes, so such an output is not asked about.
bool RemovedAtStart(const CRunOutput& output, int code);

// An output a task removes at its start that is, as the task begins, a symbolic link to a file out
// of what the project reaches: the run removes the link and leaves that file as it is. Its line
// says so (OutputLinkNotes).
struct COutputLink {
  std::string path;    // as the run names it
  std::string target;  // the file the link leads to, absolute
};
// What became of the links (GBK, one text per outcome, naming each "link -> file"): replaced by the
// run's own file, or removed with the earlier outputs; nothing for a link the run left as it was.
std::vector<std::string> OutputLinkNotes(const std::vector<COutputLink>& links);

// Whether a file's name is `wanted` as the file system of the runs' folders takes names: in any case.
bool IsNamedIgnoringCase(std::string_view name, std::string_view wanted);

}  // namespace session
