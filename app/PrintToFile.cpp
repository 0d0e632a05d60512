#include "app/PrintToFile.h"

#include <QAction>
#include <QBuffer>
#include <QByteArray>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMetaObject>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ChosenFolder.h"
#include "netfiles/WriteResult.h"
#include "platform/AtomicSave.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "platform/UserDialogs.h"
#include "platform/WriteDoor.h"

namespace print_to_file {

namespace {

using Dialogs = platform::IUserDialogs;

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

const std::string& Caption() {
  static const std::string caption = Gbk("打印");
  return caption;
}

void Warn(const std::string& gbk) { platform::UserDialogs().MessageBox(gbk, Caption(), Dialogs::kOk | Dialogs::kIconWarning); }

bool AskYes(const std::string& gbk) {
  return platform::UserDialogs().MessageBox(gbk, Caption(), Dialogs::kYesNo | Dialogs::kIconWarning | Dialogs::kDefaultButton2) ==
         Dialogs::kIdYes;
}

// Whether the print may write `path` (its verdict at the door for the folder chosen): a file there is
// replaced, and a link written through, only at the user's word.
bool MayWrite(const std::string& path, const platform::DoorVerdict& verdict, const std::string& networkPath) {
  if (!verdict.throughLink)
    return !platform::FileExists(path) || AskYes(platform::PathText(path) + Gbk("\n该文件已存在。是否替换?"));
  const bool exists = platform::FileExists(verdict.real);
  std::string text = chosen_folder::WhereItLeadsText(path, verdict, networkPath);
  if (!verdict.admitted)
    text += Gbk(", 在所选的文件夹 ") + platform::NameText(platform::RealPath(platform::FolderToOpen(path))) + Gbk(" 以外");
  text += Gbk("。\n是否把打印写入它所指向的文件 ") + platform::NameText(verdict.real) +
          Gbk(exists ? " (它原有的内容将被替换)?" : " (将新建这个文件)?") +
          Gbk("\n\n选“否”: 不打印, 不写入任何文件。");
  return AskYes(text);
}

// The page `draw` draws, as a PDF with `printer`'s page and resolution, in memory.
QByteArray Render(const QPrinter& printer, const std::function<void(QPaintDevice&)>& draw) {
  QByteArray pdf;
  QBuffer buffer(&pdf);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setPageLayout(printer.pageLayout());
    writer.setResolution(printer.resolution());
    writer.setCreator(printer.creator());
    writer.setTitle(printer.docName());
    draw(writer);
  }
  buffer.close();
  return pdf;
}

}  // namespace

void LeaveTheFileToUs(QPrintDialog& dialog) {
  // The file's field of Qt's dialog, enabled while it prints to a file; without it (another Qt),
  // every OK is left to Print, which judges a file and passes a printer by.
  const auto toFile = [&dialog] {
    const auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
    return field == nullptr || field->isEnabled();
  };
  for (QDialogButtonBox* buttons : dialog.findChildren<QDialogButtonBox*>()) {
    if (!QObject::disconnect(buttons, SIGNAL(accepted()), &dialog, SLOT(_q_checkFields()))) continue;
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&dialog, toFile] {
      if (toFile()) dialog.accept();
      else QMetaObject::invokeMethod(&dialog, "_q_checkFields");
    });
  }
}

void PrintFromPreview(QPrintPreviewDialog& preview, std::function<bool()> print) {
  for (QAction* action : preview.findChildren<QAction*>()) {
    if (!QObject::disconnect(action, SIGNAL(triggered(bool)), &preview, SLOT(_q_print()))) continue;
    QObject::connect(action, &QAction::triggered, &preview, [&preview, print] {
      if (print()) preview.accept();
    });
  }
}

bool ToFile(const QPrinter& printer) {
  return printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty();
}

bool Print(const QPrinter& printer, const std::function<void(QPaintDevice&)>& draw, const std::string& networkPath) {
  const std::string path = QFile::encodeName(QFileInfo(printer.outputFileName()).absoluteFilePath()).toStdString();
  // The folder chosen is the print's reach, as an export's is.
  platform::WriteReachScope scope(chosen_folder::ReachOf(path));
  if (platform::FolderExists(path)) {
    Warn(platform::PathText(path) + Gbk(" 是一个文件夹, 没有打印。请另选一个文件名。"));
    return false;
  }
  const platform::DoorVerdict verdict = platform::JudgeWrite(path);
  if (!MayWrite(path, verdict, networkPath)) return false;
  // Let through a link out of the folder chosen: this print writes where it leads as well.
  if (!verdict.admitted)
    scope.Reset(std::make_shared<platform::AnyOfReaches>(std::vector<std::shared_ptr<const platform::IWriteReach>>{
        chosen_folder::ReachOf(path),
        std::make_shared<platform::FoldersReach>(std::vector<std::string>{verdict.realFolder})}));
  const QByteArray pdf = Render(printer, draw);
  platform::AtomicSave save;
  save.Open(path).WriteBytes(std::string_view(pdf.constData(), static_cast<std::size_t>(pdf.size())));
  const CWriteResult written = CommitSave(save);
  if (!written.ok) {
    Warn(Gbk("打印失败, 没有写入。\n") + chosen_folder::DescribeFailure(written, networkPath, "打印"));
    return false;
  }
  return true;
}

}  // namespace print_to_file
