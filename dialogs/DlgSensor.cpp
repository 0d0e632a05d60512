/*
 * Edits one sensor through a copy of its values. LoadFromSensor fills the members, OnInitDialog
 * builds the lane rows and shows the members, and StoreToSensor writes them back to a sensor. The
 * three combos update their members as soon as the choice changes, while the edits are read only
 * when OK runs UpdateData(true). LoadFromSensor must therefore come before OnInitDialog, which
 * takes the number of lane rows from it.
 */
#include "dialogs/DlgSensor.h"

#include <QComboBox>
#include <QFormLayout>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "dialogs/DataExchange.h"
#include "dialogs/DialogButtons.h"
#include "dialogs/ElementControls.h"
#include "network/Lane.h"
#include "network/Segment.h"
#include "network/Sensor.h"
#include "platform/CLocale.h"

using namespace element_controls;

CDlgSensor::CDlgSensor(QWidget* parent) : CElementDialog(nullptr, parent) {
  setWindowTitle(QStringLiteral("检测器属性设置"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  sensorId_ = NewEdit(this, 1030, true);
  segmentId_ = NewEdit(this, 1032, true);
  laneId_ = NewEdit(this, 1076, true);
  // The row number itself is stored as sensor.type, and likewise for sensor.task below, so the
  // order of these texts is data: "视频检测器" is type 2. Reordering rows would change the meaning of
  // stored sensors.
  type_ = NewCombo(this, 1077, {u"环形线圈", u"超声波检测器", u"视频检测器", u"雷达检测器"});
  task_ = NewCombo(this, 1080, {u"流量检测", u"行程时间检测", u"占有率检测"});
  lane_ = NewCombo(this, 1149, {});
  position_ = NewEdit(this, 1078);
  zoneLength_ = NewEdit(this, 1079);
  workProbability_ = NewEdit(this, 1081);
  form->addRow(QStringLiteral("检测器标识"), sensorId_);
  form->addRow(QStringLiteral("节段标识"), segmentId_);
  form->addRow(QStringLiteral("车道序号"), lane_);
  form->addRow(QStringLiteral("车道标识"), laneId_);
  form->addRow(QStringLiteral("检测器类型"), type_);
  form->addRow(QStringLiteral("实现任务"), task_);
  form->addRow(QStringLiteral("节段位置"), position_);
  form->addRow(QStringLiteral("区域长度"), zoneLength_);
  form->addRow(QStringLiteral("工作概率"), workProbability_);
  layout->addLayout(form);
  layout->addWidget(CreateDialogButtons(this));
  connect(type_, &QComboBox::currentIndexChanged, this, &CDlgSensor::OnSelchangeSensorType);
  connect(task_, &QComboBox::currentIndexChanged, this, &CDlgSensor::OnSelchangeSensorTask);
  connect(lane_, &QComboBox::currentIndexChanged, this, &CDlgSensor::OnSelchangeLaneIndex);
}

void CDlgSensor::LoadFromSensor(CSensor& sensor) {
  m_lSensorId = sensor.id;
  m_lLaneId = sensor.GetLaneId();
  m_pSensor = &sensor;
  // The position is held as text from here on: 0.5 becomes "0.50", which just fills the
  // kPositionChars characters of its edit.
  m_strPosition = QString::fromStdString(platform::FormatC("%4.2f", sensor.position));
  m_lSegmentId = sensor.GetSegmentId();
  m_dWorkProbability = sensor.workProbability;
  m_dZoneLength = sensor.zoneLength;
  m_nSensorType = sensor.type;
  m_nTask = sensor.task;
  // Clamped before the narrowing cast, so a large index cannot wrap into a negative short and pass
  // for the whole segment.
  m_nLaneIndex = static_cast<short>(std::clamp(sensor.GetLaneIndex(), -1, 32767));
  // The lanes the segment has, so that the choice offers no lane it lacks.
  const std::size_t lanes = sensor.segment ? sensor.segment->lanes.size() : 0;
  m_nLaneCount = static_cast<short>(std::min<std::size_t>(lanes, 32767));
}

void CDlgSensor::StoreToSensor(CSensor& sensor) const {
  if (IsDropped()) return;
  sensor.position = platform::AtofC(m_strPosition.toStdString().c_str());
  sensor.workProbability = m_dWorkProbability;
  sensor.zoneLength = m_dZoneLength;
  sensor.type = m_nSensorType;
  sensor.task = m_nTask;
  sensor.SetLaneByIndex(m_nLaneIndex);
}

bool CDlgSensor::UpdateData(bool save) {
  if (save) {
    // Read into locals first: if the zone length is refused, the probability already read is
    // dropped too and the members stay as they were.
    double workProbability = m_dWorkProbability;
    double zoneLength = m_dZoneLength;
    QString position;
    // A probability, a zone that fits on the segment and a position on it (a fraction of its length).
    if (!ddx::ReadDoubleInRange(workProbability_, workProbability, 0.0, 1.0) ||
        !ddx::ReadDoubleInRange(zoneLength_, zoneLength, 0.0, MaxZoneLength()) ||
        !ddx::ReadNumberText(position_, position, kPositionChars, 0.0, 1.0))
      return false;
    m_dWorkProbability = workProbability;
    m_dZoneLength = zoneLength;
    m_strPosition = position;
    return true;
  }
  SelectItem(type_, m_nSensorType);
  SelectItem(task_, m_nTask);
  // A lane index the segment lacks is the whole segment.
  if (m_nLaneIndex < -1 || m_nLaneIndex >= m_nLaneCount) {
    m_nLaneIndex = -1;
    m_lLaneId = -1;
  }
  // Row 0 is the whole segment, so index i sits on row i + 1. With 3 lanes, index 2 selects row 3,
  // while index 3 was reset to -1 above and selects row 0.
  SelectItem(lane_, m_nLaneIndex + 1);
  sensorId_->setText(QString::number(m_lSensorId));
  laneId_->setText(QString::number(m_lLaneId));
  segmentId_->setText(QString::number(m_lSegmentId));
  ddx::ShowDouble(workProbability_, m_dWorkProbability);
  ddx::ShowDouble(zoneLength_, m_dZoneLength);
  ddx::ShowText(position_, m_strPosition, kPositionChars);
  return true;
}

// Rounds down to centimetres: 123.456 gives floor(12345.6) / 100 = 123.45. A length that is not
// finite or not positive gives 0, which leaves 0 as the one zone length UpdateData accepts.
double CDlgSensor::MaxZoneLength() const {
  const CSegment* segment = m_pSensor != nullptr ? m_pSensor->segment.Get() : nullptr;
  if (segment == nullptr) return kMaxZoneLengthWithoutSegment;
  // In whole centimetres, as the range message shows it.
  const double length = segment->GetLength(false);
  return std::isfinite(length) && length > 0.0 ? std::floor(length * 100.0) / 100.0 : 0.0;
}

void CDlgSensor::OnInitDialog() {
  {
    // Adding the first item to an empty combo makes it current. Unblocked, that signal would run
    // OnSelchangeLaneIndex(0) and overwrite the loaded lane index with -1 before UpdateData shows
    // it.
    const QSignalBlocker quiet(lane_);
    lane_->clear();
    lane_->addItem(QString());
    for (int i = 0; i < m_nLaneCount; ++i) lane_->addItem(QString::number(i));
  }
  UpdateData(false);
}

void CDlgSensor::accept() {
  if (UpdateData(true)) CElementDialog::accept();
}

void CDlgSensor::OnSelchangeSensorType(int index) { m_nSensorType = index; }

void CDlgSensor::OnSelchangeSensorTask(int index) { m_nTask = index; }

void CDlgSensor::OnSelchangeLaneIndex(int item) {
  // The combo reports -1 when it has no current row.
  if (item < 0 || item > m_nLaneCount) return;
  m_nLaneIndex = static_cast<short>(item - 1);
  // Reset before the lookup, so the whole segment or an empty lane reference shows -1 and not the
  // id of the lane chosen before.
  m_lLaneId = -1;
  const CSegment* segment = m_pSensor != nullptr ? m_pSensor->segment.Get() : nullptr;
  if (segment != nullptr && m_nLaneIndex >= 0 && m_nLaneIndex < static_cast<int>(segment->lanes.size())) {
    const CLaneRef& lane = segment->lanes[static_cast<std::size_t>(m_nLaneIndex)];
    if (lane) m_lLaneId = lane->id;
  }
  UpdateData(false);
}
