/*
 * Delivers the window's events inside a catch and turns what goes wrong there into a message box.
 * notify() counts deliveries nested in one another, reports an escaped exception at once through
 * TellFailedEvent, and looks at the kept memory room only when the outermost event is done.
 * TellFailure is the way in for code that has an exception but no event. telling_ and toldShort_
 * are shared by both reports: the first stops a box from opening another, the second keeps one
 * shortage from being told again and again.
 */
#include "app/CorvaneApplication.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/AddressSpace.h"
#include "platform/MemoryRoom.h"
#include "platform/RunFailureText.h"
#include "platform/TextCodec.h"
#include "platform/UserDialogs.h"

namespace {

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

// The window's own drawing, which no operation of the user's waits for.
bool IsDrawing(QEvent::Type type) {
  switch (type) {
    case QEvent::Paint:
    case QEvent::UpdateRequest:
    case QEvent::UpdateLater:
    case QEvent::LayoutRequest:
    case QEvent::Expose:
    case QEvent::Polish:
    case QEvent::PolishRequest:
    case QEvent::Resize:
    case QEvent::Move:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool CCorvaneApplication::FitToTheAddressSpaceLimit() {
  platform::FitAllocatorToTheAddressSpaceLimit();
  // The variable is looked up first because setenv with 0 also returns success when it leaves an
  // existing value alone; without the check the function would report a change that never
  // happened.
  if (!platform::AddressSpaceLimited() || std::getenv("QT_XCB_NO_MITSHM") != nullptr) return false;
  return ::setenv("QT_XCB_NO_MITSHM", "1", 0) == 0;
}

CCorvaneApplication::CCorvaneApplication(int& argc, char** argv) : QApplication(argc, argv) {
  platform::memory_room::Keep();
}

bool CCorvaneApplication::notify(QObject* receiver, QEvent* event) {
  const QEvent::Type type = event->type();
  bool handled = false;
  // A handler that runs a dialog's event loop comes back in here, so the count can be 2 or more.
  // The catch below lets nothing of the handler's through, which keeps the decrement paired with
  // this line.
  ++delivering_;
  try {
    // When the handler throws, the assignment does not happen and Qt is told the event was not
    // handled.
    handled = QApplication::notify(receiver, event);
  } catch (...) {
    TellFailedEvent(std::current_exception(), type);
  }
  --delivering_;
  // Once the event that took the room is done with (Qt's code is left whole), the user hears it.
  if (delivering_ == 0 && platform::memory_room::WasGiven() && !toldShort_ && !telling_) TellMemoryShort();
  return handled;
}

void CCorvaneApplication::TellFailure(const std::exception_ptr& error) noexcept {
  if (auto* app = dynamic_cast<CCorvaneApplication*>(QCoreApplication::instance())) {
    app->TellFailedEvent(error);
    return;
  }
  std::fputs("an operation of the window failed (no memory?)\n", stderr);
}

bool CCorvaneApplication::TellMemoryShort() noexcept {
  auto* app = dynamic_cast<CCorvaneApplication*>(QCoreApplication::instance());
  if (!platform::memory_room::WasGiven()) {
    if (app != nullptr) app->toldShort_ = false;
    return platform::memory_room::Holds() || platform::memory_room::Keep();
  }
  // With a box already up, or the shortage already told, this call only tries to keep the room
  // again and shows nothing.
  const bool told = app != nullptr && (app->telling_ || app->toldShort_);
  // Kept again first where the system has the room by now: the box itself has it then.
  platform::GiveBackFreeMemory();
  const bool kept = platform::memory_room::Keep();
  if (told) {
    if (kept) app->toldShort_ = false;
    return kept;
  }
  if (app != nullptr) app->telling_ = true;
  try {
    platform::UserDialogs().MessageBox(
        Gbk("系统的内存不足: 为窗口留作备用的内存已经用掉 (内存不足)。请保存修改, 关闭一些程序或窗口; "
            "在内存恢复之前不会开始新的运行。"),
        Gbk("提示"), platform::IUserDialogs::kOk | platform::IUserDialogs::kIconWarning);
  } catch (...) {
    std::fputs("memory is short, and telling it failed\n", stderr);
  }
  if (app != nullptr) {
    app->telling_ = false;
    // If the room could not be kept, later calls stay silent until one of them succeeds; if it was
    // kept, the next shortage counts as a new one and is told.
    app->toldShort_ = !kept;
  }
  return kept;
}

void CCorvaneApplication::TellFailedEvent(const std::exception_ptr& error, QEvent::Type type) {
  // A message box while one is being told (its own events fail too) would nest without end.
  if (telling_) return;
  telling_ = true;
  // Given back before the text is put together, since the conversions and string joins below
  // allocate as well as the box.
  platform::memory_room::Release();
  platform::GiveBackFreeMemory();
  try {
    const std::string why = platform::RunFailureText(error);
    const bool memory = platform::IsMemoryRefusal(error);
    // TellFailure passes no event type, so QEvent::None takes the wording for an operation. For a
    // refusal of memory the reason in `why` is left out.
    const std::string text =
        IsDrawing(type)
            ? (memory ? Gbk("系统未能提供所需的内存 (内存不足), 窗口有一部分未能画出; 没有中断任何操作。请关闭一些程序或窗口。")
                      : Gbk("窗口有一部分未能画出: ") + why)
        : memory ? Gbk("系统未能提供所需的内存 (内存不足), 刚才的操作没有完成。请关闭一些程序或窗口后再试; "
                       "保存之前请查看刚才操作的元素是否完整。")
                 : Gbk("刚才的操作出错而没有完成: ") + why + Gbk("\n保存之前请查看刚才操作的元素是否完整。");
    platform::UserDialogs().MessageBox(text, Gbk("提示"), platform::IUserDialogs::kOk | platform::IUserDialogs::kIconWarning);
  } catch (...) {
    std::fputs("an operation of the window failed, and so did telling it (no memory?)\n", stderr);
  }
  platform::memory_room::Keep();
  telling_ = false;
}
