#pragma once

#include <QDialog>

class QTextBrowser;
class QTreeWidget;
class QTreeWidgetItem;

// The user guide, shipped inside the program (the resource ":/help/guide.html"): a window of its
// own beside the main window, with the guide's contents list on the left (its chapters and
// sections, from the guide's headings) and the guide on the right. A click on an entry of the
// list brings its heading to the top; links inside the guide lead to its headings too. No browser
// and no network are needed.
class CHelpWindow : public QDialog {
 public:
  explicit CHelpWindow(QWidget* parent = nullptr);

  QTreeWidget& Contents() { return *contents_; }
  QTextBrowser& Guide() { return *guide_; }
  // Brings the heading of a contents entry to the top of the guide.
  void ShowSection(QTreeWidgetItem* entry);

  // Where the guide is, among the program's resources.
  static const char* const kGuide;

 private:
  void BuildContents();

  QTreeWidget* contents_ = nullptr;
  QTextBrowser* guide_ = nullptr;
};
