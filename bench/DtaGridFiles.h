#pragma once

// The DTA grid (bench/DtaGridScenario.h) as a run folder: the network written in the own format
// with a sensor on every n-th link, and the sample's run inputs in the grid's place: dtaParam.dat
// (07:00 to the given stop), demand towards a fixed draw of other zones, sensor counts and speeds,
// empty observations and incidents, the default link times. The benchmarks of the session's tasks
// and of SPSA load it through the DTA set as the application would.
//
// The segments read the user settings: hold them while building.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/DtaGridScenario.h"
#include "bench/NetworkSave.h"
#include "netfiles/NetworkFileWriter.h"
#include "network/Sensor.h"
#include "platform/CLocale.h"
#include "tests/session/SampleSet.h"
#include "tests/support/TempFiles.h"

namespace dta_grid {

using RunFiles = std::vector<std::pair<std::string, std::string>>;

struct CGridRunShape {
  int size = 100;               // nodes per side
  int zoneStep = 5;             // a zone at every 5th node each way
  int destinationsPerZone = 20; // each zone sends to this many others, drawn with a fixed seed
  // Trips of pair k in every quarter hour: tripsA for even k, tripsB for odd k.
  int tripsA = 3;
  int tripsB = 3;
  int sensorEveryNthLink = 100;
  int quarterHours = 4;         // the run from 07:00
  int randomIterNum = 0;        // path sets without perturbation rounds, as the supply benchmark's
  UTurns uTurns = UTurns::kClosed;  // no lane serves them
};

inline constexpr int kGridRunStart = 7 * 3600;

// Where a benchmark of runs finds the sample (the source tree beside the benchmark's sources, unless
// CORVANE_SOURCE_DIR says otherwise), and a settings home of its own under the temporary folder.
inline void PrepareRunBenchEnvironment(const char* sourceDir, const char* settingsFolder) {
  ::setenv("CORVANE_SOURCE_DIR", sourceDir, 0);
  const auto folder = std::filesystem::temp_directory_path() / settingsFolder;
  std::filesystem::create_directories(folder);
  ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
}

// The OD pairs of the grid's run benchmarks: `destinationsPerZone` destinations per zone, drawn
// with a fixed seed, so that every benchmark runs the same demand.
inline std::vector<std::pair<int, int>> GridDemandPairs(const CTrafficNetwork& net, int destinationsPerZone) {
  std::mt19937 rng(42);
  const int zones = net.GetZoneCount();
  std::vector<std::pair<int, int>> pairs;
  for (int o = 0; o < zones; ++o) {
    std::vector<int> others;
    for (int d = 0; d < zones; ++d)
      if (d != o) others.push_back(d);
    std::shuffle(others.begin(), others.end(), rng);
    for (int k = 0; k < destinationsPerZone; ++k) pairs.emplace_back(o, others[static_cast<std::size_t>(k)]);
  }
  return pairs;
}

// One block per OD interval in the seconds layout of the demand files.
inline std::string GridDemandFile(const std::vector<std::pair<int, int>>& pairs, const CGridRunShape& shape) {
  std::string text;
  for (int j = 0; j < shape.quarterHours; ++j) {
    platform::AppendFormatC(text, "%d 0 1.0\n{\n", kGridRunStart + 900 * j);
    for (std::size_t k = 0; k < pairs.size(); ++k)
      platform::AppendFormatC(text, "\t{%d %d %d}\n", pairs[k].first, pairs[k].second, k % 2 == 0 ? shape.tripsA : shape.tripsB);
    text += "}\n";
  }
  return text;
}

// One block per OD interval: every sensor's count (flow.dat) or speed (speed.dat).
inline std::string GridObservationFile(int sensors, int quarterHours, double value) {
  std::string text;
  for (int j = 0; j < quarterHours; ++j) {
    platform::AppendFormatC(text, "%d\n{\n", kGridRunStart + 900 * j);
    for (int i = 0; i < sensors; ++i) platform::AppendFormatC(text, "\t%d\t1\t%g\n", i, value);
    text += "}\n";
  }
  return text;
}

// A sensor in the middle of the first segment of every n-th link; how many.
inline int AddGridSensors(CTrafficNetwork& net, int everyNthLink) {
  int sensors = 0;
  for (const CLink& link : net.Links()) {
    if (link.id % everyNthLink != 0 || link.segments.empty()) continue;
    CSensor sensor;
    sensor.id = net.FirstFreeSensorId();
    net.MarkSensorId(sensor.id);
    sensor.segment = link.segments.front();
    sensor.position = 0.5;
    net.AddSensor(sensor);
    net.FindSegment(link.segments.front()->id)->sensors.push_back(net.FindSensor(sensor.id));
    ++sensors;
  }
  return sensors;
}

// The files, named as the sample's (the network as "sample.dat"), to put in place of them.
inline RunFiles GridRunFiles(const CGridRunShape& shape) {
  CDtaGridScenario grid = BuildDtaGrid(shape.size, shape.zoneStep, shape.uTurns);
  CTrafficNetwork& net = *grid.network;
  const int sensors = AddGridSensors(net, shape.sensorEveryNthLink);
  test_files::TempFolder folder("bench-grid-files");
  // The save keeps every node where the grid put it, so the run reads the grid as built: a link's
  // length counts its first segment from the upstream node, and every link is 180 m long.
  bench_files::SaveNetwork(net, folder.Path("grid.dat"), "grid");

  const std::vector<std::pair<int, int>> pairs = GridDemandPairs(net, shape.destinationsPerZone);

  std::string params = test_files::ReadBytes(session_test::SampleFolder() / "dtaParam.dat");
  CSimTime stop;
  stop.SetSecondsOfDay(kGridRunStart + 900 * shape.quarterHours);
  params.replace(params.find("StopSimulation = 09:00:00"), 25, "StopSimulation = " + stop.Format(1));
  params.replace(params.find("RandomIterNum = 2"), 17, "RandomIterNum = " + std::to_string(shape.randomIterNum));
  const auto crlf = [](const std::string& text) { return test_files::Crlf(text); };
  return {
      {"sample.dat", folder.Read("grid.dat")},
      {"signal.txt", ""},
      {"dtaParam.dat", params},
      {"demand.dat", crlf(GridDemandFile(pairs, shape))},
      {"truck_demand.dat", ""},
      {"flow.dat", crlf(GridObservationFile(sensors, shape.quarterHours, 60.0))},
      {"speed.dat", crlf(GridObservationFile(sensors, shape.quarterHours, 12.5))},
      {"est_lg_flow.dat", ""},
      {"linktime.dat", crlf("25200 60 60\n{\n}\n")},
      {"incident.dat", crlf("{\n}\n")},
      {"fmatrix.dat", ""},
      {"varcov.dat", ""},
  };
}

}  // namespace dta_grid
