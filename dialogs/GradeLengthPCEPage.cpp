#include "dialogs/GradeLengthPCEPage.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "dialogs/DataExchange.h"
#include "dialogs/DlgTextInput.h"
#include "dialogs/ElementControls.h"
#include "dialogs/GridCtrl.h"
#include "dtainput/DemandLimits.h"
#include "netfiles/NumberText.h"
#include "platform/UserDialogs.h"

namespace {

constexpr int kMinGrade = 0;
constexpr int kMaxGrade = 100;
constexpr unsigned kWarningBeep = 0x30;

// What a cell of the table may hold, by column: what GradeLengthPCE.dat holds as a number and a
// run can use.
struct CellRange {
  double low;
  double high;
};
// Column 0: the lower bound of a length class, in miles; a length is no negative distance.
constexpr CellRange kLengthRange{0.0, 1000.0};
// Columns 1 to 9: how many cars one truck counts for when a run turns demand into vehicles. A
// truck that counts for nothing, or for less, would add cars to the demand instead of taking
// their room; one counting for more than a whole OD cell can hold takes no more room than that.
// The grid shows two decimals, so 0.01 is the least it can show as itself.
constexpr CellRange kPceRange{0.01, kMaxVehiclesPerOdCell};

QString GradeLine(int grade) {
  char text[16];
  std::snprintf(text, sizeof text, "%3d", grade);
  return QString::fromLatin1(text);
}

// The grade a text gives as the C library's atol reads it, held to the int range.
int GradeOfText(const QString& text) {
  const long value = NumberTextToLong(text.toStdString());
  return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

int RowsOf(const CGradeLengthPCEPage::Table& t) { return t.values.GetRows(); }

}  // namespace

CGradeLengthPCEPage::CGradeLengthPCEPage(QWidget* parent) : CPropertyPage(QStringLiteral("PCE设置"), parent) {
  askText = [this](const QString& caption, const QString& prompt, const QString& text) -> std::optional<QString> {
    CDlgTextInput dialog(this);
    dialog.SetCaption(caption);
    dialog.SetPrompt(prompt);
    dialog.SetText(text);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.GetText();
  };

  using namespace element_controls;
  auto* splitBox = new QGroupBox(QStringLiteral("车流中卡车比例分隔点"), this);
  auto* splitRow = new QHBoxLayout(splitBox);
  for (int i = 0; i < 9; ++i) {
    splits_[static_cast<std::size_t>(i)] = NewEdit(splitBox, 1086 + i);
    splitRow->addWidget(splits_[static_cast<std::size_t>(i)]);
  }
  grade_ = NewEdit(this, 1028);
  // The up-down of the grade edit: steps the whole number in the edit within 0 to 100.
  auto* spin = new QWidget(this);
  spin->setObjectName(QStringLiteral("1018"));
  auto* spinColumn = new QVBoxLayout(spin);
  spinColumn->setContentsMargins(0, 0, 0, 0);
  spinColumn->setSpacing(0);
  for (const auto& [arrow, step] : {std::pair{Qt::UpArrow, 1}, std::pair{Qt::DownArrow, -1}}) {
    auto* button = new QToolButton(spin);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    connect(button, &QToolButton::clicked, this, [this, s = step] { StepGrade(s); });
    spinColumn->addWidget(button);
  }
  addCopy_ = NewButton(this, 1258, QStringLiteral("增加拷贝"));
  auto* addEmpty = NewButton(this, 1253, QStringLiteral("增加空表"));
  remove_ = NewButton(this, 1118, QStringLiteral("删除"));
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("1257"));
  grid_ = new CGridCtrl(this);
  grid_->setObjectName(QStringLiteral("1141"));
  grid_->setAccessibleName(QStringLiteral("PCE Factors"));
  // A number no run could use is refused where it is typed, with the column's range; the cell
  // keeps what it held. GradeLengthPCE.dat has a number in every place of a row: an emptied cell is
  // refused the same way.
  grid_->SetCellCheck([](int, int col, const QString& text) {
    const CellRange range = col == 0 ? kLengthRange : kPceRange;
    double value = 0.0;
    if (ddx::DoubleProblem(text, range.low, range.high, value).isEmpty()) return QString();
    return ddx::DoubleRangeMessage(range.low, range.high);
  });
  connect(addCopy_, &QPushButton::clicked, this, &CGradeLengthPCEPage::OnAddCopy);
  connect(addEmpty, &QPushButton::clicked, this, &CGradeLengthPCEPage::OnAddEmpty);
  connect(remove_, &QPushButton::clicked, this, &CGradeLengthPCEPage::OnDeleteTable);
  connect(list_, &QListWidget::currentRowChanged, this, &CGradeLengthPCEPage::OnSelchangeGradeList);

  auto* gradeRow = new QHBoxLayout;
  gradeRow->addWidget(new QLabel(QStringLiteral("坡度(%):"), this));
  gradeRow->addWidget(grade_);
  gradeRow->addWidget(spin);
  auto* side = new QVBoxLayout;
  side->addLayout(gradeRow);
  for (QPushButton* b : {addCopy_, addEmpty, remove_}) side->addWidget(b);
  side->addWidget(list_, 1);
  auto* body = new QHBoxLayout;
  body->addLayout(side);
  body->addWidget(grid_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(splitBox);
  layout->addLayout(body, 1);
}

CGradeLengthPCEPage::~CGradeLengthPCEPage() = default;

void CGradeLengthPCEPage::SetTruckShareSplits(const std::vector<int>& splits) {
  for (std::size_t i = 0; i < m_nSplits.size(); ++i) m_nSplits[i] = i < splits.size() ? splits[i] : 0;
}

std::vector<int> CGradeLengthPCEPage::GetTruckShareSplits() const {
  return std::vector<int>(m_nSplits.begin(), m_nSplits.end());
}

void CGradeLengthPCEPage::SetGradeTable(const CGradeLengthPceTable& table) {
  ClearTables();
  for (const auto& [grade, rows] : table) {
    Table t;
    t.grade = grade;
    t.values.Resize(static_cast<int>(rows.size()), kColumns);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const int r = static_cast<int>(i);
      t.values.Set(r, 0, rows[i].lengthKey);
      for (int c = 1; c < kColumns && static_cast<std::size_t>(c - 1) < rows[i].values.size(); ++c) {
        t.values.Set(r, c, rows[i].values[static_cast<std::size_t>(c - 1)]);
      }
    }
    tables_.push_back(std::move(t));
  }
}

CGradeLengthPceTable CGradeLengthPCEPage::GetGradeTable() {
  SortTablesByGrade();
  CGradeLengthPceTable result;
  for (const Table& t : tables_) {
    std::vector<CPceTableRow> rows(static_cast<std::size_t>(RowsOf(t)));
    for (int r = 0; r < RowsOf(t); ++r) {
      CPceTableRow& row = rows[static_cast<std::size_t>(r)];
      row.lengthKey = t.values.Get(r, 0);
      for (int c = 1; c < kColumns; ++c) row.values.push_back(t.values.Get(r, c));
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const CPceTableRow& a, const CPceTableRow& b) { return a.lengthKey < b.lengthKey; });
    result.emplace(t.grade, std::move(rows));
  }
  return result;
}

void CGradeLengthPCEPage::SortTablesByGrade() {
  std::stable_sort(tables_.begin(), tables_.end(), [](const Table& a, const Table& b) { return a.grade < b.grade; });
}

int CGradeLengthPCEPage::IndexOfGrade(int grade) const {
  for (std::size_t i = 0; i < tables_.size(); ++i) {
    if (tables_[i].grade == grade) return static_cast<int>(i);
  }
  return -1;
}

void CGradeLengthPCEPage::SelectLine(int line) {
  const QSignalBlocker quiet(list_);
  list_->setCurrentRow(line);
}

void CGradeLengthPCEPage::FillList(int select) {
  {
    const QSignalBlocker quiet(list_);
    list_->clear();
    for (const Table& t : tables_) list_->addItem(GradeLine(t.grade));
  }
  SelectLine(select);
}

void CGradeLengthPCEPage::StepGrade(int step) {
  bool ok = false;
  const int value = grade_->text().trimmed().toInt(&ok);
  grade_->setText(QString::number(std::clamp((ok ? value : 0) + step, kMinGrade, kMaxGrade)));
}

bool CGradeLengthPCEPage::OnInitDialog() {
  current_ = tables_.empty() ? -1 : 0;
  FillList(current_);
  grid_->SetColumnCount(kColumns);
  grid_->SetFixedRowCount(1);
  grid_->SetFixedColumnCount(0);
  grid_->SetEditable(true);
  grid_->EnableDragAndDrop(false);
  grid_->SetColumnWidth(0, 70);
  for (int c = 1; c < kColumns; ++c) grid_->SetColumnWidth(c, 50);
  grid_->SetRowCount(1);
  grid_->SetRowHeight(0, 16);
  grid_->SetItemText(0, 0, QStringLiteral("长度(mi)"));
  for (int c = 0; c < kColumns; ++c) {
    if (c > 0) grid_->SetItemTextFmt(0, c, "PCE %d", c);
    grid_->SetItemFormat(0, c, grid_format::kCentred);
  }
  ShowTable(current_);
  UpdateData(false);
  addCopy_->setEnabled(current_ >= 0);
  remove_->setEnabled(current_ >= 0);
  return true;
}

void CGradeLengthPCEPage::ShowTable(int index) {
  grid_->EndEditing();
  if (index < 0 || index >= static_cast<int>(tables_.size())) {
    // No table to type into: the rows of one deleted would take values that go nowhere.
    grid_->SetRowCount(1);
    return;
  }
  const Table& t = tables_[static_cast<std::size_t>(index)];
  m_nGrade = t.grade;
  grade_->setText(QString::number(m_nGrade));
  // The grid has a row for each of the table's rows.
  const int oldRows = grid_->GetRowCount();
  grid_->SetRowCount(RowsOf(t) + 1);
  for (int r = oldRows; r <= RowsOf(t); ++r) {
    grid_->SetRowHeight(r, 16);
    for (int c = 0; c < kColumns; ++c) grid_->SetItemFormat(r, c, grid_format::kCentred);
  }
  for (int r = 0; r < RowsOf(t); ++r) {
    for (int c = 0; c < kColumns; ++c) grid_->SetItemTextFmt(r + 1, c, "%.2f", t.values.Get(r, c));
  }
  if (grid_->GetColumnCount() > 0) grid_->SetFocusCell(1, 0);
}

void CGradeLengthPCEPage::StoreGridToTable(int index) {
  if (index < 0 || index >= static_cast<int>(tables_.size())) return;
  grid_->EndEditing();
  Table& t = tables_[static_cast<std::size_t>(index)];
  t.grade = m_nGrade;
  const CGridModel& cells = grid_->Model();
  for (int r = 1; r < grid_->GetRowCount() && r - 1 < RowsOf(t); ++r) {
    for (int c = 0; c < kColumns && c < grid_->GetColumnCount(); ++c) {
      const std::string& text = cells.Text(r, c);
      if (!text.empty()) t.values.Set(r - 1, c, NumberTextToDouble(text));
    }
  }
}

void CGradeLengthPCEPage::ClearGrid() {
  grid_->EndEditing();
  for (int r = 1; r < grid_->GetRowCount(); ++r) {
    for (int c = 1; c < grid_->GetColumnCount(); ++c) grid_->SetItemTextUtf8(r, c, {});
  }
  grid_->SetFocusCell(1, 1);
}

bool CGradeLengthPCEPage::DoDataExchange(bool save) {
  if (!save) {
    grade_->setText(QString::number(m_nGrade));
    for (std::size_t i = 0; i < splits_.size(); ++i) splits_[i]->setText(QString::number(m_nSplits[i]));
    return true;
  }
  // A text refused in the grid keeps the page in front, on its cell.
  if (!grid_->EndEditing()) return false;
  if (!ddx::ReadIntInRange(grade_, m_nGrade, kMinGrade, kMaxGrade)) return false;
  for (std::size_t i = 0; i < splits_.size(); ++i) {
    if (!ddx::ReadIntInRange(splits_[i], m_nSplits[i], 0, 100)) return false;
  }
  StoreGridToTable(current_);
  return true;
}

std::optional<int> CGradeLengthPCEPage::UniqueGrade(int grade, int except) {
  const auto taken = [&](int g) {
    for (std::size_t i = 0; i < tables_.size(); ++i) {
      if (tables_[i].grade == g && static_cast<int>(i) != except) return true;
    }
    return false;
  };
  for (;;) {
    if (!taken(grade)) return grade;
    platform::UserDialogs().MessageBeep(kWarningBeep);
    const std::optional<QString> answer =
        askText ? askText(QStringLiteral("坡度存在"), QStringLiteral("输入的坡度已存在.\n请输入新的数据."), GradeLine(grade))
                : std::nullopt;
    if (!answer) return std::nullopt;
    grade = GradeOfText(*answer);
  }
}

void CGradeLengthPCEPage::AddTable(bool copy) {
  if (copy && current_ < 0) return;
  // The shown table keeps its grade: the grade typed is the new table's.
  StoreGridToTable(current_);
  const std::optional<int> grade = UniqueGrade(GradeOfText(grade_->text()), -1);
  if (!grade) return;
  Table t;
  t.grade = *grade;
  if (current_ >= 0) {
    const Table& shown = tables_[static_cast<std::size_t>(current_)];
    t.values.Resize(RowsOf(shown), kColumns);
    if (copy) t.values = shown.values;
  } else {
    t.values.Resize(tables_.empty() ? kDefaultRows : RowsOf(tables_.front()), kColumns);
  }
  const auto at = std::upper_bound(tables_.begin(), tables_.end(), t.grade,
                                   [](int g, const Table& other) { return g < other.grade; });
  current_ = static_cast<int>(at - tables_.begin());
  tables_.insert(at, std::move(t));
  FillList(current_);
  ShowTable(current_);
  remove_->setEnabled(true);
  if (!copy) addCopy_->setEnabled(true);
}

void CGradeLengthPCEPage::OnDeleteTable() {
  if (current_ < 0) {
    remove_->setEnabled(false);
    return;
  }
  tables_.erase(tables_.begin() + current_);
  if (current_ >= static_cast<int>(tables_.size())) current_ = static_cast<int>(tables_.size()) - 1;
  FillList(current_);
  ShowTable(current_);
  if (current_ < 0) {
    remove_->setEnabled(false);
    addCopy_->setEnabled(false);
  }
}

void CGradeLengthPCEPage::OnSelchangeGradeList() {
  const int line = list_->currentRow();
  const int chosenGrade = line >= 0 && line < static_cast<int>(tables_.size()) ? tables_[static_cast<std::size_t>(line)].grade : 0;
  const int oldGrade = current_ >= 0 ? tables_[static_cast<std::size_t>(current_)].grade : 0;
  // The grade in the edit becomes the shown table's, with the values in the grid; what does not
  // pass the checks keeps the table in front.
  if (!UpdateData(true)) {
    SelectLine(current_);
    return;
  }
  addCopy_->setEnabled(line >= 0);
  if (current_ >= 0) {
    remove_->setEnabled(true);
    Table& shown = tables_[static_cast<std::size_t>(current_)];
    if (shown.grade != oldGrade) {
      // Two tables of one grade would become one: ask for another grade, or keep the old one.
      const std::optional<int> grade = UniqueGrade(shown.grade, current_);
      shown.grade = grade.value_or(oldGrade);
    }
    SortTablesByGrade();
  } else {
    remove_->setEnabled(false);
  }
  ClearGrid();
  current_ = line >= 0 ? IndexOfGrade(chosenGrade) : -1;
  FillList(current_);
  ShowTable(current_);
  UpdateData(false);
}
