#pragma once

#include <QAbstractTableModel>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Cell drawing formats of the grid control: the system's text-drawing flags, combined with |.
namespace grid_format {
inline constexpr unsigned kLeft = 0x0;
inline constexpr unsigned kCenter = 0x1;
inline constexpr unsigned kRight = 0x2;
inline constexpr unsigned kTop = 0x0;
inline constexpr unsigned kVCenter = 0x4;
inline constexpr unsigned kBottom = 0x8;
inline constexpr unsigned kWordBreak = 0x10;
inline constexpr unsigned kSingleLine = 0x20;
inline constexpr unsigned kNoPrefix = 0x800;
inline constexpr unsigned kEndEllipsis = 0x8000;
// What a new cell has: left, vertically centred, one line cut with an ellipsis.
inline constexpr unsigned kDefault = kLeft | kVCenter | kSingleLine | kNoPrefix | kEndEllipsis;
// Centred both ways with word break: what the dialogs write their cells with.
inline constexpr unsigned kCentred = kCenter | kVCenter | kWordBreak;
}  // namespace grid_format

// The cells of a grid control: a text (UTF-8) and a drawing format per cell, kept in two flat
// arrays row by row (a short text lives inside its string, so a 401 x 401 matrix of numbers
// costs about 36 bytes a cell and no allocation per cell).
//
// Cells are addressed as the grid addresses them: rows and columns counted with the fixed ones.
// The first fixed row and the first fixed column form the header band that the grid's frozen
// headers show; the model's own rows and columns (what a Qt view sees) are the rest. Fixed cells
// beyond the band are ordinary model cells that cannot be edited or selected.
//
// Texts set by the grid are announced to views once per batch (one change notice covering every
// cell set since the last one, delivered from the event loop), so filling a large grid costs no
// repaint per cell; an edit through a view is announced at once.
class CGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit CGridModel(QObject* parent = nullptr);

  // Keeps the texts of the cells that remain; new cells are empty with the default format. False
  // when memory runs out; the grid is then unchanged.
  bool SetGridSize(int rows, int cols);
  void SetFixedCounts(int fixedRows, int fixedCols);
  int GetGridRowCount() const { return rows_; }
  int GetGridColumnCount() const { return cols_; }
  int GetFixedRowCount() const { return fixedRows_; }
  int GetFixedColumnCount() const { return fixedCols_; }
  // 1 when the first row (column) is fixed and shown in the frozen header, else 0.
  int HeaderRows() const { return fixedRows_ > 0 && rows_ > 0 ? 1 : 0; }
  int HeaderColumns() const { return fixedCols_ > 0 && cols_ > 0 ? 1 : 0; }

  bool IsValid(int row, int col) const { return row >= 0 && row < rows_ && col >= 0 && col < cols_; }
  bool IsFixed(int row, int col) const { return row < fixedRows_ || col < fixedCols_; }
  // The grid cell a model index stands for, and back (an invalid index for header-band cells).
  int GridRow(const QModelIndex& index) const { return index.row() + HeaderRows(); }
  int GridColumn(const QModelIndex& index) const { return index.column() + HeaderColumns(); }
  QModelIndex IndexOf(int row, int col) const;

  // Valid cells only (callers check).
  const std::string& Text(int row, int col) const { return texts_[Offset(row, col)]; }
  unsigned Format(int row, int col) const { return formats_[Offset(row, col)]; }
  void SetText(int row, int col, std::string_view utf8);
  void SetFormat(int row, int col, unsigned format);

  void SetEditable(bool editable) { editable_ = editable; }
  bool IsEditable() const { return editable_; }

  // Bytes held by the cells (the arrays and the texts too long to live inside their strings).
  std::size_t MemoryUse() const;

  // Delivers the pending change notice now (the event loop does it otherwise).
  void FlushChanges();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::size_t Offset(int row, int col) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(col);
  }
  QVariant CellData(int row, int col, int role) const;
  void NoteChange(int row, int col);

  int rows_ = 0;
  int cols_ = 0;
  int fixedRows_ = 0;
  int fixedCols_ = 0;
  bool editable_ = false;
  std::vector<std::string> texts_;
  std::vector<std::uint32_t> formats_;

  // Cells set since the last change notice: a bounding box in grid coordinates.
  bool changePending_ = false;
  int changedTop_ = 0, changedLeft_ = 0, changedBottom_ = 0, changedRight_ = 0;
};

// A cell format's alignment for Qt.
Qt::Alignment GridFormatAlignment(unsigned format);
