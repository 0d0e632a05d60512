#pragma once

#include <algorithm>
#include <cstddef>

// The kernel of the sparse products: for each line l in [begin, end) (a row, or a column of the
// transposed product), line(l) gives a handle with size() terms, term(handle, t) the t-th term,
// and done(l, sum) receives the sum of the terms in their order. Four lines run side by side so
// that their sums, each a chain of dependent additions, overlap in the processor; every line
// still sums in its own order, so the results are those of one line at a time.
template <typename Line, typename Term, typename Done>
inline void SumLinesFourAtATime(std::size_t begin, std::size_t end, Line line, Term term, Done done) {
  std::size_t l = begin;
  for (; l + 4 <= end; l += 4) {
    const auto a0 = line(l);
    const auto a1 = line(l + 1);
    const auto a2 = line(l + 2);
    const auto a3 = line(l + 3);
    const std::size_t n0 = a0.size(), n1 = a1.size(), n2 = a2.size(), n3 = a3.size();
    const std::size_t common = std::min(std::min(n0, n1), std::min(n2, n3));
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (std::size_t t = 0; t < common; ++t) {
      s0 += term(a0, t);
      s1 += term(a1, t);
      s2 += term(a2, t);
      s3 += term(a3, t);
    }
    for (std::size_t t = common; t < n0; ++t) s0 += term(a0, t);
    for (std::size_t t = common; t < n1; ++t) s1 += term(a1, t);
    for (std::size_t t = common; t < n2; ++t) s2 += term(a2, t);
    for (std::size_t t = common; t < n3; ++t) s3 += term(a3, t);
    done(l, s0);
    done(l + 1, s1);
    done(l + 2, s2);
    done(l + 3, s3);
  }
  for (; l < end; ++l) {
    const auto a = line(l);
    const std::size_t n = a.size();
    double sum = 0.0;
    for (std::size_t t = 0; t < n; ++t) sum += term(a, t);
    done(l, sum);
  }
}
