/*
 * Shows the signal timing of one plan as a grid, with a column per phase and a row per value, next
 * to a list of plan start times. The dialog holds the texts and the start times but does not
 * interpret them: it reports OK, Apply, Cancel and plan changes to the owner, which can use the
 * cell and plan accessors to move data. With an owner, OK and Cancel leave the dialog open and
 * closing is up to the owner; without one, it ends like a plain QDialog. planStarts_ and the combo
 * hold the same starts and must change together.
 */
#include "dialogs/DlgSignalPhase.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "dialogs/DataExchange.h"
#include "dialogs/DlgStartTime.h"
#include "dialogs/GridCtrl.h"

namespace {

constexpr int kRowHeight = 24;
constexpr int kHeadingWidth = 130;
constexpr int kPhaseWidth = 62;

// "%H:%M:%S" of a start in seconds since midnight.
QString FormatStart(int start) {
  constexpr int kDay = 24 * 3600;
  // Wraps into one day for negative values too, where % alone would stay negative: -60 becomes
  // 86340, shown as "23:59:00", and 90000 becomes 3600, shown as "01:00:00".
  const int s = ((start % kDay) + kDay) % kDay;
  return QString::asprintf("%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
}

// Entry i labels grid row i + 1, so the order here tells which value a row passed to GetCellText
// or SetCellText means.
const char* const kValueHeadings[CDlgSignalPhase::kValueRows] = {
    "相位差(s)", "绿灯时间(s)", "黄灯时间(s)", "最小绿灯时间(s)", "最大绿灯时间(s)", "单位绿灯扩展时间(s)",
};

}  // namespace

CDlgSignalPhase::CDlgSignalPhase(ISignalPhaseOwner* owner, QWidget* parent) : QDialog(parent), owner_(owner) {
  setWindowTitle(QStringLiteral("相位参数设置"));
  setModal(false);
  auto* layout = new QVBoxLayout(this);

  auto* planRow = new QHBoxLayout;
  planRow->addWidget(new QLabel(QStringLiteral("各配时方案起始时间:"), this));
  plans_ = new QComboBox(this);
  plans_->setObjectName(QStringLiteral("1119"));
  plans_->setEditable(false);
  plans_->setMinimumContentsLength(8);
  planRow->addWidget(plans_);
  auto* add = new QPushButton(QStringLiteral("添加"), this);
  add->setObjectName(QStringLiteral("1117"));
  // Push buttons in a QDialog are auto-default. Left so, a focused add or delete button would take
  // Enter in place of OK.
  add->setAutoDefault(false);
  auto* remove = new QPushButton(QStringLiteral("删除"), this);
  remove->setObjectName(QStringLiteral("1118"));
  remove->setAutoDefault(false);
  planRow->addWidget(add);
  planRow->addWidget(remove);
  planRow->addStretch();
  layout->addLayout(planRow);

  grid_ = new CGridCtrl(this);
  grid_->setObjectName(QStringLiteral("1109"));
  // Wide enough for the headings and ten phases, 130 + 10 * 62 = 750 pixels.
  grid_->setMinimumSize(kHeadingWidth + 10 * kPhaseWidth, (kValueRows + 1) * kRowHeight + 24);
  layout->addWidget(grid_);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* apply = buttons->addButton(QStringLiteral("应用"), QDialogButtonBox::ApplyRole);
  apply->setObjectName(QStringLiteral("3"));
  QPushButton* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("1"));
  ok->setDefault(true);
  buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("2"));
  layout->addWidget(buttons);

  connect(add, &QPushButton::clicked, this, &CDlgSignalPhase::OnAddPlan);
  connect(remove, &QPushButton::clicked, this, &CDlgSignalPhase::OnDeletePlan);
  connect(apply, &QPushButton::clicked, this, &CDlgSignalPhase::OnApplyButton);
  connect(buttons, &QDialogButtonBox::accepted, this, &CDlgSignalPhase::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CDlgSignalPhase::reject);
  // Only the user's choice counts as a selection change, not the list's own moves.
  connect(plans_, &QComboBox::activated, this, &CDlgSignalPhase::OnSelchangePlanStart);
  connect(grid_, &CGridCtrl::FocusColumnChanged, this, &CDlgSignalPhase::OnGridColumnChanged);
  // A value cell takes whole seconds or nothing (an empty cell stands for 0).
  grid_->SetCellCheck([](int, int, const QString& text) {
    int seconds = 0;
    return text.trimmed().isEmpty() ? QString() : ddx::IntProblem(text, 0, kMaxPhaseSeconds, seconds);
  });
}

bool CDlgSignalPhase::Create() {
  OnInitDialog();
  return true;
}

void CDlgSignalPhase::DestroyWindow() {
  hide();
  // Deletion waits for the event loop, so the owner may call this from OnPhaseDialogDone while a
  // slot of this dialog is still running. The dialog must have been created with new.
  deleteLater();
}

void CDlgSignalPhase::OnInitDialog() {
  // Rebuilt from planStarts_, so start times set before Create are listed once and not twice.
  plans_->clear();
  for (int start : planStarts_) AddListEntry(start);
  SetUpGrid();
  SelectFirstPhase();
  // Where it opens is the application's rule for every dialog (CDialogPlacement).
  adjustSize();
}

void CDlgSignalPhase::SetUpGrid() {
  grid_->SetEditable(true);
  // One more row and column than there are values and phases: row 0 and column 0 hold the
  // headings, which makes phase and value numbers start at 1.
  grid_->SetRowCount(kValueRows + 1);
  grid_->SetColumnCount(kPhaseCount + 1);
  grid_->SetFixedRowCount(1);
  grid_->SetFixedColumnCount(1);
  for (int row = 0; row <= kValueRows; ++row) grid_->SetRowHeight(row, kRowHeight);
  grid_->SetColumnWidth(0, kHeadingWidth);
  for (int col = 1; col <= kPhaseCount; ++col) grid_->SetColumnWidth(col, kPhaseWidth);
  for (int row = 0; row <= kValueRows; ++row) {
    for (int col = 0; col <= kPhaseCount; ++col) grid_->SetItemFormat(row, col, grid_format::kCentred);
  }
  for (int col = 1; col <= kPhaseCount; ++col) grid_->SetItemText(0, col, QStringLiteral("相位%1").arg(col));
  for (int row = 1; row <= kValueRows; ++row) grid_->SetItemText(row, 0, QString::fromUtf8(kValueHeadings[row - 1]));
}

void CDlgSignalPhase::SelectFirstPhase() {
  grid_->SetFocusCell(1, 1);
  // Told directly, so the owner learns of phase 1 even if the focus was already in that column.
  if (owner_ != nullptr) owner_->OnSelectIndex(1);
}

void CDlgSignalPhase::OnGridColumnChanged(int column) {
  if (owner_ != nullptr && column >= 1 && column <= kPhaseCount) owner_->OnSelectIndex(column);
}

// Keeps the combo sorted by time. Comparing texts is enough because "%02d" gives them a fixed
// width: "07:30:00" sorts before "16:00:00". planStarts_ keeps its own order, so a combo row is no
// index into it; the raw start travels as item data instead.
int CDlgSignalPhase::AddListEntry(int start) {
  const QString text = FormatStart(start);
  int at = 0;
  while (at < plans_->count() && plans_->itemText(at) <= text) ++at;
  plans_->insertItem(at, text, start);
  return at;
}

// Callers do this as their last step, since the owner may react by changing or closing the dialog.
void CDlgSignalPhase::Report(ISignalPhaseOwner::Report report) {
  if (owner_ != nullptr) owner_->OnPhaseDialogDone(report);
}

void CDlgSignalPhase::SetPlanStartTimes(const std::vector<int>& starts) {
  planStarts_ = starts;
  plans_->clear();
  for (int start : planStarts_) AddListEntry(start);
  // The earliest start, as the list is sorted. Setting the index from code does not emit
  // activated, so no PlanChanged goes out.
  if (plans_->count() > 0) plans_->setCurrentIndex(0);
}

void CDlgSignalPhase::GetPlanStartTimes(std::vector<int>& starts) const { starts = planStarts_; }

std::optional<int> CDlgSignalPhase::GetSelectedPlanStart() const {
  const int selected = plans_->currentIndex();
  if (selected < 0) return std::nullopt;
  return plans_->itemData(selected).toInt();
}

// Takes the column first, while the grid takes the row first: GetCellText(3, 2) reads grid row 2,
// column 3, the green time of phase 3.
QString CDlgSignalPhase::GetCellText(int column, int row) const {
  if (column < 1 || column > kPhaseCount || row < 1 || row > kValueRows) return {};
  return grid_->GetItemText(row, column);
}

void CDlgSignalPhase::SetCellText(int column, int row, const QString& text) {
  // Only value cells: a phase numbered outside 1..16 must not write over the headings.
  if (column < 1 || column > kPhaseCount || row < 1 || row > kValueRows) return;
  grid_->SetItemText(row, column, text);
}

void CDlgSignalPhase::ClearGrid() {
  // Also bounded by the grid's own counts, so it reaches for no cell the grid lacks.
  for (int row = 1; row <= kValueRows && row < grid_->GetRowCount(); ++row) {
    for (int col = 1; col <= kPhaseCount && col < grid_->GetColumnCount(); ++col) grid_->SetItemText(row, col, {});
  }
  SelectFirstPhase();
}

void CDlgSignalPhase::accept() { OnOK(); }

// Escape and the window's close button arrive here as well, so they too are reported as Cancel
// when there is an owner.
void CDlgSignalPhase::reject() { OnCancel(); }

void CDlgSignalPhase::OnOK() {
  // False means the text being typed was refused; nothing is reported, so the owner does not read
  // the grid halfway through an edit.
  if (!grid_->EndEditing()) return;
  if (owner_ == nullptr) {
    QDialog::accept();
    return;
  }
  Report(ISignalPhaseOwner::Report::Ok);
}

void CDlgSignalPhase::OnApplyButton() {
  if (owner_ == nullptr) return;
  if (!grid_->EndEditing()) return;
  Report(ISignalPhaseOwner::Report::Apply);
}

void CDlgSignalPhase::OnCancel() {
  if (owner_ == nullptr) {
    QDialog::reject();
    return;
  }
  Report(ISignalPhaseOwner::Report::Cancel);
}

void CDlgSignalPhase::OnSelchangePlanStart() { Report(ISignalPhaseOwner::Report::PlanChanged); }

void CDlgSignalPhase::OnAddPlan() {
  CDlgStartTime ask(this);
  if (ask.exec() != QDialog::Accepted) return;
  const int start = ask.GetStartTime().GetSecondsOfDay();
  // A start already listed is ignored: the selection stays and the owner hears nothing.
  if (std::find(planStarts_.begin(), planStarts_.end(), start) != planStarts_.end()) return;
  planStarts_.push_back(start);
  // The new plan is selected before the report, so GetSelectedPlanStart already gives it when the
  // owner asks.
  plans_->setCurrentIndex(AddListEntry(start));
  Report(ISignalPhaseOwner::Report::PlanChanged);
}

void CDlgSignalPhase::OnDeletePlan() {
  const int selected = plans_->currentIndex();
  if (selected < 0) return;
  // Read before removeItem, which discards the item data with the row.
  const int start = plans_->itemData(selected).toInt();
  const auto listed = std::find(planStarts_.begin(), planStarts_.end(), start);
  if (listed != planStarts_.end()) planStarts_.erase(listed);
  plans_->removeItem(selected);
  const int left = plans_->count();
  // Returns before the modulo below would divide by zero; no PlanChanged is sent when no plan is
  // left. Of three plans, deleting row 1 leaves 2 and selects (1 + 2) % 2 = 1, and deleting row 2
  // selects (2 + 2) % 2 = 0.
  if (left == 0) {
    plans_->setCurrentIndex(-1);
    return;
  }
  // The entry that moved into the deleted one's place, or the first after deleting the last.
  plans_->setCurrentIndex((selected + left) % left);
  Report(ISignalPhaseOwner::Report::PlanChanged);
}
