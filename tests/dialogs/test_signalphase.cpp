#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QtTest>

#include <functional>
#include <optional>
#include <vector>

#include "dialogs/DlgSignalPhase.h"
#include "dialogs/GridCtrl.h"
#include "platform/ScriptedUserDialogs.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/support/QtModal.h"
#include "tests/support/QtTestRegistry.h"

using dialog_test::ClickButton;
using dialog_test::ClickOk;
using dialog_test::Control;
using Report = ISignalPhaseOwner::Report;

namespace {

// Keeps what the dialog reports; `onReport` lets a test act as the view would.
class FakeOwner : public ISignalPhaseOwner {
 public:
  void OnPhaseDialogDone(Report report) override {
    reports.push_back(report);
    if (onReport) onReport(report);
  }
  void OnSelectIndex(int phase) override { phases.push_back(phase); }

  std::vector<Report> reports;
  std::vector<int> phases;
  std::function<void(Report)> onReport;
};

QStringList Entries(const QComboBox* combo) {
  QStringList out;
  for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
  return out;
}

// Adds a start through the add button's time dialog.
void AddPlan(CDlgSignalPhase& dialog, QTime time) {
  WhenModal([time](QWidget* modal) {
    Control<QTimeEdit>(modal, "1110")->setTime(time);
    ClickOk(modal);
  });
  dialog.OnAddPlan();
}

constexpr int kHour = 3600;

}  // namespace

class SignalPhaseDialogTest : public QObject {
  Q_OBJECT
 private slots:
  // The grid as the dialog sets it up, the first phase current and told.
  void setUp() {
    QWidget parent;
    parent.move(10, 10);
    FakeOwner owner;
    CDlgSignalPhase dialog(&owner, &parent);
    QVERIFY(dialog.Create());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("相位参数设置"));
    const CGridCtrl& grid = dialog.Grid();
    QCOMPARE(grid.GetRowCount(), 7);
    QCOMPARE(grid.GetColumnCount(), 17);
    QCOMPARE(grid.GetFixedRowCount(), 1);
    QCOMPARE(grid.GetFixedColumnCount(), 1);
    QVERIFY(grid.IsEditable());
    QCOMPARE(grid.GetItemText(0, 1), QStringLiteral("相位1"));
    QCOMPARE(grid.GetItemText(0, 16), QStringLiteral("相位16"));
    QCOMPARE(grid.GetItemText(1, 0), QStringLiteral("相位差(s)"));
    QCOMPARE(grid.GetItemText(6, 0), QStringLiteral("单位绿灯扩展时间(s)"));
    QCOMPARE(grid.GetColumnWidth(0), 130);
    QCOMPARE(grid.GetColumnWidth(16), 62);
    QCOMPARE(grid.GetRowHeight(0), 24);
    QCOMPARE(grid.GetRowHeight(6), 24);
    QCOMPARE(grid.GetItemFormat(3, 7), grid_format::kCentred);
    QCOMPARE(grid.GetFocusCell(), (CCellID{1, 1}));
    QCOMPARE(owner.phases, std::vector<int>{1});
    QVERIFY(owner.reports.empty());
  }

  // Adding 07:30 to a plan at 08:00 lists 07:30:00 first and selects it, while the list keeps the
  // order of adding; a start already listed and a cancelled dialog add nothing.
  void addingStartTimes() {
    FakeOwner owner;
    CDlgSignalPhase dialog(&owner);
    dialog.Create();
    dialog.SetPlanStartTimes({8 * kHour});
    auto* combo = Control<QComboBox>(&dialog, "1119");
    QCOMPARE(combo->currentText(), QStringLiteral("08:00:00"));

    AddPlan(dialog, QTime(7, 30, 0));
    QCOMPARE(Entries(combo), (QStringList{"07:30:00", "08:00:00"}));
    QCOMPARE(combo->currentText(), QStringLiteral("07:30:00"));
    QCOMPARE(dialog.GetSelectedPlanStart(), std::optional<int>(7 * kHour + 1800));
    std::vector<int> starts;
    dialog.GetPlanStartTimes(starts);
    QCOMPARE(starts, (std::vector<int>{8 * kHour, 7 * kHour + 1800}));
    QCOMPARE(owner.reports, std::vector<Report>{Report::PlanChanged});

    AddPlan(dialog, QTime(8, 0, 0));
    WhenModal([](QWidget* modal) {
      Control<QTimeEdit>(modal, "1110")->setTime(QTime(9, 0, 0));
      QTest::keyClick(modal, Qt::Key_Escape);
    });
    dialog.OnAddPlan();
    dialog.GetPlanStartTimes(starts);
    QCOMPARE(starts.size(), size_t(2));
    QCOMPARE(combo->count(), 2);
    QCOMPARE(owner.reports.size(), size_t(1));

    // A start beyond the day keeps its value though it is listed by its clock time.
    dialog.SetPlanStartTimes({25 * kHour});
    QCOMPARE(combo->currentText(), QStringLiteral("01:00:00"));
    QCOMPARE(dialog.GetSelectedPlanStart(), std::optional<int>(25 * kHour));
  }

  // Deleting the third of five selects the new third, deleting the last entry selects the first;
  // deleting the only one empties the list with no report and no plan selected.
  void deletingStartTimes() {
    FakeOwner owner;
    CDlgSignalPhase dialog(&owner);
    dialog.Create();
    dialog.SetPlanStartTimes({9 * kHour, 6 * kHour, 8 * kHour, 7 * kHour, 10 * kHour});
    auto* combo = Control<QComboBox>(&dialog, "1119");
    combo->setCurrentIndex(2);
    ClickButton(&dialog, QStringLiteral("删除"));
    QCOMPARE(Entries(combo), (QStringList{"06:00:00", "07:00:00", "09:00:00", "10:00:00"}));
    QCOMPARE(combo->currentIndex(), 2);
    QCOMPARE(dialog.GetSelectedPlanStart(), std::optional<int>(9 * kHour));
    std::vector<int> starts;
    dialog.GetPlanStartTimes(starts);
    QCOMPARE(starts, (std::vector<int>{9 * kHour, 6 * kHour, 7 * kHour, 10 * kHour}));

    combo->setCurrentIndex(3);
    dialog.OnDeletePlan();
    QCOMPARE(combo->currentText(), QStringLiteral("06:00:00"));
    QCOMPARE(owner.reports, (std::vector<Report>{Report::PlanChanged, Report::PlanChanged}));

    dialog.SetPlanStartTimes({0});
    QCOMPARE(dialog.GetSelectedPlanStart(), std::optional<int>(0));
    owner.reports.clear();
    dialog.OnDeletePlan();
    QCOMPARE(combo->count(), 0);
    QCOMPARE(combo->currentIndex(), -1);
    QVERIFY(owner.reports.empty());
    QCOMPARE(dialog.GetSelectedPlanStart(), std::nullopt);
    dialog.GetPlanStartTimes(starts);
    QVERIFY(starts.empty());
    dialog.OnDeletePlan();
    QVERIFY(owner.reports.empty());
  }

  // What reaches the owner: the user's choice of a plan, Apply, OK and Cancel (the dialog stays
  // until the owner destroys it, which it may do inside the report); Apply with no plan selected
  // gives the owner no start to store. Without an owner OK and Cancel end the dialog.
  void reports() {
    FakeOwner owner;
    QPointer<CDlgSignalPhase> dialog = new CDlgSignalPhase(&owner);
    dialog->Create();
    dialog->SetPlanStartTimes({6 * kHour, 7 * kHour});
    dialog->show();
    auto* combo = Control<QComboBox>(dialog, "1119");
    combo->setCurrentIndex(1);
    QVERIFY(owner.reports.empty());
    emit combo->activated(1);
    std::optional<int> appliedStart = -1;
    owner.onReport = [&](Report report) {
      if (report == Report::Apply) appliedStart = dialog->GetSelectedPlanStart();
    };
    ClickButton(dialog, QStringLiteral("应用"));
    QCOMPARE(appliedStart, std::optional<int>(7 * kHour));
    dialog->SetPlanStartTimes({});
    ClickButton(dialog, QStringLiteral("应用"));
    QCOMPARE(appliedStart, std::nullopt);
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(dialog->isVisible());
    owner.onReport = [&](Report report) {
      if (report == Report::Ok) dialog->DestroyWindow();
    };
    ClickOk(dialog);
    QCOMPARE(owner.reports,
             (std::vector<Report>{Report::PlanChanged, Report::Apply, Report::Apply, Report::Cancel, Report::Ok}));
    QVERIFY(!dialog.isNull());
    QVERIFY(!dialog->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dialog.isNull());

    CDlgSignalPhase alone(nullptr);
    alone.Create();
    alone.show();
    alone.OnApplyButton();
    ClickOk(&alone);
    QCOMPARE(alone.result(), int(QDialog::Accepted));
    QVERIFY(!alone.isVisible());
  }

  // The cell operations reach the value cells of phases 1 to 16 only; clearing empties them and
  // goes back to phase 1; the user moving to another phase column tells the owner.
  void cells() {
    FakeOwner owner;
    CDlgSignalPhase dialog(&owner);
    dialog.Create();
    dialog.SetCellText(3, 2, QStringLiteral("45"));
    dialog.SetCellText(16, 6, QStringLiteral("5"));
    QCOMPARE(dialog.GetCellText(3, 2), QStringLiteral("45"));
    QCOMPARE(dialog.Grid().GetItemText(2, 3), QStringLiteral("45"));
    struct Outside {
      int column, row;
    };
    for (const Outside& cell : std::vector<Outside>{{0, 1}, {17, 1}, {-1, 2}, {3, 0}, {3, 7}}) {
      dialog.SetCellText(cell.column, cell.row, QStringLiteral("9"));
      QCOMPARE(dialog.GetCellText(cell.column, cell.row), QString());
    }
    QCOMPARE(dialog.Grid().GetItemText(1, 0), QStringLiteral("相位差(s)"));
    QCOMPARE(dialog.Grid().GetItemText(0, 3), QStringLiteral("相位3"));

    dialog.show();
    auto* grid = Control<CGridCtrl>(&dialog, "1109");
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClick(grid, Qt::Key_Right);
    QCOMPARE(owner.phases, (std::vector<int>{1, 2, 3}));
    dialog.ClearGrid();
    QCOMPARE(dialog.GetCellText(3, 2), QString());
    QCOMPARE(dialog.GetCellText(16, 6), QString());
    QCOMPARE(dialog.Grid().GetItemText(0, 3), QStringLiteral("相位3"));
    QCOMPARE(dialog.Grid().GetFocusCell(), (CCellID{1, 1}));
    QCOMPARE(owner.phases.back(), 1);
  }

  // A value still being typed when Apply or OK is pressed by key reaches the owner's reading.
  void applyTakesTheCellBeingTyped() {
    FakeOwner owner;
    CDlgSignalPhase dialog(&owner);
    dialog.Create();
    dialog.SetPlanStartTimes({6 * kHour});
    dialog.show();
    auto* grid = Control<CGridCtrl>(&dialog, "1109");
    QString seen;
    owner.onReport = [&](Report) { seen = dialog.GetCellText(1, 1); };
    QTest::keyClick(grid, Qt::Key_3);
    auto* editor = grid->viewport()->findChild<QLineEdit*>();
    QVERIFY(editor != nullptr);
    QTest::keyClicks(editor, QStringLiteral("5"));
    dialog.OnApplyButton();
    QCOMPARE(seen, QStringLiteral("35"));
    QTest::keyClick(grid, Qt::Key_4);
    dialog.OnOK();
    QCOMPARE(seen, QStringLiteral("4"));
  }

  // A value cell takes whole seconds from 0 to an hour, or nothing. Anything else is refused
  // where it is typed, with the standard message: the cell keeps its value, and the Apply or OK
  // that ended the typing tells the owner nothing (the next one goes through).
  void cellEntriesAreTimes() {
    platform::ScriptedUserDialogs answers;
    platform::ScopedUserDialogs installed(answers);
    FakeOwner owner;
    CDlgSignalPhase dialog(&owner);
    dialog.Create();
    dialog.SetPlanStartTimes({6 * kHour});
    dialog.show();
    auto* grid = Control<CGridCtrl>(&dialog, "1109");
    const struct {
      const char* typed;
      const char* kept;
      const char* message;
    } cases[] = {
        {"40", "40", nullptr},
        {"3600", "3600", nullptr},
        {"0", "0", nullptr},
        {"", "", nullptr},
        {"abc", "35", "请键入一个整数。"},
        {"1.5", "35", "请键入一个整数。"},
        {"-7", "35", "请填入一个在0和3600之间的整数。"},
        {"3601", "35", "请填入一个在0和3600之间的整数。"},
    };
    for (bool ok : {false, true}) {
      for (const auto& c : cases) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the last editor
        dialog.SetCellText(3, 2, QStringLiteral("35"));
        grid->SetFocusCell(2, 3);
        QTest::keyClick(grid, Qt::Key_9);
        auto* editor = grid->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor != nullptr);
        editor->setText(QString::fromUtf8(c.typed));
        if (c.message != nullptr) answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
        owner.reports.clear();
        const std::size_t asked = answers.Log().size();
        ok ? dialog.OnOK() : dialog.OnApplyButton();
        QCOMPARE(dialog.GetCellText(3, 2), QString::fromUtf8(c.kept));
        const std::vector<std::string> all = dialog_test::Messages(answers);
        QCOMPARE(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(asked), all.end()),
                 c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        const Report expected = ok ? Report::Ok : Report::Apply;
        QCOMPARE(owner.reports, c.message ? std::vector<Report>{} : std::vector<Report>{expected});
        if (c.message != nullptr) {
          // Pressed again, with the cell as it was kept.
          ok ? dialog.OnOK() : dialog.OnApplyButton();
          QCOMPARE(owner.reports, std::vector<Report>{expected});
        }
      }
    }
  }
};

CORVANE_QT_TEST(SignalPhaseDialogTest);
#include "test_signalphase.moc"
