#pragma once

// Answers a window the code under test is about to show and wait for (a modal dialog's exec(),
// the progress dialog of a task): `act` gets the window from inside its own event loop.
//
// The window is caught at the moment it is shown (an event filter on the application), not by
// polling for it: a dialog that closes itself at once is still answered, and by the answer meant
// for it. An answer belongs to the test function that registered it: one its test never used is
// dropped, with a warning, and never answers a window of a later test.

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <functional>
#include <list>
#include <utility>

#include "tests/support/QtTestRegistry.h"

namespace qt_modal {

// The running test function: the class run, the function and its data row.
inline QString CurrentTest() {
  const char* function = QTest::currentTestFunction();
  const char* row = QTest::currentDataTag();
  return QStringLiteral("%1/%2/%3")
      .arg(QtTestClassRun())
      .arg(QString::fromLatin1(function != nullptr ? function : ""), QString::fromLatin1(row != nullptr ? row : ""));
}

class WindowWatch : public QObject {
 public:
  using Wanted = std::function<bool(QWidget*)>;
  using Act = std::function<void(QWidget*)>;

  static WindowWatch& Instance() {
    static QPointer<WindowWatch> watch;
    if (watch.isNull()) {
      watch = new WindowWatch(qApp);
      qApp->installEventFilter(watch);
    }
    return *watch;
  }

  void Add(Wanted wanted, Act act) {
    DropStale(CurrentTest());
    pending_.push_back({std::move(wanted), std::move(act), CurrentTest()});
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow()) return false;
    DropStale(CurrentTest());
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (!it->wanted(window)) continue;
      Act act = std::move(it->act);
      pending_.erase(it);
      // Posted to the window: it runs in the window's own event loop (exec() has not started it
      // yet here), before anything the window posts to itself on showing, and not at all should
      // the window be gone first.
      QTimer::singleShot(0, window, [window, act = std::move(act)] { act(window); });
      break;
    }
    return false;
  }

 private:
  struct Pending {
    Wanted wanted;
    Act act;
    QString test;
  };

  explicit WindowWatch(QObject* parent) : QObject(parent) {}

  void DropStale(const QString& current) {
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->test == current) {
        ++it;
        continue;
      }
      qWarning("an answer registered by %s for a window that never showed was dropped", qPrintable(it->test));
      it = pending_.erase(it);
    }
  }

  std::list<Pending> pending_;
};

}  // namespace qt_modal

// Runs `act` on the next top-level window shown that `wanted` accepts.
inline void WhenShown(std::function<bool(QWidget*)> wanted, std::function<void(QWidget*)> act) {
  qt_modal::WindowWatch::Instance().Add(std::move(wanted), std::move(act));
}

// Runs `act` on the next modal window shown (its exec() blocks the caller).
inline void WhenModal(std::function<void(QWidget*)> act) {
  WhenShown([](QWidget* window) { return window->windowModality() != Qt::NonModal; }, std::move(act));
}
