// Numeric core: LSQR on a large sparse system, sparse products, dense factorisations.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/LsqrSolver.h"
#include "core/MathVector.h"
#include "core/Matrix.h"
#include "core/MatrixVectorMultiplier.h"
#include "core/RandomStream.h"
#include "core/SparseMatrix.h"

namespace {

constexpr int kRows = 200'000;
constexpr int kCols = 100'000;
constexpr int kEntriesPerRow = 10;  // 2,000,000 stored entries

struct SparseSystem {
  CSparseMatrix a;
  std::vector<double> b;
};

const SparseSystem& LargeSystem() {
  static const SparseSystem system = [] {
    SparseSystem s;
    CRandomStream random;
    random.SetSeed(20240601);
    s.a.Resize(kRows, kCols);
    for (int r = 0; r < kRows; ++r) {
      s.a.ReserveRow(r, kEntriesPerRow);
      for (int k = 0; k < kEntriesPerRow; ++k) {
        const int c = static_cast<int>(random.Uniform() * kCols) % kCols;
        s.a.Set(r, c, random.UniformRange(-1.0, 1.0));
      }
    }
    // A consistent right-hand side from a known solution.
    std::vector<double> truth(kCols);
    for (double& v : truth) v = random.UniformRange(-1.0, 1.0);
    s.b.assign(kRows, 0.0);
    for (int r = 0; r < kRows; ++r) {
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
  state.counters["s_per_iteration"] = benchmark::Counter(
      static_cast<double>(report.iterations) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LsqrSparse200kx100k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SparseProducts200kx100k(benchmark::State& state) {
  const SparseSystem& s = LargeSystem();
  CMatrixVectorMultiplier mv;
  CMathVector x;
  x.SetSize(kCols);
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
