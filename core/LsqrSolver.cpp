#include "core/LsqrSolver.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "core/SparseMatrix.h"

namespace {

constexpr double kMachineEpsilon = 2.220446049250313e-16;
constexpr double kTolerance = 1e-10;
constexpr double kConditionLimit = 1e6;

// The m x n operator A restricted to its shape. AddProduct: y += A*x; AddTransposedProduct:
// x += A^T*y. Each row and each column sums its terms in ascending index order before adding
// the sum, so the results equal a pair-by-pair evaluation over the whole shape.
class SparseOperator {
 public:
  SparseOperator(const CSparseMatrix& a, int m, int n)
      : a_(a), m_(m), n_(n), rows_(std::min(m, a.GetRowSlotCount())),
        columnSums_(static_cast<std::size_t>(n), 0.0) {}

  int Rows() const { return m_; }
  int Cols() const { return n_; }

  void AddProduct(const double* x, double* y) const {
    for (int r = 0; r < rows_; ++r) {
      double sum = 0.0;
      for (const CSparseMatrix::Entry& e : a_.RowEntries(r)) {
        if (e.column >= 0 && e.column < n_) sum += e.value * x[e.column];
      }
      y[r] += sum;
    }
  }

  void AddTransposedProduct(const double* y, double* x) {
    double* sums = columnSums_.data();
    for (int r = 0; r < rows_; ++r) {
      const double yr = y[r];
      for (const CSparseMatrix::Entry& e : a_.RowEntries(r)) {
        if (e.column >= 0 && e.column < n_) sums[e.column] += e.value * yr;
      }
    }
    for (int c = 0; c < n_; ++c) {
      x[c] += sums[c];
      sums[c] = 0.0;
    }
  }

 private:
  const CSparseMatrix& a_;
  int m_;
  int n_;
  int rows_;
  std::vector<double> columnSums_;
};

// [A lambda*I]: m x (n + m).
class AugmentedOperator {
 public:
  AugmentedOperator(const CSparseMatrix& a, int m, int n, double lambda)
      : a_(a, m, n), lambda_(lambda), rowSums_(static_cast<std::size_t>(m), 0.0) {}

  int Rows() const { return a_.Rows(); }
  int Cols() const { return a_.Cols() + a_.Rows(); }

  void AddProduct(const double* x, double* y) {
    const int m = a_.Rows();
    const int n = a_.Cols();
    // Each row adds its sum over A and its regularisation term together.
    double* sums = rowSums_.data();
    a_.AddProduct(x, sums);
    for (int i = 0; i < m; ++i) {
      y[i] += sums[i] + lambda_ * x[n + i];
      sums[i] = 0.0;
    }
  }

  void AddTransposedProduct(const double* y, double* x) {
    a_.AddTransposedProduct(y, x);
    const int m = a_.Rows();
    const int n = a_.Cols();
    for (int i = 0; i < m; ++i) x[n + i] += lambda_ * y[i];
  }

 private:
  SparseOperator a_;
  double lambda_;
  std::vector<double> rowSums_;
};

double Norm2(const std::vector<double>& v) {
  double sum = 0.0;
  for (double e : v) sum += e * e;
  return std::sqrt(sum);
}

void ScaleBy(std::vector<double>& v, double f) {
  for (double& e : v) e *= f;
}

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
    op.AddTransposedProduct(u.data(), v.data());
    alpha = Norm2(v);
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

  int code = 0;
  while (code == 0) {
    ++report.iterations;

    // Next step of the bidiagonalisation.
    ScaleBy(u, -alpha);
    op.AddProduct(v.data(), u.data());
    beta = Norm2(u);
    anormSum += alpha * alpha + beta * beta + dampsq;
    if (beta > 0.0) {
      ScaleBy(u, 1.0 / beta);
      ScaleBy(v, -beta);
      op.AddTransposedProduct(u.data(), v.data());
      alpha = Norm2(v);
      if (alpha > 0.0) ScaleBy(v, 1.0 / alpha);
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
    for (int k = 0; k < n; ++k) {
      const double wk = w[k];
      x[k] += t1 * wk;
      const double dk = t3 * wk;
      ddnorm += dk * dk;
      w[k] = v[k] + t2 * wk;
    }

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
