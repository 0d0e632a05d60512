#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QtTest>

#include <array>
#include <memory>

#include "app/NetworkView.h"
#include "app/ZKTDoc.h"
#include "network/UserDefinedSettings.h"
#include "platform/SingletonPtr.h"

// A document and its network view on the screen with a client area of exactly w x h pixels.
struct ShownView {
  std::unique_ptr<CZKTDoc> doc = std::make_unique<CZKTDoc>();
  std::unique_ptr<CZKTView> view;  // after the document: goes first

  ShownView(int w, int h) : view(std::make_unique<CZKTView>(*doc)) {
    view->resize(w + 40, h + 40);
    view->show();
    (void)QTest::qWaitForWindowExposed(view.get());
    const QSize extra = view->size() - view->viewport()->size();
    view->resize(QSize(w, h) + extra);
    QCoreApplication::processEvents();
  }
  QWidget* Client() const { return view->viewport(); }
};

// Mouse input straight to a widget, as the window system delivers it.
inline void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent event(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held, modifiers);
  QApplication::sendEvent(w, &event);
}

inline void Click(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier) {
  SendMouse(w, QEvent::MouseButtonPress, at, button, m);
  SendMouse(w, QEvent::MouseButtonRelease, at, button, m);
}

inline void Move(QWidget* w, QPoint at) { SendMouse(w, QEvent::MouseMove, at, Qt::NoButton); }

inline void Wheel(QWidget* w, QPoint at, int delta, Qt::KeyboardModifiers modifiers) {
  QWheelEvent event(QPointF(at), w->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &event);
}

// Puts the display settings back as they were, so that a test that switches layers leaves the
// next test (and the settings file written at exit) as it found them.
class DisplaySettingsGuard {
 public:
  DisplaySettingsGuard() : s_(*holder_), saved_(Values(s_)) {}
  ~DisplaySettingsGuard() {
    int* now[] = {&s_.ShowGrid.value,     &s_.ShowNodes.value,        &s_.ShowLinks.value,
                  &s_.ShowSegments.value, &s_.ShowLanes.value,        &s_.ShowLaneConnect.value,
                  &s_.ShowSensors.value,  &s_.ShowTurnProhibits.value, &s_.ShowVMS.value,
                  &s_.ShowZones.value};
    for (std::size_t i = 0; i < saved_.size(); ++i) *now[i] = saved_[i];
  }

 private:
  static std::array<int, 10> Values(const UserDefinedSettings& s) {
    return {s.ShowGrid.value,  s.ShowNodes.value,   s.ShowLinks.value,         s.ShowSegments.value,
            s.ShowLanes.value, s.ShowLaneConnect.value, s.ShowSensors.value, s.ShowTurnProhibits.value,
            s.ShowVMS.value,   s.ShowZones.value};
  }
  SingletonPtr<UserDefinedSettings> holder_;  // first: the settings live while the guard does
  UserDefinedSettings& s_;
  std::array<int, 10> saved_;
};
