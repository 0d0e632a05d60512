#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/SimTime.h"
#include "netfiles/ReadResult.h"

// The run parameters of one document: working folders and input file names, the simulated period
// and the clock intervals of the supply simulation, default supply values, the bounds of the SPSA
// calibration, signal-control constants and the path-set parameters. Every DTA component keeps a
// plain pointer to the set and reads (some write) the fields directly; the document owns it.
//
// Folders are kept as the system stores paths (Windows style, see platform/Path.h) and without a
// trailing separator; a file name is joined to a folder with one backslash. Folder and file names are
// the file system's (UTF-8): the file's GBK names are converted as they are read, and back as they are
// written (dtainput/DtaParamFile.h); a name whose bytes read two ways is the one that names what
// exists (NameReadings).
class CDtaParams {
 public:
  // Every field at its default; the run period is 07:00:00 to 09:00:00 of today.
  CDtaParams();
  virtual ~CDtaParams() = default;

  // The folder of `path` (the text before its last separator) becomes the input, output and
  // temporary folder alike; an empty path changes nothing. Callers pass the network file's path.
  void SetDirectories(const std::string& path);
  // InputDirectory is the folder SetDirectories gave it (the network file's): dtaParam.dat then
  // names no input folder, so that a copy of the folder reads its own inputs.
  bool InputIsNetworkFolder() const { return !networkFolder_.empty() && InputDirectory == networkFolder_; }
  // The folder the last SetDirectories gave (the network file's); empty before any.
  const std::string& GetNetworkFolder() const { return networkFolder_; }

  // Where dtaParam.dat lies: beside the network file (the folder SetDirectories gave), whatever
  // input folder the file names; for a set never given one, in InputDirectory, or, while that is
  // empty too, in the folder "data" beside the running executable (joined by platform::JoinPath).
  // The name is matched without regard to letter case: an existing "dtaparam.dat" (or any other
  // spelling) is that file.
  std::string GetParamFilePath() const;
  // The network file's folder (SetDirectories); without one InputDirectory, or the executable's
  // "data" folder while InputDirectory is empty.
  std::string GetParamFolder() const;
  // Whether the file exists; the document writes the defaults when it does not.
  bool HasParamFile() const;

  // The run file `name` in the input, output or temporary folder (platform::JoinPath); empty while
  // that folder is not set. A run reads, writes and deletes nothing for an empty path: joined to an
  // empty folder the name would stand for a file in whatever folder the program runs in.
  std::string InputPath(std::string_view name) const;
  std::string OutputPath(std::string_view name) const;
  std::string TmpPath(std::string_view name) const;
  // While a run writes its outputs aside (session/RunOutputStage.h): the file each output is
  // written to instead, by the output's path as OutputPath and TmpPath give it, which then give the
  // file aside, so that every writer and reader of the run's own files meets the run's, and the
  // outputs stay as they are until the run has finished. Empty: none (the outputs themselves).
  void WriteAside(std::vector<std::pair<std::string, std::string>> aside) { aside_ = std::move(aside); }
  const std::vector<std::pair<std::string, std::string>>& WrittenAside() const { return aside_; }
  // What a run says when a folder it needs is not set: the folder's key and what is left undone,
  // "the output folder (OutputDirectory) is not set: est_flow.dat is not written".
  static std::string MissingFolderText(std::string_view key, std::string_view undone);

  // Reads dtaParam.dat into the fields; fields the file does not set keep their values, and so do
  // those after a lexical error. A folder the file gives relative ("output", "..\input") lies in
  // the folder the file was read from: the field holds it joined to that folder. IsLoaded becomes true when the grammar ran to its end (also when
  // it reported errors, also for a missing file: four missing sections). Problems are written to
  // stderr and returned. (The file is written by the owner of the files beside a network, in the
  // layout of FormatDtaParamFile or as an edit of the file: dtainput/DtaParamFile.h.)
  CReadResult Read();

  // Working folders and file names.
  std::string InputDirectory;   // every input file (dtaParam.dat lies beside the network file)
  std::string OutputDirectory;  // run outputs
  std::string TmpDirectory;     // temporary files (signal.txt of the signal optimisation)
  std::string InputFormat;      // not interpreted
  std::string NetworkFile = "network.dat";
  std::string HistODFile = "demand.dat";  // kept only: the demand loaders open fixed names
  std::string HistTTFile = "linktime.dat";
  std::string IncidentFile = "incident.dat";
  std::string BehParamFile = "BehavioralParameters.dat";
  std::string SocioEcoFile = "socioEco.dat";  // kept only
  std::string SensorsFile = "flow.dat";
  std::string SupplyParamFile = "supplyparam.dat";  // kept only

  // Default supply values (used if supplyparam.dat does not exist).
  double OutputCapacity = 0.55;        // vehicles per lane per second
  double FreeFlowSpeed = 27.4;         // m/s
  double JamDensity = 0.075;           // vehicles per lane per metre
  double SpeedDensityAlpha = 1.1;
  double SpeedDensityBeta = 1.5;
  double LoaderInputCapacity = 0.611;  // vehicles per second
  double LoaderOutputCapacity = 0.611;

  // Simulation period and intervals.
  int RunLength = 7200;        // s; set to stop - start when an animation is prepared
  int OdInterval = 15;         // min; one OD interval
  int HorizonLength = 30;      // min; the prediction window after each estimation interval
  int UpdateInterval = 20;     // s; one update step of the supply simulator
  int AdvanceInterval = 10;    // s; one advance step
  double SupplyEpsilon = 0.000001;

  // Calibration, estimation and run control.
  int MaxEstIter = 2;
  int MaxPredIter = 2;
  bool UseAmsModel = true;     // true: anisotropic mesoscopic step; false: segment-based step
  int MaxSPSAIter = 100;
  int SPSACalibrationPurpose = 1;  // one decimal digit per group: 1 OD, 2 route choice,
                                   // 3 speed-density, 4 capacities (134: three groups)
  double SPSAFuncScalar = 0.1;
  CSimTime StartSimulation;    // a clock time on today's date
  CSimTime StopSimulation;
  int PurposeOfRun = 0;
  int FrequencyOfInfoUpdate = 300;
  // The seed of every random stream of a run (departures, route choice, travellers, SPSA
  // perturbations, the order of crossings): the same seed and inputs give the same outputs. 0 (the
  // default, also for a file without the key): seeded from the clock, so that runs differ.
  int RandomSeed = 0;

  // Signal control.
  double LostTimePerPhase = 4.0;  // s
  double AllRedTime = 1.0;        // s
  double YellowChange = 4.0;      // s
  double RandDelayDiscount = 0.25;
  double CapacityUpdate = 300.0;  // s
  double CriterionQueueRatio = 0.15;

  // Path topology and route choice.
  double Beta1 = -0.01;
  double Beta2 = 0.5;
  double Beta3 = -5.0;
  double DLimOfOD = 0.5;   // bounds of the SPSA calibration, as multipliers
  double ULimOfOD = 2.5;
  double DLimOfBeh = 0.5;
  double ULimOfBeh = 1.5;
  double DLimOfKV = 0.5;
  double ULimOfKV = 1.5;
  double DLimOfCap = 0.5;
  double ULimOfCap = 1.5;
  int RandomIterNum = 2;             // rounds of random link-cost perturbation
  double RandomDisturbanceAmp = 3.0;
  double MaxLenScalarOfPath = 1.6;   // a path joins the set up to this multiple of the least cost
  bool AllowEnrouteChoice = false;

  // State without a key in the file.
  bool EliminateLinks = false;  // copied from the user preference after every read
  bool IsLoaded = false;        // the file was read to its end

  // The text the file gets for the [Files] key of `field` (FormatDtaParamFile, EditDtaParamText):
  // the field, or, while the field still holds what Read made of a folder the file gave relative,
  // the folder as the file gave it, so that the folder of runs can be moved or copied whole.
  const std::string& GetFileKeyText(std::string CDtaParams::*field) const;

  // ---- the two readings of a name ----
  // The file is GBK text, but not every name in it was written so: an earlier version wrote the
  // folders chosen in 系统参数设置 in UTF-8, an editor may save the file in UTF-8, and a folder
  // unpacked from a Windows archive may have the GBK bytes themselves as its name on the disk. A
  // name's bytes that read as GBK text and otherwise too (UTF-8 that decodes as other Chinese
  // characters: "输入" as "杈撳叆"; GBK bytes as the disk's own name) have two readings: the GBK one
  // (converted to the file system's name) and the bytes as they stand. Read takes the first that
  // names what exists, the GBK one first: a folder (InputDirectory, OutputDirectory, TmpDirectory,
  // resolved as the field is), a file in the input folder (NetworkFile in the network's folder);
  // where neither does, the GBK one.
  //
  // Where both readings name what exists (an earlier version made the folder "杈撳嚭" from the
  // UTF-8 "输出" it had written, and "输出" still holds older outputs), the GBK one is taken unless
  // the user chose (ChooseReadings): the bytes alone cannot tell which is meant.
  struct NameReadings {
    std::string CDtaParams::*field = nullptr;
    std::string asGbk;         // the GBK reading, as the field would hold it
    std::string asWritten;     // the bytes as they stand, as the field would hold them
    bool tookWritten = false;  // the field holds asWritten
    std::string fileText;      // the value's bytes in the file
    bool bothExist = false;    // each reading names what exists
    bool chosen = false;       // bothExist, and the reading taken is the one the user chose
  };
  // The user's word on a name whose readings both name what exists: the key, the name's bytes in the
  // file, and whether it stands for the bytes as written (else the GBK reading).
  struct ReadingChoice {
    std::string CDtaParams::*field = nullptr;
    std::string fileText;
    bool written = false;
  };
  // From the next Read on, a name of these bytes whose readings both name what exists takes the
  // reading chosen (NameReadings::chosen).
  void ChooseReadings(std::vector<ReadingChoice> choices) { choices_ = std::move(choices); }
  const std::vector<ReadingChoice>& GetReadingChoices() const { return choices_; }
  // The readings of the name `field` holds, while it holds what Read made of a name with two;
  // null otherwise.
  const NameReadings* GetNameReadings(std::string CDtaParams::*field) const;
  // Whether the file holds the name of `field` otherwise than its writers write it: read as it was
  // written (UTF-8) where GBK has it in other bytes. The next writer of the file writes it in GBK
  // (ChangedDtaParamKeys names its key).
  bool IsNameRecoded(std::string CDtaParams::*field) const;
  // The reader's: the [Files] key of `field` as the file gives it (its bytes). The field takes the
  // GBK reading at once (platform::NameFromGbk: bytes that are no GBK stay as they are); Read
  // settles the reading once the whole file is read.
  void TakeFileKey(std::string CDtaParams::*field, const std::string& bytes);

 private:
  // A folder the file gave relative: the text as written and the folder Read made of it.
  struct RelativeFolder {
    std::string CDtaParams::*field;
    std::string written;
    std::string resolved;
  };
  // Once the file is read: each name it gave in the reading that names what exists, folders the
  // file gave relative made absolute from `base` (the folders first: the files lie in the input
  // folder).
  void SettleFileNames(const CDtaParams& before, const std::string& base);
  // The user's word on `field` where the file gives it as `bytes`; null for none.
  const ReadingChoice* FindChoice(std::string CDtaParams::*field, const std::string& bytes) const;
  std::vector<RelativeFolder> relativeFolders_;
  std::vector<NameReadings> nameReadings_;
  std::vector<ReadingChoice> choices_;
  // The [Files] keys the read under way gave, each with its bytes, in the file's order.
  std::vector<std::pair<std::string CDtaParams::*, std::string>> keysRead_;
  std::string networkFolder_;  // the folder the last SetDirectories gave
  std::vector<std::pair<std::string, std::string>> aside_;  // output, the file written in its place
  std::string Aside(std::string path) const;
};

// The run parameters as a run of the network file at `networkPath` finds them: its folder, then
// what its dtaParam.dat says, a name whose readings both name a folder as `choices` say
// (CDtaParams::ChooseReadings). A read the system refused memory throws std::bad_alloc.
CDtaParams RunParamsOf(const std::string& networkPath, std::vector<CDtaParams::ReadingChoice> choices = {});

// True when the calibration purpose `purpose` has the decimal digit `group` (1 to 4).
bool CalibratesGroup(int purpose, int group);
