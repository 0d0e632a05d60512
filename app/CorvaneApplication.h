#pragma once

#include <QApplication>

#include <exception>
#include <memory>

#include "platform/MemoryReserve.h"

// The application object of the window. An exception that leaves a handler of the window's (a
// command, a mouse move, a timer's step) would otherwise pass through Qt's event loop, which ends
// the program with the user's edits not saved: the system refusing memory in an edit is the usual
// one. Here every event is delivered inside a catch; what escapes is told and the window goes on.
class CCorvaneApplication : public QApplication {
 public:
  CCorvaneApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;

  // What the user is told of an event whose handler threw `error`: for the system refusing memory,
  // that the operation did not complete and what to do; otherwise why, as far as known. Shown in a
  // message box (the room kept aside is given back first, and taken again after), or on standard
  // error where even that fails.
  void TellFailedEvent(const std::exception_ptr& error);

 private:
  std::unique_ptr<platform::CMemoryReserve> reserve_;
  bool telling_ = false;
};
