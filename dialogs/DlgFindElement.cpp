/*
 * Asks for a kind of network element and its id. exec() puts the preset kind and id into the
 * controls, and accept() takes both back, so the members hold the answer once the dialog has
 * closed with OK.
 */
#include "dialogs/DlgFindElement.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "dialogs/DataExchange.h"
#include "dialogs/DialogButtons.h"

CDlgFindElement::CDlgFindElement(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("查找网络元素"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  kinds_ = new QComboBox(this);  // a drop-down list: its edit part cannot be typed in
  kinds_->setObjectName(QStringLiteral("1142"));
  kinds_->addItems({QStringLiteral("节点"), QStringLiteral("节点连接"), QStringLiteral("节段"), QStringLiteral("车道组"),
                    QStringLiteral("检测器"), QStringLiteral("交通小区"), QStringLiteral("VMS与控制设备")});
  id_ = new QLineEdit(this);
  id_->setObjectName(QStringLiteral("1143"));
  form->addRow(QStringLiteral("网络元素"), kinds_);
  form->addRow(QStringLiteral("元素标识"), id_);
  layout->addLayout(form);
  QDialogButtonBox* buttons = CreateDialogButtons(this);
  layout->addWidget(buttons);
  connect(kinds_, &QComboBox::currentIndexChanged, this, &CDlgFindElement::OnSelchangeElementKind);
}

void CDlgFindElement::OnInitDialog() {
  {
    const QSignalBlocker block(kinds_);
    // The combo has seven entries, 0 to 6, so a preset of 7 selects nothing (-1). With signals
    // blocked, m_nKind keeps its preset meanwhile.
    kinds_->setCurrentIndex(m_nKind < kinds_->count() ? m_nKind : -1);
  }
  id_->setText(QString::number(m_nId));
  id_->selectAll();
  id_->setFocus();
}

int CDlgFindElement::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void CDlgFindElement::OnSelchangeElementKind() { m_nKind = kinds_->currentIndex(); }

void CDlgFindElement::accept() {
  // The id is checked first: when it is refused, the dialog stays open and the user can correct
  // it.
  if (!ddx::ReadUnsigned(id_, m_nId)) return;
  m_nKind = kinds_->currentIndex();
  QDialog::accept();
}
