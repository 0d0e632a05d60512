#pragma once

#include <QDialog>
#include <QString>

#include <cstddef>
#include <functional>

#include "platform/MemoryReserve.h"

class CRunFeedback;
class QEventLoop;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// The progress of a task running on the worker thread, shown by the document's run commands
// (Run). Every 100 ms it reads the document's run feedback (never a component of the DTA set,
// which the worker may be deleting) and moves its bar. It closes when the task has ended,
// whatever the counts said. Cancel asks the task to stop at its next check and keeps the dialog
// up, saying so, until the worker has ended: nothing else can start meanwhile. Escape and the
// dialog's own close button cancel the same way.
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

  // Made once, the dialog serves task after task: this makes it new for the task of `taskCode`
  // (its caption, bar, status and Cancel button as a dialog just made has them), before Run.
  void Begin(int taskCode);
  // Shows the dialog and returns once it has closed. Meanwhile the application's other windows
  // take no keys, clicks or shortcuts (a modal window that comes up, a question the task asks, does),
  // yet the dialog is not modal: the platform drops a close request for a window behind a modal
  // one, and the main window's close box must reach it while a task runs.
  void Run();
  // False once a showing was left by an exception (the system refused memory inside Qt's code,
  // which puts nothing right on the way out): the dialog is not to be shown again, but replaced.
  bool Whole() const { return whole_; }
  // Shown in place of the task's stage from now on (the window closes once the task has ended).
  void SetClosingNote(const QString& text);
  // Hides the dialog still shown (Run left by an exception) and stops its poll: the room kept aside
  // since the dialog was made goes first where the system refuses the memory that takes (an
  // exception still passes to the caller).
  void EndShowing();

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
  // The dialog closed: the showing's loop ends.
  void OnFinished();

  CRunFeedback& feedback_;
  int taskCode_;
  std::function<bool()> taskEnded_;
  int total_ = 0;
  int done_ = 0;
  bool cancelling_ = false;
  QString closingNote_;
  bool initialised_ = false;
  bool whole_ = true;
  // The loop of the showing under way (Run), and whether the dialog closed in it.
  QEventLoop* loop_ = nullptr;
  bool closed_ = false;
  QProgressBar* bar_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QTimer* timer_ = nullptr;
  // Room for hiding the dialog where the system refuses memory.
  platform::CMemoryReserve room_{kClosingBytes};
  static constexpr std::size_t kClosingBytes = std::size_t{256} << 10;
};
