#pragma once

#include <QPushButton>

#include "platform/Types.h"

// A push button that shows a colour: a 3-D frame, sunken while the button is held down and raised
// otherwise, round a swatch of the colour 2 pixels in from the edge.
class CColorSwatchButton : public QPushButton {
  Q_OBJECT
 public:
  explicit CColorSwatchButton(QWidget* parent = nullptr);

  // Stores the colour and repaints.
  void SetColor(COLORREF color);
  COLORREF GetColor() const { return color_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  COLORREF color_ = MakeRgb(100, 100, 250);
};
