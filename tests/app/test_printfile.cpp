// Printing to a file (打印, the print dialog's "Print to File (PDF)") writes the file as every file of
// the program is written: in the folder chosen, through the door, whole, and through a symbolic link
// only after a question naming the link and where it leads. Qt's own print dialog never looks at
// the file itself (it would open it to append, making what a dangling link leads to).

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QtTest>

#include <filesystem>
#include <memory>
#include <string>

#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "app/PrintToFile.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "tests/app/AppTestRegistry.h"
#include "tests/support/QtModal.h"
#include "tests/support/TempFiles.h"

namespace {

namespace fs = std::filesystem;
using Dialogs = platform::IUserDialogs;

bool IsPdf(const std::string& bytes) { return bytes.rfind("%PDF-", 0) == 0; }

// A page with a line on it.
void Draw(QPaintDevice& page) {
  QPainter painter(&page);
  painter.drawLine(0, 0, 100, 100);
}

}  // namespace

class PrintToFileTest : public QObject {
  Q_OBJECT
 private slots:
  // In the folder C chosen, with V beside it: a plain name is written (a PDF), a file there replaced
  // only after 是; a link out of C to V/print.txt, or one leading nowhere yet, is asked about naming
  // the link and where it leads (default 否): 否 leaves everything byte for byte (nothing made where
  // the dangling link leads), 是 writes the file the link leads to and keeps the link.
  void writesThroughTheDoorAndAsksAboutLinks() {
    const struct {
      const char* what;
      const char* name;      // in C
      const char* leadsTo;   // where `name` is a link to; null: a plain name
      bool there;            // the file (or where the link leads) holds "theirs"
      int answer;            // 0: nothing asked
    } rows[] = {
        {"a plain name", "print.pdf", nullptr, false, 0},
        {"a file there, 否", "print.pdf", nullptr, true, Dialogs::kIdNo},
        {"a file there, 是", "print.pdf", nullptr, true, Dialogs::kIdYes},
        {"a link out of the folder, 否", "print.pdf", "../V/print.txt", true, Dialogs::kIdNo},
        {"a link out of the folder, 是", "print.pdf", "../V/print.txt", true, Dialogs::kIdYes},
        {"a dangling link, 否", "print.pdf", "../V/none.txt", false, Dialogs::kIdNo},
        {"a dangling link, 是", "print.pdf", "../V/none.txt", false, Dialogs::kIdYes},
    };
    for (const auto& row : rows) {
      test_files::TempFolder dir("printfile");
      fs::create_directories(dir.Path("C"));
      fs::create_directories(dir.Path("V"));
      const std::string file = dir.Path("C") + "/" + row.name;
      const std::string target = row.leadsTo != nullptr ? dir.Path("C") + "/" + row.leadsTo : file;
      if (row.leadsTo != nullptr) fs::create_symlink(row.leadsTo, file);
      if (row.there) test_files::WriteBytes(target, "theirs");
      platform::ScriptedUserDialogs dialogs;
      platform::ScopedUserDialogs installed(dialogs);
      if (row.answer != 0) dialogs.ReplyMessageBox(row.answer);
      QPrinter printer(QPrinter::HighResolution);
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QFile::decodeName(file.c_str()));
      const bool printed = print_to_file::Print(printer, Draw, {});
      QVERIFY2(dialogs.PendingReplies() == 0 && dialogs.Log().size() == (row.answer != 0 ? 1u : 0u), row.what);
      const bool written = row.answer != Dialogs::kIdNo;
      QVERIFY2(printed == written, row.what);
      if (row.answer != 0) {
        const std::string question = platform::GbkToUtf8(dialogs.Log()[0].text);
        QVERIFY2(question.find(file) != std::string::npos, question.c_str());
        QCOMPARE(dialogs.Log()[0].flags & Dialogs::kDefaultButton2, unsigned(Dialogs::kDefaultButton2));
        if (row.leadsTo != nullptr) {
          const std::string real = fs::weakly_canonical(target).string();
          QVERIFY2(question.find("是指向 " + real + " 的符号链接") != std::string::npos, question.c_str());
          QVERIFY2(question.find("在所选的文件夹 " + fs::canonical(dir.Path("C")).string() + " 以外") != std::string::npos,
                   question.c_str());
        }
      }
      if (row.leadsTo != nullptr) QVERIFY2(fs::is_symlink(file), row.what);
      if (!written) {
        QVERIFY2(row.there ? test_files::ReadBytes(target) == "theirs" : !fs::exists(target), row.what);
      } else {
        QVERIFY2(IsPdf(test_files::ReadBytes(target)), row.what);
      }
      // Nothing of the print's own is left beside the file.
      QCOMPARE(std::distance(fs::directory_iterator(dir.Path("C")), fs::directory_iterator()),
               std::ptrdiff_t(fs::exists(fs::symlink_status(file)) ? 1 : 0));
    }
  }

  // 打印's dialog, printing to a file that is a link leading nowhere yet: Qt's own look at the file
  // (which opens it to append) never runs; the window's question comes, and 否 makes nothing.
  void thePrintDialogLeavesTheFileToTheWindow() {
    test_files::TempFolder dir("printdialog");
    fs::create_directories(dir.Path("C"));
    fs::create_directories(dir.Path("V"));
    const std::string file = dir.Path("C/print.pdf");
    fs::create_symlink("../V/none.txt", file);
    CMainFrame frame;
    // After the window, which installs its own.
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    dialogs.ReplyMessageBox(Dialogs::kIdNo);
    bool answered = false;
    WhenModal([&](QWidget* window) {
      auto* dialog = qobject_cast<QPrintDialog*>(window);
      if (dialog == nullptr) qFatal("not the print dialog");
      auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
      if (printers != nullptr) printers->setCurrentIndex(printers->count() - 1);
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
      if (name == nullptr || !name->isEnabled()) qFatal("the print dialog offers no file to print to");
      name->setText(QFile::decodeName(file.c_str()));
      answered = true;
      dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    frame.Action(cmd::kFilePrint)->trigger();
    QVERIFY(answered);
    QCOMPARE(dialogs.Log().size(), std::size_t(1));
    QVERIFY(platform::GbkToUtf8(dialogs.Log()[0].text).find("(它指向的文件还不存在)") != std::string::npos);
    QVERIFY(!fs::exists(dir.Path("V/none.txt")));
    QVERIFY(fs::is_symlink(file));
  }

  // The preview's 打印 is the window's own print: Qt's (its own print dialog, then its printer
  // writing the file) is no longer connected to it.
  void thePreviewPrintsAsTheWindowDoes() {
    QPrinter printer;
    QPrintPreviewDialog preview(&printer);
    int printed = 0;
    print_to_file::PrintFromPreview(preview, [&] { return ++printed, true; });
    int hooked = 0;
    for (QAction* action : preview.findChildren<QAction*>()) {
      if (action->text() != QStringLiteral("Print") && action->text() != QStringLiteral("打印")) continue;
      ++hooked;
      QVERIFY(!QObject::disconnect(action, SIGNAL(triggered(bool)), &preview, SLOT(_q_print())));
      action->trigger();
    }
    QCOMPARE(hooked, 1);
    QCOMPARE(printed, 1);
    QCOMPARE(preview.result(), int(QDialog::Accepted));
  }
};

CORVANE_APP_TEST(PrintToFileTest);
#include "test_printfile.moc"
