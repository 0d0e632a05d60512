// The network view's picture of the 200 x 200 grid (40,000 nodes, 159,200 links and segments)
// drawn through the Qt drawing context into an off-screen 1920 x 1080 image, as the view redraws
// its back buffer: the view's default layers, fitted to the window. Target: under 50 ms a frame.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/BitmapRegistry.h"
#include "app/NetworkDrawing.h"
#include "app/QtDrawContext.h"
#include "bench/GridNetwork.h"
#include "network/TrafficNetwork.h"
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
  double firstPictureMs = 0.0;

  Fixture() {
    // Fitted as the view fits a window: node radius 3 with nodes hidden, six radii of margin,
    // no more than one logical unit per metre.
    const CDoubleRect e = net->extents;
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
    CNetworkDrawing::DrawNetwork(dc, *net, drawn, from);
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
  state.counters["segments"] = static_cast<double>(f.net->segmentCount);
  state.counters["first_picture_ms"] = f.firstPictureMs;
  state.counters["draw_cache_MB"] = static_cast<double>(f.net->DrawCacheMemoryUse()) / (1024.0 * 1024.0);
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

}  // namespace

int main(int argc, char** argv) {
  // Off-screen painting needs no display.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  grid.reset();
  return 0;
}
