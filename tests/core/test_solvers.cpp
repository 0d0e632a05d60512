/*
 * Checks the LSQR solver and the non-negative least-squares solver against answers found in other
 * ways: hand-worked tables, the normal equations, and a search over every set of free columns. The
 * helpers form a chain: NormalEquations solves for chosen columns, Residual measures a solution
 * through Product, and BruteForceNnls combines them into a reference optimum. Random problems use
 * fixed seeds, so each run sees the same systems. One test lowers the process's address-space
 * limit and must restore it before it reports anything.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <new>
#include <vector>

#include "core/LsqrSolver.h"
#include "core/Matrix.h"
#include "core/NonNegativeLeastSquares.h"
#include "core/RandomStream.h"
#include "core/SparseMatrix.h"

namespace {

// Zeros are left out, so a zero column exists in the shape but has no entries. The width is taken
// from the first row.
CSparseMatrix Sparse(const std::vector<std::vector<double>>& rows) {
  CSparseMatrix s;
  s.Resize(static_cast<int>(rows.size()), rows.empty() ? 0 : static_cast<int>(rows[0].size()));
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    for (int j = 0; j < static_cast<int>(rows[i].size()); ++j) {
      if (rows[i][j] != 0.0) s.Set(i, j, rows[i][j]);
    }
  }
  return s;
}

// A value is drawn only for positions that are kept, so changing the density or the loop order
// changes everything drawn later from the same stream, right-hand sides included.
CSparseMatrix RandomSparse(CRandomStream& random, int rows, int cols, double density) {
  CSparseMatrix s;
  s.Resize(rows, cols);
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      if (random.Uniform() < density) s.Set(i, j, random.UniformRange(-1, 1));
    }
  }
  return s;
}

// Visits stored entries only and uses their column as an index into x without a check, so x must
// cover each stored column.
std::vector<double> Product(const CSparseMatrix& a, const std::vector<double>& x) {
  std::vector<double> y(a.GetRows(), 0.0);
  for (int i = 0; i < a.GetRows(); ++i) {
    for (const CSparseMatrix::Entry& e : a.RowEntries(i)) y[i] += e.value * x[e.column];
  }
  return y;
}

// Least squares on the given columns by the normal equations (small dense problems).
std::vector<double> NormalEquations(const CSparseMatrix& a, const std::vector<double>& b,
                                    const std::vector<int>& columns) {
  // Builds A^T A and A^T b for the chosen columns and inverts the k x k matrix. Results go back to
  // their original column positions, and the other columns stay 0.
  const int k = static_cast<int>(columns.size());
  CMatrix ata, atb, inv, x;
  ata.Resize(k, k);
  atb.Resize(k, 1);
  for (int p = 0; p < k; ++p) {
    for (int i = 0; i < a.GetRows(); ++i) {
      const double aip = a.GetEntry(i, columns[p]);
      atb.Set(p, 0, atb.Get(p, 0) + aip * b[i]);
      for (int q = 0; q < k; ++q) ata.Set(p, q, ata.Get(p, q) + aip * a.GetEntry(i, columns[q]));
    }
  }
  std::vector<double> full(a.GetCols(), 0.0);
  // No columns or a singular set yields all zeros, which looks the same as a true zero solution.
  // BruteForceNnls can accept that, since zero is its starting candidate.
  if (k == 0 || !ata.Invert(inv)) return full;
  inv.Multiply(atb, x);
  for (int p = 0; p < k; ++p) full[columns[p]] = x.Get(p, 0);
  return full;
}

// Euclidean norm of Ax - b. The loop follows the length of b, which must not exceed the row count.
double Residual(const CSparseMatrix& a, const std::vector<double>& b, const std::vector<double>& x) {
  const std::vector<double> ax = Product(a, x);
  double sum = 0.0;
  for (std::size_t i = 0; i < b.size(); ++i) sum += (ax[i] - b[i]) * (ax[i] - b[i]);
  return std::sqrt(sum);
}

TEST(Lsqr, KnownSolutions) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> a;
    std::vector<double> b;
    double damp;
    std::vector<double> expected;
  };
  // Worked by hand: {1},{1} against 1 and 3 gives their mean, 2; damping 1 minimises (x - 1)^2 +
  // x^2, giving 0.5; and in the rank-deficient case every x1 + x2 = 1 fits, with (0.5, 0.5) the
  // shortest.
  const Case cases[] = {
      {"consistent square", {{2, 0}, {0, 4}}, {2, 4}, 0.0, {1, 1}},
      {"over-determined", {{1}, {1}}, {1, 3}, 0.0, {2}},
      {"damped", {{1}}, {1}, 1.0, {0.5}},
      // Rank-deficient: the minimum-norm solution among all least-squares solutions.
      {"rank-deficient", {{1, 1}, {2, 2}, {3, 3}}, {1, 2, 3}, 0.0, {0.5, 0.5}},
      {"zero right-hand side", {{1, 2}, {3, 4}}, {0, 0}, 0.0, {0, 0}},
  };
  for (const Case& c : cases) {
    CLsqrSolver solver;
    // The 99s show that old content of x is not used as a starting guess; in the rank-deficient
    // case it would pull the answer away from the minimum norm.
    std::vector<double> x(c.expected.size(), 99.0);
    solver.SolveDamped(Sparse(c.a), c.b, c.damp, x);
    ASSERT_EQ(x.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], c.expected[i], 1e-9) << c.name;
  }

  CLsqrSolver solver;
  std::vector<double> x(1);
  solver.Solve(Sparse({{1}, {1}}), {1, 3}, x);
  // Here x = 2 still leaves errors of 1, so the solver stops with a least-squares answer, reported
  // as 2. A zero right-hand side is answered at once, with code 0 and no iterations.
  EXPECT_EQ(solver.GetLastReport().termination, 2);
  solver.Solve(Sparse({{1, 2}, {3, 4}}), {0, 0}, x);
  EXPECT_EQ(solver.GetLastReport().termination, 0);
  EXPECT_EQ(solver.GetLastReport().iterations, 0);
}

TEST(Lsqr, AugmentedFormGivesMinimumNormSplit) {
  CLsqrSolver solver;
  std::vector<double> x(2, 0.0);
  // The unknowns are the n columns of A followed by one extra per row, scaled by lambda. With A =
  // 1 and lambda = 1, the shortest solution of x1 + x2 = 1 is (0.5, 0.5).
  solver.SolveAugmented(Sparse({{1}}), 1.0, {1}, x);
  EXPECT_NEAR(x[0], 0.5, 1e-9);
  EXPECT_NEAR(x[1], 0.5, 1e-9);
  // lambda = 2: min ||(x1, x2)|| subject to x1 + 2 x2 = 1 gives (0.2, 0.4).
  std::vector<double> y(1);  // enlarged to n + m
  solver.SolveAugmented(Sparse({{1}}), 2.0, {1}, y);
  ASSERT_EQ(y.size(), 2u);
  EXPECT_NEAR(y[0], 0.2, 1e-9);
  EXPECT_NEAR(y[1], 0.4, 1e-9);
}

TEST(Lsqr, OverDeterminedSystemMatchesNormalEquations) {
  CRandomStream random;
  random.SetSeed(3);
  const CSparseMatrix a = RandomSparse(random, 40, 8, 0.5);
  std::vector<double> b(40);
  for (double& v : b) v = random.UniformRange(-2, 2);
  const std::vector<double> expected = NormalEquations(a, b, {0, 1, 2, 3, 4, 5, 6, 7});
  CLsqrSolver solver;
  std::vector<double> x(8);
  solver.Solve(a, b, x);
  for (int j = 0; j < 8; ++j) EXPECT_NEAR(x[j], expected[j], 1e-8) << j;
}

TEST(Lsqr, LargerConsistentSparseSystem) {
  CRandomStream random;
  random.SetSeed(5);
  CSparseMatrix a = RandomSparse(random, 300, 200, 0.02);
  for (int j = 0; j < 200; ++j) a.Set(j, j, 2.0 + random.Uniform());  // full column rank
  std::vector<double> truth(200);
  for (double& v : truth) v = random.UniformRange(-1, 1);
  // The right-hand side is computed from a known solution, so the system is consistent and x can
  // be compared with it directly.
  const std::vector<double> b = Product(a, truth);
  CLsqrSolver solver;
  std::vector<double> x(200);
  solver.Solve(a, b, x);
  for (int j = 0; j < 200; ++j) EXPECT_NEAR(x[j], truth[j], 1e-7) << j;
  // In exact arithmetic 200 unknowns take at most 200 steps; staying below that shows that the
  // stopping test ends the run early.
  EXPECT_LT(solver.GetLastReport().iterations, 200);
}

TEST(Lsqr, EntriesOutsideTheShapeAreIgnored) {
  CSparseMatrix a = Sparse({{2, 0}, {0, 4}});
  // Column 7 would index past x and row 5 past the right-hand side, so neither may take part; the
  // answer has to be that of the 2x2 system alone.
  a.Set(0, 7, 100.0);
  a.Set(5, 0, 100.0);
  CLsqrSolver solver;
  std::vector<double> x(2);
  solver.Solve(a, {2, 4}, x);
  EXPECT_NEAR(x[0], 1.0, 1e-9);
  EXPECT_NEAR(x[1], 1.0, 1e-9);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizers map very large shadow regions, so a tight address-space limit would hit their own
// runtime instead of the solvers.
#define CORVANE_NO_ADDRESS_LIMIT 1
#endif

TEST(Lsqr, RunningOutOfMemoryThrowsInsteadOfEndingTheProcess) {
#ifdef CORVANE_NO_ADDRESS_LIMIT
  GTEST_SKIP() << "address-space limits do not mix with sanitizers";
#else
  long pages = 0;
  {
    std::ifstream statm("/proc/self/statm");
    // The first number in statm is the total virtual size in pages, the quantity that RLIMIT_AS
    // restricts.
    statm >> pages;
  }
  ASSERT_GT(pages, 0);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
  const rlim_t current = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  // Leaves 64 MB of headroom: ordinary small allocations still succeed, while a single 400 MB work
  // vector cannot.
  const rlim_t limit = current + (64u << 20);
  if (old.rlim_cur != RLIM_INFINITY && old.rlim_cur < limit) GTEST_SKIP() << "address space already limited";

  CSparseMatrix a;
  // One stored entry keeps the matrix itself small; only vectors with one element per column
  // become huge. Matrix and problem are set up before the limit drops, so that only the solves run
  // under it.
  a.Resize(1, 50'000'000);  // work vectors of 400 MB each
  a.Set(0, 0, 1.0);
  std::vector<double> x;
  const std::vector<double> b{1.0};
  CLsqrSolver solver;
  CNonNegativeLeastSquares nnls;
  nnls.SetProblem(a, b);

  rlimit lowered = old;
  // Only the soft limit is lowered. The hard limit stays, which is what lets the process raise the
  // soft one again afterwards.
  lowered.rlim_cur = limit;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &lowered), 0);
  // Outcomes are kept in flags and checked after the limit is restored: an ASSERT in between could
  // return with the process still limited, and building a failure message needs memory.
  bool lsqrThrew = false;
  bool nnlsThrew = false;
  try {
    solver.Solve(a, b, x);
  } catch (const std::bad_alloc&) {
    lsqrThrew = true;
  }
  try {
    nnls.Solve(x);
  } catch (const std::bad_alloc&) {
    nnlsThrew = true;
  }
  ASSERT_EQ(setrlimit(RLIMIT_AS, &old), 0);
  EXPECT_TRUE(lsqrThrew);
  EXPECT_TRUE(nnlsThrew);
  EXPECT_TRUE(x.empty());  // the caller's vector is left as it was
#endif
}

TEST(NonNegativeLeastSquares, KnownSolutions) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> a;
    std::vector<double> b;
    std::vector<double> expected;
  };
  // In the identity case the second unknown would like to be -1 and is held at 0. For {1,1} every
  // split of 1 fits equally well, so the expected result fixes the tie in favour of the first
  // column.
  const Case cases[] = {
      {"identity", {{1, 0}, {0, 1}}, {1, -1}, {1, 0}},
      {"equal gradients keep the first column", {{1, 1}}, {1}, {1, 0}},
      {"zero right-hand side", {{1, 2}, {3, 4}}, {0, 0}, {0, 0}},
      {"zero column stays fixed", {{1, 0}, {0, 0}}, {1, 1}, {1, 0}},
      {"unconstrained optimum already non-negative", {{1, 0}, {0, 2}, {1, 1}}, {1, 4, 3}, {1, 2}},
      // Unconstrained optimum (2, -1); with x2 held at 0 the best x1 is 1.5.
      {"active bound", {{1, 0}, {0, 1}, {1, 1}}, {2, -1, 1}, {1.5, 0}},
  };
  for (const Case& c : cases) {
    CNonNegativeLeastSquares nnls;
    nnls.SetProblem(Sparse(c.a), c.b);
    // Wrong length and wrong value on purpose: Solve has to resize and overwrite the vector.
    std::vector<double> x{42};
    nnls.Solve(x);
    ASSERT_EQ(x.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], c.expected[i], 1e-8) << c.name;
  }
}

// The optimum over every set of free columns, for problems small enough to enumerate.
std::vector<double> BruteForceNnls(const CSparseMatrix& a, const std::vector<double>& b) {
  const int n = a.GetCols();
  std::vector<double> best(n, 0.0);
  double bestResidual = Residual(a, b, best);
  for (int mask = 1; mask < (1 << n); ++mask) {
    std::vector<int> columns;
    for (int j = 0; j < n; ++j) {
      if (mask & (1 << j)) columns.push_back(j);
    }
    const std::vector<double> x = NormalEquations(a, b, columns);
    bool feasible = true;
    for (int j : columns) feasible = feasible && x[j] >= 0.0;
    if (!feasible) continue;
    const double r = Residual(a, b, x);
    // The margin stops rounding noise from swapping one candidate for another that is equally
    // good.
    if (r < bestResidual - 1e-12) {
      bestResidual = r;
      best = x;
    }
  }
  return best;
}

TEST(NonNegativeLeastSquares, MatchesEnumerationAndStaysNonNegativeAtTheStepLimit) {
  CRandomStream random;
  random.SetSeed(17);
  int limitedRunsThatDiffer = 0;
  for (int trial = 0; trial < 40; ++trial) {
    CSparseMatrix a;
    a.Resize(8, 5);
    for (int i = 0; i < 8; ++i) {
      // Eight random rows for five columns give independent columns in practice, so the optimum is
      // unique and can be compared component by component.
      for (int j = 0; j < 5; ++j) a.Set(i, j, random.UniformRange(-1, 1));
    }
    std::vector<double> b(8);
    for (double& v : b) v = random.UniformRange(-1, 1);

    CNonNegativeLeastSquares nnls;
    nnls.SetProblem(a, b);
    std::vector<double> x;
    nnls.Solve(x);
    const std::vector<double> expected = BruteForceNnls(a, b);
    for (int j = 0; j < 5; ++j) {
      EXPECT_NEAR(x[j], expected[j], 1e-7) << "trial " << trial << " component " << j;
      // No tolerance here: a component held at the bound must be 0 or more exactly, not a tiny
      // negative number.
      EXPECT_GE(x[j], 0.0);
    }

    // No step-back allowed: the solve ends at its last feasible point, never below zero.
    nnls.SetStepLimit(0);
    std::vector<double> limited;
    nnls.Solve(limited);
    bool differs = false;
    for (int j = 0; j < 5; ++j) {
      EXPECT_GE(limited[j], 0.0) << "trial " << trial;
      differs = differs || std::fabs(limited[j] - x[j]) > 1e-9;
    }
    if (differs) {
      ++limitedRunsThatDiffer;
      // Stopping early may cost accuracy but can never beat the optimum; the small allowance is
      // for rounding.
      EXPECT_GE(Residual(a, b, limited), Residual(a, b, x) - 1e-12);
    }
  }
  // Without this the limited runs could all equal the full ones, and the check on their residuals
  // would pass without ever being used.
  EXPECT_GT(limitedRunsThatDiffer, 0) << "no trial reached the step limit";
}

TEST(NonNegativeLeastSquares, MismatchedTargetGivesZeros) {
  CNonNegativeLeastSquares nnls;
  // Two rows but only one target value: the result is zeros, one per column, instead of an
  // exception or an untouched vector.
  nnls.SetProblem(Sparse({{1, 0}, {0, 1}}), {1});
  std::vector<double> x;
  nnls.Solve(x);
  EXPECT_EQ(x, (std::vector<double>{0, 0}));
}

}  // namespace
