// Numeric core: LSQR on a large sparse system, sparse products, non-negative least squares
// (dense active set; sparse bounded, shaped like an OD estimation pass), dense factorisations; and
// what the loops' threads cost between loops that come a while apart (BM_LoopsApart).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/BoundedLeastSquares.h"
#include "core/LsqrSolver.h"
#include "core/NonNegativeLeastSquares.h"
#include "core/MathVector.h"
#include "core/Matrix.h"
#include "core/MatrixVectorMultiplier.h"
#include "core/ParallelBlocks.h"
#include "core/RandomStream.h"
#include "core/SparseMatrix.h"

namespace {

// Times the numeric core on synthetic problems built from fixed seeds, with each problem set up
// before its timed loop. The LSQR and sparse product benchmarks share one large system, made on
// first use. The least squares benchmarks invent a known solution, derive the right-hand side from
// it and add noise. The dense ones factor, invert or multiply one well-conditioned symmetric
// matrix. Counters are mostly read after the loop, so solver reports describe the last solve.
constexpr int kRows = 200'000;
constexpr int kCols = 100'000;
constexpr int kEntriesPerRow = 10;  // 2,000,000 stored entries

struct SparseSystem {
  CSparseMatrix a;
  std::vector<double> b;
};

// Built once, on the first call, and then handed out by const reference. Callers fetch it before
// their timing loop, which keeps the construction out of the measured time.
const SparseSystem& LargeSystem() {
  static const SparseSystem system = [] {
    SparseSystem s;
    CRandomStream random;
    random.SetSeed(20240601);
    s.a.Resize(kRows, kCols);
    for (int r = 0; r < kRows; ++r) {
      s.a.ReserveRow(r, kEntriesPerRow);
      for (int k = 0; k < kEntriesPerRow; ++k) {
        // The modulo keeps the column in range even for a draw of exactly 1.0: 1.0 * 100,000 gives
        // 100,000, which wraps to 0. A row's ten draws can name the same column more than once.
        const int c = static_cast<int>(random.Uniform() * kCols) % kCols;
        s.a.Set(r, c, random.UniformRange(-1.0, 1.0));
      }
    }
    // A consistent right-hand side from a known solution.
    std::vector<double> truth(kCols);
    for (double& v : truth) v = random.UniformRange(-1.0, 1.0);
    s.b.assign(kRows, 0.0);
    for (int r = 0; r < kRows; ++r) {
      // Computed from the entries the matrix really holds, after the row is filled, so b equals A
      // * truth up to rounding even where a column was drawn twice.
      for (const CSparseMatrix::Entry& e : s.a.RowEntries(r)) s.b[r] += e.value * truth[e.column];
    }
    return s;
  }();
  return system;
}

void BM_LsqrSparse200kx100k(benchmark::State& state) {
  const SparseSystem& s = LargeSystem();
  std::vector<double> x(kCols);
  CLsqrSolver solver;
  for (auto _ : state) {
    solver.Solve(s.a, s.b, x);
    benchmark::DoNotOptimize(x.data());
  }
  const CLsqrSolver::Report& report = solver.GetLastReport();
  state.counters["stored"] = static_cast<double>(s.a.GetStoredEntryCount());
  state.counters["iterations"] = report.iterations;
  state.counters["termination"] = report.termination;
  // The inverted rate is time divided by total LSQR iterations, taking every solve to need as many
  // as the last. Three solves of 50 iterations in 6 s give 150 / 6 = 25 per second, inverted to
  // 0.04 s.
  state.counters["s_per_iteration"] = benchmark::Counter(
      static_cast<double>(report.iterations) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LsqrSparse200kx100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// A small parallel loop (a vector of 512 Ki values scaled, about a tenth of a millisecond on one
// core) every `interval` microseconds, the caller asleep in between, as a run's loops come between
// its serial steps. Counters: helper_cpu_us, the CPU time per loop of every thread but the caller
// (the loops' threads: their share of the loop and what they take while they wait for the next),
// loop_us, the loop's own wall time, and cores, the process's CPU time over the wall time.
std::int64_t Nanoseconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  // The cast comes before the multiplication so that the product is formed in 64 bits: 2 s and 5
  // ns give 2,000,000,005.
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void BM_LoopsApart(benchmark::State& state) {
  const std::int64_t interval = state.range(0) * 1000;
  std::vector<double> v(std::size_t{1} << 19, 1.0);
  // Must stay ahead of the baseline clock readings below, or the cost of starting the threads
  // would count as helper time. The factor 1.0 leaves the values as they are.
  parallel_blocks::Scale(v.data(), 1.0, v.size());  // the pool's threads started
  std::int64_t inLoops = 0;
  const std::int64_t process0 = Nanoseconds(CLOCK_PROCESS_CPUTIME_ID);
  const std::int64_t caller0 = Nanoseconds(CLOCK_THREAD_CPUTIME_ID);
  const std::int64_t wall0 = Nanoseconds(CLOCK_MONOTONIC);
  std::int64_t next = wall0;
  for (auto _ : state) {
    const std::int64_t start = Nanoseconds(CLOCK_MONOTONIC);
    // The factor is so close to 1 that values barely grow: a million loops multiply them by about
    // 1.105, far from overflow.
    parallel_blocks::Scale(v.data(), 1.0000001, v.size());
    inLoops += Nanoseconds(CLOCK_MONOTONIC) - start;
    // Deadlines advance by whole intervals, so a late wake-up does not shift the schedule. With a
    // 200 us interval and a deadline of 400, a loop starting at 405 aims for 600. One starting at
    // 900 takes 900 instead, already past, so it skips the sleep and the missed intervals are not
    // made up in a burst.
    next = std::max(next + interval, start);
    // Split into seconds and remainder because tv_nsec must stay below 1,000,000,000.
    const timespec until{static_cast<time_t>(next / 1'000'000'000), static_cast<long>(next % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
  }
  const double process = static_cast<double>(Nanoseconds(CLOCK_PROCESS_CPUTIME_ID) - process0);
  const double caller = static_cast<double>(Nanoseconds(CLOCK_THREAD_CPUTIME_ID) - caller0);
  const double wall = static_cast<double>(Nanoseconds(CLOCK_MONOTONIC) - wall0);
  const auto perLoop = benchmark::Counter::kAvgIterations;
  // Process CPU time less the caller's own leaves the other threads' share. With 900 us and 300 us
  // over two loops, the counter shows 300 us per loop.
  state.counters["helper_cpu_us"] = benchmark::Counter((process - caller) * 1e-3, perLoop);
  state.counters["loop_us"] = benchmark::Counter(static_cast<double>(inLoops) * 1e-3, perLoop);
  state.counters["cores"] = wall > 0.0 ? process / wall : 0.0;
}
BENCHMARK(BM_LoopsApart)->ArgName("interval_us")->Arg(200)->Arg(500)->Arg(2000)->MinTime(1.0)->Unit(benchmark::kMicrosecond);

void BM_SparseProducts200kx100k(benchmark::State& state) {
  const SparseSystem& s = LargeSystem();
  CMatrixVectorMultiplier mv;
  CMathVector x;
  x.SetSize(kCols);
  // The transposed product needs one value per row, and the right-hand side already has that
  // length; x has one per column.
  CMathVector y(s.b);
  std::vector<double> ax, aty;
  for (auto _ : state) {
    mv.Multiply(s.a, x, ax);
    mv.MultiplyTransposed(s.a, y, aty);
    benchmark::DoNotOptimize(ax.data());
    benchmark::DoNotOptimize(aty.data());
  }
  state.counters["stored"] = static_cast<double>(s.a.GetStoredEntryCount());
}
BENCHMARK(BM_SparseProducts200kx100k)->Unit(benchmark::kMillisecond);

// The non-negative problem of an OD estimation pass: P OD pairs, S sensors, each pair's trips
// passing a few sensors; [I; A] x ~ [prior; counts] with unit weights.
struct EstimationProblem {
  CSparseMatrix m;
  std::vector<double> b;
};

// Draws true trips, spreads each pair over random sensors, then stacks an identity block for the
// prior on top of the sensor rows. Row j below `pairs` belongs to pair j, and row pairs + i to
// sensor i.
EstimationProblem MakeEstimationProblem(int pairs, int sensors, int sensorsPerPair) {
  CRandomStream random;
  random.SetSeed(424242);
  CSparseMatrix a;
  a.Resize(sensors, pairs);
  std::vector<double> truth(pairs);
  // About a fifth of the true values are zero, so the non-negativity bound matters in the
  // solution.
  for (double& t : truth) t = random.Uniform() < 0.2 ? 0.0 : random.UniformRange(0.0, 50.0);
  for (int j = 0; j < pairs; ++j) {
    for (int k = 0; k < sensorsPerPair; ++k) {
      a.Set(static_cast<int>(random.Uniform() * sensors) % sensors, j, random.UniformRange(0.05, 1.0));
    }
  }
  EstimationProblem p;
  p.m.Resize(pairs, pairs);
  p.b.resize(pairs);
  for (int j = 0; j < pairs; ++j) {
    p.m.Set(j, j, 1.0);
    // Clipped because a prior cannot be negative: a true value of 4 with noise of -10 becomes 0.
    p.b[j] = std::max(0.0, truth[j] + random.Normal(0.0, 10.0));
  }
  p.m.AppendRowsSparse(a);
  for (int i = 0; i < sensors; ++i) {
    double count = 0.0;
    for (const CSparseMatrix::Entry& e : a.RowEntries(i)) count += e.value * truth[e.column];
    // Pushed in sensor order to match the rows appended above. The noise is relative, so a sensor
    // that no trips pass keeps a count of exactly 0.
    p.b.push_back(count * (1.0 + random.Normal(0.0, 0.05)));
  }
  return p;
}

void BM_BoundedLeastSquaresEstimationPass(benchmark::State& state) {
  const EstimationProblem p = MakeEstimationProblem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 5);
  CBoundedLeastSquares solver;
  std::vector<double> x;
  for (auto _ : state) {
    // Inside the timed loop, so handing over the problem counts as part of a pass, unlike in the
    // dense benchmark below.
    solver.SetProblem(p.m, p.b);
    solver.Solve(x);
    benchmark::DoNotOptimize(x.data());
  }
  state.counters["outer"] = solver.GetLastReport().outerIterations;
  state.counters["inner"] = solver.GetLastReport().innerIterations;
  state.counters["stored"] = static_cast<double>(p.m.GetStoredEntryCount());
}
BENCHMARK(BM_BoundedLeastSquaresEstimationPass)->Args({50'000, 2'000})->Unit(benchmark::kMillisecond);

void BM_NonNegativeLeastSquaresDense(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const int cols = static_cast<int>(state.range(1));
  CRandomStream random;
  random.SetSeed(99);
  CSparseMatrix a;
  a.Resize(rows, cols);
  std::vector<double> truth(cols), b(rows, 0.0);
  for (double& t : truth) t = random.Uniform() < 0.2 ? 0.0 : random.UniformRange(0.0, 50.0);
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      const double v = random.Uniform();
      a.Set(i, j, v);
      b[i] += v * truth[j];
    }
    // Has to follow the inner loop, since the noise is scaled by the finished row sum: a sum of
    // 10,000 gets a spread of 500.
    b[i] += random.Normal(0.0, 0.05 * b[i]);
  }
  CNonNegativeLeastSquares nnls;
  nnls.SetProblem(a, b);
  std::vector<double> x;
  for (auto _ : state) {
    nnls.Solve(x);
    benchmark::DoNotOptimize(x.data());
  }
  // The exact comparison counts only variables sitting at the bound itself; a tiny positive value
  // is not a zero here.
  state.counters["zeros"] = static_cast<double>(std::count(x.begin(), x.end(), 0.0));
}
BENCHMARK(BM_NonNegativeLeastSquaresDense)->Args({2'000, 1'000})->Unit(benchmark::kMillisecond)->Iterations(1);

// A times its transpose is symmetric with no negative eigenvalue, and adding n to the diagonal
// lifts them all to at least n. That makes the result positive definite, as Cholesky requires.
CMatrix SymmetricPositiveDefinite(int n) {
  CRandomStream random;
  random.SetSeed(7);
  CMatrix a;
  a.Resize(n, n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) a.Set(i, j, random.UniformRange(-1.0, 1.0));
  }
  CMatrix at, spd;
  a.Transpose(at);
  a.Multiply(at, spd);
  spd.AddToDiagonal(n);
  return spd;
}

void BM_DenseCholesky(benchmark::State& state) {
  const CMatrix a = SymmetricPositiveDefinite(static_cast<int>(state.range(0)));
  CMatrix l;
  for (auto _ : state) benchmark::DoNotOptimize(a.Cholesky(l));
}
BENCHMARK(BM_DenseCholesky)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_DenseInvert(benchmark::State& state) {
  const CMatrix a = SymmetricPositiveDefinite(static_cast<int>(state.range(0)));
  CMatrix inv;
  for (auto _ : state) benchmark::DoNotOptimize(a.Invert(inv));
}
BENCHMARK(BM_DenseInvert)->Arg(500)->Unit(benchmark::kMillisecond);

// Uses the same seed and size as BM_DenseInvert, so the two timings compare the symmetric routine
// with the general one on equal input.
void BM_DenseInvertSymmetric(benchmark::State& state) {
  const CMatrix a = SymmetricPositiveDefinite(static_cast<int>(state.range(0)));
  CMatrix inv;
  for (auto _ : state) benchmark::DoNotOptimize(a.InvertSymmetric(inv));
}
BENCHMARK(BM_DenseInvertSymmetric)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_DenseMultiply(benchmark::State& state) {
  const CMatrix a = SymmetricPositiveDefinite(static_cast<int>(state.range(0)));
  CMatrix out;
  for (auto _ : state) a.Multiply(a, out);
}
BENCHMARK(BM_DenseMultiply)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
