#include "dialogs/HorzExtentListBox.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMargin = 2;

// Lays `text` out in `font` over `width` pixels, breaking at word boundaries or, within a word
// longer than the width (a path), anywhere; the height it takes.
double LayOut(QTextLayout& layout, const QString& text, const QFont& font, double width) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setText(text);
  layout.setFont(font);
  layout.setTextOption(option);
  double height = 0.0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(width, 1.0));
    line.setPosition(QPointF(0.0, height));
    height += line.height();
  }
  layout.endLayout();
  return height;
}

// Draws the items of a wrapping box: each as high as its lines at the box's width.
class CWrappingDelegate : public QStyledItemDelegate {
 public:
  explicit CWrappingDelegate(QListWidget* box) : QStyledItemDelegate(box), box_(box) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Measured as it is drawn: the style's text, whose line breaks have become line separators
    // (hard breaks the raw text would not make), in the item's font.
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    QTextLayout layout;
    const double height = LayOut(layout, item.text, item.font, TextWidth());
    return QSize(box_->viewport()->width(), static_cast<int>(std::ceil(height)) + 2 * kMargin);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QString text = item.text;
    item.text.clear();
    const QStyle* style = item.widget != nullptr ? item.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
    QTextLayout layout;
    LayOut(layout, text, item.font, TextWidth());
    painter->save();
    const bool selected = (item.state & QStyle::State_Selected) != 0;
    painter->setPen(item.palette.color(QPalette::Normal, selected ? QPalette::HighlightedText : QPalette::Text));
    layout.draw(painter, QPointF(item.rect.left() + kMargin, item.rect.top() + kMargin));
    painter->restore();
  }

 private:
  double TextWidth() const { return box_->viewport()->width() - 2.0 * kMargin; }

  QListWidget* box_;
};

}  // namespace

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
  // Every item is as wide as the extent, so the view scrolls exactly that far; wrapped, the
  // delegate sizes each by its lines.
  for (int i = 0; i < count(); ++i)
    item(i)->setData(Qt::SizeHintRole, wrapping_ ? QVariant() : QVariant(QSize(extent_, QFontMetrics(font()).height() + 2)));
}

void CHorzExtentListBox::SetWrapping(bool wrap) {
  if (wrap == wrapping_) return;
  wrapping_ = wrap;
  if (wrap) {
    setItemDelegate(new CWrappingDelegate(this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  } else {
    setItemDelegate(new QStyledItemDelegate(this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  }
  setResizeMode(wrap ? QListView::Adjust : QListView::Fixed);
  SetHorizontalExtent(extent_);
  doItemsLayout();
}

void CHorzExtentListBox::resizeEvent(QResizeEvent* event) {
  QListWidget::resizeEvent(event);
  // The lines break anew at the new width.
  if (wrapping_) doItemsLayout();
}

int CHorzExtentListBox::AddString(const QString& text) { return InsertString(-1, text); }

int CHorzExtentListBox::InsertString(int index, const QString& text) {
  if (index < -1 || index > count()) return -1;
  const int at = index == -1 ? count() : index;
  // A line added at the end comes into view, as the lines of a log do, unless the user has
  // scrolled up to read earlier ones: then the view stays where it is.
  const bool following = at == count() && AtBottom();
  insertItem(at, text);
  SetHorizontalExtent(std::max(extent_, ItemWidth(text)));
  if (following) scrollToBottom();
  return at;
}

bool CHorzExtentListBox::AtBottom() {
  // The range as the lines are laid out now, not as a layout still pending would leave it.
  executeDelayedItemsLayout();
  const QScrollBar* bar = verticalScrollBar();
  return bar->value() >= bar->maximum();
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
