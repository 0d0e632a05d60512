// How the readers of the own network file, signal.txt and GradeLengthPCE.dat and the writer
// handle bad input and failures: what is kept, what is skipped, and what the caller is told.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "NetfileTestSupport.h"
#include "netfiles/GradeLengthPceFile.h"
#include "netfiles/NetworkFileReader.h"
#include "netfiles/NetworkFileWriter.h"
#include "netfiles/SignalFile.h"
#include "network/TrafficNetwork.h"
#include "tests/netfiles/NetworkSave.h"

using namespace netfiles_test;
namespace fs = std::filesystem;

namespace {

// Sections of a small valid file, to be combined with faulty ones. Two nodes in zone 0, a link
// each way with one segment of one lane group, lanes 0, 1 (link 0) and 2 (link 1).
const char* const kTitle = "[Title] : \"t\"\n";
const char* const kZones =
    "[Zones] : 1\n{\n\t{ 0\t\"Z\"\t{{0\t0}\t{10\t0}\t{10\t5}} }\n} // end of Zones\n";
const char* const kNodes =
    "[Nodes] : 2\n{\n"
    "\t{0\t6\t\"-62,-73,-51,-8\"\t0\t0\t0\t0}\n"
    "\t{1\t0\t\"\"\t-1\t100\t0\t2}\n"
    "} // end of Nodes\n";
const char* const kLinks =
    "[Links] : 2 : 2 : 2 : 3\n{\n"
    "\t{0\t5\t0\t1\t\"\"\t0\t0\t2\n"
    "\t\t{0\t5\t0\t60.00\t50.00\t40.00\t50.00\t1.1000\t1.5000\t0.0100\t0.1300\t5.00\t0\t8.00\t0\t0\t150.0\n"
    "\t\t\t{10.00\t0.00\t0.00\t0.00\t90.00\t0.00\n"
    "\t\t\t 10.00\t-8.00\t0.00\t0.00\t90.00\t-8.00}\n"
    "\t\t\t{0\t0.50000\t0\t0.00\t0.00\t0.00\n"
    "\t\t\t\t{0\t0}\t{1\t0}\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t}\n"
    "\t{1\t5\t1\t0\t\"\"\t0\t0\t1\n"
    "\t\t{1\t5\t0\t60.00\t50.00\t40.00\t50.00\t1.1000\t1.5000\t0.0100\t0.1300\t5.00\t0\t4.00\t0\t0\n"
    "\t\t\t{90.00\t0.00\t0.00\t0.00\t10.00\t0.00\n"
    "\t\t\t 90.00\t4.00\t0.00\t0.00\t10.00\t4.00}\n"
    "\t\t\t{1\t0.50000\t0\t0.00\t0.00\t0.00\n"
    "\t\t\t\t{2\t0}\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t}\n"
    "} // end of Links\n";
const char* const kConnections =
    "[Lane Connections] : 0\n{\n\t{0\t2}\t{1\t2}\t{0\t2}\n} // end of Lane Connections\n";
const char* const kSensors =
    "[Sensors] : 1\n{\n\t{0\t0\t15.00\t0\t0.500000\n\t\t{0\t1.0000\t1}\n\t  }\n} // end of Sensors\n";
const char* const kDevices =
    "[Control Devices] : 1\n{\n\t{0\t15.00\t1\t0.500000\n\t\t{0\t0\t-1}\n\t  }\n} // end of devices\n";
const char* const kTurns = "[Turn Prohibitors] : 1\n{\n\t{0\t1}\n} // end of Turn Prohibitions\n";

std::string ValidFile() {
  return std::string(kTitle) + kZones + kNodes + kLinks + kConnections + kSensors + kDevices + kTurns;
}

class NetworkFileErrors : public ::testing::Test {
 protected:
  // Writes the network file (and signal.txt unless told not to), reads it into net_ with stderr
  // captured.
  CReadResult Read(const std::string& text, const char* signals = "") {
    const std::string path = dir_.Path("net.dat");
    WriteBytes(path, text);
    if (signals != nullptr) WriteBytes(dir_.Path("signal.txt"), signals);
    return ReadPath(path);
  }
  CReadResult ReadPath(const std::string& path) {
    ::testing::internal::CaptureStderr();
    CReadResult r = ReadNetworkFile(*net_, path);
    err_ = ::testing::internal::GetCapturedStderr();
    return r;
  }
  CReadResult ReadSignals(const std::string& text) {
    WriteBytes(dir_.Path("signal.txt"), text);
    ::testing::internal::CaptureStderr();
    CReadResult r = ReadSignalFile(*net_, dir_.Path("signal.txt"));
    err_ = ::testing::internal::GetCapturedStderr();
    return r;
  }
  // The message of every problem, in order.
  static std::vector<std::string> Messages(const CReadResult& r) {
    std::vector<std::string> out;
    for (const CReadProblem& p : r.problems) out.push_back(p.message);
    return out;
  }

  TempFolder dir_;
  std::unique_ptr<CTrafficNetwork> net_ = std::make_unique<CTrafficNetwork>();
  std::string err_;
};

TEST_F(NetworkFileErrors, ValidFileReadsWholeAndCompletes) {
  const CReadResult r = Read(ValidFile());
  EXPECT_TRUE(r.IsWhole()) << err_;
  EXPECT_EQ(err_, "");
  EXPECT_EQ(net_->Nodes().size(), 2u);
  ASSERT_EQ(net_->Links().size(), 2u);
  EXPECT_EQ(net_->FindNode(0)->name, Gbk("路网"));
  // A segment record without its SIR length gets the default.
  EXPECT_EQ(net_->FindSegment(1)->trafficAttr.sirLength, 150.0);
  // Completion: lane positions and counts, reachable links sorted and thinned, zone label point
  // (the centre (5, 2.5) of the boundary's box, the half taken away from zero), loaders.
  const CSegment* s0 = net_->FindSegment(0);
  EXPECT_EQ(s0->laneCount, 2);
  EXPECT_EQ(s0->laneGroupCount, 1);
  EXPECT_EQ(net_->FindLane(1)->position, 1);
  ASSERT_EQ(net_->FindLane(0)->downstreamLanes.size(), 2u);  // two connections to lane 2, as read
  ASSERT_EQ(net_->FindLane(0)->reachableLinks.size(), 1u);
  EXPECT_EQ(net_->FindLane(0)->reachableLinks[0]->id, 1);
  EXPECT_EQ(net_->Zones().front().labelPoint, CPoint(5, 3));
  ASSERT_EQ(net_->Loaders().size(), 1u);
  EXPECT_EQ(net_->Loaders().front().id, 0);
  EXPECT_EQ(net_->FindLink(0)->GetReverseLink()->id, 1);
  EXPECT_EQ(net_->FindSensor(0)->lane->id, 1);
  EXPECT_EQ(net_->TurnProhibitors().size(), 1u);
  EXPECT_EQ(net_->FirstFreeLaneId(), 3);
  EXPECT_EQ(net_->FirstFreeSegmentId(), 2);
}

// A token out of place inside a section: the section's later records are skipped, the element
// being read is not added, the next sections are read.
TEST_F(NetworkFileErrors, GrammarErrorSkipsRestOfSection) {
  std::string nodes = kNodes;
  nodes.insert(nodes.find("\t{1\t0"), "\t{5\t0\t\"\"\t-1\t7.5\t0\t0}\n");  // a FLOAT where an INTEGER stands
  const CReadResult r = Read(std::string(kTitle) + kZones + nodes + kLinks + kConnections + kSensors + kDevices + kTurns);
  EXPECT_EQ(r.status, ReadStatus::Recovered);
  EXPECT_TRUE(r.opened);
  ASSERT_FALSE(r.problems.empty());
  // Columns count a tab to the next multiple of 8, as the runtime does.
  EXPECT_EQ(r.problems[0].line, 9);
  EXPECT_EQ(r.problems[0].column, 41);
  EXPECT_NE(err_.find("net.dat:9:41: expecting INTEGER, found '7.5'"), std::string::npos) << err_;
  // Node 0 was read, node 5 and node 1 were not; links naming node 1 are then skipped too, and
  // so is what names their segments and lanes, but the sections themselves are read.
  EXPECT_EQ(net_->Nodes().size(), 1u);
  EXPECT_TRUE(net_->Links().empty());
  EXPECT_EQ(net_->TurnProhibitors().size(), 0u);
  EXPECT_EQ(net_->Zones().size(), 1u);
  EXPECT_GT(r.problems.size(), 3u);  // the links, connections, sensor, device, prohibition
}

// A lexical error ends the read where it stands; what was read is completed.
TEST_F(NetworkFileErrors, LexicalErrorStopsTheRead) {
  std::string links = kLinks;
  links.insert(links.find("\t{1\t5\t1"), "\t@\n");
  const CReadResult r = Read(std::string(kTitle) + kZones + kNodes + links + kConnections + kSensors + kDevices + kTurns);
  EXPECT_EQ(r.status, ReadStatus::Stopped);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].line, 22);
  EXPECT_NE(err_.find("Parse exception: "), std::string::npos);
  EXPECT_EQ(net_->Links().size(), 1u);
  EXPECT_EQ(net_->FindLink(0)->segments.size(), 1u);
  EXPECT_EQ(net_->FindSegment(0)->laneCount, 2);
  EXPECT_TRUE(net_->Sensors().empty());
}

// The token after a record is read only once the record is in: a lexical error right after the
// closing brace of a lane entry or a sensor keeps that lane or sensor.
TEST_F(NetworkFileErrors, LexicalErrorRightAfterARecordKeepsIt) {
  std::string links = kLinks;
  links.insert(links.find("{1\t0}") + 5, "@");
  Read(std::string(kTitle) + kZones + kNodes + links + kConnections + kSensors + kDevices + kTurns);
  EXPECT_NE(net_->FindLane(1), nullptr);
  EXPECT_EQ(net_->FindSegment(0)->laneCount, 2);

  std::string sensors = kSensors;
  sensors.insert(sensors.find("\t  }") + 4, "@");
  const CReadResult r = Read(std::string(kTitle) + kZones + kNodes + kLinks + kConnections + sensors + kDevices + kTurns);
  EXPECT_EQ(r.status, ReadStatus::Stopped);
  EXPECT_EQ(net_->Sensors().size(), 1u);
  EXPECT_TRUE(net_->ControlDevices().empty());
}

// A network file that does not exist is reported (path and reason, nothing else) and the network
// already open stays exactly as it was.
TEST_F(NetworkFileErrors, MissingFileLeavesTheNetworkAsItWas) {
  CNode node;
  node.id = 7;
  net_->AddNode(node);
  const std::uint64_t revision = net_->GetRevision();
  const CReadResult r = ReadPath(dir_.Path("nowhere.dat"));
  EXPECT_FALSE(r.opened);
  EXPECT_FALSE(r.IsWhole());
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].file, dir_.Path("nowhere.dat"));
  EXPECT_EQ(r.problems[0].message, "cannot open the file: No such file or directory");
  ASSERT_EQ(net_->Nodes().size(), 1u);
  EXPECT_EQ(net_->Nodes().front().id, 7);
  EXPECT_EQ(net_->GetRevision(), revision);
}

// A file that breaks off before its first record is no network file: the network already open
// stays as it was. One record, even one the reader skips, makes it a network file that replaces it;
// so does a whole file without records.
TEST_F(NetworkFileErrors, NothingReadBeforeTheFirstProblemLeavesTheNetworkAsItWas) {
  struct Case {
    const char* name;
    std::string text;
    bool replaced;
  };
  const Case cases[] = {
      {"plain text", "Meeting notes\n12:00 lunch\n", false},
      {"title then garbage", std::string(kTitle) + "@@\n", false},
      {"title and an empty zone section, then garbage", std::string(kTitle) + "[Zones] : 0\n{\n} // end\n[Nodes]!", false},
      {"empty file", "", false},
      {"nodes, then garbage", std::string(kTitle) + kZones + kNodes + "@\n", true},
      {"a skipped node, then garbage", std::string(kTitle) + kZones + "[Nodes] : 1\n{\n\t{-3\t0\t\"\"\t-1\t0\t0\t0}\n@", true},
  };
  for (const Case& c : cases) {
    net_ = std::make_unique<CTrafficNetwork>();
    CNode node;
    node.id = 7;
    net_->AddNode(node);
    const std::string path = dir_.Path("net.dat");
    WriteBytes(path, c.text);
    ::testing::internal::CaptureStderr();
    const CNetworkReadResult r = ReadNetworkFile(*net_, path);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(r.opened) << c.name;
    EXPECT_FALSE(r.IsWhole()) << c.name;
    EXPECT_FALSE(r.problems.empty()) << c.name;
    EXPECT_EQ(r.replaced, c.replaced) << c.name;
    EXPECT_EQ(net_->FindNode(7) != nullptr, !c.replaced) << c.name;
  }
}

TEST_F(NetworkFileErrors, MissingSignalFileIsReported) {
  const CReadResult r = Read(ValidFile(), nullptr);
  EXPECT_TRUE(r.opened);
  EXPECT_FALSE(r.IsWhole());
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].file, dir_.Path("signal.txt"));
  EXPECT_EQ(r.problems[0].line, 0);
  EXPECT_EQ(net_->Links().size(), 2u);
  EXPECT_TRUE(net_->SignalControllers().empty());
}

// Records naming elements that do not exist are skipped (a node keeps itself without its zone),
// each reported with the place of its id; the rest of the section is read.
TEST_F(NetworkFileErrors, UnknownIdsAreSkippedAndReported) {
  struct Case {
    const char* what;
    std::string file;
    int line;
    const char* message;
    std::size_t problems;  // what else goes with the record
  };
  auto with = [](const char* section, const std::string& replaced) {
    std::string all = ValidFile();
    const std::string s = section;
    return all.replace(all.find(s), s.size(), replaced);
  };
  std::string linkToNowhere = kLinks;
  linkToNowhere.replace(linkToNowhere.find("\t{1\t5\t1\t0"), 10, "\t{1\t5\t9\t0");
  const Case cases[] = {
      {"node zone", with(kNodes, std::string(kNodes).replace(std::string(kNodes).find("-1\t100"), 2, "4")), 9,
       "node 1: zone 4 does not exist; the node is kept without a zone", 1},
      // The lanes, segment and link of the skipped link are missing for the records after it too.
      {"link node", with(kLinks, linkToNowhere), 22, "link 1: node 9 does not exist; the link and its segments are skipped",
       6},
      {"connection lane",
       with(kConnections, "[Lane Connections] : 0\n{\n\t{0\t2}\t{1\t7}\n} // end of Lane Connections\n"), 34,
       "lane connection 1 -> 7: lane 7 does not exist; the connection is skipped", 1},
      {"sensor segment",
       with(kSensors, "[Sensors] : 1\n{\n\t{0\t0\t15.00\t8\t0.500000\n\t\t{0\t1.0000\t1}\n\t  }\n} // end of Sensors\n"),
       39, "sensor 0: segment 8 does not exist; the sensor is skipped", 1},
      {"device segment",
       with(kDevices, "[Control Devices] : 1\n{\n\t{0\t15.00\t3\t0.500000\n\t\t{6\t0\t-1}\n\t  }\n} // end of devices\n"),
       45, "control device 6: segment 3 does not exist; the device is skipped", 1},
      {"prohibition link", with(kTurns, "[Turn Prohibitors] : 1\n{\n\t{0\t4}\n} // end of Turn Prohibitions\n"), 50,
       "turn prohibition 0 -> 4: link 4 does not exist; the prohibition is skipped", 1},
  };
  for (const Case& c : cases) {
    net_ = std::make_unique<CTrafficNetwork>();
    const CReadResult r = Read(c.file);
    EXPECT_EQ(r.status, ReadStatus::Recovered) << c.what;
    ASSERT_EQ(r.problems.size(), c.problems) << c.what << "\n" << err_;
    EXPECT_EQ(r.problems[0].line, c.line) << c.what;
    EXPECT_EQ(r.problems[0].message, c.message) << c.what;
    EXPECT_NE(err_.find(c.message), std::string::npos) << c.what;
  }
  // What the last case kept: everything but the prohibition.
  EXPECT_EQ(net_->Links().size(), 2u);
  EXPECT_TRUE(net_->TurnProhibitors().empty());
}

// The file with each (text, replacement) made once, in order.
std::string Edited(std::string text, std::initializer_list<std::pair<const char*, const char*>> edits) {
  for (const auto& [from, to] : edits) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error(std::string("no \"") + from + "\" to edit");
    text.replace(at, std::string(from).size(), to);
  }
  return text;
}

// An element whose id the network cannot hold as written (negative, or an earlier element's of its
// kind) is read with what it holds and gets the lowest id free in its kind, told as a note (the read
// stays whole); what names the id as written (the file's later records, signal.txt) means the first
// element written with it. Nothing read is lost: a save writes it.
TEST_F(NetworkFileErrors, IdsTheNetworkCannotHoldAreReadWithIdsOfTheirOwn) {
  const std::string link0 = std::string(kLinks).substr(std::string(kLinks).find("\t{0\t5\t0\t1"),
                                                       std::string(kLinks).find("\t{1\t5\t1\t0") -
                                                           std::string(kLinks).find("\t{0\t5\t0\t1"));
  struct Case {
    const char* what;
    std::string file;
    const char* signals;
    std::vector<std::string> notes;
    std::function<void(const CTrafficNetwork&)> check;
  };
  const Case cases[] = {
      {"a negative node, named by both links and a controller",
       Edited(ValidFile(), {{"\t{1\t0\t\"\"\t-1\t100", "\t{-5\t0\t\"\"\t-1\t100"},
                            {"\t{0\t5\t0\t1\t\"\"", "\t{0\t5\t0\t-5\t\"\""},
                            {"\t{1\t5\t1\t0\t\"\"", "\t{1\t5\t-5\t0\t\"\""}}),
       "7\t4\t-5\t{ 0 { 1 0 30 3 10 40 2 { {0 1} } } }\n",
       {"node -5: a negative id; read as node 1; the records naming node -5 mean it"},
       [](const CTrafficNetwork& net) {
         EXPECT_EQ(net.FindNode(1)->x, 100.0);
         EXPECT_EQ(net.FindLink(0)->downstreamNode.Get(), net.FindNode(1));
         EXPECT_EQ(net.FindLink(1)->upstreamNode.Get(), net.FindNode(1));
         ASSERT_EQ(net.SignalControllers().size(), 1u);
         EXPECT_EQ(net.SignalControllers().front().node.Get(), net.FindNode(1));
       }},
      {"a node repeating an earlier one's id",
       Edited(ValidFile(), {{"} // end of Nodes", "\t{1\t0\t\"\"\t-1\t500\t0\t2}\n} // end of Nodes"}}), "",
       {"node 1: the id is taken by an earlier node; read as node 2; the records naming node 1 mean the earlier one"},
       [](const CTrafficNetwork& net) {
         EXPECT_EQ(net.FindNode(1)->x, 100.0);
         EXPECT_EQ(net.FindNode(2)->x, 500.0);
         EXPECT_EQ(net.FindLink(0)->downstreamNode.Get(), net.FindNode(1));
       }},
      {"a link repeated with what it holds",
       Edited(ValidFile(), {{"} // end of Links", (link0 + "} // end of Links").c_str()}}), "",
       {"link 0: the id is taken by an earlier link; read as link 2; the records naming link 0 mean the earlier one",
        "segment 0: the id is taken by an earlier segment; read as segment 2; the records naming segment 0 mean the "
        "earlier one",
        "lane group 0: the id is taken by an earlier lane group; read as lane group 2; it takes the values at position 2 "
        "of the files that pair values by position",
        "lane 0: the id is taken by an earlier lane; read as lane 3; the records naming lane 0 mean the earlier one",
        "lane 1: the id is taken by an earlier lane; read as lane 4; the records naming lane 1 mean the earlier one"},
       [](const CTrafficNetwork& net) {
         EXPECT_EQ(net.GetLinkCount(), 3);
         EXPECT_EQ(net.FindLink(2)->segments.size(), 1u);
         EXPECT_EQ(net.FindLink(2)->segments[0].Get(), net.FindSegment(2));
         EXPECT_EQ(net.FindSegment(2)->laneGroups[0].Get(), net.FindLaneGroup(2));
         EXPECT_EQ(net.FindLane(4)->laneGroup.Get(), net.FindLaneGroup(2));
         // The turn prohibition, the sensor's lane and the connections name the earlier ones.
         EXPECT_TRUE(net.IsTurnProhibited(0, 1));
         EXPECT_EQ(net.FindSensor(0)->lane.Get(), net.FindLane(1));
         EXPECT_EQ(net.FindLane(0)->downstreamLanes.size(), 2u);
         EXPECT_TRUE(net.FindLane(3)->downstreamLanes.empty());
       }},
      {"a negative link, named by a turn prohibition and a controller's movement",
       Edited(ValidFile(), {{"\t{1\t5\t1\t0\t\"\"", "\t{-3\t5\t1\t0\t\"\""}, {"\t{0\t1}\n} // end of Turn", "\t{0\t-3}\n} // end of Turn"}}),
       "7\t4\t1\t{ 0 { 1 0 30 3 10 40 2 { {0 -3} } } }\n",
       {"link -3: a negative id; read as link 1; the records naming link -3 mean it"},
       [](const CTrafficNetwork& net) {
         EXPECT_TRUE(net.IsTurnProhibited(0, 1));
         ASSERT_EQ(net.SignalControllers().size(), 1u);
         const CSignalPhase& phase = net.SignalControllers().front().plans.at(0).at(1);
         ASSERT_EQ(phase.linkMovements.size(), 1u);
         EXPECT_EQ(phase.linkMovements[0].second.Get(), net.FindLink(1));
       }},
      {"a negative segment, named by a device and a segment controller",
       Edited(ValidFile(), {{"\t\t{1\t5\t0\t60.00", "\t\t{-7\t5\t0\t60.00"}, {"{0\t15.00\t1\t0.500000", "{0\t15.00\t-7\t0.500000"}}),
       "8\t6\t-7\t{ 0 { 1 0 30 3 10 40 2 { {-7 -7} } } }\n",
       {"segment -7: a negative id; read as segment 1; the records naming segment -7 mean it"},
       [](const CTrafficNetwork& net) {
         EXPECT_EQ(net.FindControlDevice(0)->segment.Get(), net.FindSegment(1));
         EXPECT_EQ(net.FindSegment(1)->link.Get(), net.FindLink(1));
         ASSERT_EQ(net.SignalControllers().size(), 1u);
         EXPECT_EQ(net.SignalControllers().front().segment.Get(), net.FindSegment(1));
       }},
      {"a negative lane, named by the lane connections",
       Edited(ValidFile(), {{"{2\t0}", "{-9\t0}"}, {"{0\t2}\t{1\t2}\t{0\t2}", "{0\t-9}\t{1\t-9}\t{0\t-9}"}}), "",
       {"lane -9: a negative id; read as lane 2; the records naming lane -9 mean it"},
       [](const CTrafficNetwork& net) {
         ASSERT_EQ(net.FindLane(1)->downstreamLanes.size(), 1u);
         EXPECT_EQ(net.FindLane(1)->downstreamLanes[0].Get(), net.FindLane(2));
       }},
      {"a negative zone, named by a node",
       Edited(ValidFile(), {{"\t{ 0\t\"Z\"", "\t{ -3\t\"Z\""}, {"\"-62,-73,-51,-8\"\t0\t", "\"-62,-73,-51,-8\"\t-3\t"}}), "",
       {"zone -3: a negative id; read as zone 0; the records naming zone -3 mean it"},
       [](const CTrafficNetwork& net) {
         ASSERT_EQ(net.Zones().size(), 1u);
         EXPECT_EQ(net.FindNode(0)->zone.Get(), net.FindZone(0));
         ASSERT_EQ(net.FindZone(0)->nodes.size(), 1u);
         EXPECT_EQ(net.FindZone(0)->nodes[0].Get(), net.FindNode(0));
         ASSERT_EQ(net.Loaders().size(), 1u);
         EXPECT_EQ(net.Loaders().front().node.Get(), net.FindNode(0));
       }},
      // It goes as every zone without nodes goes, with nothing to tell.
      {"a negative zone no node names",
       Edited(ValidFile(), {{"} // end of Zones", "\t{ -2\t\"Y\"\t{{0\t0}} }\n} // end of Zones"}}), "", {},
       [](const CTrafficNetwork& net) {
         ASSERT_EQ(net.Zones().size(), 1u);
         EXPECT_EQ(net.Zones().front().name, "Z");
         EXPECT_EQ(net.FindZone(-2), nullptr);
       }},
      // The runs address links by id from 0: an id past the links' number is as far from what a
      // run can hold as a negative one.
      {"a link past the number of links, named by a turn prohibition and a controller's movement",
       Edited(ValidFile(), {{"\t{1\t5\t1\t0\t\"\"", "\t{2147483647\t5\t1\t0\t\"\""},
                            {"\t{0\t1}\n} // end of Turn", "\t{0\t2147483647}\n} // end of Turn"}}),
       "7\t4\t1\t{ 0 { 1 0 30 3 10 40 2 { {0 2147483647} } } }\n",
       {"link 2147483647: past the 2 links of the file (a run numbers links from 0); read as link 1; the records naming "
        "link 2147483647 mean it"},
       [](const CTrafficNetwork& net) {
         ASSERT_NE(net.FindLink(1), nullptr);
         EXPECT_EQ(net.FindLink(1)->upstreamNode.Get(), net.FindNode(1));
         EXPECT_TRUE(net.IsTurnProhibited(0, 1));
         ASSERT_EQ(net.SignalControllers().size(), 1u);
         const CSignalPhase& phase = net.SignalControllers().front().plans.at(0).at(1);
         ASSERT_EQ(phase.linkMovements.size(), 1u);
         EXPECT_EQ(phase.linkMovements[0].second.Get(), net.FindLink(1));
       }},
      {"links numbered from 1, the second past the links' number",
       Edited(ValidFile(), {{"\t{1\t5\t1\t0\t\"\"", "\t{2\t5\t1\t0\t\"\""},
                            {"\t{0\t5\t0\t1\t\"\"", "\t{1\t5\t0\t1\t\"\""},
                            {"\t{0\t1}\n} // end of Turn", "\t{1\t2}\n} // end of Turn"}}),
       "",
       {"link 2: past the 2 links of the file (a run numbers links from 0); read as link 0; the records naming link 2 "
        "mean it"},
       [](const CTrafficNetwork& net) {
         ASSERT_NE(net.FindLink(0), nullptr);
         EXPECT_EQ(net.FindLink(1)->upstreamNode.Get(), net.FindNode(0));
         EXPECT_EQ(net.FindLink(0)->upstreamNode.Get(), net.FindNode(1));
         EXPECT_TRUE(net.IsTurnProhibited(1, 0));
       }},
      {"a negative lane group and sensor, a repeated sensor and device",
       Edited(ValidFile(), {{"\t\t\t{1\t0.50000", "\t\t\t{-2\t0.50000"},
                            {"\t\t{0\t1.0000\t1}\n\t  }\n", "\t\t{-1\t1.0000\t1}\n\t  }\n\t{0\t0\t15.00\t1\t0.5\n\t\t{-1\t1.0000\t-1}\n\t  }\n"},
                            {"\t\t{0\t0\t-1}\n\t  }\n", "\t\t{0\t0\t-1}\n\t  }\n\t{0\t15.00\t0\t0.5\n\t\t{0\t0\t-1}\n\t  }\n"}}),
       "",
       {"lane group -2: a negative id; read as lane group 1; it takes the values at position 1 of the files that pair "
        "values by position",
        "sensor -1: a negative id; read as sensor 0; it takes the values at position 0 of the files that pair values by "
        "position",
        "sensor -1: a negative id; read as sensor 1; it takes the values at position 1 of the files that pair values by "
        "position",
        "control device 0: the id is taken by an earlier control device; read as control device 1"},
       [](const CTrafficNetwork& net) {
         EXPECT_EQ(net.FindLaneGroup(1)->segment.Get(), net.FindSegment(1));
         EXPECT_EQ(net.FindSensor(0)->lane.Get(), net.FindLane(1));
         EXPECT_EQ(net.FindSensor(1)->segment.Get(), net.FindSegment(1));
         EXPECT_EQ(net.FindControlDevice(1)->segment.Get(), net.FindSegment(0));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    net_ = std::make_unique<CTrafficNetwork>();
    const CReadResult r = Read(c.file, c.signals);
    EXPECT_TRUE(r.IsWhole()) << err_;
    std::vector<std::string> notes;
    for (const CReadProblem& note : r.notes) {
      notes.push_back(note.message);
      EXPECT_FALSE(note.reason.empty());
      EXPECT_NE(err_.find(note.message), std::string::npos);
    }
    EXPECT_EQ(notes, c.notes);
    c.check(*net_);
    // No two elements of a kind share an id, none is negative, and a save keeps every one.
    const auto distinct = [](const auto& list) {
      std::set<int> ids;
      for (const auto& e : list) {
        if (e.id < 0) return false;
        ids.insert(e.id);
      }
      return ids.size() == list.size();
    };
    EXPECT_TRUE(distinct(net_->Nodes()) && distinct(net_->Links()) && distinct(net_->Segments()) &&
                distinct(net_->LaneGroups()) && distinct(net_->Lanes()) && distinct(net_->Sensors()) &&
                distinct(net_->ControlDevices()) && distinct(net_->Zones()));
    // The runs address links by id: 0 to the number of links - 1.
    for (const CLink& link : net_->Links()) EXPECT_LT(link.id, net_->GetLinkCount());
    const std::string saved = dir_.Path("saved.dat");
    ASSERT_TRUE(test_net::SaveNetwork(*net_, saved, "t").ok);
    CTrafficNetwork again;
    ::testing::internal::CaptureStderr();
    const CReadResult reread = ReadNetworkFile(again, saved);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(reread.IsWhole() && reread.notes.empty());
    EXPECT_EQ(again.GetNodeCount(), net_->GetNodeCount());
    EXPECT_EQ(again.GetLaneCount(), net_->GetLaneCount());
    EXPECT_EQ(again.GetSensorCount(), net_->GetSensorCount());
    EXPECT_EQ(again.GetControlDeviceCount(), net_->GetControlDeviceCount());
    EXPECT_EQ(again.GetSignalControllerCount(), net_->GetSignalControllerCount());
    EXPECT_EQ(again.GetZoneCount(), net_->GetZoneCount());
  }
}

// The run inputs beside the file (demand.dat's zones, linktime.dat's links, incident.dat's
// segments) name an element by the id its file wrote, as the file's own records do: the network
// knows, for each id its read could not keep, the id it gave, until its ids are numbered again for
// a save (the file saved writes the ids the elements hold); a copy knows it too.
TEST_F(NetworkFileErrors, IdsAsWrittenNameTheirElementsUntilTheNetworkIsNumberedAgain) {
  const std::string file =
      Edited(ValidFile(), {{"\t{ 0\t\"Z\"", "\t{ -3\t\"Z\""},
                           {"\"-62,-73,-51,-8\"\t0\t", "\"-62,-73,-51,-8\"\t-3\t"},
                           {"\t{1\t0\t\"\"\t-1\t100", "\t{-5\t0\t\"\"\t-1\t100"},
                           {"\t{0\t5\t0\t1\t\"\"", "\t{0\t5\t0\t-5\t\"\""},
                           {"\t{1\t5\t1\t0\t\"\"", "\t{900\t5\t-5\t0\t\"\""},
                           {"\t{0\t1}\n} // end of Turn", "\t{0\t900}\n} // end of Turn"},
                           {"\t\t{1\t5\t0\t60.00", "\t\t{-7\t5\t0\t60.00"},
                           {"{0\t15.00\t1\t0.500000", "{0\t15.00\t-7\t0.500000"},
                           {"} // end of Links", "\t{-2\t5\t0\t-5\t\"\"\t0\t0\t2\n\t}\n} // end of Links"}});
  const CReadResult r = Read(file);
  ASSERT_TRUE(r.IsWhole()) << err_;
  using K = ENetworkElementKind;
  const struct {
    K kind;
    int written;
    int given;
  } ids[] = {
      {K::kZone, -3, 0},    {K::kNode, -5, 1},  {K::kLink, 900, 1},      {K::kLink, -2, 2},
      {K::kSegment, -7, 1},
      // Ids the file wrote for elements that keep them, and ids it never wrote.
      {K::kZone, 0, 0},     {K::kNode, 0, 0},   {K::kLink, 0, 0},        {K::kSegment, 0, 0},
      {K::kZone, -1, -1},   {K::kLink, -5, -5}, {K::kSegment, 900, 900},
  };
  auto copy = std::make_unique<CTrafficNetwork>();
  copy->CopyContentsOf(*net_);
  for (const auto& id : ids) {
    SCOPED_TRACE("kind " + std::to_string(static_cast<int>(id.kind)) + ", id " + std::to_string(id.written));
    EXPECT_EQ(net_->IdOfWritten(id.kind, id.written), id.given);
    EXPECT_EQ(copy->IdOfWritten(id.kind, id.written), id.given);
  }
  net_->RenumberElementIds();
  for (const auto& id : ids) EXPECT_EQ(net_->IdOfWritten(id.kind, id.written), id.written);
}

// A zone whose id an earlier zone holds, or whose id is the node records' "no zone", is skipped:
// no node could name it, and a zone without nodes is not kept. A node naming a negative zone that
// the file does not hold is kept without a zone, as for any zone it does not hold.
TEST_F(NetworkFileErrors, ZonesNoNodeCanNameAreSkippedAndReported) {
  const struct {
    const char* what;
    std::string file;
    std::vector<std::string> messages;
  } cases[] = {
      {"a repeated zone", Edited(ValidFile(), {{"} // end of Zones", "\t{ 0\t\"Y\"\t{} }\n} // end of Zones"}}),
       {"zone 0: the id is taken by an earlier zone; the zone is skipped"}},
      {"a repeated negative zone",
       Edited(ValidFile(), {{"} // end of Zones", "\t{ -4\t\"X\"\t{} }\n\t{ -4\t\"Y\"\t{} }\n} // end of Zones"}}),
       {"zone -4: the id is taken by an earlier zone; the zone is skipped"}},
      {"zone -1", Edited(ValidFile(), {{"} // end of Zones", "\t{ -1\t\"Y\"\t{} }\n} // end of Zones"}}),
       {"zone -1: a node record writes -1 for no zone, so no node can belong to it; the zone is skipped"}},
      {"a node naming a negative zone there is not", Edited(ValidFile(), {{"\"\"\t-1\t100", "\"\"\t-4\t100"}}),
       {"node 1: zone -4 does not exist; the node is kept without a zone"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    net_ = std::make_unique<CTrafficNetwork>();
    const CReadResult r = Read(c.file);
    EXPECT_EQ(r.status, ReadStatus::Recovered);
    EXPECT_EQ(Messages(r), c.messages);
    EXPECT_TRUE(r.notes.empty());
    ASSERT_EQ(net_->Zones().size(), 1u);
    EXPECT_EQ(net_->Zones().front().name, "Z");
    EXPECT_EQ(net_->FindNode(1)->zone.Get(), nullptr);
  }
}

// A lane repeated inside a group is read with an id of its own: the lane connections naming the id
// it got name a lane the file never wrote, and are skipped as such.
TEST_F(NetworkFileErrors, RepeatedLaneInsideAGroup) {
  std::string links = kLinks;
  links.replace(links.find("{2\t0}"), 5, "{1\t0}\t{3\t1}");
  const CReadResult r = Read(std::string(kTitle) + kZones + kNodes + links + kConnections + kSensors + kDevices + kTurns);
  EXPECT_EQ(Messages(r), (std::vector<std::string>{"lane connection 0 -> 2: lane 2 does not exist; the connection is skipped",
                                                   "lane connection 1 -> 2: lane 2 does not exist; the connection is skipped",
                                                   "lane connection 0 -> 2: lane 2 does not exist; the connection is skipped"}));
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_EQ(r.notes[0].message,
            "lane 1: the id is taken by an earlier lane; read as lane 2; the records naming lane 1 mean the earlier one");
  EXPECT_EQ(net_->FindSegment(1)->lanes.size(), 2u);
  EXPECT_EQ(net_->FindLane(2)->segment.Get(), net_->FindSegment(1));
  EXPECT_EQ(net_->FindLane(3)->position, 1);
  EXPECT_EQ(net_->FindSensor(0)->lane.Get(), net_->FindLane(1));
  EXPECT_EQ(net_->FindLane(1)->segment.Get(), net_->FindSegment(0));
}

// ---------------------------------------------------------------------------------------------
// signal.txt

const char* const kSignals =
    "# header\n"
    "7\t4\t1\t\n{\n\t0\t\n\t{\n\t\t1\t0\t30\t3\t10\t40\t2\t{ {0\t1} }\n\t}\n}\n\n";

TEST_F(NetworkFileErrors, SignalFileReadsWithTheNetwork) {
  const CReadResult r = Read(ValidFile(), kSignals);
  EXPECT_TRUE(r.IsWhole()) << err_;
  ASSERT_EQ(net_->SignalControllers().size(), 1u);
  const CSignalController& c = net_->SignalControllers().front();
  EXPECT_EQ(c.node.Get(), net_->FindNode(1));
  EXPECT_EQ(net_->FindNode(1)->signalControllerId, 7);
  EXPECT_EQ(net_->FirstFreeSignalControllerId(), 0);
  EXPECT_EQ(net_->FindLaneGroup(0)->signalPhase, 1);
}

TEST_F(NetworkFileErrors, SignalRecordsNamingMissingElements) {
  Read(ValidFile(), "");
  const CReadResult r = ReadSignals(
      "1\t4\t9\t{ 0 { 1 0 30 3 0 0 0 { {0 1} } } }\n"        // node 9 does not exist
      "2\t6\t1\t{ 0 { 1 0 12 2 0 0 0 { {1 5} {1 0} } } }\n"  // segment 5 does not exist
      "3\t4\t1\t{ 0 { 1 0 30 3 0 0 0 { {0 1} } } }\n"
      "3\t4\t0\t{ 0 { 1 0 30 3 0 0 0 { } } }\n"              // id 3 again
      "4\t5\t1\t{ 0 { 1 0 30 3 0 0 0 { {0 1} } } }\n");      // another type: no reference, movements dropped
  EXPECT_EQ(r.status, ReadStatus::Recovered);
  EXPECT_EQ(Messages(r), (std::vector<std::string>{
                             "signal controller 1: node 9 does not exist; the controller is skipped",
                             "signal controller 2: segment 5 does not exist; the movement is dropped",
                             "signal controller 3: the id is taken by an earlier controller; the controller is skipped",
                         }));
  EXPECT_EQ(r.problems[1].line, 2);
  ASSERT_EQ(net_->SignalControllers().size(), 3u);
  const CSignalController* two = net_->FindSignalController(2);
  ASSERT_NE(two, nullptr);
  ASSERT_EQ(two->plans.at(0).at(1).segmentMovements.size(), 1u);
  EXPECT_EQ(two->plans.at(0).at(1).segmentMovements[0].second->id, 0);
  EXPECT_EQ(net_->FindSignalController(3)->node->id, 1);
  const CSignalController* four = net_->FindSignalController(4);
  EXPECT_FALSE(four->node);
  EXPECT_FALSE(four->segment);
  EXPECT_TRUE(four->plans.at(0).at(1).linkMovements.empty());
  EXPECT_EQ(net_->GetSignalControllerCount(), 3);

  // A controller of another type is written with -1 for its element.
  std::string record;
  CSignalFileWriter::WriteSignalRecord(*four, record);
  EXPECT_EQ(record.substr(0, 9), "4\t5\t-1\t\n{");
}

TEST_F(NetworkFileErrors, SignalGrammarErrorKeepsCompletedRecords) {
  Read(ValidFile(), "");
  const std::string good = "{ 0 { 1 0 30.9 3 0 0 0 { } 1 0 20 3 0 0 0 { } } 0 { 2 0 9 9 0 0 0 { } } }\n";
  CReadResult r = ReadSignals("1 4 0 " + good + "2 4 1 " + good + "3 4 1 { 0 { 1 0 30 3 0 0 { } } }\n");
  EXPECT_EQ(r.status, ReadStatus::Recovered);
  EXPECT_EQ(r.problems.size(), 1u);
  ASSERT_EQ(net_->SignalControllers().size(), 2u);
  // 30.9 reads as 30, a repeated phase or plan keeps the later one.
  const CPhaseMap& plan = net_->FindSignalController(1)->plans.at(0);
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(plan.at(2).greenTime, 9);

  // A stray brace between records ends the read without a word.
  r = ReadSignals("1 4 0 " + good + "}\n2 4 1 " + good);
  EXPECT_TRUE(r.IsWhole());
  EXPECT_EQ(err_, "");
  EXPECT_EQ(net_->SignalControllers().size(), 1u);

  // A lexical error keeps the records before it.
  r = ReadSignals("1 4 0 " + good + "2 4 1 { 0 { 1 0 3\xB0 3 0 0 0 { } } }\n");
  EXPECT_EQ(r.status, ReadStatus::Stopped);
  EXPECT_EQ(net_->SignalControllers().size(), 1u);
  EXPECT_NE(err_.find("Parse exception: "), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// GradeLengthPCE.dat

TEST_F(NetworkFileErrors, PceFileIsValidatedBeforeItReplacesTheTable) {
  FakeRunInputs run(dir_.Root().string());
  net_->SetOdDemand(&run);
  const std::string path = dir_.Path("GradeLengthPCE.dat");
  const auto defaults = CTrafficNetwork::DefaultGradeLengthPceTable();

  // No file: nothing read, nothing reported.
  CReadResult r = ReadGradeLengthPce(*net_);
  EXPECT_FALSE(r.opened);
  EXPECT_TRUE(r.problems.empty());

  struct Case {
    const char* text;
    const char* why;
  };
  const Case bad[] = {
      {"", "the counts of grades, rows and columns are missing or not numbers"},
      {"1 1 x", "the counts of grades, rows and columns are missing or not numbers"},
      {"1 -1 1 5 2 0 1", "a count of grades, rows or columns is negative"},
      {"1 1 2 5", "column key 2 of 2 is missing or not a number"},
      {"2 1 1 5 2 0 1.5", "grade 2 of 2 is missing or not a number"},
      {"1 2 1 5 2 0 1.5 0.5", "row 2 of grade 2 is cut short or holds something that is not a number"},
      {"1 1 1 5 2 0 1.5 3", "text follows the last grade (\"3\"): the counts do not match the table"},
  };
  for (const Case& c : bad) {
    WriteBytes(path, c.text);
    ::testing::internal::CaptureStderr();
    r = ReadGradeLengthPce(*net_);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.status, ReadStatus::Stopped) << c.text;
    ASSERT_EQ(r.problems.size(), 1u) << c.text;
    EXPECT_EQ(r.problems[0].message, std::string(c.why) + "; the PCE table is left as it was") << c.text;
    EXPECT_NE(err.find(c.why), std::string::npos) << c.text;
    EXPECT_EQ(net_->GetGradeLengthPceTable(), defaults) << c.text;
  }

  // Line breaks do not matter; a grade that repeats keeps its first rows.
  WriteBytes(path, "3\n1\n1\n5\n2\n0\n1.5\n4 0.25 2.5 2 0 9\n");
  r = ReadGradeLengthPce(*net_);
  EXPECT_TRUE(r.IsWhole());
  EXPECT_EQ(net_->GetPceColumnKeys(), std::vector<int>{5});
  EXPECT_EQ(net_->GetGradeLengthPceTable(), (CGradeLengthPceTable{{2, {{0, {1.5}}}}, {4, {{0.25, {2.5}}}}}));
}

// ---------------------------------------------------------------------------------------------
// Saving

// A save that cannot put its files in place leaves the previous ones as they were and says why.
TEST_F(NetworkFileErrors, FailedSaveLeavesPreviousFilesAndReports) {
  const std::string path = dir_.Path("net.dat");
  Read(ValidFile(), kSignals);
  ASSERT_TRUE(test_net::SaveNetwork(*net_, path, "t").ok);
  const std::string network = ReadBytes(path);
  const std::string signals = ReadBytes(dir_.Path("signal.txt"));

  // The network file's place is taken by a folder: signal.txt is written first but must not
  // replace its predecessor when the network file cannot follow.
  fs::rename(path, dir_.Path("kept.dat"));
  fs::create_directories(path);
  net_->FindNode(0)->name = "changed";
  CWriteResult result = test_net::SaveNetwork(*net_, path, "t");
  EXPECT_FALSE(result.ok);
  ASSERT_EQ(result.problems.size(), 1u);
  EXPECT_EQ(result.problems[0].file, path);
  EXPECT_FALSE(result.problems[0].message.empty());
  EXPECT_NE(result.ErrorText().find(path + ": "), std::string::npos);
  EXPECT_EQ(ReadBytes(dir_.Path("signal.txt")), signals);
  EXPECT_EQ(ReadBytes(dir_.Path("kept.dat")), network);

  // A folder that does not exist.
  result = test_net::SaveNetwork(*net_, dir_.Path("no/such/net.dat"), "t");
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(fs::exists(dir_.Path("no")));

  // With its place free again, the save goes through.
  fs::remove_all(path);
  result = test_net::SaveNetwork(*net_, path, "t");
  EXPECT_TRUE(result.ok);
  EXPECT_TRUE(result.problems.empty());
  EXPECT_NE(ReadBytes(path).find("\"99,104,97,110,103,101,100\""), std::string::npos);
}

// A number too large for a double is reported and the field keeps its value (it would read as
// infinity, give the arc centre NaN and be saved as "inf", which no reader takes back); a node
// with a negative id is read with an id of its own and told; nothing saved is not finite.
TEST_F(NetworkFileErrors, TooLargeNumbersAndNegativeNodeIdsAreReported) {
  const std::string huge = std::string(400, '9') + ".00";
  std::string links = kLinks;
  links.replace(links.find("\t0\t8.00\t0"), 7, "\t0\t" + huge);         // width of segment 0
  links.replace(links.find("\t\t\t{10.00\t0.00"), 9, "\t\t\t{" + huge);  // its left start x
  std::string file = ValidFile();
  file.replace(file.find(kLinks), std::string(kLinks).size(), links);
  file.replace(file.find("} // end of Nodes"), 0, "\t{-3\t0\t\"\"\t-1\t50\t0\t0}\n");
  const CReadResult r = Read(file);
  EXPECT_TRUE(r.opened);
  EXPECT_EQ(r.status, ReadStatus::Recovered);
  const std::vector<std::string> messages = Messages(r);
  ASSERT_EQ(messages.size(), 2u) << err_;
  EXPECT_EQ(messages[0], "number " + huge + " is too large; the field keeps its previous value");
  EXPECT_EQ(messages[1], messages[0]);
  EXPECT_EQ(r.problems[0].line + 1, r.problems[1].line);  // the segment record, then its points
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_EQ(r.notes[0].message, "node -3: a negative id; read as node 2; the records naming node -3 mean it");
  EXPECT_EQ(net_->GetNodeCount(), 3);
  EXPECT_EQ(net_->FindNode(2)->x, 50.0);
  const CSegment* s = net_->FindSegment(0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->width, CSegment().width);
  EXPECT_EQ(s->leftStart.x, CSegment().leftStart.x);

  // Whatever a segment holds, the file saved holds finite numbers only.
  test_net::Writable(*s).arcCentre = {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL};
  test_net::Writable(*s).rightEnd.x = HUGE_VAL;
  const std::string path = dir_.Path("saved.dat");
  ASSERT_TRUE(test_net::SaveNetwork(*net_, path, "t").ok);
  const std::string saved = ReadBytes(path);
  EXPECT_EQ(saved.find("inf"), std::string::npos);
  EXPECT_EQ(saved.find("nan"), std::string::npos);
}

}  // namespace
