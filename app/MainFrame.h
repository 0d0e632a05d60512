#pragma once

#include <QMainWindow>
#include <QString>

#include <memory>

class CZKTDoc;
class CZKTView;

// The application's main window: owns the document and shows the network view as its central
// widget. Its title is "Corvane", with " *" while the document is modified.
class CMainFrame : public QMainWindow {
  Q_OBJECT
 public:
  explicit CMainFrame(QWidget* parent = nullptr);
  ~CMainFrame() override;

  // The document named on the command line, opened by OpenPendingDocument.
  void SetPendingDocument(const QString& path) { pendingDocument_ = path; }
  const QString& PendingDocument() const { return pendingDocument_; }
  // Opens the pending document, if any; false when it names a file that cannot be opened.
  bool OpenPendingDocument();
  // Opens a file as the document and shows it fitted to the view; false (reported) when the file
  // cannot be opened. Problems of the read are left to ReportReadProblems, so that they can be
  // told once the window shows what was read.
  bool OpenDocument(const QString& path);
  void ReportReadProblems();

  void UpdateTitle();
  CZKTDoc& Document() { return *doc_; }
  CZKTView& View() { return *view_; }

 private:
  QString pendingDocument_;
  std::unique_ptr<CZKTDoc> doc_;
  CZKTView* view_ = nullptr;  // the central widget
};
