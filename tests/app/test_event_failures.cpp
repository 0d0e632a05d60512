// An exception that leaves a handler of the window (the system refusing memory in an edit, a
// command that fails) is told and the window goes on: Qt's event loop would end the program, and
// the user's edits not saved with it.

#include <QCoreApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QWidget>
#include <QtTest>

#include <new>
#include <stdexcept>
#include <string>

#include "app/CorvaneApplication.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "tests/app/AppTestRegistry.h"

namespace {

// Throws what it is told to at its next user event; counts the events it handled.
class ThrowingWidget : public QWidget {
 public:
  enum class Throw { kNothing, kMemory, kOther };
  Throw next = Throw::kNothing;
  int handled = 0;
  bool paintThrows = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (paintThrows) throw std::bad_alloc();
  }
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QWidget::event(e);
    const Throw what = next;
    next = Throw::kNothing;
    if (what == Throw::kMemory) throw std::bad_alloc();
    if (what == Throw::kOther) throw std::runtime_error("no such element");
    ++handled;
    return true;
  }
};

}  // namespace

class EventFailuresTest : public QObject {
  Q_OBJECT
 private slots:
  void aHandlerThatThrowsIsToldAndTheWindowGoesOn() {
    auto* application = dynamic_cast<CCorvaneApplication*>(QCoreApplication::instance());
    QVERIFY2(application != nullptr, "the tests run on the application object of the window");
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    ThrowingWidget widget;
    const struct {
      ThrowingWidget::Throw what;
      const char* told;
    } cases[] = {
        {ThrowingWidget::Throw::kMemory, "系统未能提供所需的内存 (内存不足), 刚才的操作没有完成"},
        {ThrowingWidget::Throw::kOther, "刚才的操作出错而没有完成"},
    };
    for (const auto& c : cases) {
      dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
      widget.next = c.what;
      QEvent failing(QEvent::User);
      QCOMPARE(QCoreApplication::sendEvent(&widget, &failing), false);
      const auto log = dialogs.Log();
      QVERIFY(!log.empty());
      QVERIFY2(platform::GbkToUtf8(log.back().text).find(c.told) != std::string::npos, log.back().text.c_str());
      // The next event is handled as ever.
      QEvent next(QEvent::User);
      QVERIFY(QCoreApplication::sendEvent(&widget, &next));
    }
    QCOMPARE(widget.handled, 2);
    QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
  }

  // The window's own drawing that fails is told as such: no operation of the user's was under way
  // (a run that completed meanwhile was told it had not).
  void aDrawingThatFailsIsNotToldAsAnOperation() {
    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    ThrowingWidget widget;
    widget.paintThrows = true;
    dialogs.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    QPaintEvent paint(QRect(0, 0, 10, 10));
    QCoreApplication::sendEvent(&widget, &paint);
    const auto log = dialogs.Log();
    QCOMPARE(log.size(), std::size_t{1});
    const std::string told = platform::GbkToUtf8(log.back().text);
    QVERIFY2(told.find("窗口有一部分未能画出") != std::string::npos, told.c_str());
    QVERIFY2(told.find("内存不足") != std::string::npos, told.c_str());
    QVERIFY2(told.find("操作没有完成") == std::string::npos, told.c_str());
  }
};

CORVANE_APP_TEST(EventFailuresTest);
#include "test_event_failures.moc"
