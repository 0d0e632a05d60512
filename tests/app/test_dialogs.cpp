#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QtTest>

#include <filesystem>
#include <functional>
#include <vector>

#include "app/CommandIds.h"
#include "app/FileListModel.h"
#include "app/QtTranslations.h"
#include "app/QtUserDialogs.h"
#include "core/SimTime.h"
#include "dialogs/DlgSystemParams.h"
#include "dtainput/DtaParams.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "tests/app/AppTestRegistry.h"
#include "tests/app/TaskTestSupport.h"
#include "tests/support/QtModal.h"

using Dialogs = platform::IUserDialogs;

namespace {


QPushButton* ButtonWithText(QWidget* dialog, const QString& text) {
  for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
    if (b->text().remove('&') == text) return b;
  }
  return nullptr;
}

// Scripted answers to every question but the choosers, which are the application's own, shown.
class ShownChoosers : public platform::ScriptedUserDialogs {
 public:
  std::optional<std::string> RequestFileName(const FileRequest& request) override {
    return choosers_.RequestFileName(request);
  }
  std::optional<std::string> RequestFolder(const FolderRequest& request) override {
    return choosers_.RequestFolder(request);
  }

 private:
  QtUserDialogs choosers_;
};

// A text a Chinese user reads: Chinese characters, and no Latin letters once the mnemonic
// ("(&O)") and the file patterns ("(*.dat *.txt)") are left out.
bool ReadsChinese(QString text) {
  text.remove(QRegularExpression(QStringLiteral("\\(&.\\)|&|\\([^)]*\\*[^)]*\\)")));
  return text.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))) &&
         !text.contains(QRegularExpression(QStringLiteral("[A-Za-z]")));
}

// What a chooser shows that a Chinese user would not read: its title, labels, buttons, tool tips,
// a folder chooser's file type and the headings of its file list, which must be the
// application's (sizes, dates and folders in Chinese). With Qt's translations missing only the
// texts the application sets itself count.
QStringList NotChinese(QFileDialog& dialog, bool translated) {
  QStringList odd;
  const auto check = [&odd](const QString& what, const QString& text) {
    if (!ReadsChinese(text)) odd << what + ": " + text;
  };
  for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
    if (auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name))) check(QString::fromLatin1(name), label->text());
  }
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    if (button->isVisible()) check(QStringLiteral("button"), button->text());
  }
  if (dynamic_cast<CFileListModel*>(dialog.proxyModel()) == nullptr) {
    odd << QStringLiteral("the file list is Qt's own");
  } else {
    for (int column = 0; column < 4; ++column)
      check(QStringLiteral("heading"), dialog.proxyModel()->headerData(column, Qt::Horizontal).toString());
  }
  if (!translated) return odd;
  check(QStringLiteral("title"), dialog.windowTitle());
  for (QToolButton* button : dialog.findChildren<QToolButton*>()) {
    if (button->isVisible()) check(QStringLiteral("tool tip"), button->toolTip());
  }
  // A file chooser lists the caller's own filters; a folder chooser Qt's name for folders.
  auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  if (types != nullptr && dialog.fileMode() == QFileDialog::Directory) check(QStringLiteral("type"), types->currentText());
  return odd;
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

  // Every chooser of the application is its file dialog in Chinese, whether Qt's own Chinese
  // translations are there or not (they are loaded at start-up; without them the labels, buttons
  // and the file list are Chinese all the same); and every folder is chosen with a folder chooser,
  // which takes a folder without files.
  void everyChooserSpeaksChineseAndChoosesFolders() {
    task_test::ScratchSample sample;
    const std::filesystem::path empty = sample.folder.Root() / "empty";
    std::filesystem::create_directories(empty);
    const std::string start = sample.folder.Root().string();
    ShownChoosers dialogs;
    const struct Chooser {
      const char* name;
      bool folder;
      // Opens the chooser; true when what it gave reached its place.
      std::function<bool()> open;
    } choosers[] = {
        {"open a file", false,
         [&] {
           Dialogs::FileRequest request;
           request.title = platform::Utf8ToGbk("打开");
           request.filter = platform::Utf8ToGbk("Corvane格式路网文件(*.dat;*.txt)|*.dat;*.txt|所有文件(*.*)|*.*||");
           request.folder = start;
           return !dialogs.RequestFileName(request).has_value();
         }},
        {"save a file", false,
         [&] {
           Dialogs::FileRequest request;
           request.save = true;
           request.filter = platform::Utf8ToGbk("Corvane格式路网文件(*.dat)|*.dat||");
           request.folder = start;
           return !dialogs.RequestFileName(request).has_value();
         }},
        {"choose a folder", true,
         [&] {
           Dialogs::FolderRequest request;
           request.title = platform::Utf8ToGbk("选择输出目录");
           request.folder = start;
           return dialogs.RequestFolder(request) == std::optional<std::string>(empty.string());
         }},
        {"系统参数设置's 输入目录", true,
         [&] {
           CDtaParams params;
           params.SetDirectories((sample.folder.Root() / "sample.dat").string());
           CDlgSystemParams dialog;
           dialog.LoadFromParams(&params);
           dialog.OnInitDialog();
           dialog.findChild<QPushButton*>(QStringLiteral("1151"))->click();
           return dialog.findChild<QLineEdit*>(QStringLiteral("1150"))->text() == QFile::decodeName(empty.c_str());
         }},
        {"统计收费站OD's record file", false,
         [&] {
           auto frame = task_test::OpenSample(sample);
           platform::ScopedUserDialogs over(dialogs);  // the window installs its own
           // The record file is chosen first: its records give the range dialog its day.
           frame->Action(cmd::kTollStationOd)->trigger();
           return frame->Document().TollFolder.empty();
         }},
    };
    for (const bool translated : {false, true}) {
      QTranslator translator;
      const QLocale before;
      if (translated) QVERIFY(InstallQtTranslations(translator));
      for (const Chooser& c : choosers) {
        const QByteArray row = QByteArray(c.name) + (translated ? " (translated)" : "");
        QStringList odd;
        bool shown = false;
        WhenModal([&](QWidget* modal) {
          auto* dialog = qobject_cast<QFileDialog*>(modal);
          if (dialog == nullptr) {
            modal->close();
            return;
          }
          shown = true;
          odd = NotChinese(*dialog, translated);
          if ((dialog->fileMode() == QFileDialog::Directory) != c.folder) odd << QStringLiteral("a chooser of the wrong kind");
          if (!c.folder) {
            dialog->reject();
            return;
          }
          dialog->selectFile(QFile::decodeName(empty.c_str()));
          static_cast<QDialog*>(dialog)->accept();
        });
        platform::ScopedUserDialogs installed(dialogs);
        const bool reached = c.open();
        QVERIFY2(shown, row.constData());
        QVERIFY2(odd.isEmpty(), qPrintable(row + ": " + odd.join(QStringLiteral("; ")).toUtf8()));
        QVERIFY2(reached, row.constData());
      }
      if (translated) {
        QLocale::setDefault(before);
        QCoreApplication::removeTranslator(&translator);
      }
    }
  }
};

CORVANE_APP_TEST(UserDialogsTest);
#include "test_dialogs.moc"
