// Fuzz target: the run inputs on arbitrary bytes, read and then run. The same bytes are read as
// dtaParam.dat, as a demand file in both layouts (the OD pairs registered, then the tables loaded),
// as an observation file (whole and by windows), as the incident file and as socioeco.dat, into the
// sample's DTA set; then, with every value as read, the packets of the first OD interval are
// generated and simulated. The parameters (whole, in the layout of FormatDtaParamFile), the demand
// and the observations are written back.
//
// The folders of dtaParam.dat are set back to the sample's own after the read: the fuzzer must not
// write where a generated file points. Each input has a small budget of work: the generation runs
// only while the interval asks for at most kVehicleBudget vehicles, and at most the first
// kSecondsBudget seconds of the interval are simulated (a window that ends before it starts, or
// steps that cannot run, as read).
// Run with -close_fd_mask=2: the readers write every grammar error to stderr.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>

#include "core/SimTime.h"
#include "core/TimeInterval.h"
#include "dtainput/DtaParams.h"
#include "dtainput/OdDemand.h"
#include "dtainput/SocioEconomicData.h"
#include "dtainput/SurveillanceData.h"
#include "fuzz/FuzzSample.h"
#include "supply/OdIntervalTable.h"
#include "supply/PacketGenerator.h"
#include "supply/PacketStore.h"
#include "supply/SupplySimulator.h"
#include "tests/dtainput/DtaParamWrite.h"

namespace {

constexpr double kVehicleBudget = 1000.0;
constexpr std::int64_t kSecondsBudget = 120;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  session_test::SampleSet& set = fuzz_sample::Sample();
  const std::string folder = set.folder.Folder();
  for (const char* name : {"dtaParam.dat", "demand.dat", "flow.dat", "incident.dat", "socioeco.dat"}) {
    if (!fuzz_sample::WriteInput(set.folder.Path(name), data, size)) return 0;
  }

  // The parameters as read, into the set every component points at.
  set.params() = CDtaParams();
  set.params().SetDirectories(set.folder.Path("sample.dat"));
  set.params().Read();
  set.params().InputDirectory = set.params().OutputDirectory = set.params().TmpDirectory = folder;

  for (bool clockTimes : {true, false}) {
    COdDemand demand;
    demand.SetParams(&set.params());
    // The clock-time layout makes zones of its own: in an empty network (made once; a network's id
    // pools are large).
    static CTrafficNetwork scratch;
    demand.SetNetwork(clockTimes ? &scratch : &set.network);
    demand.LoadBaseDemand(clockTimes);
    if (clockTimes) continue;
    demand.LoadDemandFile(COdDemand::kEstimatedRead);
    demand.WriteDemandFile(COdDemand::kHistorical, false);

    // The first OD interval of the run, as the parameters give it.
    COdIntervalTable odTable;
    odTable.SetDemandStore(&demand);
    const std::time_t start = set.params().StartSimulation.value;
    const std::time_t end = start + static_cast<std::time_t>(set.params().OdInterval) * 60;
    const CTimeInterval window(start, end);
    set.store().Clear();
    set.simulator().Init(&set.params(), &set.network, &set.store(), &set.graph(), &set.paths(), &set.moe(), &set.mapBuilder(),
                       &set.surveillance(), nullptr);
    set.simulator().SetRandomSeed(1);
    CSocioEconomicData travellers;  // reads this input's socioeco.dat
    travellers.SetParams(&set.params());
    travellers.RandomStream().SetSeed(1);
    set.generator().Init(&odTable, nullptr, &set.store(), &set.behaviour(), &travellers, &set.paths(), &set.network);
    set.surveillance().ReadIncidents(set.surveillance().GetIncidentPath());
    const COdDemand::Table* od = demand.GetBaseTable(window);
    const double vehicles = od != nullptr ? std::accumulate(od->begin(), od->end(), 0.0) : 0.0;
    if (vehicles <= kVehicleBudget) set.generator().GeneratePackets(window, 0, CPacketGenerator::kHistoricalOd);
    set.simulator().ResetPacketCursor();
    set.simulator().StartWindow(window, true);
    const std::int64_t seconds = std::min<std::int64_t>(static_cast<std::int64_t>(end) - start, kSecondsBudget);
    set.simulator().Run(static_cast<unsigned>(set.params().StartSimulation.GetSecondsOfDay()), static_cast<double>(seconds),
                      set.params().UpdateInterval, set.params().AdvanceInterval, 1e-4);
    set.simulator().ClearTraffic();
    set.store().Clear();
    set.generator().Init(&set.odTable(), nullptr, &set.store(), &set.behaviour(), &set.travellers(), &set.paths(), &set.network);
  }

  CSurveillanceData observed;
  observed.SetNetwork(&set.network);
  const std::string flows = set.folder.Path("flow.dat");
  observed.SetFilePaths(flows, flows, flows, set.folder.Path("incident.dat"));
  observed.ReadIncidents(observed.GetIncidentPath());
  const CSimTime midnight;
  for (int k : {0, 300, 25200, 0}) observed.ReadSensorFlows(midnight.value + k, midnight.value + k + 300, false);
  observed.ReadAll();
  std::vector<double> laneGroupFlows;
  observed.GetLaneGroupFlows(CTimeInterval(midnight.value, midnight.value), {0, 3, 99}, laneGroupFlows);
  observed.WriteMatlabFlows();
  observed.SensorFlows().clear();
  observed.ReadSpeeds(midnight.value + 25200, 0, false);
  observed.GetMeasuredSpeeds(CTimeInterval(midnight.value + 25200, midnight.value + 26100));

  test_params::WriteWholeDtaParamFile(set.params());
  return 0;
}
