#include "core/NonNegativeLeastSquares.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/CompressedSparseMatrix.h"
#include "core/LsqrSolver.h"
#include "core/ParallelBlocks.h"

namespace {

constexpr double kEpsilon = 1e-10;
// A freed column whose part outside the span of the other free columns is below this share of
// its norm is taken as dependent on them.
constexpr double kDependence = 1e-12;

// The least-squares problem over the free columns.
class FreeColumnSolver {
 public:
  virtual ~FreeColumnSolver() = default;
  // False when the column cannot join (dependent on the free columns); nothing changes then.
  virtual bool Add(int column) = 0;
  virtual void Remove(int column) = 0;
  // z = n values: the solution over the free columns, 0 elsewhere.
  virtual void Solve(std::vector<double>& z) = 0;
  // r = b - A x for x the solution over the free columns.
  virtual void Residual(const std::vector<double>& x, std::vector<double>& r) = 0;
};

// r = b - A x by the row-wise product.
void ProductResidual(const CCompressedSparseMatrix& a, const std::vector<double>& b,
                     const std::vector<double>& x, std::vector<double>& r) {
  a.Multiply(x.data(), r.data());
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = b[i] - r[i];
}

// A = Q*R over the free columns in the order they were freed: Q (m x k) with orthonormal
// columns, R (k x k) upper triangular, and Q^T b kept beside them.
class UpdatedQr final : public FreeColumnSolver {
 public:
  UpdatedQr(const CCompressedSparseMatrix& a, const std::vector<double>& b, int capacity)
      : a_(a), b_(b), m_(static_cast<std::size_t>(a.GetRows())), capacity_(static_cast<std::size_t>(capacity)),
        q_(m_ * capacity_), r_(capacity_ * capacity_), qtb_(capacity_), column_(m_), h_(capacity_) {}

  bool Add(int column) override {
    if (members_.size() >= capacity_) return false;
    std::fill(column_.begin(), column_.end(), 0.0);
    const int* rows = a_.ColumnRows();
    const double* values = a_.ColumnValues();
    for (std::size_t e = a_.ColumnBegin(column); e < a_.ColumnEnd(column); ++e) column_[rows[e]] = values[e];
    const double norm = std::sqrt(parallel_blocks::SumOfSquares(column_.data(), m_));
    if (!(norm > 0.0)) return false;

    const std::size_t k = members_.size();
    double* rk = &r_[k * capacity_];
    std::fill(rk, rk + capacity_, 0.0);
    // Two Gram-Schmidt passes keep Q orthonormal to working precision.
    for (int pass = 0; pass < 2; ++pass) {
      ProjectOut(k);
      for (std::size_t i = 0; i < k; ++i) rk[i] += h_[i];
    }
    const double rest = std::sqrt(parallel_blocks::SumOfSquares(column_.data(), m_));
    if (!(rest > kDependence * norm)) return false;
    double* qk = &q_[k * m_];
    for (std::size_t i = 0; i < m_; ++i) qk[i] = column_[i] / rest;
    rk[k] = rest;
    qtb_[k] = parallel_blocks::Dot(qk, b_.data(), m_);
    members_.push_back(column);
    return true;
  }

  void Remove(int column) override {
    const auto it = std::find(members_.begin(), members_.end(), column);
    if (it == members_.end()) return;
    const std::size_t p = static_cast<std::size_t>(it - members_.begin());
    const std::size_t k = members_.size();
    // Drop R's column p: what is left is upper Hessenberg from column p on.
    for (std::size_t j = p; j + 1 < k; ++j) {
      std::copy_n(&r_[(j + 1) * capacity_], capacity_, &r_[j * capacity_]);
    }
    // Plane rotations of rows j, j+1 restore the triangle; Q's columns and Q^T b turn with them.
    for (std::size_t j = p; j + 1 < k; ++j) {
      const double x = r_[j * capacity_ + j];
      const double y = r_[j * capacity_ + j + 1];
      const double h = std::hypot(x, y);
      if (h == 0.0) continue;
      const double c = x / h;
      const double s = y / h;
      for (std::size_t col = j; col + 1 < k; ++col) {
        double* rc = &r_[col * capacity_];
        const double top = rc[j];
        const double bottom = rc[j + 1];
        rc[j] = c * top + s * bottom;
        rc[j + 1] = -s * top + c * bottom;
      }
      r_[j * capacity_ + j + 1] = 0.0;
      const double tb = qtb_[j];
      const double bb = qtb_[j + 1];
      qtb_[j] = c * tb + s * bb;
      qtb_[j + 1] = -s * tb + c * bb;
      double* qa = &q_[j * m_];
      double* qb = &q_[(j + 1) * m_];
      parallel_blocks::ForEachBlock(m_, parallel_blocks::kVectorBlock, m_, [=](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
          const double u = qa[i];
          const double v = qb[i];
          qa[i] = c * u + s * v;
          qb[i] = -s * u + c * v;
        }
      });
    }
    members_.erase(it);
  }

  void Solve(std::vector<double>& z) override {
    const std::size_t k = members_.size();
    std::vector<double> y(qtb_.begin(), qtb_.begin() + static_cast<std::ptrdiff_t>(k));
    for (std::size_t ii = k; ii-- > 0;) {
      double sum = y[ii];
      for (std::size_t j = ii + 1; j < k; ++j) sum -= r_[j * capacity_ + ii] * y[j];
      y[ii] = sum / r_[ii * capacity_ + ii];
    }
    for (std::size_t i = 0; i < k; ++i) z[static_cast<std::size_t>(members_[i])] = y[i];
  }

  // A x = Q R x = Q (Q^T b) at the solution, which costs the rows times the free columns only.
  void Residual(const std::vector<double>&, std::vector<double>& r) override {
    const std::size_t k = members_.size();
    const double* q = q_.data();
    const double* qtb = qtb_.data();
    const double* b = b_.data();
    const std::size_t m = m_;
    double* out = r.data();
    parallel_blocks::ForEachBlock(m, kRowBlock, m * (k + 1), [=](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) out[i] = 0.0;
      for (std::size_t j = 0; j < k; ++j) {
        const double* qj = q + j * m;
        const double c = qtb[j];
        for (std::size_t i = begin; i < end; ++i) out[i] += c * qj[i];
      }
      for (std::size_t i = begin; i < end; ++i) out[i] = b[i] - out[i];
    });
  }

 private:
  // h = Q^T column over the first k columns of Q, then column -= Q*h. Four dot products run side
  // by side (each in row order) so that their chains of additions overlap.
  void ProjectOut(std::size_t k) {
    const double* q = q_.data();
    const double* col = column_.data();
    const std::size_t m = m_;
    double* h = h_.data();
    parallel_blocks::ForEachBlock(k, 16, k * m, [=](std::size_t begin, std::size_t end) {
      std::size_t j = begin;
      for (; j + 4 <= end; j += 4) {
        const double* q0 = q + j * m;
        const double* q1 = q0 + m;
        const double* q2 = q1 + m;
        const double* q3 = q2 + m;
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (std::size_t i = 0; i < m; ++i) {
          const double c = col[i];
          s0 += q0[i] * c;
          s1 += q1[i] * c;
          s2 += q2[i] * c;
          s3 += q3[i] * c;
        }
        h[j] = s0;
        h[j + 1] = s1;
        h[j + 2] = s2;
        h[j + 3] = s3;
      }
      for (; j < end; ++j) {
        const double* qj = q + j * m;
        double sum = 0.0;
        for (std::size_t i = 0; i < m; ++i) sum += qj[i] * col[i];
        h[j] = sum;
      }
    });
    double* out = column_.data();
    parallel_blocks::ForEachBlock(m, kRowBlock, k * m, [=](std::size_t begin, std::size_t end) {
      for (std::size_t j = 0; j < k; ++j) {
        const double* qj = q + j * m;
        const double hj = h[j];
        for (std::size_t i = begin; i < end; ++i) out[i] -= hj * qj[i];
      }
    });
  }

  static constexpr std::size_t kRowBlock = 256;

  const CCompressedSparseMatrix& a_;
  const std::vector<double>& b_;
  std::size_t m_;
  std::size_t capacity_;
  std::vector<double> q_;  // column-major, m x capacity
  std::vector<double> r_;  // column-major, capacity x capacity
  std::vector<double> qtb_;
  std::vector<double> column_;
  std::vector<double> h_;
  std::vector<int> members_;
};

// LSQR over a copy of A that holds only the free columns, for problems whose factor would not
// fit in memory.
class LsqrOverFreeColumns final : public FreeColumnSolver {
 public:
  LsqrOverFreeColumns(const CSparseMatrix& a, const CCompressedSparseMatrix& compressed,
                      const std::vector<double>& b)
      : a_(a), compressed_(compressed), b_(b), isFree_(static_cast<std::size_t>(std::max(a.GetCols(), 0)), 0) {
    s_.Resize(a.GetRows(), a.GetCols());
  }

  bool Add(int column) override {
    isFree_[static_cast<std::size_t>(column)] = 1;
    if (!stale_) s_.CopyColumn(a_, column);
    return true;
  }
  void Remove(int column) override {
    isFree_[static_cast<std::size_t>(column)] = 0;
    stale_ = true;
  }
  void Residual(const std::vector<double>& x, std::vector<double>& r) override {
    ProductResidual(compressed_, b_, x, r);
  }
  void Solve(std::vector<double>& z) override {
    if (stale_) Rebuild();
    lsqr_.Solve(s_, b_, z);
    for (std::size_t j = 0; j < isFree_.size(); ++j) {
      if (!isFree_[j]) z[j] = 0.0;
    }
  }

 private:
  void Rebuild() {
    s_.Resize(a_.GetRows(), a_.GetCols());
    const int n = static_cast<int>(isFree_.size());
    for (int r = 0; r < a_.GetRowSlotCount(); ++r) {
      for (const CSparseMatrix::Entry& e : a_.RowEntries(r)) {
        if (e.column >= 0 && e.column < n && isFree_[e.column]) s_.Set(r, e.column, e.value);
      }
    }
    stale_ = false;
  }

  const CSparseMatrix& a_;
  const CCompressedSparseMatrix& compressed_;
  const std::vector<double>& b_;
  std::vector<char> isFree_;
  CSparseMatrix s_;
  CLsqrSolver lsqr_;
  bool stale_ = false;
};

}  // namespace

void CNonNegativeLeastSquares::SetProblem(const CSparseMatrix& a, const std::vector<double>& b) {
  matrix_.AssignSparse(a);
  target_.AssignVector(b);
}

void CNonNegativeLeastSquares::Solve(std::vector<double>& xOut) {
  const int n = std::max(matrix_.GetCols(), 0);
  const int m = std::max(matrix_.GetRows(), 0);
  const int stepLimit = stepLimit_ >= 0 ? stepLimit_ : 3 * n;
  int steps = 0;

  std::vector<double> x(static_cast<std::size_t>(n), 0.0);
  if (target_.GetCount() != m) {
    xOut = x;
    return;
  }
  const std::vector<double>& b = target_.GetData();
  const CCompressedSparseMatrix a(matrix_);
  const int capacity = std::min(m, n);
  std::unique_ptr<FreeColumnSolver> subproblem;
  if (static_cast<double>(capacity) * (static_cast<double>(m) + capacity) <= denseFactorLimit_) {
    subproblem = std::make_unique<UpdatedQr>(a, b, capacity);
  } else {
    subproblem = std::make_unique<LsqrOverFreeColumns>(matrix_, a, b);
  }

  std::vector<char> isFree(static_cast<std::size_t>(n), 0);  // P; the rest is Z
  // Columns passed over in this outer step: dependent on the free ones, or without a positive
  // component once freed (a gradient that rounding alone made positive).
  std::vector<char> passedOver(static_cast<std::size_t>(n), 0);
  std::vector<double> residual(static_cast<std::size_t>(m));
  std::vector<double> w(static_cast<std::size_t>(n), 0.0), z(static_cast<std::size_t>(n));

  for (;;) {
    // Gradient w = A^T (b - A x), needed for the fixed columns only (x is the solution over the
    // free ones here).
    subproblem->Residual(x, residual);
    a.MultiplyTransposedSome(residual.data(), isFree.data(), w.data());
    std::fill(passedOver.begin(), passedOver.end(), 0);

    // The fixed column with the largest positive gradient (the first on ties) is freed.
    bool freed = false;
    for (;;) {
      int t = -1;
      for (int j = 0; j < n; ++j) {
        if (!isFree[j] && !passedOver[j] && w[j] > kEpsilon && (t < 0 || w[j] > w[t])) t = j;
      }
      if (t < 0) break;
      if (!subproblem->Add(t)) {
        passedOver[t] = 1;
        continue;
      }
      z.assign(static_cast<std::size_t>(n), 0.0);
      subproblem->Solve(z);
      if (!(z[t] > kEpsilon)) {
        subproblem->Remove(t);
        passedOver[t] = 1;
        continue;
      }
      isFree[t] = 1;
      freed = true;
      break;
    }
    if (!freed) break;

    bool limitReached = false;
    for (;;) {
      bool allPositive = true;
      for (int j = 0; j < n; ++j) {
        if (isFree[j] && !(z[j] > kEpsilon)) allPositive = false;
      }
      if (allPositive) {
        x = z;
        break;
      }
      if (++steps > stepLimit) {
        limitReached = true;
        break;
      }
      // Step from x towards z as far as the free components stay non-negative. A component
      // that stays where it is (x = z) sets no bound.
      double alpha = 1.0;
      bool bounded = false;
      for (int j = 0; j < n; ++j) {
        if (!isFree[j] || z[j] > kEpsilon || x[j] == z[j]) continue;
        const double candidate = x[j] / (x[j] - z[j]);
        if (!bounded || candidate < alpha) {
          alpha = candidate;
          bounded = true;
        }
      }
      for (int k = 0; k < n; ++k) x[k] += alpha * (z[k] - x[k]);
      for (int j = 0; j < n; ++j) {
        if (isFree[j] && std::fabs(x[j]) <= kEpsilon) {
          isFree[j] = 0;
          subproblem->Remove(j);
        }
      }
      z.assign(static_cast<std::size_t>(n), 0.0);
      subproblem->Solve(z);
    }
    if (limitReached) {
      // End with the last feasible point: fixed components at 0, rounding below 0 removed.
      for (int j = 0; j < n; ++j) x[j] = isFree[j] ? std::max(x[j], 0.0) : 0.0;
      break;
    }
  }
  xOut = std::move(x);
}
