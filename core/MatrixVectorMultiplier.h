#pragma once

#include <vector>

class CMatrix;
class CSparseMatrix;
class CDiagonalMatrix;
class CMathVector;

// Products of sparse, diagonal and augmented matrices with vectors. Each gives false and leaves
// y as it was when the sizes do not fit. The sparse products visit stored entries only.
class CMatrixVectorMultiplier {
 public:
  virtual ~CMatrixVectorMultiplier() = default;

  // y = [A lambda*I] * x for a dense m x n A: x must hold n + m values.
  bool MultiplyAugmented(const CMatrix& a, double lambda, const std::vector<double>& x,
                         std::vector<double>& y) const;
  // y = A * x: x must hold A's column count of values. Entries stored beyond the shape read
  // x's last element (as CMathVector::ElementAt does); rows beyond it are ignored.
  bool Multiply(const CSparseMatrix& a, const CMathVector& x, std::vector<double>& y) const;
  // y = A^T * x: x must hold A's row count of values.
  bool MultiplyTransposed(const CSparseMatrix& a, const CMathVector& x, std::vector<double>& y) const;
  // y = D * x: x must hold D's diagonal size of values.
  bool MultiplyDiagonal(const CDiagonalMatrix& d, const CMathVector& x, std::vector<double>& y) const;
};
