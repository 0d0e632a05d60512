/*
 * Holds the state an editor document shares with its views and carries out new, save and save-as.
 * DoSave settles the name, asking through saveAsPrompt if none is given, then OnSaveDocument
 * updates the extent, writes and clears the modified mark. Title changes go through SetTitle, so
 * titleChanged hears of the mark as well. The views are held as plain pointers and must remove
 * themselves before they go.
 */
#include "app/EditorDoc.h"

#include <QFile>
#include <QStringList>

#include <algorithm>

#include "app/EditorView.h"
#include "platform/UserDialogs.h"

namespace {

// The framework's Save As dialog: a save dialog with overwrite prompt.
std::optional<std::string> AskSaveAsPath(const CEditorDoc::SaveAsRequest& request) {
  platform::IUserDialogs::FileRequest file;
  file.save = true;
  file.filter = request.filter;
  file.defaultExtension = request.defaultExtension;
  file.fileName = request.initialName;
  return platform::UserDialogs().RequestFileName(file);
}

}  // namespace

CEditorDoc::CEditorDoc() : saveAsPrompt(AskSaveAsPath) {
  const UserDefinedSettings& s = *settings_;
  m_nGridPixels = s.GridPixels.value;
  m_dSnapGranularity = s.SnapGranularity.value;
  m_crBackground = s.DefaultBackgroundColor.value;
}

CEditorDoc::~CEditorDoc() = default;

bool CEditorDoc::WriteDocumentFile(const std::string&) { return true; }

void CEditorDoc::SetTitle(const QString& title) {
  title_ = title;
  if (titleChanged) titleChanged(title_);
}

// Calling it twice with the same value changes nothing in the title, but titleChanged is still
// called each time.
void CEditorDoc::MarkModified(bool modified) {
  SetModifiedFlag(modified);
  QString title = title_;
  const QString mark = QStringLiteral(" *");
  if (modified && !title.contains(mark)) {
    title += mark;
  } else if (!modified && title.contains(mark)) {
    title.remove(mark);
  }
  SetTitle(title);
}

bool CEditorDoc::OnNewDocument() {
  DeleteContents();
  pathName_.clear();
  // Comes after DeleteContents, so that a flag set while clearing does not survive. The title's
  // own text is kept.
  MarkModified(false);
  return true;
}

bool CEditorDoc::OnSaveDocument(const std::string& path) {
  UpdateWorldExtent();
  if (!WriteDocumentFile(path)) return false;
  MarkModified(false);
  return true;
}

// Without `replace` an empty path name gives an empty proposal. With it the title is used:
// "Corvane *" is cut at the space and gives "Corvane", so the modified mark never reaches the file
// name. A path such as "/d/net.dat" gives "/d/net".
std::string CEditorDoc::ProposedSaveName(const std::string& pathName, const QString& title, bool replace) {
  std::string name = pathName;
  if (name.empty() && replace) {
    // A title such as "my net;b.dat" is cut before the first character a file name cannot
    // start a clean name with.
    const QString bad = QStringLiteral(" #%;/\\");
    QString cut = title;
    for (int i = 0; i < cut.size(); ++i) {
      if (bad.contains(cut[i])) {
        cut.truncate(i);
        break;
      }
    }
    name = QFile::encodeName(cut).toStdString();
  }
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

bool CEditorDoc::DoSave(const std::string& path, bool replace) {
  std::string name = path;
  if (name.empty()) {
    const SaveAsRequest request{ProposedSaveName(pathName_, title_, replace), GetDefaultExtension(), GetFileFilter()};
    const std::optional<std::string> chosen = saveAsPrompt ? saveAsPrompt(request) : std::nullopt;
    if (!chosen || chosen->empty()) return false;
    name = *chosen;
  }
  if (!OnSaveDocument(name)) return false;
  // Set only after the write has succeeded, so a failed save leaves the document under its old
  // path name.
  if (replace) pathName_ = name;
  return true;
}

void CEditorDoc::AddView(CEditorView* view) {
  if (std::find(views_.begin(), views_.end(), view) == views_.end()) views_.push_back(view);
}

void CEditorDoc::RemoveView(CEditorView* view) { views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end()); }

void CEditorDoc::UpdateAllViews() {
  // The loop runs over the list itself: a view must not add or remove views from within OnUpdate.
  for (CEditorView* view : views_) view->OnUpdate();
}

QString CEditorDoc::QtFilter(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
  QStringList filters;
  // Texts and patterns come in pairs. "A|*.a|B|*.c||" splits into four filled parts and two empty
  // ones, and the empty text at index 4 ends the loop.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;
    QString patterns = parts[i + 1];
    // Qt takes patterns separated by spaces, and "*" also matches names without a dot.
    patterns.replace(QLatin1Char(';'), QLatin1Char(' ')).replace(QStringLiteral("*.*"), QStringLiteral("*"));
    QString text = parts[i];
    const int paren = text.indexOf(QLatin1Char('('));
    // The text's own bracket is dropped because the patterns are added in one below: "All Files
    // (*.*)" becomes "All Files (*)".
    if (paren >= 0) text = text.left(paren).trimmed();
    filters << QStringLiteral("%1 (%2)").arg(text, patterns);
  }
  return filters.join(QStringLiteral(";;"));
}
