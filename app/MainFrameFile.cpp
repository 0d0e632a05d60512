// The main window's file commands: new, open, save, save as, import and export, the recent-file
// list in the File menu, and the file named on the command line.

#include <QAction>
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <optional>
#include <ostream>

#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "app/NetworkView.h"
#include "app/ZKTDoc.h"
#include "platform/Path.h"
#include "platform/TextCodec.h"
#include "platform/UserDialogs.h"

namespace {

// The platforms on which no one can see a window, and so no one can answer a message box.
bool HasDisplay() {
  const QString platform = QGuiApplication::platformName();
  return platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal");
}

}  // namespace

void CMainFrame::CreateFileCommands() {
  CZKTDoc& d = *doc_;
  Handle(cmd::kFileNew, [&d] { d.OnFileNew(); });
  Handle(cmd::kFileSave, [&d] { d.OnFileSave(); });
  Handle(cmd::kFileSaveAs, [&d] { d.OnFileSaveAs(); });
  Handle(cmd::kImportMitsim, [&d] { d.OnImportMitsimNetwork(); });
  Handle(cmd::kImportGis, [&d] { d.OnImportGisNetwork(); });
  Handle(cmd::kExportMitsim, [&d] { d.OnExportMitsimNetwork(); });
  // The recent files: the first entry stands in the menu while the list is empty (disabled), the
  // other three only while they hold a file.
  for (std::size_t i = 0; i < CAppProfile::kRecentFileCount; ++i) {
    const int id = cmd::kFileMru + static_cast<int>(i);
    if (Action(id) == nullptr) AddCommand(id, QString(), QStringLiteral("打开该文档"));
    Handle(id, [this, i] { OnOpenRecentFile(i); }, [this, i] { return i < doc_->Profile().RecentFiles().size(); });
  }
  UpdateRecentFileMenu();
}

void CMainFrame::UpdateRecentFileMenu() {
  const std::vector<std::string>& recent = doc_->Profile().RecentFiles();
  for (std::size_t i = 0; i < CAppProfile::kRecentFileCount; ++i) {
    QAction* action = Action(cmd::kFileMru + static_cast<int>(i));
    if (action == nullptr) continue;
    if (i < recent.size()) {
      action->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(QFile::decodeName(recent[i].c_str()))));
      action->setVisible(true);
    } else {
      action->setText(QStringLiteral("最近的文件"));
      action->setVisible(i == 0);
    }
  }
}

void CMainFrame::OnOpenRecentFile(std::size_t index) {
  const std::vector<std::string>& recent = doc_->Profile().RecentFiles();
  if (index >= recent.size()) return;
  const QString path = QFile::decodeName(recent[index].c_str());
  if (OpenDocument(path)) {
    ReportReadProblems();
  } else if (!QFile::exists(path)) {
    // A file that has gone leaves the list, as the user was just told it cannot be opened.
    doc_->Profile().RemoveRecentFile(index);
    UpdateRecentFileMenu();
  }
}

void CMainFrame::OnFileOpen() {
  platform::IUserDialogs::FileRequest request;
  request.title = platform::Utf8ToGbk("打开");
  request.filter = platform::Utf8ToGbk(
      "Corvane格式路网文件(*.dat;*.txt)|*.dat;*.txt|背景图片(*.jpg;*.jpeg;*.bmp;*.png;*.gif;*.ico)|"
      "*.jpg;*.jpeg;*.bmp;*.png;*.gif;*.ico|所有文件(*.*)|*.*||");
  request.folder = doc_->DialogFolder();
  const std::optional<std::string> path = platform::UserDialogs().RequestFileName(request);
  if (!path || path->empty()) return;
  doc_->Profile().SetLastFolder(platform::FolderOf(CAppProfile::AbsolutePath(*path)));
  if (OpenDocument(QFile::decodeName(path->c_str()))) ReportReadProblems();
}

bool CMainFrame::OpenCommandLineDocument(std::ostream& err) {
  std::optional<platform::SilentUserDialogs> silent;
  std::optional<platform::ScopedUserDialogs> installed;
  if (!HasDisplay()) installed.emplace(silent.emplace());
  if (OpenPendingDocument()) return true;
  err << "corvane: " << doc_->OpenFailure() << std::endl;
  return false;
}
