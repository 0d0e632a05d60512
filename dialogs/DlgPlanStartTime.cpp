#include "dialogs/DlgPlanStartTime.h"

CDlgPlanStartTime::CDlgPlanStartTime(QWidget* owner) : CDlgStartTime(owner, QStringLiteral("配时方案起始时间设置")) {}
