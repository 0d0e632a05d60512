// The view's picture drawn with only the primitives that can change it is the picture drawn with
// every primitive, pixel for pixel: the sample network and a grid, seen whole, halfway and close
// up, before and after edits; and the direct path's stamped wide lines are the painter's.

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/BitmapRegistry.h"
#include "app/NetworkDrawing.h"
#include "app/QtDrawContext.h"
#include "app/ZKTDoc.h"
#include "network/ControlDevice.h"
#include "network/SignalController.h"
#include "network/TrafficNetwork.h"
#include "network/draw/NetworkDrawState.h"
#include "platform/RecordingDrawContext.h"
#include "tests/app/AppTestRegistry.h"
#include "tests/support/NetworkBuilding.h"
#include "tests/support/ScopedUserSettings.h"

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 300;

// A grid of n x n nodes `spacing` metres apart joined both ways, each link one straight segment
// set back from the nodes, or two (some apart, so that their joints draw), or a straight segment
// and an arc; with signal controllers, toll marks and control devices.
void BuildGrid(CTrafficNetwork& net, int n, double spacing) {
  std::mt19937 random(11);
  std::vector<CNode*> grid;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) grid.push_back(test_net::NewNode(net, i * spacing, j * spacing));
  }
  const auto segment = [&](CLink* link, CDoublePoint a, CDoublePoint b) {
    test_net::NewStraightSegment(net, link, a, b, static_cast<int>(random() % 6));
  };
  const auto join = [&](CNode* up, CNode* down) {
    CLink* stored = test_net::NewLink(net, up, down);
    const double dx = (down->x - up->x) / spacing, dy = (down->y - up->y) / spacing;
    const CDoublePoint start{up->x + dx * 20.0, up->y + dy * 20.0};
    const CDoublePoint end{down->x - dx * 20.0, down->y - dy * 20.0};
    const int kind = static_cast<int>(random() % 5);
    if (kind < 2) {
      segment(stored, start, end);
    } else if (kind == 3) {
      // A straight segment then an arc bulging a little to the side.
      const CDoublePoint middle{(start.x + end.x) / 2, (start.y + end.y) / 2};
      segment(stored, start, middle);
      const CDoublePoint quarter{(middle.x + end.x) / 2 - dy * 12.0, (middle.y + end.y) / 2 + dx * 12.0};
      const int id = net.FirstFreeSegmentId();
      net.MarkSegmentId(id);
      net.CreateArcSegment(stored, id, middle.x, middle.y, quarter.x, quarter.y, end.x, end.y, true, 1, 0x808080);
    } else {
      // Two segments; every other one of these leaves a gap of a few metres between them.
      const double gap = random() % 2 == 0 ? 3.0 + random() % 40 : 0.0;
      const CDoublePoint middle{(start.x + end.x) / 2, (start.y + end.y) / 2};
      segment(stored, start, middle);
      segment(stored, {middle.x + dx * gap, middle.y + dy * gap}, end);
    }
  };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      CNode* here = grid[static_cast<std::size_t>(i * n + j)];
      if (i + 1 < n) {
        join(here, grid[static_cast<std::size_t>((i + 1) * n + j)]);
        join(grid[static_cast<std::size_t>((i + 1) * n + j)], here);
      }
      if (j + 1 < n) {
        join(here, grid[static_cast<std::size_t>(i * n + j + 1)]);
        join(grid[static_cast<std::size_t>(i * n + j + 1)], here);
      }
    }
  }
  test_net::UpdateLinks(net);
  int k = 0;
  for (CNode& node : test_net::Writable(net.Nodes())) {
    if (k++ % 7 != 0) continue;
    CSignalController c;
    c.id = net.FirstFreeSignalControllerId();
    net.MarkSignalControllerId(c.id);
    c.SetNode(&node);
    net.AddSignalController(c);
    node.signalControllerId = c.id;
    node.controlType = CNode::kFixedTimeSignal;
  }
  k = 0;
  for (CSegment& s : test_net::Writable(net.Segments())) {
    if (k % 13 == 0) {
      CControlDevice device;
      device.id = net.FirstFreeControlDeviceId();
      net.MarkControlDeviceId(device.id);
      device.segment = &s;
      device.position = 0.5;
      device.type = (k / 13) % 4;
      net.AddControlDevice(device);
      s.devices.push_back(&test_net::Writable(net.ControlDevices().back()));
    }
    if (k % 9 == 0) s.hasToll = 1;
    ++k;
  }
  net.ComputeNetworkExtents();
}

// Small bitmaps for every resource the network draws, so that marks and signals show.
CBitmapRegistry& Bitmaps() {
  static CBitmapRegistry registry = [] {
    CBitmapRegistry r;
    const int ids[] = {183, 184, 188, 210, 228};
    const QColor colours[] = {Qt::yellow, Qt::green, Qt::magenta, Qt::cyan, Qt::red};
    for (int i = 0; i < 5; ++i) {
      QImage image(i == 1 || i == 4 ? 7 : 23, i == 1 || i == 4 ? 10 : 12, QImage::Format_RGB32);
      image.fill(colours[i]);
      r.Register(ids[i], image);
    }
    return r;
  }();
  return registry;
}

QImage Render(CTrafficNetwork& net, const CNetworkLayers& layers, CNetworkFrame frame, bool visibleOnly,
             CNetworkDrawState* state = nullptr) {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  image.fill(Qt::black);
  QtDrawResources resources(&Bitmaps());
  {
    QPainter painter(&image);
    QtDrawContext dc(painter, CDeviceMapping{kWidth / 2, kHeight / 2, true}, resources);
    frame.visiblePrimitivesOnly = visibleOnly;
    CNetworkDrawing::DrawNetwork(dc, net, layers, frame, state);
  }
  return image;
}

// Every layer the view draws without a DTA set.
CNetworkLayers AllLayers(CNetworkLayers layers) {
  layers.ShowNodes = layers.ShowLinks = layers.ShowSensors = layers.ShowVMS = layers.ShowTurnProhibits = 1;
  layers.ShowLaneConnect = layers.ShowZones = 1;
  return layers;
}

// The box of the nodes (the network's extents take in segment outlines, whose arcs can reach
// far away).
CDoubleRect NodeExtents(const CTrafficNetwork& net) {
  CDoubleRect e{net.Nodes().front().x, net.Nodes().front().y, net.Nodes().front().x, net.Nodes().front().y};
  for (const CNode& n : net.Nodes()) {
    e.left = std::min(e.left, n.x);
    e.right = std::max(e.right, n.x);
    e.top = std::max(e.top, n.y);
    e.bottom = std::min(e.bottom, n.y);
  }
  return e;
}

// Where the pictures are taken from: the whole network, then ever closer around a few points.
std::vector<CNetworkFrame> Frames(const CTrafficNetwork& net) {
  const CDoubleRect e = NodeExtents(net);
  const double fit = std::max({(e.right - e.left) / (kWidth - 18), (e.top - e.bottom) / (kHeight - 18), 1.0});
  std::vector<CNetworkFrame> frames;
  const CDoublePoint centre = e.Centre();
  for (const double scale : {fit * 3.0, fit, fit / 3.0, 4.0, 1.0, 0.35}) {
    for (const CDoublePoint at : {centre, CDoublePoint{e.left + (e.right - e.left) * 0.3, e.bottom + 37.0},
                                  CDoublePoint{e.right - 11.0, e.top - (e.top - e.bottom) * 0.4}}) {
      frames.push_back(CNetworkFrame::ForWindow(at, scale, kWidth, kHeight, MakeRgb(0, 0, 0)));
    }
  }
  return frames;
}

QString SamplePath() {
  const QByteArray source = qgetenv("CORVANE_SOURCE_DIR");
  return source.isEmpty() ? QString() : QString::fromLocal8Bit(source) + QStringLiteral("/examples/sample/sample.dat");
}

// The stages of visiblePrimitivesGiveTheSamePicture, one row each.
constexpr int kCullingStages = 5;
constexpr const char* kCullingStageNames[kCullingStages] = {"first", "again", "highlighted", "attributes", "edited"};

// A row drew the first frame at each stage before its own, and every frame at its own.
void Drawn(int compared, int stage, std::size_t frames) { QCOMPARE(compared, stage + static_cast<int>(frames)); }

// The primitives a picture sends to the context, whatever they are.
std::size_t PrimitiveCount(CTrafficNetwork& net, const CNetworkLayers& layers, CNetworkFrame frame, bool visibleOnly) {
  platform::RecordingDrawContext dc;
  frame.visiblePrimitivesOnly = visibleOnly;
  CNetworkDrawing::DrawNetwork(dc, net, layers, frame);
  return dc.Records().size();
}

}  // namespace

class ViewCullingTest : public QObject {
  Q_OBJECT
 private slots:
  // Two copies of each network are drawn side by side, one with the visible primitives only and
  // one with all of them, from the first picture (which works out the node areas) on, and again
  // after edits the drawing must follow: highlighting, toll marks, signal controllers, moved
  // outline points, deleted and added elements.
  //
  // Each row compares every frame at one stage; the stages before it are drawn (and compared) from
  // the first frame alone, for the drawing state they leave. One row drawing every frame at every
  // stage took over a minute under ASan on a busy machine, too close to QtTest's watchdog.
  void visiblePrimitivesGiveTheSamePicture_data() {
    QTest::addColumn<bool>("sample");
    QTest::addColumn<bool>("allLayers");
    QTest::addColumn<int>("stage");
    for (const bool sample : {false, true}) {
      for (const bool all : {false, true}) {
        for (int stage = 0; stage < kCullingStages; ++stage) {
          const QByteArray name = QByteArray(sample ? "sample, " : "grid, ") + (all ? "all layers, " : "default layers, ") +
                                  kCullingStageNames[stage];
          QTest::newRow(name.constData()) << sample << all << stage;
        }
      }
    }
  }
  void visiblePrimitivesGiveTheSamePicture() {
    QFETCH(bool, sample);
    QFETCH(bool, allLayers);
    QFETCH(int, stage);
    std::unique_ptr<CZKTDoc> docs[2];
    CTrafficNetwork* nets[2];
    CNetworkDrawState views[2];  // each network's view keeps its own drawing state
    for (int i = 0; i < 2; ++i) {
      docs[i] = std::make_unique<CZKTDoc>();
      if (sample) {
        const QString path = SamplePath();
        if (path.isEmpty() || !QFile::exists(path)) QSKIP("no sample network in the source tree");
        QVERIFY(docs[i]->OnOpenDocument(QFile::encodeName(path).toStdString()));
      } else {
        BuildGrid(docs[i]->Network(), 24, 200.0);
      }
      nets[i] = &docs[i]->Network();
    }
    CNetworkLayers layers = CNetworkLayers::FromSettings(*settings_);
    if (allLayers) layers = AllLayers(layers);
    const std::vector<CNetworkFrame> frames = Frames(*nets[0]);
    int compared = 0;
    int reached = 0;  // the stages begun
    // Empty when every frame gives the same picture both ways, else where it first does not. The
    // row's own stage draws every frame, an earlier one the first only.
    const auto compareAll = [&](const char* name, const CNetworkLayers& drawn) -> QString {
      const std::size_t count = reached++ == stage ? frames.size() : 1;
      for (std::size_t f = 0; f < count; ++f) {
        const QImage culled = Render(*nets[0], drawn, frames[f], true, &views[0]);
        const QImage full = Render(*nets[1], drawn, frames[f], false, &views[1]);
        ++compared;
        if (culled == full) continue;
        culled.save(QStringLiteral("culling_%1_%2_visible.png").arg(name).arg(f));
        full.save(QStringLiteral("culling_%1_%2_all.png").arg(name).arg(f));
        return QStringLiteral("%1, frame %2 at scale %3").arg(name).arg(f).arg(frames[f].scale);
      }
      return {};
    };
    const auto edit = [&](const std::function<void(CTrafficNetwork&, CNetworkDrawState&)>& change) {
      for (int i = 0; i < 2; ++i) change(*nets[i], views[i]);
    };

    QString differs = compareAll("first", layers);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    if (reached > stage) return Drawn(compared, stage, frames.size());
    differs = compareAll("again", layers);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    if (reached > stage) return Drawn(compared, stage, frames.size());

    // Highlighted links keep their wide pens when the display is not reset (speed display).
    edit([](CTrafficNetwork& net, CNetworkDrawState& view) {
      std::vector<int> ids;
      int k = 0;
      for (const CLink& l : net.Links())
        if (k++ % 3 == 0) ids.push_back(l.id);
      net.HighlightLinks(ids, MakeRgb(0, 200, 255), view);
    });
    CNetworkLayers speed = layers;
    speed.AnimationQuantity = 2;
    differs = compareAll("highlighted", speed);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    if (reached > stage) return Drawn(compared, stage, frames.size());

    // Attributes an edit changes without telling the index.
    edit([](CTrafficNetwork& net, CNetworkDrawState&) {
      int k = 0;
      for (CSegment& s : test_net::Writable(net.Segments())) {
        if (k % 5 == 0) s.hasToll = s.hasToll != 0 ? 0 : 1;
        if (k % 17 == 0 && !s.devices.empty()) s.devices.front()->type = CControlDevice::kMultiPeriodSignal;
        ++k;
      }
      k = 0;
      for (CNode& n : test_net::Writable(net.Nodes())) {
        if (k % 4 == 0) n.signalControllerId = n.signalControllerId >= 0 ? -1 : 0;
        ++k;
      }
    });
    differs = compareAll("attributes", layers);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    if (reached > stage) return Drawn(compared, stage, frames.size());

    // Moved outline points (the node areas at their ends are worked out again), a deleted link,
    // an added segment.
    edit([](CTrafficNetwork& net, CNetworkDrawState&) {
      int k = 0;
      for (CSegment& s : test_net::Writable(net.Segments())) {
        if (k++ % 11 != 0) continue;
        net.ResetEndNodeTurnLines(&s, CSegment::kRightEnd, s.rightEnd + CDoublePoint{6.0, -4.0});
      }
      net.DeleteLink(&test_net::Writable(*std::next(net.Links().begin(), static_cast<long>(net.Links().size() / 2))));
      CLink& host = test_net::Writable(net.Links().front());
      const int id = net.FirstFreeSegmentId();
      net.MarkSegmentId(id);
      const CSegment* last = host.GetLastSegment();
      if (last != nullptr)
        net.CreateStraightSegment(&host, id, last->leftEnd.x + 10, last->leftEnd.y + 10, last->leftEnd.x + 90,
                                  last->leftEnd.y + 60, true, 2, 0x808080);
    });
    differs = compareAll("edited", layers);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    Drawn(compared, stage, frames.size());
  }

  // From afar most primitives of a network cannot change the picture, and are not sent.
  void fewerPrimitivesFromAfar() {
    auto doc = std::make_unique<CZKTDoc>();
    BuildGrid(doc->Network(), 24, 200.0);
    CTrafficNetwork& net = doc->Network();
    const CNetworkLayers layers = CNetworkLayers::FromSettings(*settings_);
    const CDoubleRect e = NodeExtents(net);
    const CNetworkFrame whole = CNetworkFrame::ForWindow(e.Centre(), 40.0, kWidth, kHeight, 0);
    PrimitiveCount(net, layers, whole, true);  // the first picture works out the node areas
    const std::size_t all = PrimitiveCount(net, layers, whole, false);
    const std::size_t visible = PrimitiveCount(net, layers, whole, true);
    QVERIFY2(visible * 4 < all * 3, qPrintable(QStringLiteral("%1 of %2").arg(visible).arg(all)));
    // Close up nothing is left out but the joints of segments that meet.
    const CNetworkFrame close = CNetworkFrame::ForWindow(e.Centre(), 0.5, kWidth, kHeight, 0);
    QVERIFY(PrimitiveCount(net, layers, close, true) <= PrimitiveCount(net, layers, close, false));
  }

  // A toll mark hangs its own width upstream of its segment's end: on a segment shorter than that
  // it lies beyond the segment, and shows where the segment is out of view. Close up, part of
  // the network in view, the picture is the one drawn with every primitive.
  void tollMarksBeyondTheirSegmentsShow() {
    auto doc = std::make_unique<CZKTDoc>();
    CTrafficNetwork& net = doc->Network();
    CNode* a = test_net::NewNode(net, 0.0, 0.0);
    CNode* b = test_net::NewNode(net, 400.0, 0.0);
    CLink* link = test_net::NewLink(net, a, b);
    // A short segment with a mark 13 m upstream of its start, then a long one with its own.
    CSegment* shortOne = test_net::NewStraightSegment(net, link, {100.0, 0.0}, {110.0, 0.0});
    CSegment* longOne = test_net::NewStraightSegment(net, link, {110.0, 0.0}, {390.0, 0.0});
    shortOne->hasToll = 1;
    longOne->hasToll = 1;
    test_net::UpdateLinks(net);
    net.ComputeNetworkExtents();
    const CNetworkLayers layers = CNetworkLayers::FromSettings(*settings_);
    CNetworkDrawState culled, full;
    // The view ends 10 m short of the short segment, 200 pixels a metre (and further out).
    for (const double scale : {0.005, 0.05, 0.5}) {
      const CNetworkFrame frame = CNetworkFrame::ForWindow({90.0 - kWidth / 2 * scale, 0.0}, scale, kWidth, kHeight, 0);
      const QImage all = Render(net, layers, frame, false, &full);
      QCOMPARE(Render(net, layers, frame, true, &culled), all);
      if (scale == 0.05) {
        bool yellow = false;  // the short segment's mark is in the picture
        for (int y = 0; y < all.height() && !yellow; ++y)
          for (int x = 0; x < all.width() && !yellow; ++x) yellow = all.pixel(x, y) == QColor(Qt::yellow).rgb();
        QVERIFY(yellow);
      }
    }
  }

  // Short wide lines are stamped on the direct path from one drawing of the painter: the picture
  // is the painter's at any place and in every direction, and near the edges too.
  void stampedWideLinesMatchThePainter() {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> place(-6, 86);
    std::uniform_int_distribution<int> step(-5, 5);
    const std::vector<platform::Pen> pens = {platform::Pen::SquareCapped(2, MakeRgb(255, 255, 255)),
                                             platform::Pen::Solid(2, MakeRgb(255, 0, 0)),
                                             platform::Pen::SquareCapped(3, MakeRgb(0, 255, 0)),
                                             platform::Pen::Solid(6, MakeRgb(0, 0, 255))};
    for (const platform::Pen& pen : pens) {
      QImage stamped(80, 60, QImage::Format_RGB32);
      stamped.fill(Qt::black);
      QImage painted = stamped;
      std::vector<std::pair<CPoint, CPoint>> lines;
      for (int i = 0; i < 300; ++i) {
        const CPoint a(place(random), place(random));
        lines.emplace_back(a, CPoint(a.x + step(random), a.y + step(random)));
      }
      for (QImage* image : {&stamped, &painted}) {
        QPainter painter(image);
        if (image == &painted) painter.setClipRect(image->rect());  // the painter's own lines
        QtDrawContext dc(painter);
        QCOMPARE(dc.DrawsDirectly(), image == &stamped);
        dc.SelectPen(pen);
        for (const auto& [a, b] : lines) {
          dc.MoveTo(a);
          dc.LineTo(b);
        }
      }
      QCOMPARE(stamped, painted);
    }
  }

  // A thin line that ends where it starts draws nothing, through the painter as on the direct path.
  void thinLinesOfNoLengthDrawNothing() {
    for (const bool clipped : {false, true}) {
      QImage image(10, 10, QImage::Format_RGB32);
      image.fill(Qt::black);
      {
        QPainter painter(&image);
        if (clipped) painter.setClipRect(image.rect());
        QtDrawContext dc(painter);
        for (const platform::Pen& pen : {platform::Pen::Solid(1, MakeRgb(255, 255, 255)),
                                         platform::Pen::Dashed(1, MakeRgb(255, 255, 255))}) {
          dc.SelectPen(pen);
          dc.MoveTo({4, 4});
          dc.LineTo({4, 4});
        }
      }
      QImage black(10, 10, QImage::Format_RGB32);
      black.fill(Qt::black);
      QCOMPARE(image, black);
    }
  }

 private:
  test_settings::ScopedUserSettings settings_;  // building segments reads them
};

CORVANE_APP_TEST(ViewCullingTest);
#include "test_viewculling.moc"
