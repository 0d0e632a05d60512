// Reader of the "lsqr-anchor system v1" files that the SciPy anchor script writes, so that a
// benchmark solves exactly the numbers SciPy solved.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/SparseMatrix.h"

namespace anchor {

// The written prefix (the anchor's --write PREFIX), from CORVANE_ANCHOR_PREFIX.
inline std::optional<std::string> Prefix() {
  const char* p = std::getenv("CORVANE_ANCHOR_PREFIX");
  if (p == nullptr || *p == '\0') return std::nullopt;
  return std::string(p);
}

class Scanner {
 public:
  explicit Scanner(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    text_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ok_ = static_cast<bool>(in) || !text_.empty();
    // Comment lines come only before the header.
    while (pos_ < text_.size() && text_[pos_] == '#') {
      while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      ++pos_;
    }
  }
  bool Ok() const { return ok_; }
  template <typename T>
  bool Next(T& value) {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\r')) ++pos_;
    const auto [end, ec] = std::from_chars(text_.data() + pos_, text_.data() + text_.size(), value);
    if (ec != std::errc()) return false;
    pos_ = static_cast<std::size_t>(end - text_.data());
    return true;
  }

 private:
  std::string text_;
  std::size_t pos_ = 0;
  bool ok_ = false;
};

// The weighted system as it is solved: rows scaled by sqrt(w), as the anchor does.
struct System {
  CSparseMatrix a;
  std::vector<double> b;
  bool ok = false;
};

inline System ReadSystem(const std::string& path) {
  System s;
  Scanner in(path);
  long long rows = 0, cols = 0, nnz = 0;
  if (!in.Ok() || !in.Next(rows) || !in.Next(cols) || !in.Next(nnz)) return s;
  struct Triplet {
    int r, c;
    double v;
  };
  std::vector<Triplet> triplets(static_cast<std::size_t>(nnz));
  for (Triplet& t : triplets) {
    if (!in.Next(t.r) || !in.Next(t.c) || !in.Next(t.v)) return s;
  }
  std::vector<double> scale(static_cast<std::size_t>(rows));
  s.b.resize(static_cast<std::size_t>(rows));
  for (long long i = 0; i < rows; ++i) {
    double b = 0, w = 0;
    if (!in.Next(b) || !in.Next(w)) return s;
    scale[i] = std::sqrt(w);
    s.b[i] = b * scale[i];
  }
  s.a.Resize(static_cast<int>(rows), static_cast<int>(cols));
  for (const Triplet& t : triplets) s.a.Set(t.r, t.c, scale[t.r] * t.v);
  s.ok = true;
  return s;
}

inline std::vector<double> ReadVector(const std::string& path) {
  Scanner in(path);
  long long n = 0;
  std::vector<double> x;
  if (!in.Ok() || !in.Next(n)) return x;
  x.resize(static_cast<std::size_t>(n));
  for (double& v : x) {
    if (!in.Next(v)) return {};
  }
  return x;
}

}  // namespace anchor
