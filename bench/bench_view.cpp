// The network view's picture of the 200 x 200 grid (40,000 nodes, 159,200 links and segments)
// drawn through the Qt drawing context into an off-screen 1920 x 1080 image, as the view redraws
// its back buffer: the view's default layers, fitted to the window; and the view itself taking a
// zoom or a pan step. Target: under 50 ms a frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/BitmapRegistry.h"
#include "app/NetworkDrawing.h"
#include "app/NetworkView.h"
#include "app/QtDrawContext.h"
#include "app/ZKTDoc.h"
#include "bench/GridNetwork.h"
#include "network/TrafficNetwork.h"
#include "network/draw/NetworkDrawState.h"
#include "tests/support/ScopedUserSettings.h"

namespace {

constexpr int kGridSize = 200;
constexpr double kSpacing = 200.0;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Fixture {
  test_settings::ScopedUserSettings settings;  // segments read them; never the user's own file
  std::unique_ptr<CTrafficNetwork> net = bench_grid::Build(kGridSize, kSpacing);
  CBitmapRegistry bitmaps;
  QtDrawResources resources{&bitmaps};
  QImage image{kWidth, kHeight, QImage::Format_RGB32};
  CNetworkLayers layers = CNetworkLayers::FromSettings(*settings);
  CNetworkFrame frame;
  CNetworkDrawState drawState;  // the view's
  double firstPictureMs = 0.0;

  Fixture() {
    // Fitted as the view fits a window: node radius 3 with nodes hidden, six radii of margin,
    // no more than one logical unit per metre.
    const CDoubleRect e = net->GetExtents();
    const double scale = std::max({(e.right - e.left) / (kWidth - 18), (e.top - e.bottom) / (kHeight - 18), 1.0});
    frame = CNetworkFrame::ForWindow(e.Centre(), scale, kWidth, kHeight, MakeRgb(0, 0, 0));
    QImage toll(23, 12, QImage::Format_RGB32);
    toll.fill(Qt::yellow);
    bitmaps.Register(183, toll);
    // The first picture also works out the node areas' turn lines, which later ones reuse.
    const auto start = std::chrono::steady_clock::now();
    Draw(layers);
    firstPictureMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }

  void Draw(const CNetworkLayers& drawn) { Draw(drawn, frame); }
  void Draw(const CNetworkLayers& drawn, const CNetworkFrame& from) {
    QPainter painter(&image);
    QtDrawContext dc(painter, CDeviceMapping{kWidth / 2, kHeight / 2, true}, resources);
    CNetworkDrawing::DrawNetwork(dc, *net, drawn, from, &drawState);
  }
};

// Made on first use and dropped before the application object goes (it holds fonts and images).
std::unique_ptr<Fixture> grid;
Fixture& Grid() {
  if (!grid) grid = std::make_unique<Fixture>();
  return *grid;
}

// The view's picture with the layers the settings show by default (segments, node areas, segment
// joints, toll marks, signal controllers, names).
void BM_ViewWholeGrid(benchmark::State& state) {
  Fixture& f = Grid();
  for (auto _ : state) {
    f.Draw(f.layers);
    benchmark::DoNotOptimize(f.image.constBits());
  }
  state.counters["segments"] = static_cast<double>(f.net->GetSegmentCount());
  state.counters["first_picture_ms"] = f.firstPictureMs;
  state.counters["draw_cache_MB"] = static_cast<double>(f.drawState.MemoryUse()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ViewWholeGrid)->Unit(benchmark::kMillisecond);

// The same picture with every primitive the elements draw, as the view drew before it left out
// those that cannot change the picture: the same pixels.
void BM_ViewWholeGridEveryPrimitive(benchmark::State& state) {
  Fixture& f = Grid();
  CNetworkFrame every = f.frame;
  every.visiblePrimitivesOnly = false;
  for (auto _ : state) {
    f.Draw(f.layers, every);
    benchmark::DoNotOptimize(f.image.constBits());
  }
}
BENCHMARK(BM_ViewWholeGridEveryPrimitive)->Unit(benchmark::kMillisecond);

// The whole grid while the view pans: every picture from another place, a few pixels on.
void BM_ViewWholeGridPanning(benchmark::State& state) {
  Fixture& f = Grid();
  int step = 0;
  for (auto _ : state) {
    CNetworkFrame moved = f.frame;
    const int dx = (step % 7 - 3) * 5, dy = (step % 5 - 2) * 4;
    moved.origin.x += static_cast<int>(dx * moved.scale);
    moved.origin.y += static_cast<int>(dy * moved.scale);
    moved.visibleRect.OffsetRect(static_cast<int>(dx * moved.scale), static_cast<int>(dy * moved.scale));
    ++step;
    f.Draw(f.layers, moved);
    benchmark::DoNotOptimize(f.image.constBits());
  }
}
BENCHMARK(BM_ViewWholeGridPanning)->Unit(benchmark::kMillisecond);

// The same picture into a context that draws nothing: what the engine's passes and the view's
// own work cost without the Qt side.
class NullDrawContext : public platform::IDrawContext {
 public:
  void Polyline(std::span<const CPoint>) override {}
  using IDrawContext::Polygon;
  void Polygon(std::span<const CPoint>, platform::FillMode) override {}
  void Rectangle(const CRect&) override {}
  void Ellipse(const CRect&) override {}
  void Arc(const CRect&, CPoint, CPoint) override {}
  void FillRect(const CRect&, COLORREF) override {}
  void SetPixel(CPoint, COLORREF) override {}
  void TextOut(CPoint, std::string_view) override {}
  void DrawTextCentred(const CRect&, std::string_view) override {}
  void DrawBitmap(int, CPoint, CSize) override {}
  platform::TextMetrics GetTextMetrics() override { return {16, 13, 3, 8}; }
  CSize GetTextExtent(std::string_view text) override { return {8 * static_cast<int>(text.size()), 16}; }

 protected:
  void DrawLine(CPoint, CPoint) override {}
};

void BM_ViewWholeGridWithoutQt(benchmark::State& state) {
  Fixture& f = Grid();
  NullDrawContext dc;
  CNetworkFrame frame = f.frame;
  frame.visiblePrimitivesOnly = state.range(0) != 0;
  for (auto _ : state) CNetworkDrawing::DrawNetwork(dc, *f.net, f.layers, frame);
}
BENCHMARK(BM_ViewWholeGridWithoutQt)->Arg(1)->Arg(0)->ArgNames({"visible"})->Unit(benchmark::kMillisecond);

// Every layer the view can draw without a DTA set: adds node circles, link lines, sensors,
// control devices, turn prohibitions and lane connections.
void BM_ViewWholeGridAllLayers(benchmark::State& state) {
  Fixture& f = Grid();
  CNetworkLayers all = f.layers;
  all.ShowNodes = all.ShowLinks = all.ShowSensors = all.ShowVMS = all.ShowTurnProhibits = 1;
  all.ShowLaneConnect = 1;
  for (auto _ : state) {
    f.Draw(all);
    benchmark::DoNotOptimize(f.image.constBits());
  }
}
BENCHMARK(BM_ViewWholeGridAllLayers)->Unit(benchmark::kMillisecond);

// The drawing context alone: 320,000 short one-pixel lines in two alternating pens, as the
// segments' two edges come.
void BM_ContextThinLines(benchmark::State& state) {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  QtDrawResources resources;
  for (auto _ : state) {
    QPainter painter(&image);
    QtDrawContext dc(painter, CDeviceMapping{0, kHeight, true}, resources);
    for (int i = 0; i < 320000; ++i) {
      const int x = (i * 37) % (kWidth - 20), y = (i * 13) % (kHeight - 20);
      dc.SelectPen(platform::Pen::Solid(1, (i & 1) != 0 ? 0x3737 : 0x808080));
      dc.MoveTo({x, y});
      dc.LineTo({x + ((i & 1) != 0 ? 10 : 0), y + ((i & 1) != 0 ? 0 : 10)});
    }
  }
  state.SetItemsProcessed(state.iterations() * 320000);
}
BENCHMARK(BM_ContextThinLines)->Unit(benchmark::kMillisecond);

// The view itself on the grid, as the user steps it: each step is what a wheel notch or a line
// of the scroll bar costs, from the scale change to the window showing the new picture (scroll
// bars, back buffer with the editor's background and the network, the copy to the window).
struct ViewFixture {
  test_settings::ScopedUserSettings settings;  // the document reads them; never the user's own file
  std::unique_ptr<CZKTDoc> doc = std::make_unique<CZKTDoc>();
  std::unique_ptr<CZKTView> view;

  ViewFixture() {
    std::unique_ptr<CTrafficNetwork> grid = bench_grid::Build(kGridSize, kSpacing);
    grid->ComputeNetworkExtents();
    doc->Network().SwapContents(*grid);
    view = std::make_unique<CZKTView>(*doc);
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->resize(kWidth, kHeight);
    view->show();
    const QSize extra = view->size() - view->viewport()->size();
    view->resize(QSize(kWidth, kHeight) + extra);
    QCoreApplication::processEvents();
    view->OnInitialUpdate();
  }
  ~ViewFixture() { view.reset(); }

  void Show() { view->viewport()->repaint(); }
};
std::unique_ptr<ViewFixture> shownView;
ViewFixture& ShownView() {
  if (!shownView) shownView = std::make_unique<ViewFixture>();
  return *shownView;
}

// A wheel notch in and out again around the fitted scale, whole grid in view.
void BM_ViewZoomStep(benchmark::State& state) {
  ViewFixture& f = ShownView();
  f.view->OnInitialUpdate();
  bool in = true;
  for (auto _ : state) {
    QWheelEvent wheel(QPointF(kWidth / 2, kHeight / 2), QPointF(kWidth / 2, kHeight / 2), QPoint(), QPoint(0, in ? 120 : -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.view->viewport(), &wheel);
    f.Show();
    in = !in;
  }
  state.counters["scale"] = f.view->Scale;
}
BENCHMARK(BM_ViewZoomStep)->Unit(benchmark::kMillisecond);

// A line of the horizontal scroll bar (a tenth of the window) right and back, at the whole grid's
// scale and zoomed in 2 and 4 times (half and a quarter of the grid's width in view).
void BM_ViewPanStep(benchmark::State& state) {
  ViewFixture& f = ShownView();
  f.view->OnInitialUpdate();
  f.view->Scale /= static_cast<double>(state.range(0));
  f.view->OnUpdate();
  bool right = true;
  for (auto _ : state) {
    f.view->OnHScroll(right ? CEditorView::kLineDown : CEditorView::kLineUp);
    f.Show();
    right = !right;
  }
}
BENCHMARK(BM_ViewPanStep)->Arg(1)->Arg(2)->Arg(4)->ArgNames({"zoom"})->Unit(benchmark::kMillisecond);

// ---- editing in the view: from a tool's click (or a Ctrl+drag step) to the window showing the
// result, on the whole grid as fitted. Each click goes through the view's mouse handling as the
// window system delivers it.
void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons held, Qt::KeyboardModifiers m) {
  QMouseEvent event(type, QPointF(at), w->mapToGlobal(QPointF(at)), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                    held, m);
  QApplication::sendEvent(w, &event);
}
void ClickView(ViewFixture& f, QPoint at, Qt::KeyboardModifiers m = Qt::NoModifier) {
  SendMouse(f.view->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, m);
  SendMouse(f.view->viewport(), QEvent::MouseButtonRelease, at, Qt::NoButton, m);
}
// Window points spread over the grid, away from its nodes.
QPoint EditPoint(int i) { return QPoint(200 + (i * 37) % (kWidth - 400), 150 + (i * 53) % (kHeight - 300)); }

void BM_ViewAddNodeClick(benchmark::State& state) {
  ViewFixture& f = ShownView();
  f.view->OnInitialUpdate();
  f.view->SetToolMode(CEditorView::kNode);
  int i = 0;
  for (auto _ : state) {
    ClickView(f, EditPoint(i++));
    f.Show();
  }
  f.view->SetToolMode(CEditorView::kSelect);
  state.counters["nodes"] = f.doc->Network().GetNodeCount();
}
BENCHMARK(BM_ViewAddNodeClick)->Unit(benchmark::kMillisecond);

// Every click of the link tool: the first picks or makes the upstream node, the second the
// downstream one and adds the link with its segment.
void BM_ViewAddLinkClick(benchmark::State& state) {
  ViewFixture& f = ShownView();
  f.view->OnInitialUpdate();
  f.view->SetToolMode(CEditorView::kOneWayLink);
  int i = 0;
  for (auto _ : state) {
    ClickView(f, EditPoint(i++));
    f.Show();
  }
  f.view->SetToolMode(CEditorView::kSelect);
  f.view->ResetRubberBand();
  state.counters["links"] = f.doc->Network().GetLinkCount();
}
BENCHMARK(BM_ViewAddLinkClick)->Unit(benchmark::kMillisecond);

// A step of dragging the selected node with Ctrl held.
void BM_ViewCtrlDragNode(benchmark::State& state) {
  ViewFixture& f = ShownView();
  f.view->OnInitialUpdate();
  // Close enough that one node lies under the click (from afar the user would choose among several).
  f.view->Scale /= 8.0;
  f.view->OnUpdate();
  f.view->SelectionKind = 0;
  CNode* node = f.doc->Network().FindNode(kGridSize * (kGridSize / 2) + kGridSize / 2);
  f.view->m_ptCentre = node->GetPosition();
  f.view->OnUpdate();
  const QPoint at = f.view->WorldToWindow(node->GetPosition());
  ClickView(f, at);
  node = f.doc->SelectedNode.Get();
  SendMouse(f.view->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::ControlModifier);
  int i = 0;
  for (auto _ : state) {
    SendMouse(f.view->viewport(), QEvent::MouseMove, at + QPoint(i % 2 == 0 ? 3 : -3, 0), Qt::LeftButton, Qt::ControlModifier);
    f.Show();
    ++i;
  }
  SendMouse(f.view->viewport(), QEvent::MouseButtonRelease, at, Qt::NoButton, Qt::ControlModifier);
  f.doc->SelectedNode.Clear();
  state.counters["picked"] = node != nullptr ? 1 : 0;
}
BENCHMARK(BM_ViewCtrlDragNode)->Unit(benchmark::kMillisecond);

// Selecting links by click, one after the other, with the selection shown.
void BM_ViewSelectClick(benchmark::State& state) {
  ViewFixture& f = ShownView();
  f.view->OnInitialUpdate();
  f.view->SelectionKind = 1;
  int i = 0;
  for (auto _ : state) {
    ClickView(f, EditPoint(i++));
    f.Show();
  }
  state.counters["selected"] = f.doc->SelectedLink ? 1 : 0;
}
BENCHMARK(BM_ViewSelectClick)->Unit(benchmark::kMillisecond);

// Deleting the selected link (with its segment, lanes and lane groups) and showing the result.
void BM_ViewDeleteLink(benchmark::State& state) {
  ViewFixture& f = ShownView();
  f.view->OnInitialUpdate();
  f.view->SelectionKind = 1;
  CTrafficNetwork& net = f.doc->Network();
  int i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    int id = (i++ * 7919) % net.GetLinkCount();
    while (net.FindLink(id) == nullptr) ++id;
    CLink* link = net.FindLink(id);
    f.doc->SelectedLink = link;
    state.ResumeTiming();
    f.view->DeleteSelected();
    f.Show();
  }
  state.counters["links"] = net.GetLinkCount();
}
BENCHMARK(BM_ViewDeleteLink)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Off-screen painting needs no display.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  grid.reset();
  shownView.reset();
  return 0;
}
