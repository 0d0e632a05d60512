#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Where lines start and end in the text of an input file that is edited in place, and the pieces
// of text the editors of those files share: the files are written back with the lines of what
// changed and nothing else, in the line ends they have.
namespace text_lines {

inline bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
inline bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }
inline bool IsBlank(char c) { return IsSpaceOrTab(c) || IsLineEnd(c); }
inline bool AllSpaceOrTab(std::string_view s) { return std::all_of(s.begin(), s.end(), IsSpaceOrTab); }
inline bool AllBlank(std::string_view s) { return std::all_of(s.begin(), s.end(), IsBlank); }

// Whether a comment to the line end starts at `at` ("!", "#", "%" or "//"), as the run-input
// readers take one.
inline bool StartsLineComment(std::string_view text, std::size_t at) {
  const char c = text[at];
  return c == '!' || c == '#' || c == '%' || (c == '/' && at + 1 < text.size() && text[at + 1] == '/');
}

// The decimal digits of an integer, without a string of their own.
class CIntegerText {
 public:
  explicit CIntegerText(long long value) : end_(std::to_chars(digits_, digits_ + sizeof digits_, value).ptr) {}
  std::string_view View() const { return std::string_view(digits_, static_cast<std::size_t>(end_ - digits_)); }

 private:
  char digits_[24];
  char* end_;
};

// The decimal digits of an integer appended.
inline void AppendInteger(std::string& out, long long value) { out.append(CIntegerText(value).View()); }

// The line (from 1) a byte of the text stands on, line ends CR LF, CR and LF as the readers count
// them.
int LineNumberAt(std::string_view text, std::size_t offset);

// The line end that starts at `at`, a CR or an LF: CR LF, LF or CR.
inline std::string LineEndAt(std::string_view text, std::size_t at) {
  if (text[at] == '\n') return "\n";
  return at + 1 < text.size() && text[at + 1] == '\n' ? "\r\n" : "\r";
}

// The line end the text uses from `from` on (its first there, else its first), CR LF in a text
// without one: what lines written into the text end with.
inline std::string LineEndOf(std::string_view text, std::size_t from = 0) {
  std::size_t at = text.find_first_of("\r\n", from);
  if (at == std::string_view::npos) at = text.find_first_of("\r\n");
  return at == std::string_view::npos ? std::string("\r\n") : LineEndAt(text, at);
}

// The start of the line that `at` stands in, not before `floor`.
inline std::size_t LineStart(std::string_view text, std::size_t at, std::size_t floor = 0) {
  while (at > floor && !IsLineEnd(text[at - 1])) --at;
  return at;
}

// The start of the line after the one that `end` stands in, when only blanks follow `end` on its
// line (a text without a line end after them ends there); otherwise `end` itself.
inline std::size_t NextLineStart(std::string_view text, std::size_t end) {
  std::size_t s = end;
  while (s < text.size() && IsSpaceOrTab(text[s])) ++s;
  if (s == text.size() || !IsLineEnd(text[s])) return end;
  return s + (text[s] == '\r' && s + 1 < text.size() && text[s + 1] == '\n' ? 2 : 1);
}

// "“<token>”不是数值" (GBK): a token of such a text that is not a number.
std::string NotANumberText(std::string_view token);

// A text as the OD estimator reads varcov.dat and fmatrix.dat: lines ending at LF (a CR right
// before the LF is no part of the line), each split at blanks and tabs into tokens. Where every
// line and token stands; the text itself is the caller's.
struct CBlankTokens {
  struct Token {
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  struct Line {
    std::size_t begin = 0;
    std::size_t contentEnd = 0;  // before the line end the reader takes off
    std::size_t end = 0;         // after the line end
    std::size_t firstToken = 0;  // its tokens are tokens[firstToken, tokenEnd)
    std::size_t tokenEnd = 0;
    std::size_t GetTokenCount() const { return tokenEnd - firstToken; }
  };
  std::vector<Line> lines;
  std::vector<Token> tokens;
  std::vector<std::size_t> lineOfToken;  // the line of each token

  void Split(std::string_view text);
  std::string_view TextOf(std::string_view text, std::size_t token) const {
    return text.substr(tokens[token].begin, tokens[token].end - tokens[token].begin);
  }
  // What separates token `token` from the one before it.
  std::string_view GapBefore(std::string_view text, std::size_t token) const {
    return text.substr(tokens[token - 1].end, tokens[token].begin - tokens[token - 1].end);
  }
  // Where the number of token `token` ends: before what the split leaves on it (a CR, VT or FF).
  std::size_t NumberEnd(std::string_view text, std::size_t token) const {
    std::size_t end = tokens[token].end;
    while (end > tokens[token].begin && (text[end - 1] == '\r' || text[end - 1] == '\v' || text[end - 1] == '\f')) --end;
    return end;
  }
};

}  // namespace text_lines
