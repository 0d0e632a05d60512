#pragma once

#include <QDialog>
#include <QString>

#include "core/SimTime.h"

class QTimeEdit;

// Asks for the start time of a timing plan about to be added ("拟添加方案的起始时间"): one time
// picker (1110, hours:minutes:seconds, right aligned) and OK/Cancel. The chosen time opens at
// 00:00:00 of the day the dialog was made; the picker changes its clock time and keeps its day.
class CDlgStartTime : public QDialog {
  Q_OBJECT
 public:
  explicit CDlgStartTime(QWidget* owner = nullptr);

  CSimTime GetStartTime() const { return m_startTime; }

  // The chosen time goes into the picker before the dialog shows.
  int exec() override;
  void accept() override;

 protected:
  CDlgStartTime(QWidget* owner, const QString& caption);

  CSimTime m_startTime;  // today at 00:00:00 until changed

 private:
  void OnInitDialog();

  QTimeEdit* picker_ = nullptr;
};
