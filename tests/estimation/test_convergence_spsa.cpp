#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Iterator.h"
#include "core/MathVector.h"
#include "core/RandomStream.h"
#include "core/RunFeedback.h"
#include "estimation/ConvergenceTest.h"
#include "estimation/EstimationController.h"
#include "estimation/SpsaOptimizer.h"
#include "estimation/SpsaWorkers.h"
#include "platform/TextCodec.h"
#include "platform/ThreadStart.h"
#include "tests/support/NoNewThreads.h"

namespace {

TEST(ConvergenceTest, SquaredDistanceAgainstTheThreshold) {
  struct Case {
    const char* name;
    std::vector<double> first;
    std::vector<double> second;
    char distance;  // 'e' default Euclidean, 'm' max, '1' p-norm of order 1
    double threshold;
    double expectedDistance;
    bool converged;
  };
  const Case cases[] = {
      {"equal sequences", {1, 2, 3}, {1, 2, 3}, 'e', 0.0, 0.0, true},
      {"shorter sequence padded with zeros", {1, 2}, {1, 2, 0.3}, 'e', 0.1, 0.09, true},
      {"exactly at the threshold", {0, 0}, {0.5, 0}, 'e', 0.25, 0.25, true},
      {"just above the threshold", {0, 0}, {0.5, 0}, 'e', 0.2499, 0.25, false},
      {"sum of squares", {3, 0}, {0, 4}, 'e', 0.1, 25.0, false},
      {"max distance squared", {1, 5, 3}, {2, 1}, 'm', 16.0, 16.0, true},
      {"order 1 squared", {3, 0}, {0, 4}, '1', 48.0, 49.0, false},
  };
  for (const Case& c : cases) {
    CConvergenceTest test(c.threshold);
    if (c.distance == 'm') test.UseMaxDistance();
    if (c.distance == '1') test.UsePNormDistance(1);
    CValueIterator a(c.first), b(c.second);
    test.SetVectors(&a, &b);
    EXPECT_NEAR(test.GetDistance(), c.expectedDistance, 1e-12) << c.name;
    EXPECT_EQ(test.IsConverged(), c.converged) << c.name;
    EXPECT_TRUE(a.IsDone() && b.IsDone()) << c.name;  // walked to the end, left with the caller
  }
}

TEST(ConvergenceTest, StateThresholdAndMissingSequences) {
  CConvergenceTest test(0.1);
  EXPECT_TRUE(test.IsIdle());
  test.Start();
  EXPECT_TRUE(test.IsRunning());
  test.Reset(7);
  EXPECT_TRUE(test.IsIdle());
  test.SetThreshold(2.0);
  EXPECT_EQ(test.GetThreshold(), 2.0);

  // No sequences at all: distance 0, converged.
  EXPECT_EQ(test.GetDistance(), 0.0);
  EXPECT_TRUE(test.IsConverged());
  test.SetThreshold(25.0);
  const std::vector<double> only{3.0, 4.0};
  CValueIterator a(only);
  test.SetVectors(&a, nullptr);
  EXPECT_EQ(test.GetDistance(), 25.0);
  EXPECT_TRUE(test.IsConverged());

  // A distance that is not a number counts as converged.
  const std::vector<double> nan{std::numeric_limits<double>::quiet_NaN()};
  CValueIterator n(nan);
  test.SetVectors(&n, nullptr);
  EXPECT_TRUE(std::isnan(test.GetDistance()));
  EXPECT_TRUE(test.IsConverged());

  // A later choice replaces the earlier one.
  const std::vector<double> x{3, 0}, y{0, 4};
  CValueIterator p(x), q(y);
  test.SetVectors(&p, &q);
  test.UseMaxDistance();
  EXPECT_NEAR(test.GetDistance(), 16.0, 1e-12);
  test.UseEuclideanDistance();
  EXPECT_NEAR(test.GetDistance(), 25.0, 1e-12);
}

CMathVector Vec(std::vector<double> v) { return CMathVector(std::move(v)); }

TEST(SpsaOptimizer, GainsAndSeededPerturbation) {
  CSpsaOptimizer spsa;
  spsa.SetParameters(Vec({10, 20, 30, 40}), Vec({0, 0, 0, 0}), Vec({100, 100, 100, 100}));
  spsa.SetSeed(4242);
  double ak = 0, ck = 0;
  CMathVector plus, minus, delta;
  spsa.Perturb(1, ak, ck, plus, minus, delta);
  EXPECT_DOUBLE_EQ(ak, 20.0 / std::pow(101.0, 0.602));
  EXPECT_NEAR(ak, 1.24, 0.01);
  EXPECT_DOUBLE_EQ(ck, 1.9);
  EXPECT_EQ(spsa.GetReplications(), 3);

  // The signs are the stream's draws below 0.5, in element order.
  CRandomStream stream;
  stream.SetSeed(4242);
  const std::vector<double> theta{10, 20, 30, 40};
  for (int i = 0; i < 4; ++i) {
    const double sign = stream.Uniform() < 0.5 ? 1.0 : -1.0;
    EXPECT_DOUBLE_EQ(delta.GetData()[i], sign * 0.15 * theta[i]) << i;
    EXPECT_DOUBLE_EQ(plus.GetData()[i], theta[i] + ck * delta.GetData()[i]) << i;
    EXPECT_DOUBLE_EQ(minus.GetData()[i], theta[i] - ck * delta.GetData()[i]) << i;
  }

  // Later iterations: smaller gains; the same seed repeats the pattern.
  CMathVector delta2;
  spsa.Perturb(8, ak, ck, plus, minus, delta2);
  EXPECT_DOUBLE_EQ(ak, 20.0 / std::pow(108.0, 0.602));
  EXPECT_DOUBLE_EQ(ck, 1.9 / std::pow(8.0, 0.101));
  EXPECT_EQ(delta2.GetData(), delta.GetData());
}

TEST(SpsaOptimizer, NonPositiveIterationOrEmptyThetaChangesNothing) {
  CSpsaOptimizer spsa;
  double ak = -1, ck = -2;
  CMathVector plus(Vec({7})), minus(Vec({8})), delta(Vec({9}));
  spsa.Perturb(1, ak, ck, plus, minus, delta);  // theta empty
  spsa.SetParameters(Vec({1, 2}), Vec({0, 0}), Vec({5, 5}));
  spsa.Perturb(0, ak, ck, plus, minus, delta);
  spsa.Perturb(-3, ak, ck, plus, minus, delta);
  EXPECT_EQ(ak, -1);
  EXPECT_EQ(ck, -2);
  EXPECT_EQ(plus.GetData(), std::vector<double>{7});
  EXPECT_EQ(minus.GetData(), std::vector<double>{8});
  EXPECT_EQ(delta.GetData(), std::vector<double>{9});
}

TEST(SpsaOptimizer, ZeroElementGetsNoGradientAndStaysZero) {
  CSpsaOptimizer spsa;
  spsa.SetParameters(Vec({0.0, 50.0}), Vec({0.0, 0.0}), Vec({100.0, 100.0}));
  spsa.SetSeed(99);
  double ak = 0, ck = 0;
  CMathVector plus, minus, delta, g, theta;
  spsa.Perturb(1, ak, ck, plus, minus, delta);
  EXPECT_EQ(delta.GetData()[0], 0.0);
  EXPECT_EQ(plus.GetData()[0], 0.0);
  EXPECT_EQ(minus.GetData()[0], 0.0);

  spsa.EstimateGradient(12.0, 4.0, ck, delta, g);
  ASSERT_EQ(g.GetCount(), 2);
  EXPECT_EQ(g.GetData()[0], 0.0);  // no 8 / 0
  EXPECT_DOUBLE_EQ(g.GetData()[1], 8.0 / (ck * delta.GetData()[1] * 2.0));

  spsa.Update(ak, g, theta);
  EXPECT_EQ(theta.GetData()[0], 0.0);
  EXPECT_FALSE(std::isnan(theta.GetData()[1]));
  EXPECT_DOUBLE_EQ(theta.GetData()[1], 50.0 - ak * (50.0 * g.GetData()[1]) * 0.15);
  EXPECT_EQ(spsa.GetTheta().GetData(), theta.GetData());
}

TEST(SpsaOptimizer, BoundsClipPerturbationsAndSteps) {
  // Tight bounds keep an element within a millionth of its start whatever the gradient.
  CSpsaOptimizer spsa;
  const std::vector<double> start{5.0, 200.0};
  spsa.SetParameters(Vec(start), Vec({5.0 * (1 - 1e-6), 200.0 * (1 - 1e-6)}),
                     Vec({5.0 * (1 + 1e-6), 200.0 * (1 + 1e-6)}));
  spsa.SetSeed(7);
  double ak = 0, ck = 0;
  CMathVector plus, minus, delta, g, theta;
  for (int k = 1; k <= 3; ++k) {
    spsa.Perturb(k, ak, ck, plus, minus, delta);
    for (int i = 0; i < 2; ++i) {
      EXPECT_LE(std::fabs(plus.GetData()[i] - start[i]), start[i] * 1e-6 + 1e-12);
      EXPECT_LE(std::fabs(minus.GetData()[i] - start[i]), start[i] * 1e-6 + 1e-12);
    }
    spsa.EstimateGradient(1e9, -1e9, ck, delta, g);
    spsa.Update(ak, g, theta);
    for (int i = 0; i < 2; ++i) EXPECT_LE(std::fabs(theta.GetData()[i] - start[i]), start[i] * 1e-6 + 1e-12);
  }

  // The given bounds widen to include theta; a lower bound above the upper one wins.
  spsa.SetParameters(Vec({3.0, 3.0}), Vec({4.0, 1.0}), Vec({2.0, 9.0}));
  EXPECT_EQ(spsa.GetLowerBounds().GetData(), (std::vector<double>{3.0, 1.0}));
  EXPECT_EQ(spsa.GetUpperBounds().GetData(), (std::vector<double>{3.0, 9.0}));
  spsa.SetCalibrationBounds(Vec({10.0}), 1, 1, {2.0, 0.5}, 0, {}, 0, {}, 0, {});
  spsa.Update(0.0, Vec({0.0}), theta);
  EXPECT_EQ(theta.GetData(), std::vector<double>{20.0});
}

TEST(SpsaOptimizer, BoundsOfAnotherSizeKeepTheVector) {
  CSpsaOptimizer spsa;
  spsa.SetParameters(Vec({10.0, 20.0}), Vec({1.0}), Vec({1.0, 2.0, 3.0}));
  EXPECT_EQ(spsa.GetLowerBounds().GetCount(), 0);
  EXPECT_EQ(spsa.GetUpperBounds().GetCount(), 0);
  spsa.SetSeed(3);
  double ak = 0, ck = 0;
  CMathVector plus, minus, delta, g, theta;
  spsa.Perturb(1, ak, ck, plus, minus, delta);
  ASSERT_EQ(plus.GetCount(), 2);
  ASSERT_EQ(minus.GetCount(), 2);
  spsa.EstimateGradient(2.0, 1.0, ck, delta, g);
  spsa.Update(ak, g, theta);
  ASSERT_EQ(theta.GetCount(), 2);
}

TEST(SpsaOptimizer, CalibrationBoundsByGroup) {
  CSpsaOptimizer spsa;
  // 2 OD values, 1 coefficient, 2 speed-density values, the rest capacities.
  spsa.SetCalibrationBounds(Vec({10, 20, 1, 4, 8, 100, 200}), 2, 4, {0.5, 2.0}, 1, {0.9, 1.1}, 2,
                            {0.8, 1.2}, 1, {0.7, 1.3});
  EXPECT_EQ(spsa.GetTheta().GetData(), (std::vector<double>{10, 20, 1, 4, 8, 100, 200}));
  const std::vector<double> lower{5, 10, 0.9, 4 * 0.8, 8 * 0.8, 70, 140};
  const std::vector<double> upper{20, 40, 1.1, 4 * 1.2, 8 * 1.2, 130, 260};
  for (int i = 0; i < 7; ++i) {
    EXPECT_DOUBLE_EQ(spsa.GetLowerBounds().GetData()[i], lower[i]) << i;
    EXPECT_DOUBLE_EQ(spsa.GetUpperBounds().GetData()[i], upper[i]) << i;
  }
}

TEST(SpsaOptimizer, ClockSeededIterationsWithinOneSecondDrawTheSamePattern) {
  CSpsaOptimizer spsa;
  std::vector<double> theta(64);
  for (int i = 0; i < 64; ++i) theta[i] = 1.0 + i;
  spsa.SetParameters(Vec(theta), Vec(std::vector<double>(64, 0.0)), Vec(std::vector<double>(64, 1e3)));
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::time_t before = std::time(nullptr);
    double ak = 0, ck = 0;
    CMathVector plus, minus, first, second;
    spsa.Perturb(1, ak, ck, plus, minus, first);
    spsa.Perturb(2, ak, ck, plus, minus, second);
    if (std::time(nullptr) != before) continue;  // crossed a second boundary: try again
    EXPECT_EQ(first.GetData(), second.GetData());
    return;
  }
  GTEST_SKIP() << "clock kept crossing second boundaries";
}

}  // namespace

// ---- the evaluations of an iteration, one after another or side by side ----

namespace {

// Workers over bare controllers: set 0 reports to the run's feedback, the others to nobody.
class BareWorkers final : public ISpsaWorkers {
 public:
  BareWorkers(int count, CRunFeedback& run) : run_(run), controllers_(static_cast<std::size_t>(count)) {
    for (auto& c : controllers_) c = std::make_unique<CEstimationController>();
    controllers_[0]->SetRunFeedback(&run_);
  }
  CEstimationController& Own() { return *controllers_[0]; }
  int Prepare(int evaluations) override { return std::min(static_cast<int>(controllers_.size()), evaluations); }
  CEstimationController& Controller(int w) override { return *controllers_[static_cast<std::size_t>(w)]; }
  void UseFeedback(int w, CRunFeedback* feedback) override {
    controllers_[static_cast<std::size_t>(w)]->SetRunFeedback(feedback != nullptr ? feedback : w == 0 ? &run_ : nullptr);
  }

 private:
  CRunFeedback& run_;
  std::vector<std::unique_ptr<CEstimationController>> controllers_;
};

}  // namespace

// Six evaluations on 1, 2, 3 and 6 sets, each telling its number: the values, the evaluations the
// run takes in and the messages come in the evaluations' order. An evaluation that fails (or
// throws) ends the iteration: those before it are taken in with their messages, its failure is
// told once, and nothing of those after it (which ran side by side) reaches the run. All of it the
// same where the system gives no thread for a set, the first or one after another started: the
// calling thread evaluates on that set.
TEST(SpsaEvaluations, InTheirOrderOnAnyNumberOfSetsUpToTheFirstFailure) {
  enum class Threads { kGiven, kNone, kOneOnly };
  for (const Threads threads : {Threads::kGiven, Threads::kNone, Threads::kOneOnly}) {
    SCOPED_TRACE(threads == Threads::kGiven ? "threads given" : threads == Threads::kNone ? "no thread" : "one thread");
    enum class Fault { kNone, kFail, kThrow };
    const struct {
      int sets;
      Fault fault;
      int at;
    } cases[] = {{1, Fault::kNone, 0}, {2, Fault::kNone, 0}, {3, Fault::kNone, 0}, {6, Fault::kNone, 0},
                 {1, Fault::kFail, 3}, {6, Fault::kFail, 3}, {4, Fault::kFail, 0}, {2, Fault::kFail, 5},
                 {1, Fault::kThrow, 2}, {6, Fault::kThrow, 2}, {3, Fault::kThrow, 4}};
    std::vector<CMathVector> points;
    for (int i = 0; i < 6; ++i) points.emplace_back(std::vector<double>{static_cast<double>(i)});
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.sets << " sets, fault " << static_cast<int>(c.fault) << " at " << c.at);
      std::optional<test_threads::NoNewThreads> none;
      std::optional<platform::ThreadStartLimit> oneOnly;
      if (threads == Threads::kNone) none.emplace();
      if (threads == Threads::kOneOnly) oneOnly.emplace(1);
      CRunFeedback run;
      BareWorkers workers(c.sets, run);
      workers.Own().SetSpsaWorkers(&workers);
      std::vector<int> committed;
      const auto simulate = [&](CEstimationController& controller, const CMathVector& x) {
        const int i = static_cast<int>(x.GetData()[0]);
        CRunFeedback& feedback = controller.GetRunFeedback();
        feedback.Info("evaluation " + std::to_string(i));
        if (c.fault != Fault::kNone && i == c.at) {
          if (c.fault == Fault::kThrow) throw std::runtime_error("evaluation " + std::to_string(i) + " failed");
          feedback.Fail("evaluation " + std::to_string(i) + " failed");
        }
        CEstimationController::SpsaEvaluation e;
        e.value = 10.0 * i;
        e.whole = !feedback.ShouldStop();
        return e;
      };
      const std::optional<std::vector<double>> values = workers.Own().EvaluateSpsaPoints(
          1, points, simulate, [&](const CEstimationController::SpsaEvaluation& e) {
            if (e.whole) committed.push_back(static_cast<int>(e.value / 10.0));
          });
      std::vector<std::string> told;
      for (const CRunFeedback::Message& m : run.TakeMessages()) told.push_back(m.text);
      std::vector<std::string> expected;
      std::vector<int> taken;
      const int last = c.fault == Fault::kNone ? 5 : c.at;
      for (int i = 0; i <= last; ++i) {
        expected.push_back("evaluation " + std::to_string(i));
        if (i < last || c.fault == Fault::kNone) taken.push_back(i);
      }
      // A failure is told once; a throw is kept as the exception it is and told by the run's result.
      if (c.fault == Fault::kFail) expected.push_back("evaluation " + std::to_string(c.at) + " failed");
      EXPECT_EQ(told, expected);
      EXPECT_EQ(committed, taken);
      if (c.fault == Fault::kNone) {
        ASSERT_TRUE(values.has_value());
        EXPECT_EQ(*values, (std::vector<double>{0, 10, 20, 30, 40, 50}));
        EXPECT_FALSE(run.HasFailed());
      } else if (c.fault == Fault::kFail) {
        EXPECT_FALSE(values.has_value());
        EXPECT_EQ(run.GetFailure(), "evaluation " + std::to_string(c.at) + " failed");
      } else {
        // In the user's words, never the exception's English text.
        EXPECT_FALSE(values.has_value());
        const std::string failure = platform::GbkToUtf8(run.GetFailure());
        EXPECT_NE(failure.find("运行出错而中止"), std::string::npos) << failure;
        EXPECT_EQ(failure.find("failed"), std::string::npos) << failure;
      }
      if (oneOnly) {
        EXPECT_EQ(oneOnly->Refused(), std::max(0, c.sets - 2));
      }
    }
  }
}

// A cancel stops every set: nothing is taken in and the iteration is dropped.
TEST(SpsaEvaluations, ACancelStopsEverySet) {
  for (int sets : {1, 6}) {
    CRunFeedback run;
    BareWorkers workers(sets, run);
    workers.Own().SetSpsaWorkers(&workers);
    run.RequestCancel();
    std::vector<CMathVector> points(6, CMathVector(std::vector<double>{1.0}));
    int simulated = 0;
    int committed = 0;
    std::mutex mutex;
    const auto simulate = [&](CEstimationController& controller, const CMathVector&) {
      std::lock_guard lock(mutex);
      ++simulated;
      CEstimationController::SpsaEvaluation e;
      e.whole = !controller.GetRunFeedback().ShouldStop();
      return e;
    };
    EXPECT_FALSE(workers.Own()
                     .EvaluateSpsaPoints(1, points, simulate,
                                         [&](const CEstimationController::SpsaEvaluation& e) { committed += e.whole; })
                     .has_value())
        << sets;
    EXPECT_EQ(committed, 0) << sets;
    // One after another the first evaluation runs and is then found cut short; side by side none starts.
    EXPECT_EQ(simulated, sets == 1 ? 1 : 0) << sets;
  }
}
