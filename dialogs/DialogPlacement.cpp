#include "dialogs/DialogPlacement.h"

#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>
#include <utility>

namespace {

constexpr const char* kOwnPlacement = "ownPlacement";

// The window frame's widths around the client area, as far as the window system has told them.
QMargins FrameMargins(const QWidget& window) {
  const QRect frame = window.frameGeometry();
  const QRect client = window.geometry();
  return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
          frame.bottom() - client.bottom()};
}

// One axis of KeptWithin: the start of a span of `length` moved into [low, low + room).
int KeptStart(int start, int length, int low, int room) {
  if (length >= room) return low;
  return std::clamp(start, low, low + room - length);
}

// Dialogs in the sense of this class: windows of their own that the program opens over the main
// window, not the splash, menus or tips.
bool IsPlacedDialog(const QDialog* dialog) {
  if (dialog == nullptr || !dialog->isWindow()) return false;
  switch (dialog->windowType()) {
    case Qt::SplashScreen:
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::Desktop: return false;
    default: return true;
  }
}

}  // namespace

CDialogPlacement::CDialogPlacement(QWidget* mainWindow) : QObject(mainWindow), main_(mainWindow) {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

CDialogPlacement::~CDialogPlacement() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

QRect CDialogPlacement::KeptWithin(const QRect& frame, const QRect& screen) {
  const int width = std::min(frame.width(), screen.width());
  const int height = std::min(frame.height(), screen.height());
  return {KeptStart(frame.left(), width, screen.left(), screen.width()),
          KeptStart(frame.top(), height, screen.top(), screen.height()), width, height};
}

QRect CDialogPlacement::CentredWithin(QSize frameSize, const QRect& over, const QRect& screen) {
  // The centre of a rectangle of even size lies between pixels: both halves count from there.
  const QPoint centre(over.left() + over.width() / 2, over.top() + over.height() / 2);
  const QRect centred(centre.x() - frameSize.width() / 2, centre.y() - frameSize.height() / 2, frameSize.width(),
                      frameSize.height());
  return KeptWithin(centred, screen);
}

void CDialogPlacement::SetOwnPlacement(QWidget* dialog) { dialog->setProperty(kOwnPlacement, true); }

void CDialogPlacement::Place(QDialog& dialog) const {
  const QWidget* main = main_.data();
  QScreen* screen = main != nullptr && main->screen() != nullptr ? main->screen() : dialog.screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect available = screen->availableGeometry();
  // A dialog not shown yet has no frame the window system told of: it will get one like the main
  // window's.
  QMargins margins = FrameMargins(dialog);
  if (margins.isNull() && main != nullptr) margins = FrameMargins(*main);
  const QSize frameSize = dialog.size().grownBy(margins);
  QRect frame;
  if (dialog.property(kOwnPlacement).toBool()) {
    frame = KeptWithin(QRect(dialog.pos(), frameSize), available);
  } else {
    const QRect over = main != nullptr && main->isVisible() ? main->frameGeometry() : available;
    frame = CentredWithin(frameSize, over, available);
  }
  const QSize client = frame.size().shrunkBy(margins);
  if (client != dialog.size()) dialog.resize(client);
  dialog.move(frame.topLeft());  // a window's position is that of its frame
}

bool CDialogPlacement::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Show || event->spontaneous() || watched == showing_) return false;
  auto* dialog = qobject_cast<QDialog*>(watched);
  if (!IsPlacedDialog(dialog) || dialog == main_.data()) return false;
  // The dialog handles its show event first (a message box takes its size there, the
  // intersection chooser its place); then it is placed.
  QDialog* const outer = std::exchange(showing_, dialog);
  QShowEvent show;
  QCoreApplication::sendEvent(dialog, &show);
  showing_ = outer;
  Place(*dialog);
  return true;
}
