/*
 * Paints the toolbar's button images and the application icon with QPainter, apart from three file
 * commands that borrow the widget style's standard icons. ToolIcon picks a drawing by command id
 * and passes it as a lambda to Drawn, which prepares a transparent 16 x 16 pixmap and a dark pen,
 * runs the drawing and wraps the result in a QIcon. Nothing is cached here. The style and the
 * pixmaps need a QApplication to exist first.
 */
#include "app/ToolIcons.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

#include <functional>

#include "app/CommandIds.h"

namespace {

// The painter lives for one icon, so a drawing may change pen, brush or font without restoring
// them.
QIcon Drawn(const std::function<void(QPainter&)>& draw) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(30, 30, 30), 1.5));
  draw(p);
  // Painting ends before the icon takes its copy, since a pixmap should not be shared while a
  // painter is active on it.
  p.end();
  return QIcon(pixmap);
}

// Both signs have the horizontal stroke; `plus` adds the vertical one, crossing it at the lens
// centre (6.5, 6.5).
void Magnifier(QPainter& p, bool plus) {
  p.drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
  p.setPen(QPen(QColor(30, 30, 30), 2.5));
  p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
  p.setPen(QPen(QColor(30, 30, 30), 1.2));
  p.drawLine(QPointF(4.5, 6.5), QPointF(8.5, 6.5));
  if (plus) p.drawLine(QPointF(6.5, 4.5), QPointF(6.5, 8.5));
}

// `d` is the unit vector along the shaft and `n` its perpendicular, so the head keeps its size
// whatever the length. The ends must differ, because the length is a divisor. From (8, 8) to (8,
// 1.5), `d` is (0, -1) and `n` is (1, 0), and the head strokes run from the tip to (10.5, 5) and
// (5.5, 5).
void Arrow(QPainter& p, QPointF from, QPointF to) {
  p.drawLine(from, to);
  const QPointF d = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
  const QPointF n(-d.y(), d.x());
  p.drawLine(to, to - d * 3.5 + n * 2.5);
  p.drawLine(to, to - d * 3.5 - n * 2.5);
}

void Text(QPainter& p, const QString& text) {
  QFont font = p.font();
  // Pixels rather than points, so the letter's size does not vary with the screen's resolution.
  font.setPixelSize(11);
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, text);
}

}  // namespace

QIcon ToolIcon(int id) {
  QStyle* style = QApplication::style();
  switch (id) {
    case cmd::kFileNew: return style->standardIcon(QStyle::SP_FileIcon);
    case cmd::kFileOpen: return style->standardIcon(QStyle::SP_DirOpenIcon);
    case cmd::kFileSave: return style->standardIcon(QStyle::SP_DialogSaveButton);
    case cmd::kSelect:
      return Drawn([](QPainter& p) {
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({QPointF(4, 2), QPointF(4, 14), QPointF(7, 11), QPointF(10, 15), QPointF(12, 14),
                                 QPointF(9, 10), QPointF(13, 10)}));
      });
    case cmd::kMeasure:
      return Drawn([](QPainter& p) {
        p.drawRect(QRectF(1.5, 5.5, 13, 5));
        // x takes 3, 6, 9 and 12: four ticks from the top edge halfway down the ruler.
        for (int x = 3; x < 14; x += 3) p.drawLine(QPointF(x, 5.5), QPointF(x, 8));
      });
    case cmd::kPan:
      return Drawn([](QPainter& p) {
        Arrow(p, {8, 8}, {8, 1.5});
        Arrow(p, {8, 8}, {8, 14.5});
        Arrow(p, {8, 8}, {1.5, 8});
        Arrow(p, {8, 8}, {14.5, 8});
      });
    case cmd::kZoomIn: return Drawn([](QPainter& p) { Magnifier(p, true); });
    case cmd::kZoomOut: return Drawn([](QPainter& p) { Magnifier(p, false); });
    case cmd::kZoomWholeNetwork:
      return Drawn([](QPainter& p) {
        p.drawRect(QRectF(2.5, 2.5, 11, 11));
        p.drawLine(QPointF(5, 11), QPointF(8, 6));
        p.drawLine(QPointF(8, 6), QPointF(11, 9));
      });
    case cmd::kShowBackground:
      return Drawn([](QPainter& p) {
        p.drawRect(QRectF(1.5, 2.5, 13, 11));
        p.setBrush(QColor(60, 140, 60));
        p.drawPolygon(QPolygonF({QPointF(2, 13), QPointF(7, 6), QPointF(10, 10), QPointF(12, 8), QPointF(14, 13)}));
      });
    case cmd::kShowGrid:
      return Drawn([](QPainter& p) {
        p.setPen(QPen(QColor(30, 30, 30), 1));
        // v takes 2.5, 6.5, 10.5 and 14.5. Centred on half coordinates, a pen of width 1 covers
        // whole pixels and stays sharp under antialiasing.
        for (double v = 2.5; v < 16; v += 4) {
          p.drawLine(QPointF(v, 1), QPointF(v, 15));
          p.drawLine(QPointF(1, v), QPointF(15, v));
        }
      });
    case cmd::kAddNode:
      return Drawn([](QPainter& p) {
        p.setBrush(QColor(220, 40, 40));
        p.drawEllipse(QPointF(8, 8), 4.5, 4.5);
      });
    case cmd::kAddOneWayLink:
      return Drawn([](QPainter& p) {
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(3, 12), 1.5, 1.5);
        Arrow(p, {3, 12}, {14, 3});
      });
    case cmd::kAddTwoWayLink:
      return Drawn([](QPainter& p) {
        Arrow(p, {2, 10}, {14, 3});
        Arrow(p, {14, 7}, {2, 14});
      });
    case cmd::kAddStraightSegment:
      return Drawn([](QPainter& p) {
        p.setPen(QPen(QColor(90, 90, 90), 4));
        p.drawLine(QPointF(2, 13), QPointF(14, 3));
      });
    case cmd::kAddArcSegment:
      return Drawn([](QPainter& p) {
        p.setPen(QPen(QColor(90, 90, 90), 3));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: this
        // is the quarter circle from the top (12, 3) to the left (2, 13). The box reaches past the
        // pixmap, but this quarter lies inside.
        p.drawArc(QRectF(2, 3, 20, 20), 90 * 16, 90 * 16);
      });
    case cmd::kAddLaneConnector:
      return Drawn([](QPainter& p) {
        p.drawLine(QPointF(2, 4), QPointF(7, 4));
        p.drawLine(QPointF(9, 12), QPointF(14, 12));
        QPainterPath path(QPointF(7, 4));
        // The control points are level with the ends, so the curve meets both lane lines without a
        // kink.
        path.cubicTo(QPointF(11, 4), QPointF(5, 12), QPointF(9, 12));
        p.drawPath(path);
      });
    case cmd::kAddTurnProhibitor:
      return Drawn([](QPainter& p) {
        p.setPen(QPen(QColor(200, 30, 30), 1.8));
        p.drawEllipse(QPointF(8, 8), 6, 6);
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
      });
    case cmd::kAddSensor:
      return Drawn([](QPainter& p) {
        p.drawLine(QPointF(1, 8), QPointF(15, 8));
        p.setBrush(QColor(40, 120, 220));
        p.drawRect(QRectF(5, 5, 6, 6));
      });
    case cmd::kAddControlDevice: return Drawn([](QPainter& p) { Text(p, QStringLiteral("V")); });
    case cmd::kAddSignal:
      return Drawn([](QPainter& p) {
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(5, 1, 6, 14), 2, 2);
        // No outline from here on: lamps of radius 1.6 set 4 apart leave 0.8 of black between
        // them.
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::red);
        p.drawEllipse(QPointF(8, 4), 1.6, 1.6);
        p.setBrush(Qt::yellow);
        p.drawEllipse(QPointF(8, 8), 1.6, 1.6);
        p.setBrush(Qt::green);
        p.drawEllipse(QPointF(8, 12), 1.6, 1.6);
      });
    case cmd::kAddZone:
      return Drawn([](QPainter& p) {
        p.setBrush(QColor(192, 192, 192));
        p.drawPolygon(QPolygonF({QPointF(2, 5), QPointF(9, 2), QPointF(14, 8), QPointF(9, 14), QPointF(3, 12)}));
      });
    case cmd::kQueryBestPath:
      return Drawn([](QPainter& p) {
        p.setPen(QPen(QColor(0, 160, 0), 2));
        p.drawPolyline(QPolygonF({QPointF(2, 14), QPointF(6, 8), QPointF(10, 10), QPointF(14, 2)}));
      });
    case cmd::kSetOriginNode: return Drawn([](QPainter& p) { Text(p, QStringLiteral("O")); });
    case cmd::kSetDestinationNode: return Drawn([](QPainter& p) { Text(p, QStringLiteral("D")); });
    case cmd::kStart:
      return Drawn([](QPainter& p) {
        p.setBrush(QColor(0, 150, 0));
        p.drawPolygon(QPolygonF({QPointF(4, 2), QPointF(13, 8), QPointF(4, 14)}));
      });
    case cmd::kPause:
      return Drawn([](QPainter& p) {
        p.setBrush(QColor(30, 30, 30));
        p.drawRect(QRectF(4, 3, 3, 10));
        p.drawRect(QRectF(9, 3, 3, 10));
      });
    // Blank but not null: the icon still holds a transparent pixmap, so isNull() does not reveal
    // an unknown id.
    default: return Drawn([](QPainter&) {});
  }
}

QIcon ApplicationIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(32, 48, 96));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
  p.setPen(QPen(QColor(255, 210, 0), 3));
  p.drawLine(QPointF(6, 26), QPointF(16, 6));
  p.drawLine(QPointF(16, 6), QPointF(26, 26));
  p.setPen(QPen(Qt::white, 2));
  // Drawn last to lie over the legs, which stand at x 10 and 22 at this height, so the bar sticks
  // out by 2 on each side.
  p.drawLine(QPointF(8, 18), QPointF(24, 18));
  p.end();
  return QIcon(pixmap);
}
