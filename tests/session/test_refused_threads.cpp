// Every run of the document where the system refuses threads after the first N (the user's
// RLIMIT_NPROC reached, say): the loops, the SPSA copies and their evaluations run on the threads
// there are, and each run completes with the results, files and messages it gives with every
// thread; the program goes on (a thread library's refused worker ended it in the middle of a run).

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/RunFeedback.h"
#include "netfiles/NetworkFileWriter.h"
#include "netfiles/SignalFile.h"
#include "network/LaneGroup.h"
#include "network/Segment.h"
#include "platform/ScriptedUserDialogs.h"
#include "session/DtaSet.h"
#include "session/EstimationTasks.h"
#include "session/TaskRunner.h"
#include "session/TollStatistics.h"
#include "tests/session/SampleSet.h"
#include "tests/support/ChildRun.h"
#include "tests/support/SystemThreadLimit.h"
#include "tollod/TollStationOD.h"

using session_test::SampleSet;

namespace {

// The runs: the task codes, Webster's timing and the toll statistics.
const char* const kRuns[] = {"2", "3", "4", "5", "6", "7", "8", "9", "webster", "toll"};

// The sample's run inputs with a short run period and two SPSA iterations.
std::string ShortRunParams() {
  std::string params = test_files::ReadBytes(session_test::SampleFolder() / "dtaParam.dat");
  params.replace(params.find("MaxSPSAIter = 100"), 17, "MaxSPSAIter = 2");
  params.replace(params.find("StopSimulation = 09:00:00"), 25, "StopSimulation = 07:30:00");
  return params;
}

std::string Hash(const std::string& bytes) { return std::to_string(std::hash<std::string>{}(bytes)); }

// What a run leaves, in lines: its outcome, message and details, what it told, the files of its
// folder (sizes and hashes) and the network's values that runs change (segments, lane groups,
// signal plans). The run's folder is named "<folder>".
std::string RunDigest(const std::string& run) {
  SampleSet s({{"dtaParam.dat", ShortRunParams()}}, false);
  CRunFeedback feedback;
  session::CTaskResult result;
  if (run == "webster") {
    result = session::PrepareWebsterTiming(s.set, &feedback);
    if (result.Completed()) result = session::ApplyWebsterTiming(s.set, session::WebsterIntervals(s.set).front());
  } else if (run == "toll") {
    std::filesystem::copy(session_test::SampleFolder() / "toll", s.folder.Root() / "toll");
    CTollStationOD tool;
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    CSimTime day;
    const std::time_t midnight = day.SetDateTime(2026, 3, 2, 0, 0, 0);
    dialogs.ReplyStatTimeRange({true, midnight, midnight + 7 * 3600, midnight + 8 * 3600, 15});
    platform::IUserDialogs::StatTimeRange chosen;
    result = session::RunTollStatistics(s.set, tool, (s.folder.Root() / "toll" / "records.txt").string(), 15, chosen,
                                        &feedback);
  } else {
    session::CAreaSignalSettings area;
    area.PiChoice = 1;
    result = session::RunTask(std::stoi(run), s.set, feedback, area);
  }
  const std::string root = s.folder.Root().string();
  const auto named = [&root](std::string text) {
    for (std::size_t at = text.find(root); at != std::string::npos; at = text.find(root)) text.replace(at, root.size(), "<folder>");
    return text;
  };
  std::ostringstream out;
  out << "outcome " << static_cast<int>(result.outcome) << " files produced " << result.filesProduced
      << " network changed " << result.networkChanged << "\nmessage " << named(result.message) << "\ndetails "
      << named(result.details) << " " << named(result.lastFinished) << "\n";
  for (const std::string& file : result.files) out << "result file " << named(file) << "\n";
  for (const CRunFeedback::Message& m : feedback.TakeMessages())
    out << "told " << static_cast<int>(m.severity) << " " << named(m.text) << "\n";
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(s.folder.Root()))
    if (e.is_regular_file()) files[std::filesystem::relative(e.path(), s.folder.Root()).string()] = test_files::ReadBytes(e.path());
  for (const auto& [name, bytes] : files) out << "file " << name << " " << bytes.size() << " " << Hash(bytes) << "\n";
  std::string values;
  for (const CSegment& segment : s.network.Segments())
    CNetworkFileWriter::WriteSegmentRecord(*s.network.FindSegment(segment.id), values);
  for (const CLaneGroup& group : s.network.LaneGroups()) CNetworkFileWriter::WriteLaneGroupRecord(group, values);
  out << "network " << Hash(values) << " signals " << Hash(SignalFileBytes(s.network)) << "\n";
  return out.str();
}

}  // namespace

// The child of the test below: the system gives the first N threads (the first word of its mode)
// and refuses the others from before the first run; each run's digest goes into the folder its
// mode names.
TEST(RefusedThreadsChild, EveryRun) {
  if (!test_child::IsChildRun()) GTEST_SKIP() << "runs only in the child of RefusedThreads.EveryRunAsWithEveryThread";
  std::istringstream mode(test_child::Mode());
  int given = 0;
  std::string folder;
  mode >> given >> folder;
  ASSERT_FALSE(folder.empty());
  test_threads::SystemThreadLimit limit(given);
  for (const char* run : kRuns) test_files::WriteBytes(std::filesystem::path(folder) / run, RunDigest(run));
}

// Each run with the system refusing threads after N (0, 1, 2, 5) gives what it gives with every
// thread: the same outcome (completed), messages, files and network. All runs of one N in a child
// process, which starts the loops' threads afresh and goes on after a refusal as the program does.
TEST(RefusedThreads, EveryRunAsWithEveryThread) {
  std::map<std::string, std::string> expected;
  for (const char* run : kRuns) {
    expected[run] = RunDigest(run);
    EXPECT_EQ(expected[run].rfind("outcome 0 ", 0), 0u) << run << "\n" << expected[run];
  }
  for (const int given : test_threads::kGivenBeforeRefusals) {
    SCOPED_TRACE("threads given before the refusals: " + std::to_string(given));
    test_files::TempFolder digests("refused");
    const test_child::Outcome child =
        test_child::RunTestInChild("RefusedThreadsChild.EveryRun", std::to_string(given) + " " + digests.Root().string());
    ASSERT_TRUE(child.started) << child.standardError;
    EXPECT_EQ(child.exitCode, 0) << child.Describe();
    EXPECT_TRUE(test_child::ChildTestPassed(child)) << child.Describe();
    for (const char* run : kRuns) EXPECT_EQ(test_files::ReadBytes(digests.Root() / run), expected[run]) << run;
  }
}
