#pragma once

#include "dialogs/DlgStartTime.h"

// Asks for the start time of the timing plan the Webster command computes ("配时方案起始时间设置"):
// the same picker as CDlgStartTime, with a start time the caller may preset.
class CDlgPlanStartTime : public CDlgStartTime {
  Q_OBJECT
 public:
  explicit CDlgPlanStartTime(QWidget* owner = nullptr);

  // Replaces the time the picker opens with (and that OK keeps the day of).
  void SetStartTime(const CSimTime& t) { m_startTime = t; }
};
