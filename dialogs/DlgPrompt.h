#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QTimer;

// One line of text beside an icon (template 207, caption "提示"), closed by a timer: timer 1
// closes it at the first of its ticks at which the done flag is set, timer 2 after its delay
// whatever the flag says. A fired timer is disarmed, so each use arms the timer it wants again.
// The document keeps one and shows it while closing waits for a running task.
//
// The done flag is asked of the owner (the document's task-done flag), since the worker thread
// that sets it does not touch the dialog.
class CDlgPrompt : public QDialog {
  Q_OBJECT
 public:
  explicit CDlgPrompt(QWidget* parent = nullptr);

  // The text shown at the next opening (static 1171).
  void SetMessage(const QString& text) { message_ = text; }
  const QString& Message() const { return message_; }
  void SetCloseTimer1(int delayMs);
  void SetCloseTimer2(int delayMs);
  void SetDoneQuery(std::function<bool()> done) { done_ = std::move(done); }
  bool IsDone() const { return done_ && done_(); }
  bool IsTimer1Armed() const { return timer1Armed_; }
  bool IsTimer2Armed() const { return timer2Armed_; }
  QLabel& Text() { return *text_; }

 public slots:
  // The close step of a timer tick (timer 1 or 2).
  void OnTimer(int id);
  // Closed by its timers only: Escape does nothing.
  void reject() override {}

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QString message_;
  std::function<bool()> done_;
  int delay1_ = 0;
  int delay2_ = 0;
  bool timer1Armed_ = false;
  bool timer2Armed_ = false;
  QLabel* text_ = nullptr;
  QTimer* timer1_ = nullptr;
  QTimer* timer2_ = nullptr;
};
