// The run inputs that pair values with sensors and lane groups by position, after a save gave the
// elements new ids, or an interrupted save left them not pairing with the network file.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/RunFeedback.h"
#include "network/Sensor.h"
#include "platform/TextCodec.h"
#include "session/ObservationTables.h"
#include "session/ObservedInputs.h"
#include "session/ProjectFiles.h"
#include "session/SensorInputFiles.h"
#include "tests/session/PositionalCommit.h"
#include "tests/session/SampleSet.h"
#include "tests/support/ChildRun.h"
#include "tests/support/NoNewThreads.h"

namespace {

// A save works out, before it renumbers anything, the files that follow the numbering it will
// give; a run is told of a file only while the network's ids are ahead of it (a renumbering save
// failed), not while they still pair with it (a sensor deleted, nothing saved yet).
TEST(PositionalSave, FollowsTheNumberingToComeAndTellsRunsOnlyWhenIdsRanAhead) {
  session_test::SampleSet s;
  session::CFiledPositions filed;
  filed.NoteRead(s.network);
  CObservationTables typed;
  s.network.DeleteSensor(s.network.FindSensor(1));
  EXPECT_TRUE(session::MisalignedInputs(s.params(), s.network, filed).empty());
  const session::CPositionalSave planned = session::PlanPositionalSave(s.params(), s.network, filed, typed);
  EXPECT_TRUE(planned.cannotFollow.empty());
  ASSERT_EQ(planned.files.size(), 3u);  // flow.dat, speed.dat, varcov.dat

  // The save renumbered the network, then could not write.
  s.network.RenumberElementIds();
  filed.FollowRenumbering(s.network);
  const std::vector<session::CInputFileProblem> told = session::MisalignedInputs(s.params(), s.network, filed);
  ASSERT_EQ(told.size(), 3u);
  for (const session::CInputFileProblem& file : told)
    EXPECT_NE(platform::GbkToUtf8(file.text).find("其中的数据与检测器不再对应"), std::string::npos) << file.text;

  // The next save writes what the first foresaw.
  const session::CPositionalSave again = session::PlanPositionalSave(s.params(), s.network, filed, typed);
  ASSERT_EQ(again.files.size(), planned.files.size());
  for (std::size_t k = 0; k < again.files.size(); ++k) {
    EXPECT_EQ(again.files[k].path, planned.files[k].path);
    EXPECT_TRUE(again.files[k].bytes == planned.files[k].bytes) << again.files[k].path;
    EXPECT_TRUE(again.files[k].follows);
  }
  ASSERT_TRUE(session_test::CommitPositional(again).ok);
  EXPECT_TRUE(session::FinishPositionalSave(again, s.network, filed, typed).empty());
  EXPECT_TRUE(session::MisalignedInputs(s.params(), s.network, filed).empty());
  EXPECT_TRUE(session::PlanPositionalSave(s.params(), s.network, filed, typed).files.empty());
}

// Files an interrupted save left not pairing with the network file (one the save's, the other the
// earlier one) are not the network's aligned inputs: a run is told so at once, whether or not the
// ids changed since, and a save writes nothing into them by position; values typed for them stay
// typed, with why.
TEST(PositionalSave, FilesAnInterruptedSaveLeftUnpairedAreNotWrittenByPosition) {
  session_test::SampleSet s;
  session::CFiledPositions filed;
  filed.NoteRead(s.network);
  const std::array<bool, 4> unpaired{true, true, true, false};  // flow.dat, speed.dat, varcov.dat
  const std::vector<session::CInputFileProblem> told = session::MisalignedInputs(s.params(), s.network, filed, {}, unpaired);
  ASSERT_EQ(told.size(), 3u);
  for (const session::CInputFileProblem& file : told)
    EXPECT_NE(platform::GbkToUtf8(file.text).find("上次被中断的保存没能完成, 该文件与路网文件不对应"), std::string::npos)
        << platform::GbkToUtf8(file.text);

  CObservationTables typed;
  typed.EnteredSensorFlows[s.OdInterval(0)] = {{0, 321.0}};
  s.network.DeleteSensor(s.network.FindSensor(1));
  const session::CPositionalSave planned = session::PlanPositionalSave(s.params(), s.network, filed, typed, {}, unpaired);
  EXPECT_TRUE(planned.files.empty());
  EXPECT_TRUE(planned.cannotFollow.empty());
  ASSERT_EQ(planned.typedKept.size(), 1u);
  EXPECT_EQ(planned.typedKept[0].file, s.params().InputPath(s.params().SensorsFile));
  EXPECT_NE(platform::GbkToUtf8(planned.typedKept[0].text).find("输入的检测数据没有写入"), std::string::npos);
}

// The save plans the speed file on a thread of its own while it plans the others. Where no thread
// can be had it plans them one after the other, and plans exactly the same: every file, byte for
// byte, what stays typed and what settles (a sensor deleted, a flow and a speed typed).
TEST(PositionalSave, PlansTheSameWhenNoThreadCanBeHad) {
  session_test::SampleSet s;
  session::CFiledPositions filed;
  filed.NoteRead(s.network);
  CObservationTables typed;
  typed.EnteredSensorFlows[s.OdInterval(1)][3] = 777.0;
  typed.EnteredSpeeds[s.OdInterval(2)][4] = 44.5;
  s.network.DeleteSensor(s.network.FindSensor(1));
  const session::CPositionalSave side = session::PlanPositionalSave(s.params(), s.network, filed, typed);
  ASSERT_EQ(side.files.size(), 3u);  // flow.dat, speed.dat, varcov.dat
  session::CPositionalSave alone;
  {
    test_threads::NoNewThreads none;
    ASSERT_TRUE(test_threads::NoNewThreads::Refused());
    alone = session::PlanPositionalSave(s.params(), s.network, filed, typed);
  }
  ASSERT_EQ(alone.files.size(), side.files.size());
  for (std::size_t k = 0; k < side.files.size(); ++k) {
    SCOPED_TRACE(side.files[k].path);
    EXPECT_EQ(alone.files[k].input, side.files[k].input);
    EXPECT_EQ(alone.files[k].path, side.files[k].path);
    EXPECT_TRUE(alone.files[k].bytes == side.files[k].bytes);
    EXPECT_EQ(alone.files[k].follows, side.files[k].follows);
    EXPECT_EQ(alone.files[k].typed, side.files[k].typed);
  }
  EXPECT_TRUE(alone.cannotFollow.empty() && side.cannotFollow.empty());
  EXPECT_TRUE(alone.typedKept.empty() && side.typedKept.empty());
  EXPECT_EQ(alone.settled, side.settled);
  EXPECT_EQ(alone.typedTaken, side.typedTaken);
  EXPECT_EQ(side.typedTaken, (std::array<bool, 4>{true, true, false, false}));
}

// varcov.dat that cannot follow its sensors is named with its line, what stands there and what
// to do.
TEST(PositionalSave, VariancesThatCannotFollowAreNamedWithTheirLine) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"varcov.dat", "1e+06 x 1e+06 1e+06 1e+06\r\n1e+05 1e+05 1e+05 1e+05 1e+05 1e+05\r\n"}};
  session_test::SampleSet s(files);
  session::CFiledPositions filed;
  filed.NoteRead(s.network);
  CObservationTables typed;
  s.network.DeleteSensor(s.network.FindSensor(1));
  const session::CPositionalSave planned = session::PlanPositionalSave(s.params(), s.network, filed, typed);
  ASSERT_EQ(planned.cannotFollow.size(), 1u);
  const std::string path = s.params().InputPath("varcov.dat");
  EXPECT_EQ(planned.cannotFollow[0].file, path);
  EXPECT_EQ(platform::GbkToUtf8(planned.cannotFollow[0].text),
            path + " 第 1 行: “x”不是数值, 其后的方差属于哪个检测器无法判断。\n请改正该数值(或删去该文件), 然后再保存。");
}

// The sample's network file with sensors of ids `from` given the ids `to`, as a file of another
// tool or one edited by hand may number them.
std::string SampleWithSensorIds(std::initializer_list<std::pair<int, long long>> ids) {
  std::string network = test_files::ReadBytes(session_test::SampleFolder() / "sample.dat");
  for (const auto& [from, to] : ids) {
    const std::string was = "\t\t{" + std::to_string(from) + "\t";
    const std::size_t at = network.find(was, network.find("[Sensors]"));
    EXPECT_NE(at, std::string::npos) << from;
    network.replace(at, was.size(), "\t\t{" + std::to_string(to) + "\t");
  }
  return network;
}

// varcov.dat holds as many sensor variances as the network has sensors, whatever their ids, then
// the OD pairs': a run of the sample with sensors 0, 1, 2, 5, 9 reads five sensor variances (5 and
// 9 have none at the positions of their ids, and take 1) and all six OD variances, and finds
// nothing to tell of the file's count.
TEST(PositionalIds, TheRunReadsAsManySensorVariancesAsSensors) {
  session_test::SampleSet s({{"sample.dat", SampleWithSensorIds({{3, 5}, {4, 9}})}}, false);
  s.set.Files.NoteRead(s.networkPath, s.network);
  std::vector<std::string> told;
  CRunFeedback feedback;
  feedback.SetMessageSink([&](const CRunFeedback::Message& m) { told.push_back(platform::GbkToUtf8(m.text)); });
  ASSERT_TRUE(s.set.PrepareDtaSystem(false, &feedback).ok);
  for (const std::string& message : told) EXPECT_EQ(message.find("varcov.dat"), std::string::npos) << message;
  const CDiagonalMatrix& sensors = s.estimator().GetMeasurementVariances();
  ASSERT_EQ(sensors.GetDiagonalSize(), 5);
  const double expected[] = {1e6, 100, 1e6, 1, 1};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(sensors.GetEntry(k, k), expected[k]) << k;
  const CDiagonalMatrix& pairs = s.estimator().GetOdDeviations();
  ASSERT_EQ(pairs.GetDiagonalSize(), 6);
  for (int j = 0; j < 6; ++j) EXPECT_DOUBLE_EQ(pairs.GetEntry(j, j), std::sqrt(1e5)) << j;
}

// A sensor of id 2,000,000,000 takes no storage of its id's size: the open's look at the
// positional inputs, what runs are told of them and the plan of a save, in a child process whose
// allocations may not pass a few hundred megabytes (an address-space limit, or the sanitizer's
// largest allocation), where storage by id took gigabytes for each file.
TEST(PositionalIds, AHugeIdTakesNoStorageOfItsSize) {
  constexpr std::size_t kLimitMb = 384;
  if (!test_child::IsChildRun()) {
    // The sanitizers' allocators refuse what is larger; their address space is not to be limited.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
      const char* was = std::getenv(name);
      saved.emplace_back(name, was != nullptr ? std::optional<std::string>(was) : std::nullopt);
      const std::string options = (was != nullptr && *was != '\0' ? std::string(was) + ":" : std::string()) +
                                  "max_allocation_size_mb=" + std::to_string(kLimitMb);
      ::setenv(name, options.c_str(), 1);
    }
    const test_child::Outcome child = test_child::RunTestInChild(test_child::CurrentTest());
    for (const auto& [name, was] : saved) {
      if (was) ::setenv(name, was->c_str(), 1);
      else ::unsetenv(name);
    }
    EXPECT_TRUE(test_child::ChildTestPassed(child)) << child.Describe();
    return;
  }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  long pages = 0;
  {
    std::ifstream statm("/proc/self/statm");
    statm >> pages;
  }
  ASSERT_GT(pages, 0);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
  limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (kLimitMb << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
#endif
  session_test::SampleSet s({{"sample.dat", SampleWithSensorIds({{4, 2000000000}})}}, false);
  ASSERT_NE(s.network.FindSensor(2000000000), nullptr);
  const CDtaParams params = RunParamsOf(s.networkPath);
  session::CProjectFiles files;
  files.NoteRead(s.networkPath, s.network);
  EXPECT_TRUE(files.CheckPairing(params).empty());
  EXPECT_TRUE(files.MisalignedInputs(params, s.network).empty());
  CObservationTables typed;
  const session::CPositionalSave planned = session::PlanPositionalSave(params, s.network, files.Filed(), typed);
  EXPECT_TRUE(planned.cannotFollow.empty());
  EXPECT_EQ(planned.files.size(), 3u);  // flow.dat, speed.dat, varcov.dat follow the numbering 0..4
}

// Without a set of a run, the run parameters and the observation files read on their own give the
// periods and the files' values a prepared set gives, and write nothing beside the network (no
// paths.dat, no run folder).
TEST(ObservedInputs, ReadAsAPreparedSetAndWriteNothing) {
  session_test::SampleSet unprepared({}, false);
  const auto listing = [&unprepared] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(unprepared.folder.Root()))
      names.push_back(e.path().string() + " " + std::to_string(e.is_regular_file() ? e.file_size() : 0));
    return names;
  };
  const std::vector<std::string> before = listing();
  session::CObservedInputs inputs;
  inputs.Read(unprepared.networkPath, unprepared.network);
  EXPECT_EQ(listing(), before);

  session_test::SampleSet prepared;
  const CObservationTables::Observed fromSet = CObservationTables::ObservedOf(prepared.set);
  const CObservationTables::Observed& alone = inputs.Observed();
  ASSERT_EQ(alone.periods.size(), std::size_t(8));
  EXPECT_TRUE(alone.periods == fromSet.periods);
  for (int position = -1; position <= 5; ++position) {
    std::vector<double> flows, speeds, setFlows, setSpeeds;
    CObservationTables::GetFiledObservations(alone, position, position, flows, speeds);
    CObservationTables::GetFiledObservations(fromSet, position, position, setFlows, setSpeeds);
    const auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
      return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                        [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); });
    };
    EXPECT_TRUE(same(flows, setFlows) && same(speeds, setSpeeds)) << "position " << position;
  }
  std::vector<double> flows, speeds;
  CObservationTables::GetFiledObservations(alone, 1, 1, flows, speeds);
  EXPECT_EQ(flows[1], 301.0);
}

// A series taken back with no value (NaN) for a period takes back a value typed there where the
// file holds none for it (the period has no observation again); where the file holds one, which no
// file can leave out, the typed value stays.
TEST(ObservationTables, NoValueTakesBackWhatTheFileCanBeWithout) {
  std::string flows = test_files::ReadBytes(session_test::SampleFolder() / "flow.dat");
  const std::string fourth = "\t4\t1\t219\r\n";  // sensor 4 at 07:15
  flows.erase(flows.find(fourth), fourth.size());
  session_test::SampleSet s({{"flow.dat", flows}});
  CObservationTables typed;
  const double none = std::numeric_limits<double>::quiet_NaN();
  for (const int sensor : {1, 4}) {
    std::vector<double> series(8, none);
    series[1] = 50;
    typed.SetSensorObservations(s.set, sensor, sensor, sensor, series, {});
    series[1] = none;
    typed.SetSensorObservations(s.set, sensor, sensor, sensor, series, {});
    std::vector<double> shownFlows, shownSpeeds;
    typed.GetSensorObservations(s.set, sensor, sensor, sensor, shownFlows, shownSpeeds);
    if (sensor == 4)
      EXPECT_TRUE(std::isnan(shownFlows[1]));
    else
      EXPECT_EQ(shownFlows[1], 50.0);
  }
  EXPECT_EQ(typed.EnteredSensorFlows.size(), std::size_t(1));
}

}  // namespace
