#pragma once

#include <vector>

#include "core/Matrix.h"

class CSparseMatrix;

// A diagonal matrix held as the vector of its diagonal. The diagonal operations below use the
// diagonal only; the inherited dense part stays as the base class leaves it (empty unless an
// inherited operation such as Resize is called on it), so read the diagonal with GetEntry and
// its size with GetDiagonalSize, not with Get and GetRows.
class CDiagonalMatrix : public CMatrix {
 public:
  CDiagonalMatrix() = default;
  ~CDiagonalMatrix() override = default;

  // d -> 1 - d for every diagonal element.
  void SetIdentityMinus() override;
  // Empties the diagonal; the inherited dense part is not touched.
  void Clear() override;

  // out = this * S (size x S's columns) when S's rows equal the size; otherwise out unchanged.
  void MultiplySparse(const CSparseMatrix& s, CMatrix& out) const;
  // out(i, j) = A(i, j) * d[i] when A's rows equal the size; otherwise out unchanged.
  void MultiplyDense(const CMatrix& a, CMatrix& out) const;
  // out = E * this when the sizes agree; otherwise out unchanged.
  void MultiplyDiagonal(const CDiagonalMatrix& e, CDiagonalMatrix& out) const;
  void SubtractDiagonal(const CDiagonalMatrix& e);
  void AddDiagonal(const CDiagonalMatrix& e);
  // Element-wise square roots (negative elements give NaN).
  CDiagonalMatrix Sqrt() const;
  CDiagonalMatrix NegSqrt() const;
  // n zeros.
  void SetSize(int n);
  int GetDiagonalSize() const { return static_cast<int>(diagonal_.size()); }
  // d[i] when i = j, else 0.0.
  virtual double GetEntry(int i, int j) const;
  // d[i] = v when i = j; nothing otherwise.
  virtual void SetEntry(int i, int j, double v);
  // out = the reciprocals. False at the first element with |d| < 1e-8 (or NaN); out then holds
  // the reciprocals before it and zeros from it on.
  bool InvertDiagonal(CDiagonalMatrix& out) const;
  void AssignDiagonal(const CDiagonalMatrix& e);
  // Same number of elements, every one exactly equal.
  bool IsEqualDiagonal(const CDiagonalMatrix& e) const;
  // out = the dense size x size matrix.
  void ToDense(CMatrix& out) const;
  // The diagonal of a square A.
  void SetFromMatrixDiagonal(const CMatrix& a);
  void SetDiagonalFromVector(const std::vector<double>& v);

 private:
  std::vector<double> diagonal_;
};
