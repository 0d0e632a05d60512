/*
 * Cuts toll file lines into views and reads integers from them without copying text.
 * SplitTollTokens walks the line once, stepping over GBK pairs as units, and passes its pieces
 * through TrimTollText. Since the tokens point into the caller's line, that buffer must stay
 * unchanged while they are used.
 */
#include "tollod/TollLineTokens.h"

#include <climits>

namespace {

bool IsTrimSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The byte at i opens a GBK double-byte character whose second byte follows.
bool IsGbkPair(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x81 || lead == 0xFF || i + 1 >= s.size()) return false;
  const auto trail = static_cast<unsigned char>(s[i + 1]);
  return trail >= 0x40 && trail != 0x7F && trail != 0xFF;
}

}  // namespace

std::string_view TrimTollText(std::string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && IsTrimSpace(text[b])) ++b;
  while (e > b && IsTrimSpace(text[e - 1])) --e;
  return text.substr(b, e - b);
}

void SplitTollTokens(std::string_view line, std::vector<std::string_view>& out) {
  out.clear();
  const std::size_t n = line.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '{') {
      const std::size_t open = i++;
      int depth = 1;
      while (i < n) {
        if (IsGbkPair(line, i)) {
          i += 2;
          continue;
        }
        if (line[i] == '{') {
          // Only the brace that brings the depth back to 0 ends the group: "{a {b} c}" gives "a
          // {b} c".
          ++depth;
        } else if (line[i] == '}' && --depth == 0) {
          break;
        }
        ++i;
      }
      const std::size_t innerEnd = i < n ? i : n;
      // Tested before trimming, so "{}" gives "NULL" while "{ }" gives an empty token.
      if (innerEnd == open + 1) {
        out.emplace_back("NULL");
      } else {
        out.push_back(TrimTollText(line.substr(open + 1, innerEnd - open - 1)));
      }
      i = i < n ? i + 1 : n;
    } else {
      const std::size_t start = i;
      while (i < n && line[i] != ' ' && line[i] != '\t') i += IsGbkPair(line, i) ? 2 : 1;
      out.push_back(TrimTollText(line.substr(start, i - start)));
    }
  }
}

int ReadTollInteger(std::string_view token) {
  std::size_t i = 0;
  while (i < token.size() && IsTrimSpace(token[i])) ++i;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  long long value = 0;
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
    value = value * 10 + (token[i] - '0');
    // Capping at 2147483648 on each digit keeps long digit runs from overflowing, and leaves room
    // for the lowest int, whose magnitude is one above INT_MAX.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) return static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

int SplitTollFields(std::string_view text, char delimiter, std::string_view* parts, int capacity) {
  int count = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    if (text[i] == delimiter) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < n && text[i] != delimiter) ++i;
    // Counting goes on past the capacity, so callers must not index parts by the returned count
    // alone.
    if (count < capacity) parts[count] = text.substr(start, i - start);
    ++count;
  }
  return count;
}
