#pragma once

#include <QDialog>
#include <QPixmap>

// The start-up picture (template 214): a borderless pop-up, centred on the screen, that holds only
// the program's picture (bitmap 216). The main window creates it modeless, shows it and destroys
// it once its own timer has fired.
class CDlgSplash : public QDialog {
  Q_OBJECT
 public:
  explicit CDlgSplash(QWidget* parent = nullptr);

  // The picture it shows: the program's name over a dark blue ground.
  static QPixmap Picture();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap picture_;
};
