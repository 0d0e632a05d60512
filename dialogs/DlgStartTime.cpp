/*
 * Lets the user pick a clock time and keeps it in m_startTime. exec() fills the picker from that
 * member before the modal loop, and accept() writes it back, so Cancel leaves the member as it
 * was.
 */
#include "dialogs/DlgStartTime.h"

#include <QDialogButtonBox>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "dialogs/DialogButtons.h"

CDlgStartTime::CDlgStartTime(QWidget* owner) : CDlgStartTime(owner, QStringLiteral("拟添加方案的起始时间")) {}

CDlgStartTime::CDlgStartTime(QWidget* owner, const QString& caption) : QDialog(owner) {
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  picker_ = new QTimeEdit(this);
  picker_->setObjectName(QStringLiteral("1110"));
  picker_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  picker_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  layout->addWidget(picker_);
  layout->addWidget(CreateDialogButtons(this));
}

void CDlgStartTime::OnInitDialog() {
  // Filled at each exec(), so a dialog run again opens at the time last accepted.
  picker_->setTime(QTime(m_startTime.GetHour(), m_startTime.GetMinute(), m_startTime.GetSecond()));
  picker_->setFocus();
}

int CDlgStartTime::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void CDlgStartTime::accept() {
  const QTime clock = picker_->time();
  m_startTime.SetDateTime(m_startTime.GetYear(), m_startTime.GetMonth(), m_startTime.GetDay(), clock.hour(),
                          clock.minute(), clock.second());
  // The member is stored before this call ends the loop.
  QDialog::accept();
}
