#pragma once

// The sample network with its run inputs (examples/sample), copied into a temporary folder and
// loaded into one DTA set in the order the document loads it: run parameters, OD-pair
// registration, routing graph and path sets, the simulator and the other components, then the
// observations, incidents, traveller classes, route-choice coefficients and link travel times.
// The tests and benchmarks of the packet generation and the whole chain share it.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "dtainput/DtaParams.h"
#include "dtainput/OdDemand.h"
#include "dtainput/SocioEconomicData.h"
#include "dtainput/SurveillanceData.h"
#include "netfiles/GradeLengthPceFile.h"
#include "netfiles/NetworkFileReader.h"
#include "network/TrafficNetwork.h"
#include "network/UserDefinedSettings.h"
#include "paths/BehaviorModel.h"
#include "paths/LinkTimeTable.h"
#include "paths/PathTable.h"
#include "paths/RoutingGraph.h"
#include "platform/SingletonPtr.h"
#include "supply/AssignmentMapBuilder.h"
#include "supply/LoadedOdCounter.h"
#include "supply/MoeStore.h"
#include "supply/OdIntervalTable.h"
#include "supply/PacketGenerator.h"
#include "supply/PacketStore.h"
#include "supply/SupplySimulator.h"
#include "tests/support/TempFiles.h"

namespace dta_test {

// The folder of the committed sample.
inline std::filesystem::path SampleFolder() {
  const char* source = std::getenv("CORVANE_SOURCE_DIR");
  return std::filesystem::path(source != nullptr ? source : ".") / "examples" / "sample";
}

class SampleDtaSet {
 public:
  // Members are destroyed in reverse order: the simulator lets go of its packets before the store
  // destroys them, and the network outlives everything that points into it.
  SampleDtaSet() {
    for (const auto& e : std::filesystem::directory_iterator(SampleFolder()))
      if (e.is_regular_file()) std::filesystem::copy(e.path(), folder.Root() / e.path().filename());
    Load();
  }
  SampleDtaSet(const SampleDtaSet&) = delete;
  SampleDtaSet& operator=(const SampleDtaSet&) = delete;

  // Seconds of day of the run start, and the OD interval in seconds.
  int Start() const { return params.StartSimulation.GetSecondsOfDay(); }
  int Interval() const { return params.OdInterval * 60; }
  // [start + k L, start + (k + 1) L] as time values.
  CTimeInterval OdInterval(int k) const {
    const std::time_t s = params.StartSimulation.value + static_cast<std::time_t>(k) * Interval();
    return CTimeInterval(s, s + Interval());
  }

  // OD interval k of the output run (run mode 4): the packets of its historical OD and their
  // loaded-OD counts, then its simulation from the traffic carried over, whose state is saved for
  // the next interval. The interval's packets stay in the generator's list.
  void RunOutputInterval(int k) {
    const int start = Start() + k * Interval();
    const CTimeInterval window = OdInterval(k);
    generator.GeneratePackets(window, 0, CPacketGenerator::kHistoricalOd);
    loadedOd.CountLoadedOdForWindow(start, start + Interval());
    simulator.RunMode = CSupplySimulator::kRunOutput;
    simulator.ResetPacketCursor();
    simulator.StartWindow(window, true);
    simulator.RestoreTrafficState();
    simulator.Run(static_cast<unsigned>(start), Interval(), params.UpdateInterval, params.AdvanceInterval, 1e-6);
    simulator.SaveTrafficState();
  }

  SingletonPtr<UserDefinedSettings> settings;  // segments take their type defaults from it
  test_files::TempFolder folder;
  CTrafficNetwork network;
  CDtaParams params;
  COdDemand demand;
  CRoutingGraph graph;
  CLinkTimeTable linkTimes;
  CPathTable paths;
  CSurveillanceData surveillance;
  CSocioEconomicData travellers;
  CBehaviorModel behaviour;
  COdIntervalTable odTable;
  CPacketStore store;
  CMoeStore moe;
  CLoadedOdCounter loadedOd;
  CPacketGenerator generator{15};
  CAssignmentMapBuilder builder{15};
  CSupplySimulator simulator;

 private:
  void Load() {
    const std::string networkPath = folder.Path("sample.dat");
    ReadNetworkFile(network, networkPath);
    // 1. Run parameters.
    params.SetDirectories(networkPath);
    params.Read();
    // 2. OD pairs.
    demand.SetParams(&params);
    demand.SetNetwork(&network);
    network.SetOdDemand(&demand);
    ReadGradeLengthPce(network);
    demand.LoadBaseDemand(false);
    odTable.SetDemandStore(&demand);
    // The link travel times the path table reads (step 5 of the document; path generation in step
    // 3 needs them already).
    const int runLength = params.StopSimulation.GetSecondsOfDay() - params.StartSimulation.GetSecondsOfDay();
    const int links = network.GetLinkCount();
    linkTimes.InitHistoricalTable(links, (runLength + params.HorizonLength * 60) / 60);
    linkTimes.InitSimulatedTable(links, params.HorizonLength * 60 / 60);
    linkTimes.InitUpdatedTable(links, params.HorizonLength * 60 / 60);
    linkTimes.SetFreeFlowSpeed(params.FreeFlowSpeed);
    linkTimes.SetParams(&params);
    linkTimes.SetNetwork(&network);
    linkTimes.SetTimeBase(params.StartSimulation, 60);
    // 3. Routing graph and path sets.
    graph.SetNetwork(&network);
    graph.Build();
    paths.SetInputs(&params, &linkTimes, &graph, &demand);
    const std::string input = params.InputDirectory + "\\";
    if (std::filesystem::exists(folder.Path("paths.dat")))
      paths.ReadPathFile(input + "paths.dat");
    else
      paths.GenerateAll();
    paths.BuildIndexes();
    // 4. Clocks, the simulator and the counters.
    store.GetClock().SetStartTime(params.StartSimulation);
    store.GetClock().SetIntervalLength(Interval());
    moe.SetStartTime(Start());
    moe.SetCollectionInterval(params.UpdateInterval);
    simulator.Init(&params, &network, &store, &graph, &paths, &moe, &builder, &surveillance, nullptr);
    simulator.SetRandomSeed(20240607);
    generator.Init(&odTable, nullptr, &store, &behaviour, &travellers, &paths, &network);
    generator.GetRandomStream().SetSeed(1234);
    loadedOd.Init(&odTable, &store, &network);
    loadedOd.SetIntervalMinutes(params.OdInterval);
    loadedOd.SetSimulationStart(params.StartSimulation);
    builder.Init(&store, &behaviour, &paths, &network);
    // 5. Observations, incidents, traveller classes, route choice, link travel times.
    surveillance.SetFilePaths(input + params.SensorsFile, input + "est_lg_flow.dat", input + "speed.dat",
                              input + params.IncidentFile);
    surveillance.SetNetwork(&network);
    surveillance.SetTimeOffset(Start());
    surveillance.ReadIncidents(surveillance.GetIncidentPath());
    travellers.SetParams(&params);
    travellers.RandomStream().SetSeed(4711);
    behaviour.ReadParams(input + params.BehParamFile);
    behaviour.SetPathTable(&paths);
    behaviour.GetRandomStream().SetSeed(815);
    paths.SetChoiceCoefficients(params.Beta1, params.Beta2, params.Beta3);
    behaviour.SetCoefficients(params.Beta1, params.Beta2, params.Beta3);
    linkTimes.ReadLinkTimeFile(input + params.HistTTFile);
  }
};

}  // namespace dta_test
