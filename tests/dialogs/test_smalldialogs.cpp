/*
 * Opens small dialogs modally and checks what they show, what they refuse and what they hand back.
 * exec() blocks until its dialog closes, so each test registers a WhenModal callback first; the
 * callback reads and fills controls found by their numeric names, then ends the dialog. What it
 * reads goes into locals of the test, mostly compared after exec() returns together with the
 * dialog's results. Where input is refused, scripted replies must be in place before exec(), and
 * the logged messages are compared in order.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTimeEdit>
#include <QtTest>

#include <string>

#include "dialogs/DlgElementChoice.h"
#include "dialogs/DlgFindElement.h"
#include "dialogs/DlgPathDisplay.h"
#include "dialogs/DlgSelectIntersection.h"
#include "dialogs/DlgStatTimeRange.h"
#include "dialogs/DlgTextInput.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/support/QtTestRegistry.h"
#include "tests/support/QtModal.h"

using dialog_test::ClickOk;
using dialog_test::Control;
using dialog_test::Messages;

class SmallDialogsTest : public QObject {
  Q_OBJECT
 private slots:
  void elementChoice() {
    // OK before any selection gives -1; the caption follows the kind text.
    CDlgElementChoice none;
    // Three candidates give the three rows counted below; OK is clicked with none of them
    // selected, hence the result -1.
    none.SetCandidates({3, 17, 40});
    none.SetCaption(QStringLiteral("node"));
    QString caption;
    int rows = 0;
    WhenModal([&](QWidget* dialog) {
      caption = dialog->windowTitle();
      rows = Control<QListWidget>(dialog, "1085")->count();
      ClickOk(dialog);
    });
    QCOMPARE(none.exec(), int(QDialog::Accepted));
    QCOMPARE(none.GetChoice(), -1);
    QCOMPARE(caption, QStringLiteral("节点选择"));
    QCOMPARE(rows, 3);

    // A double click on "17" chooses it and closes.
    CDlgElementChoice choice;
    choice.SetCandidates({3, 17, 40});
    choice.SetCaption(QStringLiteral("segment"));
    WhenModal([&](QWidget* dialog) {
      caption = dialog->windowTitle();
      auto* list = Control<QListWidget>(dialog, "1085");
      QListWidgetItem* item = list->item(1);
      QCOMPARE(item->text(), QStringLiteral("17"));
      // Emitting the signal by hand skips the selection a real double click would make, so the
      // item is selected first.
      item->setSelected(true);
      emit list->itemDoubleClicked(item);
    });
    QCOMPARE(choice.exec(), int(QDialog::Accepted));
    QCOMPARE(choice.GetChoice(), 17);
    QCOMPARE(caption, QStringLiteral("节段选择"));

    // Escape cancels.
    WhenModal([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    // The same dialog object is run a second time here, so it has to be usable again after an
    // accepted run.
    QCOMPARE(choice.exec(), int(QDialog::Rejected));
  }

  void findElement() {
    CDlgFindElement dialog;
    // A kind of -1 is taken as 0, so the combo box starts from a valid index.
    dialog.SetKind(-1);
    QCOMPARE(dialog.m_nKind, 0);
    dialog.SetKind(3);
    platform::ScriptedUserDialogs answers;
    platform::ScopedUserDialogs installed(answers);
    // One reply for each refusal to come: "abc" and "-4" both bring up the message asking for a
    // positive integer.
    answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    QString shownKind;
    bool stayedOpen = false;
    WhenModal([&](QWidget* modal) {
      auto* kinds = Control<QComboBox>(modal, "1142");
      shownKind = kinds->currentText();
      QVERIFY(!kinds->isEditable());
      auto* id = Control<QLineEdit>(modal, "1143");
      id->setText(QStringLiteral("abc"));
      ClickOk(modal);
      id->setText(QStringLiteral("-4"));
      ClickOk(modal);
      // Read after both refusals and before the accepted entry, since the last OK closes the
      // dialog.
      stayedOpen = modal->isVisible();
      kinds->setCurrentIndex(5);
      // Blanks around the number are accepted: " 42 " comes back as 42, along with kind 5 in place
      // of the 3 set before opening.
      id->setText(QStringLiteral(" 42 "));
      ClickOk(modal);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(shownKind, QStringLiteral("车道组"));
    QVERIFY(stayedOpen);
    QCOMPARE(Messages(answers), (std::vector<std::string>{"请填入一个正整数。", "请填入一个正整数。"}));
    QCOMPARE(dialog.m_nKind, 5);
    QCOMPARE(dialog.GetId(), 42u);
  }

  void selectIntersection() {
    // One candidate: "选择交点", the second button disabled; keys and closing do nothing.
    CDlgSelectIntersection single;
    // m_nChoice works both ways: set before exec() it tells the dialog there is one candidate, and
    // afterwards it holds the answer, here 2 from button 1009.
    single.m_nChoice = CDlgSelectIntersection::kSingleCandidate;
    QString firstText;
    bool secondEnabled = true;
    bool stillOpen = false;
    WhenModal([&](QWidget* modal) {
      firstText = Control<QPushButton>(modal, "1007")->text();
      secondEnabled = Control<QPushButton>(modal, "1008")->isEnabled();
      QTest::keyClick(modal, Qt::Key_Escape);
      QTest::keyClick(modal, Qt::Key_Return);
      modal->close();
      // Must be read before the click on 1009, which is what finally ends the dialog.
      stillOpen = modal->isVisible();
      Control<QPushButton>(modal, "1009")->click();
    });
    single.exec();
    QCOMPARE(firstText, QStringLiteral("选择交点"));
    QVERIFY(!secondEnabled);
    QVERIFY(stillOpen);
    QCOMPARE(single.m_nChoice, 2);

    // With m_nChoice left as constructed, the first button is numbered and button 1008 answers 1.
    CDlgSelectIntersection two;
    WhenModal([&](QWidget* modal) {
      firstText = Control<QPushButton>(modal, "1007")->text();
      Control<QPushButton>(modal, "1008")->click();
    });
    two.exec();
    QCOMPARE(firstText, QStringLiteral("选择交点1"));
    QCOMPARE(two.m_nChoice, 1);
  }

  // Given the screen area of what it asks about, the chooser stands on its right, or on its left
  // where the screen ends first, at its height and wholly on the screen.
  void selectIntersectionStandsBesideItsArea() {
    // The areas are placed relative to the real screen's available geometry, so the cases don't
    // depend on one resolution. The second area ends 11 pixels short of the right edge, too little
    // room for the chooser; the third starts 30 pixels above the bottom and reaches 49 below it.
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint middle = room.center();
    enum Side { kRight, kLeft };
    const struct {
      QRect area;
      Side side;
    } cases[] = {
        {QRect(middle - QPoint(40, 40), QSize(80, 80)), kRight},
        {QRect(QPoint(room.right() - 90, middle.y() - 40), QSize(80, 80)), kLeft},
        {QRect(QPoint(room.left() + 10, room.bottom() - 30), QSize(80, 80)), kRight},
    };
    for (const auto& c : cases) {
      CDlgSelectIntersection dialog;
      dialog.SetArea(c.area);
      QRect placed;
      WhenModal([&](QWidget* modal) {
        // Taken while the chooser is still shown, and with its window frame, so the title bar and
        // borders count in the overlap and screen checks.
        placed = modal->frameGeometry();
        Control<QPushButton>(modal, "1009")->click();
      });
      dialog.exec();
      QVERIFY(!placed.intersects(c.area));
      QVERIFY(c.side == kRight ? placed.left() > c.area.right() : placed.right() < c.area.left());
      QVERIFY(room.contains(placed));
      // Skipped for the third area: its centre lies below the screen, so a chooser wholly on the
      // screen cannot span that height.
      if (room.contains(c.area)) QVERIFY(placed.top() <= c.area.center().y() && c.area.center().y() <= placed.bottom());
    }
  }

  // The range opens as asked; OK refuses a period out of its bounds and a range with no whole
  // period in it, and the dialog stays for another.
  void statTimeRange() {
    CSimTime at;
    // An odd time on purpose: 14:37:12 opens as 14:00:00 for both start and end, cut down to the
    // full hour.
    at.SetDateTime(2024, 5, 6, 14, 37, 12);
    CDlgStatTimeRange dialog(nullptr, at.value);
    platform::ScriptedUserDialogs answers;
    platform::ScopedUserDialogs installed(answers);
    // Five refusals follow, two for the period and three for the range, each needing its reply.
    for (int i = 0; i < 5; ++i) answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    QDate shownDate;
    QTime shownStart, shownEnd;
    bool stayed = true;
    WhenModal([&](QWidget* modal) {
      shownDate = Control<QDateEdit>(modal, "1195")->date();
      shownStart = Control<QTimeEdit>(modal, "1196")->time();
      shownEnd = Control<QTimeEdit>(modal, "1197")->time();
      auto* minutes = Control<QLineEdit>(modal, "1198");
      auto* end = Control<QTimeEdit>(modal, "1197");
      QCOMPARE(minutes->text(), QStringLiteral("15"));
      // The period must lie in 5 to 600 minutes, so 4 gets the range message, while "x" gets the
      // one for text that is no integer.
      minutes->setText(QStringLiteral("4"));
      ClickOk(modal);
      minutes->setText(QStringLiteral("x"));
      ClickOk(modal);
      // No period to count: an empty range (as it opened), a reversed one, one shorter than a period.
      minutes->setText(QStringLiteral("600"));
      ClickOk(modal);
      end->setTime(QTime(13, 0, 0));
      ClickOk(modal);
      // 14:00 to 16:30 is 150 minutes: too short for a period of 600, yet enough once the period
      // is 150, so a range of exactly one period is accepted.
      end->setTime(QTime(16, 30, 0));
      ClickOk(modal);
      stayed = modal->isVisible();
      minutes->setText(QStringLiteral("150"));
      ClickOk(modal);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY(stayed);
    QCOMPARE(shownDate, QDate(2024, 5, 6));
    QCOMPARE(shownStart, QTime(14, 0, 0));
    QCOMPARE(shownEnd, QTime(14, 0, 0));
    QCOMPARE(Messages(answers),
             (std::vector<std::string>{"请填入一个在5和600之间的整数。", "请键入一个整数。", "统计时间范围的终止时间须晚于起始时间。",
                                       "统计时间范围的终止时间须晚于起始时间。",
                                       "统计时间范围短于一个OD时间段 (600 分钟), 没有可统计的时段。"}));
    CSimTime date, start, end;
    int minutes = 0;
    dialog.GetRange(date, start, end, minutes);
    QCOMPARE(minutes, 150);
    // The date comes back as midnight of the chosen day, while start and end carry that day with
    // their own clock times.
    QCOMPARE(date.Format(0), std::string("Mon May  6 00:00:00 2024"));
    QCOMPARE(start.Format(0), std::string("Mon May  6 14:00:00 2024"));
    QCOMPARE(end.Format(0), std::string("Mon May  6 16:30:00 2024"));
  }

  void pathDisplay() {
    CDlgPathDisplay dialog;
    dialog.SetNodes(12, 40);
    // Cleared to show that the box is ticked at opening whatever this member held before.
    dialog.m_bShowAll = 0;
    platform::ScriptedUserDialogs answers;
    platform::ScopedUserDialogs installed(answers);
    answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    bool checkedAtOpening = false;
    QString shownOrigin;
    WhenModal([&](QWidget* modal) {
      auto* showAll = Control<QCheckBox>(modal, "1147");
      checkedAtOpening = showAll->isChecked();
      shownOrigin = Control<QLineEdit>(modal, "1148")->text();
      Control<QLineEdit>(modal, "1149")->setText(QStringLiteral("4.5"));
      // "4.5" is refused as no integer and the dialog stays open, which lets the next lines enter
      // 41.
      ClickOk(modal);
      Control<QLineEdit>(modal, "1149")->setText(QStringLiteral("41"));
      showAll->setChecked(false);
      ClickOk(modal);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY(checkedAtOpening);
    QCOMPARE(shownOrigin, QStringLiteral("12"));
    QCOMPARE(Messages(answers), (std::vector<std::string>{"请键入一个整数。"}));
    long origin = 0, destination = 0;
    // False goes with the box unticked before the accepting OK; both nodes are filled in all the
    // same, the origin still 12 and the destination the edited 41.
    QVERIFY(!dialog.GetNodes(origin, destination));
    QCOMPARE(origin, 12L);
    QCOMPARE(destination, 41L);
  }

  void textInput() {
    CDlgTextInput dialog;
    dialog.SetCaption(QStringLiteral("坡度"));
    dialog.SetPrompt(QStringLiteral("请输入新的坡度："));
    dialog.SetText(QStringLiteral("3"));
    QString caption, prompt, shown;
    WhenModal([&](QWidget* modal) {
      caption = modal->windowTitle();
      prompt = Control<QLabel>(modal, "1255")->text();
      auto* edit = Control<QLineEdit>(modal, "1101");
      // Read before the edit is overwritten, to tell the preset "3" from the "7" that GetText must
      // return.
      shown = edit->text();
      edit->setText(QStringLiteral("7"));
      ClickOk(modal);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(caption, QStringLiteral("坡度"));
    QCOMPARE(prompt, QStringLiteral("请输入新的坡度："));
    QCOMPARE(shown, QStringLiteral("3"));
    QCOMPARE(dialog.GetText(), QStringLiteral("7"));
    // Untouched, the caption and prompt are the template's.
    CDlgTextInput plain;
    WhenModal([&](QWidget* modal) {
      caption = modal->windowTitle();
      prompt = Control<QLabel>(modal, "1255")->text();
      QTest::keyClick(modal, Qt::Key_Escape);
    });
    QCOMPARE(plain.exec(), int(QDialog::Rejected));
    QCOMPARE(caption, QStringLiteral("信息输入"));
    QCOMPARE(prompt, QStringLiteral("请输入信息："));
  }
};

// The .moc file is included below because the Q_OBJECT class is defined in this source file, not
// in a header.
CORVANE_QT_TEST(SmallDialogsTest);
#include "test_smalldialogs.moc"
