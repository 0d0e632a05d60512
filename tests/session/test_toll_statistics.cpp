// The toll statistics of the document's command: the stations of the record file's folder get
// path sets in memory, the records are read and every output is written beside them; a record
// file that cannot be read fails with its name and writes nothing.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/TimeInterval.h"
#include "paths/PathTable.h"
#include "platform/Path.h"
#include "platform/TextFile.h"
#include "session/DtaSet.h"
#include "session/TollStatistics.h"
#include "tests/session/SampleSet.h"
#include "tollod/TollStationOD.h"

using session_test::SampleSet;

namespace {

// The sample with its toll records copied beside the network.
struct TollSampleSet : SampleSet {
  TollSampleSet() : SampleSet({}, false) {
    std::filesystem::copy(session_test::SampleFolder() / "toll", folder.Root() / "toll");
  }
  std::string Records() const { return (folder.Root() / "toll" / "records.txt").string(); }
  bool Written(const char* name) const { return platform::FileExists((folder.Root() / "toll" / name).string()); }
};

CTimeInterval Morning() {
  CSimTime start, end;
  start.SetDateTime(2026, 3, 2, 7, 0, 0);
  end.SetDateTime(2026, 3, 2, 9, 0, 0);
  return CTimeInterval(start.value, end.value);
}

}  // namespace

TEST(TollStatistics, WritesEveryOutputAndLeavesThePathFileAlone) {
  TollSampleSet s;
  CTollStationOD tool;
  tool.SetTimeSlices(Morning(), 15);
  const session::CTaskResult result = session::RunTollStatistics(s.set, tool, s.Records(), CSimTime(), nullptr);
  ASSERT_TRUE(result.Completed()) << result.message;
  EXPECT_TRUE(result.filesProduced);
  for (const char* name : {"tollOD.dat", "od_for_matlab.dat", "avg_tt.dat"}) EXPECT_TRUE(s.Written(name)) << name;
  ASSERT_FALSE(s.set.StationNames.empty());
  EXPECT_TRUE(s.set.DtaPrepared);
  // Every station that is a node of the network has its paths; none were written to paths.dat.
  std::vector<int> nodes;
  s.network.FillNodeIdsByName(s.set.StationNames, nodes);
  for (int node : nodes) {
    if (node < 0) continue;
    EXPECT_TRUE(s.paths().HasDestination(node)) << node;
  }
  EXPECT_FALSE(platform::FileExists(s.folder.Path("paths.dat")));
  EXPECT_GT(tool.GetReadSummary().kept, 0);
  // The replay's ratios compare the paths' free-flow times with the observed ones: not all 0.
  ASSERT_GE(nodes.size(), 2u);
  const auto ratios =
      s.set.GetSupplySimulator()->ColourRouteByTravelTimeRatio(nodes, std::vector<double>(nodes.size() - 1, 60.0));
  ASSERT_FALSE(ratios.empty());
  for (const auto& [link, ratio] : ratios) EXPECT_GT(ratio, 0.0) << link;
}

TEST(TollStatistics, UnreadableRecordsFailWithTheirName) {
  TollSampleSet s;
  CTollStationOD tool;
  tool.SetTimeSlices(Morning(), 15);
  const std::string missing = (s.folder.Root() / "toll" / "none.txt").string();
  const session::CTaskResult result = session::RunTollStatistics(s.set, tool, missing, CSimTime(), nullptr);
  EXPECT_EQ(result.outcome, session::TaskOutcome::kFailed);
  EXPECT_NE(result.message.find(missing), std::string::npos);
  EXPECT_FALSE(result.filesProduced);
  EXPECT_FALSE(s.Written("tollOD.dat"));
}
