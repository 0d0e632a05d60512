#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class CRunFeedback;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// The progress of a task running on the worker thread, shown modally by the document's run
// commands. Every 100 ms it reads the document's run feedback (never a component of the DTA set,
// which the worker may be deleting) and moves its bar. It closes when the task has ended,
// whatever the counts said. Cancel asks the task to stop at its next check and keeps the dialog
// up, saying so, until the worker has ended: nothing else can start or close the document
// meanwhile. Escape and the window's close button cancel the same way.
//
// Template 206: bar 1167, status text 1169 ("当前进度"), the Cancel button 2 ("取消"); the
// controls carry these ids as object names.
class CDlgProgress : public QDialog {
  Q_OBJECT
 public:
  // `taskEnded` tells whether the worker's task has ended (it is asked on the GUI thread).
  CDlgProgress(CRunFeedback& feedback, int taskCode, std::function<bool()> taskEnded, QWidget* parent = nullptr);

  // The caption by task code; the template's "进度显示" for codes without one.
  static QString CaptionOf(int taskCode);

  int Total() const { return total_; }
  int Done() const { return done_; }
  bool IsCancelling() const { return cancelling_; }
  QProgressBar& Bar() { return *bar_; }
  QLabel& Status() { return *status_; }
  QPushButton& CancelButton() { return *cancel_; }
  QTimer& PollTimer() { return *timer_; }

 public slots:
  // The poll: the counts of the task's kind, then closes (OK) once the task has ended.
  void OnTimer();
  // Asks the task to stop; the dialog stays until it has.
  void OnCancel();
  // Escape and the window's close button: Cancel.
  void reject() override { OnCancel(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OnInitDialog();

  CRunFeedback& feedback_;
  int taskCode_;
  std::function<bool()> taskEnded_;
  int total_ = 0;
  int done_ = 0;
  bool cancelling_ = false;
  bool initialised_ = false;
  QProgressBar* bar_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QTimer* timer_ = nullptr;
};
