// The travel-time update strategies of the prediction.

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <vector>

#include "core/SimTime.h"
#include "estimation/UpdateStrategy.h"
#include "paths/LinkTimeTable.h"

// ---- travel-time update strategies ----------------------------------------------------------

namespace {

using Vec = std::vector<double>;

// A time value of today at the seconds of the day.
std::time_t Today(int secondsOfDay) { return CSimTime().value + secondsOfDay; }

// Two links of one key each, one one-minute period at 07:00.
struct TwoLinkTimes {
  TwoLinkTimes() {
    times.SetTimeBase(CSimTime(7, 0, 0), 60);
    times.InitSimulatedTable(2, 1);
    times.InitUpdatedTable(2, 1);
    times.SetWindowStart(7 * 3600);
    Collected({0, 0});
  }
  void Collected(const Vec& v) {
    for (int l = 0; l < 2; ++l) times.SetPeriodValue(times.GetSimulatedKind(), l, -1, 0, v[static_cast<std::size_t>(l)]);
  }
  Vec Values(int kind) {
    times.ExtractWindow(kind, window.GetStartSeconds(), window.GetEndSeconds());
    return times.GetExtractBuffer();
  }
  CLinkTimeTable times;
  CTimeInterval window{Today(7 * 3600), Today(7 * 3600 + 60)};
};

}  // namespace

TEST(UpdateStrategy, DirectCopiesAndHistoryKeepsNineSamples) {
  TwoLinkTimes t;
  t.Collected({30, 40});
  CUpdateStrategySelector selector(&t.times);
  selector.UseDirect();
  selector.SetWindow(t.window);
  selector.AddInputSample({1, 2});  // the direct strategy keeps no samples
  selector.Apply();
  EXPECT_EQ(t.Values(t.times.GetUpdatedKind()), (Vec{30, 40}));
  EXPECT_EQ(selector.GetMode(), CUpdateStrategySelector::kDirect);

  selector.UseHistory();
  selector.SetWindow(t.window);
  auto* history = static_cast<CHistoryUpdateStrategy*>(selector.GetStrategy());
  EXPECT_TRUE(history->GetInputs().empty());
  // No output sample: nothing changes.
  selector.AddInputSample({5, 6});
  t.Collected({31, 41});
  selector.Apply();
  EXPECT_EQ(t.Values(t.times.GetUpdatedKind()), (Vec{30, 40}));
  // One sample each: the plain copy.
  selector.AddOutputSample({31, 41});
  selector.Apply();
  EXPECT_EQ(t.Values(t.times.GetUpdatedKind()), (Vec{31, 41}));
  for (int i = 0; i < 11; ++i) selector.AddInputSample({double(i), 0});
  EXPECT_EQ(history->GetInputs().size(), 9u);
  EXPECT_EQ(history->GetInputs().front().GetData(), (Vec{2, 0}));
  EXPECT_EQ(history->GetOutputs().size(), 1u);
}

TEST(UpdateStrategy, HistoryFitsASecantStep) {
  // x0 = (10, 20), x1 = (12, 18) went in; y0 = (11, 19), y1 = (14, 16) came out. With one column
  // X = dx / |dx|^2 = (0.25, -0.25) and Y = dy / |dy|^2 = (1, -1) / 6, the augmented problem
  // min |Y z + a r - y1| (a = 1e-8) has the minimum-norm solution with z the least-squares
  // coefficient, (Y . y1) / (Y . Y) = -6, and a r the part of y1 that Y cannot reach,
  // y1 - Y z = (15, 15). The new times are x1 + X z + a r = (12 - 1.5 + 15, 18 + 1.5 + 15). LSQR
  // stops at its condition limit (1e6; a makes [Y aI] far worse than that) a few thousandths short.
  TwoLinkTimes t;
  CUpdateStrategySelector selector(&t.times);
  selector.UseHistory();
  selector.SetWindow(t.window);
  const Vec x0{10, 20}, x1{12, 18}, y0{11, 19}, y1{14, 16};
  selector.AddInputSample(x0);
  selector.AddOutputSample(y0);
  selector.AddInputSample(x1);
  selector.AddOutputSample(y1);
  selector.Apply();

  const Vec expected{25.5, 34.5};
  const Vec fitted = t.Values(t.times.GetUpdatedKind());
  ASSERT_EQ(fitted.size(), 2u);
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(fitted[i], expected[i], 1e-3 * std::fabs(expected[i])) << i;
}

// A sample equal to the newest gives a difference of norm 0, which cannot be scaled: that column is
// left out; with none left the collected times are copied.
TEST(UpdateStrategy, EqualSamplesGiveNoDirection) {
  TwoLinkTimes t;
  t.Collected({30, 40});
  CUpdateStrategySelector selector(&t.times);
  selector.UseHistory();
  selector.SetWindow(t.window);
  selector.AddInputSample({10, 20});
  selector.AddOutputSample({11, 19});
  selector.AddInputSample({10, 20});
  selector.AddOutputSample({14, 16});
  selector.Apply();
  EXPECT_EQ(t.Values(t.times.GetUpdatedKind()), (Vec{30, 40}));
  auto* history = static_cast<CHistoryUpdateStrategy*>(selector.GetStrategy());
  EXPECT_TRUE(history->GetLastFit().empty());
  // With a third pair the usable older sample still gives a step.
  selector.AddInputSample({12, 18});
  selector.AddOutputSample({15, 15});
  selector.Apply();
  EXPECT_EQ(history->GetLastFit().size(), 2u);
  for (double v : history->GetLastFit()) EXPECT_TRUE(std::isfinite(v));
}
