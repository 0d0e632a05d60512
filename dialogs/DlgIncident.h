#pragma once

#include "core/SimTime.h"
#include "dialogs/ElementDialog.h"

class CIncident;
class QLineEdit;
class QTimeEdit;

// "事件属性设置": an incident's capacity factor, start and expected clearance time, modal; the
// owner runs StoreToIncident after OK. Edits 1144 "节段标识" (read-only) and 1145 "节段容量系数";
// time pickers 1146 "起始时间" and 1111 "预计消除时间" (today's clock times, whole seconds). OK
// refuses times outside the simulation's period when one is set, and a clearance time at or before
// the start, with a message.
class CDlgIncident : public CElementDialog {
  Q_OBJECT
 public:
  explicit CDlgIncident(QWidget* parent = nullptr);

  // The times become today at the incident's start and end, the fraction of a second dropped.
  void LoadFromIncident(const CIncident& incident);
  // Segment id, capacity factor, and start and end as the seconds of the day of the picked times.
  void StoreToIncident(CIncident& incident) const;
  bool UpdateData(bool save);
  void accept() override;
  // The simulated period, in seconds of the day (`last` past 86399 when it runs past midnight): the
  // incident must start and clear within it.
  void SetRunPeriod(int first, int last) { runFirst_ = first, runLast_ = last; }

  double m_dCapacityFactor = 0.0;
  unsigned m_nSegmentId = 0;
  CSimTime m_startTime{std::time_t{0}};
  CSimTime m_clearTime{std::time_t{0}};

 protected:
  void OnInitDialog() override;

 private:
  QLineEdit* capacityFactor_ = nullptr;
  QLineEdit* segmentId_ = nullptr;
  QTimeEdit* start_ = nullptr;
  QTimeEdit* clear_ = nullptr;
  int runFirst_ = -1;  // no period: any time of the day
  int runLast_ = -1;
};
