/*
 * Shows one of several page windows at a time above a strip of tabs along the bottom edge. Adding
 * a page or resizing the control runs UpdateLayout, which places the windows and stores each tab's
 * rectangle; paintEvent draws from those rectangles and mousePressEvent tests clicks against them,
 * so they must be current before either. SetActivePage changes only which window is visible and
 * which tab is drawn as active.
 */
#include "app/CoolTabCtrl.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>

namespace {

constexpr int kStripHeight = 23;

// Bytes a character takes in the program's own text (GBK): one for ASCII, two otherwise.
int ByteWidth(QChar c) { return c.unicode() < 0x80 ? 1 : 2; }

// Removes characters from the end until at least two bytes are gone.
void DropTwoBytes(QString& text) {
  int removed = 0;
  // A wide character counts two, so it goes alone; a text ending in a wide character and then "a"
  // loses both, three bytes in all.
  while (removed < 2 && !text.isEmpty()) {
    removed += ByteWidth(text.back());
    text.chop(1);
  }
}

}  // namespace

int CTabPage::GetTabWidth(const QFontMetrics& metrics) const {
  // Matches the offsets in Draw: the title starts 5 units in, and an icon moves it 18 further, the
  // difference between 27 and 9. A title 40 wide gets a tab of 49, where Draw finds 43 units for
  // it.
  return metrics.horizontalAdvance(title) + (icon.isNull() ? 9 : 27);
}

void CTabPage::Draw(QPainter& painter, bool active) const {
  const QPalette palette;
  const QColor face = palette.color(QPalette::Button);
  const QColor shadow = palette.color(QPalette::Dark);
  // Tabs hang below the page: the active one reaches two units up into the page's frame, an
  // inactive one stops a unit short of the strip's bottom.
  QRect r = tab;
  if (active) {
    r.setTop(r.top() - 2);
  } else {
    r.setBottom(r.bottom() - 1);
  }
  painter.fillRect(r, face);
  painter.setPen(Qt::white);
  painter.drawLine(r.topLeft(), r.bottomLeft());
  painter.setPen(shadow);
  painter.drawLine(r.left() + 1, r.bottom() - 1, r.right() - 2, r.bottom() - 1);
  painter.drawLine(r.right() - 1, r.top(), r.right() - 1, r.bottom() - 2);
  painter.setPen(Qt::black);
  painter.drawLine(r.left() + 1, r.bottom(), r.right() - 2, r.bottom());
  painter.drawLine(r.right(), r.top(), r.right(), r.bottom() - 2);
  painter.drawLine(r.right() - 2, r.bottom(), r.right(), r.bottom() - 2);  // the cut corner

  int x = r.left() + 5;
  const int space = r.right() - x;
  // A tab cut short by the strip's end drops its icon first, and the title then starts in the
  // icon's place.
  if (space > 16 && !icon.isNull()) {
    icon.paint(&painter, QRect(x, r.top() + 3, 16, 16));
    x += 18;
  }
  const QFontMetrics metrics(painter.font());
  const QString shown = CCoolTabCtrl::FitTitle(title, r.right() - x, [&](const QString& s) { return metrics.horizontalAdvance(s); });
  painter.setPen(palette.color(QPalette::ButtonText));
  painter.drawText(QPoint(x, r.top() + 5 + metrics.ascent()), shown);
}

CCoolTabCtrl::CCoolTabCtrl(QWidget* parent) : QWidget(parent) {
  font_.setFamilies({QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei")});
  font_.setPixelSize(12);
  font_.setWeight(QFont::Normal);
  setFont(font_);
  setAutoFillBackground(false);
}

// Pages are child widgets: the ones the control made go with it; others are taken back by
// whoever gave them before that.
CCoolTabCtrl::~CCoolTabCtrl() {
  for (CTabPage& page : pages_) {
    // QWidget's destructor deletes the children still attached, so pages the control does not own
    // are detached first. The parent test leaves alone a page that has since been moved to another
    // widget.
    if (!page.owned && page.window->parent() == this) page.window->setParent(nullptr);
  }
}

bool CCoolTabCtrl::AddPage(const std::function<QWidget*(QWidget*)>& make, const QString& title, const QIcon& icon) {
  // The factory receives this control as the parent to build under; an empty factory or a null
  // window adds no page.
  QWidget* window = make ? make(this) : nullptr;
  if (window == nullptr) return false;
  AddPageWindow(window, title, icon, true);
  return true;
}

void CCoolTabCtrl::AddPageWindow(QWidget* window, const QString& title, const QIcon& icon, bool owned) {
  window->setParent(this);
  pages_.push_back(CTabPage{window, owned, title, icon, {}});
  window->setGeometry(GetPageRect());
  window->hide();  // shown only by activation
  UpdateLayout();
}

void CCoolTabCtrl::SetActivePage(int index) {
  if (index == active_) return;
  // All pages share one rectangle, so the old window has to be hidden before the new one shows.
  if (active_ >= 0 && active_ < static_cast<int>(pages_.size())) pages_[active_].window->hide();
  if (index < 0 || index >= static_cast<int>(pages_.size())) return;
  active_ = index;
  pages_[active_].window->show();
  update();
}

void CCoolTabCtrl::ActivateFirstPage() {
  UpdateLayout();
  // A page already active stays; page 0 is opened only while active_ is negative.
  SetActivePage(active_ >= 0 ? active_ : 0);
  update();
}

QRect CCoolTabCtrl::GetPageRect() const {
  const QRect c = rect();
  // QRect's right and bottom are the last column and row inside it, hence the + 1 before the
  // margins come off. A control of 200 by 100 gives a page from (2, 2) to (197, 76), with the
  // strip starting at row 77.
  return QRect(QPoint(c.left() + 2, c.top() + 2), QPoint(c.right() + 1 - 2 - 1, c.bottom() + 1 - kStripHeight - 1));
}

void CCoolTabCtrl::UpdateLayout() {
  if (pages_.empty()) return;
  // The windows sit inside the frame lines that paintEvent draws along GetPageRect, which they
  // would otherwise cover.
  const QRect page = GetPageRect().adjusted(border_ + 1, border_ + 1, -(border_ + 1), -(border_ + 1));
  for (CTabPage& p : pages_) p.window->setGeometry(page);
  const QRect c = rect();
  const int left = c.left() + 6;
  const int right = c.right() + 1 - 6;
  const int top = c.bottom() + 1 - kStripHeight;
  const int bottom = c.bottom() + 1 - 1;
  const QFontMetrics metrics(font_);
  int x = left;
  for (CTabPage& p : pages_) {
    const int w = p.GetTabWidth(metrics);
    // A tab covers x to x + w - 1; the strip's end cuts the last ones short.
    p.tab = QRect(QPoint(x, top), QPoint(std::min(x + w - 1, right - 1), bottom - 1));
    x += w;
  }
}

QString CCoolTabCtrl::FitTitle(const QString& title, int space, const std::function<int(const QString&)>& measure) {
  QString text = title;
  bool shortened = false;
  // Ten rounds at most, each taking two bytes or more. At 6 units a letter, "ABCDEFGH" in a space
  // of 45 measures 48, drops to "ABCDEF", then gives up two more letters for the dots and becomes
  // "ABCD...".
  for (int i = 0; i < 10 && measure(text) > space && !text.isEmpty(); ++i) {
    DropTwoBytes(text);
    shortened = true;
  }
  if (shortened) {
    DropTwoBytes(text);
    text += QStringLiteral("...");
  }
  return text;
}

void CCoolTabCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Button));
  // Draw measures with the painter's font and UpdateLayout with font_; setting it here keeps
  // titles and tab widths in agreement.
  painter.setFont(font_);
  const QRect page = GetPageRect();
  painter.setPen(Qt::white);
  painter.drawLine(page.topLeft(), page.topRight());
  painter.drawLine(page.topLeft(), page.bottomLeft());
  painter.setPen(Qt::black);
  painter.drawLine(page.bottomLeft(), page.bottomRight());
  painter.drawLine(page.topRight(), page.bottomRight());
  // Tabs come after the frame, so the active one, reaching two units up, paints over the frame's
  // bottom line and joins its page.
  for (int i = 0; i < static_cast<int>(pages_.size()); ++i) {
    // A tab starting beyond the strip's end has a width of zero or less: in a control 200 wide the
    // last usable column is 193, so a tab starting at 194 gets width 0 and is not drawn.
    if (pages_[i].tab.width() > 0) pages_[i].Draw(painter, i == active_);
  }
}

void CCoolTabCtrl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  UpdateLayout();
  update();
}

void CCoolTabCtrl::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    for (int i = 0; i < static_cast<int>(pages_.size()); ++i) {
      if (pages_[i].tab.contains(event->position().toPoint())) {
        SetActivePage(i);
        update();
        break;
      }
    }
  }
  QWidget::mousePressEvent(event);
}

QSize CCoolTabCtrl::minimumSizeHint() const {
  QSize size(60, kStripHeight + 10);
  // Hidden pages count too, so switching pages does not change the hint. A page needing 100 by 50
  // asks for 108 by 81, which leaves room for the frame and the strip.
  for (const CTabPage& p : pages_) size = size.expandedTo(p.window->minimumSizeHint() + QSize(8, kStripHeight + 8));
  return size;
}
