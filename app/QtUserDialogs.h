#pragma once

#include <QRect>

#include <functional>
#include <span>
#include <string_view>

#include "platform/UserDialogs.h"

class QWidget;

// The engine's questions to the user as Qt dialogs: message boxes, the element chooser, the
// intersection chooser and the statistics time range, and the system beep. Texts arrive in GBK and are shown as Unicode.
// The dialogs are modal and run on the GUI thread: a question asked on another thread (a task's
// worker) is handed to the GUI thread and waits there for its answer. Beep and MessageBeep may
// come from any thread.
class QtUserDialogs final : public platform::IUserDialogs {
 public:
  // Dialogs are centred on `parent` (the main window) when it is set. A message box stands over
  // the dialog that led to it (see MessageOwner), which is active again once it is answered.
  explicit QtUserDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }
  QWidget* Parent() const { return parent_; }
  // The network view, in whose corner the intersection chooser stands (the parent when unset)
  // when it knows nothing of what it asks about.
  void SetViewWindow(QWidget* view) { view_ = view; }
  // Where on the screen the intersection chooser's candidates are shown (empty when unknown):
  // the chooser stands beside them.
  void SetIntersectionArea(std::function<QRect()> area) { intersectionArea_ = std::move(area); }
  // How a question asked on another thread reaches the GUI thread: the function runs the call
  // there and returns when it has run (the document's task thread). Without one, Qt's blocking
  // queued call is used.
  void SetGuiCall(std::function<void(const std::function<void()>&)> call) { guiCall_ = std::move(call); }

  int MessageBox(std::string_view text, std::string_view caption, unsigned flags) override;
  ElementChoice ChooseElement(std::string_view kind, std::span<const int> candidates) override;
  int SelectIntersection(int preset) override;
  StatTimeRange RequestStatTimeRange(const StatTimeRange& initial) override;
  PathDisplayChoice RequestPathDisplay(int origin, int destination) override;
  SignalOptimisation RequestSignalOptimisation(const SignalOptimisation& initial) override;
  PlanStartTime RequestPlanStartTime(std::time_t initial) override;
  // Qt's file dialog (the desktop's own where there is one), in the window's language.
  std::optional<std::string> RequestFileName(const FileRequest& request) override;
  // Qt's file dialog choosing a folder, with its button for a new folder.
  std::optional<std::string> RequestFolder(const FolderRequest& request) override;
  // The system beep; like the tone it stands for, it returns after the duration has passed.
  void Beep(int frequencyHz, int durationMs) override;
  void MessageBeep(unsigned type) override;

 private:
  // Runs `ask` on the GUI thread and gives its answer.
  template <class Result, class Ask>
  Result OnGui(Ask ask);
  int ShowMessageBox(std::string_view text, std::string_view caption, unsigned flags);
  // What a message box stands over: the dialog whose field refused a value, a modal dialog, a
  // modeless dialog that is the active window, or else the parent.
  QWidget* MessageOwner() const;
  ElementChoice ShowElementChoice(std::string_view kind, std::span<const int> candidates);
  StatTimeRange ShowStatTimeRange(const StatTimeRange& initial);

  std::function<void(const std::function<void()>&)> guiCall_;
  QWidget* parent_ = nullptr;
  QWidget* view_ = nullptr;
  std::function<QRect()> intersectionArea_;
};
