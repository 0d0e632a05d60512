#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <algorithm>
#include <random>
#include <span>
#include <vector>

#include "app/BitmapRegistry.h"
#include "app/QtDrawContext.h"
#include "platform/TextCodec.h"
#include "tests/app/AppTestRegistry.h"

using platform::Brush;
using platform::Pen;

namespace {

constexpr COLORREF kBlack = MakeRgb(0, 0, 0);
constexpr COLORREF kWhite = MakeRgb(255, 255, 255);
constexpr COLORREF kRed = MakeRgb(255, 0, 0);
constexpr COLORREF kBlue = MakeRgb(0, 0, 255);
const QRgb kWhiteRgb = qRgb(255, 255, 255);

QImage WhiteImage(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

// The pixels of the image that are not white, as (x, y) pairs in row order.
std::vector<QPoint> Inked(const QImage& image) {
  std::vector<QPoint> out;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != kWhiteRgb) out.emplace_back(x, y);
    }
  }
  return out;
}

// A pentagram: its centre is inside under the winding rule and outside under alternate.
std::vector<CPoint> Pentagram() { return {{50, 10}, {74, 84}, {12, 38}, {88, 38}, {26, 84}}; }

}  // namespace

class DrawContextTest : public QObject {
  Q_OBJECT
 private slots:
  // COLORREF is 0x00BBGGRR: red is the low byte, for fills, pens and pixels alike.
  void coloursKeepTheirByteOrder() {
    QImage image = WhiteImage(20, 10);
    {
      QPainter painter(&image);
      QtDrawContext dc(painter);
      dc.FillRect(CRect(0, 0, 5, 5), kRed);
      dc.SelectPen(Pen::Solid(1, 0x00FF0000));  // blue
      dc.MoveTo({6, 1});
      dc.LineTo({12, 1});
      dc.SetPixel({15, 2}, 0x0000FF00);  // green
      dc.SelectBrush(Brush::Solid(MakeRgb(10, 20, 30)));
      dc.SelectPen(Pen::None());
      dc.Rectangle(CRect(16, 5, 20, 10));
    }
    QCOMPARE(image.pixel(2, 2), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(8, 1), qRgb(0, 0, 255));
    QCOMPARE(image.pixel(15, 2), qRgb(0, 255, 0));
    QCOMPARE(image.pixel(17, 7), qRgb(10, 20, 30));
  }

  // A one-unit line leaves out its end point, on the direct path and through the painter alike.
  void thinLinesLeaveOutTheirLastPixel() {
    for (bool clipped : {false, true}) {
      QImage image = WhiteImage(12, 12);
      {
        QPainter painter(&image);
        if (clipped) painter.setClipRect(QRect(0, 0, 12, 12));  // forces the painter's own lines
        QtDrawContext dc(painter);
        QCOMPARE(dc.DrawsDirectly(), !clipped);
        dc.SelectPen(Pen::Solid(1, kBlack));
        dc.MoveTo({1, 1});
        dc.LineTo({6, 1});
        dc.MoveTo({1, 3});
        dc.LineTo({5, 7});
      }
      const std::vector<QPoint> expected = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1},
                                            {1, 3}, {2, 4}, {3, 5}, {4, 6}};
      QCOMPARE(Inked(image), expected);
    }
  }

  // The view's mapping: origin in the middle, y upwards.
  void mappingFlipsYAroundTheOrigin() {
    QImage image = WhiteImage(21, 21);
    {
      QPainter painter(&image);
      QtDrawContext dc(painter, CDeviceMapping{10, 10, true});
      dc.SetPixel({0, 0}, kBlack);
      dc.SetPixel({3, 5}, kRed);   // right and up
      dc.SetPixel({-4, -2}, kBlue);  // left and down
      QCOMPARE(dc.ToWindow({3, 5}), QPoint(13, 5));
      QCOMPARE(dc.ToLogical(QPoint(13, 5)), CPoint(3, 5));
    }
    QCOMPARE(image.pixel(10, 10), qRgb(0, 0, 0));
    QCOMPARE(image.pixel(13, 5), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(6, 12), qRgb(0, 0, 255));
  }

  // Lines reaching outside the image set exactly the pixels that the same lines set inside a
  // bigger image.
  void clippedLinesMatchUnclippedOnes() {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coordinate(-120, 160);
    const int offset = 200;
    QImage small = WhiteImage(40, 30);
    QImage big = WhiteImage(440, 430);
    {
      QPainter ps(&small);
      QPainter pb(&big);
      QtDrawContext dcs(ps);
      QtDrawContext dcb(pb, CDeviceMapping{offset, offset, false});
      for (auto* dc : {&dcs, &dcb}) dc->SelectPen(Pen::Solid(1, kBlack));
      for (int i = 0; i < 400; ++i) {
        const CPoint a(coordinate(random), coordinate(random));
        const CPoint b(coordinate(random), coordinate(random));
        for (auto* dc : {&dcs, &dcb}) {
          dc->MoveTo(a);
          dc->LineTo(b);
        }
      }
    }
    QCOMPARE(small, big.copy(offset, offset, 40, 30));
  }

  // Lines with coordinates near the integer limits cross the image where their slopes say.
  void hugeCoordinatesDoNotOverflow() {
    QImage image = WhiteImage(40, 30);
    {
      QPainter painter(&image);
      QtDrawContext dc(painter);
      dc.SelectPen(Pen::Solid(1, kBlack));
      dc.MoveTo({-2000000000, 10});
      dc.LineTo({2000000000, 10});
      dc.MoveTo({20, -2000000000});
      dc.LineTo({20, 2000000000});
    }
    const std::vector<QPoint> inked = Inked(image);
    QCOMPARE(inked.size(), std::size_t{40 + 30 - 1});
    for (const QPoint& p : inked) QVERIFY(p.y() == 10 || p.x() == 20);
  }

  // Exclusive or, drawn twice, leaves the picture as it was; Not inverts.
  void rasterOperations() {
    QImage image = WhiteImage(20, 20);
    image.setPixel(3, 3, qRgb(10, 200, 30));
    const QImage before = image;
    {
      QPainter painter(&image);
      QtDrawContext dc(painter);
      dc.SetRasterOp(platform::RasterOp::XorPen);
      dc.SelectPen(Pen::Solid(1, kRed));
      for (int pass = 0; pass < 2; ++pass) {
        dc.MoveTo({0, 3});
        dc.LineTo({10, 3});
        dc.SelectPen(Pen::Dashed(1, kRed));  // through the painter's raster op
        dc.MoveTo({0, 8});
        dc.LineTo({19, 8});
        dc.SelectBrush(Brush::Solid(kBlue));
        dc.SelectPen(Pen::Solid(3, kRed));
        dc.Rectangle(CRect(12, 12, 18, 18));
        dc.SelectPen(Pen::Solid(1, kRed));
      }
      QCOMPARE(dc.DrawsDirectly(), true);
    }
    QCOMPARE(image, before);
    {
      QPainter painter(&image);
      QtDrawContext dc(painter);
      dc.SetRasterOp(platform::RasterOp::XorPen);
      dc.SelectPen(Pen::Solid(1, kRed));
      dc.MoveTo({0, 3});
      dc.LineTo({10, 3});
      dc.SetRasterOp(platform::RasterOp::Not);
      dc.MoveTo({0, 5});
      dc.LineTo({10, 5});
    }
    QCOMPARE(image.pixel(3, 3), qRgb(10 ^ 255, 200, 30));  // the red byte flipped
    QCOMPARE(image.pixel(1, 3), qRgb(0, 255, 255));
    QCOMPARE(image.pixel(1, 5), qRgb(0, 0, 0));
    QCOMPARE(qAlpha(image.pixel(1, 3)), 255);
  }

  // Fill modes decide whether the pentagram's middle is filled; the outline is drawn either way.
  void polygonFillModes() {
    for (auto mode : {platform::FillMode::Alternate, platform::FillMode::Winding}) {
      QImage image = WhiteImage(100, 100);
      {
        QPainter painter(&image);
        QtDrawContext dc(painter);
        dc.SelectPen(Pen::Solid(1, kBlack));
        dc.SelectBrush(Brush::Solid(kBlue));
        const std::vector<CPoint> star = Pentagram();
        dc.Polygon(star, mode);
      }
      const bool winding = mode == platform::FillMode::Winding;
      QCOMPARE(image.pixel(50, 52), winding ? qRgb(0, 0, 255) : kWhiteRgb);  // the middle
      QCOMPARE(image.pixel(50, 25), qRgb(0, 0, 255));                         // a point of the star
      QCOMPARE(image.pixel(5, 5), kWhiteRgb);
    }
    // A null pen and a null brush draw nothing.
    QImage image = WhiteImage(100, 100);
    {
      QPainter painter(&image);
      QtDrawContext dc(painter);
      dc.SelectPen(Pen::None());
      dc.SelectBrush(Brush::None());
      const std::vector<CPoint> star = Pentagram();
      dc.Polygon(star);
      dc.Rectangle(CRect(1, 1, 50, 50));
    }
    QVERIFY(Inked(image).empty());
  }

  // Small ellipses are stamped from one drawing of the painter: the picture is the painter's, at
  // any place, also across the image's edge, and with a null pen or brush.
  void stampedEllipsesMatchThePainter() {
    struct Style {
      Pen pen;
      Brush brush;
    };
    const std::vector<Style> styles = {{Pen::Solid(1, kBlack), Brush::Solid(kRed)},
                                       {Pen::None(), Brush::Solid(kBlue)},
                                       {Pen::Solid(1, kRed), Brush::None()}};
    for (const Style& style : styles) {
      QImage stamped = WhiteImage(60, 40);
      QImage painted = WhiteImage(60, 40);
      for (QImage* image : {&stamped, &painted}) {
        QPainter painter(image);
        if (image == &painted) painter.setClipRect(image->rect());  // the painter's own ellipses
        QtDrawContext dc(painter);
        QCOMPARE(dc.DrawsDirectly(), image == &stamped);
        dc.SelectPen(style.pen);
        dc.SelectBrush(style.brush);
        dc.Ellipse(CRect(2, 2, 11, 11));
        dc.Ellipse(CRect(20, 5, 27, 30));
        dc.Ellipse(CRect(-4, 30, 5, 46));  // across two edges
        dc.Ellipse(CRect(55, 3, 64, 12));
      }
      QCOMPARE(stamped, painted);
      QVERIFY(!Inked(stamped).empty());
    }
  }

  // Rectangles leave out their right and bottom edges whatever the order of the corners.
  void rectanglesExcludeRightAndBottom() {
    QImage image = WhiteImage(12, 12);
    {
      QPainter painter(&image);
      QtDrawContext dc(painter, CDeviceMapping{0, 12, true});  // y upwards
      dc.SelectPen(Pen::Solid(1, kBlack));
      dc.SelectBrush(Brush::Solid(kRed));
      dc.Rectangle(CRect(2, 10, 6, 5));  // window rows 2..6, columns 2..5
    }
    QCOMPARE(image.pixel(2, 2), qRgb(0, 0, 0));
    QCOMPARE(image.pixel(5, 6), qRgb(0, 0, 0));
    QCOMPARE(image.pixel(3, 4), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(6, 4), kWhiteRgb);
    QCOMPARE(image.pixel(3, 7), kWhiteRgb);
  }

  // Arcs turn in the chosen direction as seen on the screen, with y upwards in the view.
  void arcDirection() {
    for (auto direction : {platform::ArcDirection::CounterClockwise, platform::ArcDirection::Clockwise}) {
      QImage image = WhiteImage(41, 41);
      {
        QPainter painter(&image);
        QtDrawContext dc(painter, CDeviceMapping{20, 20, true});
        dc.SelectPen(Pen::Solid(1, kBlack));
        dc.SetArcDirection(direction);
        dc.Arc(CRect(-15, 15, 16, -16), {20, 0}, {0, 20});  // from east to north
      }
      const bool ccw = direction == platform::ArcDirection::CounterClockwise;
      // North-east (up and right on the screen) is on the short counterclockwise way.
      auto inkNear = [&](int cx, int cy) {
        for (int y = cy - 2; y <= cy + 2; ++y) {
          for (int x = cx - 2; x <= cx + 2; ++x) {
            if (image.pixel(x, y) != kWhiteRgb) return true;
          }
        }
        return false;
      };
      QCOMPARE(inkNear(31, 9), ccw);     // north-east
      QCOMPARE(inkNear(9, 31), !ccw);    // south-west
      QVERIFY(inkNear(35, 20));          // both end at east and north
      QVERIFY(inkNear(20, 5));
    }
  }

  // Chinese text arrives in GBK and is drawn with a CJK font: two different characters give two
  // different pictures (a font without them would draw the same empty box twice).
  void chineseTextIsDrawn() {
    const std::string lu = platform::Utf8ToGbk("路");
    const std::string wang = platform::Utf8ToGbk("网");
    auto render = [](const std::string& gbk) {
      QImage image = WhiteImage(60, 40);
      {
        QPainter painter(&image);
        QtDrawContext dc(painter);
        dc.SelectFont(platform::Font::Height(16, platform::kFaceSimSun));
        dc.SetBackgroundMode(platform::BackgroundMode::Transparent);
        dc.SetTextColour(kBlack);
        dc.TextOut({5, 5}, gbk);
      }
      return image;
    };
    const QImage a = render(lu);
    const QImage b = render(wang);
    QVERIFY(!Inked(a).empty());
    QVERIFY(!Inked(b).empty());
    QVERIFY(a != b);
    // Top alignment: the text hangs below its reference point.
    for (const QPoint& p : Inked(a)) QVERIFY(p.y() >= 5);

    QImage image = WhiteImage(10, 10);
    QPainter painter(&image);
    QtDrawContext dc(painter);
    dc.SelectFont(platform::Font::Height(16, platform::kFaceSimSun));
    const CSize one = dc.GetTextExtent(lu);
    const CSize two = dc.GetTextExtent(lu + wang);
    QVERIFY(one.cx > 0);
    QCOMPARE(two.cx, 2 * one.cx);
    const platform::TextMetrics metrics = dc.GetTextMetrics();
    QCOMPARE(metrics.height, metrics.ascent + metrics.descent);
    QVERIFY(std::abs(metrics.height - 16) <= 1);  // a positive height is the character cell
  }

  void faceNamesMapToInstalledFamilies() {
    const QString cjk = QString::fromLatin1(QtDrawResources::kCjkFamily);
    QCOMPARE(QtDrawResources::FamiliesFor(platform::kFaceSimSun).last(), cjk);
    QCOMPARE(QtDrawResources::FamiliesFor("SimSun").size(), 2);
    QCOMPARE(QtDrawResources::FamiliesFor("Arial").first(), QStringLiteral("Arial"));
    QCOMPARE(QtDrawResources::FamiliesFor("").first(), cjk);
    QtDrawResources resources;
    const QFontInfo info(resources.FontFor(platform::Font::Height(16, platform::kFaceSimSun)).font);
    QCOMPARE(info.family(), cjk);
  }

  // Opaque text fills its cell with the background colour first.
  void opaqueTextFillsItsBackground() {
    QImage image = WhiteImage(80, 30);
    {
      QPainter painter(&image);
      QtDrawContext dc(painter);
      dc.SelectFont(platform::Font::Height(16, platform::kFaceArial));
      dc.SetBackgroundColour(kBlue);
      dc.SetTextColour(kWhite);
      dc.SetTextAlign({platform::HorizontalAlign::Left, platform::VerticalAlign::Top});
      dc.TextOut({2, 2}, "ii");
    }
    QCOMPARE(image.pixel(2, 2), qRgb(0, 0, 255));
    QCOMPARE(image.pixel(1, 1), kWhiteRgb);
  }

  void bitmapsByResourceId() {
    CBitmapRegistry bitmaps;
    QImage mark(4, 3, QImage::Format_RGB32);
    mark.fill(Qt::red);
    bitmaps.Register(183, mark);
    QtDrawResources resources(&bitmaps);
    QImage image = WhiteImage(20, 20);
    {
      QPainter painter(&image);
      QtDrawContext dc(painter, CDeviceMapping{0, 20, true}, resources);
      dc.DrawBitmap(183, {5, 15}, {8, -6});  // block twice the bitmap, height counted downwards
      dc.DrawBitmap(999, {0, 20}, {20, -20});  // no such bitmap: nothing
    }
    const std::vector<QPoint> inked = Inked(image);
    QCOMPARE(inked.size(), std::size_t{12});
    QCOMPARE(inked.front(), QPoint(5, 5));
    QCOMPARE(inked.back(), QPoint(8, 7));
  }

  // Wide lines of one pen are batched but keep their order against other drawing.
  void batchedLinesKeepTheirOrder() {
    QImage image = WhiteImage(30, 10);
    {
      QPainter painter(&image);
      QtDrawContext dc(painter);
      dc.SelectPen(Pen::Solid(3, kRed));
      dc.MoveTo({0, 5});
      dc.LineTo({29, 5});
      dc.FillRect(CRect(10, 0, 20, 10), kBlue);  // over the red line
      dc.MoveTo({25, 0});
      dc.LineTo({25, 9});
    }
    QCOMPARE(image.pixel(5, 5), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(15, 5), qRgb(0, 0, 255));
    QCOMPARE(image.pixel(25, 2), qRgb(255, 0, 0));
  }

  // A batch of lines draws what drawing them one after the other draws, whatever their pens (thin
  // ones straight into the image, stamped wide ones, dashed and round ones through the painter,
  // none) and raster operation, and leaves the same pen and position.
  void lineBatchesDrawAsLineAfterLine() {
    std::mt19937 random(3);
    std::uniform_int_distribution<int> place(-20, 100);
    std::uniform_int_distribution<int> step(-12, 12);
    const std::vector<Pen> pens = {Pen::Solid(1, kRed),          Pen::Solid(0, kBlue),       Pen::Solid(1, 0x3737),
                                   Pen::SquareCapped(2, kBlack), Pen::Solid(4, MakeRgb(0, 200, 0)),
                                   Pen::Dashed(1, kBlue),        Pen::None()};
    for (const platform::RasterOp op : {platform::RasterOp::CopyPen, platform::RasterOp::XorPen}) {
      std::vector<platform::IDrawContext::PenLine> lines;
      for (int i = 0; i < 600; ++i) {
        const CPoint a(place(random), place(random));
        const CPoint b = i % 50 == 0 ? a : CPoint(a.x + step(random), a.y + step(random));
        lines.push_back({a, b, pens[static_cast<std::size_t>(random() % pens.size())]});
      }
      QImage batched = WhiteImage(80, 80);
      QImage single = batched;
      platform::DrawState batchedState, singleState;
      for (QImage* image : {&batched, &single}) {
        QPainter painter(image);
        QtDrawContext dc(painter);
        dc.SetRasterOp(op);
        if (image == &batched) {
          for (std::size_t k = 0; k < lines.size(); k += 97)
            dc.DrawLines(std::span(lines).subspan(k, std::min<std::size_t>(97, lines.size() - k)));
          batchedState = dc.State();
        } else {
          for (const platform::IDrawContext::PenLine& line : lines) {
            dc.SelectPen(line.pen);
            dc.MoveTo(line.from);
            dc.LineTo(line.to);
          }
          singleState = dc.State();
        }
      }
      QCOMPARE(batched, single);
      QVERIFY(batchedState == singleState);
    }
  }

  // The painter gets its own state back when the context ends.
  void painterStateIsRestored() {
    QImage image = WhiteImage(10, 10);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::green, 4));
    {
      QtDrawContext dc(painter);
      dc.SelectPen(Pen::Solid(2, kRed));
      dc.SetRasterOp(platform::RasterOp::XorPen);
      dc.Ellipse(CRect(0, 0, 8, 8));
    }
    QCOMPARE(painter.pen().color(), QColor(Qt::green));
    QCOMPARE(painter.compositionMode(), QPainter::CompositionMode_SourceOver);
  }
};

CORVANE_APP_TEST(DrawContextTest);
#include "test_drawcontext.moc"
