#include "dialogs/GridCtrl.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionHeader>

#include <algorithm>
#include <cstdarg>
#include <new>
#include <string>
#include <utility>

#include "dialogs/DataExchange.h"
#include "dialogs/GridCellDelegate.h"
#include "platform/CLocale.h"

// A header that is exactly as thick as the grid's first fixed row or column, whatever its texts
// would want (and without measuring them).
class CGridCtrl::Header : public QHeaderView {
 public:
  Header(Qt::Orientation orientation, QWidget* parent) : QHeaderView(orientation, parent) {}
  void SetBand(int size) { band_ = size; }
  QSize sizeHint() const override {
    return orientation() == Qt::Horizontal ? QSize(length(), band_) : QSize(band_, length());
  }

 private:
  int band_ = 0;
};

CGridCtrl::CGridCtrl(QWidget* parent) : QTableView(parent) {
  model_ = new CGridModel(this);
  columnHeader_ = new Header(Qt::Horizontal, this);
  rowHeader_ = new Header(Qt::Vertical, this);
  for (Header* header : {columnHeader_, rowHeader_}) {
    header->setMinimumSectionSize(1);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setHighlightSections(true);
  }
  columnHeader_->setDefaultSectionSize(kDefaultColumnWidth);
  rowHeader_->setDefaultSectionSize(kDefaultRowHeight);
  setHorizontalHeader(columnHeader_);
  setVerticalHeader(rowHeader_);
  setModel(model_);
  delegate_ = new CGridCellDelegate(*model_, this);
  setItemDelegate(delegate_);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Cell (0, 0) is drawn on the corner above the row headers.
  corner_ = findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
  if (corner_ != nullptr) corner_->installEventFilter(this);

  connect(model_, &QAbstractItemModel::modelReset, this, &CGridCtrl::OnModelReset);
  connect(columnHeader_, &QHeaderView::sectionResized, this,
          [this](int section, int, int size) { OnSectionResized(Qt::Horizontal, section, size); });
  connect(rowHeader_, &QHeaderView::sectionResized, this,
          [this](int section, int, int size) { OnSectionResized(Qt::Vertical, section, size); });
  ApplySizes();
}

CGridCtrl::~CGridCtrl() = default;

bool CGridCtrl::SetRowCount(int rows) { return SetGridSize(rows, GetColumnCount()); }

bool CGridCtrl::SetColumnCount(int cols) { return SetGridSize(GetRowCount(), cols); }

bool CGridCtrl::SetGridSize(int rows, int cols) {
  rows = std::max(rows, 0);
  cols = std::max(cols, 0);
  // The sizes go first: the model's reset puts them on the headers.
  std::vector<int> heights = rowHeights_, widths = columnWidths_;
  try {
    rowHeights_.resize(static_cast<std::size_t>(rows), kDefaultRowHeight);
    columnWidths_.resize(static_cast<std::size_t>(cols), kDefaultColumnWidth);
  } catch (const std::bad_alloc&) {
    rowHeights_ = std::move(heights);
    columnWidths_ = std::move(widths);
    return false;
  }
  if (!model_->SetGridSize(rows, cols)) {
    rowHeights_ = std::move(heights);
    columnWidths_ = std::move(widths);
    return false;
  }
  return true;
}

bool CGridCtrl::SetFixedRowCount(int rows) {
  model_->SetFixedCounts(rows, GetFixedColumnCount());
  return true;
}

bool CGridCtrl::SetFixedColumnCount(int cols) {
  model_->SetFixedCounts(GetFixedRowCount(), cols);
  return true;
}

void CGridCtrl::SetEditable(bool editable) {
  model_->SetEditable(editable);
  setEditTriggers(editable ? QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                                 QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed
                           : QAbstractItemView::NoEditTriggers);
}

bool CGridCtrl::SetColumnWidth(int col, int width) {
  if (col < 0 || col >= GetColumnCount()) return false;
  columnWidths_[static_cast<std::size_t>(col)] = std::max(width, 0);
  ApplySize(Qt::Horizontal, col);
  return true;
}

bool CGridCtrl::SetRowHeight(int row, int height) {
  if (row < 0 || row >= GetRowCount()) return false;
  rowHeights_[static_cast<std::size_t>(row)] = std::max(height, 0);
  ApplySize(Qt::Vertical, row);
  return true;
}

int CGridCtrl::GetColumnWidth(int col) const {
  return col >= 0 && col < GetColumnCount() ? columnWidths_[static_cast<std::size_t>(col)] : 0;
}

int CGridCtrl::GetRowHeight(int row) const {
  return row >= 0 && row < GetRowCount() ? rowHeights_[static_cast<std::size_t>(row)] : 0;
}

void CGridCtrl::ApplySize(Qt::Orientation orientation, int index) {
  const bool column = orientation == Qt::Horizontal;
  const int size = (column ? columnWidths_ : rowHeights_)[static_cast<std::size_t>(index)];
  const int band = column ? model_->HeaderColumns() : model_->HeaderRows();
  // A column's width is a section of the column header, or the thickness of the row header
  // when the column is the fixed one it shows; rows the other way round.
  Header* sections = column ? columnHeader_ : rowHeader_;
  Header* across = column ? rowHeader_ : columnHeader_;
  applyingSizes_ = true;
  if (index < band) {
    across->SetBand(size);
    updateGeometries();
  } else if (sections->sectionSize(index - band) != size) {
    sections->resizeSection(index - band, size);
  }
  applyingSizes_ = false;
}

void CGridCtrl::ApplySizes() {
  columnHeader_->setVisible(model_->HeaderRows() > 0);
  rowHeader_->setVisible(model_->HeaderColumns() > 0);
  for (int col = 0; col < GetColumnCount(); ++col) {
    if (col < model_->HeaderColumns() || columnWidths_[static_cast<std::size_t>(col)] != kDefaultColumnWidth) {
      ApplySize(Qt::Horizontal, col);
    }
  }
  for (int row = 0; row < GetRowCount(); ++row) {
    if (row < model_->HeaderRows() || rowHeights_[static_cast<std::size_t>(row)] != kDefaultRowHeight) {
      ApplySize(Qt::Vertical, row);
    }
  }
  updateGeometries();
}

void CGridCtrl::OnModelReset() {
  focus_ = {};
  ApplySizes();
}

void CGridCtrl::OnSectionResized(Qt::Orientation orientation, int section, int newSize) {
  if (applyingSizes_) return;
  // The user dragged a border: keep the new size in the grid's numbering.
  if (orientation == Qt::Horizontal) {
    const std::size_t col = static_cast<std::size_t>(section + model_->HeaderColumns());
    if (col < columnWidths_.size()) columnWidths_[col] = newSize;
  } else {
    const std::size_t row = static_cast<std::size_t>(section + model_->HeaderRows());
    if (row < rowHeights_.size()) rowHeights_[row] = newSize;
  }
}

bool CGridCtrl::SetItemText(int row, int col, const QString& text) {
  return SetItemTextUtf8(row, col, text.toStdString());
}

bool CGridCtrl::SetItemTextUtf8(int row, int col, std::string_view text) {
  if (!IsValid(row, col)) return false;
  model_->SetText(row, col, text);
  EndRefusalIfTaken(row, col);
  return true;
}

bool CGridCtrl::SetItemTextFmt(int row, int col, const char* format, ...) {
  if (!IsValid(row, col)) return false;
  va_list args;
  va_start(args, format);
  const std::string text = platform::VFormatC(format, args);
  va_end(args);
  return SetItemTextUtf8(row, col, text);
}

QString CGridCtrl::GetItemText(int row, int col) const {
  if (!IsValid(row, col)) return {};
  const std::string& text = model_->Text(row, col);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string_view CGridCtrl::GetItemTextUtf8(int row, int col) const {
  return IsValid(row, col) ? std::string_view(model_->Text(row, col)) : std::string_view();
}

bool CGridCtrl::SetItemFormat(int row, int col, unsigned format) {
  if (!IsValid(row, col)) return false;
  model_->SetFormat(row, col, format);
  return true;
}

unsigned CGridCtrl::GetItemFormat(int row, int col) const {
  return IsValid(row, col) ? model_->Format(row, col) : grid_format::kDefault;
}

CCellID CGridCtrl::SetFocusCell(int row, int col) {
  const CCellID previous = focus_;
  focus_ = IsValid(row, col) ? CCellID{row, col} : CCellID{};
  const QModelIndex index = model_->IndexOf(focus_.row, focus_.col);
  settingFocus_ = true;
  if (index.isValid()) {
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  } else {
    selectionModel()->clearCurrentIndex();
  }
  settingFocus_ = false;
  return previous;
}

void CGridCtrl::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (settingFocus_) return;
  if (!current.isValid()) {
    focus_ = {};
    return;
  }
  const CCellID moved{model_->GridRow(current), model_->GridColumn(current)};
  const bool otherColumn = moved.col != focus_.col;
  focus_ = moved;
  if (otherColumn) emit FocusColumnChanged(moved.col);
}

bool CGridCtrl::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  // Texts set before the editor opens are announced first: announced later, they would put the
  // old text back into the editor under the user's typing.
  model_->FlushChanges();
  return QTableView::edit(index, trigger, event);
}

bool CGridCtrl::EndEditing() {
  QWidget* editor = delegate_->OpenEditor();
  if (editor != nullptr && state() == QAbstractItemView::EditingState) {
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
  TellRefusal();
  const bool taken = !refused_;
  refused_ = false;
  return taken;
}

void CGridCtrl::commitData(QWidget* editor) {
  const auto* edit = qobject_cast<const QLineEdit*>(editor);
  const QModelIndex index = delegate_->EditedIndex();
  if (cellCheck_ && edit != nullptr && editor == delegate_->OpenEditor() && index.isValid()) {
    const QString problem = cellCheck_(model_->GridRow(index), model_->GridColumn(index), edit->text());
    if (!problem.isEmpty()) {
      // Not told here: a modal message box would take the focus from the editor, whose delegate
      // then closes it, and the box's event loop deletes it, while the key or focus event that
      // committed it is still being handled and the delegate goes on to close it again.
      refused_ = true;
      refusedCell_ = {model_->GridRow(index), model_->GridColumn(index)};
      refusedEditor_ = editor;
      refusal_ = problem;
      QMetaObject::invokeMethod(
          this,
          [this] {
            // Told once the editor has gone, unless the window was closed meanwhile (Cancel).
            if (window()->isVisible()) {
              TellRefusal();
              // Told, with the cell still holding a value the grid takes: nothing is left for the
              // next OK to hold up, which would otherwise do nothing and say nothing.
              if (!telling_) EndRefusalIfTaken(refusedCell_.row, refusedCell_.col);
            } else if (!telling_) {
              refusal_.clear();
              refused_ = false;
            }
          },
          Qt::QueuedConnection);
      return;
    }
  }
  // A text taken after a refusal puts it right: the next OK has nothing to hold up.
  refused_ = false;
  QTableView::commitData(editor);
}

void CGridCtrl::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  // The view reads the editor it is handed; one this grid no longer holds may be gone.
  if (editor == nullptr || editor != delegate_->OpenEditor()) return;
  if (editor == refusedEditor_) {
    // A refused text neither moves on to the next cell (Tab) nor submits anything (Enter).
    refusedEditor_ = nullptr;
    hint = QAbstractItemDelegate::NoHint;
  } else if (const QModelIndex index = delegate_->EditedIndex(); index.isValid()) {
    // An editor left without its text (Escape) leaves the cell as it was, which may be the value
    // the user meant to put back.
    EndRefusalIfTaken(model_->GridRow(index), model_->GridColumn(index));
  }
  QTableView::closeEditor(editor, hint);
}

void CGridCtrl::EndRefusalIfTaken(int row, int col) {
  if (!refused_ || refusedCell_ != CCellID{row, col}) return;
  if (cellCheck_ && !cellCheck_(row, col, GetItemText(row, col)).isEmpty()) return;
  refused_ = false;
}

void CGridCtrl::TellRefusal() {
  // A message already up tells the next one after it.
  if (telling_) return;
  telling_ = true;
  while (!refusal_.isEmpty()) ddx::Fail(this, std::exchange(refusal_, QString()));
  telling_ = false;
}

bool CGridCtrl::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride && IsEditable() &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    event->accept();
    return true;
  }
  return QTableView::event(event);
}

void CGridCtrl::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete && IsEditable() && state() != QAbstractItemView::EditingState) {
    ClearSelectedCells();
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void CGridCtrl::ClearSelectedCells() {
  // The empty text is checked as a typed one: a cell that cannot be left without a value keeps it.
  QString refusal;
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    for (int r = range.top(); r <= range.bottom(); ++r) {
      for (int c = range.left(); c <= range.right(); ++c) {
        const int row = r + model_->HeaderRows(), col = c + model_->HeaderColumns();
        if (!model_->IsValid(row, col) || model_->IsFixed(row, col)) continue;
        if (!model_->Text(row, col).empty()) {
          const QString problem = cellCheck_ ? cellCheck_(row, col, QString()) : QString();
          if (!problem.isEmpty()) {
            if (refusal.isEmpty()) refusal = problem;
            continue;
          }
          model_->SetText(row, col, {});
        }
        EndRefusalIfTaken(row, col);
      }
    }
  }
  if (refusal.isEmpty()) return;
  // Told at once (no editor is open), after a message still waiting. The refused cells keep values
  // the grid takes: nothing is left for the next OK to hold up.
  TellRefusal();
  refusal_ = refusal;
  TellRefusal();
}

bool CGridCtrl::eventFilter(QObject* watched, QEvent* event) {
  if (watched != corner_ || event->type() != QEvent::Paint || !IsValid(0, 0)) {
    return QTableView::eventFilter(watched, event);
  }
  QPainter painter(corner_);
  QStyleOptionHeader option;
  option.initFrom(corner_);
  option.rect = corner_->rect();
  option.position = QStyleOptionHeader::OnlyOneSection;
  option.text = GetItemText(0, 0);
  option.textAlignment = GridFormatAlignment(GetItemFormat(0, 0));
  style()->drawControl(QStyle::CE_Header, &option, &painter, corner_);
  return true;
}
