#pragma once

#include <QFont>
#include <QIcon>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QPainter;

// One page of a CCoolTabCtrl: its window, whether the control owns it, its title, icon and tab.
struct CTabPage {
  QWidget* window = nullptr;
  bool owned = false;
  QString title;
  QIcon icon;
  QRect tab;  // in the control's client coordinates

  // The title's width in the font plus 9, or plus 27 with an icon.
  int GetTabWidth(const QFontMetrics& metrics) const;
  void Draw(QPainter& painter, bool active) const;
};

// A small window that shows pages (child widgets) one at a time above a strip of tabs it draws
// itself with the 3-D look of buttons, shortening titles that do not fit with "...". The main
// window puts one in its control-panel bar with the control panel as its only page.
class CCoolTabCtrl : public QWidget {
  Q_OBJECT
 public:
  explicit CCoolTabCtrl(QWidget* parent = nullptr);
  ~CCoolTabCtrl() override;

  // Creates a page with `make` (the control as parent) and adds it; the control owns it. False
  // when nothing was made.
  bool AddPage(const std::function<QWidget*(QWidget* parent)>& make, const QString& title, const QIcon& icon = {});
  // Appends a page; it is hidden until it is activated.
  void AddPageWindow(QWidget* window, const QString& title, const QIcon& icon = {}, bool owned = false);
  // Nothing when the index is already active; otherwise hides the active page and shows that one.
  void SetActivePage(int index);
  void ActivateFirstPage();
  int GetActivePage() const { return active_; }
  const std::vector<CTabPage>& Pages() const { return pages_; }

  // The page area (tabs at the bottom: the bottom 23 units are the tab strip).
  QRect GetPageRect() const;
  void UpdateLayout();
  // The title shown in `space` pixels: when too wide, the last two bytes (a Chinese character or
  // two Latin ones) go, up to ten times, until it fits; after any shortening two more go and
  // "..." follows.
  static QString FitTitle(const QString& title, int space, const std::function<int(const QString&)>& measure);
  const QFont& TitleFont() const { return font_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  QSize sizeHint() const override { return {200, 260}; }
  QSize minimumSizeHint() const override;

 private:
  QFont font_;
  int active_ = -1;
  int border_ = 1;
  std::vector<CTabPage> pages_;
};
