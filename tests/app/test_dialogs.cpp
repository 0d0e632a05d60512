#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <vector>

#include "app/QtUserDialogs.h"
#include "core/SimTime.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "tests/app/AppTestRegistry.h"
#include "tests/support/QtModal.h"

using Dialogs = platform::IUserDialogs;

namespace {


QPushButton* ButtonWithText(QWidget* dialog, const QString& text) {
  for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
    if (b->text().remove('&') == text) return b;
  }
  return nullptr;
}

}  // namespace

class UserDialogsTest : public QObject {
  Q_OBJECT
 private slots:
  // Enter answers the default button the flags name; texts arrive in GBK.
  void messageBoxDefaultsAndTexts() {
    QtUserDialogs dialogs;
    struct Row {
      unsigned flags;
      int expected;
    };
    const std::vector<Row> rows = {
        {Dialogs::kOk, Dialogs::kIdOk},
        {Dialogs::kYesNo, Dialogs::kIdYes},
        {Dialogs::kYesNo | Dialogs::kDefaultButton2, Dialogs::kIdNo},
        {Dialogs::kYesNoCancel | Dialogs::kIconWarning | Dialogs::kDefaultButton3, Dialogs::kIdCancel},
        {Dialogs::kOkCancel | Dialogs::kDefaultButton2, Dialogs::kIdCancel},
    };
    for (const Row& row : rows) {
      QString caption;
      QString text;
      WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box != nullptr);
        caption = box->windowTitle();
        text = box->text();
        QTest::keyClick(box, Qt::Key_Return);
      });
      const int answer = dialogs.MessageBox(platform::Utf8ToGbk("网络文件路径名为空!"),
                                            platform::Utf8ToGbk("提示"), row.flags);
      QCOMPARE(answer, row.expected);
      QCOMPARE(caption, QStringLiteral("提示"));
      QCOMPARE(text, QStringLiteral("网络文件路径名为空!"));
    }
  }

  // A box of a short text is still wide enough for its whole caption beside the title bar's icon
  // and buttons (about 150 pixels of them).
  void messageBoxCaptionsShowWhole() {
    QtUserDialogs dialogs;
    for (const char* caption : {"Corvane", "导入MITSIMLab格式路网文件"}) {
      int width = 0;
      QString shown;
      WhenModal([&](QWidget* modal) {
        width = modal->width();
        shown = modal->windowTitle();
        QTest::keyClick(modal, Qt::Key_Return);
      });
      dialogs.MessageBox(platform::Utf8ToGbk("请键入一个整数。"), platform::Utf8ToGbk(caption), Dialogs::kOk);
      QFont title = QApplication::font();
      title.setBold(true);
      QVERIFY2(width >= QFontMetrics(title).horizontalAdvance(shown) + 150, caption);
    }
  }

  // A message told while a modeless dialog is the active window stands over that dialog, which is
  // active again once the message is answered; a dialog closed and deleted while its message is up
  // takes the message along.
  void messageBoxStandsOverTheActiveModelessDialog() {
    QWidget main;
    main.resize(400, 300);
    main.show();
    QtUserDialogs dialogs(&main);
    for (const bool deleted : {false, true}) {
      auto* modeless = new QDialog(&main);
      const QWidget* shown = modeless;
      modeless->setModal(false);
      modeless->show();
      modeless->activateWindow();
      QTRY_VERIFY(QApplication::activeWindow() == modeless);
      const QWidget* owner = nullptr;
      WhenModal([&owner, modeless, deleted](QWidget* box) {
        owner = box->parentWidget();
        if (deleted)
          delete modeless;
        else
          QTest::keyClick(box, Qt::Key_Return);
      });
      QCOMPARE(dialogs.MessageBox(platform::Utf8ToGbk("请键入一个数。"), "", Dialogs::kOk), Dialogs::kIdOk);
      QCOMPARE(owner, shown);
      if (deleted) continue;
      QCoreApplication::processEvents();
      QCOMPARE(QApplication::activeWindow(), static_cast<QWidget*>(modeless));
      delete modeless;
    }
  }

  void elementChooserGivesTheSelectedId() {
    QtUserDialogs dialogs;
    const std::vector<int> candidates = {3, 17, 40};
    QString caption;
    WhenModal([&](QWidget* modal) {
      caption = modal->windowTitle();
      auto* list = modal->findChild<QListWidget*>();
      QCOMPARE(list->count(), 3);
      QCOMPARE(list->item(1)->text(), QStringLiteral("17"));
      list->setCurrentRow(1);
      QTest::keyClick(modal, Qt::Key_Return);
    });
    const Dialogs::ElementChoice choice = dialogs.ChooseElement("node", candidates);
    QCOMPARE(choice, (Dialogs::ElementChoice{true, 17}));
    QCOMPARE(caption, QStringLiteral("节点选择"));

    // OK with nothing selected gives no id; Cancel gives not ok.
    WhenModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); });
    QCOMPARE(dialogs.ChooseElement("segment", candidates), (Dialogs::ElementChoice{true, -1}));
    WhenModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    QCOMPARE(dialogs.ChooseElement("segment", candidates).ok, false);
  }

  // Only the three buttons end the intersection chooser; the single-candidate preset disables the
  // second one.
  void intersectionChooser() {
    QtUserDialogs dialogs;
    bool secondEnabled = true;
    QString firstText;
    WhenModal([&](QWidget* modal) {
      QTest::keyClick(modal, Qt::Key_Escape);  // ignored
      QPushButton* first = ButtonWithText(modal, QStringLiteral("选择交点"));
      QVERIFY(first != nullptr);
      firstText = first->text();
      secondEnabled = ButtonWithText(modal, QStringLiteral("选择交点2"))->isEnabled();
      first->click();
    });
    QCOMPARE(dialogs.SelectIntersection(Dialogs::kSingleCandidatePreset), Dialogs::kFirstIntersection);
    QVERIFY(!secondEnabled);

    WhenModal([](QWidget* modal) { ButtonWithText(modal, QStringLiteral("选择交点2"))->click(); });
    QCOMPARE(dialogs.SelectIntersection(-1), Dialogs::kSecondIntersection);
    WhenModal([](QWidget* modal) { ButtonWithText(modal, QStringLiteral("不选择交点"))->click(); });
    QCOMPARE(dialogs.SelectIntersection(-1), Dialogs::kNoIntersection);
  }

  // The statistics range opens on the values asked with and gives back what the user set; a
  // period out of range is refused (the dialog stays) and Cancel gives no range.
  void statTimeRange() {
    QtUserDialogs dialogs;
    platform::IUserDialogs::StatTimeRange initial = Dialogs::InitialStatTimeRange(CSimTime(9, 37, 0).value);
    initial.minutes = 30;
    QString shownMinutes;
    QTime shownStart;
    platform::ScriptedUserDialogs messages;  // the refusal's message, answered OK
    platform::ScopedUserDialogs installed(messages);
    messages.ReplyMessageBox(Dialogs::kIdOk);
    WhenModal([&](QWidget* modal) {
      auto* minutes = modal->findChild<QLineEdit*>(QStringLiteral("1198"));
      shownMinutes = minutes->text();
      shownStart = modal->findChild<QTimeEdit*>(QStringLiteral("1196"))->time();
      modal->findChild<QTimeEdit*>(QStringLiteral("1197"))->setTime(QTime(11, 0, 0));
      minutes->setText(QStringLiteral("700"));
      ButtonWithText(modal, QStringLiteral("确定"))->click();
      minutes->setText(QStringLiteral("20"));
      ButtonWithText(modal, QStringLiteral("确定"))->click();
    });
    const platform::IUserDialogs::StatTimeRange answer = dialogs.RequestStatTimeRange(initial);
    QCOMPARE(shownMinutes, QStringLiteral("30"));
    QCOMPARE(shownStart, QTime(9, 0, 0));
    QVERIFY(answer.ok);
    QCOMPARE(answer.minutes, 20);
    QCOMPARE(answer.start, initial.start);
    QCOMPARE(answer.end, CSimTime(11, 0, 0).value);
    QCOMPARE(answer.date, initial.date);
    QCOMPARE(messages.Log().size(), std::size_t{1});

    WhenModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    QVERIFY(!dialogs.RequestStatTimeRange(initial).ok);
  }
};

CORVANE_APP_TEST(UserDialogsTest);
#include "test_dialogs.moc"
