// Saving and reading back: the sample network of examples/sample, element by element and byte for
// byte, the run's PCE table, and names in Chinese; and a copy made in memory, which must be what
// the network would save.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "NetfileTestSupport.h"
#include "netfiles/GradeLengthPceFile.h"
#include "netfiles/NetworkFileReader.h"
#include "netfiles/NetworkFileWriter.h"
#include "network/TrafficNetwork.h"
#include "tests/netfiles/NetworkSave.h"
#include "tests/support/ScopedUserSettings.h"

using namespace netfiles_test;
namespace fs = std::filesystem;

namespace {

std::string ProblemText(const CReadResult& r) {
  std::string text;
  for (const CReadProblem& p : r.problems)
    text += p.file + ":" + std::to_string(p.line) + ":" + std::to_string(p.column) + ": " + p.message + "\n";
  return text;
}

std::string SampleFolder() {
  const char* source = std::getenv("CORVANE_SOURCE_DIR");
  return std::string(source ? source : ".") + "/examples/sample";
}

class NetworkRoundTrip : public ::testing::Test {
 protected:
  // Segments take their type defaults from the user settings.
  test_settings::ScopedUserSettings settings_;
  TempFolder dir_;
};

// Build, save, read, compare element by element, save again: the files are byte-identical.
TEST_F(NetworkRoundTrip, SampleNetworkComesBackWholeAndSavesIdentically) {
  auto built = std::make_unique<CTrafficNetwork>();
  BuildSampleNetwork(*built);
  fs::create_directories(dir_.Path("first"));
  fs::create_directories(dir_.Path("second"));
  const std::string first = dir_.Path("first") + "/sample.dat";
  const std::string second = dir_.Path("second") + "/sample.dat";
  const CWriteResult saved = test_net::SaveNetwork(*built, first, SampleTitle());
  ASSERT_TRUE(saved.ok) << saved.ErrorText();

  auto read = std::make_unique<CTrafficNetwork>();
  const CReadResult r = ReadNetworkFile(*read, first);
  EXPECT_TRUE(r.IsWhole()) << ProblemText(r);
  ExpectSameNetwork(*built, *read);
  // The ids read are taken: new elements get fresh ones.
  EXPECT_EQ(read->FirstFreeNodeId(), static_cast<int>(read->Nodes().size()));
  EXPECT_EQ(read->FirstFreeLaneId(), static_cast<int>(read->Lanes().size()));
  EXPECT_EQ(read->FirstFreeLinkId(), static_cast<int>(read->Links().size()));
  EXPECT_FALSE(read->FindSignalController(80000 + read->ControlDevices().front().id) == nullptr);

  ASSERT_TRUE(test_net::SaveNetwork(*read, second, SampleTitle()).ok);
  EXPECT_EQ(ReadBytes(first), ReadBytes(second));
  EXPECT_EQ(ReadBytes(dir_.Path("first") + "/signal.txt"), ReadBytes(dir_.Path("second") + "/signal.txt"));
}

// A copy made in memory is the network as it stands, edits never saved included (a sensor gone,
// which leaves a gap in the ids, a lane connection removed, a node moved, a PCE table): saved, it
// is byte for byte what the network itself saves, and it holds the values the file rounds or
// leaves out as they are. Nothing in it points into the network it copies, which goes before the
// copy is saved (the address sanitizer would see a reference left behind), and an edit of a copy
// leaves the network and other copies as they were.
TEST_F(NetworkRoundTrip, ACopyInMemoryIsTheNetworkAndSharesNothingWithIt) {
  auto original = std::make_unique<CTrafficNetwork>();
  BuildSampleNetwork(*original);
  original->DeleteSensor(original->FindSensor(1));
  CLane* connected = nullptr;
  for (const CLane& lane : original->Lanes())
    if (connected == nullptr && !lane.downstreamLanes.empty()) connected = original->FindLane(lane.id);
  ASSERT_NE(connected, nullptr);
  original->RemoveLaneConnection(connected, connected->downstreamLanes.front().Get());
  CNode* moved = &test_net::Writable(original->Nodes().front());
  original->MoveNode(moved, moved->GetPosition() + CDoublePoint{3.5, -2.25});
  test_net::Writable(original->LaneGroups().back()).windowCapacity = 0.375;
  CGradeLengthPceTable pce = original->GetGradeLengthPceTable();
  pce.begin()->second.front().values.front() = 1.75;
  original->SetGradeLengthPceTable(original->GetPceColumnKeys(), pce);

  CTrafficNetwork copy;
  copy.CopyContentsOf(*original);
  auto other = std::make_unique<CTrafficNetwork>();
  other->CopyContentsOf(*original);
  // An edit of one copy reaches neither the network nor the other copy.
  other->DeleteNode(other->FindNode(moved->id));
  test_net::Writable(other->LaneGroups().front()).saturationFlow = 9.0;

  const auto sameNodes = [](const CNode& a, const CNode& b) { return a.id == b.id && a.x == b.x && a.y == b.y; };
  EXPECT_TRUE(std::equal(copy.Nodes().begin(), copy.Nodes().end(), original->Nodes().begin(), original->Nodes().end(),
                         sameNodes));
  const auto sameGroups = [](const CLaneGroup& a, const CLaneGroup& b) {
    return a.id == b.id && a.saturationFlow == b.saturationFlow && a.windowCapacity == b.windowCapacity &&
           a.greenRatio == b.greenRatio && a.signalPhase == b.signalPhase && a.lanes.size() == b.lanes.size();
  };
  EXPECT_TRUE(std::equal(copy.LaneGroups().begin(), copy.LaneGroups().end(), original->LaneGroups().begin(),
                         original->LaneGroups().end(), sameGroups));
  const auto sameSegments = [](const CSegment& a, const CSegment& b) {
    return a.id == b.id && a.trafficAttr == b.trafficAttr && a.leftStart == b.leftStart && a.leftEnd == b.leftEnd &&
           a.rightStart == b.rightStart && a.rightEnd == b.rightEnd;
  };
  EXPECT_TRUE(std::equal(copy.Segments().begin(), copy.Segments().end(), original->Segments().begin(),
                         original->Segments().end(), sameSegments));
  EXPECT_EQ(copy.GetGradeLengthPceTable(), original->GetGradeLengthPceTable());
  EXPECT_EQ(copy.FindSensor(1), nullptr);
  EXPECT_EQ(copy.GetSensorCount(), original->GetSensorCount());
  EXPECT_EQ(copy.FirstFreeSensorId(), original->FirstFreeSensorId());
  EXPECT_NE(copy.GetRevision(), original->GetRevision());

  fs::create_directories(dir_.Path("original"));
  fs::create_directories(dir_.Path("copy"));
  ASSERT_TRUE(test_net::SaveNetwork(*original, dir_.Path("original") + "/sample.dat", SampleTitle()).ok);
  original.reset();
  other.reset();
  ASSERT_TRUE(test_net::SaveNetwork(copy, dir_.Path("copy") + "/sample.dat", SampleTitle()).ok);
  EXPECT_EQ(ReadBytes(dir_.Path("copy") + "/sample.dat"), ReadBytes(dir_.Path("original") + "/sample.dat"));
  EXPECT_EQ(ReadBytes(dir_.Path("copy") + "/signal.txt"), ReadBytes(dir_.Path("original") + "/signal.txt"));
}

// The committed sample is what the writer makes of the sample network, and reads back whole.
TEST_F(NetworkRoundTrip, CommittedSampleMatchesTheWriter) {
  auto built = std::make_unique<CTrafficNetwork>();
  BuildSampleNetwork(*built);
  // CORVANE_WRITE_SAMPLE=1 regenerates examples/sample from the sample network.
  const bool regenerate = std::getenv("CORVANE_WRITE_SAMPLE") != nullptr;
  const std::string folder = regenerate ? SampleFolder() : dir_.Path("");
  FakeRunInputs run(folder);
  built->SetOdDemand(&run);
  const CWriteResult saved = test_net::SaveNetwork(*built, folder + "/sample.dat", SampleTitle());
  ASSERT_TRUE(saved.ok) << saved.ErrorText();
  EXPECT_TRUE(saved.problems.empty()) << saved.ErrorText();
  // The PCE table of a run without the file is written whole.
  ASSERT_TRUE(WriteBytes(GradeLengthPceFilePath(*built), GradeLengthPceBytes(*built)));

  for (const char* name : {"sample.dat", "signal.txt", "GradeLengthPCE.dat"}) {
    const std::string committed = ReadBytes(SampleFolder() + "/" + name);
    ASSERT_FALSE(committed.empty()) << name << " missing in " << SampleFolder();
    EXPECT_EQ(ReadBytes(folder + "/" + name), committed) << name;
  }

  auto read = std::make_unique<CTrafficNetwork>();
  const CReadResult r = ReadNetworkFile(*read, SampleFolder() + "/sample.dat");
  EXPECT_TRUE(r.IsWhole()) << ProblemText(r);
  ExpectSameNetwork(*built, *read);
  EXPECT_EQ(read->Nodes().size(), 12u);
  EXPECT_EQ(read->Links().size(), 19u);
  EXPECT_EQ(read->Zones().size(), 3u);
  EXPECT_EQ(read->SignalControllers().size(), 3u);
  EXPECT_EQ(read->FindNode(1)->name, Gbk("人民路与解放路口"));
  EXPECT_EQ(read->Zones().front().name, Gbk("西城区"));
}

// The ramp meter's controller of the sample (the one segment controller).
CSignalController* MeterController(CTrafficNetwork& net) {
  for (const CSignalController& c : net.SignalControllers())
    if (c.typeCode == CSignalController::kSegmentController) return net.FindSignalController(c.id);
  return nullptr;
}

// Splitting the metered on-ramp and saving keeps the meter serving the ramp's lane group in the
// files; merging the halves back saves the very files of the network never split.
TEST_F(NetworkRoundTrip, SplitRampKeepsItsMeterAndMergesBackToTheSameFiles) {
  for (const char* folder : {"original", "split", "merged"}) fs::create_directories(dir_.Path(folder));
  auto original = std::make_unique<CTrafficNetwork>();
  BuildSampleNetwork(*original);
  ASSERT_TRUE(test_net::SaveNetwork(*original, dir_.Path("original") + "/sample.dat", SampleTitle()).ok);

  auto net = std::make_unique<CTrafficNetwork>();
  BuildSampleNetwork(*net);
  CSignalController* meter = MeterController(*net);
  ASSERT_NE(meter, nullptr);
  CSegment* ramp = meter->segment.Get();
  net->SplitSegment(ramp, 0.5);
  ASSERT_TRUE(test_net::SaveNetwork(*net, dir_.Path("split") + "/sample.dat", SampleTitle()).ok);

  auto read = std::make_unique<CTrafficNetwork>();
  const CReadResult r = ReadNetworkFile(*read, dir_.Path("split") + "/sample.dat");
  EXPECT_TRUE(r.IsWhole()) << ProblemText(r);
  const CSignalController* readMeter = MeterController(*read);
  ASSERT_NE(readMeter, nullptr);
  const CSegment* home = readMeter->segment.Get();
  ASSERT_NE(home, nullptr);
  const CControlDevice* device = read->FindControlDevice(readMeter->id - CControlDevice::kSignalControllerIdOffset);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->segment.Get(), home) << "the controller stands where its device stands";
  const CPhaseMap& plan = readMeter->plans.begin()->second;
  ASSERT_EQ(plan.at(1).segmentMovements.size(), 1u);
  EXPECT_EQ(plan.at(1).segmentMovements[0].first.Get(), home);
  ASSERT_EQ(home->laneGroups.size(), 1u);
  EXPECT_EQ(home->laneGroups[0]->signalPhase, 1) << "the metered lane group keeps its phase";

  ASSERT_TRUE(net->MergeDownstreamSegment(ramp, ramp->GetNextSegment()));
  ASSERT_TRUE(test_net::SaveNetwork(*net, dir_.Path("merged") + "/sample.dat", SampleTitle()).ok);
  for (const char* name : {"/sample.dat", "/signal.txt"})
    EXPECT_EQ(ReadBytes(dir_.Path("merged") + name), ReadBytes(dir_.Path("original") + name)) << name;
}

// A title and zone names in Chinese are written as they stand and read back.
TEST_F(NetworkRoundTrip, ChineseTitleAndZoneNames) {
  auto net = std::make_unique<CTrafficNetwork>();
  CNode* a = NewNode(*net, 0, 0, Gbk("东门"));
  CNode* b = NewNode(*net, 300, 0);
  NewLinkSegment(*net, NewLink(*net, a, b), 2, 1, 5);
  NewZone(*net, Gbk("朝阳区\"东\""), {-50, -50}, {50, 50});
  net->RebuildTopology(false);
  const std::string path = dir_.Path("cn.dat");
  ASSERT_TRUE(test_net::SaveNetwork(*net, path, Gbk("北京路网")).ok);
  EXPECT_NE(ReadBytes(path).find("[Title] : \"" + Gbk("北京路网") + "\"\r\n"), std::string::npos);

  auto read = std::make_unique<CTrafficNetwork>();
  const CReadResult r = ReadNetworkFile(*read, path);
  EXPECT_TRUE(r.IsWhole()) << ProblemText(r);
  ASSERT_EQ(read->Zones().size(), 1u);
  EXPECT_EQ(read->Zones().front().name, Gbk("朝阳区\"东\""));
  ASSERT_EQ(read->Links().size(), 1u);
  EXPECT_EQ(read->Nodes().front().name, Gbk("东门"));
  EXPECT_EQ(read->Zones().front().nodes.size(), 1u);
  EXPECT_EQ(read->Loaders().size(), 1u);
}

// The table saved with the run comes back once the run inputs are known, not while the network
// is opened (the open starts from a network without run inputs).
TEST_F(NetworkRoundTrip, PceTableComesBackWithTheRunInputs) {
  auto net = std::make_unique<CTrafficNetwork>();
  fs::create_directories(dir_.Path("run"));
  FakeRunInputs run(dir_.Path("run"));
  net->SetOdDemand(&run);
  net->SetGradeLengthPceTable({5, 10}, {{3, {{0, {1.5, 2}}, {0.25, {2.25, 3}}}}, {-2, {{0, {1, 1}}, {1.5, {1.2, 1.1}}}}});
  ASSERT_TRUE(test_net::SaveNetwork(*net, dir_.Path("n.dat"), "n").ok);
  ASSERT_TRUE(WriteBytes(GradeLengthPceFilePath(*net), GradeLengthPceBytes(*net)));

  auto read = std::make_unique<CTrafficNetwork>();
  ReadNetworkFile(*read, dir_.Path("n.dat"));
  EXPECT_EQ(read->GetPceColumnKeys(), CTrafficNetwork::DefaultPceColumnKeys());
  read->SetOdDemand(&run);
  const CReadResult r = ReadGradeLengthPce(*read);
  EXPECT_TRUE(r.IsWhole()) << ProblemText(r);
  EXPECT_EQ(read->GetPceColumnKeys(), net->GetPceColumnKeys());
  EXPECT_EQ(read->GetGradeLengthPceTable(), net->GetGradeLengthPceTable());
}

}  // namespace
