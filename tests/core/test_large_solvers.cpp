// The parallel products and the solvers built on them: agreement between the methods, and
// results that do not depend on the number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/BoundedLeastSquares.h"
#include "core/CompressedSparseMatrix.h"
#include "core/LoopThreads.h"
#include "core/LsqrSolver.h"
#include "core/MathVector.h"
#include "core/MatrixVectorMultiplier.h"
#include "core/NonNegativeLeastSquares.h"
#include "core/ParallelBlocks.h"
#include "core/RandomStream.h"
#include "core/RegularisedLeastSquares.h"
#include "core/SparseCholesky.h"
#include "core/SparseMatrix.h"
#include "platform/ThreadStart.h"
#include "tests/support/ChildRun.h"
#include "tests/support/SystemThreadLimit.h"

namespace {

CSparseMatrix RandomSparse(CRandomStream& random, int rows, int cols, int perRow, double low, double high) {
  CSparseMatrix a;
  a.Resize(rows, cols);
  for (int r = 0; r < rows; ++r) {
    for (int k = 0; k < perRow; ++k) {
      a.Set(r, static_cast<int>(random.Uniform() * cols) % cols, random.UniformRange(low, high));
    }
  }
  return a;
}

std::vector<double> RandomVector(CRandomStream& random, int n, double low, double high) {
  std::vector<double> v(static_cast<std::size_t>(n));
  for (double& e : v) e = random.UniformRange(low, high);
  return v;
}

// The rows summed one by one in column order, the columns in row order.
std::vector<double> NaiveProduct(const CSparseMatrix& a, const std::vector<double>& x) {
  std::vector<double> y(static_cast<std::size_t>(a.GetRows()), 0.0);
  for (int r = 0; r < std::min(a.GetRows(), a.GetRowSlotCount()); ++r) {
    double sum = 0.0;
    for (const CSparseMatrix::Entry& e : a.RowEntries(r)) {
      const std::size_t c = std::min<std::size_t>(static_cast<unsigned int>(e.column), x.size() - 1);
      sum += e.value * x[c];
    }
    y[r] = sum;
  }
  return y;
}

std::vector<double> NaiveTransposedProduct(const CSparseMatrix& a, const std::vector<double>& y) {
  std::vector<double> x(static_cast<std::size_t>(a.GetCols()), 0.0);
  for (int r = 0; r < std::min(a.GetRows(), a.GetRowSlotCount()); ++r) {
    for (const CSparseMatrix::Entry& e : a.RowEntries(r)) {
      if (e.column >= 0 && e.column < a.GetCols()) x[e.column] += e.value * y[r];
    }
  }
  return x;
}

// The result of run() on one thread and on all of them.
template <typename T>
std::pair<T, T> OneThreadAndAll(const std::function<T()>& run) {
  T one;
  parallel_blocks::OnThreads(1, [&] { one = run(); });
  return {one, run()};
}

TEST(ParallelProducts, EqualTheOneByOneSumsOnAnyNumberOfThreads) {
  CRandomStream random;
  random.SetSeed(11);
  CSparseMatrix a = RandomSparse(random, 30000, 20000, 6, -1, 1);
  a.Set(5, 25000, 3.0);    // beyond the columns: the multiplier reads x's last element
  a.Set(31000, 1, 100.0);  // beyond the rows: ignored
  const std::vector<double> x = RandomVector(random, 20000, -1, 1);
  const std::vector<double> y = RandomVector(random, 30000, -1, 1);

  const auto [one, all] = OneThreadAndAll<std::vector<double>>([&] {
    std::vector<double> out;
    EXPECT_TRUE(CMatrixVectorMultiplier().Multiply(a, CMathVector(x), out));
    return out;
  });
  EXPECT_EQ(one, NaiveProduct(a, x));
  EXPECT_EQ(all, one);

  // The compressed copy keeps the entries within the shape only.
  const CCompressedSparseMatrix c(a);
  std::vector<double> cx(30000), cy(20000);
  c.Multiply(x.data(), cx.data());
  c.MultiplyTransposed(y.data(), cy.data());
  EXPECT_NE(cx, NaiveProduct(a, x));
  std::vector<double> expected = NaiveProduct(a, x);
  expected[5] -= 3.0 * x.back();
  EXPECT_NEAR(cx[5], expected[5], 1e-12);
  EXPECT_EQ(cy, NaiveTransposedProduct(a, y));

  // y may be x's own storage.
  CSparseMatrix square = RandomSparse(random, 50, 50, 3, -1, 1);
  CMathVector v(RandomVector(random, 50, -1, 1));
  const std::vector<double> before = v.GetData();
  EXPECT_TRUE(CMatrixVectorMultiplier().Multiply(square, v, v.GetData()));
  EXPECT_EQ(v.GetData(), NaiveProduct(square, before));
}

// The loop every parallel pass goes through: each index exactly once whatever the cut (an empty
// range, fewer items than the grain, a grain of nothing), within a limit of one thread too, and
// where the system refuses a thread of our own after one started (the loops' threads where no
// loop ran before, the ranges' threads under ThreadSanitizer: the calling thread takes the refused
// thread's ranges); an exception thrown in one range reaches the caller.
TEST(ParallelRanges, CoverEveryIndexOnceAndHandOnAnException) {
  struct Case {
    std::size_t count, grain;
  };
  const Case cases[] = {{0, 1}, {1, 1}, {5, 8}, {3, 0}, {20000, 1}, {100000, 8192}, {100001, 8192}};
  enum class Threads { kAny, kSingle, kOneStarted };
  for (const Threads threads : {Threads::kAny, Threads::kSingle, Threads::kOneStarted}) {
    const bool single = threads == Threads::kSingle;
    std::optional<platform::ThreadStartLimit> refused;
    if (threads == Threads::kOneStarted) refused.emplace(1);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.count) + " by " + std::to_string(c.grain) + (single ? ", one thread" : "") +
                   (refused ? ", threads refused after one" : ""));
      std::vector<std::atomic<int>> seen(c.count);
      std::atomic<int> empty{0};
      parallel_blocks::OnThreads(single ? 1 : 0, [&] {
        parallel_blocks::ForEachRange(c.count, c.grain, [&](std::size_t begin, std::size_t end) {
          if (!(begin < end && end <= c.count)) ++empty;
          for (std::size_t i = begin; i < end; ++i) seen[i].fetch_add(1, std::memory_order_relaxed);
        });
      });
      EXPECT_EQ(empty.load(), 0);
      EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const std::atomic<int>& n) { return n.load() != 1; }), 0);
    }
  }
  EXPECT_THROW(parallel_blocks::ForEachRange(1000, 1,
                                             [](std::size_t begin, std::size_t end) {
                                               if (begin <= 500 && 500 < end) throw std::runtime_error("range 500");
                                             }),
               std::runtime_error);
}

#if defined(__SANITIZE_THREAD__)
// Under ThreadSanitizer a loop's ranges run on threads of their own: two at least whatever the
// machine's cores or the thread limit in force, four at most; a loop inside a range runs on that
// range's thread alone.
TEST(ParallelRanges, RunOnTwoThreadsAtLeastUnderThreadSanitizer) {
  for (const bool oneThread : {false, true}) {
    SCOPED_TRACE(oneThread ? "a limit of one thread" : "no limit");
    std::mutex mutex;
    std::set<std::thread::id> threads;
    int nestedElsewhere = 0;
    const auto loop = [&] {
      parallel_blocks::ForEachRange(16, 1, [&](std::size_t, std::size_t) {
        const std::thread::id outer = std::this_thread::get_id();
        {
          std::lock_guard<std::mutex> lock(mutex);
          threads.insert(outer);
        }
        parallel_blocks::ForEachRange(8, 1, [&](std::size_t, std::size_t) {
          if (std::this_thread::get_id() == outer) return;
          std::lock_guard<std::mutex> lock(mutex);
          ++nestedElsewhere;
        });
      });
    };
    parallel_blocks::OnThreads(oneThread ? 1 : 0, loop);
    EXPECT_GE(threads.size(), 2u);
    EXPECT_LE(threads.size(), 4u);
    if (oneThread) {
      EXPECT_EQ(threads.size(), 2u);
    }
    EXPECT_EQ(nestedElsewhere, 0);
  }
}
#endif

// Two ranges of a loop that both write one plain int, with no limit and with a limit of one
// thread (two separate ints: the tool reports one race per address): a race the ThreadSanitizer
// build must report whatever the machine. Not inlined, so that each race names its function.
[[gnu::noinline]] void RaceInALoopWithNoLimit(int& shared) {
  parallel_blocks::ForEachRange(2, 1, [&shared](std::size_t, std::size_t) { shared += 1; });
}

[[gnu::noinline]] void RaceInALoopOfOneThread(int& shared) {
  parallel_blocks::OnThreads(
      1, [&] { parallel_blocks::ForEachRange(2, 1, [&shared](std::size_t, std::size_t) { shared += 1; }); });
}

// The child run of the test below: the races, the reports written while standard error is
// captured (mode "captured") or not ("plain"). A report taken into the capture would never reach
// the log.
TEST(ParallelRangesChild, RaceTwoRangesOnAPlainInt) {
  if (!test_child::IsChildRun()) GTEST_SKIP() << "runs only in the child of ParallelRanges.RaceBetweenTwoRangesIsReported";
  const bool captured = test_child::Mode() == "captured";
  if (captured) ::testing::internal::CaptureStderr();
  int first = 0;
  int second = 0;
  RaceInALoopWithNoLimit(first);
  RaceInALoopOfOneThread(second);
  if (captured) {
    const std::string capture = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(capture.find("ThreadSanitizer"), std::string::npos) << capture;
  }
  // (What the racing writes leave in the ints is anyone's guess.)
}

// A race between two ranges of a loop fails the program under ThreadSanitizer, with the tool's
// exit code and the report in the log, on any machine (one core included) and whether or not a
// test captures standard error meanwhile: the child runs the races above.
TEST(ParallelRanges, RaceBetweenTwoRangesIsReported) {
#if defined(__SANITIZE_THREAD__)
  const int toolExitCode = test_child::ThreadSanitizerExitCode();
  ASSERT_NE(toolExitCode, 0) << "the sanitizer defaults give no exit code";
  for (const char* mode : {"plain", "captured"}) {
    SCOPED_TRACE(mode);
    const test_child::Outcome child = test_child::RunTestInChild("ParallelRangesChild.RaceTwoRangesOnAPlainInt", mode);
    ASSERT_TRUE(child.started) << child.standardError;
    EXPECT_TRUE(test_child::ChildTestPassed(child)) << child.Describe();
    EXPECT_EQ(child.exitCode, toolExitCode) << child.Describe();
    EXPECT_EQ(test_child::Occurrences(child.standardError, "WARNING: ThreadSanitizer: data race"), 2u)
        << child.Describe();
    for (const char* where : {"RaceInALoopWithNoLimit", "RaceInALoopOfOneThread"})
      EXPECT_NE(child.standardError.find(where), std::string::npos) << where << "\n" << child.Describe();
  }
#else
  GTEST_SKIP() << "a build without ThreadSanitizer";
#endif
}

// The solvers give the same bits on one thread and on all the loops are given.
void ExpectTheSameBitsOnOneThreadAndAll() {
  CRandomStream random;
  random.SetSeed(23);
  const CSparseMatrix a = RandomSparse(random, 20000, 8000, 8, 0.01, 1);
  const std::vector<double> b = RandomVector(random, 20000, -5, 50);

  const auto [lsqrOne, lsqrAll] = OneThreadAndAll<std::vector<double>>([&] {
    std::vector<double> x;
    CLsqrSolver().Solve(a, b, x);
    return x;
  });
  EXPECT_EQ(lsqrOne, lsqrAll);

  const auto [boundedOne, boundedAll] = OneThreadAndAll<std::vector<double>>([&] {
    CBoundedLeastSquares solver;
    solver.SetProblem(a, b);
    std::vector<double> x;
    solver.Solve(x);
    EXPECT_EQ(solver.GetLastReport().termination, 0);
    return x;
  });
  EXPECT_EQ(boundedOne, boundedAll);

  // The stacked system of an estimation pass, large enough for the blocks to spread over threads.
  CSparseMatrix stacked;
  stacked.Resize(8000, 8000);
  for (int j = 0; j < 8000; ++j) stacked.Set(j, j, 0.5 + random.Uniform());
  stacked.AppendRowsSparse(RandomSparse(random, 600, 8000, 60, 0.01, 1));
  const std::vector<double> sb = RandomVector(random, 8600, -20, 60);
  const auto [regularisedOne, regularisedAll] = OneThreadAndAll<std::vector<double>>([&] {
    CRegularisedLeastSquares solver;
    EXPECT_TRUE(solver.SetStackedProblem(stacked, sb));
    std::vector<double> x;
    solver.SolveFrom({}, x);
    EXPECT_EQ(solver.GetLastReport().termination, 0);
    return x;
  });
  EXPECT_EQ(regularisedOne, regularisedAll);

  const CSparseMatrix dense = RandomSparse(random, 300, 120, 120, 0, 1);
  const std::vector<double> db = RandomVector(random, 300, -10, 60);
  const auto [nnlsOne, nnlsAll] = OneThreadAndAll<std::vector<double>>([&] {
    CNonNegativeLeastSquares nnls;
    nnls.SetProblem(dense, db);
    std::vector<double> x;
    nnls.Solve(x);
    return x;
  });
  EXPECT_EQ(nnlsOne, nnlsAll);
}

TEST(ParallelSolvers, GiveTheSameBitsOnAnyNumberOfThreads) { ExpectTheSameBitsOnOneThreadAndAll(); }

// The child of the test below: the system gives the first N threads (N its mode) and refuses the
// others from before the loops' first thread starts.
TEST(ParallelSolversChild, GiveTheSameBitsWhereTheSystemRefusesThreads) {
  if (!test_child::IsChildRun()) GTEST_SKIP() << "runs only in the child of ParallelSolvers.GiveTheSameBitsWhereTheSystemRefusesThreads";
  const int given = std::stoi(test_child::Mode());
  test_threads::SystemThreadLimit limit(given);
  // A product, the vector kernels and LSQR (many loops one after another): on one thread and on
  // those the system gave.
  CRandomStream random;
  random.SetSeed(29);
  const CSparseMatrix a = RandomSparse(random, 20000, 8000, 8, 0.01, 1);
  const std::vector<double> b = RandomVector(random, 20000, -5, 50);
  const CMathVector x0(RandomVector(random, 8000, -1, 1));
  const auto [one, all] = OneThreadAndAll<std::vector<double>>([&] {
    std::vector<double> out;
    EXPECT_TRUE(CMatrixVectorMultiplier().Multiply(a, x0, out));
    std::vector<double> v(b);
    parallel_blocks::Scale(v.data(), 0.5, v.size());
    out.push_back(parallel_blocks::Dot(v.data(), b.data(), v.size()));
    std::vector<double> x;
    CLsqrSolver().Solve(a, b, x);
    out.insert(out.end(), x.begin(), x.end());
    return out;
  });
  EXPECT_EQ(one, all);
  // Every index once, in a loop inside another's ranges too.
  std::vector<std::atomic<int>> seen(64 * 1000);
  parallel_blocks::ForEachRange(64, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      parallel_blocks::ForEachRange(1000, 10, [&](std::size_t from, std::size_t to) {
        for (std::size_t j = from; j < to; ++j) seen[i * 1000 + j].fetch_add(1, std::memory_order_relaxed);
      });
  });
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const std::atomic<int>& n) { return n.load() != 1; }), 0);
#if !defined(__SANITIZE_THREAD__)
  // The loops' threads are those the system gave (under ThreadSanitizer each loop starts its own).
  const std::size_t capacity = parallel_blocks::CLoopThreads::Process().Capacity();
  EXPECT_EQ(parallel_blocks::CLoopThreads::Process().Started(), std::min(capacity, static_cast<std::size_t>(given)));
  if (capacity > static_cast<std::size_t>(given)) {
    EXPECT_GE(limit.Refused(), 1);
  }
#endif
}

// Where the system refuses threads after the first N (the user's RLIMIT_NPROC reached, say), the
// loops run on the threads there are and give the same bits, and the program goes on: a thread
// library's worker that met the refusal threw, in the loop's caller or inside another worker,
// where it ended the program. Each N in a child process, whose loops start their threads afresh.
TEST(ParallelSolvers, GiveTheSameBitsWhereTheSystemRefusesThreads) {
  for (const int given : test_threads::kGivenBeforeRefusals) {
    SCOPED_TRACE("threads given before the refusals: " + std::to_string(given));
    const test_child::Outcome child =
        test_child::RunTestInChild("ParallelSolversChild.GiveTheSameBitsWhereTheSystemRefusesThreads", std::to_string(given));
    ASSERT_TRUE(child.started) << child.standardError;
    EXPECT_EQ(child.exitCode, 0) << child.Describe();
    EXPECT_TRUE(test_child::ChildTestPassed(child)) << child.Describe();
  }
}

double Residual(const CSparseMatrix& a, const std::vector<double>& b, const std::vector<double>& x) {
  const std::vector<double> ax = NaiveProduct(a, x);
  double sum = 0.0;
  for (std::size_t i = 0; i < b.size(); ++i) sum += (ax[i] - b[i]) * (ax[i] - b[i]);
  return std::sqrt(sum);
}

// The stacked problem of an OD estimation pass: [diag(wOd); diag(wM) A] x ~ [wOd . prior; wM . r].
CSparseMatrix Stacked(const CSparseMatrix& assignment, const std::vector<double>& odWeights,
                      const std::vector<double>& measurementWeights) {
  const int p = assignment.GetCols();
  CSparseMatrix m;
  m.Resize(p, p);
  for (int j = 0; j < p; ++j) m.Set(j, j, odWeights[j]);
  CSparseMatrix weighted;
  weighted.Resize(assignment.GetRows(), p);
  for (int i = 0; i < assignment.GetRows(); ++i) {
    for (const CSparseMatrix::Entry& e : assignment.RowEntries(i)) weighted.Set(i, e.column, measurementWeights[i] * e.value);
  }
  m.AppendRowsSparse(weighted);
  return m;
}

TEST(BoundedLeastSquares, FindsTheOptimumOfTheActiveSetMethod) {
  CRandomStream random;
  random.SetSeed(31);
  struct Case {
    const char* name;
    int rows, cols, perRow;
    bool stacked;
  };
  const Case cases[] = {
      {"tall random", 60, 25, 6, false},
      {"many bounds active", 80, 40, 3, false},
      {"estimation pass", 30, 40, 5, true},
      {"estimation pass, more pairs than sensors", 10, 60, 8, true},
  };
  for (const Case& c : cases) {
    for (int trial = 0; trial < 5; ++trial) {
      CSparseMatrix a = RandomSparse(random, c.rows, c.cols, c.perRow, 0.05, 1);
      std::vector<double> b = RandomVector(random, c.rows, -20, 40);
      if (c.stacked) {
        const std::vector<double> wOd = RandomVector(random, c.cols, 0.2, 1.5);
        const std::vector<double> wM = RandomVector(random, c.rows, 0.5, 2);
        const std::vector<double> prior = RandomVector(random, c.cols, 0, 30);
        std::vector<double> rhs(static_cast<std::size_t>(c.cols));
        for (int j = 0; j < c.cols; ++j) rhs[j] = wOd[j] * prior[j];
        for (int i = 0; i < c.rows; ++i) rhs.push_back(wM[i] * b[i]);
        a = Stacked(a, wOd, wM);
        b = rhs;
      } else {
        for (int j = 0; j < c.cols; ++j) a.Set(j, j, 1.0 + random.Uniform());  // full column rank
      }
      CNonNegativeLeastSquares reference;
      reference.SetProblem(a, b);
      std::vector<double> expected;
      reference.Solve(expected);

      CBoundedLeastSquares solver;
      solver.SetProblem(a, b);
      std::vector<double> x;
      solver.Solve(x);
      EXPECT_EQ(solver.GetLastReport().termination, 0) << c.name;
      ASSERT_EQ(x.size(), expected.size()) << c.name;
      for (std::size_t j = 0; j < x.size(); ++j) {
        EXPECT_GE(x[j], 0.0) << c.name;
        EXPECT_NEAR(x[j], expected[j], 1e-7 * (1 + std::fabs(expected[j]))) << c.name << " trial " << trial << " " << j;
      }
      EXPECT_NEAR(Residual(a, b, x), Residual(a, b, expected), 1e-9 * (1 + Residual(a, b, expected))) << c.name;

      // A warm start from a nearby point reaches the same optimum.
      std::vector<double> start(expected);
      for (double& v : start) v = std::max(0.0, v + random.UniformRange(-1, 1));
      std::vector<double> warm;
      solver.SolveFrom(start, warm);
      EXPECT_EQ(solver.GetLastReport().termination, 0) << c.name;
      for (std::size_t j = 0; j < x.size(); ++j) EXPECT_NEAR(warm[j], expected[j], 1e-7 * (1 + std::fabs(expected[j]))) << c.name;

      // The stacked systems through their dual as well, cold and warm.
      CRegularisedLeastSquares regularised;
      ASSERT_EQ(regularised.SetStackedProblem(a, b), c.stacked) << c.name;
      if (!c.stacked) continue;
      for (const std::vector<double>& from : {std::vector<double>{}, start}) {
        std::vector<double> dual;
        regularised.SolveFrom(from, dual);
        EXPECT_EQ(regularised.GetLastReport().termination, 0) << c.name;
        ASSERT_EQ(dual.size(), expected.size()) << c.name;
        for (std::size_t j = 0; j < dual.size(); ++j) {
          EXPECT_GE(dual[j], 0.0) << c.name;
          EXPECT_NEAR(dual[j], expected[j], 1e-7 * (1 + std::fabs(expected[j]))) << c.name << " trial " << trial << " " << j;
        }
      }
    }
  }
}

TEST(BoundedLeastSquares, EdgeCases) {
  CSparseMatrix a;
  a.Resize(2, 2);
  a.Set(0, 0, 1.0);
  a.Set(1, 1, 2.0);
  CBoundedLeastSquares solver;
  std::vector<double> x{5.0};

  solver.SetProblem(a, {0.0, 0.0});  // b = 0: x = 0 at once
  solver.Solve(x);
  EXPECT_EQ(x, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(solver.GetLastReport().termination, 0);
  EXPECT_EQ(solver.GetLastReport().outerIterations, 0);

  solver.SetProblem(a, {3.0, -4.0});  // the negative component is held at 0
  solver.SolveFrom({-7.0, 9.0}, x);
  EXPECT_NEAR(x[0], 3.0, 1e-12);
  EXPECT_EQ(x[1], 0.0);

  solver.SetProblem(a, {1.0});  // missing right-hand side values count as 0
  solver.Solve(x);
  EXPECT_NEAR(x[0], 1.0, 1e-12);
  EXPECT_EQ(x[1], 0.0);

  CSparseMatrix empty;
  solver.SetProblem(empty, {});
  solver.Solve(x);
  EXPECT_TRUE(x.empty());
}

// The dual method takes only the stacked shape with a positive weight on every pair; the rest is
// left to the general methods. A pair no sensor sees keeps its prior (or 0 below it), a sensor no
// pair reaches has no say.
TEST(RegularisedLeastSquares, ShapesItTakesAndEdgeCases) {
  CRegularisedLeastSquares solver;
  const auto stacked = [](std::vector<double> weights, std::vector<std::vector<std::pair<int, double>>> sensorRows) {
    const int p = static_cast<int>(weights.size());
    CSparseMatrix m;
    m.Resize(p + static_cast<int>(sensorRows.size()), p);
    for (int j = 0; j < p; ++j) m.Set(j, j, weights[j]);
    for (std::size_t i = 0; i < sensorRows.size(); ++i)
      for (const auto& [column, value] : sensorRows[i]) m.Set(p + static_cast<int>(i), column, value);
    return m;
  };
  const struct {
    const char* name;
    CSparseMatrix m;
    bool taken;
  } shapes[] = {
      {"weights and sensors", stacked({1, 2}, {{{0, 0.5}, {1, 1}}}), true},
      {"a zero weight", stacked({1, 0}, {{{0, 0.5}}}), false},
      {"a negative weight", stacked({1, -2}, {}), false},
      {"an entry off the diagonal", [&] { CSparseMatrix m = stacked({1, 2}, {}); m.Set(0, 1, 0.1); return m; }(), false},
      {"fewer rows than pairs", [] { CSparseMatrix m; m.Resize(1, 2); m.Set(0, 0, 1); return m; }(), false},
  };
  for (const auto& shape : shapes) EXPECT_EQ(solver.SetStackedProblem(shape.m, {1, 2, 3}), shape.taken) << shape.name;

  // Pair 1 passes no sensor, pair 2's prior is negative, sensor 1 sees no pair; missing right-hand
  // side values count as 0.
  const CSparseMatrix m = stacked({1, 1, 2}, {{{0, 1.0}}, {}});
  ASSERT_TRUE(solver.SetStackedProblem(m, {4, 5, -6, 10}));
  std::vector<double> x;
  solver.SolveFrom({-1, 7, 3}, x);
  EXPECT_EQ(solver.GetLastReport().termination, 0);
  ASSERT_EQ(x.size(), 3u);
  EXPECT_NEAR(x[0], 7.0, 1e-12);  // halfway between its prior 4 and its count 10
  EXPECT_NEAR(x[1], 5.0, 1e-12);
  EXPECT_EQ(x[2], 0.0);

  CSparseMatrix empty;
  ASSERT_TRUE(solver.SetStackedProblem(empty, {}));
  solver.SolveFrom({}, x);
  EXPECT_TRUE(x.empty());
}

// The factor solves as a dense elimination does, whatever the pattern: none, a chain, a star, a
// random one, a full one; the ordering keeps a star's factor as sparse as the star.
TEST(SparseCholesky, SolvesLikeADenseEliminationOnAnyPattern) {
  CRandomStream random;
  random.SetSeed(7);
  const int n = 40;
  const auto chain = [] {
    std::vector<std::vector<int>> g(n);
    for (int i = 0; i + 1 < n; ++i) g[i].push_back(i + 1);
    return g;
  };
  const auto star = [] {
    std::vector<std::vector<int>> g(n);
    for (int i = 1; i < n; ++i) g[0].push_back(i);
    return g;
  };
  const auto randomPattern = [&](double density) {
    std::vector<std::vector<int>> g(n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        if (i != j && random.Uniform() < density) g[i].push_back(j);
    return g;
  };
  const struct {
    const char* name;
    std::vector<std::vector<int>> pattern;
  } cases[] = {{"none", std::vector<std::vector<int>>(n)}, {"chain", chain()}, {"star", star()},
               {"random", randomPattern(0.08)}, {"full", randomPattern(1.0)}};
  for (const auto& c : cases) {
    // A = diagonally dominant values on the pattern, both triangles alike.
    std::vector<std::vector<double>> a(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i)
      for (int j : c.pattern[i]) a[i][j] = a[j][i] = random.UniformRange(-1, 1);
    for (int i = 0; i < n; ++i) {
      double sum = 1.0;
      for (int j = 0; j < n; ++j) sum += std::fabs(a[i][j]);
      a[i][i] = sum;
    }
    CSparseCholesky cholesky;
    cholesky.Analyze(n, c.pattern);
    if (std::string(c.name) == "star") {
      EXPECT_EQ(cholesky.GetEntryCount(), static_cast<std::size_t>(2 * n - 1));
    }
    std::vector<double> values(cholesky.GetEntryCount(), 0.0);
    for (int k = 0; k < n; ++k)
      for (std::size_t q = cholesky.ColumnStart(k); q < cholesky.ColumnStart(k + 1); ++q)
        values[q] = a[cholesky.Order()[cholesky.Rows()[q]]][cholesky.Order()[k]];
    ASSERT_TRUE(cholesky.Factor(values)) << c.name;
    const std::vector<double> b = RandomVector(random, n, -3, 3);
    std::vector<double> x = b;
    cholesky.Solve(values, x.data());
    for (int i = 0; i < n; ++i) {
      double ax = 0.0;
      for (int j = 0; j < n; ++j) ax += a[i][j] * x[j];
      EXPECT_NEAR(ax, b[i], 1e-12 * a[i][i]) << c.name << " row " << i;
    }
  }
  // Past the size whose elimination graph is kept as bit rows: a long chain with a few couplings
  // across, checked through its own product.
  {
    const int big = 9000;
    std::vector<std::vector<int>> pattern(big);
    std::vector<std::vector<std::pair<int, double>>> lower(big);  // (column, value) below the diagonal
    for (int i = 1; i < big; ++i) {
      const int j = i % 97 == 0 ? static_cast<int>(random.Uniform() * i) % i : i - 1;
      pattern[i].push_back(j);
      lower[i].emplace_back(j, random.UniformRange(-1, 1));
    }
    std::vector<double> diagonal(big, 3.0);
    CSparseCholesky cholesky;
    cholesky.Analyze(big, pattern);
    std::vector<double> values(cholesky.GetEntryCount(), 0.0);
    const auto at = [&](int i, int j) {  // the slot of A(i, j), i and j unknowns, in positions
      int a = cholesky.Positions()[i];
      int b = cholesky.Positions()[j];
      if (a < b) std::swap(a, b);
      for (std::size_t q = cholesky.ColumnStart(b); q < cholesky.ColumnStart(b + 1); ++q)
        if (cholesky.Rows()[q] == a) return q;
      return values.size();
    };
    for (int i = 0; i < big; ++i) {
      values[at(i, i)] = diagonal[i];
      for (const auto& [j, v] : lower[i]) values[at(i, j)] = v;
    }
    ASSERT_TRUE(cholesky.Factor(values));
    const std::vector<double> b = RandomVector(random, big, -3, 3);
    std::vector<double> x = b;
    cholesky.Solve(values, x.data());
    std::vector<double> ax(big, 0.0);
    for (int i = 0; i < big; ++i) {
      ax[i] += diagonal[i] * x[i];
      for (const auto& [j, v] : lower[i]) {
        ax[i] += v * x[j];
        ax[j] += v * x[i];
      }
    }
    for (int i = 0; i < big; ++i) EXPECT_NEAR(ax[i], b[i], 1e-11) << "row " << i;
  }
  // Not positive definite: refused.
  CSparseCholesky cholesky;
  cholesky.Analyze(2, {{1}, {}});
  std::vector<double> values{1.0, 2.0, 1.0};  // [[1, 2], [2, 1]] in positions
  EXPECT_FALSE(cholesky.Factor(values));
}

TEST(NonNegativeLeastSquares, FactoredAndLsqrSubproblemsAgree) {
  CRandomStream random;
  random.SetSeed(41);
  for (int trial = 0; trial < 10; ++trial) {
    // Wide problems too: more columns than rows, so some freed columns depend on others.
    const int rows = trial < 5 ? 30 : 8;
    const CSparseMatrix a = RandomSparse(random, rows, 12, 6, -1, 1);
    const std::vector<double> b = RandomVector(random, rows, -1, 1);
    CNonNegativeLeastSquares nnls;
    nnls.SetProblem(a, b);
    std::vector<double> factored, iterative;
    nnls.Solve(factored);
    nnls.SetDenseFactorLimit(0);
    nnls.Solve(iterative);
    for (double v : factored) EXPECT_GE(v, 0.0);
    // Both are optimal: the same residual (wide problems may have several optimal points).
    EXPECT_NEAR(Residual(a, b, factored), Residual(a, b, iterative), 1e-8) << "trial " << trial;
    if (rows > 12) {
      for (std::size_t j = 0; j < factored.size(); ++j) EXPECT_NEAR(factored[j], iterative[j], 1e-7) << trial;
    }
  }

  // A column that repeats a free one adds nothing and is never freed beside it.
  CSparseMatrix twin;
  twin.Resize(3, 3);
  for (int i = 0; i < 3; ++i) {
    twin.Set(i, 0, 1.0 + i);
    twin.Set(i, 1, 1.0 + i);
  }
  twin.Set(2, 2, 1.0);
  CNonNegativeLeastSquares nnls;
  nnls.SetProblem(twin, {1.0, 2.0, 4.0});
  std::vector<double> x;
  nnls.Solve(x);
  EXPECT_NEAR(x[0] + x[1], 1.0, 1e-9);
  EXPECT_NEAR(x[2], 1.0, 1e-9);
}

}  // namespace
