// Damaged run inputs and failing disks run through the whole chain on the sample: load the DTA set
// from a copy of the sample with one file changed (or one setting), run an estimation window and
// the prediction after it as the estimation-and-prediction task does, and check that the run says
// what is wrong, ends, and keeps its packets within a bound. Then outputs that cannot be written:
// the run stops at the first failure, names the file and the reason, and leaves no half record.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "core/RunFeedback.h"
#include "dtainput/InputFileReader.h"
#include "tests/session/SampleSet.h"
#include "tests/support/FileSizeLimit.h"

using session_test::SampleSet;

namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::pair<std::string, std::string>>;

// What one run on the sample may hold in its store at most: the sample's busiest window asks for
// about a thousand packets, and a run of one or two windows keeps fewer than four windows' worth.
constexpr std::size_t kPacketBound = 10000;

std::string SampleText(const std::string& name) {
  return test_files::ReadBytes(session_test::SampleFolder() / name);
}

// `from` replaced by `to` at its first place in the text (the row's change must apply).
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The sample's DTA set, loaded from a copy with some files changed, and a watcher of its runs.
// The set loads without a watcher: the reads whose reports the rows look for are made once more
// with one.
class Chain {
 public:
  explicit Chain(const Files& files = {}) : set(WithPaths(files)) {
    set.set.SetRunFeedback(&feedback);
    ShortenRun();
  }

  // The load-time reads again, told the watcher.
  void ReportLoad() {
    ReportReadProblems(&feedback, set.params().Read());
    ShortenRun();
    ReportReadProblems(&feedback, set.demand().LoadBaseDemand(false));
    ReportReadProblems(&feedback, set.surveillance().ReadIncidents(set.surveillance().GetIncidentPath()));
    for (const CReadResult& r : set.surveillance().ReadAll()) ReportReadProblems(&feedback, r);
    set.estimator().Setup();
  }

  // The estimation-and-prediction task over `windows` estimation intervals, stopping as the task
  // does once the run failed or was cancelled.
  void Run(int windows) {
    const std::time_t interval = static_cast<std::time_t>(set.params().OdInterval) * 60;
    const std::time_t horizon = static_cast<std::time_t>(set.params().HorizonLength) * 60;
    std::time_t t = session_test::Today(set.Start());
    for (int k = 0; k < windows && !feedback.ShouldStop(); ++k, t += interval) {
      set.estimation().RunEstimation(t, t + interval, false);
      if (feedback.ShouldStop()) break;
      set.prediction().RunPrediction(t + interval, t + interval + horizon);
    }
  }

  // Every message the watcher was told so far, one per line.
  std::string Messages() {
    for (CRunFeedback::Message& m : feedback.TakeMessages()) messages_ += m.text + "\n";
    return messages_;
  }
  bool Told(const std::string& part) { return Messages().find(part) != std::string::npos; }

  std::size_t PacketCount() const { return set.store().GetPacketCount(); }
  std::string Read(const char* name) const { return set.folder.Read(name); }
  bool Has(const char* name) const { return fs::exists(set.folder.Path(name)); }

  CRunFeedback feedback;
  SampleSet set;

 private:
  // A path file written once for the sample spares every row the generation of the path sets.
  static Files WithPaths(Files files) {
    static const std::string paths = [] {
      SampleSet once;
      return once.folder.Read("paths.dat");
    }();
    if (std::none_of(files.begin(), files.end(), [](const auto& f) { return f.first == "paths.dat"; }))
      files.emplace_back("paths.dat", paths);
    return files;
  }

  // One iteration each and a horizon of one interval: what is checked is how a run ends, not how
  // well it fits.
  void ShortenRun() {
    set.params().MaxEstIter = 1;
    set.params().MaxPredIter = 1;
    set.params().HorizonLength = 15;
    set.estimation().SetInputs(&set.realTime(), &set.simulator(), &set.network, &set.moeManager(), 1, &set.params());
    set.prediction().SetInputs(&set.realTime(), &set.simulator(), 1, &set.network, &set.moeManager(), &set.linkTimes(),
                             &set.params());
  }

  std::string messages_;
};

struct DamagedInput {
  const char* name;
  const char* file;  // the sample's file the row changes, or null
  std::function<std::string(const std::string&)> change;
  const char* report;  // a part of what the run must tell
  // A setting changed after the load, as the run-parameter dialog may leave it.
  std::function<void(Chain&)> adjust = nullptr;
};

// Each row one damaged input: the run tells the expected report, ends without failing, keeps its
// store within the bound and makes no packet of a value it refused.
TEST(DamagedRunInputs, TheChainTellsWhatIsWrongAndEnds) {
  const DamagedInput rows[] = {
      {"an OD cell at INT_MAX", "demand.dat", [](const std::string& t) { return Replace(t, "{0 1 273}", "{0 1 2147483647}"); },
       ":7: OD entry 0 -> 1: 2.14748e+09 vehicles is above the ceiling of 100000 vehicles per OD cell and interval: skipped"},
      {"inf in fmatrix.dat", "fmatrix.dat", [](const std::string& t) { return Replace(t, "0.8 0.8", "inf 0.8"); },
       "fmatrix.dat:2: \"inf\" is not a finite number: refused"},
      {"a coefficient of 1e300 in fmatrix.dat", "fmatrix.dat", [](const std::string& t) { return Replace(t, "0.8 0.8", "1e300 0.8"); },
       "fmatrix.dat:2: \"1e300\" is beyond the coefficients a prediction can use"},
      {"nan in fmatrix.dat", "fmatrix.dat", [](const std::string& t) { return Replace(t, "0.8 0.8", "nan 0.8"); },
       "fmatrix.dat:2: \"nan\" is not a finite number: refused"},
      {"nan in varcov.dat", "varcov.dat", [](const std::string& t) { return Replace(t, "1e+05 1e+05", "nan 1e+05"); },
       "varcov.dat:2: \"nan\" is not a finite number: refused"},
      {"varcov.dat cut at half", "varcov.dat", [](const std::string& t) { return t.substr(0, t.size() / 2); },
       "values for 5 sensors and 6 OD pairs (11 expected): the elements without one have a variance of 0"},
      {"OdInterval = 2147483647", "dtaParam.dat", [](const std::string& t) { return Replace(t, "OdInterval = 15", "OdInterval = 2147483647"); },
       "OdInterval = 2147483647 is outside the values a run can use (1 to 1440): OdInterval keeps 15"},
      {"OdInterval = -15", "dtaParam.dat", [](const std::string& t) { return Replace(t, "OdInterval = 15", "OdInterval = -15"); },
       "OdInterval keeps 15"},
      {"HorizonLength = -30", "dtaParam.dat", [](const std::string& t) { return Replace(t, "HorizonLength = 30", "HorizonLength = -30"); },
       "HorizonLength = -30 is outside the values a run can use (1 to 1440)"},
      {"UpdateInterval = 0", "dtaParam.dat", [](const std::string& t) { return Replace(t, "UpdateInterval = 20", "UpdateInterval = 0"); },
       "UpdateInterval keeps 20"},
      {"AdvanceInterval = 0", "dtaParam.dat", [](const std::string& t) { return Replace(t, "AdvanceInterval = 10", "AdvanceInterval = 0"); },
       "AdvanceInterval keeps 10"},
      {"RandomIterNum = 2000000000", "dtaParam.dat", [](const std::string& t) { return Replace(t, "RandomIterNum = 2", "RandomIterNum = 2000000000"); },
       "RandomIterNum keeps 2"},
      {"MaxLenScalarOfPath = 0", "dtaParam.dat", [](const std::string& t) { return Replace(t, "MaxLenScalarOfPath = 1.60", "MaxLenScalarOfPath = 0"); },
       "MaxLenScalarOfPath keeps 1.6"},
      {"Beta1 = -1e-2", "dtaParam.dat", [](const std::string& t) { return Replace(t, "Beta1 = -0.0100", "Beta1 = -1e-2"); },
       "Beta1 = -1e-2 does not read as one number: Beta1 keeps its value"},
      {"a reversed prediction window", nullptr, nullptr,
       "the prediction window from 07:15:00 ends 1800 s before it starts: nothing is predicted",
       [](Chain& c) { c.set.params().HorizonLength = -30; }},
      {"a reversed estimation window", nullptr, nullptr,
       "the estimation window from 07:00:00 ends 900 s before it starts: nothing is simulated",
       [](Chain& c) { c.set.params().OdInterval = -15; }},
      {"update steps of 0 s", nullptr, nullptr, "with updates of 0 s and advance steps of 10 s",
       [](Chain& c) { c.set.params().UpdateInterval = 0; }},
      {"a zone that does not exist", "demand.dat", [](const std::string& t) { return Replace(t, "{0 2 77}", "{0 9 77}"); },
       "1 of 6 OD pairs name zones the network does not have (9): their 791 of 7929 trips (10%) are dropped"},
      {"an incident on a missing segment", "incident.dat", [](const std::string& t) { return Replace(t, "\t16\t", "\t999\t"); },
       "1 incident names a segment the network does not have (999): not applied"},
      {"more counts than sensors", "flow.dat", [](const std::string& t) { return Replace(t, "\t4\t1\t181\r\n", "\t4\t1\t181\r\n\t5\t1\t7\r\n\t6\t1\t9\r\n"); },
       "1 block holds more values than the network has sensors (5; at 25200 seconds, up to 7 values)"},
  };
  for (const DamagedInput& row : rows) {
    SCOPED_TRACE(row.name);
    Files files;
    if (row.file != nullptr) files.emplace_back(row.file, row.change(SampleText(row.file)));
    Chain chain(files);
    chain.ReportLoad();
    if (row.adjust) row.adjust(chain);
    chain.Run(1);
    EXPECT_TRUE(chain.Told(row.report)) << chain.Messages();
    EXPECT_FALSE(chain.feedback.HasFailed()) << chain.feedback.GetFailure();
    EXPECT_LE(chain.PacketCount(), kPacketBound);
    EXPECT_LE(chain.set.estimator().GetEstimateTable().size(), 8u);
    for (const auto& [interval, estimate] : chain.set.estimator().GetEstimateTable())
      for (double x : estimate) EXPECT_LE(std::abs(x), 100000.0);
  }
}

// A nan in the prediction model is refused where it stands: it does not empty the prediction.
TEST(DamagedRunInputs, ANanInThePredictionModelLeavesThePrediction) {
  Chain withNan(Files{{"fmatrix.dat", Replace(SampleText("fmatrix.dat"), "0.8 0.8", "nan 0.8")}});
  withNan.Run(1);
  const CTimeInterval predicted(session_test::Today(withNan.set.Start() + 900),
                                session_test::Today(withNan.set.Start() + 1800));
  const auto& estimates = withNan.set.estimator().GetEstimateTable();
  const auto it = estimates.find(predicted);
  ASSERT_NE(it, estimates.end());
  for (double x : it->second) EXPECT_TRUE(std::isfinite(x));
  EXPECT_GT(std::accumulate(it->second.begin(), it->second.end(), 0.0), 100.0);
}

// A short varcov.dat leaves elements without weight: the estimation says which, and no estimate of
// a pair that nothing holds runs past the ceiling.
TEST(DamagedRunInputs, AShortVarianceFileIsToldAndItsEstimatesBounded) {
  Chain chain(Files{{"varcov.dat", "1e+06 100 1e+06 100 100\n1e+05\n"}});
  chain.ReportLoad();
  chain.Run(2);
  EXPECT_TRUE(chain.Told("varcov.dat: 6 values for 5 sensors and 6 OD pairs (11 expected)")) << chain.Messages();
  EXPECT_TRUE(chain.Told("the prior of 5 of 6 OD pairs (0 -> 2, 1 -> 0, 1 -> 2, 2 -> 0, 2 -> 1)")) << chain.Messages();
  for (const auto& [interval, estimate] : chain.set.estimator().GetEstimateTable())
    for (double x : estimate) EXPECT_LE(x, 100000.0);
  EXPECT_LE(chain.PacketCount(), kPacketBound);
}

// The working folder of the process for one test: an empty one, to see that nothing lands there.
class ScopedWorkingFolder {
 public:
  ScopedWorkingFolder() : saved_(fs::current_path()) { fs::current_path(folder.Root()); }
  ~ScopedWorkingFolder() { fs::current_path(saved_); }
  bool Empty() const { return fs::is_empty(folder.Root()); }
  test_files::TempFolder folder{"cwd"};

 private:
  fs::path saved_;
};

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// An empty folder setting: the run reads, writes and deletes nothing there (nor in the working
// folder, nor at the root of the file system) and says which folder is missing.
TEST(DamagedRunInputs, EmptyFoldersReadWriteAndDeleteNothing) {
  Chain chain;
  const std::vector<std::string> before = Names(chain.set.folder.Root());
  ScopedWorkingFolder cwd;
  // Logs an earlier SPSA run left in the working folder stay where they are.
  test_files::WriteBytes(cwd.folder.Path("SPSA_od.dat"), "earlier\n");

  chain.set.params().OutputDirectory.clear();
  chain.Run(2);
  EXPECT_TRUE(chain.feedback.HasFailed());
  EXPECT_EQ(chain.feedback.GetFailure(), "the output folder (OutputDirectory) is not set: the run writes nothing and stops");
  EXPECT_FALSE(chain.set.odTable().WriteEstimatedDemand(false).ok);

  chain.feedback.Reset();
  chain.set.params().TmpDirectory.clear();
  chain.set.estimation().SetInputs(&chain.set.realTime(), &chain.set.simulator(), &chain.set.network, &chain.set.moeManager(),
                                 1, &chain.set.params());
  chain.set.estimation().RunSpsaCalibration(session_test::Today(chain.set.Start()),
                                          session_test::Today(chain.set.Start() + 900));
  EXPECT_EQ(chain.feedback.GetFailure(), "the temporary folder (TmpDirectory) is not set: the SPSA calibration is not run");

  chain.feedback.Reset();
  chain.set.params().InputDirectory.clear();
  EXPECT_TRUE(chain.set.demand().LoadBaseDemand(false).problems.at(0).message ==
              "the input folder (InputDirectory) is not set: no demand is read");
  EXPECT_EQ(chain.set.estimator().Setup().status, ReadStatus::Stopped);
  EXPECT_TRUE(chain.Told("the input folder (InputDirectory) is not set: fmatrix.dat and varcov.dat are not read"));

  EXPECT_EQ(Names(cwd.folder.Root()), std::vector<std::string>{"SPSA_od.dat"});
  EXPECT_EQ(Names(chain.set.folder.Root()), before);
}

// An output folder that cannot be written: the run ends failed at its first output, naming the
// file and the reason, and writes nothing anywhere.
TEST(DamagedRunInputs, AnUnwritableOutputFolderEndsTheRun) {
  struct Case {
    const char* name;
    std::function<std::string(const test_files::TempFolder&)> folder;
    const char* reason;
  };
  const Case cases[] = {
      {"read-only", [](const test_files::TempFolder& f) {
         fs::create_directory(f.Path("out"));
         fs::permissions(f.Path("out"), fs::perms::owner_read | fs::perms::owner_exec);
         return f.Path("out");
       }, "Permission denied"},
      {"a file where the folder should be", [](const test_files::TempFolder& f) { return f.Path("sample.dat/out"); },
       "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chain chain;
    const std::string out = c.folder(chain.set.folder);
    if (::access(out.c_str(), W_OK) == 0) {
      // Permissions do not stop root: this case cannot be made here.
      fs::permissions(out, fs::perms::owner_all);
      continue;
    }
    chain.set.params().OutputDirectory = out;
    chain.Run(2);
    EXPECT_TRUE(chain.feedback.HasFailed());
    const std::string failure = chain.feedback.GetFailure();
    EXPECT_NE(failure.find(out + "/est_packets.dat"), std::string::npos) << failure;
    EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
    // Stopped at the first file: no other output was tried, no prediction ran.
    EXPECT_TRUE(chain.Told(failure));
    EXPECT_EQ(chain.set.prediction().GetLastIterationCount(), 0);
    if (fs::is_directory(out)) {
      EXPECT_TRUE(fs::is_empty(out));
      fs::permissions(out, fs::perms::owner_all);
    }
  }
}

// A disk that fills up while the run writes (here a file-size limit just above what the first
// window wrote): the second window's record of est_packets.dat does not fit, the file is cut back
// to the first window's, the failure names it, and nothing more is written.
TEST(DamagedRunInputs, AFullDiskLeavesOnlyWholeRecords) {
  Chain chain;
  chain.Run(1);
  ASSERT_FALSE(chain.feedback.HasFailed()) << chain.feedback.GetFailure();
  const std::string packets = chain.Read("est_packets.dat");
  const std::string flows = chain.Read("est_flow.dat");
  const std::string predicted = chain.Read("pre_flow.dat");
  ASSERT_GT(packets.size(), 1000u);
  {
    test_files::ScopedFileSizeLimit full(packets.size() + 200);
    const std::time_t t = session_test::Today(chain.set.Start() + 900);
    chain.set.estimation().RunEstimation(t, t + 900, false);
    if (!chain.feedback.ShouldStop()) chain.set.prediction().RunPrediction(t + 900, t + 2700);
  }
  EXPECT_TRUE(chain.feedback.HasFailed());
  EXPECT_EQ(chain.feedback.GetFailure(), "cannot write " + chain.set.folder.Path("est_packets.dat") + ": File too large");
  EXPECT_EQ(chain.Read("est_packets.dat"), packets);
  EXPECT_EQ(chain.Read("est_flow.dat"), flows);
  EXPECT_EQ(chain.Read("pre_flow.dat"), predicted);
}

}  // namespace
