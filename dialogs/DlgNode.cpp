/*
 * Edits a node's name, types and whole-metre position, with members standing between the node and
 * the controls. LoadFromNode fills the members and remembers the loaded name and coordinates,
 * UpdateData moves values to and from the controls, and StoreToNode compares against the
 * remembered values to decide what to write. With an owner, both buttons only report to it and
 * leave the window's fate to it; without one they end the dialog themselves.
 */
#include "dialogs/DlgNode.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/DataExchange.h"
#include "dialogs/ElementControls.h"
#include "dialogs/PropertyDialogOwner.h"
#include "network/Node.h"
#include "network/Zone.h"
#include "platform/TextCodec.h"

using namespace element_controls;

CDlgNode::CDlgNode(IPropertyDialogOwner* owner, QWidget* parent) : CElementDialog(owner, parent) {
  setWindowTitle(QStringLiteral("节点属性设置"));
  setModal(owner == nullptr);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  nodeId_ = NewEdit(this, 1030, true);
  name_ = NewEdit(this, 1011);
  // The row is stored as the type code, so the order of these texts is part of the data: "交叉口" is
  // 0 and "环岛" is 7. Inserting a text in the middle would shift the codes after it.
  nodeType_ = NewCombo(this, 1048, {u"交叉口", u"入口", u"出口", u"入口/出口", u"起点", u"终点", u"起点/终点", u"环岛"});
  controlType_ = NewCombo(this, 1054, {u"无控制器", u"标志控制", u"固定配时控制", u"感应式控制"});
  controllerId_ = NewEdit(this, 1055, true);
  x_ = NewEdit(this, 1049);
  y_ = NewEdit(this, 1050);
  zoneId_ = NewEdit(this, 1047, true);
  form->addRow(QStringLiteral("节点标识"), nodeId_);
  form->addRow(QStringLiteral("节点名称"), name_);
  form->addRow(QStringLiteral("节点类型"), nodeType_);
  form->addRow(QStringLiteral("控制类型"), controlType_);
  form->addRow(QStringLiteral("控制器标识"), controllerId_);
  form->addRow(QStringLiteral("X坐标"), x_);
  form->addRow(QStringLiteral("Y坐标"), y_);
  form->addRow(QStringLiteral("所在小区标识"), zoneId_);
  layout->addLayout(form);
  auto* buttons = new QHBoxLayout;
  QPushButton* ok = NewButton(this, 1051, QStringLiteral("确定"));
  QPushButton* cancel = NewButton(this, 1057, QStringLiteral("取消"));
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  connect(ok, &QPushButton::clicked, this, &CDlgNode::OnOkButton);
  connect(cancel, &QPushButton::clicked, this, &CDlgNode::OnCancelButton);
  connect(nodeType_, &QComboBox::currentIndexChanged, this, &CDlgNode::OnSelchangeNodeType);
  connect(controlType_, &QComboBox::currentIndexChanged, this, &CDlgNode::OnSelchangeControlType);
}

void CDlgNode::Create() {
  // A window already on screen gets no new show, so its controls are refilled from the members
  // directly.
  if (isVisible()) {
    OnInitDialog();
  } else {
    show();
  }
  raise();
  activateWindow();
}

void CDlgNode::LoadFromNode(const CNode& node) {
  m_lSignalControllerId = node.signalControllerId;
  m_lNodeId = node.id;
  m_strName = QString::fromStdString(platform::GbkToUtf8(node.name));
  m_nNodeType = node.nodeType;
  m_nControlType = node.controlType;
  m_lX = TruncateToInt(node.x);
  m_lY = TruncateToInt(node.y);
  m_lZoneId = node.zone ? node.zone->id : -1;
  // These are compared after truncation. A node at x = 12.7 loads as 12; leaving 12 in the field
  // keeps 12.7 in the node, while typing 13 stores 13.0.
  loadedName_ = m_strName;
  loadedX_ = m_lX;
  loadedY_ = m_lY;
}

void CDlgNode::StoreToNode(CNode& node) const {
  if (IsDropped()) return;
  // A name left alone keeps its bytes, even those the text shown could not represent.
  if (m_strName != loadedName_) node.name = platform::Utf8ToGbk(m_strName.toStdString());
  if (m_lX != loadedX_) node.x = static_cast<double>(m_lX);
  if (m_lY != loadedY_) node.y = static_cast<double>(m_lY);
  node.nodeType = static_cast<short>(m_nNodeType);
  node.controlType = static_cast<short>(m_nControlType);
}

bool CDlgNode::UpdateData(bool save) {
  if (save) {
    // Both coordinates are read into locals first, so a bad Y can't leave a new X in the members.
    // A bad X ends the read before Y is tried.
    int x = m_lX;
    int y = m_lY;
    if (!ddx::ReadInt(x_, x) || !ddx::ReadInt(y_, y)) return false;
    m_lX = x;
    m_lY = y;
    m_strName = name_->text();
    return true;
  }
  SelectItem(nodeType_, m_nNodeType);
  SelectItem(controlType_, m_nControlType);
  controllerId_->setText(QString::number(m_lSignalControllerId));
  nodeId_->setText(QString::number(m_lNodeId));
  name_->setText(m_strName);
  x_->setText(QString::number(m_lX));
  y_->setText(QString::number(m_lY));
  zoneId_->setText(QString::number(m_lZoneId));
  return true;
}

void CDlgNode::OnInitDialog() { UpdateData(false); }

void CDlgNode::OnOkButton() {
  if (!UpdateData(true)) return;
  if (Owner() == nullptr) {
    accept();
    return;
  }
  ReportDone(IPropertyDialogOwner::kOk, IPropertyDialogOwner::kNodeDialog);
}

void CDlgNode::OnCancelButton() {
  if (Owner() == nullptr) {
    // Calls the base version by name: this class's reject() leads back here, so a plain reject()
    // would recurse without end.
    QDialog::reject();
    return;
  }
  ReportDone(IPropertyDialogOwner::kCancel, IPropertyDialogOwner::kNodeDialog);
}

// Keeps the member in step with the combo, which is why UpdateData(true) doesn't read it. Changes
// made in code arrive here too, since currentIndexChanged isn't limited to user actions.
void CDlgNode::OnSelchangeNodeType(int index) { m_nNodeType = index; }

void CDlgNode::OnSelchangeControlType(int index) { m_nControlType = index; }

void CDlgNode::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      // Accepting the event stops it here; QDialog's own handler would press the default button on
      // Enter and reject on Escape.
      event->accept();
      return;
    default:
      CElementDialog::keyPressEvent(event);
  }
}

// Reached by closing the window (Escape is held back above).
void CDlgNode::reject() { OnCancelButton(); }
