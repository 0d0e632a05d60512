#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Where lines start and end in the text of an input file that is edited in place: the files are
// written back with the lines of what changed and nothing else, in the line ends they have.
namespace text_lines {

inline bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
inline bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }
inline bool IsBlank(char c) { return IsSpaceOrTab(c) || IsLineEnd(c); }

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

}  // namespace text_lines
