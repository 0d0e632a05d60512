#include "dtainput/DemandFileText.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>

#include "dtainput/DemandBlock.h"
#include "netfiles/NumberText.h"
#include "platform/CLocale.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }
bool IsBlank(char c) { return IsSpaceOrTab(c) || IsLineEnd(c); }

bool AllSpaceOrTab(std::string_view s) { return std::all_of(s.begin(), s.end(), IsSpaceOrTab); }
bool AllBlank(std::string_view s) { return std::all_of(s.begin(), s.end(), IsBlank); }

void AppendInt(std::string& out, long value) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// The tokens of the runs' demand reader (dtainput/grammars/InputLexerBase.g, DemandLexer.g),
// taken as that lexer takes them; what it skips (blanks, line ends, comments) is skipped.
enum class Tok { End, Integer, Float, Open, Close, Other, Error };

struct Token {
  Tok kind = Tok::End;
  std::size_t begin = 0;
  std::size_t end = 0;
  const char* error = nullptr;  // UTF-8, for Tok::Error
};

class Lexer {
 public:
  explicit Lexer(std::string_view text) : t_(text) {}
  std::size_t pos = 0;

  Token Next() {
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
    if (c == '.') {
      // Only ".5" (with an exponent that is whole, when there is one) is a number.
      if (!DigitAt(pos + 1) || !ExponentFits(DigitsEnd(pos + 1))) return Fail(begin, "此处的“.”不是数");
      pos = DigitsEnd(pos + 1);
      Exponent();
      return {Tok::Float, begin, pos};
    }
    if (c == '+' || c == '-') {
      if (!DigitAt(pos + 1)) return Fail(begin, "符号后应为数字");
      ++pos;
    } else if (!IsDigit(c)) {
      return Fail(begin, "此处有运行读入时无法识别的字符");
    }
    pos = DigitsEnd(pos);
    if (pos < t_.size() && t_[pos] == '.') {
      const bool digit = DigitAt(pos + 1);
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

  // A plain cell "{origin destination demand}" from the '{' at `pos` with blanks between the
  // numbers and nothing else: the usual cell, taken without the token machinery. False (and
  // nothing consumed) for any other.
  // `numbers` gets where each number begins and ends.
  bool PlainCell(std::size_t (&numbers)[3][2], std::size_t& close) {
    std::size_t i = pos + 1;
    for (std::size_t k = 0; k < 3; ++k) {
      while (i < t_.size() && IsBlank(t_[i])) ++i;
      numbers[k][0] = i;
      if (i < t_.size() && (t_[i] == '+' || t_[i] == '-')) ++i;
      if (!DigitAt(i)) return false;
      i = DigitsEnd(i);
      numbers[k][1] = i;
      // A point or a letter after the digits is read otherwise: the rules take it.
      if (i == t_.size() || !(IsBlank(t_[i]) || t_[i] == '}')) return false;
    }
    while (i < t_.size() && IsBlank(t_[i])) ++i;
    if (i == t_.size() || t_[i] != '}') return false;
    close = i;
    pos = i + 1;
    return true;
  }

 private:
  Token Fail(std::size_t at, const char* error) { return {Tok::Error, at, at, error}; }

  bool DigitAt(std::size_t i) const { return i < t_.size() && IsDigit(t_[i]); }
  std::size_t DigitsEnd(std::size_t i) const {
    while (DigitAt(i)) ++i;
    return i;
  }
  // No exponent at i, or a whole one.
  bool ExponentFits(std::size_t i) const {
    if (i >= t_.size() || (t_[i] != 'e' && t_[i] != 'E')) return true;
    ++i;
    if (i < t_.size() && (t_[i] == '+' || t_[i] == '-')) ++i;
    return DigitAt(i);
  }
  // Consumes an exponent at pos when there is one; false for one that is not whole.
  bool Exponent() {
    if (pos >= t_.size() || (t_[pos] != 'e' && t_[pos] != 'E')) return true;
    std::size_t i = pos + 1;
    if (i < t_.size() && (t_[i] == '+' || t_[i] == '-')) ++i;
    if (!DigitAt(i)) return false;
    pos = DigitsEnd(i);
    return true;
  }

  // Past blanks, line ends and comments; the error of a comment the lexer refuses.
  const char* SkipSpace() {
    while (pos < t_.size()) {
      const char c = t_[pos];
      if (IsBlank(c)) {
        ++pos;
      } else if (c == '!' || c == '#' || c == '%' || (c == '/' && pos + 1 < t_.size() && t_[pos + 1] == '/')) {
        while (pos < t_.size() && !IsLineEnd(t_[pos])) ++pos;
      } else if (c == '/' && pos + 1 < t_.size() && t_[pos + 1] == '*') {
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

  // A double-quoted string on one line; two quotes stand for one.
  Token String() {
    const std::size_t begin = pos++;
    while (pos < t_.size() && !IsLineEnd(t_[pos])) {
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

  std::string_view t_;
};

}  // namespace

std::string DemandFactorText(float factor) {
  std::string text = platform::FormatC("%.2f", static_cast<double>(factor));
  float back = 0.0f;
  const char* last = text.data() + text.size();
  if (std::from_chars(text.data(), last, back).ptr == last && back == factor) return text;
  char shortest[64];
  const auto written = std::to_chars(shortest, shortest + sizeof shortest, factor, std::chars_format::fixed);
  return std::string(shortest, written.ptr);
}

bool CDemandFileText::Read(const std::string& path, Problem& problem) {
  std::string text;
  if (!platform::FileExists(path)) {
    // A new file begins as the writers begin one.
    std::string header;
    for (const char* c = kDemandFileHeader; *c != '\0'; ++c) {
      if (*c == '\n') header += '\r';
      header += *c;
    }
    const bool scanned = Scan(std::move(header), problem);
    exists_ = false;
    return scanned;
  }
  if (!platform::ReadWholeFile(path, text)) {
    *this = CDemandFileText();
    problem = {0, Gbk("文件无法读取")};
    return false;
  }
  return Scan(std::move(text), problem);
}

void CDemandFileText::ResetLayout(std::size_t from) {
  // The line end of the first block's line (else of the file's first line, else the writers').
  std::size_t firstEnd = text_.find_first_of("\r\n", from);
  if (firstEnd == std::string::npos) firstEnd = text_.find_first_of("\r\n");
  lineEnd_ = "\r\n";
  if (firstEnd != std::string::npos)
    lineEnd_ = text_[firstEnd] == '\n' ? "\n" : (firstEnd + 1 < text_.size() && text_[firstEnd + 1] == '\n' ? "\r\n" : "\r");
}

void CDemandFileText::ResetCellLayout() {
  headSep1_ = headSep2_ = " ";
  headGap_.reset();
  cellLead_.reset();
  cellIndent_ = "\t";
  closeLead_.reset();
  cellOpen_ = "{";
  cellSep1_ = cellSep2_ = " ";
  cellClose_ = "}";
  layoutNoted_ = false;
}

void CDemandFileText::NoteLayout(std::size_t cellOpen, std::size_t originBegin, std::size_t originEnd,
                                 std::size_t destinationBegin, std::size_t destinationEnd, std::size_t valueBegin,
                                 std::size_t valueEnd, std::size_t cellClose) {
  const std::string_view t(text_);
  const auto between = [&t](std::size_t from, std::size_t to) { return t.substr(from, to - from); };
  const auto plain = [&](std::size_t from, std::size_t to, std::string& into, bool lineEndsToo) {
    const std::string_view s = between(from, to);
    if (lineEndsToo ? AllBlank(s) : AllSpaceOrTab(s)) into.assign(s);
  };
  std::string pad;
  plain(cellOpen + 1, originBegin, pad, false);
  cellOpen_ = "{" + pad;
  const std::string_view sep1 = between(originEnd, destinationBegin);
  if (!sep1.empty() && AllSpaceOrTab(sep1)) cellSep1_.assign(sep1);
  const std::string_view sep2 = between(destinationEnd, valueBegin);
  if (!sep2.empty() && AllSpaceOrTab(sep2)) cellSep2_.assign(sep2);
  pad.clear();
  plain(valueEnd, cellClose, pad, false);
  cellClose_ = pad + "}";
  layoutNoted_ = true;
}

bool CDemandFileText::Scan(std::string text, Problem& problem) {
  *this = CDemandFileText();
  text_ = std::move(text);
  exists_ = true;
  ResetCellLayout();
  const auto fail = [&](std::size_t at, const char* reason) {
    problem = {LineAt(at), Gbk(reason)};
    *this = CDemandFileText();
    return false;
  };
  if (text_.size() > std::numeric_limits<std::uint32_t>::max()) return fail(0, "文件过大");

  const std::string_view t(text_);
  // A cell takes a dozen bytes at the least: room for all of them at once (pages are only taken
  // as the cells fill them).
  valueBegins_.reserve(t.size() / 12);
  Lexer lexer(t);
  Token token = lexer.Next();
  while (token.kind == Tok::Integer) {
    Block b;
    b.timeBegin = token.begin;
    b.seconds = NumberTextToLong(t.substr(token.begin, token.end - token.begin));
    const std::size_t timeEnd = token.end;
    const Token code = lexer.Next();
    if (code.kind != Tok::Integer) return fail(code.begin, code.error ? code.error : "时段的起始时间后应为整数的车型代码");
    const Token factor = lexer.Next();
    if (factor.kind != Tok::Float)
      return fail(factor.begin, factor.error ? factor.error : "车型代码后应为带小数点的比例系数");
    const Token open = lexer.Next();
    if (open.kind != Tok::Open) return fail(open.begin, open.error ? open.error : "比例系数后应为“{”");
    b.factorBegin = factor.begin;
    b.factorEnd = factor.end;
    b.open = open.begin;
    b.firstCell = valueBegins_.size();
    const bool first = blocks_.empty();
    if (first) {
      const std::string_view sep1 = t.substr(timeEnd, code.begin - timeEnd);
      if (AllSpaceOrTab(sep1)) headSep1_.assign(sep1);
      const std::string_view sep2 = t.substr(code.end, factor.begin - code.end);
      if (AllSpaceOrTab(sep2)) headSep2_.assign(sep2);
      const std::string_view gap = t.substr(factor.end, open.begin - factor.end);
      if (AllBlank(gap)) headGap_ = std::string(gap);
    }
    std::size_t previousEnd = open.end;  // of the '{' or the last cell
    for (;;) {
      std::size_t numbers[3][2] = {};
      std::size_t close = 0;
      const std::size_t cellLead = lexer.pos;
      // The usual cell after blanks, taken straight from the characters.
      std::size_t at = lexer.pos;
      while (at < t.size() && IsBlank(t[at])) ++at;
      std::size_t cellOpen = at;
      lexer.pos = at;
      if (!(at < t.size() && t[at] == '{' && lexer.PlainCell(numbers, close))) {
        lexer.pos = cellLead;
        const Token next = lexer.Next();
        if (next.kind == Tok::Close) {
          b.close = next.begin;
          break;
        }
        if (next.kind != Tok::Open) return fail(next.begin, next.error ? next.error : "此处应为OD需求“{起点 终点 需求}”或时段结束的“}”");
        cellOpen = next.begin;
        for (auto& number : numbers) {
          const Token n = lexer.Next();
          if (n.kind != Tok::Integer) return fail(n.begin, n.error ? n.error : "OD需求应为三个整数: 起点 终点 需求");
          number[0] = n.begin;
          number[1] = n.end;
        }
        const Token end = lexer.Next();
        if (end.kind != Tok::Close) return fail(end.begin, end.error ? end.error : "OD需求的三个整数后应为“}”");
        close = end.begin;
      }
      const std::size_t origin = numbers[0][0], originEnd = numbers[0][1];
      const std::size_t destination = numbers[1][0], destinationEnd = numbers[1][1];
      const std::size_t value = numbers[2][0], valueEnd = numbers[2][1];
      const Pair pair(static_cast<int>(NumberTextToLong(t.substr(origin, originEnd - origin))),
                      static_cast<int>(NumberTextToLong(t.substr(destination, destinationEnd - destination))));
      const std::size_t position = valueBegins_.size() - b.firstCell;
      valueBegins_.push_back(static_cast<std::uint32_t>(value));
      if (first) {
        firstPairs_.push_back(pair);
      } else if (b.mismatch == kNone && (position >= firstPairs_.size() || firstPairs_[position] != pair)) {
        b.mismatch = position;
        b.mismatchPair = pair;
      }
      if (!layoutNoted_) {
        NoteLayout(cellOpen, origin, originEnd, destination, destinationEnd, value, valueEnd, close);
        const std::string_view lead = t.substr(previousEnd, cellOpen - previousEnd);
        if (!lead.empty() && AllBlank(lead)) {
          cellLead_ = std::string(lead);
          const std::size_t lastBreak = lead.find_last_of("\r\n");
          cellIndent_.assign(lastBreak == std::string_view::npos ? lead : lead.substr(lastBreak + 1));
        }
      }
      previousEnd = close + 1;
    }
    b.cellCount = valueBegins_.size() - b.firstCell;
    if (b.mismatch == kNone && !first && b.cellCount < firstPairs_.size()) b.mismatch = b.cellCount;
    if (first) {
      const std::string_view lead = t.substr(previousEnd, b.close - previousEnd);
      if (b.cellCount > 0 && AllBlank(lead)) closeLead_ = std::string(lead);
    }
    blocks_.push_back(b);
    token = lexer.Next();
  }
  // The reader looks at what follows the last block: a character it cannot take stops it there.
  if (token.kind == Tok::Error) return fail(token.begin, token.error);
  stop_ = token.kind == Tok::End ? t.size() : token.begin;
  removed_.assign(blocks_.size(), 0);
  ResetLayout(blocks_.empty() ? 0 : blocks_.front().timeBegin);
  return true;
}

int CDemandFileText::LineAt(std::size_t offset) const {
  int line = 1;
  const std::size_t end = std::min(offset, text_.size());
  for (std::size_t i = 0; i < end; ++i) {
    const char c = text_[i];
    if (c == '\n' || (c == '\r' && (i + 1 >= text_.size() || text_[i + 1] != '\n'))) ++line;
  }
  return line;
}

bool CDemandFileText::ListsPairs(const std::vector<Pair>& pairs, Problem& problem) const {
  if (blocks_.empty()) return true;
  const auto pairText = [](const Pair& p) { return std::to_string(p.first) + " -> " + std::to_string(p.second); };
  const auto atCell = [&](const Block& b, std::size_t position, const Pair& listed) {
    problem.line = LineAt(valueBegins_[b.firstCell + position]);
    problem.text = Gbk("时段 ") + std::to_string(b.seconds) + Gbk(" 的第 ") + std::to_string(position + 1) +
                   Gbk(" 个OD需求为 ") + pairText(listed) +
                   (position < pairs.size() ? Gbk(", 而第 ") + std::to_string(position + 1) + Gbk(" 个OD对是 ") +
                                                  pairText(pairs[position])
                                            : Gbk(", 而OD对只有 ") + std::to_string(pairs.size()) + Gbk(" 个"));
  };
  const auto atEnd = [&](const Block& b) {
    problem.line = LineAt(b.close);
    problem.text = Gbk("时段 ") + std::to_string(b.seconds) + Gbk(" 只列出 ") + std::to_string(b.cellCount) +
                   Gbk(" 个OD需求, 而OD对有 ") + std::to_string(pairs.size()) + Gbk(" 个");
  };
  const Block& first = blocks_.front();
  for (std::size_t p = 0; p < firstPairs_.size(); ++p) {
    if (p >= pairs.size() || firstPairs_[p] != pairs[p]) {
      atCell(first, p, firstPairs_[p]);
      return false;
    }
  }
  if (firstPairs_.size() < pairs.size()) {
    atEnd(first);
    return false;
  }
  for (const Block& b : blocks_) {
    if (b.mismatch == kNone) continue;
    if (b.mismatch < b.cellCount) {
      atCell(b, b.mismatch, b.mismatchPair);
    } else {
      atEnd(b);
    }
    return false;
  }
  return true;
}

void CDemandFileText::AppendPairs(const std::vector<Pair>& pairs) {
  if (pairs.empty()) return;
  appended_.insert(appended_.end(), pairs.begin(), pairs.end());
  // Only blocks write them: a file without one does not change.
  if (!blocks_.empty()) changed_ = true;
}

void CDemandFileText::SetValue(std::size_t block, std::size_t position, int value) {
  const Block& b = blocks_[block];
  if (position < b.cellCount) {
    const std::size_t cell = b.firstCell + position;
    const std::size_t begin = valueBegins_[cell];
    std::string_view now(text_.data() + begin, ValueEnd(begin) - begin);
    if (NumberTextToLong(now) == value && values_.count(cell) == 0) return;  // the same number as written
    values_[cell] = value;
  } else {
    appendedValues_[{block, position - b.cellCount}] = value;
  }
  changed_ = true;
}

void CDemandFileText::SetFactor(std::size_t block, std::string text) {
  const Block& b = blocks_[block];
  if (std::string_view(text_).substr(b.factorBegin, b.factorEnd - b.factorBegin) == text) return;
  factors_[block] = std::move(text);
  changed_ = true;
}

void CDemandFileText::RemoveBlock(std::size_t block) {
  removed_[block] = 1;
  changed_ = true;
}

void CDemandFileText::AddBlock(long seconds, int code, std::string factorText, std::vector<int> values) {
  // After the blocks of the same time added before.
  const auto at = std::upper_bound(added_.begin(), added_.end(), seconds,
                                   [](long s, const Added& a) { return s < a.seconds; });
  added_.insert(at, Added{seconds, code, std::move(factorText), std::move(values)});
  changed_ = true;
}

std::size_t CDemandFileText::ValueEnd(std::size_t begin) const {
  std::size_t i = begin;
  if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) ++i;
  while (i < text_.size() && IsDigit(text_[i])) ++i;
  return i;
}

std::size_t CDemandFileText::AnchorBefore(std::size_t at) const {
  if (at < blocks_.size()) {
    // The start of the line of its time, not before the block before it.
    const std::size_t floor = at > 0 ? blocks_[at - 1].close + 1 : 0;
    std::size_t s = blocks_[at].timeBegin;
    while (s > floor && IsSpaceOrTab(text_[s - 1])) --s;
    return s == 0 || IsLineEnd(text_[s - 1]) ? s : blocks_[at].timeBegin;
  }
  if (!blocks_.empty()) {
    // After the line of the last block.
    const std::size_t end = blocks_.back().close + 1;
    std::size_t s = end;
    while (s < text_.size() && IsSpaceOrTab(text_[s])) ++s;
    if (s == text_.size() || !IsLineEnd(text_[s])) return end;
    return s + (text_[s] == '\r' && s + 1 < text_.size() && text_[s + 1] == '\n' ? 2 : 1);
  }
  // Without a block: at the line where the reader stops (the end of the text).
  std::size_t s = stop_;
  while (s > 0 && !IsLineEnd(text_[s - 1])) --s;
  return stop_ == text_.size() ? text_.size() : s;
}

std::pair<std::size_t, std::size_t> CDemandFileText::RemovedSpan(std::size_t block) const {
  const Block& b = blocks_[block];
  std::size_t begin = AnchorBefore(block);
  std::size_t end = b.close + 1;
  // The rest of the line of its '}' goes with it when it holds nothing else.
  std::size_t s = end;
  while (s < text_.size() && IsSpaceOrTab(text_[s])) ++s;
  const bool lineStart = begin == 0 || IsLineEnd(text_[begin - 1]);
  if (lineStart && s < text_.size() && IsLineEnd(text_[s])) {
    end = s + (text_[s] == '\r' && s + 1 < text_.size() && text_[s + 1] == '\n' ? 2 : 1);
  } else if (lineStart && s == text_.size()) {
    end = s;
  }
  return {begin, end};
}

void CDemandFileText::AppendCell(std::string& out, const Pair& pair, int value) const {
  out += cellOpen_;
  AppendInt(out, pair.first);
  out += cellSep1_;
  AppendInt(out, pair.second);
  out += cellSep2_;
  AppendInt(out, value);
  out += cellClose_;
}

void CDemandFileText::AppendAddedBlock(std::string& out, const Added& block, bool lineStart, bool beforeBlock) const {
  if (!beforeBlock && !lineStart) out += lineEnd_;
  AppendInt(out, block.seconds);
  out += headSep1_;
  AppendInt(out, block.code);
  out += headSep2_;
  out += block.factor;
  const std::string gap = headGap_.value_or(lineEnd_);
  out += gap;
  out += '{';
  const std::size_t pairs = firstPairs_.size() + appended_.size();
  const std::string lead = cellLead_.value_or(lineEnd_ + cellIndent_);
  for (std::size_t i = 0; i < pairs; ++i) {
    out += lead;
    AppendCell(out, i < firstPairs_.size() ? firstPairs_[i] : appended_[i - firstPairs_.size()],
               i < block.values.size() ? block.values[i] : 0);
  }
  out += pairs > 0 ? closeLead_.value_or(lineEnd_) : gap;
  out += '}';
  if (beforeBlock) {
    out += lineStart ? lineEnd_ : std::string(" ");
  } else if (lineStart) {
    out += lineEnd_;
  }
}

void CDemandFileText::AppendAppendedCells(std::string& out, std::size_t block,
                                          const std::function<void(std::size_t)>& copyTo) const {
  if (appended_.empty()) return;
  const Block& b = blocks_[block];
  // On lines of their own before the line of a '}' that stands alone, else before the '}'.
  std::size_t s = b.close;
  while (s > b.open + 1 && IsSpaceOrTab(text_[s - 1])) --s;
  const bool ownLine = IsLineEnd(text_[s - 1]);
  copyTo(ownLine ? s : b.close);
  // Each ends as the line before the '}' does.
  const std::string end = !ownLine ? std::string(" ")
                          : text_[s - 1] == '\n' && s >= 2 && text_[s - 2] == '\r' ? std::string("\r\n")
                                                                                  : std::string(1, text_[s - 1]);
  for (std::size_t k = 0; k < appended_.size(); ++k) {
    const auto value = appendedValues_.find({block, k});
    if (ownLine) out += cellIndent_;
    AppendCell(out, appended_[k], value != appendedValues_.end() ? value->second : 0);
    out += end;
  }
}

std::string CDemandFileText::Text() const {
  if (!changed_) return text_;
  std::string text;
  text.reserve(text_.size() + text_.size() / 16 + 256);
  Write([&text](std::string_view piece) { text.append(piece); });
  return text;
}

void CDemandFileText::WriteTo(platform::TextFileWriter& file) const {
  Write([&file](std::string_view piece) { file.WriteBytes(piece); });
}

void CDemandFileText::Write(const std::function<void(std::string_view)>& sink) const {
  if (!changed_) {
    sink(text_);
    return;
  }
  // What is made anew gathers in `out`; the spans of the text between go to the sink as they are.
  std::string out;
  std::size_t cursor = 0;
  const auto copyTo = [&](std::size_t to) {
    if (to <= cursor) return;
    if (!out.empty()) {
      sink(out);
      out.clear();
    }
    sink(std::string_view(text_).substr(cursor, to - cursor));
    cursor = to;
  };
  auto added = added_.begin();
  auto value = values_.begin();
  for (std::size_t k = 0; k <= blocks_.size(); ++k) {
    // The blocks added before this one (after the last, at the end).
    if (added != added_.end() && (k == blocks_.size() || added->seconds < blocks_[k].seconds)) {
      copyTo(AnchorBefore(k));
      const bool lineStart = cursor == 0 || IsLineEnd(text_[cursor - 1]);
      for (; added != added_.end() && (k == blocks_.size() || added->seconds < blocks_[k].seconds); ++added)
        AppendAddedBlock(out, *added, lineStart, k < blocks_.size());
    }
    if (k == blocks_.size()) break;
    const Block& b = blocks_[k];
    const std::size_t cellsEnd = b.firstCell + b.cellCount;
    if (removed_[k]) {
      const auto [begin, end] = RemovedSpan(k);
      copyTo(begin);
      cursor = std::max(cursor, end);
      while (value != values_.end() && value->first < cellsEnd) ++value;
      continue;
    }
    const auto factor = factors_.find(k);
    if (factor != factors_.end()) {
      copyTo(b.factorBegin);
      out += factor->second;
      cursor = b.factorEnd;
    }
    for (; value != values_.end() && value->first < cellsEnd; ++value) {
      const std::size_t begin = valueBegins_[value->first];
      copyTo(begin);
      AppendInt(out, value->second);
      cursor = ValueEnd(begin);
    }
    AppendAppendedCells(out, k, copyTo);
  }
  copyTo(text_.size());
  if (!out.empty()) sink(out);
}
