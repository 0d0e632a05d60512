/*
 * Draws the start-up picture once, in the constructor, and keeps it as a pixmap. The window's
 * fixed size follows from that pixmap, and a repaint only copies it.
 */
#include "dialogs/DlgSplash.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

CDlgSplash::CDlgSplash(QWidget* parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), picture_(Picture()) {
  setObjectName(QStringLiteral("214"));
  setFixedSize(picture_.size());
  // move() places the top left corner, so half the size, 210 by 110, comes off the screen's
  // centre.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
}

QPixmap CDlgSplash::Picture() {
  QPixmap pixmap(420, 220);
  pixmap.fill(QColor(32, 48, 96));
  QPainter painter(&pixmap);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(40);
  font.setBold(true);
  painter.setFont(font);
  // The name centres in rows 0 to 180, the line below it in rows 100 to 220.
  painter.drawText(pixmap.rect().adjusted(0, 0, 0, -40), Qt::AlignCenter, QStringLiteral("Corvane"));
  font.setPixelSize(14);
  font.setBold(false);
  painter.setFont(font);
  painter.drawText(pixmap.rect().adjusted(0, 100, 0, 0), Qt::AlignCenter, QStringLiteral("路网编辑与动态交通分配"));
  return pixmap;
}

void CDlgSplash::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, picture_);
}
