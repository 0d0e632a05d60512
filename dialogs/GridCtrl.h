#pragma once

#include <QString>
#include <QTableView>

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "dialogs/GridModel.h"

class CGridCellDelegate;
class QAbstractButton;

// A cell of a grid: row and column counted with the fixed ones; (-1, -1) is no cell.
struct CCellID {
  int row = -1;
  int col = -1;
  bool IsValid() const { return row >= 0 && col >= 0; }
  bool operator==(const CCellID&) const = default;
};

// The grid control of the dialogs (the demand and PCE sheets, the sensor data and the signal
// phases): a table of text cells with fixed header rows and columns, over Qt's table view.
//
// Addressing is the grid's own: row 0 and column 0 are the first fixed row and column when there
// are fixed ones, and every operation takes (row, column) in that numbering. Fixed cells are read
// only; the others are editable when the grid is. The first fixed row and the first fixed column
// stay in view while the rest scrolls (they are drawn as the view's headers, cell (0, 0) in the
// corner); further fixed rows or columns scroll with the cells.
//
// The cells live in a model with flat storage (CGridModel), so a grid of hundreds of thousands of
// cells fills and scrolls without one object per cell. Setting texts repaints once per batch.
// The user edits a cell by typing into it or double-clicking it, and clears the selected cells
// with Delete: the empty text goes through the cell check as a typed text does, and a cell whose
// check refuses it keeps its value (the first refusal is told at once, once). Drag and drop is
// never offered; EnableDragAndDrop only records the setting.
class CGridCtrl : public QTableView {
  Q_OBJECT
 public:
  static constexpr int kDefaultColumnWidth = 64;
  static constexpr int kDefaultRowHeight = 20;

  explicit CGridCtrl(QWidget* parent = nullptr);
  ~CGridCtrl() override;

  // Counts. A count change keeps the texts and sizes of the cells that remain. False when memory
  // runs out (the grid is then unchanged).
  bool SetRowCount(int rows);
  bool SetColumnCount(int cols);
  bool SetFixedRowCount(int rows);
  bool SetFixedColumnCount(int cols);
  int GetRowCount() const { return model_->GetGridRowCount(); }
  int GetColumnCount() const { return model_->GetGridColumnCount(); }
  int GetFixedRowCount() const { return model_->GetFixedRowCount(); }
  int GetFixedColumnCount() const { return model_->GetFixedColumnCount(); }

  bool IsValid(int row, int col) const { return model_->IsValid(row, col); }
  bool IsValid(const CCellID& cell) const { return IsValid(cell.row, cell.col); }
  bool IsCellFixed(int row, int col) const { return IsValid(row, col) && model_->IsFixed(row, col); }

  void SetEditable(bool editable = true);
  bool IsEditable() const { return model_->IsEditable(); }
  void EnableDragAndDrop(bool allow = true) { dragAndDrop_ = allow; }
  bool IsDragAndDropEnabled() const { return dragAndDrop_; }

  // Sizes in pixels; false for a column or row the grid does not have.
  bool SetColumnWidth(int col, int width);
  bool SetRowHeight(int row, int height);
  int GetColumnWidth(int col) const;
  int GetRowHeight(int row) const;

  // Texts and formats (grid_format flags) of valid cells; an invalid cell takes nothing (false)
  // and gives the empty text.
  bool SetItemText(int row, int col, const QString& text);
  bool SetItemTextUtf8(int row, int col, std::string_view text);
  // The text printf-formatted in the C locale ("%.2f" always has a '.').
  bool SetItemTextFmt(int row, int col, const char* format, ...) __attribute__((format(printf, 4, 5)));
  QString GetItemText(int row, int col) const;
  // The text as UTF-8, without a copy (valid until the cell changes): for reading a whole grid.
  std::string_view GetItemTextUtf8(int row, int col) const;
  bool SetItemFormat(int row, int col, unsigned format);
  unsigned GetItemFormat(int row, int col) const;

  // The focus cell; a cell the grid does not have leaves no focus cell. Gives the previous one.
  // Setting it does not count as the user moving (no FocusColumnChanged).
  CCellID SetFocusCell(int row, int col);
  CCellID GetFocusCell() const { return focus_; }

  // Why a text the user typed (the empty text of Delete too) cannot stand in cell (row, col), or
  // empty when it can. A refused text closes its editor (Tab or Enter then stay on the cell) and
  // is told to the user once, by the dialogs' standard message, after the editor has gone; the
  // cell keeps what it held. The message is dropped when the grid's window was closed meanwhile.
  // Texts set through the operations above are not checked.
  using CellCheck = std::function<QString(int row, int col, const QString& text)>;
  void SetCellCheck(CellCheck check) { cellCheck_ = std::move(check); }

  // Takes over what the user is typing into a cell and closes the editor, as leaving the cell
  // would; a dialog does this before it reads the cells. False when a typed text was refused,
  // now or since the last call (a click on a dialog's button ends the typing first): the dialog
  // then stays as it is, so that the user sees the cell. A refusal ends as soon as a typed text
  // is taken, or the refused cell holds a text the check takes however it got there (typed back,
  // emptied with Delete, set through the operations above, an editor on it left with Escape).
  // A refusal's message not yet shown is shown before it returns.
  bool EndEditing();

  const CGridModel& Model() const { return *model_; }
  // Bytes the cells hold.
  std::size_t MemoryUse() const { return model_->MemoryUse(); }

 signals:
  // The user moved the focus cell into another column (by key or click).
  void FocusColumnChanged(int column);

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Delete belongs to an editable grid (it empties the chosen cells), before any shortcut of the
  // window the grid stands in.
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 protected slots:
  // What the user typed goes into its cell unless the cell check refuses it.
  void commitData(QWidget* editor) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  class Header;

  void OnModelReset();
  void OnSectionResized(Qt::Orientation orientation, int section, int newSize);
  // Puts the kept sizes onto the headers: the band's height and width, and every section whose
  // size differs from the default.
  void ApplySizes();
  void ApplySize(Qt::Orientation orientation, int index);
  bool SetGridSize(int rows, int cols);
  void ClearSelectedCells();
  // Shows the message of a refused text, if one waits.
  void TellRefusal();
  // The refusal is over when (row, col) is its cell and now holds a text the check takes.
  void EndRefusalIfTaken(int row, int col);

  CGridModel* model_ = nullptr;
  CGridCellDelegate* delegate_ = nullptr;
  Header* columnHeader_ = nullptr;
  Header* rowHeader_ = nullptr;
  QAbstractButton* corner_ = nullptr;
  std::vector<int> columnWidths_;
  std::vector<int> rowHeights_;
  CCellID focus_;
  bool dragAndDrop_ = false;
  bool applyingSizes_ = false;
  bool settingFocus_ = false;
  CellCheck cellCheck_;
  bool refused_ = false;                    // since the last EndEditing, and not put right since
  CCellID refusedCell_;                     // the cell of the last refused text
  const QWidget* refusedEditor_ = nullptr;  // the editor whose text was refused, until it closes
  QString refusal_;                         // the message waiting to be shown
  bool telling_ = false;                    // a refusal's message is up
};
