/*
 * Pins down results and edge behaviour of the dense, diagonal and sparse matrices, the math vector
 * and the matrix-vector multiplier, using small hand-worked cases and seeded random ones. Brace
 * lists become matrices through small builders, and results are read back into nested vectors so
 * that shape and values compare in one expectation. Output objects are reused on purpose: a
 * refused operation must leave its target as it was, so the earlier content is the evidence.
 * Statements inside a test therefore depend on those before them and cannot be reordered freely.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/DiagonalMatrix.h"
#include "core/MathVector.h"
#include "core/Matrix.h"
#include "core/MatrixVectorMultiplier.h"
#include "core/RandomStream.h"
#include "core/SparseMatrix.h"

namespace {

using Rows = std::vector<std::vector<double>>;

// The shape comes from the number of rows and the length of the first row, so a literal with
// uneven rows is padded or cut, not rejected.
CMatrix Dense(const Rows& rows) {
  CMatrix m;
  m.SetData(rows);
  return m;
}

// Copies element by element so that == tests every value exactly. A matrix with no rows gives an
// empty list whatever its column count, so such a shape has to be checked through GetCols.
Rows ToRows(const CMatrix& m) {
  Rows rows(m.GetRows(), std::vector<double>(m.GetCols()));
  for (int i = 0; i < m.GetRows(); ++i) {
    for (int j = 0; j < m.GetCols(); ++j) rows[i][j] = m.Get(i, j);
  }
  return rows;
}

// The tolerance is absolute, not relative to the expected value. A failed ASSERT leaves only this
// helper; the calling test carries on.
void ExpectNear(const CMatrix& m, const Rows& expected, double tol = 1e-12) {
  ASSERT_EQ(m.GetRows(), static_cast<int>(expected.size()));
  for (int i = 0; i < m.GetRows(); ++i) {
    // Checked for each row before its values are read, because an expected row of another length
    // would be indexed past its end.
    ASSERT_EQ(m.GetCols(), static_cast<int>(expected[i].size()));
    for (int j = 0; j < m.GetCols(); ++j) EXPECT_NEAR(m.Get(i, j), expected[i][j], tol) << i << "," << j;
  }
}

// Entries go in one by one in list order, so a repeated position keeps its last value, and a
// listed 0 becomes a stored entry.
CSparseMatrix Sparse(int rows, int cols, const std::vector<CMatrixEntry>& entries) {
  CSparseMatrix s;
  s.Resize(rows, cols);
  for (const CMatrixEntry& e : entries) s.Set(e.row, e.column, e.value);
  return s;
}

// Operations whose shapes do not fit are silent no-ops: nothing is thrown or returned, so each
// refusal is shown by an unchanged operand or target.
TEST(DenseMatrix, ShapeRules) {
  CMatrix wide = Dense({{1, 2, 3}, {4, 5, 6}});
  wide.Scale(2);  // not square: unchanged
  EXPECT_EQ(ToRows(wide), (Rows{{1, 2, 3}, {4, 5, 6}}));
  CMatrix square = Dense({{1, 2}, {3, 4}});
  square.Scale(2);
  EXPECT_EQ(ToRows(square), (Rows{{2, 4}, {6, 8}}));

  CMatrix out = Dense({{9}});
  wide.Multiply(Dense({{1, 0}, {0, 1}}), out);  // 2x3 by 2x2: out not even cleared
  EXPECT_EQ(ToRows(out), (Rows{{9}}));

  CMatrix m = Dense({{1, 2}, {3, 4}});
  m.AppendColumns(Dense({{5}, {6}}));
  EXPECT_EQ(ToRows(m), (Rows{{1, 2, 5}, {3, 4, 6}}));
  // Three rows cannot stand beside two, so the column count stays at 3 from the append before.
  m.AppendColumns(Dense({{1}, {2}, {3}}));
  EXPECT_EQ(m.GetCols(), 3);
  m.AppendRows(Dense({{7, 8, 9}}));
  EXPECT_EQ(ToRows(m), (Rows{{1, 2, 5}, {3, 4, 6}, {7, 8, 9}}));
  m.AppendRows(Dense({{1, 2}}));
  EXPECT_EQ(m.GetRows(), 3);

  // Traced: adding ones gives {2,3},{4,5}, subtracting 2 at the lower right gives {2,3},{4,3}, and
  // 10 on the diagonal gives {12,3},{4,13}.
  CMatrix a = Dense({{1, 2}, {3, 4}});
  a.Add(Dense({{1, 1}, {1, 1}}));
  a.Subtract(Dense({{0, 0}, {0, 2}}));
  a.Add(Dense({{1, 1, 1}}));  // mismatch: unchanged
  a.AddToDiagonal(10);
  EXPECT_EQ(ToRows(a), (Rows{{12, 3}, {4, 13}}));
  // Replaces A by I - A in place: 1 - 12 = -11 and 1 - 13 = -12 on the diagonal, plain negation
  // elsewhere.
  a.SetIdentityMinus();
  EXPECT_EQ(ToRows(a), (Rows{{-11, -3}, {-4, -12}}));

  CMatrix empty;
  // A matrix without rows counts as empty but still remembers its 3 columns.
  empty.Resize(0, 3);
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.GetCols(), 3);
  empty.SetIdentityMinus();  // not square: nothing to do
  int rows = -1, cols = -1;
  wide.GetSize(rows, cols);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(cols, 3);
}

TEST(DenseMatrix, ConstructionAndCopies) {
  CMatrix m;
  // Each inner list is a column here, so two lists of three make a 3x2 matrix.
  m.SetColumns({{1, 2, 3}, {4, 5, 6}});
  EXPECT_EQ(ToRows(m), (Rows{{1, 4}, {2, 5}, {3, 6}}));

  CMatrix t;
  m.Transpose(t);
  EXPECT_EQ(ToRows(t), (Rows{{1, 2, 3}, {4, 5, 6}}));

  m.SetData({{1, 2}, {3}, {4, 5, 6}});  // rows follow the first row's length
  EXPECT_EQ(ToRows(m), (Rows{{1, 2}, {3, 0}, {4, 5}}));

  CMatrix v;
  v.SetFromMathVector(CMathVector({1.5, 2.5}));
  EXPECT_EQ(ToRows(v), (Rows{{1.5}, {2.5}}));
  v.SetFromVectorCopy({3.0});
  EXPECT_EQ(ToRows(v), (Rows{{3.0}}));
  v.SetFromVector({4.0, 5.0, 6.0});
  EXPECT_EQ(v.GetRows(), 3);

  CDenseMatrix copy;
  copy.Assign(m);
  EXPECT_TRUE(copy.IsEqual(m));
  // The equality test has no tolerance: 1 + 1e-15 is a different double from 1, and 0.1 + 0.2
  // differs from 0.3 in its last bit.
  copy.Set(0, 0, 1.0 + 1e-15);
  EXPECT_FALSE(copy.IsEqual(m));
  EXPECT_FALSE(Dense({{0.1 + 0.2}}).IsEqual(Dense({{0.3}})));
  EXPECT_FALSE(Dense({{1, 2}}).IsEqual(Dense({{1}, {2}})));

  // A count changed alone leaves the storage as it was; dense operations then refuse to run
  // instead of reading past it.
  CMatrix grown = Dense({{1, 2}, {3, 4}});
  grown.SetCols(3);
  EXPECT_EQ(grown.GetCols(), 3);
  grown.Scale(2);
  CMatrix out = Dense({{7}});
  // By its counts this is a valid 2x3 by 3x1 product, so only a check of the real storage size can
  // refuse it.
  grown.Multiply(Dense({{1}, {1}, {1}}), out);
  EXPECT_EQ(ToRows(out), (Rows{{7}}));
}

TEST(DenseMatrix, Products) {
  CMatrix out;
  Dense({{1, 2}, {3, 4}}).Multiply(Dense({{5, 6}, {7, 8}}), out);
  EXPECT_EQ(ToRows(out), (Rows{{19, 22}, {43, 50}}));
  // The target still holds the 2x2 result; a valid product must reshape it to 1x1 (1 + 4 + 9 =
  // 14).
  Dense({{1, 2, 3}}).Multiply(Dense({{1}, {2}, {3}}), out);
  EXPECT_EQ(ToRows(out), (Rows{{14}}));

  // Any matrix kind can be the target.
  CSparseMatrix sparseOut;
  Dense({{1, 0}, {0, 2}}).Multiply(Dense({{3}, {4}}), sparseOut);
  EXPECT_EQ(sparseOut.GetRows(), 2);
  EXPECT_EQ(sparseOut.GetEntry(1, 0), 8.0);
  EXPECT_EQ(sparseOut.GetStoredEntryCount(), 2u);
}

TEST(DenseMatrix, Inversions) {
  CMatrix inv;
  // The leading pivot is 0 although the matrix is invertible, so elimination has to exchange rows
  // to get through.
  EXPECT_TRUE(Dense({{0, 1}, {1, 0}}).Invert(inv));
  EXPECT_EQ(ToRows(inv), (Rows{{0, 1}, {1, 0}}));
  // The determinant is 4*6 - 7*2 = 10, so the inverse is {6,-7},{-2,4} divided by 10.
  EXPECT_TRUE(Dense({{4, 7}, {2, 6}}).Invert(inv));
  ExpectNear(inv, {{0.6, -0.7}, {-0.2, 0.4}});
  EXPECT_TRUE(Dense({{1, 2, 3}, {0, 1, 4}, {5, 6, 0}}).Invert(inv));
  ExpectNear(inv, {{-24, 18, 5}, {20, -15, -4}, {-5, 4, 1}}, 1e-10);
  // The second row is twice the first, so no inverse exists; the next case fails for not being
  // square.
  EXPECT_FALSE(Dense({{1, 2}, {2, 4}}).Invert(inv));
  EXPECT_FALSE(Dense({{1, 2, 3}}).Invert(inv));

  EXPECT_TRUE(Dense({{4, 2}, {2, 3}}).InvertSymmetric(inv));
  ExpectNear(inv, {{0.375, -0.25}, {-0.25, 0.5}});
  EXPECT_TRUE(Dense({{-1}}).InvertSymmetric(inv));  // negative pivots are fine
  EXPECT_EQ(ToRows(inv), (Rows{{-1}}));
  // Invert handles this same matrix above. A false from InvertSymmetric therefore means it met a
  // pivot it cannot use, not that the matrix is singular.
  EXPECT_FALSE(Dense({{0, 1}, {1, 0}}).InvertSymmetric(inv));
  // Only the lower triangle is read.
  const CMatrix spd = Dense({{4, 12, -16}, {12, 37, -43}, {-16, -43, 98}});
  const CMatrix lowerOnly = Dense({{4, 0, 0}, {12, 37, 0}, {-16, -43, 98}});
  CMatrix full;
  // An ASSERT, because this full inverse is the reference for the lower-triangle result below.
  ASSERT_TRUE(spd.Invert(full));
  EXPECT_TRUE(lowerOnly.InvertSymmetric(inv));
  ExpectNear(inv, ToRows(full), 1e-9);

  CMatrix l;
  EXPECT_TRUE(Dense({{4, 2}, {2, 3}}).Cholesky(l));
  ExpectNear(l, {{2, 0}, {1, std::sqrt(2.0)}});
  // Traced by column: sqrt(4) = 2, 12/2 = 6, -16/2 = -8; then sqrt(37 - 36) = 1 and (-43 + 48)/1 =
  // 5; last sqrt(98 - 64 - 25) = 3. The factor's upper triangle must come out as zeros.
  EXPECT_TRUE(lowerOnly.Cholesky(l));
  ExpectNear(l, {{2, 0, 0}, {6, 1, 0}, {-8, 5, 3}});
  // Each pivot must be clearly positive: -4 is negative, 1e-20 is positive but too small, and
  // {1,2},{2,1} leaves 1 - 4 = -3 at the second step.
  EXPECT_FALSE(Dense({{-4}}).Cholesky(l));
  EXPECT_FALSE(Dense({{1e-20}}).Cholesky(l));
  EXPECT_FALSE(Dense({{1, 2}, {2, 1}}).Cholesky(l));
  EXPECT_FALSE(Dense({{1, 2}}).Cholesky(l));
}

TEST(DenseMatrix, InverseOfLargerMatrixReproducesIdentity) {
  CRandomStream random;
  // A fixed seed gives the same matrix on every run, so a failure can be repeated and the
  // tolerances stay meaningful.
  random.SetSeed(7);
  const int n = 40;
  CMatrix a;
  a.Resize(n, n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) a.Set(i, j, random.UniformRange(-1, 1));
  }
  CMatrix inv, product;
  ASSERT_TRUE(a.Invert(inv));
  a.Multiply(inv, product);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) EXPECT_NEAR(product.Get(i, j), i == j ? 1.0 : 0.0, 1e-9);
  }
  // A A^T is symmetric positive definite: its Cholesky factor multiplies back to it.
  CMatrix at, aat, l, lt, back;
  a.Transpose(at);
  a.Multiply(at, aat);
  ASSERT_TRUE(aat.Cholesky(l));
  l.Transpose(lt);
  l.Multiply(lt, back);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) EXPECT_NEAR(back.Get(i, j), aat.Get(i, j), 1e-9);
  }
  ASSERT_TRUE(aat.InvertSymmetric(inv));
  aat.Multiply(inv, product);
  // The bound is looser than above because the condition number of A A^T is the square of that of
  // A, which magnifies rounding in the inverse.
  for (int i = 0; i < n; ++i) EXPECT_NEAR(product.Get(i, i), 1.0, 1e-8);
}

TEST(DiagonalMatrix, Operations) {
  CDiagonalMatrix d;
  d.SetDiagonalFromVector({2, 1e-9});
  CDiagonalMatrix inv;
  // A false return still writes the target: usable elements are inverted and the refused one
  // becomes 0. The limit goes by magnitude and lies between 1e-9, refused here, and 1e-8, accepted
  // below with a minus sign.
  EXPECT_FALSE(d.InvertDiagonal(inv));
  EXPECT_EQ(inv.GetEntry(0, 0), 0.5);
  EXPECT_EQ(inv.GetEntry(1, 1), 0.0);
  d.SetDiagonalFromVector({2, -1e-8});
  EXPECT_TRUE(d.InvertDiagonal(inv));
  EXPECT_EQ(inv.GetEntry(1, 1), -1e8);
  // Comparisons with NaN are false, so a plain "is it too small" test would let it through; it has
  // to count as not invertible.
  d.SetDiagonalFromVector({2, std::nan("")});
  EXPECT_FALSE(d.InvertDiagonal(inv));

  d.SetDiagonalFromVector({2, 3});
  EXPECT_EQ(d.GetEntry(1, 2), 0.0);
  // Off-diagonal positions read as 0 and swallow writes, even at column 2 of a 2x2 matrix; the
  // diagonal is not disturbed.
  d.SetEntry(1, 2, 5);
  EXPECT_EQ(d.GetEntry(1, 1), 3.0);
  d.SetEntry(1, 1, 4);
  EXPECT_EQ(d.GetEntry(1, 1), 4.0);
  // Back to 3, since the products below are worked out for diag(2, 3).
  d.SetEntry(1, 1, 3);

  CMatrix out = Dense({{9}});
  d.MultiplyDense(Dense({{1, 1}, {1, 1}}), out);
  EXPECT_EQ(ToRows(out), (Rows{{2, 2}, {3, 3}}));
  CMatrix untouched = Dense({{9}});
  d.MultiplyDense(Dense({{1}, {1}, {1}}), untouched);
  EXPECT_EQ(ToRows(untouched), (Rows{{9}}));

  const CSparseMatrix s = Sparse(2, 3, {{0, 2, 5}, {1, 0, 1}});
  CSparseMatrix sparseOut;
  // Row i is scaled by diagonal element i: 2*5 = 10 and 3*1 = 3. The result takes its 3 columns
  // from the sparse operand.
  d.MultiplySparse(s, sparseOut);
  EXPECT_EQ(sparseOut.GetCols(), 3);
  EXPECT_EQ(sparseOut.GetEntry(0, 2), 10.0);
  EXPECT_EQ(sparseOut.GetEntry(1, 0), 3.0);
  EXPECT_EQ(sparseOut.GetStoredEntryCount(), 2u);
  d.MultiplySparse(Sparse(3, 3, {}), sparseOut);  // mismatch: unchanged
  EXPECT_EQ(sparseOut.GetStoredEntryCount(), 2u);

  CDiagonalMatrix e, prod;
  e.SetDiagonalFromVector({10, 100});
  d.MultiplyDiagonal(e, prod);
  EXPECT_EQ(prod.GetEntry(0, 0), 20.0);
  EXPECT_EQ(prod.GetEntry(1, 1), 300.0);
  d.AddDiagonal(e);
  EXPECT_EQ(d.GetEntry(1, 1), 103.0);
  d.SubtractDiagonal(e);
  EXPECT_EQ(d.GetEntry(1, 1), 3.0);
  CDiagonalMatrix three;
  three.SetSize(3);
  d.AddDiagonal(three);  // size mismatch: unchanged
  EXPECT_EQ(d.GetDiagonalSize(), 2);

  CDiagonalMatrix q;
  q.SetDiagonalFromVector({0.25, 1});
  q.SetIdentityMinus();
  EXPECT_EQ(q.GetEntry(0, 0), 0.75);
  EXPECT_EQ(q.GetEntry(1, 1), 0.0);
  q.SetDiagonalFromVector({4, 9});
  // Both roots come back as new matrices and q keeps 4 and 9, as the dense copy below shows.
  // NegSqrt is the negated root, -2 for 4, not the reciprocal root.
  EXPECT_EQ(q.Sqrt().GetEntry(1, 1), 3.0);
  EXPECT_EQ(q.NegSqrt().GetEntry(0, 0), -2.0);

  CMatrix dense;
  q.ToDense(dense);
  EXPECT_EQ(ToRows(dense), (Rows{{4, 0}, {0, 9}}));
  CDiagonalMatrix fromDense;
  fromDense.SetFromMatrixDiagonal(Dense({{1, 2}, {3, 4}}));
  EXPECT_EQ(fromDense.GetEntry(1, 1), 4.0);
  fromDense.SetFromMatrixDiagonal(Dense({{1, 2}}));  // not square: unchanged
  EXPECT_EQ(fromDense.GetDiagonalSize(), 2);

  CDiagonalMatrix copy;
  copy.AssignDiagonal(q);
  EXPECT_TRUE(copy.IsEqualDiagonal(q));
  copy.Clear();
  EXPECT_EQ(copy.GetDiagonalSize(), 0);
  EXPECT_FALSE(copy.IsEqualDiagonal(q));
}

TEST(SparseMatrix, StorageRules) {
  CIterableSparseMatrix s;
  s.Resize(3, 3);
  EXPECT_EQ(s.GetEntry(1, 1), 0.0);
  EXPECT_EQ(s.GetStoredEntryCount(), 0u);  // reading creates nothing
  // A row without entries gives a null iterator, while a column without entries (further down)
  // gives a real one that is already done. Code that walks rows must test for null.
  EXPECT_EQ(s.CreateRowIterator(1), nullptr);
  s.Set(1, 2, 0.0);  // zeros are stored
  s.Set(1, 0, 4.0);
  s.Set(1, 2, 5.0);  // replaced, not added
  EXPECT_EQ(s.GetStoredEntryCount(), 2u);
  auto row = s.CreateRowIterator(1);
  ASSERT_NE(row, nullptr);
  std::vector<std::pair<int, double>> seen;
  // Columns come out in ascending order although column 2 was set before column 0.
  for (row->First(); !row->IsDone(); row->Next()) {
    seen.emplace_back(row->CurrentItem()->column, row->CurrentItem()->value);
    EXPECT_EQ(row->CurrentItem()->row, 1);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<int, double>>{{0, 4.0}, {2, 5.0}}));
  EXPECT_EQ(row->CurrentItem(), nullptr);

  s.Set(0, 2, 1.0);
  auto col = s.CreateColumnIterator(2);
  std::vector<int> rows;
  for (col->First(); !col->IsDone(); col->Next()) rows.push_back(col->CurrentItem()->row);
  EXPECT_EQ(rows, (std::vector<int>{0, 1}));
  auto none = s.CreateColumnIterator(1);
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(none->IsDone());

  EXPECT_EQ(s.Get(1, 0), 4.0);  // the dense accessor reads the stored value
  // Resizing drops all entries, even (1, 0), which would still fit in the 2x2 shape.
  s.Resize(2, 2);
  EXPECT_EQ(s.GetStoredEntryCount(), 0u);
  EXPECT_EQ(s.GetRows(), 2);

  // Dense-only operations on a sparse matrix change nothing and do not fault.
  CSparseMatrix t = Sparse(2, 2, {{0, 0, 1}});
  t.Scale(3);
  t.AddToDiagonal(1);
  EXPECT_EQ(t.GetEntry(0, 0), 1.0);
}

TEST(SparseMatrix, Algebra) {
  CSparseMatrix a = Sparse(2, 2, {{0, 0, 1}});
  // Appended columns are shifted by the current width: column 0 of the right part lands in column
  // 2, and the width becomes 2 + 3 = 5.
  a.AppendColumnsSparse(Sparse(2, 3, {{1, 0, 7}}));
  EXPECT_EQ(a.GetCols(), 5);
  EXPECT_EQ(a.GetEntry(1, 2), 7.0);
  a.AppendColumnsSparse(Sparse(3, 1, {{0, 0, 1}}));  // row mismatch: unchanged
  EXPECT_EQ(a.GetCols(), 5);
  a.AppendRowsSparse(Sparse(1, 5, {{0, 4, 9}}));
  EXPECT_EQ(a.GetRows(), 3);
  EXPECT_EQ(a.GetEntry(2, 4), 9.0);

  CSparseMatrix out = Sparse(1, 1, {{0, 0, 42}});
  // 1*1 + (-1)*1 cancels. The count of 0 also proves that the old 42 was cleared from the target.
  Sparse(1, 2, {{0, 0, 1}, {0, 1, -1}}).MultiplySparse(Sparse(2, 1, {{0, 0, 1}, {1, 0, 1}}), out);
  EXPECT_EQ(out.GetRows(), 1);
  EXPECT_EQ(out.GetCols(), 1);
  EXPECT_EQ(out.GetStoredEntryCount(), 0u);  // the sum is exactly 0.0: not stored
  CSparseMatrix keep = Sparse(1, 1, {{0, 0, 42}});
  Sparse(1, 2, {}).MultiplySparse(Sparse(3, 1, {}), keep);  // mismatch: unchanged
  EXPECT_EQ(keep.GetEntry(0, 0), 42.0);

  CSparseMatrix im = Sparse(2, 2, {{0, 1, 2}});
  // Works on stored entries only: off-diagonal values are negated and a stored diagonal v becomes
  // 1 - v. A diagonal position that was never stored does not turn into 1, so a caller who needs
  // the true I - A must store the whole diagonal first.
  im.SetIdentityMinus();
  EXPECT_EQ(im.GetEntry(0, 1), -2.0);
  EXPECT_EQ(im.GetStoredEntryCount(), 1u);
  im.Set(1, 1, 0.25);
  im.SetIdentityMinus();
  EXPECT_EQ(im.GetEntry(1, 1), 0.75);

  CSparseMatrix sum = Sparse(2, 2, {{0, 0, 1}});
  sum.AddSparse(Sparse(2, 2, {{0, 0, 2}, {1, 1, 3}}));
  sum.SubtractSparse(Sparse(2, 2, {{1, 0, 4}}));
  sum.AddSparse(Sparse(3, 3, {{0, 0, 100}}));  // mismatch: unchanged
  EXPECT_TRUE(sum.IsEqualSparse(Sparse(2, 2, {{0, 0, 3}, {1, 1, 3}, {1, 0, -4}})));
  // Equality looks at stored entries, not at the declared shape, so 2x2 and 3x3 can match. A
  // stored zero counts as an entry and makes the next pair differ.
  EXPECT_TRUE(Sparse(2, 2, {{0, 1, 1}}).IsEqualSparse(Sparse(3, 3, {{0, 1, 1}})));
  EXPECT_FALSE(Sparse(2, 2, {{0, 1, 1}}).IsEqualSparse(Sparse(2, 2, {{0, 1, 1}, {1, 1, 0}})));

  CSparseMatrix t;
  Sparse(2, 3, {{0, 2, 5}, {1, 0, 6}}).TransposeSparse(t);
  EXPECT_EQ(t.GetRows(), 3);
  EXPECT_EQ(t.GetCols(), 2);
  EXPECT_TRUE(t.IsEqualSparse(Sparse(3, 2, {{2, 0, 5}, {0, 1, 6}})));

  CSparseMatrix column = Sparse(3, 3, {});
  // The column keeps its own index in the target, and the entry of column 2 is left behind.
  column.CopyColumn(Sparse(3, 3, {{0, 1, 1}, {2, 1, 2}, {2, 2, 3}}), 1);
  EXPECT_TRUE(column.IsEqualSparse(Sparse(3, 3, {{0, 1, 1}, {2, 1, 2}})));

  CMatrix dense;
  // The dense target is only 2 wide, so the entry in column 5 must be skipped rather than written
  // past the row.
  Sparse(1, 6, {{0, 5, 5}, {0, 0, 1}, {0, 1, 2}}).ToDenseLeftColumns(dense, 2);
  EXPECT_EQ(ToRows(dense), (Rows{{1, 2}}));
  Sparse(2, 2, {{1, 0, 3}}).ToDense(dense);
  EXPECT_EQ(ToRows(dense), (Rows{{0, 0}, {3, 0}}));
  CSparseMatrix fromDense;
  fromDense.SetFromDense(Dense({{0, 1}, {2, 0}}));
  EXPECT_EQ(fromDense.GetStoredEntryCount(), 4u);  // zeros included

  CSparseMatrix copy;
  copy.AssignSparse(fromDense);
  EXPECT_TRUE(copy.IsEqualSparse(fromDense));
  EXPECT_EQ(copy.GetRows(), 2);
  CIterableSparseMatrix iterable;
  iterable.Set(0, 0, 1);
  CSparseMatrix copied = Sparse(5, 5, {{4, 4, 4}});
  // The old entry (4, 4) must be gone. As this equality ignores shape, the line says nothing about
  // the copied size.
  iterable.CopyTo(copied);
  EXPECT_TRUE(copied.IsEqualSparse(iterable));

  CMatrix inv;
  EXPECT_TRUE(Sparse(2, 2, {{0, 0, 4}, {0, 1, 7}, {1, 0, 2}, {1, 1, 6}}).Invert(inv));
  ExpectNear(inv, {{0.6, -0.7}, {-0.2, 0.4}});
  // Row 1 has no entries, so the matrix is singular; the one after it is not square.
  EXPECT_FALSE(Sparse(2, 2, {{0, 0, 1}}).Invert(inv));
  EXPECT_FALSE(Sparse(2, 3, {}).Invert(inv));
}

TEST(SparseMatrix, ProductMatchesDenseProduct) {
  CRandomStream random;
  random.SetSeed(11);
  // The generator is captured by reference, so a and b continue one sequence; a copy would restart
  // it for each matrix.
  auto randomSparse = [&random](int rows, int cols, double density) {
    CSparseMatrix s;
    s.Resize(rows, cols);
    for (int i = 0; i < rows; ++i) {
      for (int j = cols - 1; j >= 0; --j) {  // out of order on purpose
        // Rounding to whole numbers keeps every sum exact in double precision, so the two products
        // can be compared with EXPECT_EQ whatever order they add in. A value that rounds to 0 is
        // still stored.
        if (random.Uniform() < density) s.Set(i, j, std::round(random.UniformRange(-5, 5)));
      }
    }
    return s;
  };
  const CSparseMatrix a = randomSparse(30, 20, 0.2);
  const CSparseMatrix b = randomSparse(20, 25, 0.2);
  CSparseMatrix product;
  a.MultiplySparse(b, product);
  CMatrix da, db, expected;
  a.ToDense(da);
  b.ToDense(db);
  da.Multiply(db, expected);
  for (int i = 0; i < 30; ++i) {
    for (int j = 0; j < 25; ++j) EXPECT_EQ(product.GetEntry(i, j), expected.Get(i, j));
  }
}

TEST(MathVector, Arithmetic) {
  const CMathVector a({1, 2, 3});
  // A length mismatch gives zeros in the left operand's length, not an error. ElementwiseMin and
  // ElementwiseMax below answer a mismatch with an empty vector instead.
  EXPECT_EQ(a.Add(CMathVector({1, 1})).GetData(), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(CMathVector({1, 2}).Add(CMathVector({1, 1, 1})).GetData(), (std::vector<double>{0, 0}));
  EXPECT_EQ(a.Add(CMathVector({1, 1, 1})).GetData(), (std::vector<double>{2, 3, 4}));
  EXPECT_EQ(a.Subtract(CMathVector({1, 1, 1})).GetData(), (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(a.MultiplyElements(CMathVector({2, 2, 2})).GetData(), (std::vector<double>{2, 4, 6}));
  EXPECT_EQ(a.Scaled(-1).GetData(), (std::vector<double>{-1, -2, -3}));

  CMathVector b({1, 2, 3});
  // An index past the end is clamped to the last element, and -1 turned unsigned is just a very
  // large index. The pointer leads into the vector's own storage, so writing through it changes
  // GetData.
  EXPECT_EQ(*b.ElementAt(5), 3.0);
  EXPECT_EQ(b.ElementAt(static_cast<unsigned int>(-1)), b.ElementAt(2));
  *b.ElementAt(0) = 10;
  EXPECT_EQ(b.GetData()[0], 10.0);
  // With no elements there is nothing to clamp to, so callers must check for null before they
  // dereference.
  EXPECT_EQ(CMathVector().ElementAt(0), nullptr);

  EXPECT_EQ(CMathVector({3, 4}).Norm(), 5.0);
  EXPECT_EQ(CMathVector().Norm(), 0.0);
  EXPECT_EQ(ElementwiseMin(CMathVector({1, 5}), CMathVector({2, 4})).GetData(), (std::vector<double>{1, 4}));
  EXPECT_EQ(ElementwiseMax(CMathVector({1, 5}), CMathVector({2, 4})).GetData(), (std::vector<double>{2, 5}));
  EXPECT_EQ(ElementwiseMin(CMathVector({1, 5}), CMathVector({2})).GetCount(), 0);
  EXPECT_EQ(ElementwiseMax(CMathVector({1, 5}), CMathVector({2})).GetCount(), 0);

  CMathVector c({1, 2, 3, 4, 5});
  // Setting the size also zeroes the elements that remain; 1, 2, 3 are not kept.
  c.SetSize(3);
  EXPECT_EQ(c.GetData(), (std::vector<double>{0, 0, 0}));
  c.Assign(a);
  EXPECT_EQ(c.GetCount(), 3);
  c.AssignVector({7});
  EXPECT_EQ(c.GetCount(), 1);
  c.Clear();
  EXPECT_EQ(c.GetCount(), 0);
}

TEST(MatrixVectorProducts, Table) {
  const CSparseMatrix a = Sparse(3, 2, {{1, 0, 2}});
  CMatrixVectorMultiplier mv;
  // The wrong length and the -1 are deliberate: success must resize and overwrite y, failure must
  // leave it alone.
  std::vector<double> y{-1};
  EXPECT_TRUE(mv.Multiply(a, CMathVector({5, 7}), y));
  EXPECT_EQ(y, (std::vector<double>{0, 10, 0}));
  y = {-1};
  EXPECT_FALSE(mv.Multiply(a, CMathVector({5, 7, 9}), y));
  EXPECT_EQ(y, (std::vector<double>{-1}));
  // Entry (1, 0) = 2 now takes x[1] = 2 into y[0], giving 4; column 1 has no entries and gives 0.
  EXPECT_TRUE(mv.MultiplyTransposed(a, CMathVector({1, 2, 3}), y));
  EXPECT_EQ(y, (std::vector<double>{4, 0}));
  EXPECT_FALSE(mv.MultiplyTransposed(a, CMathVector({1, 2}), y));
  EXPECT_EQ(y, (std::vector<double>{4, 0}));

  // Multiplies by A with 3 times the identity beside it: 1*1 + 2*1 + 3*2 = 9. The input therefore
  // needs one element per column plus one per row, and two elements are refused.
  EXPECT_TRUE(mv.MultiplyAugmented(Dense({{1, 2}}), 3, {1, 1, 2}, y));
  EXPECT_EQ(y, (std::vector<double>{9}));
  EXPECT_FALSE(mv.MultiplyAugmented(Dense({{1, 2}}), 3, {1, 1}, y));

  CDiagonalMatrix d;
  d.SetDiagonalFromVector({2, 3});
  EXPECT_TRUE(mv.MultiplyDiagonal(d, CMathVector({1, 1}), y));
  EXPECT_EQ(y, (std::vector<double>{2, 3}));
  EXPECT_FALSE(mv.MultiplyDiagonal(d, CMathVector({1}), y));
  EXPECT_EQ(y, (std::vector<double>{2, 3}));
}

}  // namespace
