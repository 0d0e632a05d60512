/*
 * Shows the built-in guide beside a tree of its headings. The constructor loads the guide into the
 * text browser, then BuildContents walks the loaded document and stores each listed heading's text
 * position in its tree entry. ShowSection turns that position back into a text block and scrolls
 * to it. The positions hold for the document they were read from, so the tree has to be rebuilt if
 * another text is loaded.
 */
#include "app/HelpWindow.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTreeWidget>
#include <QUrl>

#include <vector>

// The guide is compiled into the program from app/res/help.qrc; a static library needs its
// resources pulled in by name (outside any namespace: the macro declares the resource's function).
static void InitHelpResources() { Q_INIT_RESOURCE(help); }

namespace {

// Entries keep the position of their heading in the guide.
constexpr int kHeadingRole = Qt::UserRole;

constexpr int kWidth = 960;
constexpr int kHeight = 680;

}  // namespace

const char* const CHelpWindow::kGuide = "qrc:/help/guide.html";

CHelpWindow::CHelpWindow(QWidget* parent) : QDialog(parent, Qt::Window) {
  // Has to run before setSource, or the qrc address finds nothing to load.
  InitHelpResources();
  setObjectName(QStringLiteral("helpWindow"));
  setWindowTitle(QStringLiteral("Corvane 帮助"));
  setModal(false);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  contents_ = new QTreeWidget(splitter);
  contents_->setObjectName(QStringLiteral("helpContents"));
  contents_->setHeaderLabel(QStringLiteral("目录"));
  contents_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  guide_ = new QTextBrowser(splitter);
  guide_->setObjectName(QStringLiteral("helpGuide"));
  guide_->setOpenLinks(true);
  // Links are followed inside this browser and not handed to the desktop.
  guide_->setOpenExternalLinks(false);
  guide_->setSource(QUrl(QString::fromLatin1(kGuide)));
  splitter->addWidget(contents_);
  splitter->addWidget(guide_);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  layout->addWidget(splitter);
  // Reads the headings from the browser's document, so it comes after setSource.
  BuildContents();
  // Starts with 240 pixels for the contents and 720 for the guide; the stretch factors above give
  // later extra width to the guide.
  splitter->setSizes({kWidth / 4, kWidth * 3 / 4});
  resize(kWidth, kHeight);
  connect(contents_, &QTreeWidget::itemActivated, this, &CHelpWindow::ShowSection);
  // A click and an activation by keyboard both lead to ShowSection; running it twice for one entry
  // just sets the same scroll position again.
  connect(contents_, &QTreeWidget::itemClicked, this, &CHelpWindow::ShowSection);
}

void CHelpWindow::BuildContents() {
  // Chapters are the guide's second-level headings, sections its third-level ones.
  QTreeWidgetItem* chapter = nullptr;
  const QTextDocument* document = guide_->document();
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    const int level = block.blockFormat().headingLevel();
    if (level != 2 && level != 3) continue;
    const QString title = block.text().trimmed();
    if (title.isEmpty()) continue;
    // A third-level heading that comes before the first chapter has no parent to go under and
    // becomes a top-level entry.
    QTreeWidgetItem* entry = level == 2 || chapter == nullptr ? new QTreeWidgetItem(contents_)
                                                              : new QTreeWidgetItem(chapter);
    if (level == 2) chapter = entry;
    entry->setText(0, title);
    // The character position is stored, not a pixel height, because heights change when the window
    // is resized and the text wraps anew.
    entry->setData(0, kHeadingRole, block.position());
  }
  contents_->expandAll();
}

void CHelpWindow::ShowSection(QTreeWidgetItem* entry) {
  if (entry == nullptr) return;
  QTextDocument* document = guide_->document();
  // An entry without a stored position reads as 0, which is the start of the guide.
  const QTextBlock heading = document->findBlock(entry->data(0, kHeadingRole).toInt());
  if (!heading.isValid()) return;
  const QRectF box = document->documentLayout()->blockBoundingRect(heading);
  // The layout is asked at the moment of the click, so the height fits the present width. The
  // scroll bar limits the value, so a heading near the end may stay below the top.
  guide_->verticalScrollBar()->setValue(static_cast<int>(box.top()));
}
