#include "app/CorvaneApplication.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/AddressSpace.h"
#include "platform/RunFailureText.h"
#include "platform/TextCodec.h"
#include "platform/UserDialogs.h"

namespace {
// Enough for a message box and its texts.
constexpr std::size_t kTellingBytes = std::size_t{1} << 20;
}  // namespace

bool CCorvaneApplication::FitToTheAddressSpaceLimit() {
  platform::FitAllocatorToTheAddressSpaceLimit();
  if (!platform::AddressSpaceLimited() || std::getenv("QT_XCB_NO_MITSHM") != nullptr) return false;
  return ::setenv("QT_XCB_NO_MITSHM", "1", 0) == 0;
}

CCorvaneApplication::CCorvaneApplication(int& argc, char** argv)
    : QApplication(argc, argv), reserve_(std::make_unique<platform::CMemoryReserve>(kTellingBytes)) {}

bool CCorvaneApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    TellFailedEvent(std::current_exception());
    return false;
  }
}

void CCorvaneApplication::TellFailure(const std::exception_ptr& error) noexcept {
  if (auto* app = dynamic_cast<CCorvaneApplication*>(QCoreApplication::instance())) {
    app->TellFailedEvent(error);
    return;
  }
  std::fputs("an operation of the window failed (no memory?)\n", stderr);
}

void CCorvaneApplication::TellFailedEvent(const std::exception_ptr& error) {
  // A message box while one is being told (its own events fail too) would nest without end.
  if (telling_) return;
  telling_ = true;
  if (reserve_) reserve_->Release();
  platform::GiveBackFreeMemory();
  try {
    const std::string why = platform::RunFailureText(error);
    const bool memory = platform::IsMemoryRefusal(error);
    const std::string text =
        memory ? platform::Utf8ToGbk(
                     "系统未能提供所需的内存 (内存不足), 刚才的操作没有完成。请关闭一些程序或窗口后再试; "
                     "保存之前请查看刚才操作的元素是否完整。")
               : platform::Utf8ToGbk("刚才的操作出错而没有完成: ") + why +
                     platform::Utf8ToGbk("\n保存之前请查看刚才操作的元素是否完整。");
    platform::UserDialogs().MessageBox(text, platform::Utf8ToGbk("提示"),
                                       platform::IUserDialogs::kOk | platform::IUserDialogs::kIconWarning);
  } catch (...) {
    std::fputs("an operation of the window failed, and so did telling it (no memory?)\n", stderr);
  }
  try {
    reserve_ = std::make_unique<platform::CMemoryReserve>(kTellingBytes);
  } catch (...) {
    reserve_.reset();
  }
  telling_ = false;
}
