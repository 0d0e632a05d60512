// The numeric solvers on the very systems the SciPy anchor (shared/tools/perf/lsqr_anchor.py
// --write PREFIX) solved: LSQR, dense NNLS and the sparse bounded least squares. Set
// CORVANE_ANCHOR_PREFIX=PREFIX; bench/numerics_side_by_side.py runs both sides in turn.
// Each benchmark prints one "key=value" line of its figures for the side-by-side script.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AnchorSystem.h"
#include "core/BoundedLeastSquares.h"
#include "core/CompressedSparseMatrix.h"
#include "core/LsqrSolver.h"
#include "core/MathVector.h"
#include "core/MatrixVectorMultiplier.h"
#include "core/NonNegativeLeastSquares.h"
#include "core/ParallelBlocks.h"

namespace {

// CORVANE_THREADS=N caps the threads of the parallel kernels (the results do not change).
int ThreadCap() {
  // Unset gives 0, and so does a negative number or text without leading digits, since atoi yields
  // 0 for the latter: "-3" and "abc" both end as 0, "8" as 8. The callers hand the result to
  // OnThreads unchanged.
  const char* n = std::getenv("CORVANE_THREADS");
  return n == nullptr ? 0 : std::max(0, std::atoi(n));
}

// Each part's file is read once per process and kept, so the LSQR, product and compression
// benchmarks share one system. The returned pointer stays good because a std::map does not move
// its elements and nothing erases them. A failed read is kept too: later calls return nullptr
// without trying the file again.
const anchor::System* Load(const std::string& part) {
  static std::map<std::string, anchor::System> systems;
  const auto prefix = anchor::Prefix();
  if (!prefix) return nullptr;
  auto it = systems.find(part);
  if (it == systems.end()) it = systems.emplace(part, anchor::ReadSystem(*prefix + "." + part + ".txt")).first;
  return it->second.ok ? &it->second : nullptr;
}

// Without a prefix the reference is empty, which Compare answers with its -1 figures instead of a
// comparison.
std::vector<double> Reference(const std::string& part) {
  const auto prefix = anchor::Prefix();
  return prefix ? anchor::ReadVector(*prefix + "." + part + ".x.txt") : std::vector<double>{};
}

// Works from the matrix entries and not from a solver's own report, so the norm checks that report
// independently. It needs a `b` entry for each row and an `x` entry for each column; `r` is a copy
// because the cached system must stay unchanged for later benchmarks.
double ResidualNorm(const CSparseMatrix& a, const std::vector<double>& b, const std::vector<double>& x) {
  std::vector<double> r(b);
  for (int i = 0; i < a.GetRows(); ++i) {
    for (const CSparseMatrix::Entry& e : a.RowEntries(i)) r[i] -= e.value * x[e.column];
  }
  double s = 0.0;
  for (double v : r) s += v * v;
  return std::sqrt(s);
}

// Largest |x - reference| relative to the largest |reference|, and how many components differ
// in being zero (the active set).
struct Agreement {
  double relative = 0.0;
  int activeSetDifferences = 0;
  // Counted in the solver's x, not in the reference.
  int zeros = 0;
};

Agreement Compare(const std::vector<double>& x, const std::vector<double>& reference) {
  Agreement g;
  // A missing reference usually lands here as well. The -1 figures keep "not compared" apart from
  // 0, which means full agreement.
  if (reference.size() != x.size()) return {-1.0, -1, -1};
  double scale = 0.0, diff = 0.0;
  for (std::size_t j = 0; j < x.size(); ++j) {
    scale = std::max(scale, std::fabs(reference[j]));
    diff = std::max(diff, std::fabs(x[j] - reference[j]));
    // Exact zeros are meant: a tiny nonzero value counts as off the bound. With x = {0, 2} and
    // reference = {0.5, 2}, scale is 2 and diff 0.5, giving relative 0.25, one difference and one
    // zero.
    if ((x[j] == 0.0) != (reference[j] == 0.0)) ++g.activeSetDifferences;
    if (x[j] == 0.0) ++g.zeros;
  }
  // An all-zero reference has no scale to divide by, so the absolute difference stands in.
  g.relative = scale > 0.0 ? diff / scale : diff;
  return g;
}

template <typename Solve>
double TimedSeconds(Solve&& solve) {
  const auto t0 = std::chrono::steady_clock::now();
  // The clock also covers what OnThreads itself costs around the solve.
  parallel_blocks::OnThreads(ThreadCap(), solve);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_AnchorLsqr(benchmark::State& state) {
  const anchor::System* s = Load("lsqr");
  if (s == nullptr) {
    state.SkipWithError("CORVANE_ANCHOR_PREFIX unset or PREFIX.lsqr.txt unreadable");
    return;
  }
  CLsqrSolver solver;
  std::vector<double> x;
  double seconds = 0.0;
  for (auto _ : state) {
    seconds = TimedSeconds([&] { solver.Solve(s->a, s->b, x); });
    benchmark::DoNotOptimize(x.data());
  }
  // The report belongs to the last solve, the same one that left `x` and `seconds`.
  const CLsqrSolver::Report& r = solver.GetLastReport();
  const Agreement g = Compare(x, Reference("lsqr"));
  state.counters["iterations"] = r.iterations;
  // At least 1, so that a solve ending before its first iteration does not divide by zero. 0.5 s
  // over 250 iterations gives 2 ms.
  state.counters["ms_per_iteration"] = seconds * 1e3 / std::max(r.iterations, 1);
  // r1norm is the solver's own figure, the recomputed norm comes from A, b and x. 17 significant
  // digits carry a double through text without loss.
  std::printf("lsqr.iterations=%d lsqr.istop=%d lsqr.wall_s=%.4f lsqr.ms_per_iter=%.4f lsqr.r1norm=%.17g "
              "lsqr.residual_norm_recomputed=%.17g lsqr.x_max_rel_diff=%.3g\n",
              r.iterations, r.termination, seconds, seconds * 1e3 / std::max(r.iterations, 1), r.normR,
              ResidualNorm(s->a, s->b, x), g.relative);
}
// The fixed count keeps the library from repeating the function with growing counts, which would
// solve again and print the line again.
BENCHMARK(BM_AnchorLsqr)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_AnchorNnls(benchmark::State& state) {
  const anchor::System* s = Load("nnls");
  if (s == nullptr) {
    state.SkipWithError("CORVANE_ANCHOR_PREFIX unset or PREFIX.nnls.txt unreadable");
    return;
  }
  CNonNegativeLeastSquares nnls;
  std::vector<double> x;
  double seconds = 0.0;
  for (auto _ : state) {
    // Set outside TimedSeconds: wall_s covers the solve alone, while the library's own time
    // includes this step.
    nnls.SetProblem(s->a, s->b);
    seconds = TimedSeconds([&] { nnls.Solve(x); });
    benchmark::DoNotOptimize(x.data());
  }
  const Agreement g = Compare(x, Reference("nnls"));
  std::printf("nnls.wall_s=%.4f nnls.rnorm=%.17g nnls.zeros=%d nnls.active_set_differences=%d "
              "nnls.x_max_rel_diff=%.3g\n",
              seconds, ResidualNorm(s->a, s->b, x), g.zeros, g.activeSetDifferences, g.relative);
}
BENCHMARK(BM_AnchorNnls)->Unit(benchmark::kMillisecond)->Iterations(1);

// part "bls": the anchor's random bounded system; "est": a system shaped like an OD estimation
// pass (a diagonal block over the assignment rows), written by bench/numerics_side_by_side.py.
void Bounded(benchmark::State& state, const std::string& part) {
  // No bounds are set in this function, so the solver runs with the ones it has by default.
  const anchor::System* s = Load(part);
  if (s == nullptr) {
    state.SkipWithError(("CORVANE_ANCHOR_PREFIX unset or PREFIX." + part + ".txt unreadable").c_str());
    return;
  }
  CBoundedLeastSquares bls;
  std::vector<double> x;
  double seconds = 0.0;
  for (auto _ : state) {
    bls.SetProblem(s->a, s->b);
    seconds = TimedSeconds([&] { bls.Solve(x); });
    benchmark::DoNotOptimize(x.data());
  }
  const std::vector<double> reference = Reference(part);
  const Agreement g = Compare(x, reference);
  const CBoundedLeastSquares::Report& r = bls.GetLastReport();
  // The part name prefixes every key, so the two systems' figures stay apart: bls.wall_s,
  // est.wall_s.
  const char* p = part.c_str();
  std::printf("%s.wall_s=%.4f %s.residual_norm=%.17g %s.reference_residual_norm=%.17g %s.zeros=%d "
              "%s.outer=%d %s.inner=%d %s.projected_gradient=%.3g %s.x_max_rel_diff=%.3g\n",
              p, seconds, p, ResidualNorm(s->a, s->b, x), p,
              reference.empty() ? -1.0 : ResidualNorm(s->a, s->b, reference), p, g.zeros, p, r.outerIterations, p,
              r.innerIterations, p, r.projectedGradient, p, g.relative);
}

void BM_AnchorBounded(benchmark::State& state) { Bounded(state, "bls"); }
BENCHMARK(BM_AnchorBounded)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_EstimationShapedBounded(benchmark::State& state) { Bounded(state, "est"); }
BENCHMARK(BM_EstimationShapedBounded)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

namespace {

void BM_AnchorProducts(benchmark::State& state) {
  const anchor::System* s = Load("lsqr");
  if (s == nullptr) {
    state.SkipWithError("CORVANE_ANCHOR_PREFIX unset or PREFIX.lsqr.txt unreadable");
    return;
  }
  // 0: A x and 1: A^T y as LSQR runs them; 2: A x through CMatrixVectorMultiplier.
  const CCompressedSparseMatrix a(s->a);
  // Each run writes only one of the two vectors and reads the other, so the input stays all ones
  // in every iteration.
  std::vector<double> x(a.GetCols(), 1.0), y(a.GetRows(), 1.0);
  const CMathVector xv(x);
  CMatrixVectorMultiplier multiplier;
  const auto t0 = std::chrono::steady_clock::now();
  // The loop sits inside OnThreads, so its cost is met once per run and spread over the
  // iterations, not added to each product.
  parallel_blocks::OnThreads(ThreadCap(), [&] {
    for (auto _ : state) {
      if (state.range(0) == 0) a.Multiply(x.data(), y.data());
      if (state.range(0) == 1) a.MultiplyTransposed(y.data(), x.data());
      if (state.range(0) == 2) multiplier.Multiply(s->a, xv, y);
      benchmark::ClobberMemory();
    }
  });
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
                    static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  // Indexed by the benchmark's argument: the order must match the three cases above, and a new Arg
  // needs a name here.
  static const char* const names[] = {"lsqr_product_ms", "lsqr_transposed_product_ms", "multiplier_product_ms"};
  std::printf("products.%s=%.4f\n", names[state.range(0)], ms);
}
BENCHMARK(BM_AnchorProducts)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_AnchorCompress(benchmark::State& state) {
  const anchor::System* s = Load("lsqr");
  if (s == nullptr) {
    state.SkipWithError("CORVANE_ANCHOR_PREFIX unset or PREFIX.lsqr.txt unreadable");
    return;
  }
  parallel_blocks::OnThreads(ThreadCap(), [&] {
    for (auto _ : state) {
      // The matrix is built and destroyed within each iteration, so the time covers both.
      const CCompressedSparseMatrix a(s->a);
      benchmark::DoNotOptimize(&a);
    }
  });
}
BENCHMARK(BM_AnchorCompress)->Unit(benchmark::kMillisecond);

}  // namespace
