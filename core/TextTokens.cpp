/*
 * Cuts text into tokens, reads numbers, turns names into byte codes and back, and words id lists
 * for messages. Both public splitters hand their separator test to one template, which passes each
 * brace group to a helper and trims the tokens once all are collected. Decoding a name runs on the
 * delimiter splitter, so it takes over that splitter's trimming and its skipping of empty fields.
 * The id lists likewise share one template per language, with a callback that gives the text of
 * each id. The routines keep no state between calls.
 */
#include "core/TextTokens.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/CLocale.h"
#include "platform/TextCodec.h"

namespace {

bool IsTrimSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string Trimmed(const std::string& s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && IsTrimSpace(s[b])) ++b;
  while (e > b && IsTrimSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Reads the brace group whose "{" sits at `open`; returns the position after its closing brace
// (or the end of the text when the group is never closed, in which case the group runs to the end).
std::size_t ReadBraceGroup(const std::string& text, std::size_t open, std::vector<std::string>& out) {
  // `i` stops on the matching closing brace or at the end of the text. For "{a{b}c} d" with `open`
  // 0 the depth goes 1, 2, 1, 0, `i` stops at 6, the inner length is 5 ("a{b}c") and the return
  // value is 7.
  const std::size_t n = text.size();
  int depth = 1;
  std::size_t i = open + 1;
  while (i < n) {
    if (text[i] == '{') {
      ++depth;
    } else if (text[i] == '}') {
      if (--depth == 0) break;
    }
    ++i;
  }
  const std::size_t innerLen = i - (open + 1);
  // Only a group with nothing between its braces becomes "NULL"; "{ }" has length 1 and ends up as
  // an empty token after trimming.
  if (innerLen == 0) {
    out.emplace_back("NULL");
  } else {
    out.push_back(text.substr(open + 1, innerLen));
  }
  return i < n ? i + 1 : n;
}

template <typename IsSeparator>
void SplitTokens(const std::string& text, IsSeparator isSeparator, std::vector<std::string>& out) {
  out.clear();
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (isSeparator(c)) {
      ++i;
    } else if (c == '{') {
      i = ReadBraceGroup(text, i, out);
    } else {
      // A brace counts as a group only where a token starts. Inside a running token it is ordinary
      // text, so "a{b c}" split at blanks gives "a{b" and "c}".
      const std::size_t start = i;
      while (i < n && !isSeparator(text[i])) ++i;
      out.push_back(text.substr(start, i - start));
    }
  }
  // Trimming comes last so that it also reaches the text taken out of brace groups.
  for (std::string& token : out) token = Trimmed(token);
}

}  // namespace

bool ReadFiniteNumber(std::string_view token, double& value) {
  while (!token.empty() && IsTrimSpace(token.front())) token.remove_prefix(1);
  while (!token.empty() && IsTrimSpace(token.back())) token.remove_suffix(1);
  if (token.empty()) return false;
  // strtod wants the token ended by a null: on the stack for the usual short one.
  char small[64];
  std::string large;
  const char* text = small;
  // The strict comparison leaves room for the terminator: 63 characters fit the stack buffer, 64
  // go to the string.
  if (token.size() < sizeof small) {
    token.copy(small, token.size());
    small[token.size()] = '\0';
  } else {
    large.assign(token);
    text = large.c_str();
  }
  char* end = nullptr;
  value = platform::StrtodC(text, &end);
  // Comparing the stop position with the token's full length rejects trailing text, and also a
  // null inside the token, where the conversion stops early. `value` has been overwritten by then
  // even when the result is false.
  return end == text + token.size() && std::isfinite(value);
}

void SplitBraceTokens(const std::string& line, std::vector<std::string>& out) {
  SplitTokens(line, [](char c) { return c == ' ' || c == '\t'; }, out);
}

void SplitByDelimiter(const std::string& text, char delimiter, std::vector<std::string>& out) {
  SplitTokens(text, [delimiter](char c) { return c == delimiter; }, out);
}

std::string EncodeNameCodes(const std::string& name) {
  std::string codes;
  codes.reserve(name.size() * 4);
  char buf[8];
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (i > 0) codes.push_back(',');
    // Going through signed char gives the same codes whether plain char is signed or not: byte
    // 0xC2 (194) is written as -62. The longest code, "-128", fits the buffer with its terminator.
    std::snprintf(buf, sizeof buf, "%d", static_cast<int>(static_cast<signed char>(name[i])));
    codes += buf;
  }
  return codes;
}

std::string DecodeNameCodes(const std::string& codes) {
  std::vector<std::string> tokens;
  SplitByDelimiter(codes, ',', tokens);
  std::string name;
  name.reserve(tokens.size());
  for (const std::string& token : tokens) {
    // Decimal conversion as atoi does it (leading blanks, sign, digits; anything else is 0),
    // but without its undefined overflow.
    const long long value = std::strtoll(token.c_str(), nullptr, 10);
    // Masking the unsigned value undoes the sign: -62 becomes 0xC2 again, and 194 gives the same
    // byte. A code of 256 masks to 0 and so ends the name as well.
    const char byte = static_cast<char>(static_cast<unsigned long long>(value) & 0xFFu);
    if (byte == 0) break;
    name.push_back(byte);
  }
  return name;
}

int RoundToInt(double v) {
  const double r = v >= 0 ? v + 0.5 : v - 0.5;
  // Written as a negated range test so that NaN, which fails both comparisons, takes the INT_MIN
  // branch. The bounds lie one outside the int range because the cast truncates: 2147483647.4
  // becomes 2147483647.9 and still gives INT_MAX, while 2147483647.5 reaches 2147483648.0 and is
  // refused.
  if (!(r > static_cast<double>(INT_MIN) - 1.0 && r < static_cast<double>(INT_MAX) + 1.0)) {
    return INT_MIN;
  }
  return static_cast<int>(r);
}

namespace {

// The first `listed` of `count` ids, each given by `id`, then how many more.
template <class Id>
std::string ListFirst(std::size_t count, std::size_t listed, Id id) {
  std::string text;
  const std::size_t shown = count > listed ? listed : count;
  for (std::size_t i = 0; i < shown; ++i) {
    // " and " precedes the last id only when the whole list is shown. With 7 ids and `listed` 5,
    // commas join the five and the line after the loop adds " and 2 more".
    if (i > 0) text += (i + 1 == shown && shown == count) ? " and " : ", ";
    text += id(i);
  }
  if (count > shown) text += " and " + std::to_string(count - shown) + " more";
  return text;
}

// The Chinese form: "和" before the last of a whole list, "等" after a list cut short.
template <class Id>
std::string ListFirstGbk(std::size_t count, std::size_t listed, const std::string& unit, Id id) {
  std::string text;
  const std::size_t shown = count > listed ? listed : count;
  for (std::size_t i = 0; i < shown; ++i) {
    // The literals are converted to GBK because `unit` and the ids are appended byte for byte;
    // mixing encodings would garble the message.
    if (i > 0) text += (i + 1 == shown && shown == count) ? platform::Utf8ToGbk(" 和 ") : std::string(", ");
    text += id(i);
  }
  if (!unit.empty()) text += " " + unit;
  if (count > shown) text += platform::Utf8ToGbk(unit.empty() ? " 等" : "等");
  return text;
}

}  // namespace

std::string ListFirstIdsGbk(const std::vector<long long>& ids, const std::string& unit, std::size_t listed) {
  return ListFirstGbk(ids.size(), listed, unit, [&](std::size_t i) { return std::to_string(ids[i]); });
}

std::string ListFirstIdsGbk(const std::vector<std::string>& ids, const std::string& unit, std::size_t listed) {
  return ListFirstGbk(ids.size(), listed, unit, [&](std::size_t i) { return ids[i]; });
}

std::string ListFirstIds(const std::vector<long long>& ids, std::size_t listed) {
  return ListFirst(ids.size(), listed, [&](std::size_t i) { return std::to_string(ids[i]); });
}

std::string ListFirstIds(const std::vector<std::string>& ids, std::size_t listed) {
  return ListFirst(ids.size(), listed, [&](std::size_t i) { return ids[i]; });
}
