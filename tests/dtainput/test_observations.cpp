#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Iterator.h"
#include "core/SimTime.h"
#include "core/TimeInterval.h"
#include "dtainput/Incident.h"
#include "dtainput/ObservationBlockScan.h"
#include "dtainput/ObservationBlockSink.h"
#include "dtainput/ObservationFile.h"
#include "dtainput/ObservationFileText.h"
#include "dtainput/SurveillanceData.h"
#include "network/Sensor.h"
#include "network/TrafficNetwork.h"
#include "platform/AtomicSave.h"
#include "platform/TextCodec.h"
#include "tests/support/TempFiles.h"

namespace {

using Values = std::vector<double>;

// The key a block of `seconds` gets when read today.
CTimeInterval Key(int seconds) {
  const CSimTime midnight;
  return CTimeInterval(midnight.value + seconds, midnight.value + seconds);
}
std::time_t Today(int seconds) { return CSimTime().value + seconds; }

Values All(std::unique_ptr<CValueIterator> it) {
  Values out;
  if (!it) return out;
  for (it->First(); !it->IsDone(); it->Next()) out.push_back(*it->CurrentItem());
  return out;
}

// The input folder's writer as its owner above this layer writes: each file whole, through a
// temporary renamed into place.
class WholeFileWriter final : public IInputFolderWriter {
 public:
  CWriteResult WriteWhole(File, const std::string& path,
                          const std::function<void(platform::TextFileWriter&)>& write) override {
    platform::AtomicSave save;
    write(save.Open(path));
    return CommitSave(save);
  }
};

class Observations : public ::testing::Test {
 protected:
  void SetUp() override {
    data_.SetFilePaths(Path("flow.dat"), Path("est_lg_flow.dat"), Path("speed.dat"), Path("incident.dat"));
    data_.SetInputFolderWriter(&writer_);
  }

  std::string Path(const std::string& name) const { return dir_.Path(name); }
  void Write(const std::string& name, const std::string& text) const { dir_.Write(name, text); }
  std::string Text(const std::string& name) const { return dir_.Read(name); }
  // Runs `read` with stderr captured into err_.
  template <class Read>
  CReadResult Quiet(Read read) {
    ::testing::internal::CaptureStderr();
    CReadResult r = read();
    err_ = ::testing::internal::GetCapturedStderr();
    return r;
  }

  test_files::TempFolder dir_;
  WholeFileWriter writer_;
  CSurveillanceData data_;
  std::string err_;
};

// Line breaks mean nothing; flows keep the integer part, speeds the number; a key's fraction is
// dropped; the first two numbers of a triple are not looked at.
TEST_F(Observations, ValuesAndTheirConversion) {
  const std::string text =
      "# flows\n25200.9 { 0 1 12.7 \n 1 1\n -0.5  2 1 3 7 7 8 } 25500\n{\n\t0\t1\t4\n}\n";
  Write("flow.dat", text);
  Write("speed.dat", text);
  Write("est_lg_flow.dat", text);
  const auto results = Quiet([&] { return data_.ReadAll()[0]; });
  EXPECT_TRUE(results.IsWhole()) << err_;
  EXPECT_EQ(data_.SensorFlows().size(), 2u);
  EXPECT_EQ(data_.SensorFlows().at(Key(25200)), (Values{12, 0, 3, 8}));
  EXPECT_EQ(data_.SensorFlows().at(Key(25500)), (Values{4}));
  EXPECT_EQ(data_.LaneGroupFlows().at(Key(25200)), (Values{12, 0, 3, 8}));
  EXPECT_EQ(data_.Speeds().at(Key(25200)), (Values{12.7, -0.5, 3, 8}));
  EXPECT_EQ(All(data_.GetMeasuredFlows(CTimeInterval(Today(25500), Today(26400)))), (Values{4}));
  EXPECT_EQ(All(data_.GetMeasuredSpeeds(CTimeInterval(Today(25200), Today(26400)))), (Values{12.7, -0.5, 3, 8}));
}

// A window read keeps the first block of its key and looks no further; a window without a block
// reads the whole file and keeps nothing.
TEST_F(Observations, WindowReads) {
  Write("flow.dat", "0 {0 1 1} 300 {0 1 2} 300 {0 1 9} 600 {0 1 3} $");

  CReadResult r = Quiet([&] { return data_.ReadSensorFlows(Today(300), Today(600), false); });
  EXPECT_EQ(data_.SensorFlows().size(), 1u);
  EXPECT_EQ(data_.SensorFlows().at(Key(300)), (Values{2}));
  EXPECT_TRUE(r.IsWhole());
  EXPECT_EQ(err_, "");

  r = Quiet([&] { return data_.ReadSensorFlows(Today(450), Today(600), false); });
  EXPECT_EQ(r.status, ReadStatus::Stopped);  // the '$' at the end was reached
  EXPECT_EQ(err_.rfind("Parse exception: ", 0), 0u) << err_;
  EXPECT_EQ(data_.SensorFlows().size(), 1u);

  // A full read keeps every block, of two blocks of a key the first, as a window read: what the
  // document shows and edits is what the runs read. The later block is named, with its line and
  // time, and the one the runs read.
  r = Quiet([&] { return data_.ReadSensorFlows(0, 0, true); });
  EXPECT_EQ(data_.SensorFlows().size(), 3u);
  EXPECT_EQ(data_.SensorFlows().at(Key(300)), (Values{2}));
  EXPECT_EQ(data_.SensorFlows().at(Key(600)), (Values{3}));
  EXPECT_EQ(r.status, ReadStatus::Stopped);
  ASSERT_EQ(r.problems.size(), 2u);
  EXPECT_EQ(r.problems[1].file, Path("flow.dat"));
  EXPECT_EQ(r.problems[1].line, 1);
  EXPECT_EQ(platform::GbkToUtf8(r.problems[1].reason),
            "1 个数据块与前面的数据块时间相同 (300 秒 (00:05:00) 第 1 行, 第一个在第 1 行): "
            "运行只读取同一时间的第一个数据块, 后面的不读");
  Write("speed.dat", "25200\n{0 1 5.5}\n// again\n25200\n{0 1 6.5}\n26100 {0 1 7}\n26100 {}\n");
  r = Quiet([&] { return data_.ReadSpeeds(0, 0, true); });
  EXPECT_EQ(data_.Speeds().at(Key(25200)), (Values{5.5}));
  EXPECT_EQ(data_.Speeds().at(Key(26100)), (Values{7}));
  EXPECT_EQ(r.status, ReadStatus::Recovered);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].line, 4);
  EXPECT_NE(r.problems[0].message.find("2 blocks repeat the time of an earlier block (25200 s (07:00:00) at line 4, "
                                       "the first at line 1; 26100 s (07:15:00) at line 7, the first at line 6)"),
            std::string::npos)
      << r.problems[0].message;

  // A window read replaces the values its block's entry held.
  Quiet([&] { return data_.ReadSensorFlows(Today(300), Today(600), false); });
  EXPECT_EQ(data_.SensorFlows().at(Key(300)), (Values{2}));
}

// The maps hold the files as they are from a ReadAll on, until a read takes blocks from a file
// changed since; a writer that changed a file the maps held hands over the texts it wrote, and the
// map takes them as a read of the file takes them, without reading it.
TEST_F(Observations, MapsKnowWhetherTheyHoldTheFilesAsOnDisk) {
  using File = CSurveillanceData::ObservedFile;
  const std::string flows = "25200\r\n{\r\n\t0\t1\t60\r\n\t1\t1\t225\r\n}\r\n26100\r\n{\r\n\t0\t1\t85\r\n}\r\n";
  Write("flow.dat", flows);
  Write("speed.dat", "25200 {0 1 12.5}");
  Write("est_lg_flow.dat", "");
  EXPECT_FALSE(data_.HeldFileStamp(File::kSensorFlows));  // nothing read yet
  Quiet([&] { return data_.ReadAll()[0]; });
  for (const File file : {File::kSensorFlows, File::kLaneGroupFlows, File::kSpeeds})
    EXPECT_TRUE(data_.HeldFileStamp(file)) << static_cast<int>(file);

  // A window read of the file as it was keeps it held; a file changed since is held no longer, and
  // a window read of it does not make it so.
  Quiet([&] { return data_.ReadSpeeds(Today(25200), Today(26100), false); });
  EXPECT_TRUE(data_.HeldFileStamp(File::kSpeeds));
  Write("speed.dat", "25200 {0 1 13.25}");
  EXPECT_FALSE(data_.HeldFileStamp(File::kSpeeds));
  Quiet([&] { return data_.ReadSpeeds(Today(25200), Today(26100), false); });
  EXPECT_FALSE(data_.HeldFileStamp(File::kSpeeds));
  Quiet([&] { return data_.ReadAll()[0]; });
  EXPECT_TRUE(data_.HeldFileStamp(File::kSpeeds));

  // What a save wrote: a value in place, one after a block's last, a block the file had not.
  Write("flow.dat", "25200\r\n{\r\n\t0\t1\t60\r\n\t1\t1\t12\r\n}\r\n26100\r\n{\r\n\t0\t1\t85\r\n\t1\t1\t7\r\n}\r\n"
                    "27000\r\n{\r\n\t0\t1\t5\r\n\t1\t1\t6\r\n}\r\n");
  Write("speed.dat", "25200 {0 1 13.25 1 1 0.1}");
  EXPECT_TRUE(data_.TakeWrittenValues(File::kSensorFlows, {{25200, 1, "12"}, {26100, 1, "7"}, {27000, 0, "5"}, {27000, 1, "6"}}));
  EXPECT_TRUE(data_.TakeWrittenValues(File::kSpeeds, {{25200, 0, "13.25"}, {25200, 1, "0.1"}}));
  CSurveillanceData fresh;
  fresh.SetFilePaths(Path("flow.dat"), Path("est_lg_flow.dat"), Path("speed.dat"), Path("incident.dat"));
  Quiet([&] { return fresh.ReadAll()[0]; });
  EXPECT_EQ(data_.SensorFlows(), fresh.SensorFlows());
  EXPECT_EQ(data_.Speeds(), fresh.Speeds());
  EXPECT_TRUE(data_.HeldFileStamp(File::kSensorFlows));
  EXPECT_TRUE(data_.HeldFileStamp(File::kSpeeds));

  // A value past the end of its block's values cannot stand there: the owner reads the file again.
  EXPECT_FALSE(data_.TakeWrittenValues(File::kSensorFlows, {{25200, 3, "1"}}));
  EXPECT_FALSE(data_.HeldFileStamp(File::kSensorFlows));
  EXPECT_TRUE(data_.HeldFileStamp(File::kSpeeds));
}

// Errors: a file ending inside a block keeps the triples read; a block without triples makes no
// entry but still ends a window read; a missing file reads as empty and is named.
TEST_F(Observations, Errors) {
  Write("flow.dat", "0 {0 1 5 1 1 6 2 1");
  CReadResult r = Quiet([&] { return data_.ReadSensorFlows(0, 0, true); });
  EXPECT_EQ(r.status, ReadStatus::Recovered);
  EXPECT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(data_.SensorFlows().at(Key(0)), (Values{5, 6}));

  // The first block of a time is the one read, also when it is empty.
  Write("speed.dat", "60 { } 60 {0 1 7} ");
  Quiet([&] { return data_.ReadSpeeds(Today(60), 0, false); });
  EXPECT_TRUE(data_.Speeds().empty());
  Quiet([&] { return data_.ReadSpeeds(0, 0, true); });
  EXPECT_TRUE(data_.Speeds().empty());

  r = Quiet([&] { return data_.ReadLaneGroupFlows(0, 0, true); });
  EXPECT_FALSE(r.opened);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].file, Path("est_lg_flow.dat"));
  EXPECT_TRUE(data_.LaneGroupFlows().empty());
}

// Blocks with more values than the network has sensors are told once, naming the blocks by their
// start in the sentence's own language: no English word inside the Chinese one.
TEST_F(Observations, SurplusValuesNameTheirBlocksInTheSentencesLanguage) {
  CTrafficNetwork net;
  CSensor sensor;
  sensor.id = 0;
  net.AddSensor(sensor);
  data_.SetNetwork(&net);
  Write("flow.dat", "25200 {0 1 5 1 1 6} 26100 {0 1 7 1 1 8} 27000 {0 1 9}");
  const CReadResult r = Quiet([&] { return data_.ReadSensorFlows(0, 0, true); });
  ASSERT_EQ(r.problems.size(), 1u) << err_;
  EXPECT_NE(r.problems[0].message.find("at 25200 and 26100 seconds, up to 2 values"), std::string::npos)
      << r.problems[0].message;
  const std::string told = platform::GbkToUtf8(r.problems[0].reason);
  EXPECT_NE(told.find("2 个时段的数值多于路网的检测器数(1; 在 25200 和 26100 秒, 最多 2 个数值)"), std::string::npos) << told;
  EXPECT_EQ(told.find("and"), std::string::npos) << told;
}

// With ids missing (sensor 1 deleted, sensor 3 added after 5, none 4), a sensor takes the value at
// the position of its id, and the values a run looks up follow the network's list: the one of a
// sensor whose position its block lacks reads 0 and is not measured, those past the last sensor
// with a value are left out, and so are the deleted sensor's and those at positions of no sensor.
// Only values past the position of the largest id match no sensor and are told.
TEST_F(Observations, MeasuredValuesFollowTheNetworksListOfSensors) {
  CTrafficNetwork net;
  for (int id : {0, 2, 5, 3}) {
    CSensor sensor;
    sensor.id = id;
    net.AddSensor(sensor);
  }
  data_.SetNetwork(&net);
  Write("flow.dat", "25200 {0 1 10 1 1 11 2 1 12 3 1 13 4 1 14} 26100 {0 1 20 1 1 21} 27000 {0 1 30 1 1 31 2 1 32 "
                    "3 1 33 4 1 34 5 1 35 6 1 36}");
  const CReadResult r = Quiet([&] { return data_.ReadSensorFlows(0, 0, true); });
  ASSERT_EQ(r.problems.size(), 1u) << err_;
  EXPECT_NE(r.problems[0].message.find("1 block holds more values than the network has sensors (4; at 27000 seconds, "
                                       "up to 7 values)"),
            std::string::npos)
      << r.problems[0].message;
  const CTimeInterval first(Today(25200), Today(26100)), second(Today(26100), Today(27000)),
      third(Today(27000), Today(27900));
  std::vector<bool> measured;
  EXPECT_EQ(All(data_.GetMeasuredFlows(first, &measured)), (Values{10, 12, 0, 13}));
  EXPECT_EQ(measured, (std::vector<bool>{true, true, false, true}));
  EXPECT_EQ(All(data_.GetMeasuredFlows(second, &measured)), (Values{20}));
  EXPECT_EQ(measured, (std::vector<bool>{true}));
  EXPECT_EQ(All(data_.GetMeasuredFlows(third, &measured)), (Values{30, 32, 35, 33}));
  // Typed for sensor 5, at the position of its id.
  data_.SetTypedValues(CSurveillanceData::ObservedFile::kSensorFlows, {{25200, {{5, 15}}}});
  EXPECT_EQ(All(data_.GetMeasuredFlows(first, &measured)), (Values{10, 12, 15, 13}));
  EXPECT_EQ(measured, (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(data_.SensorFlows().at(Key(25200)), (Values{10, 11, 12, 13, 14}));
}

// The block positions learnt by the reads give every window what a read from the beginning would,
// messages with their lines included, and a changed file is learnt afresh.
TEST_F(Observations, IndexedWindowReadsMatchReadsFromTheBeginning) {
  std::string text = "// day\n";
  for (int k = 0; k < 20; ++k) {
    text += std::to_string(k * 300) + "\r\n{\r\n";
    for (int i = 0; i <= k % 4; ++i) text += "\t" + std::to_string(i) + "\t1\t" + std::to_string(k * 10 + i) + "\r\n";
    text += "}\r\n";
  }
  const int badLine = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
  text += "6000 {0 1 x}";  // a bad block at the end
  Write("flow.dat", text);

  const int order[] = {900, 0, 5700, 6000, 300, 450, 5700, 3000, 6000};
  for (int pass = 0; pass < 2; ++pass) {
    for (int key : order) {
      SCOPED_TRACE(key);
      CSurveillanceData fresh;  // reads from the beginning: no positions known
      fresh.SetFilePaths(Path("flow.dat"), "", "", "");
      const CReadResult expected = Quiet([&] { return fresh.ReadSensorFlows(Today(key), 0, false); });
      const std::string expectedErr = err_;
      data_.SensorFlows().clear();
      const CReadResult got = Quiet([&] { return data_.ReadSensorFlows(Today(key), 0, false); });
      EXPECT_EQ(got.status, expected.status);
      EXPECT_EQ(got.problems, expected.problems);
      EXPECT_EQ(err_, expectedErr);
      EXPECT_EQ(data_.SensorFlows(), fresh.SensorFlows());
    }
    // The second pass runs after a full read.
    Quiet([&] { return data_.ReadSensorFlows(0, 0, true); });
  }
  Quiet([&] { return data_.ReadSensorFlows(Today(6000), 0, false); });
  EXPECT_NE(err_.find(":" + std::to_string(badLine) + ":"), std::string::npos) << err_;

  // The file changes: the positions learnt no longer hold.
  Write("flow.dat", "// a longer first line than before, so that every block moves\n300 {0 1 77}\n");
  data_.SensorFlows().clear();
  Quiet([&] { return data_.ReadSensorFlows(Today(300), 0, false); });
  EXPECT_EQ(data_.SensorFlows().at(Key(300)), (Values{77}));
  data_.SensorFlows().clear();
  Quiet([&] { return data_.ReadSensorFlows(Today(900), 0, false); });
  EXPECT_TRUE(data_.SensorFlows().empty());
}

TEST_F(Observations, WindowLookups) {
  // An empty map: null, nothing added.
  EXPECT_EQ(data_.GetMeasuredFlows(CTimeInterval(Today(0), Today(900))), nullptr);
  EXPECT_TRUE(data_.SensorFlows().empty());

  // Entries, none at the window's start: null, and an empty entry is left behind, which the
  // Matlab writer writes as an empty line.
  data_.SensorFlows()[Key(0)] = {1, 2};
  EXPECT_EQ(data_.GetMeasuredFlows(CTimeInterval(Today(900), Today(1800))), nullptr);
  EXPECT_EQ(data_.SensorFlows().size(), 2u);
  ASSERT_TRUE(data_.WriteMatlabFlows().ok);
  EXPECT_EQ(Text("flow_Matlab.dat"), "1\t2\t\r\n\r\n");

  // A window on another day finds nothing.
  EXPECT_EQ(data_.GetMeasuredFlows(CTimeInterval(Today(86400), Today(87300))), nullptr);
}

// Values typed for a window lie over the file's in what a run looks up, every window read after
// them included: in place of a value, just after the last one, or in a block the file lacks; one
// past a missing position has no place and is named. The maps (what the files hold) stay as read.
TEST_F(Observations, TypedValuesLieOverTheFilesForTheRuns) {
  Write("flow.dat", "25200 {0 1 10 1 1 11 2 1 12} 26100 {0 1 20 1 1 21}");
  Write("speed.dat", "25200 {0 1 5.5}");
  Quiet([&] { return data_.ReadAll()[0]; });
  using File = CSurveillanceData::ObservedFile;
  data_.SetTypedValues(File::kSensorFlows,
                       {{25200, {{1, 999}, {3, 13}}}, {26100, {{3, 23}, {4, 24}}}, {27000, {{0, 30}}}});
  data_.SetTypedValues(File::kSpeeds, {{25200, {{0, 7.25}}}});
  const CTimeInterval first(Today(25200), Today(26100)), second(Today(26100), Today(27000)),
      third(Today(27000), Today(27900));
  EXPECT_EQ(All(data_.GetMeasuredFlows(first)), (Values{10, 999, 12, 13}));
  EXPECT_EQ(All(data_.GetMeasuredFlows(second)), (Values{20, 21}));
  EXPECT_EQ(All(data_.GetMeasuredFlows(third)), (Values{30}));
  EXPECT_EQ(All(data_.GetMeasuredSpeeds(first)), (Values{7.25}));
  Quiet([&] { return data_.ReadSensorFlows(Today(25200), Today(26100), false); });
  EXPECT_EQ(All(data_.GetMeasuredFlows(first)), (Values{10, 999, 12, 13}));
  EXPECT_EQ(data_.SensorFlows().at(Key(25200)), (Values{10, 11, 12}));
  EXPECT_EQ(data_.Speeds().at(Key(25200)), (Values{5.5}));
  const std::vector<CSurveillanceData::CUnplacedValue> unplaced = data_.UnplacedTypedValues(File::kSensorFlows);
  ASSERT_EQ(unplaced.size(), 2u);
  EXPECT_EQ(unplaced[0].key, 26100);
  EXPECT_EQ(unplaced[0].position, 3u);
  EXPECT_EQ(unplaced[0].missing, 2u);
  EXPECT_EQ(unplaced[1].position, 4u);
  EXPECT_TRUE(data_.UnplacedTypedValues(File::kSpeeds).empty());
  // The Matlab rows show what the run took, a block only a lookup made included.
  ASSERT_TRUE(data_.WriteMatlabFlows().ok);
  EXPECT_EQ(Text("flow_Matlab.dat"), "10\t999\t12\t13\t\r\n20\t21\t\r\n30\t\r\n");
  ASSERT_TRUE(data_.WriteMatlabSpeeds().ok);
  EXPECT_EQ(Text("speed_Matlab.dat"), "7.25\t\r\n");
  // None typed: what the file holds.
  data_.SetTypedValues(File::kSensorFlows, {});
  EXPECT_EQ(All(data_.GetMeasuredFlows(first)), (Values{10, 11, 12}));
  ASSERT_TRUE(data_.WriteMatlabFlows().ok);
  EXPECT_EQ(Text("flow_Matlab.dat"), "10\t11\t12\t\r\n20\t21\t\r\n\r\n");
}

TEST_F(Observations, LaneGroupFlows) {
  Write("est_lg_flow.dat", "25200 {0 1 10 1 1 11 2 1 12} 26100 {0 1 20 1 1 21 2 1 22}");
  std::vector<double> flows = {99};
  // No positions: nothing read, nothing given.
  data_.GetLaneGroupFlows(CTimeInterval(Today(0), Today(25200)), {}, flows);
  EXPECT_TRUE(flows.empty());
  EXPECT_TRUE(data_.LaneGroupFlows().empty());

  // The block at the interval's end, by position, in the order asked.
  data_.GetLaneGroupFlows(CTimeInterval(Today(25200), Today(26100)), {2, 0, 2}, flows);
  EXPECT_EQ(flows, (Values{22, 20, 22}));
  // No block at the end: the earliest.
  data_.GetLaneGroupFlows(CTimeInterval(Today(0), Today(1)), {1}, flows);
  EXPECT_EQ(flows, (Values{11}));
  // Positions beyond the values give none.
  data_.GetLaneGroupFlows(CTimeInterval(Today(25200), Today(26100)), {3, 1, -1, 1000}, flows);
  EXPECT_EQ(flows, (Values{21}));
}

// The blocks as a file holds them come back by their keys, flows as whole counts; the Matlab rows
// list the values in the order of time, an empty map writes nothing.
TEST_F(Observations, FilesReadBackAndMatlabRows) {
  Write("speed_Matlab.dat", "keep");
  EXPECT_TRUE(data_.WriteMatlabSpeeds().ok);
  EXPECT_EQ(Text("speed_Matlab.dat"), "keep");

  Write("flow.dat", "23400\r\n{\r\n\t0\t1\t1\r\n}\r\n25200\r\n{\r\n\t0\t1\t12.7\r\n\t1\t1\t0\r\n\t2\t1\t3\r\n}\r\n");
  Write("speed.dat", "25200\r\n{\r\n\t0\t1\t12.35\r\n\t1\t1\t60.00\r\n}\r\n");
  EXPECT_TRUE(Quiet([&] { return data_.ReadSensorFlows(0, 0, true); }).IsWhole());
  EXPECT_TRUE(Quiet([&] { return data_.ReadSpeeds(0, 0, true); }).IsWhole());
  EXPECT_EQ(data_.SensorFlows().at(Key(25200)), (Values{12, 0, 3}));
  EXPECT_EQ(data_.SensorFlows().at(Key(23400)), (Values{1}));
  EXPECT_EQ(data_.Speeds().at(Key(25200)), (Values{12.35, 60}));

  data_.Speeds()[Key(25200)] = {12.3456, 60};
  ASSERT_TRUE(data_.WriteMatlabSpeeds().ok);
  EXPECT_EQ(Text("speed_Matlab.dat"), "12.3456\t60\t\r\n");

  // Only the owner of the input folder's files writes there: without one nothing is written.
  CSurveillanceData alone;
  alone.SetFilePaths(Path("flow.dat"), Path("est_lg_flow.dat"), Path("speed.dat"), Path("incident.dat"));
  alone.Speeds()[Key(25200)] = {1, 2};
  EXPECT_FALSE(alone.WriteMatlabSpeeds().ok);
  EXPECT_EQ(Text("speed_Matlab.dat"), "12.3456\t60\t\r\n");
}

// ---- the file as text, edited in place ----------------------------------------------------------

// Each edit changes what it names and nothing else: the other values' texts, position numbers
// that are not positions, comments, blank lines, line ends and what follows the last block stay.
TEST_F(Observations, TextEditsKeepEveryOtherByte) {
  using Edit = std::function<bool(CObservationFileText&)>;
  CObservationFileText::Gap gap;
  const auto set = [&gap](long key, std::size_t position, const char* text) {
    return Edit([=, &gap](CObservationFileText& f) { return f.SetValue(key, position, text, gap); });
  };
  const auto move = [&gap](std::vector<int> to) {
    return Edit([to, &gap](CObservationFileText& f) { return f.MoveValues(to, gap); });
  };
  const auto then = [](Edit first, Edit second) {
    return Edit([=](CObservationFileText& f) { return first(f) && second(f); });
  };
  const std::string two = "25200\r\n{\r\n\t0\t1\t29.757\r\n\t1\t1\t60\r\n\t2\t1\t7\r\n}\r\n"
                          "27000\r\n{\r\n\t0\t1\t8\r\n}\r\n";
  struct Case {
    const char* name;
    std::string text;
    Edit edit;
    std::string expected;
  };
  const Case cases[] = {
      {"a value replaced", two, set(25200, 1, "61.5"),
       "25200\r\n{\r\n\t0\t1\t29.757\r\n\t1\t1\t61.5\r\n\t2\t1\t7\r\n}\r\n27000\r\n{\r\n\t0\t1\t8\r\n}\r\n"},
      {"the same text again changes nothing", two, set(25200, 0, "29.757"), two},
      {"a triple added at the block's end, as the file writes its triples", two, set(27000, 1, "9"),
       "25200\r\n{\r\n\t0\t1\t29.757\r\n\t1\t1\t60\r\n\t2\t1\t7\r\n}\r\n27000\r\n{\r\n\t0\t1\t8\r\n\t1\t1\t9\r\n}\r\n"},
      {"a block added between the keys around it", two, set(26100, 0, "5"),
       "25200\r\n{\r\n\t0\t1\t29.757\r\n\t1\t1\t60\r\n\t2\t1\t7\r\n}\r\n26100\r\n{\r\n\t0\t1\t5\r\n}\r\n"
       "27000\r\n{\r\n\t0\t1\t8\r\n}\r\n"},
      {"a block added after a last line without a line end", "0 {0 1 5}", set(300, 0, "6"),
       "0 {0 1 5}\r\n300\r\n{ 0 1 6\r\n}"},
      {"a block into an empty file", "", set(25200, 0, "5"), "25200\r\n{\r\n\t0\t1\t5\r\n}\r\n"},
      {"a value dropped, the rest moved down with their position numbers", two, move({0, -1, 1}),
       "25200\r\n{\r\n\t0\t1\t29.757\r\n\t1\t1\t7\r\n}\r\n27000\r\n{\r\n\t0\t1\t8\r\n}\r\n"},
      {"values swapped with their comments; numbers that are no positions stay",
       "0 { // sensors\n 7 1 5 // a\n 1 1 6 /* b\n b */\n}\n", move({1, 0}),
       "0 { // sensors\n 0 1 6 /* b\n b */\n 7 1 5 // a\n}\n"},
      {"a value dropped with its comment", "0 {\n 0 1 5 // a\n 1 1 6 // b\n}\n", move({-1, 0}),
       "0 {\n 0 1 6 // b\n}\n"},
      {"LF lines, comments and what the reader does not read stay", "# head\n0\n{\n\t0\t1\t1\n}\n= not read\n",
       set(0, 1, "2"), "# head\n0\n{\n\t0\t1\t1\n\t1\t1\t2\n}\n= not read\n"},
      {"a block whose values all go keeps its braces", "0\r\n{\r\n\t0\t1\t5\r\n}\r\n", move({-1}),
       "0\r\n{\r\n}\r\n"},
      {"values moved, then one of them replaced and one added", two,
       then(move({0, -1, 1}), then(set(25200, 1, "8"), set(25200, 2, "9"))),
       "25200\r\n{\r\n\t0\t1\t29.757\r\n\t1\t1\t8\r\n\t2\t1\t9\r\n}\r\n27000\r\n{\r\n\t0\t1\t8\r\n}\r\n"},
      {"a value replaced, then moved with its triple", two, then(set(25200, 2, "9"), move({0, -1, 1})),
       "25200\r\n{\r\n\t0\t1\t29.757\r\n\t1\t1\t9\r\n}\r\n27000\r\n{\r\n\t0\t1\t8\r\n}\r\n"},
      {"moved twice", "0 {\n 0 1 5\n 1 1 6\n}\n", then(move({1, 0}), move({1, 0})), "0 {\n 0 1 5\n 1 1 6\n}\n"},
      {"moved, then set to what it holds now", "0 {\n 0 1 5\n 1 1 6\n}\n", then(move({1, 0}), set(0, 0, "6")),
       "0 {\n 0 1 6\n 1 1 5\n}\n"},
  };
  for (const Case& c : cases) {
    CObservationFileText file;
    if (!c.text.empty()) {
      Write("flow.dat", c.text);
      ASSERT_TRUE(Quiet([&] { return file.Read(Path("flow.dat")); }).IsWhole()) << c.name;
    }
    EXPECT_TRUE(c.edit(file)) << c.name;
    EXPECT_EQ(file.Text(), c.expected) << c.name;
  }

  // An edit that leaves the text as it was is no change: a save need not write the file.
  Write("flow.dat", two);
  CObservationFileText file;
  ASSERT_TRUE(Quiet([&] { return file.Read(Path("flow.dat")); }).IsWhole());
  EXPECT_TRUE(set(25200, 1, "60")(file) && move({0, 1, 2})(file));
  EXPECT_FALSE(file.HasChanges());
  EXPECT_TRUE(set(25200, 1, "61")(file));
  EXPECT_TRUE(file.HasChanges());
}

// What cannot be written in positional blocks, and a file that cannot be read whole, is refused;
// nothing changes.
TEST_F(Observations, TextRefusesWhatPositionsCannotHold) {
  Write("flow.dat", "25200 {0 1 5 1 1 6} 26100 {0 1 7}");
  CObservationFileText file;
  ASSERT_TRUE(file.Read(Path("flow.dat")).IsWhole());
  EXPECT_EQ(file.GetLongestBlock(), 2u);
  CObservationFileText::Gap gap;
  EXPECT_FALSE(file.SetValue(26100, 2, "9", gap));
  EXPECT_EQ(gap.key, 26100);
  EXPECT_EQ(gap.position, 1u);
  EXPECT_FALSE(file.SetValue(27000, 1, "9", gap));
  EXPECT_EQ(gap.position, 0u);
  // Value 0 to position 1 leaves position 0 of the first block empty.
  EXPECT_FALSE(file.MoveValues({1}, gap));
  EXPECT_EQ(gap.key, 25200);
  EXPECT_EQ(file.Text(), Text("flow.dat"));

  for (const char* damaged : {"25200 {0 1 5 1 1 12x}", "25200 {0 1 5 1 1", "/* open"}) {
    Write("flow.dat", damaged);
    const CReadResult read = Quiet([&] { return file.Read(Path("flow.dat")); });
    EXPECT_FALSE(read.IsWhole()) << damaged;
    EXPECT_FALSE(read.problems.empty()) << damaged;
    EXPECT_EQ(file.Text(), "") << damaged;
  }
  EXPECT_FALSE(Quiet([&] { return file.Read(Path("missing.dat")); }).IsWhole());
}

// The Matlab file lies in the folder of the store's path; a GBK character whose second byte is a
// backslash is no separator.
// The blocks as the parser hands them on: key, number of values.
class ParsedBlocks final : public CObservationBlockSink {
 public:
  void BeginBlock(long key, bool, int) override { blocks.push_back({key, 0}); }
  void AddValue(std::string_view, int) override { ++blocks.back().values; }
  void EndBlock(int, int) override {}
  std::vector<CObservationBlockLength> blocks;
};

// The lean scan the open counts the blocks' values with: where it reads a file, it finds every
// block with its key and its number of values exactly as the parser does; a file whose form it
// does not know it leaves to the parser.
TEST_F(Observations, TheLeanScanCountsAsTheParserOrLeavesItToIt) {
  // Blocks long enough to be counted many lines at once: `count` values of each, every value's
  // text given by `value`, lines ending in `end`.
  const auto longBlocks = [](int count, const std::string& end, const std::function<std::string(int)>& value) {
    std::string text;
    for (const int key : {25200, 26100}) {
      text += std::to_string(key) + end + "{" + end;
      for (int i = 0; i < count; ++i) text += "\t" + std::to_string(i) + "\t1\t" + value(i) + end;
      text += "}" + end;
    }
    return text;
  };
  const auto whole = [](int i) { return std::to_string(100 + i); };
  const auto decimal = [](int i) { return std::to_string(i % 50) + "." + std::to_string(i % 7); };
  const auto atValue = [](int at, std::string bad) {
    return [at, bad](int i) { return i == at ? bad : std::to_string(i); };
  };
  const struct {
    const char* name;
    std::string text;
    bool scanned;
  } cases[] = {
      {"long blocks, CR LF", longBlocks(300, "\r\n", whole), true},
      {"long blocks, LF, decimals", longBlocks(300, "\n", decimal), true},
      {"long blocks, lone CR", longBlocks(300, "\r", decimal), true},
      {"long blocks, 64 values", longBlocks(64, "\r\n", whole), true},
      {"a number of 2000 digits in a long block", longBlocks(300, "\n", atValue(100, std::string(2000, '7'))), true},
      {"a word deep in a long block", longBlocks(300, "\r\n", atValue(150, "1x")), false},
      {"two points deep in a long block", longBlocks(300, "\r\n", atValue(150, "1.2.3")), false},
      {"a point without a digit after it deep in a long block", longBlocks(300, "\r\n", atValue(150, "12.")), false},
      {"a point first deep in a long block", longBlocks(300, "\n", atValue(201, ".5")), false},
      {"a brace deep in a long block", longBlocks(300, "\n", atValue(99, "{1")), false},
      {"as written, CR LF", "25200\r\n{\r\n\t0\t1\t60\r\n\t1\t1\t225\r\n}\r\n26100\r\n{\r\n\t0\t1\t85\r\n}\r\n", true},
      {"LF, lone CR, blank lines", "25200\n\n{\r\t0 1 60\r\r\t1 1 2.5\n}\n\n26100{ 0 1 8 1 1 9 2 1 7 }", true},
      {"a block without values", "25200\n{\n}\n26100\n{\n 0 1 3\n}\n", true},
      {"nothing", "", true},
      {"only blanks", " \r\n\t\n", true},
      {"a comment", "25200\n{\n // sensor 0\n 0 1 60\n}\n", false},
      {"a sign", "25200\n{\n 0 1 -60\n}\n", false},
      {"an exponent", "25200\n{\n 0 1 6e1\n}\n", false},
      {"two points", "25200\n{\n 0 1 6.0.1\n}\n", false},
      {"a point first", "25200\n{\n 0 1 .5\n}\n", false},
      {"a key with a point", "25200.5\n{\n 0 1 60\n}\n", false},
      {"a triple cut short", "25200\n{\n 0 1 60 1 1\n}\n", false},
      {"a block cut short", "25200\n{\n 0 1 60\n", false},
      {"a word after the last block", "25200\n{\n 0 1 60\n}\nend\n", false},
      {"a word for a value", "25200\n{\n 0 1 6x\n}\n26100\n{\n 0 1 1\n}\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("flow.dat", c.text);
    std::vector<CObservationBlockLength> scanned;
    ASSERT_EQ(ScanObservationBlockLengths(Path("flow.dat"), scanned), c.scanned);
    if (!c.scanned) {
      EXPECT_TRUE(scanned.empty());
      continue;
    }
    ParsedBlocks parsed;
    Quiet([&] { return ReadObservationBlocks(Path("flow.dat"), parsed); });
    ASSERT_EQ(scanned.size(), parsed.blocks.size());
    for (std::size_t k = 0; k < scanned.size(); ++k) {
      EXPECT_EQ(scanned[k].key, parsed.blocks[k].key) << k;
      EXPECT_EQ(scanned[k].values, parsed.blocks[k].values) << k;
    }
  }
  std::vector<CObservationBlockLength> none;
  EXPECT_FALSE(ScanObservationBlockLengths(Path("missing.dat"), none));
}

// The Matlab rows go beside the observation file, in its folder whatever its name: a folder named in
// Chinese is the file system's UTF-8 (a byte of "张" is no GBK lead byte's partner of the '/' after it).
TEST(ObservationPaths, MatlabFileFolder) {
  EXPECT_EQ(SiblingPath("C:\\run\\flow.dat", "flow_Matlab.dat"), "C:\\run\\flow_Matlab.dat");
  EXPECT_EQ(SiblingPath("/home/run/flow.dat", "x"), "/home/run/x");
  EXPECT_EQ(SiblingPath("/home/张/flow.dat", "x"), "/home/张/x");
  EXPECT_EQ(SiblingPath("../输入/检测/flow.dat", "x"), "../输入/检测/x");
  EXPECT_EQ(SiblingPath("/flow.dat", "x"), "/x");
  EXPECT_EQ(SiblingPath("flow.dat", "x"), "");
}

// ---- incidents --------------------------------------------------------------------------------

TEST_F(Observations, IncidentFile) {
  struct Case {
    const char* text;
    std::vector<CIncidentRecord> records;
    ReadStatus status;
  };
  const Case cases[] = {
      {"{}", {}, ReadStatus::Whole},
      {"# seg start end factor\n{\n 14 27000 28800 0.5\n 3 -5 -10 1.5 /* as read */ -2 0 0 .25\n} $%^ junk",
       {{14, 27000, 28800, 0.5}, {3, -5, -10, 1.5}, {-2, 0, 0, 0.25}},
       ReadStatus::Whole},
      {"{ 1 2 3 0.5 4 5 6 0.5 7 8 9 0.5 10 11.0 12 0.5 }", {{1, 2, 3, 0.5}, {4, 5, 6, 0.5}, {7, 8, 9, 0.5}},
       ReadStatus::Recovered},
      {"{ 1 2 3 0 }", {}, ReadStatus::Recovered},
      {"{ 1 2 3 0.5 x }", {{1, 2, 3, 0.5}}, ReadStatus::Recovered},
      {"1 2 3 0.5", {}, ReadStatus::Recovered},
      {"{ 1 2 3 0.5 ", {{1, 2, 3, 0.5}}, ReadStatus::Recovered},
      {"{ 1 2 3 0.5 : }", {{1, 2, 3, 0.5}}, ReadStatus::Stopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Write("incident.dat", c.text);
    data_.AddIncident({99, 0, 0, 0.0});
    const CReadResult r = Quiet([&] { return data_.ReadIncidents(Path("incident.dat")); });
    EXPECT_EQ(r.status, c.status) << err_;
    EXPECT_EQ(data_.GetIncidents(), c.records);
    if (c.status == ReadStatus::Whole) {
      EXPECT_EQ(err_, "");
    }
  }

  // Read twice: one copy of each record. A missing file empties the list and reports.
  Write("incident.dat", "{ 5 25200 26100 0.4 }");
  Quiet([&] { return data_.ReadIncidents(Path("incident.dat")); });
  Quiet([&] { return data_.ReadIncidents(Path("incident.dat")); });
  EXPECT_EQ(data_.GetIncidents().size(), 1u);
  const CReadResult missing = Quiet([&] { return data_.ReadIncidents(Path("none.dat")); });
  EXPECT_TRUE(data_.GetIncidents().empty());
  EXPECT_EQ(missing.problems.size(), 1u);  // the missing file, not the "{" the empty input lacks
}

TEST(Incident, FromRecordAndCopies) {
  CIncident incident;
  EXPECT_EQ(incident.GetKind(), SIM_INCIDENT);
  EXPECT_EQ(incident.GetId(), 9000000);
  EXPECT_EQ(incident.GetSegmentId(), 0);
  EXPECT_EQ(incident.GetPosition(), 0.0);
  EXPECT_EQ(incident.GetCapacityFactor(), 0.0);
  EXPECT_EQ(incident.StartTime, 0.0);
  EXPECT_EQ(incident.GetEndTime(), 0.0);

  incident.SetId(4);
  incident.SetFromRecord({14, 27000, 28800, 0.5});
  EXPECT_EQ(incident.GetId(), 4);
  EXPECT_EQ(incident.GetSegmentId(), 14);
  EXPECT_EQ(incident.GetPosition(), 1.0);
  EXPECT_EQ(incident.GetCapacityFactor(), 0.5);
  EXPECT_EQ(incident.StartTime, 27000.0);
  EXPECT_EQ(incident.GetEndTime(), 28800.0);

  CIncident copy(incident);
  CIncident assigned;
  assigned.Assign(incident);
  for (const CIncident* c : {&copy, &assigned}) {
    EXPECT_EQ(c->GetKind(), SIM_INCIDENT);
    EXPECT_EQ(c->GetId(), 4);
    EXPECT_EQ(c->GetSegmentId(), 14);
    EXPECT_EQ(c->GetEndTime(), 28800.0);
  }
}

}  // namespace
