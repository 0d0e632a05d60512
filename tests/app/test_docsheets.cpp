// The document's sheets from the main window: the demand sheet over the run parameters alone or a
// run's set (stopping a running animation first), writing the demand files the runs read, the PCE
// table into the network, the run parameters into dtaParam.dat of the network's folder (and never
// beside the program for a network never saved), and the preference sheet's colours, which the
// drawing takes from the document only; and the sensor-data entry on the run inputs, which like
// the demand sheet prepares no run to show them, and what an emptied cell does in both.

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "app/NetworkView.h"
#include "app/ZKTDoc.h"
#include "network/Sensor.h"
#include "dialogs/ColorSelectorDialog.h"
#include "dialogs/DemandSheet.h"
#include "dialogs/DlgPanel.h"
#include "dialogs/HorzExtentListBox.h"
#include "dialogs/DlgProgress.h"
#include "dialogs/DlgSegDefaultAttr.h"
#include "dialogs/DlgSystemParams.h"
#include "dialogs/GradeLengthPCEPage.h"
#include "dialogs/GridCtrl.h"
#include "dialogs/MiscPreferencesDlg.h"
#include "dialogs/StartupPreferencesDlg.h"
#include "dtainput/DtaParams.h"
#include "dtainput/OdDemand.h"
#include "estimation/OdEstimator.h"
#include "network/UserDefinedSettings.h"
#include "network/draw/NetworkDrawState.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/SingletonPtr.h"
#include "platform/TextCodec.h"
#include "tests/app/AppTestRegistry.h"
#include "tests/app/TaskTestSupport.h"
#include "tests/support/NetworkBuilding.h"
#include "tests/support/QtModal.h"

using task_test::OpenSample;
using task_test::ScratchSample;
using task_test::WhenProgressEnds;

namespace {

template <typename T>
T* Control(QWidget* dialog, const char* id) {
  T* control = dialog->findChild<T*>(QString::fromLatin1(id));
  if (control == nullptr) qFatal("no control %s", id);
  return control;
}

std::string Utf8(const std::string& gbk) { return platform::GbkToUtf8(gbk); }

void ClickOk(QWidget* dialog) {
  for (QPushButton* b : dialog->findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("确定")) return b->click();
  qFatal("no OK");
}

// 需求数据's 确定 with `text` typed into cell (row, 2) of the total page.
std::function<int(QDialog&)> TypedIntoTotalPage(int row, const QString& text) {
  return [row, text](QDialog& d) {
    auto* sheet = qobject_cast<CDemandSheet*>(&d);
    sheet->SetActivePage(0);
    sheet->TotalPage().Grid().SetItemText(row, 2, text);
    sheet->accept();
    return sheet->result();
  };
}

// The historical-OD animation of the window's network, prepared and playing.
void PlayAnimation(CMainFrame& frame) {
  WhenProgressEnds(frame.Document());
  frame.Action(cmd::kAnimateHistoricalOd)->trigger();
  frame.Document().SetAnimating(true);
}

}  // namespace

class DocSheetsTest : public QObject {
  Q_OBJECT
 private slots:
  // 需求数据 before any run reads the run parameters alone (no set is prepared, no path set is
  // generated, no paths.dat written) and shows the sample's blocks; after OK what was typed is in
  // the demand.dat runs read (the log names it, nothing goes to the output folder), the next
  // estimation run reads the edited value and the next sheet shows it. The truck page was never
  // opened: its file stays as it is. A running animation pauses while the sheet is open and its set
  // stays; Cancel writes nothing.
  void demandSheetEditsTheFilesRunsRead() {
    ScratchSample sample;
    {
      // One OD interval, one iteration: the run is only there to read the demand.
      std::string params = test_files::ReadBytes(sample.File("dtaParam.dat"));
      using Line = std::pair<std::string, std::string>;
      for (const auto& [from, to] : {Line{"StopSimulation = 09:00:00", "StopSimulation = 07:15:00"},
                                     Line{"MaxEstIter = 2", "MaxEstIter = 1"}, Line{"MaxPredIter = 2", "MaxPredIter = 1"}})
        params.replace(params.find(from), from.size(), to);
      test_files::WriteBytes(sample.File("dtaParam.dat"), params);
    }
    auto frame = OpenSample(sample);
    CZKTDoc& doc = frame->Document();
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    QVERIFY(!doc.IsDtaPrepared());
    int runs = 0;
    QString shown;  // cell (0, 1) of the first block as the last sheet showed it
    const auto typeAndAccept = [&](QDialog& d, const QString& typed) {
      ++runs;
      auto* sheet = qobject_cast<CDemandSheet*>(&d);
      if (sheet == nullptr) qFatal("not the demand sheet");
      if (sheet->windowTitle() != QStringLiteral("需求数据")) qFatal("caption");
      sheet->SetActivePage(0);
      CDlgDemand& total = sheet->TotalPage();
      if (total.m_startTimes.empty()) qFatal("no blocks read");
      shown = total.Grid().GetItemText(1, 2);
      if (typed.isEmpty()) {
        sheet->reject();
      } else {
        total.Grid().SetItemText(1, 2, typed);
        sheet->accept();
      }
      return sheet->result();
    };
    doc.RunModal = [&](QDialog& d) { return typeAndAccept(d, QStringLiteral("4321")); };
    const std::string truck = test_files::ReadBytes(sample.File("truck_demand.dat"));
    frame->Action(cmd::kDemandData)->trigger();
    QCOMPARE(runs, 1);
    QCOMPARE(shown, QStringLiteral("273.00"));
    QVERIFY(!doc.IsDtaPrepared() && doc.Params() == nullptr);
    QVERIFY(!std::filesystem::exists(sample.File("paths.dat")));
    QVERIFY(!std::filesystem::exists(sample.File("output")));
    QVERIFY(test_files::ReadBytes(sample.File("demand.dat")).find("{0 1 4321}") != std::string::npos);
    QVERIFY(!std::filesystem::exists(sample.File("output/demand.dat")));
    // The truck page was never opened, and no pair was added: its file stays as it is, silently.
    QCOMPARE(test_files::ReadBytes(sample.File("truck_demand.dat")), truck);
    QVERIFY(dialogs.Log().empty());
    {
      CHorzExtentListBox& log = frame->Panel().Log();
      const QString last = log.count() > 0 ? log.item(log.count() - 1)->text() : QString();
      QVERIFY2(last.contains(QFile::decodeName(sample.File("demand.dat").c_str())), qPrintable(last));
    }

    // The estimation, as its menu runs it, reads the edited demand: pair 0 -> 1 of 07:00.
    WhenProgressEnds(doc);
    frame->Action(cmd::kRunEstimationPrediction)->trigger();
    QVERIFY2(doc.LastTaskResult().Completed(), doc.LastTaskResult().message.c_str());
    const COdDemand* demand = doc.Dta().GetOdDemand();
    QVERIFY(demand != nullptr);
    const COdDemand::TableSet* historical = demand->GetTableSet(COdDemand::kHistorical);
    QVERIFY(historical != nullptr && !historical->empty());
    const auto pair = demand->GetPairToIndex().find({0, 1});
    QVERIFY(pair != demand->GetPairToIndex().end());
    QCOMPARE(historical->begin()->second.at(static_cast<std::size_t>(pair->second)), 4321.0);

    // The next sheet shows the edit. With the animation running: it waits while the sheet is open,
    // the prepared set is kept, an OK that changed nothing writes nothing, and the animation goes
    // on.
    const std::string before = test_files::ReadBytes(sample.File("demand.dat"));
    PlayAnimation(*frame);
    QVERIFY(doc.IsAnimating());
    CDtaParams* params = doc.Params();
    doc.RunModal = [&](QDialog& d) {
      if (doc.IsAnimating()) qFatal("the animation still steps the set the sheet reads");
      return typeAndAccept(d, QString());
    };
    frame->Action(cmd::kDemandData)->trigger();
    QCOMPARE(runs, 2);
    QCOMPARE(shown, QStringLiteral("4321.00"));
    QCOMPARE(dialogs.PendingReplies(), std::size_t(0));
    QVERIFY(doc.IsAnimating());
    QVERIFY(doc.Params() == params);
    QVERIFY(doc.Simulation() != nullptr);
    QCOMPARE(test_files::ReadBytes(sample.File("demand.dat")), before);
  }

  // The sheet's OK writes only what was changed, into the files as they are on disk at that
  // moment (another program's edit made while the sheet was open stays), and every OD pair keeps
  // its position in every file the runs read by position: a pair typed into an empty cell goes
  // after the others in every block of demand.dat, and truck_demand.dat, varcov.dat and fmatrix.dat
  // follow it in the same OK, whether the truck page was opened or not. Nothing changed: nothing
  // is written. The files carry comments, odd spacing and "1.0" factors; one case lists the pairs
  // in descending order in both demand files.
  void demandSheetKeepsEveryPairInItsPlace() {
    enum class Edit { AddPair, Cell, Factor, None };
    const struct {
      const char* name;
      Edit edit;
      bool truckOpened;
      bool descending;
    } cases[] = {
        {"pair added, truck page not opened", Edit::AddPair, false, false},
        {"pair added, truck page opened", Edit::AddPair, true, false},
        {"cell changed, truck page not opened", Edit::Cell, false, false},
        {"cell changed, truck page opened", Edit::Cell, true, false},
        {"factor changed, truck page not opened", Edit::Factor, false, false},
        {"factor changed, truck page opened", Edit::Factor, true, false},
        {"unchanged, truck page not opened", Edit::None, false, false},
        {"unchanged, truck page opened", Edit::None, true, false},
        {"descending, unchanged", Edit::None, true, true},
        {"descending, cell changed", Edit::Cell, true, true},
    };
    // Before every block's closing line.
    const auto appendToBlocks = [](std::string text, const std::string& first, const std::string& rest) {
      bool isFirst = true;
      for (std::size_t at = text.find("\r\n}\r\n"); at != std::string::npos; at = text.find("\r\n}\r\n", at + 4)) {
        const std::string cell = "\r\n\t" + (isFirst ? first : rest);
        text.insert(at, cell);
        at += cell.size();
        isFirst = false;
      }
      return text;
    };
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
      const std::size_t at = text.find(from);
      if (at == std::string::npos) qFatal("no %s", from.c_str());
      return text.replace(at, from.size(), to);
    };
    // Every block's cells in the opposite order.
    const auto reversedCells = [](const std::string& text) {
      std::string out;
      std::size_t cursor = 0;
      for (std::size_t open = text.find("\r\n{\r\n"); open != std::string::npos; open = text.find("\r\n{\r\n", cursor)) {
        const std::size_t begin = open + 5;
        const std::size_t end = text.find("\r\n}\r\n", begin) + 2;
        std::vector<std::string> lines;
        for (std::size_t line = begin; line < end;) {
          const std::size_t next = text.find("\r\n", line) + 2;
          lines.push_back(text.substr(line, next - line));
          line = next;
        }
        out.append(text, cursor, begin - cursor);
        for (auto line = lines.rbegin(); line != lines.rend(); ++line) out += *line;
        cursor = end;
      }
      return out.append(text, cursor, std::string::npos);
    };
    for (const auto& c : cases) {
      ScratchSample sample;
      const auto path = [&sample](const char* name) { return sample.File(name); };
      // The sample's files as a user keeps them.
      std::string demand = test_files::ReadBytes(path("demand.dat"));
      std::string truck = test_files::ReadBytes(path("truck_demand.dat"));
      if (c.descending) {
        demand = reversedCells(demand);
        truck = reversedCells(truck);
      }
      demand = "// the sample's demand, kept by hand\r\n" + replaced(demand, "25200 0 1.0\r\n", "25200 0 1.0   # 07:00\r\n");
      demand = replaced(demand, "\t{0 2 77}", "  {0 2   77}");
      truck = "! trucks\r\n" + truck;
      const std::string variances = "1e+06  100 1e+06 100 100\r\n1e+05 1e+05 1e+05 1e+05 1e+05 1e+05\r\n";
      const std::string coefficients = "1\r\n0.8  0.8 0.8 0.8 0.8 0.8\r\n";
      test_files::WriteBytes(path("demand.dat"), demand);
      test_files::WriteBytes(path("truck_demand.dat"), truck);
      test_files::WriteBytes(path("varcov.dat"), variances);
      test_files::WriteBytes(path("fmatrix.dat"), coefficients);
      // What another program writes while the sheet is open: the last block's last cells.
      const std::string outsideDemand = replaced(demand, c.descending ? "{0 1 302}" : "{2 1 165}",
                                                 c.descending ? "{0 1 303}" : "{2 1 166}");
      const std::string outsideTruck = replaced(truck, c.descending ? "{0 1 21}" : "{2 1 8}",
                                                c.descending ? "{0 1 22}" : "{2 1 9}");

      auto frame = OpenSample(sample);
      CZKTDoc& doc = frame->Document();
      platform::ScriptedUserDialogs dialogs;  // nothing to ask
      platform::ScopedUserDialogs installed(dialogs);
      doc.RunModal = [&](QDialog& d) {
        auto* sheet = qobject_cast<CDemandSheet*>(&d);
        if (sheet == nullptr) qFatal("not the demand sheet");
        sheet->SetActivePage(0);
        CDlgDemand& total = sheet->TotalPage();
        // Rows and columns are zones 0, 1, 2 from 1.
        switch (c.edit) {
          case Edit::AddPair: total.Grid().SetItemText(2, 2, QStringLiteral("10")); break;
          case Edit::Cell: total.Grid().SetItemText(1, 2, QStringLiteral("300")); break;
          case Edit::Factor: Control<QLineEdit>(&total, "1187")->setText(QStringLiteral("2")); break;
          case Edit::None: break;
        }
        if (c.truckOpened) sheet->SetActivePage(1);
        test_files::WriteBytes(path("demand.dat"), outsideDemand);
        test_files::WriteBytes(path("truck_demand.dat"), outsideTruck);
        sheet->accept();
        return sheet->result();
      };
      // Over the set of a run, once: the sheet goes by the same files.
      const bool overASet = c.edit == Edit::AddPair && c.truckOpened;
      if (overASet) QVERIFY2(doc.PrepareDtaSystem(false), c.name);
      frame->Action(cmd::kDemandData)->trigger();
      QVERIFY2(doc.IsDtaPrepared() == overASet, c.name);
      QVERIFY2(dialogs.Log().empty(), c.name);

      std::string expectedDemand = outsideDemand;
      std::string expectedTruck = outsideTruck;
      std::string expectedVariances = variances;
      std::string expectedCoefficients = coefficients;
      switch (c.edit) {
        case Edit::AddPair:
          expectedDemand = appendToBlocks(outsideDemand, "{1 1 10}", "{1 1 0}");
          expectedTruck = appendToBlocks(outsideTruck, "{1 1 0}", "{1 1 0}");
          expectedVariances = replaced(variances, "1e+05\r\n", "1e+05 1\r\n");
          expectedCoefficients = replaced(coefficients, "0.8\r\n", "0.8 0\r\n");
          break;
        case Edit::Cell: expectedDemand = replaced(outsideDemand, "{0 1 273}", "{0 1 300}"); break;
        case Edit::Factor: expectedDemand = replaced(outsideDemand, "25200 0 1.0 ", "25200 0 2.00 "); break;
        case Edit::None: break;
      }
      QVERIFY2(test_files::ReadBytes(path("demand.dat")) == expectedDemand, c.name);
      QVERIFY2(test_files::ReadBytes(path("truck_demand.dat")) == expectedTruck, c.name);
      QVERIFY2(test_files::ReadBytes(path("varcov.dat")) == expectedVariances, c.name);
      QVERIFY2(test_files::ReadBytes(path("fmatrix.dat")) == expectedCoefficients, c.name);
      // The sheet leaves the set's pair index and tables together: what the OD desire lines draw.
      if (overASet) {
        const COdDemand* shown = doc.Dta().GetOdDemand();
        QVERIFY2(shown->GetOdPairCount() == 6 && shown->GetIndexToPair().size() == 6, c.name);
      }
      if (c.edit != Edit::AddPair || c.truckOpened) continue;

      // What the next run reads: each pair its own trucks, variance and coefficient; the new pair
      // none, 1 and 0.
      QVERIFY(doc.PrepareDtaSystem(false));
      COdDemand& run = *doc.Dta().GetOdDemand();
      CSimTime seven;
      seven.SetSecondsOfDay(25200);
      const CTimeInterval first(seven.value, seven.value + 900);
      const COdDemand::Table& trucks = *run.GetTruckTable(first);
      const COdDemand::Table& base = *run.GetBaseTable(first);
      const COdEstimator& estimator = *doc.Dta().GetOdEstimator();
      const struct {
        std::pair<int, int> pair;
        double trucks, demand, variance, coefficient;
      } reads[] = {{{1, 2}, 3, 52, 1e5, 0.8}, {{2, 0}, 4, 83, 1e5, 0.8}, {{2, 1}, 7, 149, 1e5, 0.8}, {{1, 1}, 0, 10, 1, 0}};
      QCOMPARE(run.GetOdPairCount(), 7u);
      for (const auto& r : reads) {
        const int i = run.GetOdPairIndex(r.pair.first, r.pair.second);
        QCOMPARE(trucks.at(static_cast<std::size_t>(i)), r.trucks);
        QCOMPARE(base.at(static_cast<std::size_t>(i)), r.demand);
        QCOMPARE(estimator.GetOdDeviations().GetEntry(i, i), std::sqrt(r.variance));
        QCOMPARE(estimator.GetTransitionMatrix().Get(0, i), r.coefficient);
      }
    }
  }

  // A file that cannot follow an added pair: 确定 writes nothing at all, and one message names the
  // file, its line and what to do; the animation goes on.
  void demandSheetWritesNothingWhenAFileCannotFollow() {
    ScratchSample sample;
    const std::string coefficients = "1\r\n0.8 0.8 0.8 0.8 0.8\r\n";  // one short
    test_files::WriteBytes(sample.File("fmatrix.dat"), coefficients);
    std::map<std::string, std::string> before;
    for (const char* name : {"demand.dat", "truck_demand.dat", "varcov.dat", "fmatrix.dat"})
      before[name] = test_files::ReadBytes(sample.File(name));
    auto frame = OpenSample(sample);
    CZKTDoc& doc = frame->Document();
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    doc.RunModal = TypedIntoTotalPage(2, QStringLiteral("10"));
    PlayAnimation(*frame);
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    frame->Action(cmd::kDemandData)->trigger();
    QCOMPARE(dialogs.PendingReplies(), std::size_t(0));
    QVERIFY(doc.IsAnimating());
    for (const auto& [name, bytes] : before) QVERIFY2(test_files::ReadBytes(sample.File(name.c_str())) == bytes, name.c_str());
    QCOMPARE(dialogs.Log().size(), std::size_t(1));
    const std::string said = Utf8(dialogs.Log().front().text);
    QVERIFY2(said.find(sample.File("fmatrix.dat").string() + " 第 2 行") != std::string::npos, said.c_str());
    QVERIFY2(said.find("请") != std::string::npos, said.c_str());
    QCOMPARE(Utf8(dialogs.Log().front().caption), std::string("提示"));
    QVERIFY(doc.Simulation() != nullptr);
  }

  // The sample as shipped: an OK that changed nothing leaves demand.dat byte for byte ("1.0"
  // factors stay), with both pages opened.
  void unchangedDemandSheetLeavesTheSampleAsShipped() {
    ScratchSample sample;
    auto frame = OpenSample(sample);
    CZKTDoc& doc = frame->Document();
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    doc.RunModal = [&](QDialog& d) {
      auto* sheet = qobject_cast<CDemandSheet*>(&d);
      sheet->SetActivePage(1);
      sheet->SetActivePage(0);
      sheet->accept();
      return sheet->result();
    };
    frame->Action(cmd::kDemandData)->trigger();
    for (const char* name : {"demand.dat", "truck_demand.dat"})
      QVERIFY2(test_files::ReadBytes(sample.File(name)) == test_files::ReadBytes(task_test::SampleFolder() / name), name);
    QVERIFY(dialogs.Log().empty());
  }

  // Delete on a value, then 确定, in the grids of the run inputs. 需求数据's 273.00 (pair 0 -> 1 at
  // 07:00) is no demand: demand.dat holds 0 for the pair where it stood, and the next sheet shows
  // 0.00. 检测数据录入's 301 (sensor 1 at 07:15), which flow.dat holds, is refused with the range
  // message and why: the title stays clean and the entry shows 301 again. A flow typed for a
  // period flow.dat holds none for goes with Delete: the period has no observation again.
  void anEmptiedCellTakesEffectOrIsRefused() {
    ScratchSample sample;
    {
      // Sensor 4 has no flow at 07:15.
      std::string flows = test_files::ReadBytes(sample.File("flow.dat"));
      const std::string value = "\t4\t1\t219\r\n";
      flows.erase(flows.find(value), value.size());
      test_files::WriteBytes(sample.File("flow.dat"), flows);
    }
    auto frame = OpenSample(sample);
    CZKTDoc& doc = frame->Document();
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    const auto pressDelete = [](CGridCtrl& grid, int row, int col) {
      grid.SetFocusCell(row, col);
      QTest::keyClick(&grid, Qt::Key_Delete);
    };

    // 需求数据.
    QString shown;
    bool emptied = false;
    doc.RunModal = [&](QDialog& d) {
      auto* sheet = qobject_cast<CDemandSheet*>(&d);
      if (sheet == nullptr) qFatal("not the demand sheet");
      sheet->SetActivePage(0);
      CGridCtrl& grid = sheet->TotalPage().Grid();
      shown = grid.GetItemText(1, 2);
      if (emptied) {
        sheet->reject();
      } else {
        pressDelete(grid, 1, 2);
        emptied = grid.GetItemText(1, 2).isEmpty();
        sheet->accept();
      }
      return sheet->result();
    };
    frame->Action(cmd::kDemandData)->trigger();
    QCOMPARE(shown, QStringLiteral("273.00"));
    QVERIFY(emptied);
    const std::string demand = test_files::ReadBytes(sample.File("demand.dat"));
    QVERIFY(demand.find("\t{0 1 0}\r\n") != std::string::npos && demand.find("{0 1 273}") == std::string::npos);
    frame->Action(cmd::kDemandData)->trigger();
    QCOMPARE(shown, QStringLiteral("0.00"));
    QVERIFY(dialogs.Log().empty());
    doc.RunModal = nullptr;

    // 检测数据录入: `act` on the grid of the sensor's entry, then OK; what the period of 07:15 showed.
    const auto enter = [&](int sensor, const std::function<void(CGridCtrl&)>& act) {
      doc.SelectedSensor = &test_net::Writable(*doc.Network().FindSensor(sensor));
      QString quarter = QStringLiteral("not shown");
      WhenModal([&](QWidget* dialog) {
        auto* grid = dialog->findChild<CGridCtrl*>();
        quarter = grid->GetItemText(2, 1);
        act(*grid);
        ClickOk(dialog);
      });
      frame->View().OnEnterSensorData();
      return quarter;
    };
    QVERIFY(!doc.IsModified());
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    QString kept;
    QCOMPARE(enter(1, [&](CGridCtrl& grid) {
               pressDelete(grid, 2, 1);
               kept = grid.GetItemText(2, 1);
             }),
             QStringLiteral("301"));
    QCOMPARE(kept, QStringLiteral("301"));
    QCOMPARE(dialogs.PendingReplies(), std::size_t(0));
    QCOMPARE(Utf8(dialogs.Log().back().text),
             std::string("请填入一个在0和2147483647之间的整数。\n检测数据文件在该时段有这个检测器的数值, 文件无法表示“没有数据”, 所以不能清空。"));
    QVERIFY(!doc.IsModified());
    QCOMPARE(enter(1, [](CGridCtrl&) {}), QStringLiteral("301"));

    QCOMPARE(enter(4, [](CGridCtrl& grid) { grid.SetItemText(2, 1, QStringLiteral("50")); }), QString());
    QVERIFY(doc.IsModified());
    QCOMPARE(enter(4, [&](CGridCtrl& grid) { pressDelete(grid, 2, 1); }), QStringLiteral("50"));
    QCOMPARE(enter(4, [](CGridCtrl&) {}), QString());
    std::vector<double> flows, speeds;
    doc.GetSensorObservations(4, flows, speeds);
    QVERIFY(flows.size() == 8 && std::isnan(flows[1]) && flows[0] == 181.0);
    QCOMPARE(dialogs.Log().size(), std::size_t(1));
    QVERIFY(!doc.IsDtaPrepared());
  }

  // 检测数据录入 on a network no run has loaded, cancelled: the network's folder stays as it was,
  // file for file and byte for byte (no paths.dat, no run folder, no dtaParam.dat where there was
  // none), and no set is prepared; yet the entry showed the run's periods and the files' values.
  void cancelledSensorDataEntryWritesNothing() {
    for (const bool withParameters : {true, false}) {
      ScratchSample sample;
      if (!withParameters) std::filesystem::remove(sample.File("dtaParam.dat"));
      const auto contents = [&sample] {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(sample.folder.Root()))
          files[e.path().string()] = e.is_regular_file() ? test_files::ReadBytes(e.path()) : std::string("folder");
        return files;
      };
      auto frame = OpenSample(sample);
      CZKTDoc& doc = frame->Document();
      platform::ScriptedUserDialogs dialogs;  // nothing to ask
      platform::ScopedUserDialogs installed(dialogs);
      const std::map<std::string, std::string> before = contents();
      doc.SelectedSensor = &test_net::Writable(*doc.Network().FindSensor(1));
      int rows = 0;
      QString first;
      WhenModal([&](QWidget* dialog) {
        auto* grid = dialog->findChild<CGridCtrl*>();
        rows = grid->GetRowCount() - 1;
        first = grid->GetItemText(1, 1);
        grid->SetItemText(1, 1, QStringLiteral("7"));
        qobject_cast<QDialog*>(dialog)->reject();
      });
      frame->View().OnEnterSensorData();
      QVERIFY(rows > 0);
      QCOMPARE(first, QStringLiteral("225"));
      QVERIFY(contents() == before);
      QVERIFY(!std::filesystem::exists(sample.File("paths.dat")));
      QVERIFY(!doc.IsDtaPrepared() && doc.Params() == nullptr && !doc.IsModified());
      QVERIFY(dialogs.Log().empty());
    }
  }

  // A changed 需求数据 确定 during an animation ends it, and the status bar, where the user looks,
  // says both: where the demand went and that the animation ended; the log has both lines.
  void demandOkDuringAnAnimationSaysBothInTheStatusBar() {
    ScratchSample sample;
    auto frame = OpenSample(sample);
    CZKTDoc& doc = frame->Document();
    platform::ScriptedUserDialogs dialogs;  // nothing to ask
    platform::ScopedUserDialogs installed(dialogs);
    PlayAnimation(*frame);
    doc.RunModal = TypedIntoTotalPage(1, QStringLiteral("300"));
    frame->Action(cmd::kDemandData)->trigger();
    QVERIFY(!doc.IsAnimating() && doc.Simulation() == nullptr);
    const QString status = frame->StatusPane(0)->text();
    QVERIFY2(status.contains(QStringLiteral("需求数据已保存到")) && status.contains(QStringLiteral("动画已结束")),
             qPrintable(status));
    CHorzExtentListBox& log = frame->Panel().Log();
    QStringList lines;
    for (int i = 0; i < log.count(); ++i) lines << log.item(i)->text();
    QVERIFY2(lines.filter(QStringLiteral("动画已结束")).size() == 1 && lines.filter(QStringLiteral("需求数据已保存到")).size() == 1,
             qPrintable(lines.join(QStringLiteral(" | "))));
  }

  // PCE系数设定: OK replaces the network's tables and break points and marks the document; Cancel
  // changes nothing.
  void pceSheetReplacesTheNetworksTables() {
    ScratchSample sample;
    auto frame = OpenSample(sample);
    CZKTDoc& doc = frame->Document();
    platform::ScriptedUserDialogs dialogs;  // nothing to ask
    platform::ScopedUserDialogs installed(dialogs);
    const CGradeLengthPceTable original = doc.Network().GetGradeLengthPceTable();
    QVERIFY(original.size() >= 2);
    bool accept = false;
    doc.RunModal = [&](QDialog& d) {
      auto* sheet = qobject_cast<CPropertySheet*>(&d);
      if (sheet == nullptr || sheet->windowTitle() != QStringLiteral("PCE系数设定")) qFatal("not the PCE sheet");
      sheet->SetActivePage(0);
      auto* page = static_cast<CGradeLengthPCEPage*>(sheet->GetPage(0));
      // The first grade's table goes.
      page->OnDeleteTable();
      if (accept) sheet->accept(); else sheet->reject();
      return sheet->result();
    };
    frame->Action(cmd::kPceFactors)->trigger();
    QCOMPARE(doc.Network().GetGradeLengthPceTable(), original);
    QVERIFY(!doc.IsModified());

    accept = true;
    frame->Action(cmd::kPceFactors)->trigger();
    CGradeLengthPceTable expected = original;
    expected.erase(expected.begin());
    QCOMPARE(doc.Network().GetGradeLengthPceTable(), expected);
    QVERIFY(doc.IsModified());
  }

  // 系统参数设置 shows dtaParam.dat of the network's folder, OK writes it there, and the DTA set
  // is gone afterwards (the next run reads the file again).
  void systemParametersWriteTheNetworksFileAndReleaseTheSet() {
    ScratchSample sample;
    auto frame = OpenSample(sample);
    CZKTDoc& doc = frame->Document();
    platform::ScriptedUserDialogs dialogs;  // nothing to ask
    platform::ScopedUserDialogs installed(dialogs);
    doc.RunModal = [&](QDialog& d) {
      auto* dialog = qobject_cast<CDlgSystemParams*>(&d);
      if (dialog == nullptr) qFatal("not the run-parameter dialog");
      dialog->OnInitDialog();
      if (dialog->m_nOdInterval != 15) qFatal("the sample's OD interval is not shown");
      Control<QLineEdit>(dialog, "1157")->setText(QStringLiteral("30"));
      dialog->accept();
      return dialog->result();
    };
    frame->Action(cmd::kSystemParameters)->trigger();
    QVERIFY(test_files::ReadBytes(sample.File("dtaParam.dat")).find("OdInterval = 30") != std::string::npos);
    QVERIFY(doc.Params() == nullptr);
  }

  // With the DTA set of a run still there, 系统参数设置 shows the folders dtaParam.dat gives (the
  // sample's runs write into its folder "output"), and OK keeps them as the file wrote them: the
  // next run still has an output folder of its own.
  void systemParametersKeepTheFoldersOfTheFileAfterARun() {
    ScratchSample sample;
    auto frame = OpenSample(sample);
    CZKTDoc& doc = frame->Document();
    QVERIFY(doc.PrepareDtaSystem(false).ok);
    QVERIFY(doc.Params() != nullptr);
    platform::ScriptedUserDialogs dialogs;  // nothing to ask
    platform::ScopedUserDialogs installed(dialogs);
    std::string shown;
    doc.RunModal = [&](QDialog& d) {
      auto* dialog = qobject_cast<CDlgSystemParams*>(&d);
      if (dialog == nullptr) qFatal("not the run-parameter dialog");
      dialog->OnInitDialog();
      shown = dialog->m_strOutputDirectory;
      dialog->accept();
      return dialog->result();
    };
    frame->Action(cmd::kSystemParameters)->trigger();
    QCOMPARE(std::filesystem::path(shown), sample.File("output"));
    const std::string written = test_files::ReadBytes(sample.File("dtaParam.dat"));
    QVERIFY(written.find("OutputDirectory = \"output\"\r\n") != std::string::npos);
    QVERIFY(written.find("TmpDirectory = \"output\"\r\n") != std::string::npos);
  }

  // An input folder with a Chinese name, on the disk as the file system names it (UTF-8) and given
  // in GBK in dtaParam.dat as the file's other texts: a run reads its inputs there, 系统参数设置
  // shows it by its name, and OK with nothing changed writes nothing, so that the next run still
  // finds the folder.
  void systemParametersKeepAnInputFolderNamedInGbk() {
    ScratchSample sample;
    const std::string gbkName = platform::Utf8ToGbk("输入");
    const std::filesystem::path inputs = sample.folder.Root() / "输入";
    std::filesystem::create_directory(inputs);
    for (const auto& e : std::filesystem::directory_iterator(sample.folder.Root()))
      if (e.is_regular_file() && e.path().filename() != "sample.dat" && e.path().filename() != "dtaParam.dat")
        std::filesystem::copy(e.path(), inputs / e.path().filename());
    std::string params = test_files::ReadBytes(sample.File("dtaParam.dat"));
    params.insert(params.find("OutputDirectory"), "InputDirectory = \"" + gbkName + "\"\r\n");
    test_files::WriteBytes(sample.File("dtaParam.dat"), params);
    auto frame = OpenSample(sample);
    CZKTDoc& doc = frame->Document();
    QVERIFY(doc.PrepareDtaSystem(false).ok);
    QCOMPARE(std::filesystem::path(doc.Params()->InputDirectory), inputs);
    platform::ScriptedUserDialogs dialogs;  // nothing to ask
    platform::ScopedUserDialogs installed(dialogs);
    QString shown;
    doc.RunModal = [&](QDialog& d) {
      auto* dialog = qobject_cast<CDlgSystemParams*>(&d);
      if (dialog == nullptr) qFatal("not the run-parameter dialog");
      dialog->OnInitDialog();
      shown = Control<QLineEdit>(dialog, "1150")->text();
      dialog->accept();
      return dialog->result();
    };
    frame->Action(cmd::kSystemParameters)->trigger();
    QVERIFY(test_files::ReadBytes(sample.File("dtaParam.dat")) == params);
    QVERIFY2(shown.endsWith(QStringLiteral("/输入")), qPrintable(shown));
    QVERIFY(!doc.IsModified());
    QVERIFY(doc.PrepareDtaSystem(false).ok);
    QCOMPARE(std::filesystem::path(doc.Params()->InputDirectory), inputs);
    QCOMPARE(dialogs.Log().size(), std::size_t(0));
  }

  // An earlier version made "杈撳嚭" from the UTF-8 "输出" it had written into dtaParam.dat, and "输出"
  // keeps the outputs of the runs before it. The open asks which folder the name stands for, naming
  // both (是, the default, the GBK one the runs took so far); 否 writes the name back in GBK, which
  // names "输出" alone from then on. 系统参数设置 then asks nothing and shows the folder taken (and,
  // for a name that still reads two ways, both). A folder made after the open is asked about by
  // 系统参数设置 (or the next run) instead, once.
  void aFolderNameNamingTwoFoldersIsTheOneTheUserSays() {
    using Dialogs = platform::IUserDialogs;
    const struct {
      const char* name;
      bool bothAtTheOpen;
      int answer;
      const char* taken;
    } rows[] = {
        {"asked at the open, 是", true, Dialogs::kIdYes, "杈撳嚭"},
        {"asked at the open, 否", true, Dialogs::kIdNo, "输出"},
        {"asked in 系统参数设置, 否", false, Dialogs::kIdNo, "输出"},
    };
    for (const auto& row : rows) {
      ScratchSample sample;
      const std::filesystem::path p = sample.folder.Root();
      std::string params = test_files::ReadBytes(sample.File("dtaParam.dat"));
      for (const char* key : {"OutputDirectory", "TmpDirectory"}) {
        const std::string line = std::string(key) + " = \"output\"";
        params.replace(params.find(line), line.size(), std::string(key) + " = \"输出\"");
      }
      test_files::WriteBytes(sample.File("dtaParam.dat"), params);
      std::filesystem::create_directory(p / "输出");
      if (row.bothAtTheOpen) std::filesystem::create_directory(p / "杈撳嚭");
      auto frame = std::make_unique<CMainFrame>();
      CZKTDoc& doc = frame->Document();
      // After the window, which installs its own.
      platform::ScriptedUserDialogs dialogs;
      platform::ScopedUserDialogs installed(dialogs);
      if (row.bothAtTheOpen) dialogs.ReplyMessageBox(row.answer);
      QVERIFY(frame->OpenDocument(sample.NetworkPath()));
      QVERIFY2(dialogs.Log().size() == (row.bothAtTheOpen ? 1u : 0u), row.name);
      if (!row.bothAtTheOpen) {
        std::filesystem::create_directory(p / "杈撳嚭");
        dialogs.ReplyMessageBox(row.answer);
      }
      std::string shown;
      QString note;
      doc.RunModal = [&](QDialog& d) {
        auto* dialog = qobject_cast<CDlgSystemParams*>(&d);
        if (dialog == nullptr) qFatal("not the run-parameter dialog");
        dialog->OnInitDialog();
        shown = dialog->m_strOutputDirectory;
        note = Control<QLabel>(dialog, "readings")->text();
        return int(QDialog::Rejected);
      };
      frame->Action(cmd::kSystemParameters)->trigger();
      QVERIFY2(dialogs.Log().size() == 1 && dialogs.PendingReplies() == 0, row.name);
      const std::string question = Utf8(dialogs.Log()[0].text);
      for (const std::string& named : {"按 GBK 读: " + (p / "杈撳嚭").string() + "  (到目前为止运行用的是它)\n",
                                       "按 UTF-8 读: " + (p / "输出").string() + "\n"})
        QVERIFY2(question.find(named) != std::string::npos, question.c_str());
      QCOMPARE(std::filesystem::path(shown), p / row.taken);
      const bool written = row.answer == Dialogs::kIdNo;
      QCOMPARE(note.toStdString(), written ? std::string()
                                           : "输出目录和临时目录 (OutputDirectory, TmpDirectory): dtaParam.dat 中的名字有两种读法, "
                                             "两个文件夹都存在, 用的是按 GBK 读的 " + (p / "杈撳嚭").string() +
                                                 ", 不是按 UTF-8 读的 " + (p / "输出").string() + "; 另一个文件夹保持原样。");
      const std::string now = test_files::ReadBytes(sample.File("dtaParam.dat"));
      QVERIFY2((now.find("OutputDirectory = \"" + platform::Utf8ToGbk("输出") + "\"") != std::string::npos) == written, row.name);
      QVERIFY2((now == params) != written, row.name);
      // The next run takes the folder without a word more.
      QVERIFY(doc.PrepareDtaSystem(false).ok);
      QCOMPARE(std::filesystem::path(doc.Params()->OutputDirectory), p / row.taken);
      QCOMPARE(dialogs.Log().size(), std::size_t(1));
    }
  }

  // A hand-drawn network never saved: Cancel opens nothing; No opens the dialog, which wants an
  // input folder before OK and writes there; Yes saves the network first and writes beside it.
  // Nothing is ever written into the program's own folder.
  void aNetworkNeverSavedAsksForAFolder() {
    CMainFrame frame;
    CZKTDoc& doc = frame.Document();
    doc.AddNodeAt({0, 0}, 0);
    doc.AddNodeAt({100, 0}, 0);
    const std::string besideProgram = CDtaParams().GetParamFilePath();
    const bool therebefore = std::filesystem::exists(besideProgram);
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    test_files::TempFolder chosen("params-folder");
    int runs = 0;
    doc.RunModal = [&](QDialog& d) {
      ++runs;
      auto* dialog = static_cast<CDlgSystemParams*>(&d);
      dialog->OnInitDialog();
      if (runs == 1) {
        if (!dialog->m_strInputDirectory.empty()) qFatal("an input folder without a saved network");
        dialog->accept();  // refused: no input folder
        if (dialog->result() == QDialog::Accepted) qFatal("OK without an input folder");
        dialogs.ReplyFolder(chosen.Root().string());
        dialog->OnBrowseInputFolder();
      }
      dialog->accept();
      return dialog->result();
    };

    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdCancel);
    frame.Action(cmd::kSystemParameters)->trigger();
    QCOMPARE(runs, 0);

    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdNo);
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);  // "数据文件输入路径为空!"
    frame.Action(cmd::kSystemParameters)->trigger();
    QCOMPARE(runs, 1);
    QVERIFY(std::filesystem::exists(chosen.Root() / "dtaParam.dat"));

    test_files::TempFolder saved("params-saved");
    const std::string network = (saved.Root() / "drawn.dat").string();
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdYes);
    dialogs.ReplyFileName(network);
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);  // the two nodes without links went
    frame.Action(cmd::kSystemParameters)->trigger();
    QCOMPARE(runs, 2);
    QCOMPARE(doc.NetworkPath(), network);
    QVERIFY(std::filesystem::exists(saved.Root() / "dtaParam.dat"));
    QCOMPARE(std::filesystem::exists(besideProgram), therebefore);
    QCOMPARE(dialogs.PendingReplies(), std::size_t(0));
    const auto log = dialogs.Log();
    QCOMPARE(Utf8(log.at(2).text), std::string("数据文件输入路径为空!"));
  }

  // 自定义: the colours become the document's and the drawing shows them at once, the registry's
  // stay; the start-up options go into the settings; the first record's type becomes the road
  // class of new links. Cancel changes nothing.
  void customizeSheetChangesTheDocumentsColours() {
    ScratchSample sample;
    auto frame = OpenSample(sample);
    CZKTDoc& doc = frame->Document();
    platform::ScriptedUserDialogs dialogs;  // nothing to ask
    platform::ScopedUserDialogs installed(dialogs);
    UserDefinedSettings& settings = SingletonPtr<UserDefinedSettings>::Instance();
    const COLORREF registryArterial = settings.DefaultArterialColor.value;
    const int showGrid = settings.ShowGrid.value;
    const COLORREF chosen = MakeRgb(12, 34, 56);
    bool accept = false;
    doc.RunModal = [&](QDialog& d) {
      auto* sheet = qobject_cast<CPropertySheet*>(&d);
      if (sheet == nullptr || sheet->windowTitle() != QStringLiteral("自定义") || sheet->GetPageCount() != 4)
        qFatal("not the preference sheet");
      sheet->SetActivePage(0);
      auto* colours = static_cast<CColorSelectorDialog*>(sheet->GetPage(0));
      colours->chooseColor = [&](COLORREF) -> std::optional<COLORREF> { return chosen; };
      colours->OnArterialColor();
      sheet->SetActivePage(1);
      Control<QComboBox>(sheet->GetPage(1), "1024")->setCurrentIndex(6);
      sheet->SetActivePage(3);
      auto* startup = static_cast<CStartupPreferencesDlg*>(sheet->GetPage(3));
      startup->m_bShowGrid = showGrid != 0 ? 0 : 1;
      startup->UpdateData(false);
      if (accept) sheet->accept(); else sheet->reject();
      return sheet->result();
    };
    frame->Action(cmd::kCustomize)->trigger();
    QCOMPARE(doc.ArterialColour, registryArterial);
    QCOMPARE(settings.ShowGrid.value, showGrid);

    accept = true;
    frame->Action(cmd::kCustomize)->trigger();
    QCOMPARE(doc.ArterialColour, chosen);
    QCOMPARE(settings.DefaultArterialColor.value, registryArterial);
    QCOMPARE(settings.ShowGrid.value, showGrid != 0 ? 0 : 1);
    QCOMPARE(doc.SegmentDefaults[0].type, 7);
    QCOMPARE(frame->DefaultLinkTypeBox().currentIndex(), 6);
    QCOMPARE(doc.DefaultLinkType, 6);
    // The next picture draws arterials (road class 5) in the document's colour.
    frame->View().OnUpdate();
    const network_draw::PlainDisplay* plain = frame->View().DrawState().Plain();
    QVERIFY(plain != nullptr);
    QCOMPARE(plain->ColourOf(5), chosen);
    settings.ShowGrid.value = showGrid;
  }
};

CORVANE_APP_TEST(DocSheetsTest);
#include "test_docsheets.moc"
