// Saving and reading back: the sample network of examples/sample, element by element and byte for
// byte, the run's PCE table, and names in Chinese.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "NetfileTestSupport.h"
#include "netfiles/GradeLengthPceFile.h"
#include "netfiles/NetworkFileReader.h"
#include "netfiles/NetworkFileWriter.h"
#include "network/TrafficNetwork.h"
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
  const CWriteResult saved = WriteNetworkFile(*built, first, SampleTitle());
  ASSERT_TRUE(saved.ok) << saved.ErrorText();

  auto read = std::make_unique<CTrafficNetwork>();
  const CReadResult r = ReadNetworkFile(*read, first);
  EXPECT_TRUE(r.IsWhole()) << ProblemText(r);
  ExpectSameNetwork(*built, *read);
  // The ids read are taken: new elements get fresh ones.
  EXPECT_EQ(read->FirstFreeNodeId(), static_cast<int>(read->nodes.size()));
  EXPECT_EQ(read->FirstFreeLaneId(), static_cast<int>(read->lanes.size()));
  EXPECT_EQ(read->nextLinkId, static_cast<int>(read->links.size()));
  EXPECT_FALSE(read->FindSignalController(80000 + read->controlDevices.front().id) == nullptr);

  ASSERT_TRUE(WriteNetworkFile(*read, second, SampleTitle()).ok);
  EXPECT_EQ(ReadBytes(first), ReadBytes(second));
  EXPECT_EQ(ReadBytes(dir_.Path("first") + "/signal.txt"), ReadBytes(dir_.Path("second") + "/signal.txt"));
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
  const CWriteResult saved = WriteNetworkFile(*built, folder + "/sample.dat", SampleTitle());
  ASSERT_TRUE(saved.ok) << saved.ErrorText();
  EXPECT_TRUE(saved.problems.empty()) << saved.ErrorText();

  for (const char* name : {"sample.dat", "signal.txt", "GradeLengthPCE.dat"}) {
    const std::string committed = ReadBytes(SampleFolder() + "/" + name);
    ASSERT_FALSE(committed.empty()) << name << " missing in " << SampleFolder();
    EXPECT_EQ(ReadBytes(folder + "/" + name), committed) << name;
  }

  auto read = std::make_unique<CTrafficNetwork>();
  const CReadResult r = ReadNetworkFile(*read, SampleFolder() + "/sample.dat");
  EXPECT_TRUE(r.IsWhole()) << ProblemText(r);
  ExpectSameNetwork(*built, *read);
  EXPECT_EQ(read->nodes.size(), 12u);
  EXPECT_EQ(read->links.size(), 19u);
  EXPECT_EQ(read->zones.size(), 3u);
  EXPECT_EQ(read->signalControllers.size(), 3u);
  EXPECT_EQ(read->FindNode(1)->name, Gbk("人民路与解放路口"));
  EXPECT_EQ(read->zones.front().name, Gbk("西城区"));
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
  ASSERT_TRUE(WriteNetworkFile(*net, path, Gbk("北京路网")).ok);
  EXPECT_NE(ReadBytes(path).find("[Title] : \"" + Gbk("北京路网") + "\"\r\n"), std::string::npos);

  auto read = std::make_unique<CTrafficNetwork>();
  const CReadResult r = ReadNetworkFile(*read, path);
  EXPECT_TRUE(r.IsWhole()) << ProblemText(r);
  ASSERT_EQ(read->zones.size(), 1u);
  EXPECT_EQ(read->zones.front().name, Gbk("朝阳区\"东\""));
  ASSERT_EQ(read->links.size(), 1u);
  EXPECT_EQ(read->nodes.front().name, Gbk("东门"));
  EXPECT_EQ(read->zones.front().nodes.size(), 1u);
  EXPECT_EQ(read->loaders.size(), 1u);
}

// The table saved with the run comes back once the run inputs are known, not while the network
// is opened (the open starts from a network without run inputs).
TEST_F(NetworkRoundTrip, PceTableComesBackWithTheRunInputs) {
  auto net = std::make_unique<CTrafficNetwork>();
  fs::create_directories(dir_.Path("run"));
  FakeRunInputs run(dir_.Path("run"));
  net->SetOdDemand(&run);
  net->pceColumnKeys = {5, 10};
  net->gradeLengthPceTable = {{3, {{0, {1.5, 2}}, {0.25, {2.25, 3}}}}, {-2, {{0, {1, 1}}, {1.5, {1.2, 1.1}}}}};
  ASSERT_TRUE(WriteNetworkFile(*net, dir_.Path("n.dat"), "n").ok);

  auto read = std::make_unique<CTrafficNetwork>();
  ReadNetworkFile(*read, dir_.Path("n.dat"));
  EXPECT_EQ(read->pceColumnKeys, CTrafficNetwork::DefaultPceColumnKeys());
  read->SetOdDemand(&run);
  const CReadResult r = ReadGradeLengthPce(*read);
  EXPECT_TRUE(r.IsWhole()) << ProblemText(r);
  EXPECT_EQ(read->pceColumnKeys, net->pceColumnKeys);
  EXPECT_EQ(read->gradeLengthPceTable, net->gradeLengthPceTable);
}

}  // namespace
