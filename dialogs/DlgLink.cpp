/*
 * Carries a link's road class and name through a form and back by way of plain members.
 * LoadFromLink fills the members, OnInitDialog copies them into the controls, and StoreToLink
 * writes the results to a link, so it must follow both the load and a successful accept. Until
 * then the link itself stays untouched.
 */
#include "dialogs/DlgLink.h"

#include <QComboBox>
#include <QFormLayout>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include "dialogs/DialogButtons.h"
#include "dialogs/ElementControls.h"
#include "network/Link.h"
#include "network/Node.h"
#include "platform/TextCodec.h"

using namespace element_controls;

CDlgLink::CDlgLink(QWidget* parent) : CElementDialog(nullptr, parent) {
  setWindowTitle(QStringLiteral("节点连接属性设置"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  linkId_ = NewEdit(this, 1034, true);
  upstream_ = NewEdit(this, 1031, true);
  downstream_ = NewEdit(this, 1033, true);
  type_ = NewRoadClassCombo(this, 1066);
  name_ = NewEdit(this, 1180);
  form->addRow(QStringLiteral("节点连接标识"), linkId_);
  form->addRow(QStringLiteral("上游节点号"), upstream_);
  form->addRow(QStringLiteral("下游节点号"), downstream_);
  form->addRow(QStringLiteral("节点连接类型"), type_);
  form->addRow(QStringLiteral("节点连接名称"), name_);
  layout->addLayout(form);
  layout->addWidget(CreateDialogButtons(this));
  // Connected last, so index changes made while the combo is built don't reach m_nLinkType.
  connect(type_, &QComboBox::currentIndexChanged, this, &CDlgLink::OnTypeComboSelChange);
}

// An end without a node shows as -1. The name is kept twice, so that StoreToLink can tell an
// edited name from one left alone.
void CDlgLink::LoadFromLink(const CLink& link) {
  m_lLinkId = link.id;
  m_lUpstreamNodeId = link.upstreamNode ? link.upstreamNode->id : -1;
  m_lDownstreamNodeId = link.downstreamNode ? link.downstreamNode->id : -1;
  m_nLinkType = link.linkType;
  m_strName = QString::fromStdString(platform::GbkToUtf8(link.name));
  loadedName_ = m_strName;
}

void CDlgLink::StoreToLink(CLink& link) const {
  if (IsDropped()) return;
  link.linkType = m_nLinkType;
  // A name left alone keeps its bytes, even those the text shown could not represent.
  if (m_strName != loadedName_) link.name = platform::Utf8ToGbk(m_strName.toStdString());
}

// Saving reads just the name: the type is already in m_nLinkType through the combo's slot, and the
// other edits are read-only. Neither direction can fail, so accept isn't held back here.
bool CDlgLink::UpdateData(bool save) {
  if (save) {
    m_strName = name_->text();
    return true;
  }
  SelectItem(type_, m_nLinkType);
  linkId_->setText(QString::number(m_lLinkId));
  upstream_->setText(QString::number(m_lUpstreamNodeId));
  downstream_->setText(QString::number(m_lDownstreamNodeId));
  name_->setText(m_strName);
  return true;
}

void CDlgLink::OnInitDialog() { UpdateData(false); }

void CDlgLink::accept() {
  if (UpdateData(true)) CElementDialog::accept();
}

void CDlgLink::OnTypeComboSelChange(int index) { m_nLinkType = index; }
