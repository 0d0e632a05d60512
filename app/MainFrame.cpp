#include "app/MainFrame.h"

#include <QFile>

#include "app/NetworkView.h"
#include "app/ZKTDoc.h"

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent), doc_(std::make_unique<CZKTDoc>()) {
  doc_->Dialogs().SetParent(this);
  view_ = new CZKTView(*doc_, this);
  setCentralWidget(view_);
  resize(1280, 800);
  UpdateTitle();
}

CMainFrame::~CMainFrame() {
  // The view refers to the document: it goes first.
  delete takeCentralWidget();
  doc_->Dialogs().SetParent(nullptr);
}

void CMainFrame::UpdateTitle() {
  setWindowTitle(doc_->IsModified() ? QStringLiteral("Corvane *") : QStringLiteral("Corvane"));
}

bool CMainFrame::OpenPendingDocument() {
  if (!pendingDocument_.isEmpty()) return OpenDocument(pendingDocument_);
  // Started without a file: an empty network, shown as any other.
  doc_->OnNewDocument();
  view_->OnInitialUpdate();
  UpdateTitle();
  return true;
}

bool CMainFrame::OpenDocument(const QString& path) {
  // File names reach the engine as the file system's bytes.
  if (!doc_->OnOpenDocument(QFile::encodeName(path).toStdString())) return false;
  view_->OnInitialUpdate();
  UpdateTitle();
  return true;
}

void CMainFrame::ReportReadProblems() { doc_->ReportReadProblems(); }
