/*
 * Collects a day, two clock times and a period length, and hands them over only as a set that
 * passed both checks. The constructor takes defaults from the platform layer, exec() copies the
 * members into the fields, and accept() reads the fields into locals first. A refused entry
 * therefore leaves the members untouched and the dialog open.
 */
#include "dialogs/DlgStatTimeRange.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <string>

#include "dialogs/DataExchange.h"
#include "dialogs/DialogButtons.h"
#include "platform/TextCodec.h"
#include "platform/UserDialogs.h"

namespace {

QTime ClockOf(const CSimTime& t) { return QTime(t.GetHour(), t.GetMinute(), t.GetSecond()); }

// The same day as `day` at the clock time.
CSimTime OnDay(const CSimTime& day, const QTime& clock) {
  CSimTime t;
  t.SetDateTime(day.GetYear(), day.GetMonth(), day.GetDay(), clock.hour(), clock.minute(), clock.second());
  return t;
}

}  // namespace

CDlgStatTimeRange::CDlgStatTimeRange(QWidget* parent, std::time_t now) : QDialog(parent) {
  const platform::IUserDialogs::StatTimeRange initial = platform::IUserDialogs::InitialStatTimeRange(now);
  m_date = CSimTime(initial.date);
  m_startTime = CSimTime(initial.start);
  m_endTime = CSimTime(initial.end);
  m_nMinutes = initial.minutes;

  setWindowTitle(QStringLiteral("请选择统计时间范围"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  date_ = new QDateEdit(this);
  date_->setObjectName(QStringLiteral("1195"));
  date_->setCalendarPopup(true);
  date_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  start_ = new QTimeEdit(this);
  start_->setObjectName(QStringLiteral("1196"));
  start_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  end_ = new QTimeEdit(this);
  end_->setObjectName(QStringLiteral("1197"));
  end_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  minutes_ = new QLineEdit(this);
  minutes_->setObjectName(QStringLiteral("1198"));
  form->addRow(QStringLiteral("日期:"), date_);
  form->addRow(QStringLiteral("起始时间:"), start_);
  form->addRow(QStringLiteral("终止时间:"), end_);
  form->addRow(QStringLiteral("OD时间段长度(m):"), minutes_);
  layout->addLayout(form);
  QDialogButtonBox* buttons = CreateDialogButtons(this);
  layout->addWidget(buttons);
}

// Runs from exec(), not the constructor, so members a caller sets in between are what the fields
// show.
void CDlgStatTimeRange::OnInitDialog() {
  date_->setDate(QDate(m_date.GetYear(), m_date.GetMonth(), m_date.GetDay()));
  start_->setTime(ClockOf(m_startTime));
  end_->setTime(ClockOf(m_endTime));
  minutes_->setText(QString::number(m_nMinutes));
}

int CDlgStatTimeRange::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void CDlgStatTimeRange::accept() {
  int minutes = 0;
  if (!ddx::ReadIntInRange(minutes_, minutes, 5, 600)) return;
  // The day picked here reaches m_date alone. A caller that needs the start or end on that day has
  // to combine the two.
  const QDate d = date_->date();
  CSimTime date;
  date.SetDateTime(d.year(), d.month(), d.day(), 0, 0, 0);
  // The pickers exchange clock times: the start and end keep the day they were given.
  const CSimTime start = OnDay(m_startTime, start_->time());
  const CSimTime end = OnDay(m_endTime, end_->time());
  // A range with no period to count would give empty statistics: the dialog stays for another.
  const std::string problem = platform::IUserDialogs::StatTimeRangeProblem({true, date.value, start.value, end.value, minutes});
  // An empty text means the range is accepted. With 15 minutes, 08:00:00 to 08:10:00 holds no
  // whole period and is refused, while 08:00:00 to 08:15:00 holds one.
  if (!problem.empty()) {
    // The text comes in GBK and is converted to UTF-8 for QString.
    ddx::Fail(end_, QString::fromStdString(platform::GbkToUtf8(problem)));
    return;
  }
  m_date = date;
  m_startTime = start;
  m_endTime = end;
  m_nMinutes = minutes;
  QDialog::accept();
}
