// Route choice: the fast exponential and its bounds, and the behaviour model's three choices with
// draws fixed by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <vector>

#include "paths/BehaviorModel.h"
#include "paths/FastExp.h"

namespace {

TEST(FastExp, ValuesOfTheBitFormula) {
  EXPECT_EQ(FastExp(0.0), 0.9710078239440918);
  EXPECT_EQ(FastExp(1.0), 2.769420623779297);
  EXPECT_EQ(FastExp(-5.0), 0.006752118468284607);
  // Within a few per cent of e^x.
  for (double x : {-700.0, -70.9, -3.3, 2.5, 300.0, 709.7}) EXPECT_NEAR(FastExp(x) / std::exp(x), 1.0, 0.07) << x;
}

TEST(FastExp, BeyondTheFormulasRange) {
  // Below about -709 the high word would be negative, beyond (-2128.6, 710.5) it would not fit.
  const double largest = std::numeric_limits<double>::max();
  const struct {
    double x;
    double expected;
  } cases[] = {
      {-709.5, 0.0}, {-2128.7, 0.0}, {-1e9, 0.0}, {-std::numeric_limits<double>::infinity(), 0.0},
      {709.79, largest}, {710.6, largest}, {1e9, largest}, {std::numeric_limits<double>::infinity(), largest},
  };
  for (const auto& c : cases) EXPECT_EQ(FastExp(c.x), c.expected) << c.x;
  EXPECT_GT(FastExp(-708.9), 0.0);
  EXPECT_TRUE(std::isfinite(FastExp(709.78)));
  // A log-sum over hopeless alternatives stays a number.
  EXPECT_FALSE(std::isnan(0.1 * std::log(FastExp(-1000.0 / 0.1) + FastExp(-2000.0 / 0.1))));
}

// The model with the draws given by the test; it counts the draws taken.
class FixedDraws : public CBehaviorModel {
 public:
  std::deque<double> draws;
  int taken = 0;

 protected:
  double DrawUniform() override {
    ++taken;
    if (draws.empty()) return 0.5;
    const double u = draws.front();
    draws.pop_front();
    return u;
  }
};

CPathCandidate Candidate(int link, int index, double travelTime, double commonality = 0.0) {
  CPathCandidate c;
  c.firstLink = link;
  c.pathIndex = index;
  c.travelTime = travelTime;
  c.commonality = commonality;
  c.travelSeconds = static_cast<std::int16_t>(travelTime);
  return c;
}

TEST(BehaviorModel, DefaultsAndCoefficients) {
  CBehaviorModel m;
  double b1 = 0;
  double b2 = 0;
  double b3 = 0;
  m.GetCoefficients(b1, b2, b3);
  EXPECT_EQ(b1, -0.01);
  EXPECT_EQ(b2, 0.5);
  EXPECT_EQ(b3, -5.0);
  m.SetCoefficients(-0.02, 0.4, -1.0);
  m.GetCoefficients(b1, b2, b3);
  EXPECT_EQ(b1, -0.02);
  EXPECT_EQ(b3, -1.0);
  EXPECT_TRUE(m.GetParams().empty());
  EXPECT_EQ(m.Param(5), 0.0);
}

TEST(BehaviorModel, PathSharesWithFixedDraws) {
  FixedDraws m;
  const CTripContext trip;
  // Utilities 0 and 0 (no time, no commonality): equal shares.
  const std::vector<CPathCandidate> two{Candidate(4, 0, 0.0), Candidate(7, 2, 0.0)};
  m.draws = {0.5, 0.75, 1.0};
  EXPECT_EQ(m.ComputePathShares(trip, two), (CRouteChoice{4, 1}));
  EXPECT_EQ(m.ComputePathShares(trip, two), (CRouteChoice{7, 3}));
  EXPECT_EQ(m.ComputePathShares(trip, two), (CRouteChoice{7, 3}));
  // A single candidate is always chosen; none gives (-1, 0), the draw taken all the same.
  m.draws = {1.0};
  EXPECT_EQ(m.ComputePathShares(trip, {Candidate(9, 0, 50.0)}), (CRouteChoice{9, 1}));
  m.taken = 0;
  EXPECT_EQ(m.ComputePathShares(trip, {}), CRouteChoice{});
  EXPECT_EQ(m.taken, 1);
  // A faster path draws the larger share: V = -0.01 * (0.5 * 0 + t).
  const double fast = FastExp(-0.01 * 100.0);
  const double slow = FastExp(-0.01 * 300.0);
  const double first = fast / (fast + slow);
  m.draws = {first - 1e-9, first + 1e-9};
  const std::vector<CPathCandidate> timed{Candidate(1, 0, 100.0), Candidate(1, 1, 300.0)};
  EXPECT_EQ(m.ComputePathShares(trip, timed), (CRouteChoice{1, 1}));
  EXPECT_EQ(m.ComputePathShares(trip, timed), (CRouteChoice{1, 2}));
  // Hopeless paths (a day's travel time) still share: alike.
  m.draws = {0.4, 0.6};
  const std::vector<CPathCandidate> hopeless{Candidate(1, 0, 1e6), Candidate(1, 1, 2e6)};
  EXPECT_EQ(m.ComputePathShares(trip, hopeless), (CRouteChoice{1, 1}));
  EXPECT_EQ(m.ComputePathShares(trip, hopeless), (CRouteChoice{1, 2}));
}

TEST(BehaviorModel, LogitSwitchAtANode) {
  FixedDraws m;
  const CTripContext trip;
  const std::vector<CPathCandidate> list{Candidate(3, 0, 100.0), Candidate(3, 1, 100.0), Candidate(5, 0, 200.0)};
  // Only the current path: stay, after a draw. Current path missing: stay, no draw.
  m.taken = 0;
  EXPECT_EQ(m.ComputeLogitChoice(trip, {3, 0}, {list[0]}), CRouteChoice{});
  EXPECT_EQ(m.taken, 1);
  EXPECT_EQ(m.ComputeLogitChoice(trip, {8, 0}, list), CRouteChoice{});
  EXPECT_EQ(m.taken, 1);

  const double own = FastExp(-1.0);
  const double ls = 0.1 * std::log(FastExp(-1.0 / 0.1) + FastExp(-2.0 / 0.1));
  const double p = FastExp(ls) / (FastExp(ls) + own);
  const double s1 = FastExp(-1.0) * p / (FastExp(-1.0) + FastExp(-2.0));
  m.draws = {s1 - 1e-9, s1 + 1e-9, p + 1e-9};
  EXPECT_EQ(m.ComputeLogitChoice(trip, {3, 0}, list), (CRouteChoice{3, 2}));
  EXPECT_EQ(m.ComputeLogitChoice(trip, {3, 0}, list), (CRouteChoice{5, 1}));
  EXPECT_EQ(m.ComputeLogitChoice(trip, {3, 0}, list), CRouteChoice{});  // above P: stay
}

// Three departure windows of the same two candidates (link 5: path 0 current, path 1 the other).
std::vector<std::vector<CPathCandidate>> Windows(double t0 = 300.0, double t1 = 320.0) {
  std::vector<std::vector<CPathCandidate>> w(3);
  for (auto& list : w) list = {Candidate(5, 0, t0), Candidate(5, 1, t1)};
  return w;
}

// The share of each alternative when every utility is 0, as the nested logit gives it.
struct FlatShares {
  double keep, outside, earlier, route;
  FlatShares() {
    const double f0 = FastExp(0.0);
    const double lsDep = 0.1 * std::log(2 * f0);
    const double lsRoute = 0.1 * std::log(f0);
    const double lsBoth = 0.1 * std::log(6 * f0);
    const double top = 0.1 * std::log(f0 + FastExp(lsBoth / 0.1) + FastExp(lsRoute / 0.1) + FastExp(lsDep / 0.1) + f0);
    keep = f0 / (f0 + FastExp(top));
    const double change = FastExp(top) / (f0 + FastExp(top));
    const double all = f0 + FastExp(lsBoth) + FastExp(lsRoute) + FastExp(lsDep) + f0;
    outside = change * f0 / all;
    earlier = change * FastExp(lsDep) / all / 2;
    route = change * FastExp(lsRoute) / all;
  }
};

TEST(BehaviorModel, UtilitiesDecideWithTheDraw) {
  FixedDraws m;
  m.SetParams(std::vector<double>(19, 0.0));
  CTripContext trip;
  trip.CurrentFirstLink = 5;
  const CTravelDecision habitual{false, 5, 0, 0};
  const FlatShares s;
  const struct {
    double u;
    CTravelDecision expected;
  } cases[] = {
      {s.keep - 1e-9, habitual},
      {s.keep + 1e-9, {true, 5, 0, 0}},
      {s.keep + s.outside + 1e-9, {false, 5, 0, -1}},                      // the window before
      {s.keep + s.outside + s.earlier + 1e-9, {false, 5, 0, 1}},           // the window after
      {s.keep + s.outside + 2 * s.earlier + s.route - 1e-9, {false, 5, 2, 0}},  // the other route
      {s.keep + s.outside + 2 * s.earlier + s.route + 1e-9, {false, 5, 1, -1}},  // both: first of all
      {1.0, habitual},  // what is left belongs to no change
  };
  for (const auto& c : cases) {
    m.draws = {c.u};
    EXPECT_EQ(m.ComputeUtilities(trip, {5, 0}, 1e7, Windows()), c.expected) << c.u;
  }
  // The current path missing from window 1, or from any window: habitual, without a draw.
  m.taken = 0;
  auto w = Windows();
  w[1].clear();
  EXPECT_EQ(m.ComputeUtilities(trip, {5, 0}, 1e7, w), habitual);
  w = Windows();
  w[2].pop_back();
  w[2].front().pathIndex = 1;
  EXPECT_EQ(m.ComputeUtilities(trip, {5, 0}, 1e7, w), habitual);
  EXPECT_EQ(m.taken, 0);
}

// Decisions over a sweep of draws, to compare two set-ups that must decide alike.
std::vector<CTravelDecision> Sweep(FixedDraws& m, const CTripContext& trip,
                                   const std::vector<std::vector<CPathCandidate>>& windows) {
  std::vector<CTravelDecision> out;
  for (int i = 1; i <= 200; ++i) {
    m.draws = {i / 200.0 - 0.001};
    out.push_back(m.ComputeUtilities(trip, {5, 0}, 1e7, windows));
  }
  return out;
}

std::vector<double> Params() {
  std::vector<double> p(19);
  for (int i = 0; i < 19; ++i) p[static_cast<std::size_t>(i)] = 0.05 * ((i % 5) - 2);
  p[1] = p[2] = p[3] = -0.01;
  p[10] = -0.002;
  p[11] = -0.01;
  p[12] = -0.02;
  return p;
}

// A traveller on link 5's path 0.
CTripContext Trip(std::uint32_t reference, std::int32_t elapsed) {
  CTripContext trip;
  trip.CurrentFirstLink = 5;
  trip.ReferenceTime = reference;
  trip.ElapsedTime = elapsed;
  return trip;
}

TEST(BehaviorModel, TravellerCodesSelectTheirTerms) {
  FixedDraws m;
  m.SetParams(Params());
  CTripContext trip = Trip(1000, 200);
  // Code 3 selects no time coefficient: the same as coefficients of 0.
  trip.TravellerAttr3 = 3;
  const auto without = Sweep(m, trip, Windows());
  std::vector<double> p = Params();
  p[1] = p[2] = p[3] = 0.0;
  m.SetParams(p);
  trip.TravellerAttr3 = 0;
  EXPECT_EQ(Sweep(m, trip, Windows()), without);
  // Codes 3 and 4 of the second attribute select no constant.
  m.SetParams(Params());
  trip.TravellerAttr2 = 3;
  const auto three = Sweep(m, trip, Windows());
  trip.TravellerAttr2 = 4;
  EXPECT_EQ(Sweep(m, trip, Windows()), three);
  trip.TravellerAttr2 = 1;
  EXPECT_NE(Sweep(m, trip, Windows()), three);
}

TEST(BehaviorModel, ANegativeElapsedTimeCountsAsNone) {
  FixedDraws m;
  m.SetParams(Params());
  CTripContext trip = Trip(900, 0);
  const auto atStart = Sweep(m, trip, Windows());
  // A packet departing 300 s into the window: not 2^32 - 300 seconds under way.
  trip.ElapsedTime = -300;
  EXPECT_EQ(Sweep(m, trip, Windows()), atStart);
  trip.ElapsedTime = 600;
  EXPECT_NE(Sweep(m, trip, Windows()), atStart);
}

TEST(BehaviorModel, AShortParameterVectorCountsTheRestAsZero) {
  FixedDraws m;
  std::vector<double> p = Params();
  p.resize(10);
  m.SetParams(p);
  const CTripContext trip = Trip(900, 100);
  const auto shortVector = Sweep(m, trip, Windows());
  p.resize(19, 0.0);
  m.SetParams(p);
  EXPECT_EQ(Sweep(m, trip, Windows()), shortVector);
}

TEST(BehaviorModel, AHopelessHabitIsLeft) {
  // A habitual path of 100,000 s, an outside alternative of 10,000,000 s: utilities far beyond the
  // exponential's range (-1000 and -100000), which weigh nothing instead of turning the shares
  // into NaN. The other route (1,000 m long, liked through its length) takes the draw.
  FixedDraws m;
  std::vector<double> p(19, 0.0);
  p[1] = -0.01;
  p[5] = 0.01;
  m.SetParams(p);
  CTripContext trip;
  trip.CurrentFirstLink = 5;
  auto w = Windows(100000.0, 400.0);
  for (auto& list : w) list[1].length = 1000.0;
  m.draws = {0.01};
  EXPECT_EQ(m.ComputeUtilities(trip, {5, 0}, 1e7, w), (CTravelDecision{false, 5, 2, 0}));
  m.draws = {0.99};
  const CTravelDecision both = m.ComputeUtilities(trip, {5, 0}, 1e7, w);
  EXPECT_EQ(both.PathNumber, 2);
  EXPECT_NE(both.DepartureShift, 0);
}

}  // namespace
