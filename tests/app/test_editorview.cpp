#include <QFileInfo>
#include <QPrinter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <string>
#include <vector>

#include "app/EditorDoc.h"
#include "app/EditorView.h"
#include "app/NetworkView.h"
#include "app/ZKTDoc.h"
#include "platform/RecordingDrawContext.h"
#include "platform/TextCodec.h"
#include "tests/app/AppTestRegistry.h"
#include "tests/app/ViewTestSupport.h"
#include "tests/support/NetworkBuilding.h"

namespace {

using Code = CEditorView::ScrollCode;
using Info = CEditorView::ScrollInfo;

// Lines and texts of a recorded picture.
std::vector<platform::DrawRecord> Of(const platform::RecordingDrawContext& dc, platform::DrawRecord::Kind kind) {
  std::vector<platform::DrawRecord> out;
  for (const platform::DrawRecord& r : dc.Records())
    if (r.kind == kind) out.push_back(r);
  return out;
}

}  // namespace

class EditorViewTest : public QObject {
  Q_OBJECT
 private slots:
  // Logical (0, 0) is the middle of the client area and shows the centre; y runs up.
  void mapping() {
    ShownView v(400, 300);
    CZKTView& view = *v.view;
    view.Scale = 2.0;
    view.m_ptCentre = {1000.0, 500.0};
    QCOMPARE(view.ClientRectLogical(), CRect(-200, 150, 200, -150));
    QCOMPARE(view.DeviceToLogical(QPoint(200, 150)), CPoint(0, 0));
    QCOMPARE(view.DeviceToLogical(QPoint(0, 0)), CPoint(-200, 150));
    QCOMPARE(view.LogicalToWorld({10, -20}), (CDoublePoint{1020.0, 460.0}));
    QCOMPARE(view.WorldToLogical({1021.0, 459.0}), CPoint(11, -20));  // floor(x / 2 + 0.5)
    QCOMPARE(view.LengthToPixels(-3.0), -1);
    QCOMPARE(view.LengthToPixels(1e300), 1000000000);  // saturated, not undefined
    // Snapping rounds to the document's step only while it is on.
    v.doc->m_dSnapGranularity = 10.0;
    QCOMPARE(view.SnapToGrid({14.9, -15.0}), (CDoublePoint{14.9, -15.0}));
    view.SetSnap(true);
    QCOMPARE(view.SnapToGrid({14.9, -15.0}), (CDoublePoint{10.0, -10.0}));
  }

  void scrollDeltas() {
    struct Row {
      Code code;
      Info bar;
      int track;
      int delta;
    };
    const Row rows[] = {
        {CEditorView::kPageDown, {0, 1999, 500, 0}, 0, 400},      // a page of 500 scrolls 400
        {CEditorView::kPageDown, {0, 1999, 500, 1400}, 0, 100},   // but not past the last position
        {CEditorView::kPageUp, {0, 1999, 500, 1000}, 0, -400},
        {CEditorView::kPageUp, {0, 1999, 500, 100}, 0, -100},     // nor before the first
        {CEditorView::kLineDown, {0, 1999, 500, 0}, 0, 50},       // a line is a tenth of a page
        {CEditorView::kLineUp, {0, 1999, 500, 0}, 0, -50},
        {CEditorView::kLineDown, {0, 99, 4, 0}, 0, 0},
        {CEditorView::kThumbTrack, {0, 1999, 500, 200}, 700, 500},
        {CEditorView::kTop, {0, 1999, 500, 300}, 0, -300},
        {CEditorView::kBottom, {0, 1999, 500, 300}, 0, 1200},
        {CEditorView::kThumbPosition, {0, 1999, 500, 300}, 700, 0},
        {CEditorView::kEndScroll, {0, 1999, 500, 300}, 700, 0},
    };
    for (const Row& r : rows) QCOMPARE(CEditorView::GetScrollDelta(r.code, r.bar, r.track), r.delta);
  }

  // The bars cover the extent (widened by three node radii) and what is in view; scrolling
  // moves the centre by the bar's delta, the vertical bar counting from the top.
  void scrollBars() {
    ShownView v(400, 300);
    CZKTView& view = *v.view;
    SingletonPtr<UserDefinedSettings> settings;
    test_net::NewNode(v.doc->Network(), 0.0, 0.0);
    test_net::NewNode(v.doc->Network(), 1000.0, 600.0);
    v.doc->Network().ComputeNetworkExtents();
    view.Scale = 1.0;
    view.m_ptCentre = {500.0, 300.0};
    view.OnUpdate();
    QCOMPARE(view.HorzScrollInfo(), (Info{0, 1017, 400, 309}));
    QCOMPARE(view.VertScrollInfo(), (Info{0, 617, 300, 159}));
    QVERIFY(view.horizontalScrollBar()->isEnabled());
    QCOMPARE(view.horizontalScrollBar()->value(), 309);
    QCOMPARE(view.horizontalScrollBar()->maximum(), 1017 - 400 + 1);

    view.OnHScroll(CEditorView::kPageDown);  // 320 would pass the end: 309 to the last position
    QCOMPARE(view.m_ptCentre.x, 809.0);
    QCOMPARE(view.HorzScrollInfo().position, 618);
    view.OnVScroll(CEditorView::kLineDown);  // 30 down: the centre goes south
    QCOMPARE(view.m_ptCentre.y, 270.0);
    // The bar itself drives the same arithmetic.
    view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
    QCOMPARE(view.m_ptCentre.y, 270.0 + 189.0);  // up to the top: position 189 back to 0
    QCOMPARE(view.verticalScrollBar()->value(), 0);
    // Keys scroll as the bars do.
    QTest::keyClick(&view, Qt::Key_Home);
    QCOMPARE(view.HorzScrollInfo().position, 0);
    QTest::keyClick(&view, Qt::Key_Right);
    QCOMPARE(view.HorzScrollInfo().position, 40);

    // Everything in view: the bars stay but are disabled.
    view.Scale = 10.0;
    view.m_ptCentre = {500.0, 300.0};
    view.OnUpdate();
    QVERIFY(!view.horizontalScrollBar()->isEnabled());
    QVERIFY(view.horizontalScrollBar()->isVisible());
  }

  // Scale 1 with the network view's 10 m base step and 50 grid pixels: a 100 m grid, labels
  // without decimals, the line at 0 of level 0.
  void grid() {
    ShownView v(400, 300);
    CZKTView& view = *v.view;
    view.Scale = 1.0;
    view.m_ptCentre = {0.0, 0.0};
    view.SetGridShown(true);
    QCOMPARE(view.GridStep(), 100.0);
    platform::RecordingDrawContext dc;
    view.CEditorView::OnDraw(dc);
    std::vector<int> rows, columns;
    for (const platform::DrawRecord& line : Of(dc, platform::DrawRecord::Kind::Line)) {
      QCOMPARE(line.state.rasterOp, platform::RasterOp::XorPen);
      if (line.points[0].y == line.points[1].y) rows.push_back(line.points[0].y);
      else columns.push_back(line.points[0].x);
      if (line.points[0].y == 0 && line.points[1].y == 0)
        QCOMPARE(line.state.pen.colour, v.doc->GetBackgroundColor() ^ MakeRgb(144, 112, 57));
    }
    QCOMPARE(rows, (std::vector<int>{-100, 0, 100}));
    QCOMPARE(columns, (std::vector<int>{-100, 0, 100}));
    std::vector<std::string> labels;
    for (const platform::DrawRecord& t : Of(dc, platform::DrawRecord::Kind::Text)) labels.push_back(t.text);
    QCOMPARE(labels, (std::vector<std::string>{"-100", "0", "100", "-100", "0", "100", "200"}));
    QCOMPARE(view.PaneText(CEditorView::kGridPane), QStringLiteral("网格: 100 m"));
    QCOMPARE(view.PaneText(CEditorView::kWidthPane), QStringLiteral("宽度: 400 m"));
    QCOMPARE(view.GetGridLevel(0.0), 0);
    QCOMPARE(view.GetGridLevel(0.5), 1);
    QCOMPARE(view.GetGridLevel(5.0), 2);
    QCOMPARE(view.GetGridLevel(10.0), 3);
    QCOMPARE(view.GetGridLevel(100.0), 4);
    // The base step is the finest grid; a label at zero never shows a minus sign.
    view.Scale = 0.05;
    QCOMPARE(view.GridStep(), 10.0);
    view.Scale = 0.0125;
    QCOMPARE(view.GridStep(), 10.0);
    QCOMPARE(CEditorView::RulerLabel(-0.0, 0), std::string("0"));
    QCOMPARE(CEditorView::RulerLabel(-0.3, 0), std::string("0"));
    QCOMPARE(CEditorView::RulerLabel(-0.004, 2), std::string("0.00"));
    QCOMPARE(CEditorView::RulerLabel(-0.5, 1), std::string("-0.5"));
    QCOMPARE(CEditorView::RulerLabel(250.0, 0), std::string("250"));
    // Hidden, the grid pane is empty.
    view.SetGridShown(false);
    view.OnUpdate();
    QVERIFY(view.PaneText(CEditorView::kGridPane).isEmpty());
  }

  void zoomLimits() {
    ShownView v(400, 300);
    CZKTView& view = *v.view;
    view.Scale = 0.02;
    view.SetToolMode(CEditorView::kZoomIn);
    view.ZoomIn();
    QCOMPARE(view.Scale, 0.0125);
    QCOMPARE(view.GetToolMode(), int(CEditorView::kSelect));
    QVERIFY(!view.CanZoomIn());
    view.Scale = 60000.0;
    view.SetToolMode(CEditorView::kZoomOut);
    view.ZoomOut();
    QCOMPARE(view.Scale, 100000.0);
    QCOMPARE(view.GetToolMode(), int(CEditorView::kSelect));
    QVERIFY(!view.CanZoomOut());
  }

  // Ctrl and the wheel away from the user centre on the mouse point and divide the scale by 1.1;
  // without Ctrl the centre stays.
  void wheel() {
    ShownView v(400, 300);
    CZKTView& view = *v.view;
    view.Scale = 2.0;
    view.m_ptCentre = {0.0, 0.0};
    Wheel(v.Client(), QPoint(300, 50), 120, Qt::ControlModifier);
    QCOMPARE(view.m_ptCentre, (CDoublePoint{200.0, 200.0}));
    QCOMPARE(view.Scale, 2.0 * 0.9090909090909091);
    Wheel(v.Client(), QPoint(10, 10), -120, Qt::NoModifier);
    QCOMPARE(view.m_ptCentre, (CDoublePoint{200.0, 200.0}));
    QVERIFY(std::fabs(view.Scale - 2.0) < 1e-12);
    // A finer wheel zooms once per notch's worth of turning.
    Wheel(v.Client(), QPoint(10, 10), 60, Qt::NoModifier);
    QVERIFY(std::fabs(view.Scale - 2.0) < 1e-12);
    Wheel(v.Client(), QPoint(10, 10), 60, Qt::NoModifier);
    QVERIFY(std::fabs(view.Scale - 2.0 * 0.9090909090909091) < 1e-12);
  }

  // The zoom-in tool: a click halves the scale around the point, a drag fits its rectangle.
  void zoomInTool() {
    ShownView v(400, 300);
    CZKTView& view = *v.view;
    view.Scale = 1.0;
    view.m_ptCentre = {0.0, 0.0};
    view.OnZoomInTool();
    QCOMPARE(view.GetToolMode(), int(CEditorView::kZoomIn));
    SendMouse(v.Client(), QEvent::MouseButtonPress, QPoint(300, 50), Qt::LeftButton);
    SendMouse(v.Client(), QEvent::MouseButtonRelease, QPoint(303, 52), Qt::LeftButton);
    QCOMPARE(view.Scale, 0.5);
    QCOMPARE(view.m_ptCentre, (CDoublePoint{103.0, 98.0}));
    // A drag of 200 x 75 pixels at scale 0.5 (100 x 37.5 m) fills the 400 x 300 window.
    view.m_ptCentre = {0.0, 0.0};
    SendMouse(v.Client(), QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton);
    SendMouse(v.Client(), QEvent::MouseMove, QPoint(200, 150), Qt::NoButton);
    SendMouse(v.Client(), QEvent::MouseMove, QPoint(300, 175), Qt::NoButton);
    SendMouse(v.Client(), QEvent::MouseButtonRelease, QPoint(300, 175), Qt::LeftButton);
    QCOMPARE(view.Scale, 0.25);
    QCOMPARE(view.m_ptCentre, (CDoublePoint{0.0, 6.25}));
    QVERIFY(!view.IsButtonDown());
    // The zoom-out tool doubles around the point; the pan tool centres on it.
    view.OnZoomOutTool();
    Click(v.Client(), QPoint(200, 150));
    QCOMPARE(view.Scale, 0.5);
    view.OnPan();
    QCOMPARE(view.GetToolMode(), int(CEditorView::kPan));
    Click(v.Client(), QPoint(210, 140));
    QCOMPARE(view.m_ptCentre, (CDoublePoint{5.0, 11.25}));
    view.OnPan();
    QCOMPARE(view.GetToolMode(), int(CEditorView::kSelect));
    // The right button leaves a tool.
    view.OnZoomOutTool();
    Click(v.Client(), QPoint(10, 10), Qt::RightButton);
    QCOMPARE(view.GetToolMode(), int(CEditorView::kSelect));
  }

  // A first click, a second click 3 m away, then 4 m further: "长度: 7.00m"; a double click ends.
  void measure() {
    ShownView v(400, 300);
    CZKTView& view = *v.view;
    view.Scale = 1.0;
    view.m_ptCentre = {0.0, 0.0};
    view.OnMeasure();
    QCOMPARE(view.GetToolMode(), int(CEditorView::kMeasure));
    Click(v.Client(), QPoint(100, 100));
    QVERIFY(!view.IsMeasurementIdle());
    Move(v.Client(), QPoint(103, 100));
    QCOMPARE(view.PaneText(CEditorView::kMessagePane), QStringLiteral("长度: 3.00m"));
    Click(v.Client(), QPoint(103, 100));
    QCOMPARE(view.m_fMeasured, 3.0f);
    Move(v.Client(), QPoint(103, 104));
    QCOMPARE(view.PaneText(CEditorView::kMessagePane), QStringLiteral("长度: 7.00m"));
    QCOMPARE(view.PaneText(CEditorView::kLocationPane), QStringLiteral("X: -97, Y: 46"));
    // The finished leg and the running line show over the picture.
    QVERIFY(view.RenderVisible() != view.BackBuffer());
    SendMouse(v.Client(), QEvent::MouseButtonDblClick, QPoint(103, 104), Qt::LeftButton);
    SendMouse(v.Client(), QEvent::MouseButtonRelease, QPoint(103, 104), Qt::LeftButton);
    QVERIFY(view.IsMeasurementIdle());
    QCOMPARE(view.RenderVisible(), view.BackBuffer());
    Move(v.Client(), QPoint(150, 100));
    QVERIFY(view.PaneText(CEditorView::kMessagePane).isEmpty());
  }

  // Fitting: an extent of zero size gets scale 1; a network wider than 100000 units per pixel
  // keeps its fitted scale until a wheel zoom-out brings it to the limit.
  void fitting() {
    ShownView v(400, 300);
    CZKTView& view = *v.view;
    SingletonPtr<UserDefinedSettings> settings;
    view.ZoomToWholeNetwork();
    QCOMPARE(view.Scale, 1.0);
    test_net::NewNode(v.doc->Network(), 120.0, 80.0);
    v.doc->Network().ComputeNetworkExtents();
    view.ZoomToWholeNetwork();
    QCOMPARE(view.Scale, 1.0);
    QCOMPARE(view.m_ptCentre, (CDoublePoint{120.0, 80.0}));
    // 1000 x 600 m in 400 x 300 pixels, less six node radii: 1000 / 382 m per pixel.
    test_net::NewNode(v.doc->Network(), 1120.0, 680.0);
    v.doc->Network().ComputeNetworkExtents();
    view.ZoomToWholeNetwork();
    QCOMPARE(view.Scale, 1000.0 / 382.0);
    QCOMPARE(view.m_ptCentre, (CDoublePoint{620.0, 380.0}));
    test_net::NewNode(v.doc->Network(), 5.0e7, 0.0);
    v.doc->Network().ComputeNetworkExtents();
    view.ZoomToWholeNetwork();
    QVERIFY(view.Scale > 100000.0);
    Wheel(v.Client(), QPoint(10, 10), -120, Qt::NoModifier);
    QCOMPARE(view.Scale, 100000.0);
  }

  // Until the user zooms or moves the view, a new window size keeps the whole network fitted.
  void fitFollowsTheWindowUntilTheUserMovesTheView() {
    ShownView v(400, 300);
    CZKTView& view = *v.view;
    SingletonPtr<UserDefinedSettings> settings;
    test_net::NewNode(v.doc->Network(), 0.0, 0.0);
    test_net::NewNode(v.doc->Network(), 4000.0, 3000.0);
    v.doc->Network().ComputeNetworkExtents();
    view.OnInitialUpdate();
    const double fitted = view.Scale;
    const QSize extra = view.size() - view.viewport()->size();
    view.resize(QSize(800, 600) + extra);
    QCoreApplication::processEvents();
    QVERIFY(view.Scale < fitted);
    const double refitted = view.Scale;
    Wheel(v.Client(), QPoint(10, 10), 120, Qt::NoModifier);
    view.resize(QSize(500, 400) + extra);
    QCoreApplication::processEvents();
    QCOMPARE(view.Scale, refitted * 0.9090909090909091);
  }

  // A printout fits the whole network to the page; the screen keeps its scale and centre.
  void printing() {
    ShownView v(400, 300);
    CZKTView& view = *v.view;
    SingletonPtr<UserDefinedSettings> settings;
    test_net::NewNode(v.doc->Network(), 0.0, 0.0);
    test_net::NewNode(v.doc->Network(), 1000.0, 600.0);
    v.doc->Network().ComputeNetworkExtents();
    view.Scale = 0.5;
    view.m_ptCentre = {12.0, 34.0};
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("network.pdf")));
    view.Print(printer);
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("network.pdf"))).size() > 0);
    QCOMPARE(view.Scale, 0.5);
    QCOMPARE(view.m_ptCentre, (CDoublePoint{12.0, 34.0}));
    QVERIFY(!view.IsPrinting());
  }

  // The labels and the path markers at the network's ends print whole: the fit leaves a margin
  // free of them, while the drawing still fills most of the page.
  void printingKeepsLabelsAndMarkersOnThePage() {
    ShownView v(400, 300);
    CZKTView& view = *v.view;
    SingletonPtr<UserDefinedSettings> settings;
    CTrafficNetwork& net = v.doc->Network();
    CNode* west = test_net::NewNode(net, 0.0, 0.0, platform::Utf8ToGbk("西"));
    CNode* east = test_net::NewNode(net, 3000.0, 0.0, platform::Utf8ToGbk("京沪高速东"));
    test_net::NewSegment(net, test_net::NewLink(net, west, east), {20.0, 0.0}, {2980.0, 0.0});
    net.ComputeNetworkExtents();
    view.Layers.ShowRoadNames = 1;
    v.doc->PathOrigin = west->id;
    v.doc->PathDestination = east->id;
    view.Layers.PathDisplay = 1;

    struct Page {
      const char* what;
      QSize size;  // 0.01 inch at 100 dots per inch
    };
    const Page pages[] = {{"portrait", {827, 1169}}, {"landscape", {1169, 827}}, {"small", {300, 200}}};
    for (const Page& p : pages) {
      QImage page(p.size, QImage::Format_RGB32);
      page.setDotsPerMeterX(3937);
      page.setDotsPerMeterY(3937);
      page.fill(Qt::white);
      view.Print(page);
      QRect drawn;
      for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
          if (page.pixel(x, y) != qRgb(255, 255, 255)) drawn |= QRect(x, y, 1, 1);
      // Nothing reaches the page's edges, so nothing was cut there.
      const QRect inner = page.rect().adjusted(5, 5, -5, -5);
      QVERIFY2(inner.contains(drawn), p.what);
      QVERIFY2(drawn.width() > page.width() / 2, p.what);
    }
  }

  // The traffic-state chart of a printout belongs to the page: the title bar across its top, the
  // legend at its bottom left, its labels in black on the white paper.
  void printedChartStandsOnThePage() {
    ShownView v(400, 300);
    CZKTView& view = *v.view;
    SingletonPtr<UserDefinedSettings> settings;
    CTrafficNetwork& net = v.doc->Network();
    test_net::NewSegment(net, test_net::NewLink(net, test_net::NewNode(net, 0.0, 0.0), test_net::NewNode(net, 3000.0, 0.0)),
                         {20.0, 0.0}, {2980.0, 0.0});
    net.ComputeNetworkExtents();
    view.Layers.AnimationQuantity = 2;  // speeds: the title bar and the speed legend
    QImage page(QSize(827, 1169), QImage::Format_RGB32);
    page.setDotsPerMeterX(3937);
    page.setDotsPerMeterY(3937);
    page.fill(Qt::white);
    view.Print(page);
    const auto where = [&page](QRgb colour) {
      QRect found;
      for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
          if (page.pixel(x, y) == colour) found |= QRect(x, y, 1, 1);
      return found;
    };
    const QRect title = where(qRgb(132, 130, 255));
    QVERIFY(!title.isEmpty());
    QCOMPARE(title.top(), 0);
    QVERIFY(title.width() >= page.width() - 1);  // the page in whole logical units
    const QRect slowest = where(qRgb(255, 65, 0));  // the legend's first box
    QVERIFY(!slowest.isEmpty());
    QVERIFY2(slowest.left() > 0 && slowest.right() < page.width() / 4, qPrintable(QString::number(slowest.left())));
    QVERIFY2(slowest.top() > page.height() * 9 / 10 && slowest.bottom() < page.height(),
             qPrintable(QString::number(slowest.top())));
    // The labels beside the legend's boxes are no yellow (the second box is).
    const auto inABox = [&slowest](int x, int y) {
      if (y < slowest.top() || y > slowest.bottom()) return false;
      const int offset = x - slowest.left();
      return offset >= 0 && offset % 52 <= slowest.width();
    };
    for (int y = slowest.top() - 20; y <= std::min(page.height() - 1, slowest.bottom() + 20); ++y)
      for (int x = 0; x < page.width() / 2; ++x)
        QVERIFY2(page.pixel(x, y) != qRgb(255, 255, 0) || inABox(x, y), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
  }

  void statusPanes() {
    QCOMPARE(CEditorView::FormatNumber(1234.5), std::string("1234.5"));
    QCOMPARE(CEditorView::FormatNumber(1004160.0), std::string("1.00416e+06"));
    ShownView v(400, 300);
    CZKTView& view = *v.view;
    view.Scale = 1.0;
    view.m_ptCentre = {1000.4, -20.6};
    QSignalSpy spy(&view, &CEditorView::statusPaneChanged);
    Move(v.Client(), QPoint(200, 150));
    QCOMPARE(view.PaneText(CEditorView::kLocationPane), QStringLiteral("X: 1000, Y: -21"));
    QVERIFY(!spy.isEmpty());
    QCOMPARE(view.MousePoint, (CDoublePoint{1000.4, -20.6}));
  }
};

class EditorDocTest : public QObject {
  Q_OBJECT
 private slots:
  void titleMark() {
    CZKTDoc doc;
    QString shown;
    doc.titleChanged = [&](const QString& t) { shown = t; };
    doc.SetTitle(QStringLiteral("a"));
    doc.MarkModified(true);
    doc.MarkModified(true);
    QCOMPARE(doc.GetTitle(), QStringLiteral("a *"));
    QCOMPARE(shown, QStringLiteral("a *"));
    QVERIFY(doc.IsModified());
    doc.SetTitle(QStringLiteral("a * *"));
    doc.MarkModified(false);
    QCOMPARE(doc.GetTitle(), QStringLiteral("a"));
    QVERIFY(!doc.IsModified());
  }

  void saveAsName() {
    struct Row {
      std::string path;
      QString title;
      bool replace;
      std::string proposed;
    };
    const Row rows[] = {{"", QStringLiteral("my net;b.dat"), true, "my"},
                        {"", QStringLiteral("net.old.dat"), true, "net.old"},
                        {"", QStringLiteral("a#b"), true, "a"},
                        {"", QStringLiteral("plain"), false, ""},
                        {"/data/city.dat", QStringLiteral("x"), true, "/data/city"}};
    for (const Row& r : rows) QCOMPARE(CEditorDoc::ProposedSaveName(r.path, r.title, r.replace), r.proposed);
  }

  // An explicit path saves without a dialog; the dialog's cancel saves nothing; a failed write
  // keeps the flag and the mark.
  void doSave() {
    class Doc : public CZKTDoc {
     public:
      bool WriteDocumentFile(const std::string& path) override {
        written.push_back(path);
        return !fail;
      }
      std::vector<std::string> written;
      bool fail = false;
    } doc;
    int asked = 0;
    std::optional<std::string> answer;
    CEditorDoc::SaveAsRequest asking;
    doc.saveAsPrompt = [&](const CEditorDoc::SaveAsRequest& request) {
      ++asked;
      asking = request;
      return answer;
    };
    doc.SetTitle(QStringLiteral("ring.dat"));
    doc.MarkModified(true);
    QVERIFY(doc.DoSave("/tmp/x.dat", true));
    QCOMPARE(asked, 0);
    QCOMPARE(doc.GetPathName(), std::string("/tmp/x.dat"));
    QVERIFY(!doc.IsModified());
    QCOMPARE(doc.GetTitle(), QStringLiteral("ring.dat"));

    doc.SetPathName({});
    doc.MarkModified(true);
    QVERIFY(!doc.DoSave({}, true));
    QCOMPARE(asked, 1);
    QCOMPARE(asking.initialName, std::string("ring"));
    QCOMPARE(asking.filter, std::string("All Files (*.*)|*.*||"));
    QVERIFY(doc.IsModified());
    answer = "/tmp/y.dat";
    doc.fail = true;
    QVERIFY(!doc.DoSave({}, true));
    QVERIFY(doc.IsModified());
    QCOMPARE(doc.GetTitle(), QStringLiteral("ring.dat *"));
    doc.fail = false;
    QVERIFY(doc.DoSave({}, true));
    QCOMPARE(doc.written.back(), std::string("/tmp/y.dat"));
    QCOMPARE(doc.GetPathName(), std::string("/tmp/y.dat"));
    QVERIFY(!doc.IsModified());
  }

  void qtFilters() {
    QCOMPARE(CEditorDoc::QtFilter("All Files (*.*)|*.*||"), QStringLiteral("All Files (*)"));
    QCOMPARE(CEditorDoc::QtFilter("Corvane格式路网文件(*.dat;*.txt)|*.dat;*.txt|所有文件(*.*)|*.*||"),
             QStringLiteral("Corvane格式路网文件 (*.dat *.txt);;所有文件 (*)"));
  }
};

CORVANE_APP_TEST(EditorViewTest);
CORVANE_APP_TEST(EditorDocTest);
#include "test_editorview.moc"
