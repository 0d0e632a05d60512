/*
 * Holds a grid's texts and formats in two parallel row-major arrays and answers Qt's model queries
 * from them. Callers address cells in grid coordinates, while view indexes are shifted by the
 * header band: with a fixed row and column, model cell (0, 0) is grid cell (1, 1). Changing the
 * size or the fixed counts resets the model. SetText and SetFormat instead widen one pending
 * rectangle, which FlushChanges later turns into header and data notices.
 */
#include "dialogs/GridModel.h"

#include <QBrush>
#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

// Left and top are zero flags, so they are what is left when no other bit matches. Centre wins
// over right, and vertical centre over bottom: kDefault gives AlignLeft with AlignVCenter.
Qt::Alignment GridFormatAlignment(unsigned format) {
  Qt::Alignment alignment = Qt::AlignLeft;
  if ((format & grid_format::kCenter) != 0) {
    alignment = Qt::AlignHCenter;
  } else if ((format & grid_format::kRight) != 0) {
    alignment = Qt::AlignRight;
  }
  if ((format & grid_format::kVCenter) != 0) return alignment | Qt::AlignVCenter;
  if ((format & grid_format::kBottom) != 0) return alignment | Qt::AlignBottom;
  return alignment | Qt::AlignTop;
}

CGridModel::CGridModel(QObject* parent) : QAbstractTableModel(parent) {}

// Builds the new arrays aside before any member changes, so a failed allocation leaves the old
// grid whole. Negative counts are taken as 0.
bool CGridModel::SetGridSize(int rows, int cols) {
  rows = std::max(rows, 0);
  cols = std::max(cols, 0);
  if (rows == rows_ && cols == cols_) return true;
  // Widened before multiplying, since 50000 x 50000 would overflow an int.
  const std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  std::vector<std::string> texts;
  std::vector<std::uint32_t> formats;
  try {
    texts.resize(count);
    formats.assign(count, grid_format::kDefault);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  // Only the overlap of old and new size is carried over, row by row because the row stride
  // changes: going from 3 to 5 columns, row 2 moves from offset 6 to offset 10.
  const int keptRows = std::min(rows, rows_);
  const int keptCols = std::min(cols, cols_);
  for (int r = 0; r < keptRows; ++r) {
    const std::size_t from = Offset(r, 0);
    const std::size_t to = static_cast<std::size_t>(r) * static_cast<std::size_t>(cols);
    std::move(texts_.begin() + from, texts_.begin() + from + keptCols, texts.begin() + to);
    std::copy(formats_.begin() + from, formats_.begin() + from + keptCols, formats.begin() + to);
  }
  beginResetModel();
  rows_ = rows;
  cols_ = cols;
  texts_ = std::move(texts);
  formats_ = std::move(formats);
  // The reset makes views read everything again, and the old rectangle may not fit the new size. A
  // flush already queued then finds nothing to do.
  changePending_ = false;
  endResetModel();
  return true;
}

void CGridModel::SetFixedCounts(int fixedRows, int fixedCols) {
  fixedRows = std::max(fixedRows, 0);
  fixedCols = std::max(fixedCols, 0);
  if (fixedRows == fixedRows_ && fixedCols == fixedCols_) return;
  // A full reset, because the header band decides both the model's row and column counts and the
  // shift of each index.
  beginResetModel();
  fixedRows_ = fixedRows;
  fixedCols_ = fixedCols;
  changePending_ = false;
  endResetModel();
}

QModelIndex CGridModel::IndexOf(int row, int col) const {
  if (!IsValid(row, col) || row < HeaderRows() || col < HeaderColumns()) return {};
  return index(row - HeaderRows(), col - HeaderColumns());
}

void CGridModel::SetText(int row, int col, std::string_view utf8) {
  texts_[Offset(row, col)].assign(utf8);
  NoteChange(row, col);
}

void CGridModel::SetFormat(int row, int col, unsigned format) {
  formats_[Offset(row, col)] = format;
  NoteChange(row, col);
}

// Only the first change of a batch queues a flush; later ones stretch the rectangle. Cells (2, 3)
// and (5, 1) give rows 2 to 5 and columns 1 to 3, so untouched cells inside it are announced too.
void CGridModel::NoteChange(int row, int col) {
  if (!changePending_) {
    changePending_ = true;
    changedTop_ = changedBottom_ = row;
    changedLeft_ = changedRight_ = col;
    QMetaObject::invokeMethod(this, &CGridModel::FlushChanges, Qt::QueuedConnection);
    return;
  }
  changedTop_ = std::min(changedTop_, row);
  changedBottom_ = std::max(changedBottom_, row);
  changedLeft_ = std::min(changedLeft_, col);
  changedRight_ = std::max(changedRight_, col);
}

void CGridModel::FlushChanges() {
  if (!changePending_) return;
  // Cleared before the signals, so that a cell set by a connected slot starts a new batch.
  changePending_ = false;
  const int headerRows = HeaderRows(), headerCols = HeaderColumns();
  // The header band first: the frozen row and column.
  if (headerRows > 0 && changedTop_ < headerRows && changedRight_ >= headerCols) {
    // Header sections are counted without the band: with one header column, changed grid columns 0
    // to 3 become sections 0 to 2.
    emit headerDataChanged(Qt::Horizontal, std::max(changedLeft_, headerCols) - headerCols, changedRight_ - headerCols);
  }
  if (headerCols > 0 && changedLeft_ < headerCols && changedBottom_ >= headerRows) {
    emit headerDataChanged(Qt::Vertical, std::max(changedTop_, headerRows) - headerRows, changedBottom_ - headerRows);
  }
  // Cuts the band off the rectangle. A change in header row 0 alone gives top 1 and bottom 0, so
  // no data notice goes out.
  const int top = std::max(changedTop_, headerRows), left = std::max(changedLeft_, headerCols);
  const int bottom = std::min(changedBottom_, rows_ - 1), right = std::min(changedRight_, cols_ - 1);
  if (top <= bottom && left <= right) emit dataChanged(IndexOf(top, left), IndexOf(bottom, right));
}

std::size_t CGridModel::MemoryUse() const {
  std::size_t bytes = texts_.capacity() * sizeof(std::string) + formats_.capacity() * sizeof(std::uint32_t);
  // The capacity of an empty string is its built-in buffer; a larger one means a separate block,
  // counted with its terminator.
  const std::size_t inside = std::string().capacity();
  for (const std::string& text : texts_) {
    if (text.capacity() > inside) bytes += text.capacity() + 1;
  }
  return bytes;
}

// A valid parent has no rows, as a table's cells have no children.
int CGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_ - HeaderRows(); }

int CGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : cols_ - HeaderColumns();
}

QVariant CGridModel::CellData(int row, int col, int role) const {
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
      const std::string& text = Text(row, col);
      return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    case Qt::TextAlignmentRole: return static_cast<int>(GridFormatAlignment(Format(row, col)));
    default: return {};
  }
}

QVariant CGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int row = GridRow(index), col = GridColumn(index);
  if (!IsValid(row, col)) return {};
  // Fixed cells outside the header band look like the headers.
  if (role == Qt::BackgroundRole && IsFixed(row, col)) return QGuiApplication::palette().button();
  return CellData(row, col, role);
}

// The views' way to store an edit. It announces its cell directly and leaves the pending rectangle
// alone.
bool CGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid()) return false;
  const int row = GridRow(index), col = GridColumn(index);
  if (!IsValid(row, col) || IsFixed(row, col)) return false;
  texts_[Offset(row, col)] = value.toString().toStdString();
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  return true;
}

Qt::ItemFlags CGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  if (IsFixed(GridRow(index), GridColumn(index))) return Qt::ItemIsEnabled;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (editable_) flags |= Qt::ItemIsEditable;
  return flags;
}

// The coordinate left at 0 picks the band: with a fixed column, horizontal section 2 reads grid
// cell (0, 3).
QVariant CGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  int row = 0, col = 0;
  if (orientation == Qt::Horizontal) {
    if (HeaderRows() == 0) return {};
    col = section + HeaderColumns();
  } else {
    if (HeaderColumns() == 0) return {};
    row = section + HeaderRows();
  }
  if (!IsValid(row, col)) return {};
  // Headers wrap their text through the alignment they are given.
  const unsigned format = Format(row, col);
  if (role == Qt::TextAlignmentRole && (format & grid_format::kWordBreak) != 0 &&
      (format & grid_format::kSingleLine) == 0) {
    // Word break counts only without kSingleLine, so kCentred wraps and kDefault does not.
    return static_cast<int>(GridFormatAlignment(format) | Qt::TextWordWrap);
  }
  return CellData(row, col, role);
}
