// What a save of the network does to the files beside it that the user keeps: the observations
// that follow the sensors by position, the run parameters, a signal.txt of another network.

#include <QAction>
#include <QLineEdit>
#include <QListWidgetItem>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "app/ZKTDoc.h"
#include "dialogs/DemandSheet.h"
#include "dialogs/DlgPanel.h"
#include "dialogs/DlgSystemParams.h"
#include "dialogs/GridCtrl.h"
#include "dialogs/HorzExtentListBox.h"
#include "dtainput/DtaParams.h"
#include "dtainput/ObservationFile.h"
#include "dtainput/SurveillanceData.h"
#include "network/LaneGroup.h"
#include "network/Node.h"
#include "network/Segment.h"
#include "network/Sensor.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "session/DtaSet.h"
#include "session/TaskResult.h"
#include "tests/app/AppTestRegistry.h"
#include "tests/app/ObservationTexts.h"
#include "tests/app/TaskTestSupport.h"
#include "tests/support/Fifo.h"
#include "tests/support/NetworkBuilding.h"
#include "tests/support/ScopedUserSettings.h"
#include "tests/support/TempFiles.h"

namespace {

using platform::ScriptedUserDialogs;
using namespace observation_texts;

// Every block with the value at `position` taken out.
CObservationMap Without(CObservationMap map, std::size_t position) {
  for (auto& [interval, values] : map)
    if (position < values.size()) values.erase(values.begin() + static_cast<std::ptrdiff_t>(position));
  return map;
}

// A sensor drawn in the middle of `segment` as the sensor tool draws it; its id.
int DrawSensorOn(CTrafficNetwork& net, CSegment* segment) {
  CSensor sensor;
  sensor.id = net.FirstFreeSensorId();
  net.MarkSensorId(sensor.id);
  sensor.segment = segment;
  sensor.position = 0.5;
  segment->sensors.push_back(net.AddSensor(sensor));
  return sensor.id;
}

// A sensor drawn on the segment of sensor `beside`.
void DrawSensor(CTrafficNetwork& net, int beside) { DrawSensorOn(net, net.FindSensor(beside)->segment.Get()); }

std::unique_ptr<CZKTDoc> OpenScratch(const task_test::ScratchSample& sample, ScriptedUserDialogs& dialogs) {
  auto doc = std::make_unique<CZKTDoc>();
  platform::SetUserDialogs(&dialogs);  // the document installed its own
  if (!doc->OnOpenDocument(sample.File("sample.dat").string())) return nullptr;
  return doc;
}

}  // namespace

class DocSaveTest : public QObject {
  Q_OBJECT
 private:
  std::optional<test_settings::ScopedUserSettings> settings_;
  ScriptedUserDialogs* dialogs_ = nullptr;

 private slots:
  void init() {
    settings_.emplace();
    dialogs_ = new ScriptedUserDialogs;
  }
  void cleanup() {
    platform::SetUserDialogs(nullptr);
    delete dialogs_;
    settings_.reset();
  }

  // Deleting a sensor and saving renumbers the sensors after it: the observed flows, speeds and
  // sensor variances go with them, whether or not a run prepared the DTA set, and the values
  // typed for a sensor stay with that sensor through later saves.
  void deletedSensorTakesOnlyItsOwnObservations() {
    struct Case {
      const char* name;
      bool prepared;
      bool typed;  // values typed for sensor 4 and saved before sensor 1 goes
      bool drawn = false;  // a sensor drawn after the deletion, before the save: it has no values
      bool failedFirst = false;  // a save after the deletion fails (the files stay), the next one writes
    };
    const Case cases[] = {
        {"not prepared", false, false},
        {"prepared", true, false},
        {"typed, then another sensor deleted", true, true},
        {"another sensor drawn in its place", true, false, true},
        {"a save failed first", false, false, false, true},
    };
    for (const Case& c : cases) {
      task_test::ScratchSample sample;
      std::unique_ptr<CZKTDoc> doc = OpenScratch(sample, *dialogs_);
      QVERIFY2(doc, c.name);
      const std::string flowPath = sample.File("flow.dat").string();
      const std::string speedPath = sample.File("speed.dat").string();
      const std::string lanePath = sample.File("est_lg_flow.dat").string();
      CObservationMap flows = ReadBlocks(flowPath, ObservationValue::WholeCount);
      CObservationMap speeds = ReadBlocks(speedPath, ObservationValue::Real);
      const std::string laneBytes = test_files::ReadBytes(lanePath);
      QVERIFY(!flows.empty() && flows.begin()->second.size() == 5);

      int deleted = 3;
      if (c.prepared) QVERIFY2(doc->Dta().PrepareDtaSystem(false), c.name);
      if (c.typed) {
        std::vector<CTimeInterval> periods;
        QVERIFY(CObservationTables::GetObservationPeriods(doc->Dta(), periods));
        const std::vector<double> typedFlows(periods.size(), 777.0);
        const std::vector<double> typedSpeeds(periods.size(), 7.5);
        doc->SetSensorObservations(4, typedFlows, typedSpeeds);
        doc->MarkModified(true);
        QVERIFY(doc->OnFileSave());
        flows = ReadBlocks(flowPath, ObservationValue::WholeCount);
        speeds = ReadBlocks(speedPath, ObservationValue::Real);
        QCOMPARE(flows.begin()->second.at(4), 777.0);
        deleted = 1;
      }
      CTrafficNetwork& net = doc->Network();
      CSegment* segment = net.FindSensor(deleted)->segment.Get();
      net.DeleteSensor(net.FindSensor(deleted));
      if (c.drawn) {
        const int drawn = DrawSensorOn(net, segment);
        // 检测数据录入 shows it none either.
        std::vector<double> shownFlows, shownSpeeds;
        doc->GetSensorObservations(drawn, shownFlows, shownSpeeds);
        const auto none = [](const std::vector<double>& v) {
          return std::all_of(v.begin(), v.end(), [](double x) { return std::isnan(x); });
        };
        QVERIFY2(none(shownFlows) && none(shownSpeeds), c.name);
      }
      doc->MarkModified(true);
      if (c.failedFirst) {
        // The network file cannot be replaced: the save renumbers the network in memory and writes
        // nothing.
        const std::filesystem::path file = sample.File("sample.dat");
        const std::filesystem::path away = sample.File("sample.dat.away");
        std::filesystem::rename(file, away);
        std::filesystem::create_directory(file);
        dialogs_->ReplyMessageBox(platform::IUserDialogs::kIdOk);
        QVERIFY2(!doc->OnFileSave(), c.name);
        QVERIFY2(ReadBlocks(flowPath, ObservationValue::WholeCount) == flows, c.name);
        std::filesystem::remove(file);
        std::filesystem::rename(away, file);
      }
      QVERIFY2(doc->OnFileSave(), c.name);

      CObservationMap kept = Without(flows, static_cast<std::size_t>(deleted));
      CObservationMap keptSpeeds = Without(speeds, static_cast<std::size_t>(deleted));
      // A sensor drawn since comes last, without values: not those of the one it replaced, nor
      // zeros.
      QVERIFY2(ReadBlocks(flowPath, ObservationValue::WholeCount) == kept, c.name);
      QVERIFY2(ReadBlocks(speedPath, ObservationValue::Real) == keptSpeeds, c.name);
      QCOMPARE(test_files::ReadBytes(lanePath), laneBytes);  // no lane group changed its id
      if (!c.typed) {
        // The first line holds the five sensor variances, the second the OD pairs'.
        // A sensor drawn since gets the variance a set-up without the file gives every sensor.
        QCOMPARE(test_files::ReadBytes(sample.File("varcov.dat").string()),
                 std::string(c.drawn ? "1e+06 100 1e+06 100 1" : "1e+06 100 1e+06 100") +
                     "\r\n1e+05 1e+05 1e+05 1e+05 1e+05 1e+05\r\n");
      }
      // Nothing to tell but the failure (the last row).
      QCOMPARE(dialogs_->Log().size(), std::size_t{c.failedFirst ? 1u : 0u});
    }
  }

  // A save writes an observation file only for what the change implies: after a run nothing,
  // after a renumbering each value moved with its sensor, after a sensor was added nothing (the
  // variances make room for it before the OD pairs'), after a value was typed exactly that value,
  // and at the save after that nothing. Every other byte stays as it is on disk at the save; a
  // sensor without values stays without. A file that cannot follow its sensors keeps the whole
  // save back: nothing is written, and the message names both files; a typed value that cannot be
  // written is named, and the network is saved. Files with values past the sensors do not pair
  // with the network: the open names them, and a typed value does not go into them.
  void saveChangesOnlyWhatTheChangeImplies() {
    enum class Change { kRun, kDelete, kAdd, kTyped };
    struct Case {
      const char* name;
      std::string read;                  // flow.dat and speed.dat as the document opens them
      std::string outside;               // as another program leaves them afterwards (empty: as read)
      std::optional<BlockTexts> blocks;  // what the file holds then, when it can be read whole
      bool beyond = false;               // it holds values past the sensors
      bool noneFor4 = false;             // no block holds a value of sensor 4: the open says so
    };
    const BlockTexts base{{25200, {"60", "225", "71", "179", "181"}}, {26100, {"85", "301", "92", "243", "219"}}};
    const BlockTexts changed{{25200, {"60", "225", "71", "179", "181"}},
                             {26100, {"85", "999", "92", "243", "219"}},
                             {27000, {"89", "293", "103", "273", "255"}}};
    const BlockTexts partial{{25200, {"60", "225", "71", "179"}}, {26100, {"85", "301", "92", "243"}}};
    const BlockTexts digits{{25200, {"29.757", "29.56", "16.2401", "12.28", "10.91"}},
                            {26100, {"30.125", "29.5", "17", "12.333333", "11.0"}}};
    const BlockTexts beyond{{25200, {"60", "225", "71", "179", "181", "7", "8"}},
                            {26100, {"85", "301", "92", "243", "219", "9", "10"}}};
    const std::string damaged = Text(With(base, 26100, 1, "12x"));
    const std::string cut = Text(base).substr(0, Text(base).size() - 20);
    const Case cases[] = {
        {"damaged", damaged, "", std::nullopt},
        {"cut short", cut, "", std::nullopt},
        {"changed outside", Text(base), Text(changed), changed},
        {"no values for sensor 4", Text(partial), "", partial, false, true},
        {"many digits", Text(digits), "", digits},
        {"values past the sensors", Text(beyond), "", beyond, true},
    };
    const std::string odVariances = "\r\n1e+05 1e+05 1e+05 1e+05 1e+05 1e+05\r\n";
    for (const Change change : {Change::kRun, Change::kDelete, Change::kAdd, Change::kTyped}) {
      for (const Case& c : cases) {
        const std::string name = std::string(c.name) + ", change " + std::to_string(static_cast<int>(change));
        task_test::ScratchSample sample;
        const std::string flowPath = sample.File("flow.dat").string();
        const std::string speedPath = sample.File("speed.dat").string();
        const std::string variancePath = sample.File("varcov.dat").string();
        const std::string lanePath = sample.File("est_lg_flow.dat").string();
        test_files::WriteBytes(flowPath, c.read);
        test_files::WriteBytes(speedPath, c.read);
        const std::string variances = test_files::ReadBytes(variancePath);
        const std::string lanes = test_files::ReadBytes(lanePath);
        // Values past the sensors: the open names both files as not pairing with the network.
        if (c.beyond || c.noneFor4) dialogs_->ReplyMessageBox(platform::IUserDialogs::kIdOk);
        const std::size_t opened = dialogs_->Log().size();
        std::unique_ptr<CZKTDoc> doc = OpenScratch(sample, *dialogs_);
        QVERIFY2(doc, name.c_str());
        const std::vector<std::string> toldAtOpen = SaidSince(*dialogs_, opened);
        QVERIFY2(toldAtOpen.size() == (c.beyond || c.noneFor4 ? 1u : 0u), name.c_str());
        if (c.noneFor4)
          QVERIFY2(toldAtOpen[0].find(flowPath + ": 检测器 4 在所有数据块中都没有数值") != std::string::npos &&
                       toldAtOpen[0].find(speedPath + ": 检测器 4 在所有数据块中都没有数值") != std::string::npos,
                   toldAtOpen[0].c_str());
        if (c.beyond)
          QVERIFY2(toldAtOpen[0].find("与打开的路网文件不对应") != std::string::npos &&
                       toldAtOpen[0].find(flowPath + ": ") != std::string::npos &&
                       toldAtOpen[0].find(speedPath + ": ") != std::string::npos,
                   toldAtOpen[0].c_str());
        if (change == Change::kRun || change == Change::kTyped)
          QVERIFY2(doc->Dta().PrepareDtaSystem(false, nullptr, session::kTaskSimulationOutput), name.c_str());
        const std::string now = c.outside.empty() ? c.read : c.outside;
        if (!c.outside.empty()) {
          test_files::WriteBytes(flowPath, c.outside);
          test_files::WriteBytes(speedPath, c.outside);
        }

        std::string flows = now;
        std::string speeds = now;
        std::string expectedVariances = variances;
        const char* said = nullptr;  // what the message says, with both files' names
        const char* refused = "没有保存, 路网文件和其他文件都保持不变";
        CTrafficNetwork& net = doc->Network();
        switch (change) {
          case Change::kRun:
            break;
          case Change::kDelete:
            net.DeleteSensor(net.FindSensor(1));
            if (c.blocks && !c.beyond) {
              flows = speeds = Text(Dropped(*c.blocks, 1));
              expectedVariances = "1e+06 1e+06 100 100" + odVariances;
            } else {
              said = refused;
            }
            break;
          case Change::kAdd:
            DrawSensor(net, 2);
            if (c.beyond) said = refused;
            else expectedVariances = "1e+06 100 1e+06 100 100 1" + odVariances;
            break;
          case Change::kTyped: {
            // 检测数据录入 of sensor 4: the second period's flow and speed typed over.
            std::vector<double> typedFlows, typedSpeeds;
            doc->GetSensorObservations(4, typedFlows, typedSpeeds);
            QVERIFY2(typedFlows.size() == 8 && typedSpeeds.size() == 8, name.c_str());
            typedFlows[1] = 555.0;
            typedSpeeds[1] = 5.5;
            doc->SetSensorObservations(4, typedFlows, typedSpeeds);
            // Nothing goes by position into a file that does not pair with the network.
            if (c.blocks && !c.beyond) {
              flows = Text(With(*c.blocks, 26100, 4, "555"));
              speeds = Text(With(*c.blocks, 26100, 4, "5.5"));
            } else {
              said = "网络已保存, 但以下文件未能写入";
            }
            break;
          }
        }
        if (said != nullptr) dialogs_->ReplyMessageBox(platform::IUserDialogs::kIdOk);
        const std::size_t logged = dialogs_->Log().size();
        const std::string network = test_files::ReadBytes(sample.File("sample.dat").string());
        doc->MarkModified(true);
        QCOMPARE(doc->OnFileSave(), said != refused);
        // Typed values the file could not take stay unsaved: the document stays modified.
        const bool typedKept = change == Change::kTyped && (!c.blocks || c.beyond);
        QCOMPARE(doc->IsModified(), said == refused || typedKept);
        if (said == refused)
          QVERIFY2(test_files::ReadBytes(sample.File("sample.dat").string()) == network, name.c_str());
        QVERIFY2(test_files::ReadBytes(flowPath) == flows, name.c_str());
        QVERIFY2(test_files::ReadBytes(speedPath) == speeds, name.c_str());
        QVERIFY2(test_files::ReadBytes(variancePath) == expectedVariances, name.c_str());
        QVERIFY2(test_files::ReadBytes(lanePath) == lanes, name.c_str());
        const std::vector<std::string> told = SaidSince(*dialogs_, logged);
        QVERIFY2(told.size() == (said != nullptr ? 1u : 0u), name.c_str());
        if (said != nullptr) {
          QVERIFY2(told[0].find(said) != std::string::npos, told[0].c_str());
          QVERIFY2(told[0].find(flowPath) != std::string::npos && told[0].find(speedPath) != std::string::npos,
                   told[0].c_str());
          continue;
        }
        // Written once, the typed values are no longer typed: the next save writes nothing.
        if (change != Change::kTyped) continue;
        doc->MarkModified(true);
        QVERIFY2(doc->OnFileSave(), name.c_str());
        QVERIFY2(test_files::ReadBytes(flowPath) == flows && test_files::ReadBytes(speedPath) == speeds, name.c_str());
        QVERIFY2(SaidSince(*dialogs_, logged).empty(), name.c_str());
      }
    }
  }

  // A lane group made after another was deleted does not take over the deleted one's lane-group
  // flows: the deleted one's values go, and the new one has none.
  void newLaneGroupTakesNoDeletedOnesFlows() {
    task_test::ScratchSample sample;
    std::unique_ptr<CZKTDoc> doc = OpenScratch(sample, *dialogs_);
    QVERIFY(doc);
    const std::string lanePath = sample.File("est_lg_flow.dat").string();
    const BlockTexts before = CountTexts(ReadBlocks(lanePath, ObservationValue::WholeCount));
    QCOMPARE(Text(before), test_files::ReadBytes(lanePath));
    CTrafficNetwork& net = doc->Network();
    CSegment* segment = nullptr;
    for (const CSegment& s : net.Segments())
      if (s.laneGroups.size() >= 2 && segment == nullptr) segment = &test_net::Writable(s);
    QVERIFY(segment != nullptr);
    const int deleted = segment->laneGroups.back()->id;
    QVERIFY(static_cast<std::size_t>(deleted) < before.front().second.size());
    // The segment's property dialog: one lane group fewer, then as many as before.
    --segment->laneGroupCount;
    net.UpdateSegmentLaneGroups(segment);
    ++segment->laneGroupCount;
    net.UpdateSegmentLaneGroups(segment);
    doc->MarkModified(true);
    QVERIFY(doc->OnFileSave());
    QCOMPARE(test_files::ReadBytes(lanePath), Text(Dropped(before, static_cast<std::size_t>(deleted))));
    QVERIFY(dialogs_->Log().empty());
  }

  // Sensor variances that cannot be told apart (a word, a brace group among them) keep a save
  // that deleted a sensor back, at every try: the network file and the variances stay as they are,
  // and the message names the file, the line and what to do.
  void variancesThatCannotFollowAreNamed() {
    const std::string odVariances = "\r\n1e+05 1e+05 1e+05 1e+05 1e+05 1e+05\r\n";
    const struct {
      const char* name;
      std::string text;
      const char* said;
    } cases[] = {
        {"a word", "1e+06 abc 1e+06 100 100" + odVariances, "第 1 行: “abc”不是数值"},
        {"a brace group", "1e+06 100\r\n{1e+06 100} 100" + odVariances, "第 2 行: “{1e+06”不是数值"},
    };
    for (const auto& c : cases) {
      task_test::ScratchSample sample;
      const std::string path = sample.File("varcov.dat").string();
      test_files::WriteBytes(path, c.text);
      std::unique_ptr<CZKTDoc> doc = OpenScratch(sample, *dialogs_);
      QVERIFY2(doc, c.name);
      const std::string network = test_files::ReadBytes(sample.File("sample.dat").string());
      doc->Network().DeleteSensor(doc->Network().FindSensor(3));
      doc->MarkModified(true);
      for (int save = 0; save < 2; ++save) {
        dialogs_->ReplyMessageBox(platform::IUserDialogs::kIdOk);
        const std::size_t logged = dialogs_->Log().size();
        QVERIFY2(!doc->OnFileSave(), c.name);
        QVERIFY2(doc->IsModified(), c.name);
        QCOMPARE(test_files::ReadBytes(path), c.text);
        QCOMPARE(test_files::ReadBytes(sample.File("sample.dat").string()), network);
        const std::vector<std::string> told = SaidSince(*dialogs_, logged);
        QVERIFY2(told.size() == 1, c.name);
        QVERIFY2(told[0].find(path + " " + c.said) != std::string::npos, told[0].c_str());
        QVERIFY2(told[0].find("请改正该数值(或删去该文件), 然后再保存。") != std::string::npos, told[0].c_str());
      }
    }
  }

  // flow.dat replaced by a FIFO: a save that deleted a sensor, which must move the file's values,
  // refuses at once, naming the file and what it is, and writes nothing (read as a file, the FIFO
  // would hold the save until some writer came).
  void aFlowFileThatIsNoRegularFileIsNamedNotWaitedOn() {
    task_test::ScratchSample sample;
    std::unique_ptr<CZKTDoc> doc = OpenScratch(sample, *dialogs_);
    QVERIFY(doc);
    const std::string flowPath = sample.File("flow.dat").string();
    std::filesystem::remove(flowPath);
    test_fifo::Fifo fifo(flowPath);
    const std::string network = test_files::ReadBytes(sample.File("sample.dat").string());
    const std::string speeds = test_files::ReadBytes(sample.File("speed.dat").string());
    doc->Network().DeleteSensor(doc->Network().FindSensor(1));
    doc->MarkModified(true);
    dialogs_->ReplyMessageBox(platform::IUserDialogs::kIdOk);
    const std::size_t logged = dialogs_->Log().size();
    QVERIFY(!doc->OnFileSave());
    QVERIFY(!fifo.Released());
    QVERIFY(doc->IsModified());
    QCOMPARE(test_files::ReadBytes(sample.File("sample.dat").string()), network);
    QCOMPARE(test_files::ReadBytes(sample.File("speed.dat").string()), speeds);
    const std::vector<std::string> told = SaidSince(*dialogs_, logged);
    QCOMPARE(told.size(), std::size_t(1));
    QVERIFY2(told[0].find(flowPath + ": 文件无法打开, 这不是普通文件 (而是管道、设备或套接字), 不能读取") != std::string::npos,
             told[0].c_str());
    QVERIFY2(told[0].find("请使它成为可以读取的普通文件(或删去该文件), 然后再保存。") != std::string::npos, told[0].c_str());
  }

  // The window's course on a copy of the sample whose flow.dat is damaged at line 20: a run, then
  // a save without an edit, leave the file byte for byte. A save that deleted a sensor writes
  // nothing at all, at every try, and says which line to mend: the network file and its inputs
  // stay in one numbering, so the runs after it, and a document opened on the folder afresh, read
  // every sensor's own values. Once the line is mended as the message says, the save moves each
  // value with its sensor, once.
  void damagedObservationsWaitUntilTheyCanFollow() {
    task_test::ScratchSample sample;
    const std::string flowPath = sample.File("flow.dat").string();
    const std::string good = test_files::ReadBytes(flowPath);
    const BlockTexts goodBlocks = CountTexts(ReadBlocks(flowPath, ObservationValue::WholeCount));
    QCOMPARE(Text(goodBlocks), good);
    QCOMPARE(goodBlocks.front().second, (std::vector<std::string>{"60", "225", "71", "179", "181"}));
    std::string damaged = good;
    const std::string line20 = "\t1\t1\t293\r\n";
    damaged.replace(damaged.find(line20), line20.size(), "\t1\t1\t12x\r\n");
    test_files::WriteBytes(flowPath, damaged);
    auto frame = task_test::OpenSample(sample);
    CZKTDoc& doc = frame->Document();
    platform::ScopedUserDialogs installed(*dialogs_);
    // 仿真数据输出, which says it made its files; 动画-历史OD加载, which says nothing.
    const auto run = [&](int command) {
      if (command == cmd::kOutputSimulationData) dialogs_->ReplyMessageBox(platform::IUserDialogs::kIdOk);
      task_test::WhenProgressEnds(doc);
      frame->Action(command)->trigger();
      return doc.LastTaskResult().Completed();
    };
    const auto save = [&](bool told) {
      if (told) dialogs_->ReplyMessageBox(platform::IUserDialogs::kIdOk);
      const std::size_t logged = dialogs_->Log().size();
      doc.MarkModified(true);
      const bool saved = doc.OnFileSave();
      const std::vector<std::string> said = SaidSince(*dialogs_, logged);
      return (saved ? std::string() : std::string("not saved: ")) + (said.empty() ? std::string() : said.front());
    };
    // The sample's files beside the network, by name.
    const auto folderBytes = [&] {
      std::map<std::string, std::string> bytes;
      for (const auto& e : std::filesystem::directory_iterator(sample.folder.Root()))
        if (e.is_regular_file()) bytes[e.path().filename().string()] = test_files::ReadBytes(e.path().string());
      return bytes;
    };
    // A sensor's flow at 07:00 as the document shows it from the files.
    const auto flowAt7 = [](CZKTDoc& d, int sensor) {
      std::vector<double> flows, speeds;
      d.GetSensorObservations(sensor, flows, speeds);
      return flows.empty() ? -1.0 : flows.front();
    };

    QVERIFY(run(cmd::kOutputSimulationData));
    QCOMPARE(save(false), std::string());
    QCOMPARE(test_files::ReadBytes(flowPath), damaged);

    const auto before = folderBytes();
    doc.Network().DeleteSensor(doc.Network().FindSensor(1));
    for (int again = 0; again < 2; ++again) {
      const std::string said = save(true);
      QVERIFY2(said.find("not saved: 没有保存, 路网文件和其他文件都保持不变") == 0, said.c_str());
      QVERIFY2(said.find(flowPath + " 第 20 行") != std::string::npos, said.c_str());
      QVERIFY2(said.find("请改正该行(或删去该文件), 然后再保存。") != std::string::npos, said.c_str());
      QVERIFY(folderBytes() == before);
      QVERIFY(doc.IsModified());
    }
    // The sensors keep their ids, which the files pair with: nothing to tell a run.
    QCOMPARE(doc.Network().FindSensor(2)->id, 2);
    QVERIFY(run(cmd::kAnimateHistoricalOd));
    CHorzExtentListBox& log = frame->Panel().Log();
    for (int i = 0; i < log.count(); ++i)
      QVERIFY2(!log.item(i)->text().contains("不再对应"), qPrintable(log.item(i)->text()));
    QCOMPARE(flowAt7(doc, 2), 71.0);
    {
      // The folder opened afresh, as after a restart: every sensor reads its own values.
      ScriptedUserDialogs quiet;
      std::unique_ptr<CZKTDoc> again = OpenScratch(sample, quiet);
      QVERIFY(again);
      QCOMPARE(again->Network().GetSensorCount(), 5);
      again->Dta().PrepareDtaSystem(false);
      QCOMPARE(flowAt7(*again, 1), 225.0);
      QCOMPARE(flowAt7(*again, 2), 71.0);
    }
    platform::SetUserDialogs(dialogs_);

    // Mended as the message says: the values move once, each with its sensor.
    test_files::WriteBytes(flowPath, good);
    QCOMPARE(save(false), std::string());
    QCOMPARE(test_files::ReadBytes(flowPath), Text(Dropped(goodBlocks, 1)));
    QCOMPARE(CountTexts(ReadBlocks(flowPath, ObservationValue::WholeCount)).front().second,
             (std::vector<std::string>{"60", "71", "179", "181"}));
    QCOMPARE(save(false), std::string());
    QCOMPARE(test_files::ReadBytes(flowPath), Text(Dropped(goodBlocks, 1)));
    QCOMPARE(dialogs_->PendingReplies(), std::size_t{0});
  }

  // Typed observations whose file cannot be written: the network is saved, and the message names
  // the file; the values stay in the document for the next save.
  void observationsThatCannotBeWrittenAreNamed() {
    task_test::ScratchSample sample;
    std::unique_ptr<CZKTDoc> doc = OpenScratch(sample, *dialogs_);
    QVERIFY(doc);
    QVERIFY(doc->Dta().PrepareDtaSystem(false));
    std::vector<CTimeInterval> periods;
    QVERIFY(CObservationTables::GetObservationPeriods(doc->Dta(), periods));
    doc->SetSensorObservations(2, std::vector<double>(periods.size(), 555.0), std::vector<double>(periods.size(), 5.5));
    const std::filesystem::path flow = sample.File("flow.dat");
    std::filesystem::rename(flow, sample.File("flow.dat.away"));
    std::filesystem::create_directory(flow);
    dialogs_->ReplyMessageBox(platform::IUserDialogs::kIdOk);
    doc->MarkModified(true);
    QVERIFY(doc->OnFileSave());
    // The values no file took are the document's still: a close asks before they go.
    QVERIFY(doc->IsModified());
    const std::vector<ScriptedUserDialogs::Entry> log = dialogs_->Log();
    QCOMPARE(log.size(), std::size_t{1});
    const std::string said = platform::GbkToUtf8(log[0].text);
    QVERIFY2(said.find("网络已保存, 但以下文件未能写入") == 0, said.c_str());
    QVERIFY2(said.find(flow.string()) != std::string::npos, said.c_str());
    // 检测数据录入 prepares the set again, and shows them.
    if (doc->Params() == nullptr) doc->Dta().PrepareDtaSystem(false);
    std::vector<double> flows, speeds;
    doc->GetSensorObservations(2, flows, speeds);
    QVERIFY(!flows.empty());
    QCOMPARE(flows.front(), 555.0);
  }

  // After a save that wrote the values typed in 检测数据录入, it shows every sensor's values as a
  // read of the files shows them, and the set read no file again for it: a value it holds of no
  // file stays.
  void savedTypedValuesShowAsTheFilesHoldThem() {
    task_test::ScratchSample sample;
    std::unique_ptr<CZKTDoc> doc = OpenScratch(sample, *dialogs_);
    QVERIFY(doc);
    // Saved once, so that the save after the typing keeps every id (the control devices' too), and
    // the set with them.
    doc->MarkModified(true);
    QVERIFY(doc->OnFileSave());
    QVERIFY(doc->Dta().PrepareDtaSystem(false));
    const auto shown = [&] {
      std::vector<std::vector<double>> series;
      for (const CSensor& sensor : doc->Network().Sensors()) {
        std::vector<double> flows, speeds;
        doc->GetSensorObservations(sensor.id, flows, speeds);
        series.push_back(flows);
        series.push_back(speeds);
      }
      return series;
    };
    const auto same = [](const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b) {
      return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                          [](double u, double v) { return u == v || (std::isnan(u) && std::isnan(v)); });
      });
    };
    std::vector<double> flows, speeds;
    doc->GetSensorObservations(2, flows, speeds);
    QVERIFY(flows.size() > 3 && speeds.size() > 3);
    flows[1] = 13.0;
    speeds[3] = 7.25;
    QVERIFY(doc->SetSensorObservations(2, flows, speeds));
    CSurveillanceData* held = doc->Dta().GetSurveillanceData();
    QVERIFY(held != nullptr);
    const CTimeInterval unheld(1, 1);
    held->LaneGroupFlows()[unheld] = {-1.0};
    doc->MarkModified(true);
    QVERIFY(doc->OnFileSave());
    QVERIFY(!doc->IsModified());
    QCOMPARE(doc->Dta().GetSurveillanceData(), held);
    QCOMPARE(held->LaneGroupFlows().count(unheld), std::size_t{1});
    const std::vector<std::vector<double>> afterSave = shown();
    QCOMPARE(afterSave.at(4).at(1), 13.0);
    QCOMPARE(afterSave.at(5).at(3), 7.25);
    doc->Dta().Observations.BuildObservationTables(doc->Dta());
    QVERIFY(same(afterSave, shown()));
    QCOMPARE(dialogs_->Log().size(), std::size_t{0});
  }

  // Observations typed in (检测数据录入) go with the network wherever it is saved: into the
  // observation files a run of the saved file reads, asking before files there that this document
  // did not read are replaced. A new preparation of the set keeps them until they are written. No
  // stands: the values stay typed, the user hears where they were not saved, and a later save
  // does not write them into the other network's files either.
  void typedObservationsGoWithTheNetwork() {
    struct Case {
      const char* name;
      bool saveAs;         // into another folder, else over the network's own file
      bool othersThere;    // that folder holds another network's flow.dat
      int answer;          // to the question about it
      bool preparedAgain;  // the set is prepared again between typing and saving
    };
    const Case cases[] = {
        {"save as into a new folder", true, false, 0, false},
        {"save as over another network's observations, no", true, true, platform::IUserDialogs::kIdNo, false},
        {"save as over another network's observations, yes", true, true, platform::IUserDialogs::kIdYes, false},
        {"prepared again, then saved", false, false, 0, true},
    };
    for (const Case& c : cases) {
      task_test::ScratchSample sample;
      test_files::TempFolder other("docsaves-other");
      std::unique_ptr<CZKTDoc> doc = OpenScratch(sample, *dialogs_);
      QVERIFY2(doc, c.name);
      QVERIFY2(doc->Dta().PrepareDtaSystem(false), c.name);
      std::vector<CTimeInterval> periods;
      QVERIFY(CObservationTables::GetObservationPeriods(doc->Dta(), periods));
      doc->SetSensorObservations(2, std::vector<double>(periods.size(), 555.0), std::vector<double>(periods.size(), 5.5));
      if (c.preparedAgain) QVERIFY2(doc->Dta().PrepareDtaSystem(false), c.name);
      std::vector<double> shown, shownSpeeds;
      doc->GetSensorObservations(2, shown, shownSpeeds);
      QVERIFY2(!shown.empty() && shown.front() == 555.0, c.name);

      const std::string otherFlows = (other.Root() / "flow.dat").string();
      if (c.othersThere) test_files::WriteBytes(otherFlows, "another network's flows\n");
      doc->MarkModified(true);
      const bool no = c.answer == platform::IUserDialogs::kIdNo;
      if (c.saveAs) {
        dialogs_->ReplyFileName((other.Root() / "copy.dat").string());
        if (c.othersThere) dialogs_->ReplyMessageBox(c.answer);
        // What is said: the values kept out, or that the folder has none of the network's other
        // inputs (with the values kept out, in the same message).
        dialogs_->ReplyMessageBox(platform::IUserDialogs::kIdOk);
        QVERIFY2(doc->OnFileSaveAs(), c.name);
        QVERIFY2(SaidSince(*dialogs_, dialogs_->Log().size() - 1).front().find("另存到的文件夹中没有原来的路网的以下输入文件") !=
                     std::string::npos,
                 c.name);
      } else {
        QVERIFY2(doc->OnFileSave(), c.name);
      }
      QCOMPARE(dialogs_->PendingReplies(), std::size_t{0});
      const std::string flowPath = c.saveAs ? otherFlows : sample.File("flow.dat").string();
      if (no) {
        // Then 保存, again after a value typed: the other network's file stays, the values stay
        // typed, and the user hears where they were not saved, every time.
        for (int later = 0; later <= 2; ++later) {
          const std::vector<std::string> told = SaidSince(*dialogs_, dialogs_->Log().size() - 1);
          QVERIFY2(told.size() == 1 && told[0].find(otherFlows + ": 该文件属于另一个路网") != std::string::npos &&
                       told[0].find("这些数据仍保留在文档中") != std::string::npos,
                   told.empty() ? c.name : told[0].c_str());
          QCOMPARE(test_files::ReadBytes(otherFlows), std::string("another network's flows\n"));
          // (The save let the prepared set go; the typed values are the document's.)
          CObservationTables& typed = doc->Dta().Observations;
          QVERIFY2(typed.EnteredSensorFlows.count(periods[0]) == 1 && typed.EnteredSensorFlows[periods[0]][2] == 555.0,
                   c.name);
          if (later == 2) break;
          typed.EnteredSensorFlows[periods[0]][3] = 444.0 + later;
          dialogs_->ReplyMessageBox(platform::IUserDialogs::kIdOk);
          doc->MarkModified(true);
          QVERIFY2(doc->OnFileSave(), c.name);
          QVERIFY2(doc->IsModified(), c.name);
        }
        QVERIFY(!std::filesystem::exists(other.Root() / "speed.dat"));
        continue;
      }
      const CObservationMap written = ReadBlocks(flowPath, ObservationValue::WholeCount);
      QVERIFY2(written.size() >= periods.size(), c.name);
      for (const auto& [interval, values] : written) QVERIFY2(values.size() > 2 && values[2] == 555.0, c.name);
    }
  }

  // Save As under another name beside the network it was read from, whose inputs are then the
  // same files: what the save would change of them (the observations moving with the variant's
  // sensors, signal.txt and the lane-group flows with its links) is asked first, naming each file;
  // the default answer saves nothing, and a run of the network left behind reads its own values.
  // Yes does what the question said, and nothing it did not say.
  void saveAsBesideTheNetworkReadLeavesItsInputs() {
    const struct {
      const char* name;
      bool link;  // link 0 deleted, else sensor 1
      int answer;
    } cases[] = {
        {"sensor 1 deleted, the default answer", false, platform::IUserDialogs::kIdNo},
        {"link 0 deleted, the default answer", true, platform::IUserDialogs::kIdNo},
        {"sensor 1 deleted, yes", false, platform::IUserDialogs::kIdYes},
        {"link 0 deleted, yes", true, platform::IUserDialogs::kIdYes},
    };
    for (const auto& c : cases) {
      task_test::ScratchSample sample;
      const auto folderBytes = [&] {
        std::map<std::string, std::string> bytes;
        for (const auto& e : std::filesystem::directory_iterator(sample.folder.Root()))
          if (e.is_regular_file()) bytes[e.path().filename().string()] = test_files::ReadBytes(e.path().string());
        return bytes;
      };
      const std::string flowPath = sample.File("flow.dat").string();
      const BlockTexts flows = CountTexts(ReadBlocks(flowPath, ObservationValue::WholeCount));
      std::unique_ptr<CZKTDoc> doc = OpenScratch(sample, *dialogs_);
      QVERIFY2(doc, c.name);
      const auto before = folderBytes();
      CTrafficNetwork& net = doc->Network();
      if (c.link) {
        net.DeleteLink(net.FindLink(0));
      } else {
        net.DeleteSensor(net.FindSensor(1));
      }
      doc->MarkModified(true);
      const std::string variant = sample.File("variant.dat").string();
      dialogs_->ReplyFileName(variant);
      dialogs_->ReplyMessageBox(c.answer);
      // Saved without link 0, linktime.dat's row of it would name link 1's successor: the save
      // writes it as naming none, and says so.
      const bool told = c.link && c.answer == platform::IUserDialogs::kIdYes;
      if (told) dialogs_->ReplyMessageBox(platform::IUserDialogs::kIdOk);
      const std::size_t logged = dialogs_->Log().size();
      const bool saved = doc->OnFileSaveAs();
      QCOMPARE(dialogs_->PendingReplies(), std::size_t{0});
      const std::vector<ScriptedUserDialogs::Entry> log = dialogs_->Log();
      QVERIFY2(log.size() == logged + (told ? 3 : 2) && log[logged + 1].kind == ScriptedUserDialogs::Kind::MessageBox, c.name);
      const ScriptedUserDialogs::Entry& asked = log[logged + 1];
      const std::string question = platform::GbkToUtf8(asked.text);
      QCOMPARE(asked.flags & platform::IUserDialogs::kButtonsMask, platform::IUserDialogs::kYesNo);
      QCOMPARE(asked.flags & platform::IUserDialogs::kDefaultButtonMask, platform::IUserDialogs::kDefaultButton2);
      if (told)
        QVERIFY2(platform::GbkToUtf8(log.back().text).find(sample.File("linktime.dat").string() +
                                                          ": 其中的节点连接编号 0 没有对应的节点连接") != std::string::npos,
                 platform::GbkToUtf8(log.back().text).c_str());
      QVERIFY2(question.find("variant.dat 与原来的路网 sample.dat 读入同一组输入文件") == 0, question.c_str());
      const auto named = [&](const std::string& file) {
        return question.find(sample.File(file.c_str()).string() + ": ") != std::string::npos;
      };
      QVERIFY2(named(c.link ? "signal.txt" : "flow.dat"), question.c_str());

      const auto after = folderBytes();
      std::vector<std::string> changed;
      for (const auto& [file, bytes] : after)
        if (file != "variant.dat" && (before.count(file) == 0 || before.at(file) != bytes)) changed.push_back(file);
      if (c.answer == platform::IUserDialogs::kIdNo) {
        QVERIFY2(!saved, c.name);
        QVERIFY2(doc->IsModified(), c.name);
        QVERIFY2(after == before, c.name);
      } else {
        QVERIFY2(saved, c.name);
        QCOMPARE(doc->GetPathName(), variant);
        QVERIFY2(after.count("variant.dat") == 1 && after.at("sample.dat") == before.at("sample.dat"), c.name);
        QVERIFY2(!changed.empty(), c.name);
        for (const std::string& file : changed) QVERIFY2(named(file), (file + " is not named in: " + question).c_str());
        if (!c.link) QCOMPARE(test_files::ReadBytes(flowPath), Text(Dropped(flows, 1)));
      }
      // The question named nothing that did not change.
      for (const auto& [file, bytes] : before)
        if (named(file) && c.answer == platform::IUserDialogs::kIdYes)
          QVERIFY2(std::find(changed.begin(), changed.end(), file) != changed.end(),
                   (file + " did not change").c_str());

      // sample.dat opened and run: sensor 1 measured 225 at 07:00, and reads it unless the user
      // let the variant renumber the files.
      // Renumbered by the variant, flow.dat has no value of the last sensor: the open says so.
      const bool renumbered = c.answer == platform::IUserDialogs::kIdYes;
      ScriptedUserDialogs quiet;
      if (renumbered) quiet.ReplyMessageBox(platform::IUserDialogs::kIdOk);
      std::unique_ptr<CZKTDoc> left = OpenScratch(sample, quiet);
      QVERIFY2(left, c.name);
      QCOMPARE(quiet.PendingReplies(), std::size_t{0});
      if (renumbered)
        QVERIFY2(platform::GbkToUtf8(quiet.Log().front().text).find(flowPath + ": 检测器 4 在所有数据块中都没有数值") !=
                         std::string::npos,
                 platform::GbkToUtf8(quiet.Log().front().text).c_str());
      QVERIFY2(left->Dta().PrepareDtaSystem(false, nullptr, session::kTaskEstimationPrediction), c.name);
      std::vector<double> sensorFlows, sensorSpeeds;
      left->GetSensorObservations(1, sensorFlows, sensorSpeeds);
      QVERIFY2(!sensorFlows.empty(), c.name);
      if (!c.link) QCOMPARE(sensorFlows.front(), c.answer == platform::IUserDialogs::kIdNo ? 225.0 : 71.0);
      if (c.answer == platform::IUserDialogs::kIdNo) QCOMPARE(sensorFlows.front(), 225.0);
      left.reset();
      platform::SetUserDialogs(dialogs_);
    }
  }

  // A save after a run prepared the DTA set writes dtaParam.dat with its folders as the user has
  // them: relative stays relative, the network file's folder stays unnamed, the last line keeps
  // its line end; a copy of the folder then runs on its own files.
  void runParametersKeepTheirFolders() {
    task_test::ScratchSample sample;
    const std::string paramPath = sample.File("dtaParam.dat").string();
    const std::string before = test_files::ReadBytes(paramPath);
    {
      std::unique_ptr<CZKTDoc> doc = OpenScratch(sample, *dialogs_);
      QVERIFY(doc);
      QVERIFY(doc->Dta().PrepareDtaSystem(false));
      doc->MarkModified(true);
      QVERIFY(doc->OnFileSave());
    }
    QCOMPARE(test_files::ReadBytes(paramPath), before);

    test_files::TempFolder copy("docsaves-copy");
    std::filesystem::copy(sample.folder.Root(), copy.Root() / "s2", std::filesystem::copy_options::recursive);
    const std::filesystem::path original = sample.folder.Root();
    std::filesystem::remove_all(original / "output");
    ScriptedUserDialogs dialogs;
    auto doc = std::make_unique<CZKTDoc>();
    platform::SetUserDialogs(&dialogs);
    QVERIFY(doc->OnOpenDocument((copy.Root() / "s2" / "sample.dat").string()));
    QVERIFY(doc->Dta().PrepareDtaSystem(false));
    QCOMPARE(doc->Params()->OutputDirectory, (copy.Root() / "s2" / "output").string());
    QVERIFY(doc->Params()->InputDirectory.find(original.string()) == std::string::npos);
    doc->Dta().DeleteRunOutputFiles();
    QVERIFY(!std::filesystem::exists(original / "output"));
    platform::SetUserDialogs(dialogs_);
  }

  // signal.txt keeps its fixed name: a save into a folder whose signal.txt this document did not
  // read asks first; No leaves both files as they were, Yes writes.
  void signalFileOfAnotherNetworkIsAskedAbout() {
    for (const int answer : {platform::IUserDialogs::kIdNo, platform::IUserDialogs::kIdYes}) {
      task_test::ScratchSample sample;
      const std::string signalPath = sample.File("signal.txt").string();
      const std::string target = sample.File("imp.dat").string();
      const std::string plans = test_files::ReadBytes(signalPath);
      auto doc = std::make_unique<CZKTDoc>();
      platform::SetUserDialogs(dialogs_);
      {
        CNode a, b;
        a.id = 0;
        b.id = 1;
        b.x = 100.0;
        doc->Network().MarkNodeId(0);
        doc->Network().MarkNodeId(1);
        doc->Network().AddNode(a);
        doc->Network().AddNode(b);
      }
      doc->MarkModified(true);
      dialogs_->ReplyFileName(target);
      dialogs_->ReplyMessageBox(answer);
      // Saved, the sample's own files stay the sample's (the save would have named imp.dat in its
      // dtaParam.dat), the two nodes without links are left out, and the user is told which.
      if (answer == platform::IUserDialogs::kIdYes) {
        dialogs_->ReplyMessageBox(platform::IUserDialogs::kIdNo);
        dialogs_->ReplyMessageBox(platform::IUserDialogs::kIdOk);
      }
      const std::size_t from = dialogs_->Log().size();
      const bool saved = doc->OnFileSave();
      const std::vector<ScriptedUserDialogs::Entry> log = dialogs_->Log();
      bool asked = false;
      for (std::size_t i = from; i < log.size(); ++i)
        asked = asked || (log[i].kind == ScriptedUserDialogs::Kind::MessageBox && log[i].text.find(signalPath) != std::string::npos);
      QVERIFY(asked);
      QCOMPARE(dialogs_->PendingReplies(), std::size_t{0});
      if (answer == platform::IUserDialogs::kIdNo) {
        QVERIFY(!saved);
        QVERIFY(!std::filesystem::exists(target));
        QCOMPARE(test_files::ReadBytes(signalPath), plans);
        QVERIFY(doc->IsModified());
      } else {
        QVERIFY(saved);
        QVERIFY(std::filesystem::exists(target));
        QVERIFY(test_files::ReadBytes(signalPath) != plans);
      }
    }
  }

  // dtaParam.dat is the user's file, edited and never regenerated. One with a comment, odd spacing
  // and a key the program does not know, changed by another program after it was read: a run and
  // a save leave it as the other program left it; 系统参数设置 changing one key changes only that
  // value's text (another program's edit while the dialog is open stays); Save As under another
  // name in the folder changes only NetworkFile.
  void runParametersAreEditedNeverRegenerated() {
    const std::string shipped = test_files::ReadBytes(task_test::SampleFolder() / "dtaParam.dat");
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
      const std::size_t at = text.find(from);
      if (at == std::string::npos) qFatal("no %s", from.c_str());
      return text.replace(at, from.size(), to);
    };
    const std::string kept =
        "// the sample, as its user keeps it\r\n" +
        replaced(replaced(shipped, "OdInterval = 15\t\t\t// in minutes", "OdInterval   =15   # a quarter"),
                 "RandomSeed = 20240607", "MyOwnKey = 12\r\nRandomSeed = 20240607");
    // What another program changes, after the document read the file.
    const auto outsideEdit = [&](const std::string& text) { return replaced(text, "MaxSPSAIter = 100", "MaxSPSAIter = 7"); };
    struct Case {
      const char* name;
      std::function<void(CZKTDoc&, const task_test::ScratchSample&)> act;
      std::function<std::string(const std::string&)> expected;  // from the text the other program left
    };
    const Case cases[] = {
        {"a run, then a save",
         [&](CZKTDoc& doc, const task_test::ScratchSample& sample) {
           QVERIFY(doc.Dta().PrepareDtaSystem(false));
           test_files::WriteBytes(sample.File("dtaParam.dat"), outsideEdit(kept));
           doc.MarkModified(true);
           QVERIFY(doc.OnFileSave());
         },
         [](const std::string& text) { return text; }},
        {"系统参数设置 changing one key",
         [&](CZKTDoc& doc, const task_test::ScratchSample& sample) {
           QVERIFY(doc.Dta().PrepareDtaSystem(false));
           doc.RunModal = [&](QDialog& d) {
             auto* dialog = qobject_cast<CDlgSystemParams*>(&d);
             if (dialog == nullptr) qFatal("not the run-parameter dialog");
             dialog->OnInitDialog();
             dialog->findChild<QLineEdit*>(QStringLiteral("1157"))->setText(QStringLiteral("30"));
             test_files::WriteBytes(sample.File("dtaParam.dat"), outsideEdit(kept));
             dialog->accept();
             return dialog->result();
           };
           doc.OnSystemParameters();
         },
         [&](const std::string& text) { return replaced(text, "OdInterval   =15", "OdInterval   =30"); }},
        {"save as another name in its folder",
         [&](CZKTDoc& doc, const task_test::ScratchSample& sample) {
           QVERIFY(doc.Dta().PrepareDtaSystem(false));
           test_files::WriteBytes(sample.File("dtaParam.dat"), outsideEdit(kept));
           dialogs_->ReplyFileName(sample.File("variant.dat").string());
           // The folder's run parameters are the original's too: the save asks before it names the
           // variant in them, and does so only when told to.
           dialogs_->ReplyMessageBox(platform::IUserDialogs::kIdYes);
           QVERIFY(doc.OnFileSaveAs());
           const std::vector<platform::ScriptedUserDialogs::Entry> log = dialogs_->Log();
           QVERIFY(!log.empty() && log.back().text.find("dtaParam.dat") != std::string::npos);
         },
         [&](const std::string& text) {
           return replaced(text, "NetworkFile = \"sample.dat\"", "NetworkFile = \"variant.dat\"");
         }},
    };
    for (const Case& c : cases) {
      task_test::ScratchSample sample;
      test_files::WriteBytes(sample.File("dtaParam.dat"), kept);
      std::unique_ptr<CZKTDoc> doc = OpenScratch(sample, *dialogs_);
      QVERIFY2(doc, c.name);
      c.act(*doc, sample);
      QVERIFY2(test_files::ReadBytes(sample.File("dtaParam.dat")) == c.expected(outsideEdit(kept)), c.name);
      QCOMPARE(dialogs_->PendingReplies(), std::size_t{0});
    }
  }

  // A file the user made read-only (mode 0444) is not replaced by a save or by the demand sheet,
  // also when root runs the program: each names it, and the file stays as it was, mode and all.
  void readOnlyFilesAreNamedNotReplaced() {
    const auto readOnly = std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                          std::filesystem::perms::others_read;
    const struct {
      const char* file;
      void (*act)(CZKTDoc&);
    } cases[] = {
        {"flow.dat",
         [](CZKTDoc& doc) {
           // A value typed for the file: the save must write it.
           std::vector<CTimeInterval> periods;
           QVERIFY(CObservationTables::GetObservationPeriods(doc.Dta(), periods));
           doc.SetSensorObservations(0, std::vector<double>(periods.size(), 321.0), {});
           doc.MarkModified(true);
           QVERIFY(doc.OnFileSave());  // the network is saved; the file is named
         }},
        {"sample.dat",
         [](CZKTDoc& doc) {
           doc.MarkModified(true);
           QVERIFY(!doc.OnFileSave());
           QVERIFY(doc.IsModified());
         }},
        {"demand.dat",
         [](CZKTDoc& doc) {
           doc.RunModal = [](QDialog& d) {
             auto* sheet = qobject_cast<CDemandSheet*>(&d);
             if (sheet == nullptr) qFatal("not the demand sheet");
             sheet->SetActivePage(0);
             sheet->TotalPage().Grid().SetItemText(1, 2, QStringLiteral("4321"));
             sheet->accept();
             return sheet->result();
           };
           doc.OnDemandData();
         }},
    };
    for (const auto& c : cases) {
      task_test::ScratchSample sample;
      std::unique_ptr<CZKTDoc> doc = OpenScratch(sample, *dialogs_);
      QVERIFY2(doc, c.file);
      QVERIFY2(doc->Dta().PrepareDtaSystem(false), c.file);
      const std::filesystem::path file = sample.File(c.file);
      const std::string bytes = test_files::ReadBytes(file);
      std::filesystem::permissions(file, readOnly);
      const std::size_t from = dialogs_->Log().size();
      dialogs_->ReplyMessageBox(platform::IUserDialogs::kIdOk);
      c.act(*doc);
      const std::vector<std::string> said = SaidSince(*dialogs_, from);
      QVERIFY2(said.size() == 1, c.file);
      QVERIFY2(said[0].find(file.string()) != std::string::npos, said[0].c_str());
      QVERIFY2(said[0].find("没有访问权限") != std::string::npos, said[0].c_str());
      QCOMPARE(test_files::ReadBytes(file), bytes);
      QVERIFY(std::filesystem::status(file).permissions() == readOnly);
      std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
  }

  // A new network's first run writes run parameters whose outputs go to the folder "output"
  // beside it: the run check does not refuse them for landing on the observation inputs.
  void newNetworkRunsIntoItsOutputFolder() {
    test_files::TempFolder dir("docsaves-new");
    auto doc = std::make_unique<CZKTDoc>();
    platform::SetUserDialogs(dialogs_);
    task_test::ScratchSample sample;
    QVERIFY(doc->OnOpenDocument(sample.File("sample.dat").string()));
    // The sample's network as a new one of its own folder, with its observations but no dtaParam.dat.
    for (const char* name : {"flow.dat", "speed.dat", "est_lg_flow.dat", "demand.dat"})
      std::filesystem::copy(sample.File(name), dir.Root() / name);
    dialogs_->ReplyFileName(dir.Path("net.dat"));
    // No network there claims them: the save asks whose they are, and 是 makes them net.dat's; it
    // says which inputs the folder lacks.
    dialogs_->ReplyMessageBox(platform::IUserDialogs::kIdYes);
    dialogs_->ReplyMessageBox(platform::IUserDialogs::kIdOk);
    QVERIFY(doc->OnFileSaveAs());
    QCOMPARE(dialogs_->PendingReplies(), std::size_t{0});
    const session::CRunCheck check = doc->Dta().PrepareDtaSystem(false, nullptr, session::kTaskEstimationPrediction);
    QVERIFY2(check, check.message.c_str());
    const std::string params = test_files::ReadBytes(dir.Path("dtaParam.dat"));
    QVERIFY(params.find("OutputDirectory = \"output\"\r\n") != std::string::npos);
    QVERIFY(params.find("TmpDirectory = \"output\"\r\n") != std::string::npos);
    QVERIFY(params.find("InputDirectory = ") == std::string::npos);
    // The file names the network it belongs to.
    QVERIFY(params.find("NetworkFile = \"net.dat\"\r\n") != std::string::npos);
    QCOMPARE(doc->Params()->OutputDirectory, dir.Path("output"));
    QVERIFY(std::filesystem::is_directory(dir.Path("output")));

    // The run-parameter dialog on a folder without the file proposes the same folders.
    std::filesystem::remove(dir.Path("dtaParam.dat"));
    doc->RunModal = [](QDialog& d) {
      auto* dialog = qobject_cast<CDlgSystemParams*>(&d);
      if (dialog == nullptr) qFatal("not the run-parameter dialog");
      dialog->OnInitDialog();
      dialog->accept();
      return dialog->result();
    };
    doc->OnSystemParameters();
    const std::string edited = test_files::ReadBytes(dir.Path("dtaParam.dat"));
    QVERIFY(edited.find("OutputDirectory = \"output\"\r\n") != std::string::npos);
    QVERIFY(edited.find("TmpDirectory = \"output\"\r\n") != std::string::npos);
    QVERIFY(edited.find("NetworkFile = \"net.dat\"\r\n") != std::string::npos);
  }
};

CORVANE_APP_TEST(DocSaveTest);
#include "test_docsaves.moc"
