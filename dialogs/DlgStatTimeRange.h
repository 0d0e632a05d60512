#pragma once

#include <QDialog>

#include <ctime>

#include "core/SimTime.h"

class QDateEdit;
class QLineEdit;
class QTimeEdit;

// Asks for the date, the time window and the OD period length of the toll-station statistics:
// date picker 1195 "日期:", time pickers 1196 "起始时间:" and 1197 "终止时间:", and edit 1198
// "OD时间段长度(m):" (a whole number from 5 to 600). Opens on today's date with the current full
// hour as start and end and a 15-minute period, unless given others. OK takes only a range that
// holds at least one whole period, from the start's clock time to the end's.
class CDlgStatTimeRange : public QDialog {
  Q_OBJECT
 public:
  // `now` is the moment the defaults are taken from.
  explicit CDlgStatTimeRange(QWidget* parent = nullptr, std::time_t now = std::time(nullptr));

  CSimTime m_date;       // the date at 00:00:00
  CSimTime m_startTime;  // on the dialog's day
  CSimTime m_endTime;
  int m_nMinutes = 15;

  void GetRange(CSimTime& date, CSimTime& start, CSimTime& end, int& minutes) const {
    date = m_date;
    start = m_startTime;
    end = m_endTime;
    minutes = m_nMinutes;
  }

  int exec() override;
  void accept() override;

 private:
  void OnInitDialog();

  QDateEdit* date_ = nullptr;
  QTimeEdit* start_ = nullptr;
  QTimeEdit* end_ = nullptr;
  QLineEdit* minutes_ = nullptr;
};
