/*
 * Draws a push button as a bevelled frame around a block of one colour. SetColor stores the colour
 * and requests a repaint, and paintEvent draws everything itself.
 */
#include "dialogs/ColorSwatchButton.h"

#include <QPainter>

namespace {

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

}  // namespace

// Keeps Enter in a dialog from pressing a swatch that has the focus.
CColorSwatchButton::CColorSwatchButton(QWidget* parent) : QPushButton(parent) { setAutoDefault(false); }

void CColorSwatchButton::SetColor(COLORREF color) {
  color_ = color;
  update();
}

void CColorSwatchButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect r = rect();
  const QColor dark(20, 20, 20);
  const QColor light(250, 250, 250);
  const bool sunken = isDown();
  // Swapping the light and dark edges while the button is held down makes it look pressed in.
  const QColor& topLeft = sunken ? dark : light;
  const QColor& bottomRight = sunken ? light : dark;
  painter.fillRect(r, palette().button());
  painter.setPen(topLeft);
  painter.drawLine(r.topLeft(), r.topRight());
  painter.drawLine(r.topLeft(), r.bottomLeft());
  painter.setPen(bottomRight);
  painter.drawLine(r.bottomLeft(), r.bottomRight());
  painter.drawLine(r.topRight(), r.bottomRight());
  // The inset of 2 leaves the edge line and one pixel of button colour visible around the swatch.
  painter.fillRect(r.adjusted(2, 2, -2, -2), ToQColor(color_));
}
