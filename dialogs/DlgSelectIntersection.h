#pragma once

#include <QDialog>
#include <QRect>

class QPushButton;

// Asks which of two candidate edge-line intersections to take. The caller presets the choice
// (kSingleCandidate to ask about one candidate only) and reads it after the dialog ends: 0 the
// first (or only) intersection, 1 the second, 2 none. Only the buttons 1007 "选择交点1" (or
// "选择交点"), 1008 "选择交点2" and 1009 "不选择交点" end it: Enter, Escape and the window's close
// do nothing. It stands on top, beside the area of the screen it asks about (the node and its
// candidates) and wholly on the screen, or, without one, in the bottom right corner of the view.
class CDlgSelectIntersection : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kSingleCandidate = 10;

  // `view` is the window the dialog is placed in (the parent when none is given).
  explicit CDlgSelectIntersection(QWidget* parent = nullptr, QWidget* view = nullptr);

  int m_nChoice = -1;
  // The screen area of what it asks about, in global coordinates; empty for none.
  void SetArea(const QRect& area) { area_ = area; }

  int exec() override;
  void reject() override {}

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void OnInitDialog();
  void Choose(int choice);

  QWidget* view_ = nullptr;
  QRect area_;
  QPushButton* first_ = nullptr;
  QPushButton* second_ = nullptr;
  QPushButton* none_ = nullptr;
};
