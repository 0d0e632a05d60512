/*
 * Drives the start-time and signal-optimization dialogs the way a user would and checks what they
 * show and return. A test hands WhenModal a callback before calling exec(), because exec() blocks
 * until the dialog closes; the callback finds controls by their numeric ids, edits them and closes
 * the dialog. What it saw travels back through captured locals, which are compared after exec()
 * returns, together with the dialog's getters. Some tests run one dialog object twice, so the
 * second run starts from the state the first one left.
 */
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QtTest>

#include <string>
#include <vector>

#include "core/SimTime.h"
#include "dialogs/DlgPlanStartTime.h"
#include "dialogs/DlgSignalOptimization.h"
#include "dialogs/DlgStartTime.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/support/QtModal.h"
#include "tests/support/QtTestRegistry.h"

using dialog_test::ClickOk;
using dialog_test::Control;
using dialog_test::Messages;

// Qt Test runs private slots as test functions, so a new test must go in this section to be run.
class StartTimeDialogsTest : public QObject {
  Q_OBJECT
 private slots:
  // Untouched, the add dialog gives today's midnight; its caption is the add dialog's.
  void startTimeUntouched() {
    CDlgStartTime dialog;
    QString caption;
    QTime shown;
    WhenModal([&](QWidget* modal) {
      caption = modal->windowTitle();
      shown = Control<QTimeEdit>(modal, "1110")->time();
      ClickOk(modal);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(caption, QStringLiteral("拟添加方案的起始时间"));
    QCOMPARE(shown, QTime(0, 0, 0));
    QCOMPARE(dialog.GetStartTime().value, CSimTime().value);
  }

  // A preset opens the picker; OK keeps the preset's day with the picked clock time, Cancel keeps
  // the preset whole. The window is wide enough for its whole title, and says what the time decides.
  void planStartTimeKeepsItsDay() {
    CSimTime preset;
    preset.SetDateTime(2024, 5, 6, 8, 0, 0);
    CDlgPlanStartTime dialog;
    dialog.SetStartTime(preset);
    QString caption;
    QTime shown;
    int width = 0;
    int titleWidth = 0;
    QString meaning;
    WhenModal([&](QWidget* modal) {
      caption = modal->windowTitle();
      width = modal->width();
      // Measured with the dialog's own font, so the width check follows the font in use instead of
      // a fixed pixel count.
      titleWidth = QFontMetrics(modal->font()).horizontalAdvance(caption);
      // If the label is missing, meaning stays empty and the contains() checks below fail, with no
      // null pointer dereferenced.
      if (auto* label = modal->findChild<QLabel*>(QStringLiteral("meaning"))) meaning = label->text();
      auto* picker = Control<QTimeEdit>(modal, "1110");
      shown = picker->time();
      picker->setTime(QTime(7, 45, 30));
      ClickOk(modal);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(caption, QStringLiteral("配时方案起始时间设置"));
    // The title bar's icon and buttons take about a hundred pixels beside the text.
    QVERIFY2(width >= titleWidth + 100, qPrintable(QStringLiteral("%1 for a title of %2").arg(width).arg(titleWidth)));
    QVERIFY(meaning.contains(QStringLiteral("输入时刻所在OD时段的流量")));
    QVERIFY(meaning.contains(QStringLiteral("全部配时方案")));
    QCOMPARE(shown, QTime(8, 0, 0));
    // Only the clock part differs from the preset: 2024-05-06 08:00:00 becomes 07:45:30 on the
    // same Monday. The day is padded to two columns, hence the two spaces before 6.
    QCOMPARE(dialog.GetStartTime().Format(0), std::string("Mon May  6 07:45:30 2024"));

    // The accepted run left 07:45:30 in the dialog, so the preset is put back before Cancel is
    // tried.
    dialog.SetStartTime(preset);
    WhenModal([](QWidget* modal) {
      // The time is changed before Escape, so the test shows that a pending edit is dropped;
      // cancelling an untouched picker would prove nothing.
      Control<QTimeEdit>(modal, "1110")->setTime(QTime(9, 0, 0));
      QTest::keyClick(modal, Qt::Key_Escape);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(dialog.GetStartTime().value, preset.value);
  }
};

class SignalOptimizationTest : public QObject {
  Q_OBJECT
 private slots:
  // OK straight away: lane-group flow, 0.1, and bounds 0 and 0 while the box is off (the bounds
  // are disabled but show their defaults).
  void defaults() {
    CDlgSignalOptimization dialog;
    // The enabled flags start true and firstChecked false, so the test fails if the callback never
    // fills them in.
    bool lowerEnabled = true, upperEnabled = true, firstChecked = false;
    QString factor;
    WhenModal([&](QWidget* modal) {
      QCOMPARE(modal->windowTitle(), QStringLiteral("区域信号控制参数优化"));
      firstChecked = Control<QRadioButton>(modal, "1185")->isChecked();
      factor = Control<QLineEdit>(modal, "1188")->text();
      // The edit and its label are joined with OR, so a false result means both are disabled.
      lowerEnabled = Control<QLineEdit>(modal, "1204")->isEnabled() || Control<QLabel>(modal, "1202")->isEnabled();
      upperEnabled = Control<QLineEdit>(modal, "1199")->isEnabled() || Control<QLabel>(modal, "1203")->isEnabled();
      ClickOk(modal);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY(firstChecked);
    QCOMPARE(factor, QStringLiteral("0.1"));
    QVERIFY(!lowerEnabled);
    QVERIFY(!upperEnabled);
    // Starting from -1 shows that GetSettings writes the outputs even when it returns false, which
    // is its result while the box is off.
    int choice = -1, lower = -1, upper = -1;
    double pi = 0.0;
    QVERIFY(!dialog.GetSettings(choice, pi, lower, upper));
    QCOMPARE(choice, 0);
    QCOMPARE(pi, 0.1);
    QCOMPARE(lower, 0);
    QCOMPARE(upper, 0);
  }

  // Ticking the box enables the bounds showing 80 and 200; refused values keep the dialog open
  // with the standard messages; a lower bound above the upper one is accepted.
  void sameCycleAndRanges() {
    CDlgSignalOptimization dialog;
    platform::ScriptedUserDialogs answers;
    platform::ScopedUserDialogs installed(answers);
    // One reply for each refused OK below: abc, 100000.5, 600 and -1.
    for (int i = 0; i < 4; ++i) answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    QString lowerShown, upperShown;
    bool enabled = false, stayedOpen = false;
    WhenModal([&](QWidget* modal) {
      Control<QCheckBox>(modal, "1201")->click();
      auto* lowerEdit = Control<QLineEdit>(modal, "1204");
      auto* upperEdit = Control<QLineEdit>(modal, "1199");
      enabled = lowerEdit->isEnabled() && upperEdit->isEnabled() && Control<QLabel>(modal, "1202")->isEnabled() &&
                Control<QLabel>(modal, "1203")->isEnabled();
      lowerShown = lowerEdit->text();
      upperShown = upperEdit->text();
      auto* factor = Control<QLineEdit>(modal, "1188");
      factor->setText(QStringLiteral("abc"));
      ClickOk(modal);
      factor->setText(QStringLiteral("100000.5"));
      ClickOk(modal);
      // The spaces around 2.5 are accepted. With the factor now valid, the next refusal can only
      // come from the upper bound, 600 being over 500.
      factor->setText(QStringLiteral(" 2.5 "));
      upperEdit->setText(QStringLiteral("600"));
      ClickOk(modal);
      // The upper bound is made valid first, so the refusal that follows belongs to the lower
      // bound of -1.
      upperEdit->setText(QStringLiteral("90"));
      lowerEdit->setText(QStringLiteral("-1"));
      ClickOk(modal);
      // Read after the four refusals and before the OK that succeeds, since that one closes the
      // dialog.
      stayedOpen = modal->isVisible();
      lowerEdit->setText(QStringLiteral("120"));
      Control<QRadioButton>(modal, "1189")->click();
      ClickOk(modal);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY(enabled);
    QCOMPARE(lowerShown, QStringLiteral("80"));
    QCOMPARE(upperShown, QStringLiteral("200"));
    QVERIFY(stayedOpen);
    // The messages must match in order and number. The last two are identical, one for each bound,
    // so dropping either check would shorten the list.
    QCOMPARE(Messages(answers), (std::vector<std::string>{"请键入一个数。", "请填入一个在0和100000之间的数字。",
                                                           "请填入一个在0和500之间的整数。",
                                                           "请填入一个在0和500之间的整数。"}));
    int choice = -1, lower = -1, upper = -1;
    double pi = 0.0;
    QVERIFY(dialog.GetSettings(choice, pi, lower, upper));
    QCOMPARE(choice, 3);
    QCOMPARE(pi, 2.5);
    QCOMPARE(lower, 120);
    QCOMPARE(upper, 90);

    // Unticked again, the bounds are disabled and reported as 0 and 0.
    WhenModal([&](QWidget* modal) {
      // click() toggles, so this unticks the box only because the dialog keeps the accepted tick
      // between runs.
      Control<QCheckBox>(modal, "1201")->click();
      enabled = Control<QLineEdit>(modal, "1204")->isEnabled();
      ClickOk(modal);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY(!enabled);
    QVERIFY(!dialog.GetSettings(choice, pi, lower, upper));
    // Both variables still held 120 and 90 from the earlier call, so the zeros show they were
    // overwritten.
    QCOMPARE(lower, 0);
    QCOMPARE(upper, 0);
  }
};

// The moc include has to stay below the classes, because they use Q_OBJECT inside a .cpp file and
// the generated code needs their full definitions.
CORVANE_QT_TEST(StartTimeDialogsTest);
CORVANE_QT_TEST(SignalOptimizationTest);
#include "test_signaldialogs.moc"
