#pragma once

#include <QFont>
#include <QList>
#include <QPointF>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QRawFont>
#include <QStyledItemDelegate>

#include <array>
#include <string_view>

class CGridModel;

// Draws and edits the cells of a grid control, each with its own format (alignment, word break,
// ellipsis), the editor aligned as its cell.
//
// Plain cells (neither fixed, selected nor the focus cell) are nearly the whole picture of a large
// grid, and most hold numbers: their text is drawn straight, without the style's item panel, and
// a text made only of digits and number signs is placed from cached glyphs without shaping (no
// ligatures or kerning join such characters), so a page of a 401 x 401 matrix draws in a few
// milliseconds. Other texts and cells take the style's way.
class CGridCellDelegate : public QStyledItemDelegate {
 public:
  CGridCellDelegate(const CGridModel& model, QObject* parent);

  // The editor open on a cell, if any, and the cell it edits.
  QWidget* OpenEditor() const { return editor_.data(); }
  QModelIndex EditedIndex() const { return editedIndex_; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  // Glyphs and advances of the characters of numbers in one font.
  struct NumberGlyphs {
    QFont font;
    QRawFont raw;
    std::array<quint32, 128> glyph{};
    std::array<qreal, 128> advance{};
    std::array<bool, 128> cached{};
  };

  unsigned FormatOf(const QModelIndex& index) const;
  const NumberGlyphs& GlyphsFor(const QFont& font) const;
  // Places `text` from the cached glyphs; false when it has a character outside them.
  static bool LayOut(const NumberGlyphs& glyphs, std::string_view text, QList<quint32>& indexes,
                     QList<QPointF>& positions, qreal& width);

  const CGridModel& model_;
  mutable NumberGlyphs glyphs_;
  mutable bool glyphsBuilt_ = false;
  mutable QPointer<QWidget> editor_;
  mutable QPersistentModelIndex editedIndex_;
};
