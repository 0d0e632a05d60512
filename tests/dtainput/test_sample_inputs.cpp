#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Iterator.h"
#include "core/TimeInterval.h"
#include "dtainput/DtaParams.h"
#include "dtainput/OdDemand.h"
#include "dtainput/SocioEconomicData.h"
#include "dtainput/SurveillanceData.h"
#include "tests/support/TempFiles.h"
#include "netfiles/GradeLengthPceFile.h"
#include "netfiles/NetworkFileReader.h"
#include "network/TrafficNetwork.h"
#include "tests/support/ScopedUserSettings.h"

namespace {

namespace fs = std::filesystem;

std::string ProblemText(const CReadResult& r) {
  std::string text;
  for (const CReadProblem& p : r.problems) {
    text += p.file + ":" + std::to_string(p.line) + ":" + std::to_string(p.column) + ": " + p.message + "\n";
  }
  return text;
}

std::vector<double> Values(std::unique_ptr<CValueIterator> it) {
  std::vector<double> out;
  if (!it) return out;
  for (it->First(); !it->IsDone(); it->Next()) out.push_back(*it->CurrentItem());
  return out;
}

// The committed run inputs beside the sample network, loaded the way the document loads them from
// a copy of the sample folder somewhere else: every file reads whole, and what it holds fits the
// network and the demand.
class SampleInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("CORVANE_SOURCE_DIR");
    const fs::path sample = fs::path(source ? source : ".") / "examples" / "sample";
    for (const fs::directory_entry& e : fs::directory_iterator(sample)) fs::copy(e.path(), dir_.Root() / e.path().filename());
    ::testing::internal::CaptureStderr();
  }
  void TearDown() override {
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }

  test_settings::ScopedUserSettings settings_;  // segments take their type defaults from it
  test_files::TempFolder dir_;
};

TEST_F(SampleInputs, EveryFileReadsWholeAndFitsTheDemand) {
  const std::string networkPath = dir_.Path("sample.dat");
  auto network = std::make_unique<CTrafficNetwork>();
  const CReadResult net = ReadNetworkFile(*network, networkPath);
  ASSERT_TRUE(net.IsWhole()) << ProblemText(net);

  // The parameters: the input folder follows the network file's, the file leaves it so; outputs
  // and temporary files go to the folder "output" beside it, apart from the observations.
  CDtaParams params;
  params.SetDirectories(networkPath);
  ASSERT_TRUE(params.HasParamFile());
  const CReadResult paramRead = params.Read();
  EXPECT_TRUE(paramRead.IsWhole()) << ProblemText(paramRead);
  EXPECT_EQ(params.InputDirectory, dir_.Folder());
  EXPECT_EQ(params.OutputDirectory, dir_.Path("output"));
  EXPECT_EQ(params.TmpDirectory, dir_.Path("output"));
  EXPECT_EQ(params.StartSimulation.Format(1), "07:00:00");
  EXPECT_EQ(params.StopSimulation.Format(1), "09:00:00");
  EXPECT_EQ(params.OdInterval, 15);

  // The demand: the zones' six pairs, eight 15-minute tables from 07:00 for cars and for trucks.
  COdDemand demand;
  demand.SetParams(&params);
  demand.SetNetwork(network.get());
  network->SetOdDemand(&demand);
  const CReadResult pce = ReadGradeLengthPce(*network);
  EXPECT_TRUE(pce.IsWhole()) << ProblemText(pce);
  const CReadResult base = demand.LoadBaseDemand(false);
  EXPECT_TRUE(base.IsWhole()) << ProblemText(base);
  ASSERT_EQ(demand.GetOdPairCount(), 6u);
  for (const auto& [index, pair] : demand.GetIndexToPair()) {
    EXPECT_NE(network->FindZone(pair.first), nullptr) << pair.first;
    EXPECT_NE(network->FindZone(pair.second), nullptr) << pair.second;
    EXPECT_NE(pair.first, pair.second);
  }
  for (int kind : {COdDemand::kHistorical, COdDemand::kTruck}) {
    CReadResult r;
    EXPECT_TRUE(demand.LoadDemandFile(kind, &r));
    EXPECT_TRUE(r.IsWhole()) << ProblemText(r);
  }
  const std::time_t start = params.StartSimulation.value;
  const std::time_t length = params.OdInterval * 60;
  const int intervals = static_cast<int>((params.StopSimulation.value - start) / length);
  ASSERT_EQ(intervals, 8);

  // The observations: a count, a speed per sensor, a flow per lane group, a block per table.
  CSurveillanceData observed;
  const std::string folder = params.InputDirectory + "\\";
  observed.SetFilePaths(folder + params.SensorsFile, folder + "est_lg_flow.dat", folder + "speed.dat",
                        folder + params.IncidentFile);
  observed.SetNetwork(network.get());
  observed.SetTimeOffset(params.StartSimulation.GetSecondsOfDay());
  const CReadResult incidents = observed.ReadIncidents(observed.GetIncidentPath());
  EXPECT_TRUE(incidents.IsWhole()) << ProblemText(incidents);
  ASSERT_EQ(observed.GetIncidents().size(), 1u);
  const CIncidentRecord& incident = observed.GetIncidents().front();
  EXPECT_NE(network->FindSegment(incident.segmentId), nullptr);
  EXPECT_GT(incident.end, incident.start);
  EXPECT_GE(incident.start, params.StartSimulation.GetSecondsOfDay());
  EXPECT_LE(incident.end, params.StopSimulation.GetSecondsOfDay());
  for (const CReadResult& r : observed.ReadAll()) EXPECT_TRUE(r.IsWhole()) << ProblemText(r);
  EXPECT_EQ(observed.SensorFlows().size(), 8u);
  EXPECT_EQ(observed.Speeds().size(), 8u);
  EXPECT_EQ(observed.LaneGroupFlows().size(), 8u);

  CSocioEconomicData travellers;
  travellers.SetParams(&params);

  const std::size_t sensors = static_cast<std::size_t>(network->GetSensorCount());
  for (int k = 0; k < intervals; ++k) {
    SCOPED_TRACE(k);
    const CTimeInterval interval(start + k * length, start + (k + 1) * length);
    const COdDemand::Table* cars = demand.GetBaseTable(interval);
    const COdDemand::Table* trucks = demand.GetTruckTable(interval);
    ASSERT_NE(cars, nullptr);
    ASSERT_NE(trucks, nullptr);
    // Vehicles leaving zone 0 and reaching zone 1 in the interval.
    double fromWest = 0;
    double toEast = 0;
    for (std::size_t i = 0; i < cars->size(); ++i) {
      const COdDemand::OdPair pair = demand.FindOdPair(static_cast<unsigned>(i));
      const double vehicles = (*cars)[i] + (*trucks)[i];
      EXPECT_GT((*cars)[i], 0.0);
      EXPECT_LT((*trucks)[i], 0.2 * (*cars)[i]);
      if (pair.first == 0) fromWest += vehicles;
      if (pair.second == 1) toEast += vehicles;
    }

    const std::vector<double> counts = Values(observed.GetMeasuredFlows(interval));
    const std::vector<double> speeds = Values(observed.GetMeasuredSpeeds(interval));
    ASSERT_EQ(counts.size(), sensors);
    ASSERT_EQ(speeds.size(), sensors);
    // Sensors in the network's order: one lane of the freeway approach, the freeway departure, the
    // on-ramp, the arterial eastbound from the west end and between the intersections. No sensor
    // counts more than the demand that can pass it.
    EXPECT_LT(3 * counts[0] + counts[3], 1.1 * fromWest);
    EXPECT_LT(counts[1], toEast);
    EXPECT_LT(counts[2], counts[1]);
    for (std::size_t s = 0; s < sensors; ++s) {
      EXPECT_GT(counts[s], 0.0);
      EXPECT_GT(speeds[s], 3.0);   // m/s
      EXPECT_LT(speeds[s], 34.0);  // below the freeway's 120 km/h
    }
    std::vector<int> groups(static_cast<std::size_t>(network->GetLaneGroupCount()));
    for (std::size_t g = 0; g < groups.size(); ++g) groups[g] = static_cast<int>(g);
    std::vector<double> flows;
    observed.GetLaneGroupFlows(CTimeInterval(interval.GetStartSeconds() - length, interval.GetStartSeconds()),
                               groups, flows);
    EXPECT_EQ(flows.size(), groups.size());

    CReadResult socio;
    EXPECT_TRUE(travellers.Read({static_cast<int>(interval.GetStart().GetSecondsOfDay()),
                                 static_cast<int>(interval.GetEnd().GetSecondsOfDay())},
                                &socio));
    EXPECT_TRUE(socio.IsWhole()) << ProblemText(socio);
    EXPECT_EQ(travellers.GetRecordCount(), 6 * 4);
  }
}

}  // namespace
