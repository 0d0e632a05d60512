#pragma once

// The sample network's DTA set, created in the document's slot order and wired and loaded in the
// document's order (its routine that loads the DTA inputs), from a copy of examples/sample in a
// temporary folder; then the estimation-and-prediction task (task 5) as the document runs it. The
// random streams get fixed seeds so that a run repeats.

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "dtainput/DtaParams.h"
#include "dtainput/OdDemand.h"
#include "dtainput/SocioEconomicData.h"
#include "dtainput/SurveillanceData.h"
#include "estimation/AssignmentMatrixBuilder.h"
#include "estimation/EstimationController.h"
#include "estimation/MoeManager.h"
#include "estimation/OdEstimator.h"
#include "estimation/PredictionController.h"
#include "estimation/RealTimeManager.h"
#include "estimation/WebsterTiming.h"
#include "netfiles/GradeLengthPceFile.h"
#include "netfiles/NetworkFileReader.h"
#include "network/TrafficNetwork.h"
#include "network/UserDefinedSettings.h"
#include "paths/BehaviorModel.h"
#include "paths/LinkTimeTable.h"
#include "paths/PathTable.h"
#include "paths/RoutingGraph.h"
#include "platform/Path.h"
#include "platform/SingletonPtr.h"
#include "platform/TextFile.h"
#include "supply/AssignmentMapBuilder.h"
#include "supply/LoadedOdCounter.h"
#include "supply/MoeStore.h"
#include "supply/OdIntervalTable.h"
#include "supply/PacketGenerator.h"
#include "supply/PacketStore.h"
#include "supply/SupplySimulator.h"
#include "tests/support/TempFiles.h"

namespace estimation_test {

inline std::filesystem::path SampleFolder() {
  const char* source = std::getenv("CORVANE_SOURCE_DIR");
  return std::filesystem::path(source != nullptr ? source : ".") / "examples" / "sample";
}

class RealTimeDtaSet {
 public:
  static constexpr int kMoePeriod = 60;

  // `extraFiles` replace or join the sample's files in the copy before loading.
  explicit RealTimeDtaSet(const std::vector<std::pair<std::string, std::string>>& extraFiles = {}) {
    for (const auto& e : std::filesystem::directory_iterator(SampleFolder()))
      if (e.is_regular_file()) std::filesystem::copy(e.path(), folder.Root() / e.path().filename());
    for (const auto& [name, text] : extraFiles) folder.Write(name, text);
    networkPath = folder.Path("sample.dat");
    ReadNetworkFile(network, networkPath);
    LoadDtaInputs();
  }
  RealTimeDtaSet(const RealTimeDtaSet&) = delete;
  RealTimeDtaSet& operator=(const RealTimeDtaSet&) = delete;

  // Seconds of day of the run start; a time value of today at the seconds of day.
  int Start() const { return runStart.GetSecondsOfDay(); }
  static std::time_t Today(int secondsOfDay) { return CSimTime().value + secondsOfDay; }

  // The output files of earlier runs that the estimation tasks delete first.
  void DeleteRunOutputFiles() {
    for (const char* name : {"\\Matlab_est_od.dat", "\\est_flow.dat", "\\est_lg_flow.dat", "\\est_speed.dat",
                             "\\est_density.dat", "\\est_queuelen.dat", "\\est_impedance.dat", "\\pre_flow.dat",
                             "\\pre_speed.dat", "\\pre_density.dat", "\\pre_queuelen.dat", "\\pre_impedance.dat",
                             "\\SPSA_funcEval.dat", "\\SPSA_funcVal.dat", "\\SPSA_od.dat", "\\SPSA_flow.dat",
                             "\\SPSA_speed.dat", "\\tmpCalibParams.dat"}) {
      const std::string path = params.OutputDirectory + name;
      if (platform::FileExists(path)) platform::RemoveFile(path);
    }
  }

  // Task 5: per estimation interval of the run an estimation step, then a prediction over the
  // horizon that follows it; the estimated demand at the end. `windows` limits the intervals run
  // (as a cancel after that many would).
  void RunEstimationAndPrediction(int windows = 1 << 30) {
    DeleteRunOutputFiles();
    const int s = Start();
    const int e = s + runLength;
    const int interval = estimationInterval * 60;
    const int horizon = params.HorizonLength * 60;
    int done = 0;
    for (int t = s; t < e && done < windows; t += interval, ++done) {
      estimation.RunEstimation(Today(t), Today(t + interval), false);
      prediction.RunPrediction(Today(t + interval), Today(t + interval + horizon));
    }
    odTable.WriteEstimatedDemand(false);
  }

  SingletonPtr<UserDefinedSettings> settings;
  test_files::TempFolder folder;
  std::string networkPath;
  CTrafficNetwork network;
  // The DTA set in the document's slot order.
  CDtaParams params;
  CRoutingGraph graph;
  CPathTable paths;
  CPacketStore store;
  CMoeStore moe;
  CSupplySimulator simulator;
  CRealTimeManager realTime;
  CLoadedOdCounter loadedOd;
  CPacketGenerator generator{15};
  CAssignmentMapBuilder mapBuilder{15};
  COdEstimator estimator;
  CSurveillanceData surveillance;
  COdDemand demand;
  COdIntervalTable odTable;
  CAssignmentMatrixBuilder matrixBuilder;
  CBehaviorModel behaviour;
  CSocioEconomicData travellers;
  CMoeManager moeManager;
  CLinkTimeTable linkTimes;
  CWebsterTiming webster;
  CEstimationController estimation;
  CPredictionController prediction;

  // The document's run timing.
  int estimationInterval = 15;
  CSimTime runStart;
  int runLength = 0;

 private:
  void LoadDtaInputs() {
    // 1-2. Folders and run parameters.
    params.SetDirectories(networkPath);
    if (!params.HasParamFile()) params.Write();
    params.Read();
    params.EliminateLinks = false;
    // 3. Run timing.
    estimationInterval = params.OdInterval;
    runStart = params.StartSimulation;
    loadedOd.SetSimulationStart(runStart);
    runLength = params.StopSimulation.GetSecondsOfDay() - params.StartSimulation.GetSecondsOfDay();
    // 4-6. Demand.
    demand.SetParams(&params);
    demand.SetNetwork(&network);
    network.SetOdDemand(&demand);
    ReadGradeLengthPce(network);
    demand.LoadBaseDemand(false);
    odTable.SetDemandStore(&demand);
    // 7-8. Routing graph and path sets.
    graph.SetNetwork(&network);
    graph.Build();
    paths.SetInputs(&params, &linkTimes, &graph, &demand);
    const std::string input = params.InputDirectory + "\\";
    if (platform::FileExists(input + "paths.dat"))
      paths.ReadPathFile(input + "paths.dat");
    else
      paths.GenerateAll();
    paths.BuildIndexes();
    // 9-10. MOE store and simulator.
    moe.SetStartTime(params.StartSimulation.GetSecondsOfDay());
    moe.SetCollectionInterval(params.UpdateInterval);
    simulator.Init(&params, &network, &store, &graph, &paths, &moe, &mapBuilder, &surveillance, &moeManager);
    simulator.SetRandomSeed(20240607);
    // 11-12. The facade and the route-choice coefficients.
    realTime.SetInputs(&loadedOd, &generator, &mapBuilder, &estimator, &odTable, &matrixBuilder, &network,
                       &surveillance, &store, &behaviour, &paths, estimationInterval, &travellers, runStart.value);
    realTime.SetRouteChoiceCoefficients(params.Beta1, params.Beta2, params.Beta3);
    // 13-14. Counter, generator, assignment map.
    loadedOd.Init(&odTable, &store, &network);
    loadedOd.SetIntervalMinutes(estimationInterval);
    loadedOd.SetSimulationStart(params.StartSimulation);
    generator.Init(&odTable, &estimator, &store, &behaviour, &travellers, &paths, &network);
    generator.GetRandomStream().SetSeed(1234);
    mapBuilder.Init(&store, &behaviour, &paths, &network);
    // 16. Observations and incidents.
    surveillance.SetFilePaths(input + params.SensorsFile, input + "est_lg_flow.dat", input + "speed.dat",
                              input + params.IncidentFile);
    surveillance.SetNetwork(&network);
    surveillance.SetTimeOffset(runStart.GetSecondsOfDay());
    surveillance.ReadIncidents(surveillance.GetIncidentPath());
    // 18-19. Assignment matrices and the OD estimator.
    matrixBuilder.SetInputs(&network, &paths, &store, &moe.GetLinkFlows(), &odTable.GetUpdatedOdRecords(), &demand);
    matrixBuilder.SetIntervalLength(estimationInterval);
    matrixBuilder.SetStartTime(runStart.GetSecondsOfDay());
    matrixBuilder.SetIntervalCount(runLength / (60 * estimationInterval));
    estimator.SetInputs(&params, &odTable, &matrixBuilder, &network, &surveillance);
    estimator.Setup();
    // 20. Behaviour model and traveller classes.
    behaviour.ReadParams(input + params.BehParamFile);
    behaviour.SetPathTable(&paths);
    behaviour.GetRandomStream().SetSeed(815);
    travellers.SetParams(&params);
    travellers.RandomStream().SetSeed(4711);
    // 21. MOE manager.
    moeManager.SetInputs(&moe.GetRecords(), &moe.GetLinkFlows(), &moe.GetLaneGroupFlows(), &moe.GetLinkSpeeds(),
                         &moe.GetDensities(), &moe.GetQueueLengths(), &linkTimes, &network, &matrixBuilder, &odTable);
    moeManager.SetRunStart(runStart.GetSecondsOfDay());
    moeManager.SetPeriod(kMoePeriod);
    // 22-23. Link travel times.
    const int links = network.GetLinkCount();
    linkTimes.InitHistoricalTable(links, (runLength + params.OdInterval * 60) / kMoePeriod);
    linkTimes.InitSimulatedTable(links, params.OdInterval * 60 / kMoePeriod);
    linkTimes.InitUpdatedTable(links, params.OdInterval * 60 / kMoePeriod);
    linkTimes.SetFreeFlowSpeed(params.FreeFlowSpeed);
    linkTimes.SetParams(&params);
    linkTimes.SetNetwork(&network);
    linkTimes.SetTimeBase(params.StartSimulation, kMoePeriod);
    linkTimes.ReadLinkTimeFile(input + params.HistTTFile);
    // 24-26. Webster timing, the controllers, the simulator's run.
    webster.SetInputs(&params, &network, &surveillance);
    estimation.SetInputs(&realTime, &simulator, &network, &moeManager, params.MaxEstIter, &params);
    prediction.SetInputs(&realTime, &simulator, params.MaxPredIter, &network, &moeManager, &linkTimes, &params);
    simulator.Duration = runLength;
    simulator.UpdateInterval = params.UpdateInterval;
    simulator.AdvanceInterval = params.AdvanceInterval;
  }
};

}  // namespace estimation_test
