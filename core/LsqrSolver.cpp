#include "core/LsqrSolver.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "core/CompressedSparseMatrix.h"
#include "core/ParallelBlocks.h"
#include "core/SparseMatrix.h"

namespace {

constexpr double kMachineEpsilon = 2.220446049250313e-16;
constexpr double kTolerance = 1e-10;
constexpr double kConditionLimit = 1e6;

// The sum of squares in index order, on one thread. The stopping tests of LSQR compare
// estimates built from these norms with the tolerances, and late in a solve those estimates turn
// on the rounding of every norm taken: summing in plain index order (as BLAS does for SciPy)
// keeps the iterations those of the reference implementations.
double Norm2(const double* v, std::size_t n) {
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) sum += v[i] * v[i];
  return std::sqrt(sum);
}

// The m x n operator A restricted to its shape, copied once per solve into row and column
// arrays. ProductStep: u = s*(f*u) + A*v; TransposedStep: v = s*v + A^T*(f*u); each gives the
// norm of its result. f is a scale of u still to be applied, which saves a pass over u. Each row
// and each column sums its terms in ascending index order, so the results equal a pair-by-pair
// evaluation over the whole shape, on any number of threads.
class SparseOperator {
 public:
  SparseOperator(const CSparseMatrix& a, int m, int n) : a_(a, m, n) {}

  int Rows() const { return a_.GetRows(); }
  int Cols() const { return a_.GetCols(); }

  double ProductStep(const double* v, double s, double* u, double f) const {
    a_.MultiplyAddScaled(v, s, u, f);
    return Norm2(u, static_cast<std::size_t>(Rows()));
  }
  double TransposedStep(const double* u, double f, double s, double* v) const {
    a_.MultiplyTransposedAddScaled(u, s, v, f);
    return Norm2(v, static_cast<std::size_t>(Cols()));
  }

 private:
  CCompressedSparseMatrix a_;
};

// [A lambda*I]: m x (n + m).
class AugmentedOperator {
 public:
  AugmentedOperator(const CSparseMatrix& a, int m, int n, double lambda)
      : a_(a, m, n), lambda_(lambda), rowSums_(static_cast<std::size_t>(m), 0.0) {}

  int Rows() const { return a_.GetRows(); }
  int Cols() const { return a_.GetCols() + a_.GetRows(); }

  double ProductStep(const double* v, double s, double* u, double f) {
    const std::size_t m = static_cast<std::size_t>(a_.GetRows());
    const std::size_t n = static_cast<std::size_t>(a_.GetCols());
    // Each row adds its sum over A and its regularisation term together.
    double* sums = rowSums_.data();
    a_.Multiply(v, sums);
    const double lambda = lambda_;
    parallel_blocks::ForEachBlock(m, parallel_blocks::kVectorBlock, m, [=](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) u[i] = s * (f * u[i]) + (sums[i] + lambda * v[n + i]);
    });
    return Norm2(u, m);
  }

  double TransposedStep(const double* u, double f, double s, double* v) {
    const std::size_t m = static_cast<std::size_t>(a_.GetRows());
    const std::size_t n = static_cast<std::size_t>(a_.GetCols());
    a_.MultiplyTransposedAddScaled(u, s, v, f);
    const double lambda = lambda_;
    parallel_blocks::ForEachBlock(m, parallel_blocks::kVectorBlock, m, [=](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) v[n + i] = s * v[n + i] + lambda * (f * u[i]);
    });
    return Norm2(v, n + m);
  }

 private:
  CCompressedSparseMatrix a_;
  double lambda_;
  std::vector<double> rowSums_;
};

double Norm2(const std::vector<double>& v) { return Norm2(v.data(), v.size()); }

void ScaleBy(std::vector<double>& v, double f) { parallel_blocks::Scale(v.data(), f, v.size()); }

// The LSQR iteration from x0 = 0. Allocates everything before touching x, so an allocation
// failure (std::bad_alloc) leaves x as it was.
template <typename Operator>
CLsqrSolver::Report RunLsqr(Operator& op, const std::vector<double>& b, double damp,
                            int iterationLimit, std::vector<double>& xOut) {
  const int m = op.Rows();
  const int n = op.Cols();
  CLsqrSolver::Report report;

  std::vector<double> u(static_cast<std::size_t>(m), 0.0);
  std::vector<double> v(static_cast<std::size_t>(n), 0.0);
  std::vector<double> w(static_cast<std::size_t>(n), 0.0);
  std::vector<double> x(static_cast<std::size_t>(n), 0.0);
  std::copy_n(b.begin(), std::min<std::size_t>(b.size(), u.size()), u.begin());
  if (xOut.size() < x.size()) xOut.resize(x.size());

  const double atol = kTolerance;
  const double btol = kTolerance;
  const double ctol = kConditionLimit > 0 ? 1.0 / kConditionLimit : kMachineEpsilon;
  const double dampsq = damp * damp;

  double alpha = 0.0;
  double beta = Norm2(u);
  if (beta > 0.0) {
    ScaleBy(u, 1.0 / beta);
    alpha = op.TransposedStep(u.data(), 1.0, 0.0, v.data());
  }
  if (alpha > 0.0) {
    ScaleBy(v, 1.0 / alpha);
    w = v;
  }

  report.normAtR = alpha * beta;
  if (report.normAtR == 0.0) {
    std::copy(x.begin(), x.end(), xOut.begin());
    return report;
  }

  double rhobar = alpha;
  double phibar = beta;
  const double bnorm = beta;
  report.normR = beta;

  double anormSum = 0.0;  // S: sum of alpha^2 + beta^2 + damp^2
  double ddnorm = 0.0;    // D
  double res2 = 0.0;      // R
  double xxnorm = 0.0;    // X
  double cs2 = -1.0, sn2 = 0.0, z = 0.0;
  double uScale = 1.0, vScale = 1.0;

  int code = 0;
  while (code == 0) {
    ++report.iterations;

    // Next step of the bidiagonalisation.
    // u and v are kept unscaled between the steps: uScale and vScale are the divisions by beta
    // and alpha still to be applied, each where the vector is next read (the same products as a
    // pass of its own, one pass over memory fewer).
    beta = op.ProductStep(v.data(), -alpha, u.data(), uScale);
    uScale = 1.0;
    vScale = 1.0;
    anormSum += alpha * alpha + beta * beta + dampsq;
    if (beta > 0.0) {
      uScale = 1.0 / beta;
      alpha = op.TransposedStep(u.data(), uScale, -beta, v.data());
      if (alpha > 0.0) vScale = 1.0 / alpha;
    }

    // Eliminate the damping parameter.
    const double rhobar1 = std::sqrt(rhobar * rhobar + dampsq);
    const double cs1 = rhobar / rhobar1;
    const double sn1 = damp / rhobar1;
    const double psi = sn1 * phibar;
    phibar = cs1 * phibar;

    // Eliminate beta: the next plane rotation.
    const double rho = std::sqrt(rhobar1 * rhobar1 + beta * beta);
    const double cs = rhobar1 / rho;
    const double sn = beta / rho;
    const double theta = sn * alpha;
    rhobar = -cs * alpha;
    const double phi = cs * phibar;
    phibar = sn * phibar;
    const double tau = sn * phi;

    // Update x and w.
    const double t1 = phi / rho;
    const double t2 = -theta / rho;
    const double t3 = 1.0 / rho;
    // D only feeds the condition estimate: its sum may run on fixed blocks.
    double* xp = x.data();
    double* wp = w.data();
    double* vw = v.data();
    ddnorm += parallel_blocks::SumOverBlocks(
        static_cast<std::size_t>(n), parallel_blocks::kVectorBlock, static_cast<std::size_t>(n),
        [=](std::size_t begin, std::size_t end) {
          double squares = 0.0;
          for (std::size_t k = begin; k < end; ++k) {
            if (vScale != 1.0) vw[k] *= vScale;
            const double wk = wp[k];
            xp[k] += t1 * wk;
            const double dk = t3 * wk;
            squares += dk * dk;
            wp[k] = vw[k] + t2 * wk;
          }
          return squares;
        });

    // Estimate ||x|| with a second plane rotation.
    const double delta = sn2 * rho;
    const double gambar = -cs2 * rho;
    const double rhs = phi - delta * z;
    const double zbar = rhs / gambar;
    report.normX = std::sqrt(xxnorm + zbar * zbar);
    const double gamma = std::sqrt(gambar * gambar + theta * theta);
    cs2 = gambar / gamma;
    sn2 = theta / gamma;
    z = rhs / gamma;
    xxnorm += z * z;

    // Norm and condition estimates.
    report.normA = std::sqrt(anormSum);
    report.condA = report.normA * std::sqrt(ddnorm);
    res2 += psi * psi;
    report.normR = std::sqrt(phibar * phibar + res2);
    report.normAtR = alpha * std::fabs(tau);

    // Stopping tests.
    const double test1 = report.normR / bnorm;
    const double test2 = report.normR > 0.0 ? report.normAtR / (report.normA * report.normR) : 0.0;
    const double test3 = 1.0 / report.condA;
    const double scaled = report.normAtR * report.normX / bnorm;
    const double rtol = btol + atol * scaled;
    const double rtolMach = kMachineEpsilon + kMachineEpsilon * scaled;

    if (report.iterations >= iterationLimit) code = 7;
    if (test3 <= kMachineEpsilon) code = 6;
    if (test2 <= kMachineEpsilon) code = 5;
    if (test1 <= rtolMach) code = 4;
    if (test3 <= ctol) code = 3;
    if (test2 <= atol) code = 2;
    if (test1 <= rtol) code = 1;
  }
  report.termination = code;
  std::copy(x.begin(), x.end(), xOut.begin());
  return report;
}

}  // namespace

void CLsqrSolver::SolveDamped(const CSparseMatrix& a, const std::vector<double>& b, double damp,
                              std::vector<double>& x) {
  const int m = std::max(a.GetRows(), 0);
  const int n = std::max(a.GetCols(), 0);
  assert(b.size() >= static_cast<std::size_t>(m));
  SparseOperator op(a, m, n);
  report_ = RunLsqr(op, b, damp, m + n + 50, x);
}

void CLsqrSolver::SolveAugmentedDamped(const CSparseMatrix& a, double lambda,
                                       const std::vector<double>& b, double damp,
                                       std::vector<double>& x) {
  const int m = std::max(a.GetRows(), 0);
  const int n = std::max(a.GetCols(), 0);
  assert(b.size() >= static_cast<std::size_t>(m));
  AugmentedOperator op(a, m, n, lambda);
  report_ = RunLsqr(op, b, damp, m + (n + m) + 50, x);
}
