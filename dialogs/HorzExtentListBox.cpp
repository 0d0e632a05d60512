#include "dialogs/HorzExtentListBox.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QScrollBar>

#include <algorithm>

CHorzExtentListBox::CHorzExtentListBox(QWidget* parent) : QListWidget(parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

int CHorzExtentListBox::ItemWidth(const QString& text) const {
  const QFontMetrics metrics(font());
  return metrics.horizontalAdvance(text) + metrics.averageCharWidth();
}

int CHorzExtentListBox::WidestItem() const {
  int widest = 0;
  for (int i = 0; i < count(); ++i) widest = std::max(widest, ItemWidth(item(i)->text()));
  return widest;
}

void CHorzExtentListBox::SetHorizontalExtent(int extent) {
  extent_ = extent;
  // Every item is as wide as the extent, so the view scrolls exactly that far.
  for (int i = 0; i < count(); ++i) item(i)->setSizeHint(QSize(extent_, QFontMetrics(font()).height() + 2));
}

int CHorzExtentListBox::AddString(const QString& text) { return InsertString(-1, text); }

int CHorzExtentListBox::InsertString(int index, const QString& text) {
  if (index < -1 || index > count()) return -1;
  const int at = index == -1 ? count() : index;
  insertItem(at, text);
  SetHorizontalExtent(std::max(extent_, ItemWidth(text)));
  return at;
}

int CHorzExtentListBox::DeleteString(int index) {
  if (index < 0 || index >= count()) return -1;
  delete takeItem(index);
  SetHorizontalExtent(WidestItem());
  return count();
}

void CHorzExtentListBox::ResetContent() {
  SetHorizontalExtent(0);
  clear();
}

int CHorzExtentListBox::Dir(unsigned attributes, const QString& pattern) {
  const QFileInfo where(pattern);
  QDir folder = where.dir();
  if (!folder.exists()) return -1;
  folder.setNameFilters({where.fileName().isEmpty() ? QStringLiteral("*") : where.fileName()});
  QDir::Filters filters = QDir::NoDotAndDotDot;
  if ((attributes & kExclusive) == 0) filters |= QDir::Files;
  if ((attributes & kDirectories) != 0) filters |= QDir::Dirs;
  int last = -1;
  for (const QFileInfo& entry : folder.entryInfoList(filters, QDir::Name)) {
    const QString name = entry.isDir() ? QStringLiteral("[%1]").arg(entry.fileName()) : entry.fileName();
    insertItem(count(), name);
    last = count() - 1;
  }
  SetHorizontalExtent(WidestItem());
  return last;
}
