#pragma once

// The sample network with its run inputs (examples/sample), copied into a temporary folder, opened
// as the document opens it and prepared through the one DTA set (session/DtaSet.h) with a fixed
// seed, so that a run repeats. The tests of the session, of the engine's whole chain and of the
// application's pictures of a simulated state share it; benchmarks too.

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/SimTime.h"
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
#include "netfiles/NetworkFileReader.h"
#include "network/TrafficNetwork.h"
#include "network/UserDefinedSettings.h"
#include "paths/BehaviorModel.h"
#include "paths/LinkTimeTable.h"
#include "paths/PathTable.h"
#include "paths/RoutingGraph.h"
#include "platform/SingletonPtr.h"
#include "session/DtaSet.h"
#include "supply/AssignmentMapBuilder.h"
#include "supply/LoadedOdCounter.h"
#include "supply/MoeStore.h"
#include "supply/OdIntervalTable.h"
#include "supply/PacketGenerator.h"
#include "supply/PacketStore.h"
#include "supply/SupplySimulator.h"
#include "tests/support/TempFiles.h"

namespace session_test {

// The folder of the committed sample.
inline std::filesystem::path SampleFolder() {
  const char* source = std::getenv("CORVANE_SOURCE_DIR");
  return std::filesystem::path(source != nullptr ? source : ".") / "examples" / "sample";
}

// A time value of today at the seconds of the day.
inline std::time_t Today(int secondsOfDay) { return CSimTime().value + secondsOfDay; }

// The seed the sample's dtaParam.dat gives its runs (RandomSeed).
inline constexpr std::uint32_t kSampleSeed = 20240607;

class SampleSet {
 public:
  // `extraFiles` replace or join the sample's files in the copy; `prepare` false leaves the set
  // without objects (for tests of the preparation itself); `folderTag` goes into the copy's folder
  // name (one in Chinese shows what a message makes of it).
  explicit SampleSet(const std::vector<std::pair<std::string, std::string>>& extraFiles = {}, bool prepare = true,
                     std::string_view folderTag = "session")
      : folder(folderTag), set(network) {
    for (const auto& e : std::filesystem::directory_iterator(SampleFolder()))
      if (e.is_regular_file()) std::filesystem::copy(e.path(), folder.Root() / e.path().filename());
    for (const auto& [name, text] : extraFiles) folder.Write(name, text);
    networkPath = folder.Path("sample.dat");
    ReadNetworkFile(network, networkPath);
    set.NetworkPath = networkPath;
    set.SetSeed(kSampleSeed);
    if (prepare) set.PrepareDtaSystem(false);
  }
  SampleSet(const SampleSet&) = delete;
  SampleSet& operator=(const SampleSet&) = delete;

  // Seconds of day of the run start.
  int Start() const { return set.RunStart.GetSecondsOfDay(); }
  // The OD interval in seconds.
  int Interval() const { return set.EstimationInterval * 60; }
  // OD interval k of the run as time values.
  CTimeInterval OdInterval(int k) const {
    const std::time_t s = Today(Start() + k * Interval());
    return CTimeInterval(s, s + Interval());
  }

  // The components of the prepared set, named as the engine's tests name them (valid until the
  // set is prepared again).
  CDtaParams& params() const { return *set.GetParams(); }
  CRoutingGraph& graph() const { return *set.GetRoutingGraph(); }
  CPathTable& paths() const { return *set.GetPathTable(); }
  CPacketStore& store() const { return *set.GetPacketStore(); }
  CMoeStore& moe() const { return *set.GetMoeStore(); }
  CSupplySimulator& simulator() const { return *set.GetSupplySimulator(); }
  CRealTimeManager& realTime() const { return *set.GetRealTimeManager(); }
  CLoadedOdCounter& loadedOd() const { return *set.GetLoadedOdCounter(); }
  CPacketGenerator& generator() const { return *set.GetPacketGenerator(); }
  CAssignmentMapBuilder& mapBuilder() const { return *set.GetAssignmentMapBuilder(); }
  COdEstimator& estimator() const { return *set.GetOdEstimator(); }
  CSurveillanceData& surveillance() const { return *set.GetSurveillanceData(); }
  COdDemand& demand() const { return *set.GetOdDemand(); }
  COdIntervalTable& odTable() const { return *set.GetOdIntervalTable(); }
  CAssignmentMatrixBuilder& matrixBuilder() const { return *set.GetAssignmentMatrixBuilder(); }
  CBehaviorModel& behaviour() const { return *set.GetBehaviorModel(); }
  CSocioEconomicData& travellers() const { return *set.GetSocioEconomicData(); }
  CMoeManager& moeManager() const { return *set.GetMoeManager(); }
  CLinkTimeTable& linkTimes() const { return *set.GetLinkTimeTable(); }
  CWebsterTiming& webster() const { return *set.GetWebsterTiming(); }
  CEstimationController& estimation() const { return *set.GetEstimationController(); }
  CPredictionController& prediction() const { return *set.GetPredictionController(); }

  // The estimation-and-prediction loop driven straight through the controllers (the engine's
  // steps of task 5, without the task's preparation): the earlier outputs deleted, `windows`
  // estimation intervals at most, each followed by its prediction, then Est_demand.dat.
  void RunEstimationWindows(int windows = 1 << 30) {
    set.DeleteRunOutputFiles();
    const int s = Start();
    const int e = s + static_cast<int>(set.RunLength);
    const int interval = Interval();
    const int horizon = params().HorizonLength * 60;
    int done = 0;
    for (int t = s; t < e && done < windows; t += interval, ++done) {
      estimation().RunEstimation(Today(t), Today(t + interval), false);
      prediction().RunPrediction(Today(t + interval), Today(t + interval + horizon));
    }
    odTable().WriteEstimatedDemand(false);
  }

  // The sample's runs write into its folder "output" (OutputDirectory and TmpDirectory of its
  // dtaParam.dat), made by the first run; the inputs beside it stay as shipped.
  std::string OutputPath(const std::string& name) const { return folder.Path("output/" + name); }
  std::string ReadOutput(const std::string& name) const { return test_files::ReadBytes(OutputPath(name)); }

  SingletonPtr<UserDefinedSettings> settings;  // segments take their type defaults from it
  test_files::TempFolder folder;
  std::string networkPath;
  // Members go in reverse: the set lets go of the network before it goes.
  CTrafficNetwork network;
  CDtaSet set;
};

}  // namespace session_test
