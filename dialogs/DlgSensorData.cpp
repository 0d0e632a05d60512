#include "dialogs/DlgSensorData.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <string>

#include "dialogs/DataExchange.h"
#include "dialogs/DialogButtons.h"
#include "dialogs/ElementControls.h"
#include "dialogs/GridCtrl.h"
#include "dtainput/ObservationFile.h"
#include "platform/CLocale.h"
#include "platform/TextCodec.h"
#include "platform/UserDialogs.h"

namespace {

constexpr const char* kFlowFormat = "%.0f";
constexpr const char* kSpeedFormat = "%.2f";
constexpr int kFlowColumn = 1;
constexpr int kSpeedColumn = 2;

// Why a cell's text is no value a run takes from the observation files (the range message, also
// for a text that is no number: the range says what to type); empty when it is one, which
// `value` then holds. A flow counts vehicles: the files keep it whole, so a fraction would be
// cut off without a word; a speed is any number in the range.
QString ValueProblem(int col, const QString& text, double& value) {
  double read = 0.0;
  const bool number = ddx::DoubleProblem(text, kLowestObservedValue, kHighestObservedValue, read).isEmpty();
  if (col == kFlowColumn) {
    if (!number || read != std::floor(read))
      return ddx::IntRangeMessage(static_cast<int>(kLowestObservedValue), static_cast<int>(kHighestObservedValue));
  } else if (!number) {
    return ddx::DoubleRangeMessage(kLowestObservedValue, kHighestObservedValue);
  }
  value = read;
  return {};
}

// Why a value cell cannot be emptied: the range says what to type, the rest why a value is needed.
QString EmptyProblem(int col) {
  const QString range =
      col == kFlowColumn
          ? ddx::IntRangeMessage(static_cast<int>(kLowestObservedValue), static_cast<int>(kHighestObservedValue))
          : ddx::DoubleRangeMessage(kLowestObservedValue, kHighestObservedValue);
  return range + QStringLiteral("\n检测数据文件在该时段有这个检测器的数值, 文件无法表示“没有数据”, 所以不能清空。");
}

}  // namespace

CDlgSensorData::CDlgSensorData(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("检测数据录入"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  segmentId_ = new QLineEdit(this);
  segmentId_->setObjectName(QStringLiteral("1183"));
  sensorId_ = new QLineEdit(this);
  sensorId_->setObjectName(QStringLiteral("1181"));
  type_ = new QLineEdit(this);
  type_->setObjectName(QStringLiteral("1182"));
  form->addRow(QStringLiteral("节段ID"), segmentId_);
  form->addRow(QStringLiteral("检测器ID"), sensorId_);
  form->addRow(QStringLiteral("检测器类型"), type_);
  layout->addLayout(form);
  unpaired_ = new QLabel(this);
  unpaired_->setObjectName(QStringLiteral("unpaired"));
  unpaired_->setWordWrap(true);
  unpaired_->hide();
  layout->addWidget(unpaired_);
  grid_ = new CGridCtrl(this);
  grid_->setObjectName(QStringLiteral("1184"));
  grid_->setMinimumSize(140 + 2 * 110 + 24, 12 * 20);
  // What is typed into a value cell is a value a run can read, or the cell keeps what it held; an
  // emptied cell is no value where the period may have none.
  grid_->SetCellCheck([this](int row, int col, const QString& text) {
    double value = 0.0;
    if (!text.trimmed().isEmpty()) return ValueProblem(col, text, value);
    return IsEmptiable(row, col) ? QString() : EmptyProblem(col);
  });
  layout->addWidget(grid_);
  layout->addWidget(CreateDialogButtons(this));
}

void CDlgSensorData::SetSensorInfo(long sensorId, long segmentId, std::string_view typeName) {
  m_nSensorId = sensorId;
  m_nSegmentId = segmentId;
  m_strType = QString::fromStdString(platform::GbkToUtf8(typeName));
}

void CDlgSensorData::SetUnpairedFiles(std::string_view gbkLines) {
  if (gbkLines.empty()) {
    unpaired_->clear();
    unpaired_->hide();
    return;
  }
  unpaired_->setText(QStringLiteral("以下检测数据文件与路网文件不对应, 其中的数值不一定属于对应的检测器, 没有显示:\n") +
                     QString::fromStdString(platform::GbkToUtf8(gbkLines)));
  unpaired_->show();
}

void CDlgSensorData::OnInitDialog() {
  for (QLineEdit* edit : {segmentId_, sensorId_, type_}) element_controls::MarkReadOnly(edit);

  const int rows = static_cast<int>(m_periods.size()) + 1;
  if (!grid_->SetRowCount(rows)) {
    platform::UserDialogs().MessageBox(platform::Utf8ToGbk("内存不足。"), "Corvane",
                                       platform::IUserDialogs::kOk | platform::IUserDialogs::kIconError);
    grid_->SetRowCount(1);
  }
  grid_->SetColumnCount(3);
  grid_->SetFixedRowCount(1);
  grid_->SetFixedColumnCount(1);
  grid_->SetEditable(true);

  grid_->SetColumnWidth(0, 140);
  grid_->SetColumnWidth(kFlowColumn, 110);
  grid_->SetColumnWidth(kSpeedColumn, 110);
  for (int row = 0; row < grid_->GetRowCount(); ++row) {
    grid_->SetRowHeight(row, 20);
    for (int col = 0; col < 3; ++col) grid_->SetItemFormat(row, col, grid_format::kCentred);
  }
  grid_->SetItemText(0, 0, QStringLiteral("时间段"));
  grid_->SetItemText(0, kFlowColumn, QStringLiteral("流量(pcu)"));
  grid_->SetItemText(0, kSpeedColumn, QStringLiteral("速度(m/s)"));
  const int dataRows = grid_->GetRowCount() - 1;
  for (int i = 0; i < dataRows; ++i) grid_->SetItemTextUtf8(i + 1, 0, m_periods[static_cast<std::size_t>(i)].Format(2));

  if (!m_flows.empty()) {
    for (int i = 0; i < dataRows; ++i) {
      const std::size_t at = static_cast<std::size_t>(i);
      // A period without a value (NaN) shows an empty cell.
      if (at < m_flows.size() && !std::isnan(m_flows[at])) grid_->SetItemTextFmt(i + 1, kFlowColumn, kFlowFormat, m_flows[at]);
      if (at < m_speeds.size() && !std::isnan(m_speeds[at]))
        grid_->SetItemTextFmt(i + 1, kSpeedColumn, kSpeedFormat, m_speeds[at]);
    }
  }
  grid_->SetFocusCell(1, dataRows > 0 ? 1 : 0);

  sensorId_->setText(QString::number(m_nSensorId));
  segmentId_->setText(QString::number(m_nSegmentId));
  type_->setText(m_strType);
}

int CDlgSensorData::exec() {
  OnInitDialog();
  // The keyboard starts where the dialog shows the selection, in the first flow cell: digits typed
  // at once go there (and Return takes them into it), not into the read-only fields above the
  // grid, where they went nowhere and Return ended the dialog without them.
  grid_->setFocus(Qt::OtherFocusReason);
  return QDialog::exec();
}

void CDlgSensorData::accept() { OnOK(); }

bool CDlgSensorData::IsEmptiable(int row, int col) const {
  const std::size_t at = static_cast<std::size_t>(row - 1);
  const std::vector<double>& values = col == kFlowColumn ? m_flows : m_speeds;
  const std::vector<bool>& emptiable = col == kFlowColumn ? emptiableFlows_ : emptiableSpeeds_;
  return row < 1 || at >= values.size() || std::isnan(values[at]) || (at < emptiable.size() && emptiable[at]);
}

void CDlgSensorData::ReadColumn(int col, const char* format, std::vector<double>& values) const {
  const int dataRows = grid_->GetRowCount() - 1;
  for (int i = 0; i < dataRows && static_cast<std::size_t>(i) < values.size(); ++i) {
    double& value = values[static_cast<std::size_t>(i)];
    const std::string text(grid_->GetItemTextUtf8(i + 1, col));
    // The cell check let the user empty only a cell that may be without a value.
    if (text.empty()) {
      if (IsEmptiable(i + 1, col)) value = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    // A cell showing the value as it was written keeps the value whole; so does one whose text is
    // no value (only the dialog's own texts get past the cell check).
    if (text == platform::FormatC(format, value)) continue;
    double typed = 0.0;
    if (ValueProblem(col, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), typed).isEmpty())
      value = typed;
  }
}

void CDlgSensorData::OnOK() {
  // A refused text keeps the dialog open on its cell.
  if (!grid_->EndEditing()) return;
  ReadColumn(kFlowColumn, kFlowFormat, m_flows);
  ReadColumn(kSpeedColumn, kSpeedFormat, m_speeds);
  QDialog::accept();
}
