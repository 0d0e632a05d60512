#include "core/BoundedLeastSquares.h"

#include <algorithm>
#include <cmath>

#include "core/ParallelBlocks.h"
#include "core/SparseMatrix.h"

namespace {

using parallel_blocks::ForEachBlock;
using parallel_blocks::kVectorBlock;
using parallel_blocks::SumOverBlocks;

// Sufficient decrease of the projected search and its halvings.
constexpr double kArmijo = 1e-4;
constexpr int kHalvings = 40;

double MaxAbs(const std::vector<double>& v) {
  double largest = 0.0;
  for (double e : v) largest = std::max(largest, std::fabs(e));
  return largest;
}

// The largest component of the projected gradient: g where x > 0, min(g, 0) at the bound.
double ProjectedGradient(const std::vector<double>& x, const std::vector<double>& g) {
  double largest = 0.0;
  for (std::size_t j = 0; j < x.size(); ++j) {
    const double pg = x[j] > 0.0 ? g[j] : std::min(g[j], 0.0);
    largest = std::max(largest, std::fabs(pg));
  }
  return largest;
}

}  // namespace

void CBoundedLeastSquares::SetProblem(const CSparseMatrix& a, const std::vector<double>& b) {
  a_ = CCompressedSparseMatrix(a);
  b_.assign(static_cast<std::size_t>(a_.GetRows()), 0.0);
  std::copy_n(b.begin(), std::min(b.size(), b_.size()), b_.begin());
}

void CBoundedLeastSquares::Solve(std::vector<double>& x) { SolveFrom({}, x); }

void CBoundedLeastSquares::SolveFrom(const std::vector<double>& start, std::vector<double>& xOut) {
  const std::size_t m = static_cast<std::size_t>(a_.GetRows());
  const std::size_t n = static_cast<std::size_t>(a_.GetCols());
  report_ = Report();

  std::vector<double> x(n, 0.0);
  if (start.size() == n) {
    for (std::size_t j = 0; j < n; ++j) x[j] = start[j] > 0.0 ? start[j] : 0.0;
  }
  std::vector<double> g(n), r(m), d(n), p(n), q(n), s(m), t(m), xt(n), rt(m);
  std::vector<char> isFree(n);

  // The scale of the tolerance: the gradient at 0.
  a_.MultiplyTransposed(b_.data(), g.data());
  double scale = MaxAbs(g);

  // r = b - A x, g = -A^T r; f = ||r||^2 / 2.
  auto residualAt = [&](const std::vector<double>& point, std::vector<double>& res) {
    a_.Multiply(point.data(), res.data());
    const double* bp = b_.data();
    double* rp = res.data();
    return 0.5 * SumOverBlocks(m, kVectorBlock, m, [=](std::size_t begin, std::size_t end) {
             double squares = 0.0;
             for (std::size_t i = begin; i < end; ++i) {
               rp[i] = bp[i] - rp[i];
               squares += rp[i] * rp[i];
             }
             return squares;
           });
  };
  auto gradientAt = [&](const std::vector<double>& res) {
    a_.MultiplyTransposed(res.data(), g.data());
    parallel_blocks::Scale(g.data(), -1.0, n);
  };
  double f = residualAt(x, r);
  gradientAt(r);
  if (!(scale > 0.0)) scale = MaxAbs(g);

  int termination = 1;
  for (;;) {
    const double pg = ProjectedGradient(x, g);
    report_.projectedGradient = scale > 0.0 ? pg / scale : 0.0;
    if (!(pg > tolerance_ * scale)) {
      termination = 0;
      break;
    }
    if (report_.outerIterations >= outerLimit_) {
      termination = 2;
      break;
    }
    ++report_.outerIterations;

    // Components at (or within eps of) the bound with a gradient pushing outwards stay there.
    double eps = 0.0;
    for (std::size_t j = 0; j < n; ++j) eps = std::max(eps, std::fabs(x[j] - std::max(x[j] - g[j], 0.0)));
    eps = std::min(eps, 1e-3);
    for (std::size_t j = 0; j < n; ++j) isFree[j] = !(x[j] <= eps && g[j] > 0.0);

    // Newton step over the free components: min ||A_F d - r|| by CGLS from d = 0, to a relative
    // accuracy that tightens as the projected gradient falls.
    const double forcing = std::min(0.1, std::sqrt(report_.projectedGradient));
    std::fill(d.begin(), d.end(), 0.0);
    std::copy(r.begin(), r.end(), s.begin());
    auto maskedTransposed = [&](std::vector<double>& out) {
      a_.MultiplyTransposed(s.data(), out.data());
      double* op = out.data();
      const char* fp = isFree.data();
      return SumOverBlocks(n, kVectorBlock, n, [=](std::size_t begin, std::size_t end) {
        double squares = 0.0;
        for (std::size_t j = begin; j < end; ++j) {
          if (!fp[j]) op[j] = 0.0;
          squares += op[j] * op[j];
        }
        return squares;
      });
    };
    double gamma = maskedTransposed(q);
    const double gamma0 = gamma;
    std::copy(q.begin(), q.end(), p.begin());
    const int innerLimit = static_cast<int>(std::min<std::size_t>(n + 50, 100000));
    for (int it = 0; it < innerLimit && gamma > 0.0; ++it) {
      ++report_.innerIterations;
      a_.Multiply(p.data(), t.data());
      const double delta = parallel_blocks::SumOfSquares(t.data(), m);
      if (!(delta > 0.0)) break;
      const double alpha = gamma / delta;
      double* dp = d.data();
      const double* pp = p.data();
      ForEachBlock(n, kVectorBlock, n, [=](std::size_t begin, std::size_t end) {
        for (std::size_t j = begin; j < end; ++j) dp[j] += alpha * pp[j];
      });
      double* sp = s.data();
      const double* tp = t.data();
      ForEachBlock(m, kVectorBlock, m, [=](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) sp[i] -= alpha * tp[i];
      });
      const double next = maskedTransposed(q);
      if (!(next > forcing * forcing * gamma0)) break;
      const double beta = next / gamma;
      gamma = next;
      double* pw = p.data();
      const double* qp = q.data();
      ForEachBlock(n, kVectorBlock, n, [=](std::size_t begin, std::size_t end) {
        for (std::size_t j = begin; j < end; ++j) pw[j] = qp[j] + beta * pw[j];
      });
    }
    // Held components move to the bound.
    for (std::size_t j = 0; j < n; ++j) {
      if (!isFree[j]) d[j] = -x[j];
    }

    // Projected search from the full step, halving until the decrease suffices.
    double step = 1.0;
    bool accepted = false;
    double ft = f;
    for (int h = 0; h <= kHalvings; ++h, step *= 0.5) {
      double predicted = 0.0;  // g . (xt - x)
      for (std::size_t j = 0; j < n; ++j) {
        xt[j] = std::max(x[j] + step * d[j], 0.0);
        predicted += g[j] * (xt[j] - x[j]);
      }
      // The projection can turn a long step away from descent; a shorter one bends less.
      if (!(predicted < 0.0)) continue;
      ft = residualAt(xt, rt);
      if (ft <= f + kArmijo * predicted) {
        accepted = true;
        break;
      }
    }
    if (!accepted) {
      termination = 1;
      break;
    }
    x.swap(xt);
    r.swap(rt);
    f = ft;
    gradientAt(r);
  }
  report_.termination = termination;
  xOut = std::move(x);
}
