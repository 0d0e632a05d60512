#pragma once

#include <cstddef>
#include <vector>

class CMathVector;

// Matrix of doubles and base of every matrix kind (dense, diagonal, sparse). This class
// implements the whole interface on dense row-major storage.
//
// Operations on two matrices check shapes and, when they do not fit, leave their target
// unchanged or give false. Operands that are read element by element (the B of Add, Multiply,
// AppendColumns and the like) must be dense; targets (the out of Transpose, Multiply and the
// inversions) are written through their virtual Clear, Resize and Set, so any kind may be one.
// A dense operation on a matrix whose dense storage does not cover its shape (a sparse matrix,
// or one whose count was changed alone by SetRows/SetCols) changes nothing and gives false.
//
// Pivots count as zero when |p| + 1 == 1.
class CMatrix {
 public:
  CMatrix() = default;
  CMatrix(const CMatrix&) = default;
  CMatrix& operator=(const CMatrix&) = default;
  virtual ~CMatrix() = default;

  // Rows as given; the column count is the first row's length (shorter rows are padded with
  // zeros, longer ones cut to it).
  virtual void SetData(const std::vector<std::vector<double>>& rows);
  // Element (i, j) = columns[j][i]; the row count is the first column's length.
  virtual void SetColumns(const std::vector<std::vector<double>>& columns);
  virtual void Transpose(CMatrix& out) const;
  // [this B] when the row counts agree.
  virtual void AppendColumns(const CMatrix& b);
  // [this; B] when the column counts agree.
  virtual void AppendRows(const CMatrix& b);
  // I - this, when square and not empty.
  virtual void SetIdentityMinus();
  // Every element times x, only when square.
  virtual void Scale(double x);
  // out = this * B when B's rows equal this's columns; otherwise out is left as it was.
  virtual void Multiply(const CMatrix& b, CMatrix& out) const;
  virtual void Clear();
  virtual void Subtract(const CMatrix& b);
  // this(i, i) += x, when square.
  virtual void AddToDiagonal(double x);
  virtual void Add(const CMatrix& b);
  virtual int GetCols() const { return colCount_; }
  virtual int GetRows() const { return rowCount_; }
  // Change one count alone; the storage is untouched.
  virtual void SetCols(int cols) { colCount_ = cols; }
  virtual void SetRows(int rows) { rowCount_ = rows; }
  // rows x cols zeros.
  virtual void Resize(int rows, int cols);
  virtual void GetSize(int& rows, int& cols) const {
    rows = GetRows();
    cols = GetCols();
  }
  virtual bool IsEmpty() const { return GetRows() == 0 || GetCols() == 0; }
  virtual double Get(int row, int col) const;
  virtual void Set(int row, int col, double value);
  // Gauss-Jordan elimination with full pivoting. False when not square or singular; after a
  // singular pivot out holds the partly transformed copy.
  virtual bool Invert(CMatrix& out) const;
  // Gauss-Jordan inversion of a symmetric matrix from its lower triangle. False when not square
  // or a pivot vanishes (negative pivots are fine).
  virtual bool InvertSymmetric(CMatrix& out) const;
  // Lower triangle L with L * L^T = this, from the lower triangle. False when not square or not
  // positive definite.
  virtual bool Cholesky(CMatrix& out) const;
  // n x 1 from the vector.
  virtual void SetFromMathVector(const CMathVector& v);
  virtual void SetFromVector(const std::vector<double>& v);
  // Counts and storage copied from B.
  virtual void Assign(const CMatrix& b);
  // Same storage shape and exactly equal elements.
  virtual bool IsEqual(const CMatrix& b) const;

  void SetFromVectorCopy(std::vector<double> v);

 protected:
  // Row-major dense storage of dataRows_ x dataCols_ elements.
  bool HasDenseStorage() const { return dataRows_ == rowCount_ && dataCols_ == colCount_; }
  double& At(int row, int col) { return data_[Index(row, col)]; }
  double At(int row, int col) const { return data_[Index(row, col)]; }
  void ResizeStorage(int rows, int cols);
  void DropStorage();

  // Inverts the n x n row-major matrix a in place; false on a vanishing pivot.
  static bool GaussJordanInvert(std::vector<double>& a, int n);
  // Clears and resizes out, then fills it with the row-major values (moved in when out is dense).
  static void StoreInto(CMatrix& out, std::vector<double>& values, int rows, int cols);

  int rowCount_ = 0;
  int colCount_ = 0;

 private:
  std::size_t Index(int row, int col) const;

  std::vector<double> data_;
  int dataRows_ = 0;
  int dataCols_ = 0;
};

// The dense matrix the estimation code holds; the same storage and operations as CMatrix.
class CDenseMatrix : public CMatrix {
 public:
  ~CDenseMatrix() override = default;
};
