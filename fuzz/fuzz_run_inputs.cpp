// Fuzz target: the readers of the run inputs on arbitrary bytes. The same bytes are read as
// dtaParam.dat, as a demand file in both layouts (the OD pairs registered, then the tables loaded),
// as an observation file (whole and by windows), as the incident file and as socioeco.dat; then
// the parameters, the demand and the observations are written back.
// Run with -close_fd_mask=2: the readers write every grammar error to stderr.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/SimTime.h"
#include "core/TimeInterval.h"
#include "dtainput/DtaParams.h"
#include "dtainput/OdDemand.h"
#include "dtainput/SocioEconomicData.h"
#include "dtainput/SurveillanceData.h"
#include "network/TrafficNetwork.h"

namespace {

bool WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string folder = [] {
    const std::string f = "/tmp/corvane_fuzz_inputs_" + std::to_string(::getpid());
    std::filesystem::create_directories(f);
    return f;
  }();
  static auto network = std::make_unique<CTrafficNetwork>();
  for (const char* name : {"dtaParam.dat", "demand.dat", "flow.dat", "incident.dat", "socioeco.dat"}) {
    if (!WriteFile(folder + "/" + name, data, size)) return 0;
  }

  CDtaParams params;
  params.SetDirectories(folder + "/network.dat");
  params.Read();
  params.InputDirectory = params.OutputDirectory = params.TmpDirectory = folder;
  if (params.OdInterval <= 0 || params.OdInterval > 1440) params.OdInterval = 15;

  for (bool clockTimes : {false, true}) {
    COdDemand demand;
    demand.SetParams(&params);
    demand.SetNetwork(network.get());
    demand.LoadBaseDemand(clockTimes);
    if (!clockTimes) {
      demand.LoadDemandFile(COdDemand::kHistorical);
      demand.LoadDemandFile(COdDemand::kEstimatedRead);
      demand.WriteDemandFile(COdDemand::kHistorical, false);
    }
  }

  CSurveillanceData observed;
  const std::string flows = folder + "/flow.dat";
  observed.SetFilePaths(flows, flows, flows, folder + "/incident.dat");
  observed.ReadIncidents(observed.GetIncidentPath());
  const CSimTime midnight;
  for (int k : {0, 300, 25200, 0}) observed.ReadSensorFlows(midnight.value + k, midnight.value + k + 300, false);
  observed.ReadAll();
  std::vector<double> laneGroupFlows;
  observed.GetLaneGroupFlows(CTimeInterval(midnight.value, midnight.value), {0, 3, 99}, laneGroupFlows);
  observed.SensorFlows().clear();
  observed.ReadSpeeds(midnight.value + 25200, 0, false);
  observed.GetMeasuredSpeeds(CTimeInterval(midnight.value + 25200, midnight.value + 26100));

  CSocioEconomicData travellers;
  travellers.SetParams(&params);
  travellers.RandomStream().SetSeed(1);
  travellers.SampleTravellers(1, 2, {25200, 26100}, 3);

  params.Write();
  return 0;
}
