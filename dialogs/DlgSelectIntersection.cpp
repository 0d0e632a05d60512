#include "dialogs/DlgSelectIntersection.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>

#include "dialogs/DialogPlacement.h"

CDlgSelectIntersection::CDlgSelectIntersection(QWidget* parent, QWidget* view)
    : QDialog(parent), view_(view != nullptr ? view : parent) {
  setWindowTitle(QStringLiteral("请选择交点"));
  setWindowFlags((windowFlags() | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint);
  // It stands in the view's corner, clear of the candidates in the view's middle.
  CDialogPlacement::SetOwnPlacement(this);
  auto* layout = new QHBoxLayout(this);
  first_ = new QPushButton(QStringLiteral("选择交点1"), this);
  first_->setObjectName(QStringLiteral("1007"));
  second_ = new QPushButton(QStringLiteral("选择交点2"), this);
  second_->setObjectName(QStringLiteral("1008"));
  none_ = new QPushButton(QStringLiteral("不选择交点"), this);
  none_->setObjectName(QStringLiteral("1009"));
  for (QPushButton* b : {first_, second_, none_}) {
    b->setAutoDefault(false);
    b->setDefault(false);
    layout->addWidget(b);
  }
  connect(first_, &QPushButton::clicked, this, [this] { Choose(0); });
  connect(second_, &QPushButton::clicked, this, [this] { Choose(1); });
  connect(none_, &QPushButton::clicked, this, [this] { Choose(2); });
}

void CDlgSelectIntersection::OnInitDialog() {
  const bool single = m_nChoice == kSingleCandidate;
  first_->setText(single ? QStringLiteral("选择交点") : QStringLiteral("选择交点1"));
  second_->setEnabled(!single);
}

int CDlgSelectIntersection::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void CDlgSelectIntersection::Choose(int choice) {
  m_nChoice = choice;
  done(QDialog::Accepted);
}

void CDlgSelectIntersection::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter: event->accept(); return;
    default: QDialog::keyPressEvent(event);
  }
}

void CDlgSelectIntersection::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  adjustSize();
  const QSize size = frameGeometry().size();
  if (area_.isEmpty()) {
    if (view_ == nullptr) return;
    // The bottom right corner of the view, so that the candidates in its middle stay visible.
    const QPoint corner = view_->mapToGlobal(QPoint(view_->width(), view_->height()));
    move(corner - QPoint(size.width(), size.height()));
    return;
  }
  // Beside the candidates, where the user looks, without covering them: on their right, or on
  // their left when the screen ends first; then kept on the screen.
  constexpr int kGap = 12;
  QPoint at(area_.right() + 1 + kGap, area_.center().y() - size.height() / 2);
  const QScreen* screen = QGuiApplication::screenAt(area_.center());
  if (screen == nullptr) screen = this->screen();
  const QRect room = screen->availableGeometry();
  if (at.x() + size.width() > room.right() + 1) at.setX(area_.left() - kGap - size.width());
  at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - size.width())));
  at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - size.height())));
  move(at);
}
