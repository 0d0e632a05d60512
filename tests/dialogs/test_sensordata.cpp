#include <QLineEdit>
#include <QtTest>

#include <cmath>
#include <string>
#include <vector>

#include "core/SimTime.h"
#include "core/TimeInterval.h"
#include "dialogs/DlgSensorData.h"
#include "dialogs/GridCtrl.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/support/QtModal.h"
#include "tests/support/QtTestRegistry.h"

using dialog_test::ClickOk;
using dialog_test::Control;

namespace {

// Four quarter hours from 07:00.
std::vector<CTimeInterval> Periods(int count = 4) {
  std::vector<CTimeInterval> periods;
  const CSimTime seven(7, 0, 0);
  for (int i = 0; i < count; ++i) periods.emplace_back(seven.value + i * 900, seven.value + (i + 1) * 900);
  return periods;
}

// Types `text` into cell (row, col) of the grid as the user does, leaving the editor open.
QLineEdit* TypeInto(CGridCtrl* grid, int row, int col, const QString& text) {
  grid->SetFocusCell(row, col);
  QTest::keyClicks(grid, text.left(1));
  auto* editor = grid->viewport()->findChild<QLineEdit*>();
  if (editor == nullptr) qFatal("no editor");
  QTest::keyClicks(editor, text.mid(1));
  return editor;
}

// Enter: the cell takes the text (through a queued call) and the editor goes.
void Commit(QLineEdit* editor) {
  QTest::keyClick(editor, Qt::Key_Return);
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

class SensorDataDialogTest : public QObject {
  Q_OBJECT
 private slots:
  // Flows 120, 130.4, 0 and 95 show as "120", "130", "0" and "95". On OK a cell cleared where
  // the period may be without a value has none, typed numbers are taken, an untouched cell keeps
  // its value exactly, and a value still being typed when OK is pressed is taken too.
  void showsAndReadsBack() {
    CDlgSensorData dialog;
    dialog.SetPeriods(Periods());
    dialog.SetSensorInfo(7, 3, "\xbb\xb7\xd0\xce\xcf\xdf\xc8\xa6");  // 环形线圈 in GBK
    dialog.SetData({120, 130.4, 0, 95}, {10, 12.345, 0, 8.5});
    dialog.SetEmptiable({true}, {});
    QStringList flows, speeds, periods, headers;
    QString ids;
    bool readOnly = false;
    WhenModal([&](QWidget* modal) {
      auto* grid = Control<CGridCtrl>(modal, "1184");
      for (int row = 1; row <= 4; ++row) {
        periods << grid->GetItemText(row, 0);
        flows << grid->GetItemText(row, 1);
        speeds << grid->GetItemText(row, 2);
      }
      for (int col = 0; col < 3; ++col) headers << grid->GetItemText(0, col);
      ids = Control<QLineEdit>(modal, "1181")->text() + "/" + Control<QLineEdit>(modal, "1183")->text() + "/" +
            Control<QLineEdit>(modal, "1182")->text();
      readOnly = Control<QLineEdit>(modal, "1181")->isReadOnly() && Control<QLineEdit>(modal, "1182")->isReadOnly() &&
                 Control<QLineEdit>(modal, "1183")->isReadOnly();
      grid->SetFocusCell(1, 1);
      QTest::keyClick(grid, Qt::Key_Delete);
      Commit(TypeInto(grid, 4, 1, QStringLiteral("96")));
      TypeInto(grid, 4, 2, QStringLiteral("9"));
      ClickOk(modal);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(flows, (QStringList{"120", "130", "0", "95"}));
    QCOMPARE(speeds, (QStringList{"10.00", "12.35", "0.00", "8.50"}));
    QCOMPARE(periods.front(), QStringLiteral("[07:00, 07:15]"));
    QCOMPARE(periods.back(), QStringLiteral("[07:45, 08:00]"));
    QCOMPARE(headers, (QStringList{"时间段", "流量(pcu)", "速度(m/s)"}));
    QCOMPARE(ids, QStringLiteral("7/3/环形线圈"));
    QVERIFY(readOnly);
    std::vector<double> outFlows, outSpeeds;
    dialog.GetData(outFlows, outSpeeds);
    QCOMPARE(outFlows.size(), std::size_t{4});
    QVERIFY(std::isnan(outFlows[0]));
    QCOMPARE(std::vector<double>(outFlows.begin() + 1, outFlows.end()), (std::vector<double>{130.4, 0, 96}));
    QCOMPARE(outSpeeds, (std::vector<double>{10, 12.345, 0, 9}));
  }

  // The keyboard starts in the cell that shows as selected, the first flow: digits typed as the
  // dialog opens go into it and Return takes them; a second Return is 确定, which keeps them.
  void typingAtOnceGoesIntoTheFirstFlow() {
    CDlgSensorData dialog;
    dialog.SetPeriods(Periods(2));
    dialog.SetSensorInfo(7, 3, "");
    dialog.SetData({120, 95}, {10, 8.5});
    QString focused;
    bool openAfterOneReturn = false;
    bool active = false;
    WhenModal([&](QWidget* modal) {
      modal->activateWindow();
      active = QTest::qWaitForWindowActive(modal);
      // As the keyboard sends them: each key to the widget that has the focus then.
      const auto press = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };
      focused = QApplication::focusWidget() != nullptr ? QApplication::focusWidget()->objectName() : QString();
      for (Qt::Key key : {Qt::Key_1, Qt::Key_5, Qt::Key_0, Qt::Key_Return}) press(key);
      QCoreApplication::sendPostedEvents();
      openAfterOneReturn = modal->isVisible();
      if (openAfterOneReturn) press(Qt::Key_Return);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY(active);
    QCOMPARE(focused, QStringLiteral("1184"));
    QVERIFY(openAfterOneReturn);
    std::vector<double> flows, speeds;
    dialog.GetData(flows, speeds);
    QCOMPARE(flows, (std::vector<double>{150, 95}));
    QCOMPARE(speeds, (std::vector<double>{10, 8.5}));
  }

  // A value cell takes only a number a run reads from the observation files as it is written
  // (0 up to the largest whole count; a flow is a whole count, a speed any such number): any
  // other text is refused where it is typed, with the column's range message under the caption of
  // the other grids' messages, once, and the cell keeps what it held; OK then leaves the dialog
  // open on it, and a second OK takes the values, as does the first once a value typed after the
  // refusal was taken. An emptied cell of a period the files hold a value for is refused too: the
  // files cannot say that it has none.
  void refusesWhatNoRunReads() {
    const struct {
      const char* typed;
      bool flowTaken;
      bool speedTaken;
    } cases[] = {
        {"abc", false, false},  {"3OO", false, false}, {"12,5", false, false}, {"-50", false, false},
        {"inf", false, false},  {"nan", false, false}, {"1e400", false, false}, {"12.5", false, true},
        {"12.7", false, true},  {"", false, false},    {"12", true, true},      {"12.0", true, true},
        {"12.5", false, true},
    };
    for (const int column : {1, 2}) {
      const std::string range = column == 1 ? "请填入一个在0和2147483647之间的整数。" : "请填入一个在0和2147483647之间的数字。";
      const QString last = column == 1 ? QStringLiteral("12") : QStringLiteral("12.5");
      CDlgSensorData dialog;
      dialog.SetPeriods(Periods(1));
      dialog.SetData({7}, {8.25});
      platform::ScriptedUserDialogs answers;
      platform::ScopedUserDialogs installed(answers);
      QStringList failures;
      WhenModal([&](QWidget* modal) {
        auto* grid = Control<CGridCtrl>(modal, "1184");
        QString shown = grid->GetItemText(1, column);
        for (const auto& c : cases) {
          const bool taken = column == 1 ? c.flowTaken : c.speedTaken;
          if (!taken) answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
          const std::size_t asked = answers.Log().size();
          grid->SetFocusCell(1, column);
          QTest::keyClick(grid, Qt::Key_1);
          auto* editor = grid->viewport()->findChild<QLineEdit*>();
          if (editor == nullptr) qFatal("no editor");
          editor->setText(QString::fromUtf8(c.typed));
          Commit(editor);
          // The first OK after a refusal leaves the dialog open; the message is told once.
          const bool ended = grid->EndEditing();
          QCoreApplication::processEvents();
          const std::vector<platform::ScriptedUserDialogs::Entry> log = answers.Log();
          if (taken) shown = QString::fromUtf8(c.typed);
          const std::string message =
              *c.typed != '\0' ? range : range + "\n检测数据文件在该时段有这个检测器的数值, 文件无法表示“没有数据”, 所以不能清空。";
          const bool told = log.size() == asked + 1 && platform::GbkToUtf8(log.back().text) == message &&
                            platform::GbkToUtf8(log.back().caption) == "提示";
          if (ended != taken || grid->GetItemText(1, column) != shown || (taken ? log.size() != asked : !told))
            failures << QStringLiteral("%1: the cell shows \"%2\"").arg(QString::fromUtf8(c.typed), grid->GetItemText(1, column));
        }
        // OK on a refused text keeps the dialog open on it; the next OK takes the values.
        answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
        Commit(TypeInto(grid, 1, column, QStringLiteral("x")));
        ClickOk(modal);
        if (!modal->isVisible()) failures << QStringLiteral("OK closed the dialog over a refused text");
        // A refusal put right by a value typed after it holds nothing up: the first OK takes it.
        answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
        Commit(TypeInto(grid, 1, column, QStringLiteral("y")));
        Commit(TypeInto(grid, 1, column, last));
        ClickOk(modal);
        if (modal->isVisible()) {
          failures << QStringLiteral("the first OK after a value put a refusal right left the dialog open");
          ClickOk(modal);
        }
      });
      QCOMPARE(dialog.exec(), int(QDialog::Accepted));
      QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
      QCOMPARE(answers.PendingReplies(), std::size_t{0});
      std::vector<double> flows, speeds;
      dialog.GetData(flows, speeds);
      QCOMPARE(column == 1 ? flows : speeds, std::vector<double>{last.toDouble()});
      QCOMPARE(column == 1 ? speeds : flows, std::vector<double>{column == 1 ? 8.25 : 7.0});
    }
  }

  // Lists shorter than the periods: no speeds shows an empty speed column and keeps none typed
  // there; no flows shows nothing at all; Cancel reads nothing.
  void shortListsAndCancel() {
    CDlgSensorData noSpeeds;
    noSpeeds.SetPeriods(Periods());
    noSpeeds.SetData({5, 6}, {});
    QString speedShown, thirdFlow;
    WhenModal([&](QWidget* modal) {
      auto* grid = Control<CGridCtrl>(modal, "1184");
      speedShown = grid->GetItemText(1, 2);
      thirdFlow = grid->GetItemText(3, 1);
      Commit(TypeInto(grid, 1, 2, QStringLiteral("33")));
      Commit(TypeInto(grid, 3, 1, QStringLiteral("44")));
      ClickOk(modal);
    });
    QCOMPARE(noSpeeds.exec(), int(QDialog::Accepted));
    QCOMPARE(speedShown, QString());
    QCOMPARE(thirdFlow, QString());
    std::vector<double> flows, speeds;
    noSpeeds.GetData(flows, speeds);
    QCOMPARE(flows, (std::vector<double>{5, 6}));
    QVERIFY(speeds.empty());

    CDlgSensorData noFlows;
    noFlows.SetPeriods(Periods(2));
    noFlows.SetData({}, {1.5, 2.5});
    WhenModal([&](QWidget* modal) {
      auto* grid = Control<CGridCtrl>(modal, "1184");
      speedShown = grid->GetItemText(1, 2);
      Commit(TypeInto(grid, 1, 1, QStringLiteral("8")));
      QTest::keyClick(modal, Qt::Key_Escape);
    });
    QCOMPARE(noFlows.exec(), int(QDialog::Rejected));
    QCOMPARE(speedShown, QString());
    noFlows.GetData(flows, speeds);
    QVERIFY(flows.empty());
    QCOMPARE(speeds, (std::vector<double>{1.5, 2.5}));
  }

  // A period without a value (NaN) shows an empty cell; left empty it stays without one, and a
  // number typed there is taken.
  void periodsWithoutValuesShowEmpty() {
    const double none = std::nan("");
    CDlgSensorData dialog;
    dialog.SetPeriods(Periods(3));
    dialog.SetData({none, 5, none}, {none, 2.5, none});
    QStringList shown;
    WhenModal([&](QWidget* modal) {
      auto* grid = Control<CGridCtrl>(modal, "1184");
      for (int row = 1; row <= 3; ++row) shown << grid->GetItemText(row, 1) << grid->GetItemText(row, 2);
      Commit(TypeInto(grid, 3, 1, QStringLiteral("7")));
      ClickOk(modal);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(shown, (QStringList{"", "", "5", "2.50", "", ""}));
    std::vector<double> flows, speeds;
    dialog.GetData(flows, speeds);
    QCOMPARE(flows.size(), std::size_t{3});
    QVERIFY(std::isnan(flows[0]));
    QCOMPARE(flows[1], 5.0);
    QCOMPARE(flows[2], 7.0);
    QVERIFY(std::isnan(speeds[0]) && std::isnan(speeds[2]));
  }

  // No periods: only the header row, and OK changes nothing.
  void noPeriods() {
    CDlgSensorData dialog;
    dialog.SetData({1}, {2});
    int rows = -1;
    CCellID focus{5, 5};
    WhenModal([&](QWidget* modal) {
      auto* grid = Control<CGridCtrl>(modal, "1184");
      rows = grid->GetRowCount();
      focus = grid->GetFocusCell();
      ClickOk(modal);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(rows, 1);
    QCOMPARE(focus, CCellID{});
    std::vector<double> flows, speeds;
    dialog.GetData(flows, speeds);
    QCOMPARE(flows, std::vector<double>{1});
    QCOMPARE(speeds, std::vector<double>{2});
  }
};

CORVANE_QT_TEST(SensorDataDialogTest);
#include "test_sensordata.moc"
