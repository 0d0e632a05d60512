// The network view's traffic-state chart: the title bar over the window and the legend of what
// the animation shows: the colours of a quantity, of the vehicles, or the queues' line.

#include <array>
#include <string>

#include "app/NetworkView.h"
#include "app/ProgressBar.h"
#include "app/ZKTDoc.h"
#include "core/TimeInterval.h"
#include "platform/TextCodec.h"
#include "supply/SimulationColours.h"

namespace {

constexpr COLORREF kTitleBar = MakeRgb(132, 130, 255);
constexpr COLORREF kYellow = MakeRgb(255, 255, 0);
constexpr COLORREF kWhite = MakeRgb(255, 255, 255);
constexpr int kTitleHeight = 30;
constexpr int kBoxWidth = 40;
constexpr int kBoxHeight = 12;
constexpr int kBoxGap = 12;

struct Legend {
  std::array<COLORREF, 5> boxes;
  std::array<const char*, 5> labels;  // at the boxes' edges
  const char* last;                   // UTF-8
  int lastInset;                      // left of the fifth box's right edge
};

const Legend kSpeedLegend{{MakeRgb(255, 65, 0), MakeRgb(255, 255, 0), MakeRgb(132, 255, 0), MakeRgb(66, 195, 66),
                           MakeRgb(57, 150, 74)},
                          {"0", "25", "50", "75", "100"},
                          ">100 (公里/小时)",
                          25};
const Legend kDensityLegend{{MakeRgb(57, 150, 74), MakeRgb(66, 195, 66), MakeRgb(132, 255, 0), MakeRgb(255, 255, 0),
                             MakeRgb(255, 65, 0)},
                            {"0", "15", "30", "45", "60"},
                            ">60 (标准车/车道/公里)",
                            30};

// What the vehicles and the queues are drawn in, entries of a row of the legend (UTF-8 labels).
constexpr const char* kQueuedVehicles = "排队的车辆";
constexpr const char* kMovingVehicles = "行驶的车辆";
constexpr const char* kLaneQueues = "各车道的排队长度: 从节段下游端起的灰线, 长度与节段同比例";
constexpr int kRowGap = 28;    // from one row of the legend to the row above it
constexpr int kLabelGap = 6;   // from a box to its label
constexpr int kEntryGap = 20;  // from a label to the next box

// One entry of a row at `y` (the boxes' bottom): a box of `colour`, or with `line` a line across
// the box's middle as the drawing draws it, and the label to its right; where the next entry starts.
int DrawLegendEntry(platform::IDrawContext& dc, int x, int y, COLORREF colour, bool line, const char* label) {
  if (line) {
    const platform::Pen pen = dc.SelectPen(platform::Pen::SquareCapped(1, colour));
    const CPoint position = dc.MoveTo(CPoint(x, y + kBoxHeight / 2));
    dc.LineTo(CPoint(x + kBoxWidth, y + kBoxHeight / 2));
    dc.MoveTo(position);
    dc.SelectPen(pen);
  } else {
    dc.SelectBrush(platform::Brush::Solid(colour));
    dc.Rectangle(CRect(x, y + kBoxHeight, x + kBoxWidth, y));
  }
  const std::string text = platform::Utf8ToGbk(label);
  const int labelX = x + kBoxWidth + kLabelGap;
  dc.TextOut(CPoint(labelX, y + kBoxHeight + 2), text);
  return labelX + dc.GetTextExtent(text).cx + kEntryGap;
}

}  // namespace

std::string CZKTView::ChartTitle() const {
  static constexpr int kChartKind[] = {2, 1, 0, 3};
  const int quantity = Layers.AnimationQuantity;
  return ChartTitle(Doc->ShowsReplayPicture() ? 0 : quantity >= 0 && quantity <= 3 ? kChartKind[quantity] : 2);
}

std::string CZKTView::ChartTitle(int kind) const {
  std::string title;
  if (Doc->ShowsReplayPicture()) {
    // The replay colours the stations' route by the speeds its travel times give. The network
    // holds no name of its road (the title line of its file is not read), so none is named.
    const CSimTime& d = Doc->TollDate;
    title = "收费站间行程车速    " + std::to_string(d.GetYear()) + "年" + std::to_string(d.GetMonth()) +
            "月" + std::to_string(d.GetDay()) + "日: " + CTimeInterval(Doc->TollStart.value, Doc->TollEnd.value).Format(2);
  } else if (Doc->ShowsAnimationPicture() && Doc->AnimationPicture() != nullptr) {
    title = TimeLine == nullptr || TimeLine->IsMarkerInWindow() ? "当前交通状况    " : "预测交通状况    ";
  } else {
    // No simulated state is shown: the legend is the scale alone.
    title = std::string(kind == 1 ? "交通密度" : kind == 3 ? "排队长度" : "速度") + "    (未显示仿真状态)";
  }
  return platform::Utf8ToGbk(title);
}

void CZKTView::DrawTrafficStateChart(platform::IDrawContext& dc, int left, int bottom, int kind) {
  const platform::DrawState saved = dc.State();
  // The window, or the page of a printout: the title along its top, the legend at its bottom left.
  const CRect r = DrawingRect();
  // On paper the legend's labels stand on white, where yellow does not read.
  const COLORREF labels = IsPrinting() ? MakeRgb(0, 0, 0) : kYellow;
  dc.SelectFont(platform::Font::Height(16, platform::kFaceSimSun, 700));
  dc.SetBackgroundMode(platform::BackgroundMode::Transparent);
  dc.SetTextAlign({});
  if (kind != 2 && kind != 4) {
    dc.SelectPen(platform::Pen::Solid(1, kTitleBar));
    dc.SelectBrush(platform::Brush::Solid(kTitleBar));
    dc.Rectangle(CRect(r.left, r.top, r.right, r.top - kTitleHeight));
    dc.SetTextColour(kYellow);
    dc.TextOut(CPoint(r.left + 20, r.top - 6), ChartTitle(kind));
  }
  const int x0 = r.left + left;
  const int y = r.bottom + bottom;
  dc.SelectPen(platform::Pen::Solid(1, kWhite));
  dc.SetTextColour(labels);
  // The vehicles where the moving ones are not drawn by their speed: the colours of the queued and
  // of the moving ones.
  if (kind == 4) {
    const int next = DrawLegendEntry(dc, x0, y, kQueuedPacketColour, false, kQueuedVehicles);
    DrawLegendEntry(dc, next, y, kMovingPacketColour, false, kMovingVehicles);
  }
  // The queues: a line along each lane, as long as the queue.
  if (kind == 3) DrawLegendEntry(dc, x0, y, kNoMeasureColour, true, kLaneQueues);
  if (kind == 0 || kind == 1 || kind == 2) {
    const Legend& legend = kind == 1 ? kDensityLegend : kSpeedLegend;
    // Each label's place: left of the first box, then at the right edges of the boxes.
    constexpr std::array<int, 5> kLabelInsets{0, 3, 5, 5, 15};
    for (int i = 0; i < 5; ++i) {
      const int boxLeft = x0 + i * (kBoxWidth + kBoxGap);
      dc.SelectBrush(platform::Brush::Solid(legend.boxes[static_cast<std::size_t>(i)]));
      dc.Rectangle(CRect(boxLeft, y + kBoxHeight, boxLeft + kBoxWidth, y));
      const int labelX = i == 0 ? x0 - 11 : boxLeft - kBoxGap - kLabelInsets[static_cast<std::size_t>(i)];
      dc.TextOut(CPoint(labelX, y), legend.labels[static_cast<std::size_t>(i)]);
    }
    const int fifthRight = x0 + 4 * (kBoxWidth + kBoxGap) + kBoxWidth;
    dc.TextOut(CPoint(fifthRight - legend.lastInset, y), platform::Utf8ToGbk(legend.last));
  }
  // The vehicles drawn by their speed: the queued ones' colour above the scale.
  if (kind == 2) DrawLegendEntry(dc, x0, y + kRowGap, kQueuedPacketColour, false, kQueuedVehicles);
  dc.SelectPen(saved.pen);
  dc.SelectBrush(saved.brush);
  dc.SelectFont(saved.font);
  dc.SetTextColour(saved.textColour);
  dc.SetBackgroundMode(saved.backgroundMode);
  dc.SetTextAlign(saved.textAlign);
}
