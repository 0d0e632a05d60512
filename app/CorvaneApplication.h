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
  // First thing in main(), before the application is made: under an address-space limit the
  // allocator keeps to one arena (platform::FitAllocatorToTheAddressSpaceLimit), and Qt's X11
  // platform draws without images it shares with the X server (QT_XCB_NO_MITSHM=1, unless the
  // environment says otherwise): such an image is a mapping beside the window's own memory, and one
  // refused in the middle of painting left the window waiting on the X server for good. Whether
  // the environment was changed.
  static bool FitToTheAddressSpaceLimit();
  bool notify(QObject* receiver, QEvent* event) override;

  // What the user is told of an event whose handler threw `error`: for the system refusing memory,
  // that the operation did not complete and what to do; otherwise why, as far as known. Shown in a
  // message box (the room kept aside is given back first, and taken again after), or on standard
  // error where even that fails.
  void TellFailedEvent(const std::exception_ptr& error);
  // The same from where no exception may pass (the end of a task, an edit's end): told by the
  // application where there is one, on standard error otherwise; never throws.
  static void TellFailure(const std::exception_ptr& error) noexcept;

 private:
  std::unique_ptr<platform::CMemoryReserve> reserve_;
  bool telling_ = false;
};
