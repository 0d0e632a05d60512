/*
 * Cuts run-input text into tokens on demand. Each call of Next skips blanks and comments from the
 * cursor pos, then takes one token and returns its kind with its begin and end offsets, so callers
 * fetch the text separately. Text that fits no token comes back through Fail with a message.
 */
#include "dtainput/InputTokens.h"

#include "dtainput/TextLines.h"

namespace input_tokens {

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Token CInputLexer::Next() {
  if (const char* error = SkipSpace()) return Fail(pos, error);
  if (pos == t_.size()) return {Tok::End, pos, pos};
  const std::size_t begin = pos;
  const char c = t_[pos];
  switch (c) {
    case '{': ++pos; return {Tok::Open, begin, pos};
    case '}': ++pos; return {Tok::Close, begin, pos};
    case '(':
    case ')':
    case '=': ++pos; return {Tok::Other, begin, pos};
    case '"': return String();
    default: break;
  }
  // Without identifiers_, a letter falls through to the unrecognised-character failure below.
  if (identifiers_ && IsLetter(c)) {
    ++pos;
    while (pos < t_.size() && (IsLetter(t_[pos]) || IsDigit(t_[pos]) || t_[pos] == '_')) ++pos;
    return {Tok::Ident, begin, pos};
  }
  if (c == '.') {
    // Only ".5" (with an exponent that is whole, when there is one) is a number.
    if (!DigitAt(pos + 1) || !ExponentFits(DigitsEnd(pos + 1))) return Fail(begin, "此处的“.”不是数");
    pos = DigitsEnd(pos + 1);
    Exponent();
    return {Tok::Float, begin, pos};
  }
  // The sign needs a digit right after it, so -5 is a number and -.5 fails.
  if (c == '+' || c == '-') {
    if (!DigitAt(pos + 1)) return Fail(begin, "符号后应为数字");
    ++pos;
  } else if (!IsDigit(c)) {
    return Fail(begin, "此处有运行读入时无法识别的字符");
  }
  pos = DigitsEnd(pos);
  if (pos < t_.size() && t_[pos] == '.') {
    const bool digit = DigitAt(pos + 1);
    // Looks ahead before pos moves. 1.5e3 and 1.e3 are whole Floats; in 1.5e the exponent has no
    // digits, so the Float ends after the point and 5 starts the next token. 1.e stays the Integer
    // 1, with the point left unread.
    const bool fraction = digit && ExponentFits(DigitsEnd(pos + 1));
    if (digit || ExponentFits(pos + 1)) {
      ++pos;
      if (fraction) pos = DigitsEnd(pos);
      if (pos < t_.size() && (t_[pos] == 'e' || t_[pos] == 'E')) {
        if (!Exponent()) return Fail(pos, "指数不完整");
      }
      return {Tok::Float, begin, pos};
    }
  }
  return {Tok::Integer, begin, pos};
}

bool CInputLexer::ExponentFits(std::size_t i) const {
  if (i >= t_.size() || (t_[i] != 'e' && t_[i] != 'E')) return true;
  ++i;
  if (i < t_.size() && (t_[i] == '+' || t_[i] == '-')) ++i;
  return DigitAt(i);
}

// An absent exponent counts as success; on a broken one pos stays before the e.
bool CInputLexer::Exponent() {
  if (pos >= t_.size() || (t_[pos] != 'e' && t_[pos] != 'E')) return true;
  std::size_t i = pos + 1;
  if (i < t_.size() && (t_[i] == '+' || t_[i] == '-')) ++i;
  if (!DigitAt(i)) return false;
  pos = DigitsEnd(i);
  return true;
}

const char* CInputLexer::SkipSpace() {
  while (pos < t_.size()) {
    const char c = t_[pos];
    if (text_lines::IsBlank(c)) {
      ++pos;
    } else if (text_lines::StartsLineComment(t_, pos)) {
      while (pos < t_.size() && !text_lines::IsLineEnd(t_[pos])) ++pos;
    } else if (c == '/' && pos + 1 < t_.size() && t_[pos + 1] == '*') {
      // The search starts past the opening pair, so its star cannot also close the comment.
      const std::size_t close = t_.find("*/", pos + 2);
      if (close == std::string_view::npos) return "注释“/*”没有结束";
      pos = close + 2;
    } else if (c == '/') {
      return "单独的“/”不是注释";
    } else {
      break;
    }
  }
  return nullptr;
}

// A doubled quote stays inside the string, and a line end before the closing quote fails at the
// opening one.
Token CInputLexer::String() {
  const std::size_t begin = pos++;
  while (pos < t_.size() && !text_lines::IsLineEnd(t_[pos])) {
    if (t_[pos] == '"') {
      if (pos + 1 < t_.size() && t_[pos + 1] == '"') {
        pos += 2;
        continue;
      }
      ++pos;
      return {Tok::Other, begin, pos};
    }
    ++pos;
  }
  return Fail(begin, "字符串没有结束");
}

}  // namespace input_tokens
