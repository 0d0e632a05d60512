#pragma once

#include <vector>

class CSparseMatrix;

// Sparse linear least squares min ||A*x - b|| (optionally damped: min ||A*x - b||^2 +
// damp^2*||x||^2) by the LSQR method of Paige and Saunders, starting from x = 0 with
// atol = btol = 1e-10, conlim = 1e6 and an iteration limit of rows + columns + 50.
//
// Every iteration costs time proportional to the stored entries plus the rows and columns: A is
// copied once per solve into row and column arrays whose products run on all cores, each row
// and column summed in index order, so the result is the same on any number of threads.
// Entries stored outside A's shape are ignored. Running out of memory throws std::bad_alloc and
// leaves x as it was.
class CLsqrSolver {
 public:
  // Why a solve ended: 0 x = 0 is exact (b = 0 or A^T b = 0); 1 the residual is small enough for
  // atol and btol; 2 the least-squares error is small enough for atol; 3 the condition estimate
  // exceeded conlim; 4, 5, 6 the same three tests at machine precision; 7 the iteration limit.
  struct Report {
    int termination = 0;
    int iterations = 0;
    double normA = 0.0;
    double condA = 0.0;
    double normR = 0.0;
    double normAtR = 0.0;
    double normX = 0.0;
  };

  virtual ~CLsqrSolver() = default;

  // A is m x n; b holds at least m values (missing ones count as 0); the n solution values are
  // written to x[0..n-1] (x is enlarged when it holds fewer).
  void SolveDamped(const CSparseMatrix& a, const std::vector<double>& b, double damp,
                   std::vector<double>& x);
  void Solve(const CSparseMatrix& a, const std::vector<double>& b, std::vector<double>& x) {
    SolveDamped(a, b, 0.0, x);
  }
  // The same on [A lambda*I] (m x (n + m)): n + m values are written to x, the solution followed
  // by the m regularisation terms. Iteration limit m + (n + m) + 50.
  void SolveAugmentedDamped(const CSparseMatrix& a, double lambda, const std::vector<double>& b,
                            double damp, std::vector<double>& x);
  void SolveAugmented(const CSparseMatrix& a, double lambda, const std::vector<double>& b,
                      std::vector<double>& x) {
    SolveAugmentedDamped(a, lambda, b, 0.0, x);
  }

  // Figures of the last solve.
  const Report& GetLastReport() const { return report_; }

 private:
  Report report_;
};
