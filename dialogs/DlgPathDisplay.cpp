/*
 * Runs a form for two node ids and a check box. The members are the caller's side and the controls
 * the user's: exec() copies members to controls before the event loop starts, and accept() copies
 * them back only when both edits hold numbers. After a cancel the ids are still those the caller
 * set.
 */
#include "dialogs/DlgPathDisplay.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "dialogs/DataExchange.h"
#include "dialogs/DialogButtons.h"

CDlgPathDisplay::CDlgPathDisplay(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("显示路径"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  origin_ = new QLineEdit(this);
  origin_->setObjectName(QStringLiteral("1148"));
  destination_ = new QLineEdit(this);
  destination_->setObjectName(QStringLiteral("1149"));
  form->addRow(QStringLiteral("源节点ID"), origin_);
  form->addRow(QStringLiteral("目标节点ID"), destination_);
  layout->addLayout(form);
  showAll_ = new QCheckBox(QStringLiteral("显示所有路径"), this);
  showAll_->setObjectName(QStringLiteral("1147"));
  layout->addWidget(showAll_);
  QDialogButtonBox* buttons = CreateDialogButtons(this);
  layout->addWidget(buttons);
}

void CDlgPathDisplay::OnInitDialog() {
  origin_->setText(QString::number(m_nOrigin));
  destination_->setText(QString::number(m_nDestination));
  // Checked at every opening, whatever the caller preset, and read back at once.
  showAll_->setChecked(true);
  // Set together with the box, so a cancelled dialog also leaves 1 here.
  m_bShowAll = 1;
}

int CDlgPathDisplay::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void CDlgPathDisplay::accept() {
  // Parsed into locals first: a good destination beside a refused origin changes neither member.
  int destination = 0;
  int origin = 0;
  // In the order of the controls' exchange: the destination edit comes before the origin edit.
  if (!ddx::ReadInt(destination_, destination) || !ddx::ReadInt(origin_, origin)) return;
  m_nDestination = destination;
  m_nOrigin = origin;
  m_bShowAll = showAll_->isChecked() ? 1 : 0;
  QDialog::accept();
}
