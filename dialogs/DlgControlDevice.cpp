/*
 * Edits a copy of a control device's values. LoadFromDevice fills the members, OnInitDialog shows
 * them, and accept reads the edits back before the dialog closes; StoreToDevice then writes them
 * to the device. The combos update their members at each selection, while position and range are
 * read only on OK.
 */
#include "dialogs/DlgControlDevice.h"

#include <QComboBox>
#include <QFormLayout>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include "dialogs/DataExchange.h"
#include "dialogs/DialogButtons.h"
#include "dialogs/ElementControls.h"
#include "network/ControlDevice.h"
#include "network/Lane.h"
#include "network/Segment.h"
#include "platform/CLocale.h"

using namespace element_controls;

CDlgControlDevice::CDlgControlDevice(QWidget* parent) : CElementDialog(nullptr, parent) {
  setWindowTitle(QStringLiteral("控制设备属性设置"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  deviceId_ = NewEdit(this, 1030, true);
  segmentId_ = NewEdit(this, 1032, true);
  laneId_ = NewEdit(this, 1076, true);
  type_ = NewCombo(this, 1077, {u"VMS信息板", u"多时段信号控制", u"可变限速信号", u"车道使用标志"});
  state_ = NewCombo(this, 1130, {u"无信号", u"红信号", u"黄信号", u"绿信号", u"箭头", u"闪烁"});
  position_ = NewEdit(this, 1129);
  visibility_ = NewEdit(this, 1128);
  form->addRow(QStringLiteral("设备标识"), deviceId_);
  form->addRow(QStringLiteral("节段标识"), segmentId_);
  form->addRow(QStringLiteral("车道标识"), laneId_);
  form->addRow(QStringLiteral("设备类型"), type_);
  form->addRow(QStringLiteral("设备状态"), state_);
  form->addRow(QStringLiteral("节段位置"), position_);
  form->addRow(QStringLiteral("视野范围"), visibility_);
  layout->addLayout(form);
  layout->addWidget(CreateDialogButtons(this));
  connect(type_, &QComboBox::currentIndexChanged, this, &CDlgControlDevice::OnSelchangeDeviceType);
  connect(state_, &QComboBox::currentIndexChanged, this, &CDlgControlDevice::OnSelchangeDeviceState);
}

void CDlgControlDevice::LoadFromDevice(const CControlDevice& device) {
  m_lDeviceId = device.id;
  m_lLaneId = device.lane ? device.lane->id : -1;
  // Kept as text with two decimals: 0.256 becomes "0.26", and StoreToDevice parses that text.
  m_strPosition = QString::fromStdString(platform::FormatC("%4.2f", device.position));
  m_lSegmentId = device.segment ? device.segment->id : -1;
  m_dVisibility = device.visibility;
  m_nDeviceType = device.type;
  m_nDeviceState = device.state;
}

// The three ids are only shown, so they are not written back.
void CDlgControlDevice::StoreToDevice(CControlDevice& device) const {
  if (IsDropped()) return;
  device.position = platform::AtofC(m_strPosition.toStdString().c_str());
  device.visibility = m_dVisibility;
  device.type = m_nDeviceType;
  device.state = m_nDeviceState;
}

// Saving reads both numbers into locals and changes the members only when both pass. With position
// 0.5 and range 20000 the range is refused, and m_strPosition still holds its earlier text.
bool CDlgControlDevice::UpdateData(bool save) {
  if (save) {
    double visibility = m_dVisibility;
    double position = 0.0;
    // A position on the segment (a fraction of its length) and a range that is no negative length.
    const QString problem = ddx::DoubleProblem(position_->text(), 0.0, 1.0, position);
    if (!problem.isEmpty()) {
      ddx::Fail(position_, problem);
      return false;
    }
    if (!ddx::ReadDoubleInRange(visibility_, visibility, 0.0, kMaxVisibility)) return false;
    m_dVisibility = visibility;
    // The parsed number served only the check; the text itself is kept.
    m_strPosition = position_->text();
    return true;
  }
  SelectItem(type_, m_nDeviceType);
  SelectItem(state_, m_nDeviceState);
  deviceId_->setText(QString::number(m_lDeviceId));
  laneId_->setText(QString::number(m_lLaneId));
  segmentId_->setText(QString::number(m_lSegmentId));
  position_->setText(m_strPosition);
  ddx::ShowDouble(visibility_, m_dVisibility);
  return true;
}

void CDlgControlDevice::OnInitDialog() { UpdateData(false); }

// A refused value skips the base accept, so the dialog stays open for correction.
void CDlgControlDevice::accept() {
  if (UpdateData(true)) CElementDialog::accept();
}

// The row index is stored as the type itself, so reordering the names in the constructor would
// change what each stored number means.
void CDlgControlDevice::OnSelchangeDeviceType(int index) { m_nDeviceType = index; }

// As with the type, the row index is the stored state: the third row, "黄信号", gives 2.
void CDlgControlDevice::OnSelchangeDeviceState(int index) { m_nDeviceState = index; }
