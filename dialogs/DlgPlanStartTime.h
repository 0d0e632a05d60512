#pragma once

#include "dialogs/DlgStartTime.h"

// Asks for the time whose OD interval the Webster command takes its flows from
// ("配时方案起始时间设置"): the same picker as CDlgStartTime, with a start time the caller may
// preset, under a line that says what the time decides. The dialog is wide enough for its title.
class CDlgPlanStartTime : public CDlgStartTime {
  Q_OBJECT
 public:
  explicit CDlgPlanStartTime(QWidget* owner = nullptr);

  // Replaces the time the picker opens with (and that OK keeps the day of).
  void SetStartTime(const CSimTime& t) { m_startTime = t; }
};
