#include <QLabel>
#include <QtTest>

#include <cmath>
#include <string>
#include <vector>

#include "app/CoolTabCtrl.h"
#include "app/MainFrame.h"
#include "app/ProgressBar.h"
#include "core/SimTime.h"
#include "platform/RecordingDrawContext.h"
#include "tests/app/AppTestRegistry.h"
#include "tests/app/TaskTestSupport.h"

namespace {

using Kind = platform::DrawRecord::Kind;

std::vector<platform::DrawRecord> Of(const platform::RecordingDrawContext& dc, Kind kind) {
  std::vector<platform::DrawRecord> out;
  for (const platform::DrawRecord& r : dc.Records())
    if (r.kind == kind) out.push_back(r);
  return out;
}

// A pane 600 x 100 on the screen: baseline at 66, ruler from 07:55, window 08:00 to 08:10, the
// horizon to 09:10, the marker at the window start.
struct Pane {
  CProgressBar bar;
  CRect client{0, 0, 600, 100};
  Pane() {
    bar.resize(600, 100);
    bar.show();
    (void)QTest::qWaitForWindowExposed(&bar);
    bar.SetTimes(CSimTime(7, 55, 0), CSimTime(10, 0, 0), CSimTime(8, 0, 0), CSimTime(8, 0, 0), 5, 10, 60);
    Draw();
  }
  platform::RecordingDrawContext Draw() {
    platform::RecordingDrawContext dc;
    bar.DrawTimeLine(dc, client);
    return dc;
  }
};

// A point well inside the marker triangle (it points down from its tip).
QPoint InMarker(const CProgressBar& bar) {
  const auto& t = bar.MarkerTriangle();
  return QPoint(t[0].x, t[0].y - 8);
}

}  // namespace

class TimeLineTest : public QObject {
  Q_OBJECT
 private slots:
  // 08:00 is labelled in light grey with a 10-pixel tick, 08:30 in darker grey with an 8-pixel
  // one; other ticks are 5 pixels long and unlabelled.
  void ticksAndLabels() {
    Pane p;
    const platform::RecordingDrawContext dc = p.Draw();
    QCOMPARE(CProgressBar::Baseline(p.client), 66);
    const std::vector<platform::DrawRecord> labels = Of(dc, Kind::TextCentred);
    QVERIFY(labels.size() >= 2);
    QCOMPARE(labels[0].text, std::string("08:00"));
    // 40 pixels wide at the recorder's metrics: moved in by the 10 it would stick out left.
    QCOMPARE(labels[0].points[0], CPoint(10 - 50 + 10, 76));
    QCOMPARE(labels[0].state.textColour, MakeRgb(200, 200, 200));
    QCOMPARE(labels[1].text, std::string("08:30"));
    QCOMPARE(labels[1].points[0], CPoint(70 - 50, 76));
    QCOMPARE(labels[1].state.textColour, MakeRgb(125, 125, 125));
    auto tickAt = [&](int x) {
      for (const platform::DrawRecord& line : Of(dc, Kind::Line))
        if (line.points[0] == CPoint(x, 66) && line.points[1].x == x) return line.points[1].y - 66;
      return -1;
    };
    QCOMPARE(tickAt(0), 5);
    QCOMPARE(tickAt(10), 10);
    QCOMPARE(tickAt(20), 5);
    QCOMPARE(tickAt(70), 8);
    QCOMPARE(tickAt(590), 5);
    QCOMPARE(tickAt(600), -1);
  }

  // Every label shows whole within the pane, those at either end moved in from their ticks; the
  // marker's label goes left of the marker at the pane's right end.
  void labelsStayInsideThePane() {
    Pane p;
    const struct {
      int width;
      CSimTime rulerStart;
    } panes[] = {{600, CSimTime(7, 55, 0)}, {615, CSimTime(7, 55, 0)}, {95, CSimTime(7, 55, 0)}, {600, CSimTime(8, 0, 0)}};
    for (const auto& [width, rulerStart] : panes) {
      const CRect client(0, 0, width, 100);
      p.bar.SetTimes(rulerStart, CSimTime(10, 0, 0), CSimTime(8, 0, 0), CSimTime(8, 35, 0), 5, 10, 60);
      platform::RecordingDrawContext dc;
      dc.SetTextMetrics({16, 13, 3, 8});
      p.bar.DrawTimeLine(dc, client);
      int labelled = 0;
      int previousRight = -1;
      for (const platform::DrawRecord& t : Of(dc, Kind::TextCentred)) {
        const int textWidth = 8 * static_cast<int>(t.text.size());
        const int boxLeft = t.points[0].x, boxRight = t.points[1].x;
        const int textLeft = boxLeft + (boxRight - boxLeft - textWidth) / 2;
        QVERIFY2(textLeft >= 0 && textLeft + textWidth <= width, t.text.c_str());
        QVERIFY2(textLeft > previousRight, t.text.c_str());  // apart from the label before
        previousRight = textLeft + textWidth;
        ++labelled;
      }
      QVERIFY(labelled >= 1);
      for (const platform::DrawRecord& t : Of(dc, Kind::Text)) {
        if (t.state.font.height == 0) continue;  // the horizon's label, inside its box
        QVERIFY2(t.points[0].x >= 0 && t.points[0].x + 8 * static_cast<int>(t.text.size()) <= width, t.text.c_str());
      }
    }
  }

  // The horizon's label fits its red box, in smaller text or a shorter form for a shorter
  // horizon; a box too small for any text has none.
  void horizonLabelFitsItsBox() {
    for (const int horizon : {60, 30, 15, 5}) {
      Pane p;
      p.bar.SetTimes(CSimTime(7, 55, 0), CSimTime(10, 0, 0), CSimTime(8, 0, 0), CSimTime(8, 0, 0), 5, 15, horizon);
      const QImage shot = p.bar.grab().toImage();
      const int redLeft = 40, redRight = 40 + horizon * 2;
      int inside = 0;
      for (int y = 41; y < 61; ++y) {
        for (int x = 0; x < shot.width(); ++x) {
          const QColor c = shot.pixelColor(x, y);
          const bool text = c.red() > 120 && c.green() > 120 && c.blue() > 120;
          if (!text) continue;
          QVERIFY2(x >= redLeft && x < redRight, qPrintable(QStringLiteral("horizon %1, x %2").arg(horizon).arg(x)));
          ++inside;
        }
      }
      if (horizon >= 15) QVERIFY(inside > 0);
    }
  }

  // The defaults: a 20-pixel green box, a 120-pixel red one labelled in 9.4-point text, the
  // marker at the window start.
  void windowBoxesAndMarker() {
    Pane p;
    const platform::RecordingDrawContext dc = p.Draw();
    const std::vector<platform::DrawRecord> boxes = Of(dc, Kind::Rectangle);
    QCOMPARE(boxes.size(), std::size_t{2});
    QCOMPARE(boxes[0].points, (std::vector<CPoint>{{10, 41}, {30, 61}}));
    QCOMPARE(boxes[0].state.brush.colour, MakeRgb(0, 255, 0));
    QCOMPARE(boxes[1].points, (std::vector<CPoint>{{30, 41}, {150, 61}}));
    QCOMPARE(boxes[1].state.brush.colour, MakeRgb(255, 0, 0));
    QCOMPARE(p.bar.WindowLeft(), 10);
    QCOMPARE(p.bar.WindowRight(), 150);
    bool horizonLabel = false;
    for (const platform::DrawRecord& t : Of(dc, Kind::Text)) {
      if (t.text != "[08:10, 09:10]") continue;
      horizonLabel = true;
      QCOMPARE(t.state.font.pointSizeTenths, 94);
      QCOMPARE(t.points[0].x, 90);
      QCOMPARE(t.state.textColour, MakeRgb(255, 255, 255));
    }
    QVERIFY(horizonLabel);
    const std::vector<platform::DrawRecord> marker = Of(dc, Kind::Polygon);
    QCOMPARE(marker.size(), std::size_t{1});
    const int y = 66 - 27;
    const int top = static_cast<int>(y - 28 * std::sqrt(3.0) / 2.0);
    QCOMPARE(marker[0].points, (std::vector<CPoint>{{10, y}, {21, top}, {static_cast<int>(10 - 11.2), top}}));
    bool markerLabel = false;
    for (const platform::DrawRecord& t : Of(dc, Kind::Text)) markerLabel |= t.text == "08:00" && t.points[0] == CPoint(20, y - 20);
    QVERIFY(markerLabel);
  }

  // 15 minutes move window and marker by 30 pixels; once the red box passes the right edge the
  // ruler restarts at the window.
  void advance() {
    Pane p;
    p.bar.Advance(15);
    QCOMPARE(p.bar.WindowLeft(), 40);
    QCOMPARE(p.bar.WindowRight(), 180);
    QCOMPARE(p.bar.MarkerTriangle()[0].x, 40);
    QCOMPARE(p.bar.WindowStart().Format(1), std::string("08:15:00"));
    QCOMPARE(p.bar.MarkerTime().Format(1), std::string("08:15:00"));
    for (int i = 0; i < 14; ++i) p.bar.Advance(15);
    QCOMPARE(p.bar.WindowRight(), 600);
    QCOMPARE(p.bar.RulerStart().Format(1), std::string("07:55:00"));
    p.bar.Advance(15);
    QCOMPARE(p.bar.RulerStart(), p.bar.WindowStart());
    QCOMPARE(p.bar.WindowStart().Format(1), std::string("12:00:00"));
    QCOMPARE(p.bar.WindowLeft(), 0);
    QCOMPARE(p.bar.WindowRight(), 140);
    p.Draw();
    QCOMPARE(p.bar.WindowLeft(), 0);
    QCOMPARE(p.bar.MarkerTriangle()[0].x, 0);
  }

  // Dragging snaps to the nearer tick (a tie to the later one) within the window; the marker is
  // in the window up to its end.
  void dragSnapping() {
    Pane p;
    CProgressBar& bar = p.bar;
    bar.OnLButtonDown(QPoint(300, 90));
    QVERIFY(!bar.IsDragging());
    bar.OnLButtonDown(InMarker(bar));
    QVERIFY(bar.IsDragging());
    bar.OnMouseMove(QPoint(10 + 25, 30));  // 2.5 ticks: the later one
    QCOMPARE(bar.MarkerTriangle()[0].x, 40);
    QCOMPARE(bar.MarkerTicks(), 3);
    QVERIFY(!bar.IsMarkerInWindow());
    bar.OnMouseMove(QPoint(10 + 24, 30));
    QCOMPARE(bar.MarkerTicks(), 2);
    QCOMPARE(bar.MarkerTime().Format(1), std::string("08:10:00"));
    QVERIFY(bar.IsMarkerInWindow());
    bar.OnMouseMove(QPoint(400, 30));  // past the red box: its right edge
    QCOMPARE(bar.MarkerTriangle()[0].x, 150);
    bar.OnLButtonUp(QPoint(-50, 30));  // left of the window: its left edge
    QVERIFY(!bar.IsDragging());
    QCOMPARE(bar.MarkerTicks(), 0);
    QCOMPARE(bar.MarkerTime(), bar.WindowStart());
    QVERIFY(bar.IsMarkerInWindow());
    // Setting the times keeps the flag; the marker is placed from its time again.
    bar.OnLButtonDown(InMarker(bar));
    bar.OnLButtonUp(QPoint(10 + 60, 30));
    QVERIFY(!bar.IsMarkerInWindow());
    bar.SetTimes(CSimTime(7, 55, 0), CSimTime(10, 0, 0), CSimTime(8, 0, 0), CSimTime(8, 5, 0), 5, 10, 60);
    QVERIFY(!bar.IsMarkerInWindow());
    QCOMPARE(bar.MarkerTicks(), 1);
    QCOMPARE(bar.MarkerTriangle()[0].x, -1000);
    p.Draw();
    QCOMPARE(bar.MarkerTriangle()[0].x, 20);
  }

  // Painted, the pane shows its black ground, the yellow axis and the boxes.
  void painting() {
    Pane p;
    const QImage shot = p.bar.grab().toImage();
    QCOMPARE(shot.pixelColor(300, 90), QColor(Qt::black));
    QCOMPARE(shot.pixelColor(300, 66), QColor(200, 200, 0));
    QCOMPARE(shot.pixelColor(20, 50), QColor(0, 255, 0));
    QCOMPARE(shot.pixelColor(147, 59), QColor(255, 0, 0));
  }

  // Before any run the time line shows the run period of the network's dtaParam.dat, not the
  // clock of the day: an hour of ruler either side, the first OD interval as the window.
  void beforeAnyRunTheRunPeriodShows() {
    struct Case {
      const char* name;
      std::vector<std::pair<std::string, std::string>> edits;  // lines of the sample's dtaParam.dat replaced
      CSimTime rulerStart, rulerEnd, windowStart, marker;
    };
    const Case cases[] = {
        {"the sample's 07:00-09:00", {}, CSimTime(6, 0, 0), CSimTime(10, 0, 0), CSimTime(7, 0, 0), CSimTime(7, 15, 0)},
        {"08:30-10:00 in 10 minutes",
         {{"StartSimulation = 07:00:00", "StartSimulation = 08:30:00"},
          {"StopSimulation = 09:00:00", "StopSimulation = 10:00:00"},
          {"OdInterval = 15", "OdInterval = 10"}},
         CSimTime(7, 30, 0), CSimTime(11, 0, 0), CSimTime(8, 30, 0), CSimTime(8, 40, 0)},
    };
    for (const Case& c : cases) {
      task_test::ScratchSample sample;
      std::string params = test_files::ReadBytes(sample.File("dtaParam.dat"));
      for (const auto& [line, by] : c.edits) {
        const std::size_t at = params.find(line);
        QVERIFY2(at != std::string::npos, line.c_str());
        params.replace(at, line.size(), by);
      }
      test_files::WriteBytes(sample.File("dtaParam.dat"), params);
      auto frame = task_test::OpenSample(sample);
      const CProgressBar& line = frame->TimeLine();
      QVERIFY2(line.RulerStart() == c.rulerStart, c.name);
      QVERIFY2(line.RulerEnd() == c.rulerEnd, c.name);
      QVERIFY2(line.WindowStart() == c.windowStart, c.name);
      QVERIFY2(line.MarkerTime() == c.marker, c.name);
    }
  }
};

class TabCtrlTest : public QObject {
  Q_OBJECT
 private slots:
  void pages() {
    CCoolTabCtrl tabs;
    tabs.resize(200, 260);
    tabs.show();
    (void)QTest::qWaitForWindowExposed(&tabs);
    QCOMPARE(tabs.GetActivePage(), -1);
    (void)tabs.grab();  // without pages only the frame is painted
    QLabel* first = nullptr;
    QVERIFY(tabs.AddPage([&](QWidget* parent) { return first = new QLabel(QStringLiteral("1"), parent); },
                         QStringLiteral("网络特性")));
    QVERIFY(!tabs.AddPage([](QWidget*) { return nullptr; }, QStringLiteral("x")));
    QVERIFY(!first->isVisible());
    tabs.ActivateFirstPage();
    QVERIFY(first->isVisible());
    QCOMPARE(first->geometry(), QRect(4, 4, 192, 231));
    // A page added after activation stays hidden until it is activated.
    auto* second = new QLabel(QStringLiteral("2"));
    tabs.AddPageWindow(second, QStringLiteral("其他"), {}, true);
    QVERIFY(!second->isVisible());
    QCOMPARE(tabs.GetActivePage(), 0);
    // Activating the active page again changes nothing.
    int shows = 0;
    struct Counter : QObject {
      int* count;
      explicit Counter(int* c) : count(c) {}
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Show || e->type() == QEvent::Hide) ++*count;
        return false;
      }
    } counter(&shows);
    first->installEventFilter(&counter);
    tabs.SetActivePage(0);
    QCOMPARE(shows, 0);
    // Tabs follow one another from 6 units in, each its title's width plus 9.
    const QFontMetrics metrics(tabs.TitleFont());
    const QRect tab0 = tabs.Pages()[0].tab;
    QCOMPARE(tab0.left(), 6);
    QCOMPARE(tab0.width(), metrics.horizontalAdvance(QStringLiteral("网络特性")) + 9);
    QCOMPARE(tab0.bottom(), 258);
    QCOMPARE(tabs.Pages()[1].tab.left(), tab0.left() + tab0.width());
    // A click on a tab activates its page.
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.Pages()[1].tab.center());
    QCOMPARE(tabs.GetActivePage(), 1);
    QVERIFY(second->isVisible());
    QVERIFY(!first->isVisible());
  }

  // Titles that do not fit lose two bytes at a time (a Chinese character or two Latin ones), and
  // two more for the "..." they then end in.
  void titleFitting() {
    auto bytes = [](const QString& s) {
      int n = 0;
      for (QChar c : s) n += c.unicode() < 0x80 ? 6 : 12;
      return n;
    };
    QCOMPARE(CCoolTabCtrl::FitTitle(QStringLiteral("网络特性"), 48, bytes), QStringLiteral("网络特性"));
    QCOMPARE(CCoolTabCtrl::FitTitle(QStringLiteral("网络特性"), 30, bytes), QStringLiteral("网..."));
    QCOMPARE(CCoolTabCtrl::FitTitle(QStringLiteral("abcdefgh"), 42, bytes), QStringLiteral("abcd..."));
    QCOMPARE(CCoolTabCtrl::FitTitle(QStringLiteral("网络特性"), 0, bytes), QStringLiteral("..."));
  }
};

CORVANE_APP_TEST(TimeLineTest);
CORVANE_APP_TEST(TabCtrlTest);
#include "test_timeline.moc"
