#pragma once

// The session layer: one DTA set over the document's network, and the tasks that run on it.
//
// Ownership. The document owns the road network and one CDtaSet for its whole life. The set owns
// the run parameters and the 21 components of the DTA engine (created together, wired together,
// deleted together: CreateDtaObjects / ReleaseDtaObjects); components keep plain pointers to each
// other and to the network and never delete one another. The set never owns the network. What the
// document edits between runs and the runs read (the network path, the observation tables, the
// area signal settings, the seed) lives beside the components and survives every rebuild.
//
// Threads. A task owns its DTA set and the network until it ends: while a task function of
// session/EstimationTasks.h or session/SimulationTasks.h runs on the worker thread, nothing else
// may read or write the set, its components or the network (the document disables editing and the
// view skips the DTA layers). The one object the task and the GUI thread share is the run
// feedback (core/RunFeedback.h): progress, cancel, stage text and messages go through it, and it
// outlives every rebuild of the set. A task reports what the document must do afterwards on the
// GUI thread (mark itself modified, set up the time line, show a message) in its CTaskResult; no
// task function touches a widget or the user settings.
//
// Runs are checked before they touch a file (session/RunChecks.h): a refused run leaves the set
// released (DtaPrepared false) and runs nothing.
//
// Randomness. One seed covers the set: every random stream of the components is seeded from it
// when the inputs are loaded. It is the seed given to the set (SetSeed), else dtaParam.dat's
// RandomSeed, else (RandomSeed 0) the clock's second; GetLastSeed tells which, so a run can be
// repeated exactly.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/SimClock.h"
#include "core/SimTime.h"
#include "core/TimeInterval.h"
#include "session/FolderReadings.h"
#include "session/ObservationTables.h"
#include "session/ProjectFiles.h"
#include "session/RunChecks.h"
#include "session/RunOutputStage.h"
#include "session/RunOutputs.h"

class CAssignmentMapBuilder;
class CAssignmentMatrixBuilder;
class CBehaviorModel;
class CDtaParams;
class CEstimationController;
class CLinkTimeTable;
class CLoadedOdCounter;
class CMoeManager;
class CMoeStore;
class COdDemand;
class COdEstimator;
class COdIntervalTable;
class CPacketGenerator;
class CPacketStore;
class CPathTable;
class CPredictionController;
class CRealTimeManager;
class CRoutingGraph;
class CRunFeedback;
class CSocioEconomicData;
class CSupplySimulator;
class CSurveillanceData;
class CTrafficNetwork;
class CWebsterTiming;

class CDtaSet {
 public:
  static constexpr int kComponentCount = 21;

  explicit CDtaSet(CTrafficNetwork& network);
  ~CDtaSet();
  CDtaSet(const CDtaSet&) = delete;
  CDtaSet& operator=(const CDtaSet&) = delete;

  CTrafficNetwork& Network() const { return network_; }

  // ---- the set's life ----
  // Deletes the old set, then creates the parameters (defaults) and the 21 components in slot
  // order. Nothing is wired or read.
  void CreateDtaObjects();
  // Empties and deletes the parameters and every component; DtaPrepared becomes false. Harmless
  // without a set.
  void ReleaseDtaObjects();
  bool HasDtaObjects() const { return params_ != nullptr; }
  // An edit of the network the simulation does not follow (anything but its own incidents, splits
  // and merges): the simulator's components, built from the network as it was, point at elements
  // the edit may remove or rebuild. They go, with the incidents and the traffic on them; the
  // simulator's run mode is back to estimation and GetSimulation gives null until the set is
  // created again. The rest of the set (parameters, paths, demand) stays. Harmless without a set.
  void ReleaseSimulation();
  // Wires the components to each other and to the network and reads dtaParam.dat (the defaults
  // written first when it is missing), the demand, paths.dat (generated when missing, or when it
  // lacks a destination the run needs), the observations, incidents, behaviour parameters and
  // link travel times. In toll mode only dtaParam.dat where there is one (the tool writes none: its
  // defaults serve it in memory), the routing graph, the toll stations' path sets (never written
  // over paths.dat) and the simulator. The run checks come first, the files the task
  // `taskCode` writes or deletes against the observations and the network's own files among them
  // (session/RunChecks.h); then the output and temporary folders are made when missing. A refusal
  // (or a cancel during path generation) releases the set and is returned. A network without nodes
  // loads nothing (DtaPrepared stays false) and passes. Every reader reports what it finds to
  // `feedback`, in the order the load meets them. Needs CreateDtaObjects first.
  session::CRunCheck LoadDtaInputs(bool tollMode, CRunFeedback* feedback = nullptr, int taskCode = 0);
  // CreateDtaObjects, then LoadDtaInputs.
  session::CRunCheck PrepareDtaSystem(bool tollMode, CRunFeedback* feedback = nullptr, int taskCode = 0);
  // The run timing from the parameters: EstimationInterval, RunStart, UpdateInterval,
  // AdvanceInterval, RunLength, Clock.
  void ApplyRunParameters();
  // RunStart and the loaded-OD counter's start.
  void SetRunStart(const CSimTime& t);
  // Deletes the est_*, pre_*, SPSA_* files, Matlab_est_od.dat and tmpCalibParams.dat of earlier
  // runs from the output folder (est_packets.dat, flow_Matlab.dat, speed_Matlab.dat stay). The
  // tasks do not: they write their outputs aside and put them in place when they finish
  // (RunOutputs()).
  void DeleteRunOutputFiles();
  // The task's outputs, written aside from the start of its run to its end and put in place only
  // when it finishes (session/RunOutputStage.h); a release of the set drops what they hold.
  session::CRunOutputStage& RunOutputs() { return runOutputs_; }
  const session::CRunOutputStage& RunOutputs() const { return runOutputs_; }

  // ---- the components, in slot order (null while no set exists) ----
  CDtaParams* GetParams() const { return params_.get(); }
  CRoutingGraph* GetRoutingGraph() const { return routingGraph_.get(); }
  CPathTable* GetPathTable() const { return pathTable_.get(); }
  CPacketStore* GetPacketStore() const { return packetStore_.get(); }
  CMoeStore* GetMoeStore() const { return moeStore_.get(); }
  CSupplySimulator* GetSupplySimulator() const { return simulator_.get(); }
  // The simulator while it follows the network: null without a set and after ReleaseSimulation.
  CSupplySimulator* GetSimulation() const { return simulationReleased_ ? nullptr : simulator_.get(); }
  CRealTimeManager* GetRealTimeManager() const { return realTime_.get(); }
  CLoadedOdCounter* GetLoadedOdCounter() const { return loadedOdCounter_.get(); }
  CPacketGenerator* GetPacketGenerator() const { return packetGenerator_.get(); }
  CAssignmentMapBuilder* GetAssignmentMapBuilder() const { return mapBuilder_.get(); }
  COdEstimator* GetOdEstimator() const { return odEstimator_.get(); }
  CSurveillanceData* GetSurveillanceData() const { return surveillance_.get(); }
  COdDemand* GetOdDemand() const { return odDemand_.get(); }
  COdIntervalTable* GetOdIntervalTable() const { return odIntervalTable_.get(); }
  CAssignmentMatrixBuilder* GetAssignmentMatrixBuilder() const { return matrixBuilder_.get(); }
  CBehaviorModel* GetBehaviorModel() const { return behaviorModel_.get(); }
  CSocioEconomicData* GetSocioEconomicData() const { return socioEconomic_.get(); }
  CMoeManager* GetMoeManager() const { return moeManager_.get(); }
  CLinkTimeTable* GetLinkTimeTable() const { return linkTimeTable_.get(); }
  CWebsterTiming* GetWebsterTiming() const { return webster_.get(); }
  CEstimationController* GetEstimationController() const { return estimation_.get(); }
  CPredictionController* GetPredictionController() const { return prediction_.get(); }

  // The run feedback the components report to and stop on (none: nobody watches). The load wires
  // the one it is given; the GUI thread's animation runs without one.
  void SetRunFeedback(CRunFeedback* feedback);

  // The files the last load wrote beside the run's inputs, in the order it wrote them: dtaParam.dat
  // with the defaults where there was none, paths.dat (with the copy of the file it replaced) and
  // the default linktime.dat. The runs' lines name them.
  const std::vector<std::string>& GetFilesWrittenByLoad() const { return loadWrote_; }
  // What the last load found that changes what the run does, for the run's line (GBK): demand
  // blocks no OD interval of the run takes (told in the log too, with what to do).
  const std::vector<std::string>& GetLoadNotes() const { return loadNotes_; }
  // The task's outputs it removes at its start that were symbolic links out of what the project
  // reaches when the last load asked (session/RunOutputs.h), for what the task's line says of them.
  const std::vector<session::COutputLink>& GetOutputLinks() const { return outputLinks_; }

  // ---- copies of a set (session/SpsaReplicaSets.h) ----
  // The destinations whose path sets the last load generated (paths.dat lacked them).
  const std::vector<int>& GetGeneratedPathDestinations() const { return generatedPaths_; }
  // From the next load on this set is a copy of `original`, loaded after it from the same files
  // over a copy of its network: the path sets `original` generated are generated again rather
  // than read back from the paths.dat it wrote (which keeps fewer digits), this set writes no
  // paths.dat, and the network keeps the PCE table it was copied with (GradeLengthPCE.dat is
  // not read over it).
  void LoadPathsAs(const CDtaSet& original) {
    regeneratePaths_ = original.generatedPaths_;
    readPathFile_ = original.readPathFile_;
    filedSensorVariances_ = original.FiledSensorVariances();
    FolderReadings = original.FolderReadings;
    isCopy_ = true;
  }

  // ---- the network's state as the tasks test it ----
  bool HasNodes() const;
  bool HasZones() const;

  // ---- seeds ----
  // The seed of every random stream of the set from the next load on, before the run parameters'
  // RandomSeed; none: RandomSeed, or with that 0 the clock's second.
  void SetSeed(std::optional<std::uint32_t> seed) { seed_ = seed; }
  std::optional<std::uint32_t> GetSeed() const { return seed_; }
  // The seed the last load used (set or drawn from the clock).
  std::uint32_t GetLastSeed() const { return lastSeed_; }

  // ---- what the document hands the set (kept across rebuilds) ----
  // The network file; its folder holds dtaParam.dat and is the default run folder. Empty for a
  // network that was never saved.
  std::string NetworkPath;
  // The user's preference: links may be eliminated while path sets are generated.
  bool DelLinkForPathSet = false;
  // Toll mode: the replay's start and step (the clock) and the toll stations' node names (GBK),
  // whose nodes get path sets.
  CSimTime TollStart;
  int ReplayStep = 60;
  std::vector<std::string> StationNames;
  // The observations entered on the document (read by LoadDtaInputs).
  CObservationTables Observations;
  // The files beside the network: every writer goes through their owner (session/ProjectFiles.h).
  session::CProjectFiles Files;
  // Which folder a name of dtaParam.dat stands for where its two readings both name one: the user's
  // word in this window (session/FolderReadings.h), taken by every load.
  session::CFolderReadings FolderReadings;

  // ---- run timing (ApplyRunParameters, LoadDtaInputs, the animation) ----
  int EstimationInterval = 15;     // minutes: the OD interval
  CSimTime RunStart;               // start of the simulated period
  CTimeInterval DisplayInterval;   // the interval the view and the time line show as current
  unsigned int RunLength = 60000;  // seconds: stop - start of the simulated period
  int MoePeriod = 60;              // seconds: collection period of the MOE manager and link times
  CSimClock Clock;                 // start RunStart, interval UpdateInterval (toll mode: replay)
  int UpdateInterval = 30;         // seconds
  int AdvanceInterval = 15;        // seconds
  int UpdateCount = 0;             // updates in the run
  int UpdateIndex = 0;             // updates the animation has begun
  int AdvancesPerUpdate = 0;
  int AdvanceIndex = 0;            // advances done within the current update
  // The most DTA sets that evaluate an SPSA iteration side by side (tasks 4 and 9), this one
  // counted, the others copies of it (session/SpsaReplicaSets.h); 0: one per
  // core; 1: one evaluation after another on this set. The results are the same either way.
  int SpsaThreads = 0;
  // True exactly while a completely wired set exists.
  bool DtaPrepared = false;
  // The view's timer steps the animation while set; the document clears it before a task or a
  // Webster timing starts.
  bool Animating = false;

 private:
  bool LoadFullInputs(CRunFeedback* feedback);
  bool LoadTollInputs(CRunFeedback* feedback);
  // paths.dat read, or generated for the destinations it lacks; false when a cancel stopped the
  // generation.
  bool LoadPathSets(const std::vector<int>& destinations, bool writePathFile, CRunFeedback* feedback);
  // The historical demand's blocks that no OD interval of the run takes: their vehicles are never
  // loaded (a block typed at 00:00:00 for a run from 07:00:00). Told to `feedback` and kept for
  // the run's line, as are the OD pairs naming zones the network lacks (the load told the log).
  void NoteDemandOutsideTheRun(CRunFeedback* feedback);
  // The turns no lane connection serves that the run's vehicles would take, and the trips of its
  // demand left without a path by them (FindTurnsClosedForLanes); and, should a path take such a
  // turn after all, where its vehicles would stand for good (FindTurnsWithoutLanes). Told in the
  // log, with what to do, and in the run's line.
  void NoteTurnsWithoutLanes(CRunFeedback* feedback);
  void SeedStreams();
  // The run's one question about what it would write outside what its project reaches (DtaSet.cpp);
  // the toll tool's load asks it too, about what it writes beside the inputs.
  session::CRunCheck AskRunWrites(int taskCode, bool tollMode, CRunFeedback* feedback);
  // Which folders the names of dtaParam.dat that read two ways stand for, before anything is
  // checked or asked there: where both readings name a folder, as the user says once in the window
  // (asked here when not yet, the other reading written back), and the run's line says which; an
  // output or temporary folder the run would make from such a name is asked about.
  session::CRunCheck SettleFolderReadings(CRunFeedback* feedback);
  // A file of the load's own the user kept as it is at that question: not written.
  bool Withheld(const std::string& path) const;

  CTrafficNetwork& network_;
  std::vector<int> generatedPaths_;
  std::vector<int> regeneratePaths_;
  bool isCopy_ = false;
  // A copy's: the sensor variances varcov.dat holds before the OD pairs' for the original.
  int filedSensorVariances_ = -1;
  // How many sensor variances varcov.dat holds before the OD pairs': as many as the network file
  // it pairs with gave sensors (edits not saved leave them so); -1 for a network read from no file
  // (as many as it has).
  int FiledSensorVariances() const;
  bool readPathFile_ = true;  // the last load read paths.dat (a copy: reads it when its original did)
  std::vector<std::string> loadWrote_;
  std::vector<std::string> loadNotes_;
  std::vector<session::COutputLink> outputLinks_;
  std::vector<std::string> withheld_;
  session::CRunOutputStage runOutputs_;
  bool simulationReleased_ = false;
  std::optional<std::uint32_t> seed_;
  std::uint32_t lastSeed_ = 0;

  std::unique_ptr<CDtaParams> params_;
  std::unique_ptr<CRoutingGraph> routingGraph_;
  std::unique_ptr<CPathTable> pathTable_;
  std::unique_ptr<CPacketStore> packetStore_;
  std::unique_ptr<CMoeStore> moeStore_;
  std::unique_ptr<CSupplySimulator> simulator_;
  std::unique_ptr<CRealTimeManager> realTime_;
  std::unique_ptr<CLoadedOdCounter> loadedOdCounter_;
  std::unique_ptr<CPacketGenerator> packetGenerator_;
  std::unique_ptr<CAssignmentMapBuilder> mapBuilder_;
  std::unique_ptr<COdEstimator> odEstimator_;
  std::unique_ptr<CSurveillanceData> surveillance_;
  std::unique_ptr<COdDemand> odDemand_;
  std::unique_ptr<COdIntervalTable> odIntervalTable_;
  std::unique_ptr<CAssignmentMatrixBuilder> matrixBuilder_;
  std::unique_ptr<CBehaviorModel> behaviorModel_;
  std::unique_ptr<CSocioEconomicData> socioEconomic_;
  std::unique_ptr<CMoeManager> moeManager_;
  std::unique_ptr<CLinkTimeTable> linkTimeTable_;
  std::unique_ptr<CWebsterTiming> webster_;
  std::unique_ptr<CEstimationController> estimation_;
  std::unique_ptr<CPredictionController> prediction_;
};
