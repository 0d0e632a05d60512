#pragma once

#include <span>
#include <string_view>

#include "platform/UserDialogs.h"

class QWidget;

// The engine's questions to the user as Qt dialogs: message boxes, the element chooser, the
// intersection chooser and the statistics time range, and the system beep. Texts arrive in GBK and are shown as Unicode.
// The dialogs are modal and run on the GUI thread; Beep and MessageBeep may come from any thread.
class QtUserDialogs final : public platform::IUserDialogs {
 public:
  // Dialogs are centred on `parent` (the main window) when it is set.
  explicit QtUserDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }
  // The network view, in whose corner the intersection chooser stands (the parent when unset).
  void SetViewWindow(QWidget* view) { view_ = view; }

  int MessageBox(std::string_view text, std::string_view caption, unsigned flags) override;
  ElementChoice ChooseElement(std::string_view kind, std::span<const int> candidates) override;
  int SelectIntersection(int preset) override;
  StatTimeRange RequestStatTimeRange(const StatTimeRange& initial) override;
  // The system beep; like the tone it stands for, it returns after the duration has passed.
  void Beep(int frequencyHz, int durationMs) override;
  void MessageBeep(unsigned type) override;

 private:
  QWidget* parent_ = nullptr;
  QWidget* view_ = nullptr;
};
