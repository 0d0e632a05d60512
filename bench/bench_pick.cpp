// Picking under the mouse and the engine side of drawing the whole network, on the 200 x 200
// grid (40,000 nodes, 159,200 links and segments).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "bench/GridNetwork.h"
#include "network/TrafficNetwork.h"
#include "platform/DrawContext.h"
#include "tests/support/ScopedUserSettings.h"

namespace {

constexpr int kGridSize = 200;
constexpr double kSpacing = 200.0;

// Draws nothing; counts the primitives, so that the drawing code's own cost is what is measured.
class CountingDrawContext : public platform::IDrawContext {
 public:
  long primitives = 0;
  void Polyline(std::span<const CPoint>) override { ++primitives; }
  using IDrawContext::Polygon;
  void Polygon(std::span<const CPoint>, platform::FillMode) override { ++primitives; }
  void Rectangle(const CRect&) override { ++primitives; }
  void Ellipse(const CRect&) override { ++primitives; }
  void Arc(const CRect&, CPoint, CPoint) override { ++primitives; }
  void FillRect(const CRect&, COLORREF) override { ++primitives; }
  void SetPixel(CPoint, COLORREF) override { ++primitives; }
  void TextOut(CPoint, std::string_view) override { ++primitives; }
  void DrawTextCentred(const CRect&, std::string_view) override { ++primitives; }
  void DrawBitmap(int, CPoint, CSize) override { ++primitives; }
  platform::TextMetrics GetTextMetrics() override { return {16, 13, 3, 8}; }
  CSize GetTextExtent(std::string_view text) override { return {8 * static_cast<int>(text.size()), 16}; }

 protected:
  void DrawLine(CPoint, CPoint) override { ++primitives; }
};

struct Fixture {
  test_settings::ScopedUserSettings settings;  // segments read them; never the user's own file
  std::unique_ptr<CTrafficNetwork> net = bench_grid::Build(kGridSize, kSpacing);
  // The whole grid fitted into a 1920 x 1080 view.
  double fitScale = kSpacing * (kGridSize - 1) / 1080.0 * 1.05;
  CPoint fitOrigin{static_cast<int>(kSpacing * (kGridSize - 1) / 2) - static_cast<int>(960 * fitScale),
                   static_cast<int>(kSpacing * (kGridSize - 1) / 2) - static_cast<int>(540 * fitScale)};
  CRect visible{fitOrigin.x, fitOrigin.y + static_cast<int>(1080 * fitScale),
                fitOrigin.x + static_cast<int>(1920 * fitScale), fitOrigin.y};

  Fixture() {
    // Draw once: node areas get their turn lines, links their drawn lines.
    CountingDrawContext dc;
    net->DrawNodes(dc, fitOrigin, fitScale, visible);
    for (CLink& l : net->links) l.Draw(dc, fitOrigin, fitScale);
  }
};

Fixture& Grid() {
  static Fixture fixture;
  return fixture;
}

// Mouse positions spread over the grid; a third of them on roads.
std::vector<CDoublePoint> MousePoints(int count) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> across(0.0, kSpacing * (kGridSize - 1));
  std::uniform_int_distribution<int> node(0, kGridSize - 2);
  std::uniform_real_distribution<double> along(30.0, kSpacing - 30.0);
  std::uniform_real_distribution<double> side(-10.0, 10.0);
  std::vector<CDoublePoint> points;
  for (int i = 0; i < count; ++i) {
    if (i % 3 == 0)
      points.push_back({node(random) * kSpacing + along(random), node(random) * kSpacing + side(random)});
    else
      points.push_back({across(random), across(random)});
  }
  return points;
}

// The view's click at 1 m per pixel: a segment, else the link drawn nearest.
void BM_PickUnderMouse(benchmark::State& state) {
  Fixture& f = Grid();
  const std::vector<CDoublePoint> points = MousePoints(4096);
  std::size_t i = 0, found = 0;
  for (auto _ : state) {
    const CDoublePoint& p = points[i++ % points.size()];
    CSegment* s = f.net->PickSegment(p);
    if (s == nullptr && f.net->PickLink(p, 10.0 * f.fitScale) != nullptr) ++found;
    if (s != nullptr) ++found;
    benchmark::DoNotOptimize(s);
  }
  state.counters["hit"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PickUnderMouse);

void BM_PickSegment(benchmark::State& state) {
  Fixture& f = Grid();
  const std::vector<CDoublePoint> points = MousePoints(4096);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(f.net->PickSegment(points[i++ % points.size()]));
}
BENCHMARK(BM_PickSegment);

void BM_PickNode(benchmark::State& state) {
  Fixture& f = Grid();
  const std::vector<CDoublePoint> points = MousePoints(4096);
  const double scale = state.range(0) == 0 ? 1.0 : f.fitScale;
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(f.net->PickNode(points[i++ % points.size()], scale, false));
}
BENCHMARK(BM_PickNode)->Arg(0)->Arg(1)->ArgNames({"fitted"});

void BM_PickLink(benchmark::State& state) {
  Fixture& f = Grid();
  const std::vector<CDoublePoint> points = MousePoints(4096);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(f.net->PickLink(points[i++ % points.size()], 10.0 * f.fitScale));
}
BENCHMARK(BM_PickLink);

void BM_PickSensorAndDevice(benchmark::State& state) {
  Fixture& f = Grid();
  const std::vector<CDoublePoint> points = MousePoints(4096);
  const CPoint origin(0, 0);
  std::size_t i = 0;
  for (auto _ : state) {
    const CDoublePoint& p = points[i++ % points.size()];
    benchmark::DoNotOptimize(f.net->PickSensor(p));
    benchmark::DoNotOptimize(f.net->PickControlDevice(p, origin, 1.0));
  }
}
BENCHMARK(BM_PickSensorAndDevice);

// The first pick after an edit that the index must catch up with: all layers the click uses.
void BM_PickAfterInvalidate(benchmark::State& state) {
  Fixture& f = Grid();
  const CDoublePoint p{1000.0, 5.0};
  for (auto _ : state) {
    f.net->InvalidateSpatialIndex();
    benchmark::DoNotOptimize(f.net->PickSegment(p));
    benchmark::DoNotOptimize(f.net->PickNode(p, 1.0, false));
  }
}
BENCHMARK(BM_PickAfterInvalidate)->Unit(benchmark::kMillisecond);

// What the view asks of the engine to paint the fitted grid with the display flags it starts
// with (segments with their joints and node areas, toll marks, signal controllers, names), with
// every primitive or with the visible ones only, as the view draws.
void PaintDefaultLayers(CTrafficNetwork& net, platform::IDrawContext& dc, const CPoint& origin, double scale,
                        const CRect& visible, std::vector<CSegment*>& segments,
                        CTrafficNetwork::DrawPrimitives primitives) {
  net.DrawGisPolylines(dc, origin, scale);
  net.ResetSegmentDisplay();
  net.CollectSegmentsInRect(visible, segments);
  net.DrawSegmentOutlines(segments, dc, origin, scale, true, primitives);
  net.DrawLinks(dc, origin, scale, visible, primitives);
  net.DrawNodes(dc, origin, scale, visible, primitives);
  net.DrawSegments(dc, origin, scale);
  net.DrawSignalControllers(dc, origin, scale);
}

CTrafficNetwork::DrawPrimitives PrimitivesArg(const benchmark::State& state, int arg) {
  return state.range(arg) != 0 ? CTrafficNetwork::DrawPrimitives::Visible : CTrafficNetwork::DrawPrimitives::All;
}

void BM_DrawWholeGrid(benchmark::State& state) {
  Fixture& f = Grid();
  CountingDrawContext dc;
  std::vector<CSegment*> segments;
  const auto primitives = PrimitivesArg(state, 0);
  PaintDefaultLayers(*f.net, dc, f.fitOrigin, f.fitScale, f.visible, segments, primitives);  // builds what is cached
  dc.primitives = 0;
  for (auto _ : state) PaintDefaultLayers(*f.net, dc, f.fitOrigin, f.fitScale, f.visible, segments, primitives);
  state.counters["primitives"] = static_cast<double>(dc.primitives) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DrawWholeGrid)->Arg(0)->Arg(1)->ArgNames({"visible"})->Unit(benchmark::kMillisecond);

// The default painting of the fitted grid pass by pass.
void BM_DrawWholeGridPass(benchmark::State& state) {
  Fixture& f = Grid();
  CountingDrawContext dc;
  std::vector<CSegment*> segments;
  CTrafficNetwork& net = *f.net;
  const auto primitives = PrimitivesArg(state, 1);
  PaintDefaultLayers(net, dc, f.fitOrigin, f.fitScale, f.visible, segments, primitives);
  dc.primitives = 0;
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0: net.ResetSegmentDisplay(); break;
      case 1: net.CollectSegmentsInRect(f.visible, segments); break;
      case 2: net.DrawSegmentOutlines(segments, dc, f.fitOrigin, f.fitScale, true, primitives); break;
      case 3: net.DrawLinks(dc, f.fitOrigin, f.fitScale, f.visible, primitives); break;
      case 4: net.DrawNodes(dc, f.fitOrigin, f.fitScale, f.visible, primitives); break;
      case 5: net.DrawSegments(dc, f.fitOrigin, f.fitScale); break;
      default: net.DrawSignalControllers(dc, f.fitOrigin, f.fitScale); break;
    }
  }
  state.counters["primitives"] = static_cast<double>(dc.primitives) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DrawWholeGridPass)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 6, 1), {0, 1}})
    ->ArgNames({"reset_collect_outlines_joints_nodeareas_tolls_signals", "visible"})
    ->Unit(benchmark::kMillisecond);

// Every layer the engine draws switched on: link lines, nodes, devices, lane connections, turn
// prohibitions and sensors besides.
void BM_DrawWholeGridAllLayers(benchmark::State& state) {
  Fixture& f = Grid();
  CountingDrawContext dc;
  std::vector<CSegment*> segments;
  std::vector<CNode*> nodes;
  std::vector<CLink*> links;
  for (auto _ : state) {
    CTrafficNetwork& net = *f.net;
    PaintDefaultLayers(net, dc, f.fitOrigin, f.fitScale, f.visible, segments, CTrafficNetwork::DrawPrimitives::All);
    net.CollectLinksInRect(f.visible, 13.0 * f.fitScale, links);
    net.DrawLinkLines(links, dc, f.fitOrigin, f.fitScale);
    net.CollectNodesInRect(f.visible, nodes);
    net.DrawNodeCircles(nodes, dc, f.fitOrigin, f.fitScale);
    net.DrawControlDevices(dc, f.fitOrigin, f.fitScale);
    net.DrawLaneConnections(dc, f.fitOrigin, f.fitScale);
    net.DrawTurnProhibitors(dc, f.fitOrigin, f.fitScale);
    net.DrawSensors(dc, f.fitOrigin, f.fitScale);
  }
  state.counters["primitives"] = static_cast<double>(dc.primitives) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DrawWholeGridAllLayers)->Unit(benchmark::kMillisecond);

// The first painting after the node areas were dropped (a load, a boundary correction): every
// node's turn lines are worked out and recorded again.
void BM_NodeAreasWorkedOut(benchmark::State& state) {
  Fixture& f = Grid();
  CountingDrawContext dc;
  for (auto _ : state) {
    state.PauseTiming();
    for (CNode& n : f.net->nodes) {
      f.net->DeleteNodeTurnLines(&n);
      n.turnLinesDirty = true;
    }
    state.ResumeTiming();
    f.net->DrawNodes(dc, f.fitOrigin, f.fitScale, f.visible);
  }
}
BENCHMARK(BM_NodeAreasWorkedOut)->Unit(benchmark::kMillisecond);

// A view zoomed in on a 2 km square in the middle of the grid.
void BM_DrawZoomedIn(benchmark::State& state) {
  Fixture& f = Grid();
  CountingDrawContext dc;
  const double scale = 2.0;
  const CPoint origin(19000, 19500);
  const CRect visible(origin.x, origin.y + 1080 * 2, origin.x + 1920 * 2, origin.y);
  std::vector<CSegment*> segments;
  const auto primitives = PrimitivesArg(state, 0);
  PaintDefaultLayers(*f.net, dc, origin, scale, visible, segments, primitives);
  dc.primitives = 0;
  for (auto _ : state) PaintDefaultLayers(*f.net, dc, origin, scale, visible, segments, primitives);
  state.counters["primitives"] = static_cast<double>(dc.primitives) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DrawZoomedIn)->Arg(0)->Arg(1)->ArgNames({"visible"})->Unit(benchmark::kMillisecond);

}  // namespace
