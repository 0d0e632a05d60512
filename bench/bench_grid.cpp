// The dialogs' grid control with a 400-zone demand matrix (401 x 401 cells with the header row and
// column), filled and drawn as the demand page does it, in a 1280 x 800 window: filling and the
// first picture (target under 300 ms), a page of scrolling repainted (target under 16 ms), and the
// memory the grid takes (target under 40 MB). Beside it, for scale, the same fill into Qt's
// item-per-cell table widget.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>

#include <malloc.h>

#include <cstdlib>
#include <memory>

#include "dialogs/GridCtrl.h"

namespace {

constexpr int kZones = 400;
constexpr int kWidth = 1280;
constexpr int kHeight = 800;

double HeapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

double Value(int r, int c) { return static_cast<double>((r * 7919 + c * 104729) % 100000) / 100.0; }

// The demand page's grid set-up and matrix display.
std::unique_ptr<CGridCtrl> FillDemandGrid() {
  auto grid = std::make_unique<CGridCtrl>();
  grid->setAttribute(Qt::WA_DontShowOnScreen);
  grid->resize(kWidth, kHeight);
  const int n = kZones + 1;
  grid->SetRowCount(n);
  grid->SetColumnCount(n);
  grid->SetFixedRowCount(1);
  grid->SetFixedColumnCount(1);
  grid->SetEditable(true);
  grid->EnableDragAndDrop(false);
  grid->SetColumnWidth(0, 70);
  for (int c = 1; c < n; ++c) grid->SetColumnWidth(c, 65);
  for (int r = 0; r < n; ++r) grid->SetRowHeight(r, 20);
  grid->SetItemText(0, 0, QStringLiteral("出发小区"));
  grid->SetItemFormat(0, 0, grid_format::kCentred);
  for (int i = 1; i < n; ++i) {
    grid->SetItemTextFmt(i, 0, "%d", i - 1);
    grid->SetItemFormat(i, 0, grid_format::kCentred);
    grid->SetItemTextFmt(0, i, "%d", i - 1);
    grid->SetItemFormat(0, i, grid_format::kCentred);
  }
  for (int r = 1; r < n; ++r) {
    for (int c = 1; c < n; ++c) {
      grid->SetItemTextFmt(r, c, "%.2f", Value(r, c));
      grid->SetItemFormat(r, c, grid_format::kCentred);
    }
  }
  grid->SetFocusCell(1, 1);
  return grid;
}

void Show(QWidget& widget) {
  widget.show();
  widget.repaint();
}

void BM_GridFillAndShow(benchmark::State& state) {
  double heapGrowth = 0.0, cells = 0.0;
  for (auto _ : state) {
    const double before = HeapBytes();
    std::unique_ptr<CGridCtrl> grid = FillDemandGrid();
    Show(*grid);
    heapGrowth = HeapBytes() - before;
    cells = static_cast<double>(grid->MemoryUse());
    state.PauseTiming();
    grid.reset();
    state.ResumeTiming();
  }
  state.counters["heap_MB"] = heapGrowth / (1024.0 * 1024.0);
  state.counters["cells_MB"] = cells / (1024.0 * 1024.0);
}
BENCHMARK(BM_GridFillAndShow)->Unit(benchmark::kMillisecond);

// A page down (or up, back from the end) and the window drawn again: the cells, both headers and
// the scroll bar. Arg 0 scrolls rows, 1 columns.
void BM_GridPageScroll(benchmark::State& state) {
  std::unique_ptr<CGridCtrl> grid = FillDemandGrid();
  Show(*grid);
  QScrollBar* bar = state.range(0) == 0 ? grid->verticalScrollBar() : grid->horizontalScrollBar();
  bool forward = true;
  for (auto _ : state) {
    if (bar->value() == bar->maximum()) forward = false;
    if (bar->value() == bar->minimum()) forward = true;
    bar->triggerAction(forward ? QAbstractSlider::SliderPageStepAdd : QAbstractSlider::SliderPageStepSub);
    grid->repaint();
  }
}
BENCHMARK(BM_GridPageScroll)->Arg(0)->Arg(1)->ArgNames({"columns"})->Unit(benchmark::kMillisecond);

// The same texts into a table widget, one item object per cell.
void BM_TableWidgetFillAndShow(benchmark::State& state) {
  double heapGrowth = 0.0;
  for (auto _ : state) {
    const double before = HeapBytes();
    auto table = std::make_unique<QTableWidget>();
    table->setAttribute(Qt::WA_DontShowOnScreen);
    table->resize(kWidth, kHeight);
    table->setRowCount(kZones);
    table->setColumnCount(kZones);
    for (int i = 0; i < kZones; ++i) {
      table->setHorizontalHeaderItem(i, new QTableWidgetItem(QString::number(i)));
      table->setVerticalHeaderItem(i, new QTableWidgetItem(QString::number(i)));
    }
    for (int r = 0; r < kZones; ++r) {
      for (int c = 0; c < kZones; ++c) {
        auto* item = new QTableWidgetItem(QString::asprintf("%.2f", Value(r + 1, c + 1)));
        item->setTextAlignment(Qt::AlignCenter);
        table->setItem(r, c, item);
      }
    }
    Show(*table);
    heapGrowth = HeapBytes() - before;
    state.PauseTiming();
    table.reset();
    state.ResumeTiming();
  }
  state.counters["heap_MB"] = heapGrowth / (1024.0 * 1024.0);
}
BENCHMARK(BM_TableWidgetFillAndShow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Off-screen painting needs no display.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
