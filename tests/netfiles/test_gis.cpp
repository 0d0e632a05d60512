/*
 * Checks the import of background polylines into a traffic network, from the text of a file to
 * what the network then holds. Each test writes a small file into a temporary folder, runs it
 * through the fixture's import, and looks at the read result, the captured error output and the
 * network's polylines. The first test covers the file syntax and how far a damaged file is read.
 * The others check that nodes, links, segments and lanes stay as they were, that a missing file
 * leaves the background alone, and that a saved network carries no trace of it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "netfiles/GisNetworkImport.h"
#include "netfiles/NetworkFileReader.h"
#include "netfiles/NetworkFileWriter.h"
#include "network/TrafficNetwork.h"
#include "tests/netfiles/NetworkSave.h"
#include "tests/support/NetworkBuilding.h"
#include "tests/support/ScopedUserSettings.h"

namespace {

using Lines = std::vector<std::vector<CDoublePoint>>;

class Gis : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder_.Path(name); }
  std::string Write(const std::string& name, const std::string& text) { return folder_.Write(name, text); }

  // Holds back what the import prints to stderr and keeps it in err_, so a test can check it or
  // show it when an expectation fails. Each call overwrites the text of the one before.
  CReadResult Import(CTrafficNetwork& net, const std::string& path) {
    ::testing::internal::CaptureStderr();
    CReadResult r = ImportGisNetwork(net, path);
    err_ = ::testing::internal::GetCapturedStderr();
    return r;
  }

  std::unique_ptr<CTrafficNetwork> holder_ = std::make_unique<CTrafficNetwork>();
  // Bound to *holder_, so it must stay declared after it: members are initialised in declaration
  // order.
  CTrafficNetwork& net_ = *holder_;
  test_files::TempFolder folder_{"gis"};
  std::string err_;
};

// How files of polylines read: each case the text, the polylines it gives and whether the read
// met a problem.
TEST_F(Gis, PolylineFiles) {
  struct Case {
    const char* name;
    const char* text;
    // For a text that fails partway, these are the groups closed before the failure. The group
    // being read is dropped whole: "{1:1} {2:2, 3:3}" leaves only {1:1}, although 2:2 was already
    // complete.
    Lines lines;
    ReadStatus status;
  };
  const Case cases[] = {
      {"several groups, layouts and number forms",
       "// a background map\n{ 0:0 10:0\n  10:10 }\n{ -5.5:2.5E+1 }\n{\n}\n{1:1}{2:2 3:3}\n",
       {{{0, 0}, {10, 0}, {10, 10}}, {{-5.5, 25}}, {}, {{1, 1}}, {{2, 2}, {3, 3}}},
       ReadStatus::Whole},
      {"signs need no blank", "{1:-2-3:+4 .5:7.}", {{{1, -2}, {-3, 4}, {0.5, 7}}}, ReadStatus::Whole},
      {"empty file", "", {}, ReadStatus::Whole},
      {"a closing brace first ends the file quietly", "} {1:1}", {}, ReadStatus::Whole},
      {"a stray token between groups ends the file quietly", "{1:1} \"text\" {2:2}", {{{1, 1}}}, ReadStatus::Whole},
      {"third group without its brace: the first two stay", "{1:1} {2:2} {3:3 {4:4}",
       {{{1, 1}}, {{2, 2}}},
       ReadStatus::Recovered},
      {"a point without its colon", "{1:1} {2 2}", {{{1, 1}}}, ReadStatus::Recovered},
      {"a comma is no token", "{1:1} {2:2, 3:3}", {{{1, 1}}}, ReadStatus::Stopped},
      {"1e5 is the integer 1 and then a letter", "{1:1} {1e5:0}", {{{1, 1}}}, ReadStatus::Stopped},
      {"GBK text outside a comment", "{1:1} \xC2\xB7", {{{1, 1}}}, ReadStatus::Stopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one network, so a marker polyline goes in first. Cases that expect no
    // polylines then prove that the import cleared the old ones.
    net_.SetGisPolylines({{{99, 99}}});
    const CReadResult r = Import(net_, Write("map.dat", c.text));
    EXPECT_EQ(net_.GisPolylines(), c.lines);
    EXPECT_EQ(r.status, c.status) << err_;
    EXPECT_TRUE(r.opened);
    EXPECT_EQ(r.problems.size(), c.status == ReadStatus::Whole ? 0u : 1u) << err_;
    // Only Stopped prints this prefix. In these cases it comes from characters that form no token,
    // while Recovered comes from valid tokens in the wrong place.
    EXPECT_EQ(err_.find("Parse exception: ") != std::string::npos, c.status == ReadStatus::Stopped) << err_;
  }
}

TEST_F(Gis, PolylinesBecomeTheBackgroundAndNothingElseChanges) {
  test_settings::ScopedUserSettings settings;
  CNode node;
  node.id = 4;
  node.x = 100;
  node.y = 200;
  net_.AddNode(node);
  node.id = 5;
  node.x = 300;
  net_.AddNode(node);
  CLink link;
  link.id = 1;
  link.upstreamNode = net_.FindNode(4);
  link.downstreamNode = net_.FindNode(5);
  net_.AddLink(link);
  net_.CreateStraightSegment(net_.FindLink(1), 0, 110, 200, 290, 200, true, 5, 0x808080);
  net_.RebuildIdPools();
  // Kept to show that the import leaves the node object itself in place, as other objects may
  // point to it.
  const CNode* stored = net_.FindNode(4);
  const std::size_t lanes = net_.Lanes().size();

  const CReadResult r = Import(net_, Write("map.txt", "{ -1000:-500 4321.5:20 }\n{ 50:9000 }\n"));
  EXPECT_TRUE(r.IsWhole()) << err_;
  ASSERT_EQ(net_.GisPolylines().size(), 2u);

  // The view fits the background and the network together.
  EXPECT_LE(net_.GetExtents().left, -1000.0);
  // The network spans only x 100 to 300 at y 200, so these bounds can hold only if both polylines
  // count: the first gives left, right and bottom, the second the top of 9000.
  EXPECT_GE(net_.GetExtents().right, 4321.5);
  EXPECT_LE(net_.GetExtents().bottom, -500.0);
  EXPECT_GE(net_.GetExtents().top, 9000.0);

  EXPECT_EQ(net_.Nodes().size(), 2u);
  EXPECT_EQ(net_.FindNode(4), stored);
  EXPECT_EQ(net_.FindNode(4)->x, 100.0);
  EXPECT_EQ(net_.Links().size(), 1u);
  EXPECT_EQ(net_.Segments().size(), 1u);
  EXPECT_EQ(net_.Lanes().size(), lanes);

  // A second import replaces the background.
  Import(net_, Write("other.txt", "{ 1:2 }"));
  EXPECT_EQ(net_.GisPolylines(), (Lines{{{1, 2}}}));
}

// A file that cannot be opened does not take away the background already shown.
TEST_F(Gis, UnreadableFileKeepsTheBackground) {
  net_.SetGisPolylines({{{1, 2}, {3, 4}}});
  const CReadResult r = Import(net_, Path("missing.dat"));
  EXPECT_FALSE(r.opened);
  EXPECT_EQ(net_.GisPolylines(), (Lines{{{1, 2}, {3, 4}}}));
  EXPECT_EQ(err_, "");
}

// The background is the user's tracing aid, not part of the network: saving leaves it out.
TEST_F(Gis, BackgroundIsNotSaved) {
  test_settings::ScopedUserSettings settings;
  CNode node;
  node.id = 0;
  node.x = 10;
  net_.AddNode(node);
  node.id = 1;
  node.x = 500;
  net_.AddNode(node);
  CLink* stored = test_net::AddLinkBetween(net_, CLink{}, net_.FindNode(0), net_.FindNode(1));
  net_.CreateStraightSegment(stored, 0, 30, 0, 480, 0, true, 5, 0x808080);
  net_.RebuildIdPools();
  Import(net_, Write("map.dat", "{ 1234.75:-4321.25 2:2 }"));
  // Without a loaded background, its absence from the saved file would prove nothing.
  ASSERT_EQ(net_.GisPolylines().size(), 1u);

  const std::string path = Path("net.dat");
  ::testing::internal::CaptureStderr();
  const CWriteResult w = test_net::SaveNetwork(net_, path, "net");
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(w.ok) << w.ErrorText();
  EXPECT_EQ(net_.GisPolylines().size(), 1u);  // saving keeps it on screen
  const std::string text = test_files::ReadBytes(path);
  EXPECT_EQ(text.find("1234.75"), std::string::npos);
  // Searched without the minus sign, so the number is found however its sign is written.
  EXPECT_EQ(text.find("4321.25"), std::string::npos);

  auto reopened = std::make_unique<CTrafficNetwork>();
  ::testing::internal::CaptureStderr();
  ReadNetworkFile(*reopened, path);
  ::testing::internal::GetCapturedStderr();
  // Shows that the file was really read, so the empty background below is not just that of an
  // untouched network.
  EXPECT_EQ(reopened->Nodes().size(), 2u);
  EXPECT_TRUE(reopened->GisPolylines().empty());
}

}  // namespace
