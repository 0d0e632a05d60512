/*
 * Shows a short message that is taken down by a timer, not by the user. The setters only record a
 * delay and arm a timer; showEvent() starts it, so arming has to come before the dialog is shown.
 * OnTimer() then closes through accept().
 */
#include "dialogs/DlgPrompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>

CDlgPrompt::CDlgPrompt(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("提示"));
  setModal(true);
  auto* layout = new QHBoxLayout(this);
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("209"));
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
  layout->addWidget(icon);
  text_ = new QLabel(QStringLiteral("信息提示"), this);
  text_->setObjectName(QStringLiteral("1171"));
  text_->setMinimumWidth(260);
  layout->addWidget(text_);
  timer1_ = new QTimer(this);
  timer2_ = new QTimer(this);
  connect(timer1_, &QTimer::timeout, this, [this] { OnTimer(1); });
  connect(timer2_, &QTimer::timeout, this, [this] { OnTimer(2); });
}

void CDlgPrompt::SetCloseTimer1(int delayMs) {
  delay1_ = delayMs;
  timer1Armed_ = true;
}

void CDlgPrompt::SetCloseTimer2(int delayMs) {
  delay2_ = delayMs;
  timer2Armed_ = true;
}

void CDlgPrompt::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  text_->setText(message_);
  if (timer1Armed_)
    timer1_->start(delay1_);
  else if (timer2Armed_)
    timer2_->start(delay2_);
}

// The timers repeat, so timer 1 acts as a poll: with a delay of 200 ms and a flag set after 450
// ms, the ticks at 200 and 400 pass and the one at 600 closes.
void CDlgPrompt::OnTimer(int) {
  // Whichever timer ticked: timer 1 closes once the flag is set, timer 2 at once.
  if (timer1Armed_ && IsDone()) {
    timer1_->stop();
    timer1Armed_ = false;
    accept();
  } else if (timer2Armed_) {
    timer2_->stop();
    timer2Armed_ = false;
    accept();
  }
}
