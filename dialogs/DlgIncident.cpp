/*
 * Edits an incident's capacity factor and its start and clearance times. LoadFromIncident fills
 * the members, UpdateData(false) shows them, and accept() runs UpdateData(true), which checks the
 * controls and takes them back. The incident itself changes only in StoreToIncident, which has to
 * be called after OK.
 */
#include "dialogs/DlgIncident.h"

#include <QFormLayout>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>

#include "dialogs/DataExchange.h"
#include "dialogs/DialogButtons.h"
#include "dialogs/ElementControls.h"
#include "dtainput/Incident.h"

using namespace element_controls;

namespace {

QTimeEdit* NewTimePicker(QWidget* parent, int id) {
  auto* picker = new QTimeEdit(parent);
  picker->setObjectName(QString::number(id));
  picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  return picker;
}

QTime ClockOf(const CSimTime& t) { return QTime(t.GetHour(), t.GetMinute(), t.GetSecond()); }

// Today at the clock time of the picker.
CSimTime FromPicker(const QTimeEdit* picker) {
  const QTime clock = picker->time();
  CSimTime t;
  t.SetTimeOfDay(clock.hour(), clock.minute(), clock.second());
  return t;
}

}  // namespace

CDlgIncident::CDlgIncident(QWidget* parent) : CElementDialog(nullptr, parent) {
  setWindowTitle(QStringLiteral("事件属性设置"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  segmentId_ = NewEdit(this, 1144, true);
  capacityFactor_ = NewEdit(this, 1145);
  start_ = NewTimePicker(this, 1146);
  clear_ = NewTimePicker(this, 1111);
  form->addRow(QStringLiteral("节段标识"), segmentId_);
  form->addRow(QStringLiteral("节段容量系数"), capacityFactor_);
  form->addRow(QStringLiteral("起始时间"), start_);
  form->addRow(QStringLiteral("预计消除时间"), clear_);
  layout->addLayout(form);
  layout->addWidget(CreateDialogButtons(this));
}

void CDlgIncident::LoadFromIncident(const CIncident& incident) {
  m_nSegmentId = static_cast<unsigned>(incident.SegmentId);
  m_dCapacityFactor = incident.CapacityFactor;
  // The incident keeps its times as seconds of the day, fractions included: 28800.9 becomes 28800,
  // shown as 08:00:00.
  m_startTime.SetSecondsOfDay(TruncateToInt(incident.StartTime));
  m_clearTime.SetSecondsOfDay(TruncateToInt(incident.EndTime));
}

void CDlgIncident::StoreToIncident(CIncident& incident) const {
  // Once the dialog is dropped, the incident is left untouched.
  if (IsDropped()) return;
  incident.SegmentId = static_cast<int>(m_nSegmentId);
  incident.CapacityFactor = m_dCapacityFactor;
  incident.StartTime = m_startTime.GetSecondsOfDay();
  incident.EndTime = m_clearTime.GetSecondsOfDay();
}

// Saving reads the controls into locals and assigns the members only after every check has passed,
// so a refused entry leaves all three members as they were. Showing always succeeds.
bool CDlgIncident::UpdateData(bool save) {
  if (save) {
    double factor = m_dCapacityFactor;
    // The share of the segment's capacity left while the incident lasts.
    if (!ddx::ReadDoubleInRange(capacityFactor_, factor, 0.0, 1.0)) return false;
    const CSimTime start = FromPicker(start_);
    const CSimTime clear = FromPicker(clear_);
    // The negative default of runFirst_ means that no period was set, and this check is skipped.
    if (runFirst_ >= 0) {
      // A run past midnight counts the small hours after its start.
      const auto inRun = [this](int t) {
        // For a run from 22:00 to 02:00 the period is 79200 to 93600. A picked 01:00 is 3600,
        // which lies outside, but 3600 + 86400 = 90000 lies inside, so it is accepted.
        return (t >= runFirst_ && t <= runLast_) || (t + 86400 >= runFirst_ && t + 86400 <= runLast_);
      };
      // The remainder brings an end past midnight back to a clock time for the message: 93600 %
      // 86400 = 7200, shown as 02:00:00.
      const auto clock = [](int t) { return QTime(0, 0).addSecs(t % 86400).toString(QStringLiteral("HH:mm:ss")); };
      const QString period = QStringLiteral("仿真时段为 %1-%2, 事件的起始时间和预计消除时间须在其中。")
                                 .arg(clock(runFirst_), clock(runLast_));
      if (!inRun(start.GetSecondsOfDay())) {
        ddx::Fail(start_, QStringLiteral("起始时间不在仿真时段内! ") + period);
        return false;
      }
      if (!inRun(clear.GetSecondsOfDay())) {
        ddx::Fail(clear_, QStringLiteral("预计消除时间不在仿真时段内! ") + period);
        return false;
      }
    }
    // An incident that clears as it starts would never take any capacity.
    if (clear.GetSecondsOfDay() <= start.GetSecondsOfDay()) {
      ddx::Fail(clear_, QStringLiteral("预计消除时间须晚于起始时间!"));
      return false;
    }
    m_dCapacityFactor = factor;
    m_startTime = start;
    m_clearTime = clear;
    return true;
  }
  segmentId_->setText(QString::number(m_nSegmentId));
  ddx::ShowDouble(capacityFactor_, m_dCapacityFactor);
  start_->setTime(ClockOf(m_startTime));
  clear_->setTime(ClockOf(m_clearTime));
  return true;
}

void CDlgIncident::OnInitDialog() { UpdateData(false); }

void CDlgIncident::accept() {
  // A failed check skips the base class's accept, so the dialog stays open with what was typed.
  if (UpdateData(true)) CElementDialog::accept();
}
