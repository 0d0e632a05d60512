// The DTA set: loading from the run folder and release, the path sets a run needs (and toll mode's,
// which never take paths.dat's place), one seed for every stream, and the observations entered on
// the document.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/RunFeedback.h"
#include "dtainput/DtaParams.h"
#include "dtainput/OdDemand.h"
#include "network/Loader.h"
#include "network/Sensor.h"
#include "paths/PathTable.h"
#include "platform/TextFile.h"
#include "session/TaskRunner.h"
#include "supply/SupplySimulator.h"
#include "tests/session/SampleSet.h"

namespace {

using session_test::SampleSet;
namespace fs = std::filesystem;

std::vector<int> LoaderNodes(const CTrafficNetwork& network) {
  std::vector<int> nodes;
  for (const CLoader& loader : network.Loaders()) nodes.push_back(loader.node->id);
  return nodes;
}

TEST(DtaSet, PreparedFromItsFolderAndReleased) {
  SampleSet s;
  EXPECT_TRUE(s.set.DtaPrepared);
  ASSERT_NE(s.set.GetParams(), nullptr);
  EXPECT_GT(s.demand().GetOdPairCount(), 0u);
  EXPECT_EQ(s.set.EstimationInterval, 15);
  EXPECT_EQ(s.set.RunLength, 7200u);
  EXPECT_EQ(s.set.UpdateInterval, 20);
  EXPECT_EQ(s.set.AdvancesPerUpdate, 2);
  EXPECT_EQ(s.set.UpdateCount, 360);
  EXPECT_EQ(s.set.RunStart.GetSecondsOfDay(), 7 * 3600);
  EXPECT_EQ(s.simulator().Duration, 7200);
  EXPECT_EQ(s.set.GetLastSeed(), session_test::kSampleSeed);
  // The network knows the run's demand store while the set lives, and forgets it with the set.
  EXPECT_NE(s.network.GetOdDemand(), nullptr);
  s.set.ReleaseDtaObjects();
  EXPECT_FALSE(s.set.DtaPrepared);
  EXPECT_EQ(s.set.GetParams(), nullptr);
  EXPECT_EQ(s.set.GetSupplySimulator(), nullptr);
  EXPECT_EQ(s.network.GetOdDemand(), nullptr);
  s.set.ReleaseDtaObjects();  // harmless without a set
}

// The sample has no paths.dat: the full load generates every loader's sets and writes the file;
// a file that lacks a loader's destination (written for other destinations) gets it added.
TEST(DtaSet, PathFilesServeEveryLoader) {
  SampleSet s;
  ASSERT_TRUE(platform::FileExists(s.folder.Path("paths.dat")));
  for (int d : LoaderNodes(s.network)) EXPECT_TRUE(s.paths().HasDestination(d)) << d;

  const std::string whole = s.folder.Read("paths.dat");
  const int dropped = LoaderNodes(s.network).back();
  s.paths().RemoveDestination(dropped);
  ASSERT_TRUE(s.paths().WritePathFile(s.folder.Path("paths.dat")));
  ASSERT_NE(s.folder.Read("paths.dat"), whole);
  ASSERT_TRUE(s.set.PrepareDtaSystem(false).ok);
  for (int d : LoaderNodes(s.network)) EXPECT_TRUE(s.paths().HasDestination(d)) << d;
  // Generation gives a network the same sets every time: the file is whole again.
  EXPECT_EQ(s.folder.Read("paths.dat"), whole);
}

// Toll mode generates the stations' sets in memory: paths.dat, the runs' file, is neither written
// nor replaced, and the next full run still finds every loader's sets.
TEST(DtaSet, TollModeLeavesThePathFileAlone) {
  SampleSet s({}, false);
  ASSERT_FALSE(platform::FileExists(s.folder.Path("paths.dat")));
  s.set.StationNames = {s.network.FindNode(0)->name, s.network.FindNode(3)->name};
  ASSERT_TRUE(s.set.PrepareDtaSystem(true).ok);
  EXPECT_TRUE(s.set.DtaPrepared);
  EXPECT_TRUE(s.paths().HasDestination(0));
  EXPECT_TRUE(s.paths().HasDestination(3));
  EXPECT_FALSE(s.paths().HasDestination(5));
  EXPECT_FALSE(platform::FileExists(s.folder.Path("paths.dat")));

  ASSERT_TRUE(s.set.PrepareDtaSystem(false).ok);
  const std::string written = s.folder.Read("paths.dat");
  ASSERT_TRUE(s.set.PrepareDtaSystem(true).ok);
  EXPECT_EQ(s.folder.Read("paths.dat"), written);
  for (int d : LoaderNodes(s.network)) EXPECT_TRUE(s.paths().HasDestination(d)) << d;
}

// A cancel while the path sets are generated, or while paths.dat is read, stops the load: no set
// is left, and no paths.dat is written or changed.
TEST(DtaSet, ACancelDuringThePathSetsStopsTheLoad) {
  SampleSet s({}, false);
  CRunFeedback feedback;
  feedback.RequestCancel();
  const session::CRunCheck check = s.set.PrepareDtaSystem(false, &feedback);
  EXPECT_FALSE(check.ok);
  EXPECT_EQ(check.message, session::kCancelledText);
  EXPECT_FALSE(s.set.DtaPrepared);
  EXPECT_FALSE(s.set.HasDtaObjects());
  EXPECT_FALSE(platform::FileExists(s.folder.Path("paths.dat")));

  ASSERT_TRUE(s.set.PrepareDtaSystem(false).ok);
  const std::string written = s.folder.Read("paths.dat");
  CPathTable table;
  table.SetRunFeedback(&feedback);
  table.ReadPathFile(s.folder.Path("paths.dat"));
  EXPECT_EQ(table.GetDestinations().size(), 1u);  // the read stops after the destination under way
  EXPECT_FALSE(s.set.PrepareDtaSystem(false, &feedback).ok);
  EXPECT_FALSE(s.set.HasDtaObjects());
  EXPECT_EQ(s.folder.Read("paths.dat"), written);
}

// A cancel that comes while one input is read stops the load before the next one: here the
// incident file's report raises it, and the link travel times (which write linktime.dat when it
// is missing) are never read.
TEST(DtaSet, ACancelBetweenTheReadsStopsBeforeTheNext) {
  SampleSet s({{"incident.dat", "{\n\t999\t27600\t29100\t0.50\n}\n"}}, false);
  std::filesystem::remove(s.folder.Path("linktime.dat"));
  CRunFeedback feedback;
  feedback.SetMessageSink([&feedback](const CRunFeedback::Message&) { feedback.RequestCancel(); });
  const session::CRunCheck check = s.set.PrepareDtaSystem(false, &feedback);
  EXPECT_FALSE(check.ok);
  EXPECT_EQ(check.message, session::kCancelledText);
  EXPECT_FALSE(s.set.HasDtaObjects());
  EXPECT_TRUE(platform::FileExists(s.folder.Path("paths.dat")));  // read before the incidents
  EXPECT_FALSE(platform::FileExists(s.folder.Path("linktime.dat")));
  // Without the cancel the same folder loads whole.
  ASSERT_TRUE(s.set.PrepareDtaSystem(false).ok);
  EXPECT_TRUE(platform::FileExists(s.folder.Path("linktime.dat")));
}

// One seed repeats a run byte for byte; another seed draws other departures.
TEST(DtaSet, OneSeedRepeatsARun) {
  const auto run = [](std::uint32_t seed) {
    SampleSet s({}, false);
    s.set.SetSeed(seed);
    CRunFeedback feedback;
    EXPECT_TRUE(session::RunTask(session::kTaskSimulationOutput, s.set, feedback).Completed());
    EXPECT_EQ(s.set.GetLastSeed(), seed);
    return s.ReadOutput("loadedOD.dat") + s.ReadOutput("flow.dat") + s.ReadOutput("speed.dat");
  };
  const std::string first = run(7);
  EXPECT_EQ(run(7), first);
  EXPECT_NE(run(8), first);
}

// ---- the observations entered on the document --------------------------------------------------

TEST(ObservationTables, BuiltFromTheFilesWithOdIntervalKeys) {
  SampleSet s;
  const CObservationTables& t = s.set.Observations;
  ASSERT_EQ(t.EnteredSensorFlows.size(), 8u);
  ASSERT_EQ(t.EnteredSpeeds.size(), 8u);
  for (const auto& [interval, values] : t.EnteredSensorFlows) {
    EXPECT_EQ(interval.GetLength(), 900);
    EXPECT_EQ(values.size(), static_cast<std::size_t>(s.network.GetSensorCount()));
  }
  std::vector<CTimeInterval> periods;
  ASSERT_TRUE(CObservationTables::GetObservationPeriods(s.set, periods));
  ASSERT_EQ(periods.size(), 8u);
  EXPECT_EQ(periods.front(), s.OdInterval(0));
  EXPECT_EQ(periods.back(), s.OdInterval(7));
  // Without run parameters the document prepares the set first.
  s.set.ReleaseDtaObjects();
  EXPECT_FALSE(CObservationTables::GetObservationPeriods(s.set, periods));
  EXPECT_TRUE(periods.empty());
}

TEST(ObservationTables, OneSensorsSeriesInAndOut) {
  SampleSet s;
  CObservationTables& t = s.set.Observations;
  t.EnteredSensorFlows.clear();
  t.EnteredSpeeds.clear();
  const std::vector<double> flows{1, 2, 3, 4, 5, 6, 7, 8};
  t.SetSensorObservations(s.set, 2, flows, {});
  ASSERT_EQ(t.EnteredSensorFlows.size(), 8u);
  ASSERT_EQ(t.EnteredSpeeds.size(), 8u);
  const std::size_t sensors = static_cast<std::size_t>(s.network.GetSensorCount());
  for (const auto& [interval, values] : t.EnteredSensorFlows) {
    ASSERT_EQ(values.size(), sensors);
    EXPECT_EQ(values[0], 0.0);
  }
  std::vector<double> gotFlows, gotSpeeds;
  t.GetSensorObservations(s.set, 2, gotFlows, gotSpeeds);
  EXPECT_EQ(gotFlows, flows);
  EXPECT_EQ(gotSpeeds, std::vector<double>(8, 0.0));
  // A position beyond a vector reads 0.
  t.GetSensorObservations(s.set, 99, gotFlows, gotSpeeds);
  EXPECT_EQ(gotFlows, std::vector<double>(8, 0.0));
}

// After a save's renumbering each interval's values move to their sensors' new ids; an interval
// that holds fewer values keeps only its own, never another interval's.
TEST(ObservationTables, RenumberingMovesEachIntervalsOwnValues) {
  SampleSet s;
  const int sensors = s.network.GetSensorCount();
  ASSERT_GE(sensors, 4);
  CObservationTables& t = s.set.Observations;
  const CTimeInterval first = s.OdInterval(0);
  const CTimeInterval second = s.OdInterval(1);
  t.EnteredSensorFlows.clear();
  t.EnteredSpeeds.clear();
  std::vector<double> whole(static_cast<std::size_t>(sensors));
  for (int i = 0; i < sensors; ++i) whole[static_cast<std::size_t>(i)] = 10.0 * (i + 1);
  t.EnteredSensorFlows[first] = whole;
  t.EnteredSensorFlows[second] = {7.0, 8.0};
  t.EnteredSpeeds[first] = whole;

  s.network.DeleteSensor(s.network.FindSensor(1));
  s.network.RenumberElementIds();
  ASSERT_TRUE(s.network.HasSensorIdMap());
  t.RenumberObservationData(s.set);

  std::vector<double> expected;
  for (int i = 0; i < sensors; ++i)
    if (i != 1) expected.push_back(whole[static_cast<std::size_t>(i)]);
  EXPECT_EQ(t.EnteredSensorFlows[first], expected);
  EXPECT_EQ(t.EnteredSpeeds[first], expected);
  std::vector<double> own(static_cast<std::size_t>(sensors - 1), 0.0);
  own[0] = 7.0;  // old id 1, the deleted sensor's value, is dropped
  EXPECT_EQ(t.EnteredSensorFlows[second], own);
}

// A save writes the entered values to the observation files, which the next load reads back.
TEST(ObservationTables, SavedAndReadBack) {
  SampleSet s;
  CObservationTables& t = s.set.Observations;
  const std::vector<double> flows{11, 12, 13, 14, 15, 16, 17, 18};
  const std::vector<double> speeds{21, 22, 23, 24, 25, 26, 27, 28};
  t.SetSensorObservations(s.set, 0, flows, speeds);
  t.SaveObservationData(s.set);
  t.EnteredSensorFlows.clear();
  ASSERT_TRUE(s.set.PrepareDtaSystem(false).ok);
  std::vector<double> gotFlows, gotSpeeds;
  t.GetSensorObservations(s.set, 0, gotFlows, gotSpeeds);
  EXPECT_EQ(gotFlows, flows);
  EXPECT_EQ(gotSpeeds, speeds);
}

}  // namespace
