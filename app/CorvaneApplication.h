#pragma once

#include <QApplication>

#include <exception>

// The application object of the window. An exception that leaves a handler of the window's (a
// command, a mouse move, a timer's step) would otherwise pass through Qt's event loop, which ends
// the program with the user's edits not saved: the system refusing memory in an edit is the usual
// one. Here every event is delivered inside a catch; what escapes is told and the window goes on.
// A refusal inside Qt's own code never throws: the room the window keeps (platform/MemoryRoom.h)
// goes to it, and once the event that took it has been handled the user hears that memory is short,
// and the room is kept again.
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
  // that the operation did not complete and what to do (for the window's own drawing, that a part of
  // it may be missing: no operation of the user's was under way); otherwise why, as far as known.
  // Shown in a message box (the room kept aside is given back first, and taken again after), or on
  // standard error where even that fails.
  void TellFailedEvent(const std::exception_ptr& error, QEvent::Type type = QEvent::None);
  // The same from where no exception may pass (the end of a task, an edit's end): told by the
  // application where there is one, on standard error otherwise; never throws.
  static void TellFailure(const std::exception_ptr& error) noexcept;
  // Where the room kept for Qt's code went to a refusal: tells the user once that memory is short
  // and keeps the room again (true when it is kept). Nothing when the room is there.
  static bool TellMemoryShort() noexcept;

 private:
  bool telling_ = false;
  // Events being delivered, one inside another.
  int delivering_ = 0;
  // The room was given and the user heard so; cleared once it is kept again.
  bool toldShort_ = false;
};
