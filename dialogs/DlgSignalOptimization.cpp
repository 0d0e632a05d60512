/*
 * Collects the settings for a signal optimisation run in a modal dialog. exec copies the members
 * into the controls, accept checks the controls and copies them back, and GetSettings hands the
 * result to the caller. The same-cycle box is the exception: its member follows each click,
 * because the enabling of the bound fields depends on it.
 */
#include "dialogs/DlgSignalOptimization.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "dialogs/DataExchange.h"
#include "dialogs/DialogButtons.h"

namespace {

// Upper limits that accept enforces; the lower limit is 0 for the factor and for both cycle
// bounds.
constexpr double kMaxPiFactor = 100000.0;
constexpr int kMaxCycle = 500;

}  // namespace

CDlgSignalOptimization::CDlgSignalOptimization(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("区域信号控制参数优化"));
  auto* layout = new QVBoxLayout(this);

  auto* piBox = new QGroupBox(QStringLiteral("优化指标(PI)选择"), this);
  auto* piLayout = new QVBoxLayout(piBox);
  piChoice_ = new QButtonGroup(this);
  const struct {
    const char* id;
    QString text;
  } radios[] = {
      {"1185", QStringLiteral("车道组流量  (标准车/估计时段)")},
      {"1186", QStringLiteral("交叉口队列长度  (米)")},
      {"1187", QStringLiteral("节段密度  (标准车/米/车道)")},
      {"1189", QStringLiteral("路段旅行延误  (秒)")},
  };
  // Button ids count up from 0 in array order and must match PiChoice, since accept stores the
  // checked id directly. The radio named "1189" gets id 3, kLinkDelay.
  int choice = 0;
  for (const auto& radio : radios) {
    auto* button = new QRadioButton(radio.text, piBox);
    button->setObjectName(QLatin1String(radio.id));
    piChoice_->addButton(button, choice++);
    piLayout->addWidget(button);
  }
  auto* factorRow = new QHBoxLayout;
  factorRow->addWidget(new QLabel(QStringLiteral("PI的比例系数:"), piBox));
  piFactor_ = new QLineEdit(piBox);
  piFactor_->setObjectName(QStringLiteral("1188"));
  factorRow->addWidget(piFactor_);
  piLayout->addLayout(factorRow);
  layout->addWidget(piBox);

  auto* cycleBox = new QGroupBox(QStringLiteral("信号周期"), this);
  auto* cycleLayout = new QGridLayout(cycleBox);
  sameCycle_ = new QCheckBox(QStringLiteral("相同信号周期"), cycleBox);
  sameCycle_->setObjectName(QStringLiteral("1201"));
  lowerLabel_ = new QLabel(QStringLiteral("下限 (秒):"), cycleBox);
  lowerLabel_->setObjectName(QStringLiteral("1202"));
  lowerBound_ = new QLineEdit(cycleBox);
  lowerBound_->setObjectName(QStringLiteral("1204"));
  upperLabel_ = new QLabel(QStringLiteral("上限 (秒):"), cycleBox);
  upperLabel_->setObjectName(QStringLiteral("1203"));
  upperBound_ = new QLineEdit(cycleBox);
  upperBound_->setObjectName(QStringLiteral("1199"));
  cycleLayout->addWidget(sameCycle_, 0, 0, 1, 2);
  cycleLayout->addWidget(lowerLabel_, 1, 0);
  cycleLayout->addWidget(lowerBound_, 1, 1);
  cycleLayout->addWidget(upperLabel_, 2, 0);
  cycleLayout->addWidget(upperBound_, 2, 1);
  layout->addWidget(cycleBox);

  layout->addWidget(CreateDialogButtons(this));
  // clicked comes from the user alone, not from setChecked, so OnInitDialog has to call
  // EnableCycleBounds itself.
  connect(sameCycle_, &QCheckBox::clicked, this, &CDlgSignalOptimization::OnSameCycle);
}

bool CDlgSignalOptimization::GetSettings(int& piChoice, double& piFactor, int& lowerBound, int& upperBound) const {
  piChoice = m_nPIChoice;
  piFactor = m_dPIFactor;
  // With the defaults 80 and 200, a ticked box gives 80 and 200 and returns true; an unticked one
  // gives 0 and 0 and returns false, while the members keep their bounds for the next time the
  // dialog opens.
  lowerBound = m_bSameCycle ? m_nCycleLowerBound : 0;
  upperBound = m_bSameCycle ? m_nCycleUpperBound : 0;
  return m_bSameCycle;
}

void CDlgSignalOptimization::OnInitDialog() {
  // button() gives null for an id no radio has; then no radio is checked here, and accept falls
  // back to kLaneGroupFlow if the user picks none.
  if (QAbstractButton* radio = piChoice_->button(m_nPIChoice)) radio->setChecked(true);
  piFactor_->setText(ddx::FormatDouble(m_dPIFactor));
  sameCycle_->setChecked(m_bSameCycle);
  upperBound_->setText(QString::number(m_nCycleUpperBound));
  lowerBound_->setText(QString::number(m_nCycleLowerBound));
  EnableCycleBounds();
}

int CDlgSignalOptimization::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void CDlgSignalOptimization::accept() {
  // All three fields are read into locals before a member is assigned, so a refused upper bound
  // does not leave a new factor behind. The first refused field ends the attempt and the dialog
  // stays open.
  double factor = 0.0;
  int upper = 0, lower = 0;
  if (!ddx::ReadDoubleInRange(piFactor_, factor, 0.0, kMaxPiFactor)) return;
  if (!ddx::ReadIntInRange(upperBound_, upper, 0, kMaxCycle)) return;
  if (!ddx::ReadIntInRange(lowerBound_, lower, 0, kMaxCycle)) return;
  // checkedId is -1 when no radio is checked.
  m_nPIChoice = piChoice_->checkedId() < 0 ? kLaneGroupFlow : piChoice_->checkedId();
  m_dPIFactor = factor;
  m_bSameCycle = sameCycle_->isChecked();
  m_nCycleUpperBound = upper;
  m_nCycleLowerBound = lower;
  QDialog::accept();
}

void CDlgSignalOptimization::OnSameCycle() {
  // Only the box is taken over here: the other values are checked when the dialog ends, so a
  // click on the box never answers with a message about another field.
  m_bSameCycle = sameCycle_->isChecked();
  EnableCycleBounds();
}

void CDlgSignalOptimization::EnableCycleBounds() {
  // The casts give the braced list one element type; labels and edits mixed would not deduce.
  for (QWidget* control : {static_cast<QWidget*>(lowerLabel_), static_cast<QWidget*>(upperLabel_),
                           static_cast<QWidget*>(lowerBound_), static_cast<QWidget*>(upperBound_)}) {
    control->setEnabled(m_bSameCycle);
  }
}
