#pragma once

#include <QMainWindow>
#include <QString>

// The application's main window.
class CMainFrame : public QMainWindow {
  Q_OBJECT
 public:
  explicit CMainFrame(QWidget* parent = nullptr);

  // The document named on the command line, opened once the document exists.
  void SetPendingDocument(const QString& path) { pendingDocument_ = path; }
  const QString& PendingDocument() const { return pendingDocument_; }

 private:
  QString pendingDocument_;
};
