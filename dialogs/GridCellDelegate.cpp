/*
 * Draws the cells of a grid and opens their editors, taking text and format from the model by grid
 * row and column. Painting splits in two: fixed, selected and focused cells go to the base
 * delegate, which picks up the cell's format through initStyleOption, while other cells are drawn
 * here, as a glyph run when the text allows it and with drawText otherwise. The glyph cache is
 * mutable state filled while painting and holds one font at a time. createEditor records the
 * editor and its index, which the grid control reads when it commits or closes an edit.
 */
#include "dialogs/GridCellDelegate.h"

#include <QApplication>
#include <QGlyphRun>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>

#include <string>

#include "dialogs/GridModel.h"

namespace {

// Characters that numbers are written with and that no font joins or kerns.
constexpr std::string_view kNumberCharacters = "0123456789.,-+:% ";

// The single-line flag wins when both flags are set.
bool Wraps(unsigned format) {
  return (format & grid_format::kWordBreak) != 0 && (format & grid_format::kSingleLine) == 0;
}

}  // namespace

CGridCellDelegate::CGridCellDelegate(const CGridModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

unsigned CGridCellDelegate::FormatOf(const QModelIndex& index) const {
  const int row = model_.GridRow(index), col = model_.GridColumn(index);
  return model_.IsValid(row, col) ? model_.Format(row, col) : grid_format::kDefault;
}

const CGridCellDelegate::NumberGlyphs& CGridCellDelegate::GlyphsFor(const QFont& font) const {
  // The flag is needed because a default font in the empty cache could equal the requested one
  // before any glyph was looked up.
  if (glyphsBuilt_ && glyphs_.font == font) return glyphs_;
  glyphsBuilt_ = true;
  glyphs_ = NumberGlyphs{};
  glyphs_.font = font;
  glyphs_.raw = QRawFont::fromFont(font);
  if (!glyphs_.raw.isValid()) return glyphs_;
  for (char c : kNumberCharacters) {
    const QList<quint32> indexes = glyphs_.raw.glyphIndexesForString(QString(QLatin1Char(c)));
    // Glyph index 0 means the font lacks the character; leaving it uncached sends texts that
    // contain it to drawText, which can fall back to another font.
    if (indexes.size() != 1 || indexes.front() == 0) continue;
    const QList<QPointF> advances = glyphs_.raw.advancesForGlyphIndexes(indexes);
    const auto slot = static_cast<unsigned char>(c);
    glyphs_.glyph[slot] = indexes.front();
    glyphs_.advance[slot] = advances.front().x();
    glyphs_.cached[slot] = true;
  }
  return glyphs_;
}

// Each glyph starts where the advances before it end: with 7 for a digit and 3 for the point,
// "1.5" gets positions 0, 7 and 10 and width 17. After false the lists may be partly filled, so
// the caller must not use them.
bool CGridCellDelegate::LayOut(const NumberGlyphs& glyphs, std::string_view text, QList<quint32>& indexes,
                               QList<QPointF>& positions, qreal& width) {
  indexes.reserve(static_cast<qsizetype>(text.size()));
  positions.reserve(static_cast<qsizetype>(text.size()));
  width = 0.0;
  for (char c : text) {
    const auto slot = static_cast<unsigned char>(c);
    // Bytes of non-ASCII UTF-8 characters are 128 or more, so the size test must come before the
    // array access.
    if (slot >= glyphs.cached.size() || !glyphs.cached[slot]) return false;
    indexes.append(glyphs.glyph[slot]);
    positions.append(QPointF(width, 0.0));
    width += glyphs.advance[slot];
  }
  return true;
}

void CGridCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const int row = model_.GridRow(index), col = model_.GridColumn(index);
  if (!model_.IsValid(row, col) || model_.IsFixed(row, col) ||
      (option.state & (QStyle::State_Selected | QStyle::State_HasFocus)) != 0) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  const std::string& utf8 = model_.Text(row, col);
  if (utf8.empty()) return;
  const unsigned format = model_.Format(row, col);
  const QStyle* style = option.widget != nullptr ? option.widget->style() : QApplication::style();
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
  const QRect area = option.rect.adjusted(margin, 0, -margin, 0);
  const Qt::Alignment alignment = GridFormatAlignment(format);
  const QPalette::ColorGroup group = (option.state & QStyle::State_Enabled) != 0 ? QPalette::Normal : QPalette::Disabled;
  painter->setPen(option.palette.color(group, QPalette::Text));

  const NumberGlyphs& glyphs = GlyphsFor(option.font);
  QList<quint32> indexes;
  QList<QPointF> positions;
  qreal width = 0.0;
  if (glyphs.raw.isValid() && LayOut(glyphs, utf8, indexes, positions, width) && width <= area.width()) {
    qreal x = area.left();
    if (alignment & Qt::AlignHCenter) {
      x += (area.width() - width) / 2.0;
    } else if (alignment & Qt::AlignRight) {
      // QRect::right() is left + width - 1, hence the + 1: for left 10, width 50 and a text 17
      // wide, x is 59 + 1 - 17 = 43.
      x = area.right() + 1 - width;
    }
    const qreal ascent = glyphs.raw.ascent(), descent = glyphs.raw.descent();
    qreal baseline = area.top() + ascent;
    if (alignment & Qt::AlignVCenter) {
      // With top 0, height 20, ascent 11 and descent 3, the baseline is 3 + 11 = 14.
      baseline = area.top() + (area.height() - ascent - descent) / 2.0 + ascent;
    } else if (alignment & Qt::AlignBottom) {
      baseline = area.bottom() + 1 - descent;
    }
    QGlyphRun run;
    run.setRawFont(glyphs.raw);
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    painter->drawGlyphRun(QPointF(qRound(x), qRound(baseline)), run);
    return;
  }

  QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  int flags = static_cast<int>(alignment);
  if (option.fontMetrics.horizontalAdvance(text) > area.width()) {
    // Wrapping takes precedence over the ellipsis; with neither, the text stays whole.
    if (Wraps(format)) {
      flags |= Qt::TextWordWrap;
    } else if ((format & grid_format::kEndEllipsis) != 0) {
      text = option.fontMetrics.elidedText(text, Qt::ElideRight, area.width());
    }
  }
  painter->drawText(area, flags, text);
}

QWidget* CGridCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
  QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
  if (auto* edit = qobject_cast<QLineEdit*>(editor)) edit->setAlignment(GridFormatAlignment(FormatOf(index)));
  // The guarded pointer becomes null by itself when the editor is destroyed.
  editor_ = editor;
  editedIndex_ = index;
  return editor;
}

void CGridCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  const unsigned format = FormatOf(index);
  if (Wraps(format)) {
    option->features |= QStyleOptionViewItem::WrapText;
  } else {
    // Cleared explicitly because a table view with word wrap on sets this feature for all its
    // cells.
    option->features &= ~QStyleOptionViewItem::WrapText;
  }
  option->textElideMode = (format & grid_format::kEndEllipsis) != 0 ? Qt::ElideRight : Qt::ElideNone;
}
