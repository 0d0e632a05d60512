#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

class QDialog;
class QWidget;

// Where the program's dialogs open. Every dialog, modal or modeless (the property dialogs, the
// sheets, the signal-phase dialog, message boxes, file dialogs), opens centred on the main window
// and wholly on the screen that shows the main window, however large it is and wherever the main
// window stands. A dialog that places itself on purpose (the intersection chooser stands beside
// the candidates it asks about) marks itself with SetOwnPlacement and is only kept on the screen.
//
// One object of this class, made by the main window, watches the whole application: a dialog is
// placed as it shows, after it has sized itself for what it shows (a message box does so only
// then), so no dialog needs to place itself.
class CDialogPlacement : public QObject {
 public:
  // Watches every dialog of the application from now on; `mainWindow` is what they centre on.
  explicit CDialogPlacement(QWidget* mainWindow);
  ~CDialogPlacement() override;
  CDialogPlacement(const CDialogPlacement&) = delete;
  CDialogPlacement& operator=(const CDialogPlacement&) = delete;

  // The frame of `frameSize` centred on `over` and moved into `screen`; a frame larger than the
  // screen is cut down to it.
  static QRect CentredWithin(QSize frameSize, const QRect& over, const QRect& screen);
  // `frame` moved into `screen` (cut down to it when larger).
  static QRect KeptWithin(const QRect& frame, const QRect& screen);
  // The dialog places itself; it is only kept on the screen.
  static void SetOwnPlacement(QWidget* dialog);

  // Places a dialog now, as it would be placed when it shows.
  void Place(QDialog& dialog) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> main_;
  QDialog* showing_ = nullptr;  // the dialog whose show event is being handed on
};
