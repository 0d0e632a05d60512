#include "dialogs/DlgPlanStartTime.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>

namespace {

// Room a title bar takes beside its text (the icon and the window's buttons), in pixels.
constexpr int kTitleBarRoom = 140;

}  // namespace

CDlgPlanStartTime::CDlgPlanStartTime(QWidget* owner) : CDlgStartTime(owner, QStringLiteral("配时方案起始时间设置")) {
  // The time picks the flows, and the greens go into every plan of an intersection timed: the
  // title alone would have the user believe a plan starting then is added.
  auto* meaning = new QLabel(
      QStringLiteral("Webster配时用输入时刻所在OD时段的流量计算绿灯时间 (时刻不在运行时段内时取第一个时段); "
                     "所配时的信号交叉口的全部配时方案都改为新的绿灯时间。"),
      this);
  meaning->setObjectName(QStringLiteral("meaning"));
  meaning->setWordWrap(true);
  if (auto* box = qobject_cast<QBoxLayout*>(layout())) box->insertWidget(0, meaning);
  setMinimumWidth(QFontMetrics(font()).horizontalAdvance(windowTitle()) + kTitleBarRoom);
}
