#pragma once

// Shared by the tests of the network file readers and writers: temporary folders, raw file
// access, a stand-in for the run inputs, small building blocks for networks made through the
// container's own operations, the sample network of examples/sample, and an element-by-element
// comparison of two networks.

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "network/OdDemandAccess.h"
#include "network/TrafficNetwork.h"
#include "tests/support/NetworkBuilding.h"
#include "tests/support/TempFiles.h"

namespace netfiles_test {

using test_files::Crlf;
using test_files::ReadBytes;
using test_files::TempFolder;
using test_files::WriteBytes;

// UTF-8 source text as the GBK bytes the engine keeps.
std::string Gbk(const char* utf8);

// The run inputs as the network sees them: only the input folder matters here.
class FakeRunInputs : public IOdDemandAccess {
 public:
  explicit FakeRunInputs(std::string inputDirectory) : input_(std::move(inputDirectory)) {}
  std::string InputDirectory() const override { return input_; }
  std::string TmpDirectory() const override { return input_; }
  void GetNormalisedOdFlows(const CTimeInterval&, std::map<std::pair<int, int>, double>& flows) const override {
    flows.clear();
  }

 private:
  std::string input_;
};

// ---- building blocks (fresh ids from the pools, wired as the editor wires them) ----
using test_net::NewNode;
// Road class 5 unless asked otherwise.
CLink* NewLink(CTrafficNetwork& net, CNode* up, CNode* down, int linkType = 5);
// A drawn straight segment appended to the link, with `lanes` lanes in `groups` lane groups and
// fixed traffic attributes for its road class (the user's segment defaults do not leak in).
CSegment* NewSegment(CTrafficNetwork& net, CLink* link, CDoublePoint start, CDoublePoint end, int lanes, int groups,
                     int type);
// A segment along the link's node line, 20 m short of both nodes.
CSegment* NewLinkSegment(CTrafficNetwork& net, CLink* link, int lanes, int groups, int type);
CSensor* NewSensor(CTrafficNetwork& net, CSegment* segment, int type, double position, CLane* lane);
CControlDevice* NewDevice(CTrafficNetwork& net, CSegment* segment, int type, double position, CLane* lane);
CZone* NewZone(CTrafficNetwork& net, const std::string& name, CPoint low, CPoint high);

// The network of examples/sample: two signalised intersections on an arterial with their cross
// streets, a freeway with an on-ramp from the first cross street and an off-ramp to the second,
// three zones with loaders, sensors, control devices (among them a ramp meter with its segment
// controller) and a turn prohibition, with Chinese (GBK) names. Needs the user settings.
void BuildSampleNetwork(CTrafficNetwork& net);
// The title the sample is saved with (GBK).
std::string SampleTitle();

// Expects `read` to hold what the file of `saved` carries, element by element and in list order:
// ids, names, fields (numbers to the precision written), references by id, nesting and counts.
void ExpectSameNetwork(const CTrafficNetwork& saved, const CTrafficNetwork& read);

}  // namespace netfiles_test
