#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "network/DoublePoint.h"
#include "network/UserDefinedSettings.h"
#include "platform/SingletonPtr.h"
#include "platform/Types.h"

class CEditorView;

// The editor's document base: the display attributes the editor view needs from its document
// (copied once from the user settings), the rule that ties the modified flag to a " *" mark in
// the title, the Save As prompt, and the order of a save (world extent, file, flag). What is
// written and the world extent itself come from the derived document.
class CEditorDoc {
 public:
  // Reads GridPixels, SnapGranularity and DefaultBackgroundColor; AccessError escapes when the
  // settings object does not exist.
  CEditorDoc();
  virtual ~CEditorDoc();
  CEditorDoc(const CEditorDoc&) = delete;
  CEditorDoc& operator=(const CEditorDoc&) = delete;

  int m_nGridPixels = 50;
  double m_dSnapGranularity = 10.0;
  COLORREF m_crBackground = 0;

  virtual COLORREF GetBackgroundColor() const { return m_crBackground; }
  // left (smallest x), top (largest y), right, bottom, world units; all zero here.
  virtual CDoubleRect GetWorldExtent() const { return {}; }
  virtual void UpdateWorldExtent() {}
  // Filters in the "text|pattern|...||" form.
  virtual std::string GetFileFilter() const { return "All Files (*.*)|*.*||"; }
  virtual std::string GetDefaultExtension() const { return {}; }
  // Writes the document to the path (file system bytes); true and nothing written here.
  virtual bool WriteDocumentFile(const std::string& path);

  bool IsModified() const { return modified_; }
  void SetModifiedFlag(bool modified) { modified_ = modified; }
  // Sets the flag and keeps the title's " *" mark in step: added once when modified, every
  // occurrence removed when not.
  void MarkModified(bool modified);

  const QString& GetTitle() const { return title_; }
  void SetTitle(const QString& title);
  const std::string& GetPathName() const { return pathName_; }
  void SetPathName(const std::string& path) { pathName_ = path; }

  virtual bool OnNewDocument();
  // The base holds nothing to clear: a derived document clears its own content, then calls it.
  virtual void DeleteContents() {}
  // Extent, file, flag; false (flag and mark kept) when writing fails.
  virtual bool OnSaveDocument(const std::string& path);
  // Saves under `path`, or, when it is empty, under the name the user gives in a Save As dialog
  // (false when cancelled). With `replace` the name becomes the document's path name.
  bool DoSave(const std::string& path, bool replace);
  // The name the Save As dialog proposes for a document with that path name and title.
  static std::string ProposedSaveName(const std::string& pathName, const QString& title, bool replace);

  // What the Save As dialog is given and what it gives back (empty when cancelled). The
  // application shows a file dialog; tests answer directly.
  struct SaveAsRequest {
    std::string initialName;
    std::string defaultExtension;
    std::string filter;
  };
  std::function<std::optional<std::string>(const SaveAsRequest&)> saveAsPrompt;
  // Called after the title changed (the main window shows it).
  std::function<void(const QString&)> titleChanged;

  // The views showing the document; they add and remove themselves.
  void AddView(CEditorView* view);
  void RemoveView(CEditorView* view);
  const std::vector<CEditorView*>& Views() const { return views_; }
  void UpdateAllViews();

  // "A|*.a;*.b|B|*.c||" in the form of Qt's file dialogs: "A (*.a *.b);;B (*.c)".
  static QString QtFilter(const std::string& filter);

 private:
  SingletonPtr<UserDefinedSettings> settings_;  // first: the settings exist before anything reads them
  bool modified_ = false;
  QString title_ = QStringLiteral("Corvane");
  std::string pathName_;
  std::vector<CEditorView*> views_;
};
