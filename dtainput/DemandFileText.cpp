#include "dtainput/DemandFileText.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <thread>

#include "core/ParallelBlocks.h"
#include "core/SpanEdit.h"
#include "dtainput/DemandBlock.h"
#include "dtainput/InputTokens.h"
#include "dtainput/TextLines.h"
#include "netfiles/NumberText.h"
#include "platform/CLocale.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "platform/WholeFile.h"

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

using text_lines::IsBlank;
using text_lines::IsLineEnd;
using text_lines::IsSpaceOrTab;

using text_lines::AllBlank;
using text_lines::AllSpaceOrTab;

// The tokens of the runs' demand reader (dtainput/grammars/DemandLexer.g: the shared layer with
// typed numbers and no identifiers).
using input_tokens::Tok;
using input_tokens::Token;

// Where a cell's braces and numbers (begin, end) stand.
struct CellText {
  std::size_t open = 0;
  std::size_t close = 0;
  std::size_t numbers[3][2] = {};
  long ids[2] = {};  // the origin and destination, as the runs convert them
};

class Lexer : public input_tokens::CInputLexer {
 public:
  explicit Lexer(std::string_view text) : CInputLexer(text) {}

  // The next cell of a block, "{origin destination demand}": Tok::Open with `cell` filled, Tok::Close
  // at the block's '}', or Tok::Error where the reader stops (the token's error, or `expected`).
  Token Cell(CellText& cell) {
    const std::size_t lead = pos;
    // The usual cell after blanks, taken straight from the characters.
    std::size_t at = pos;
    while (at < t_.size() && IsBlank(t_[at])) ++at;
    pos = at;
    if (at < t_.size() && t_[at] == '{' && PlainCell(cell)) {
      cell.open = at;
      return {Tok::Open, at, pos};
    }
    pos = lead;
    const Token open = Next();
    if (open.kind == Tok::Close) return open;
    if (open.kind != Tok::Open) return Expected(open, "此处应为OD需求“{起点 终点 需求}”或时段结束的“}”");
    cell.open = open.begin;
    for (std::size_t k = 0; k < 3; ++k) {
      const Token n = Next();
      if (n.kind != Tok::Integer) return Expected(n, "OD需求应为三个整数: 起点 终点 需求");
      cell.numbers[k][0] = n.begin;
      cell.numbers[k][1] = n.end;
      if (k < 2) cell.ids[k] = NumberTextToLong(t_.substr(n.begin, n.end - n.begin));
    }
    const Token close = Next();
    if (close.kind != Tok::Close) return Expected(close, "OD需求的三个整数后应为“}”");
    cell.close = close.begin;
    return {Tok::Open, open.begin, pos};
  }

 private:
  // A plain cell "{origin destination demand}" from the '{' at `pos` with blanks between the
  // numbers and nothing else: the usual cell, taken without the token machinery. False (and
  // nothing consumed) for any other. `numbers` gets where each number begins and ends.
  // The origin and destination are converted on the way, when short enough to add up exactly.
  bool PlainCell(CellText& cell) {
    const char* const base = t_.data();
    const char* const end = base + t_.size();
    const char* p = base + pos + 1;
    for (std::size_t k = 0; k < 3; ++k) {
      while (p != end && IsBlank(*p)) ++p;
      const char* const start = p;
      const bool negative = p != end && *p == '-';
      if (p != end && (*p == '+' || *p == '-')) ++p;
      const char* const digits = p;
      long value = 0;
      for (; p != end && static_cast<unsigned char>(*p - '0') <= 9; ++p) value = value * 10 + (*p - '0');
      if (p == digits || p - digits > 18) return false;
      // A point or a letter after the digits is read otherwise: the rules take it.
      if (p == end || !(IsBlank(*p) || *p == '}')) return false;
      cell.numbers[k][0] = static_cast<std::size_t>(start - base);
      cell.numbers[k][1] = static_cast<std::size_t>(p - base);
      if (k < 2) cell.ids[k] = p - digits <= 9 ? (negative ? -value : value) : NumberTextToLong({start, p});
    }
    while (p != end && IsBlank(*p)) ++p;
    if (p == end || *p != '}') return false;
    cell.close = static_cast<std::size_t>(p - base);
    pos = cell.close + 1;
    return true;
  }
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

CDemandFileText::CDemandFileText() = default;
CDemandFileText::~CDemandFileText() = default;
CDemandFileText::CDemandFileText(CDemandFileText&&) noexcept = default;
CDemandFileText& CDemandFileText::operator=(CDemandFileText&&) noexcept = default;

bool CDemandFileText::Read(const std::string& path, Problem& problem) {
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
  *this = CDemandFileText();
  // Read in ranges at once: a city's file is hundreds of megabytes.
  file_ = std::make_unique<platform::WholeFile>();
  if (!file_->Read(path)) {
    *this = CDemandFileText();
    problem = {0, Gbk("文件无法读取")};
    return false;
  }
  text_ = file_->Bytes();
  return ScanText(problem);
}

bool CDemandFileText::Scan(std::string text, Problem& problem) {
  *this = CDemandFileText();
  own_ = std::make_unique<std::string>(std::move(text));
  text_ = *own_;
  return ScanText(problem);
}

void CDemandFileText::ResetLayout(std::size_t from) {
  // The line end of the first block's line (else of the file's first line, else the writers').
  lineEnd_ = text_lines::LineEndOf(text_, from);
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
}

namespace {

// A block from its time on, as the reader takes it: `b` filled and Tok::Close when it is whole,
// otherwise the token where the reader stops. The first block's pairs go to `pairs`; another's are
// compared with `reference`.
Token ReadBlock(Lexer& lexer, std::string_view t, const Token& time, CDemandFileText::BlockText& b,
                std::vector<CDemandFileText::Pair>* pairs, const std::vector<CDemandFileText::Pair>& reference) {
  b.timeBegin = time.begin;
  b.timeEnd = time.end;
  b.seconds = NumberTextToLong(t.substr(time.begin, time.end - time.begin));
  const Token code = lexer.Next();
  if (code.kind != Tok::Integer) return Lexer::Expected(code, "时段的起始时间后应为整数的车型代码");
  const Token factor = lexer.Next();
  if (factor.kind != Tok::Float) return Lexer::Expected(factor, "车型代码后应为带小数点的比例系数");
  const Token open = lexer.Next();
  if (open.kind != Tok::Open) return Lexer::Expected(open, "比例系数后应为“{”");
  b.codeBegin = code.begin;
  b.codeEnd = code.end;
  b.factorBegin = factor.begin;
  b.factorEnd = factor.end;
  b.open = open.begin;
  b.lastCellEnd = open.end;
  for (;;) {
    CellText cell;
    const Token read = lexer.Cell(cell);
    if (read.kind == Tok::Close) {
      b.close = read.begin;
      break;
    }
    if (read.kind != Tok::Open) return read;
    const CDemandFileText::Pair pair(static_cast<int>(cell.ids[0]), static_cast<int>(cell.ids[1]));
    const std::size_t position = b.cellCount++;
    if (pairs != nullptr) {
      pairs->push_back(pair);
    } else if (b.mismatch == kNone && (position >= reference.size() || reference[position] != pair)) {
      b.mismatch = position;
      b.mismatchPair = pair;
      b.mismatchAt = cell.numbers[2][0];
    }
    b.lastCellEnd = cell.close + 1;
  }
  if (pairs == nullptr && b.mismatch == kNone && b.cellCount < reference.size()) b.mismatch = b.cellCount;
  return {Tok::Close, b.close, b.close + 1};
}

// Below this much text per part the blocks are read by one thread.
constexpr std::size_t kMinPartBytes = std::size_t(1) << 20;

}  // namespace

std::vector<std::size_t> DemandFileParts(std::string_view text, std::size_t from, std::size_t minPartBytes) {
  // Whether a block may start at the line that begins at `at`: its first character after blanks
  // starts a number, and the line before holds a closing brace alone. The layout every writer of
  // these files uses; a guess that a read of the part confirms or refutes.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  const auto blockMayStartAt = [&](std::size_t at) {
    std::size_t p = at;
    while (p < text.size() && blank(text[p])) ++p;
    if (p == text.size()) return false;
    const char c = text[p];
    if (!(c >= '0' && c <= '9') && c != '+' && c != '-') return false;
    if (at < 2 || text[at - 1] != '\n') return false;
    std::size_t q = at - 1;  // the line end of the line before
    while (q > 0 && blank(text[q - 1])) --q;
    if (q == 0 || text[q - 1] != '}') return false;
    --q;
    while (q > 0 && blank(text[q - 1])) --q;
    return q == 0 || text[q - 1] == '\n';
  };
  const std::size_t size = text.size() - std::min(from, text.size());
  const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t parts = std::clamp<std::size_t>(size / std::max<std::size_t>(minPartBytes, 1), 1, 4 * threads);
  std::vector<std::size_t> starts{from};
  for (std::size_t i = 1; i < parts; ++i) {
    std::size_t at = text.find('\n', std::max(from + i * size / parts, starts.back() + 1));
    while (at != std::string_view::npos && !blockMayStartAt(at + 1)) at = text.find('\n', at + 1);
    if (at == std::string_view::npos) break;
    starts.push_back(at + 1);
  }
  return starts;
}

bool CDemandFileText::ScanText(Problem& problem) {
  exists_ = true;
  ResetCellLayout();
  const auto fail = [&](std::size_t at, const char* reason) {
    problem = {LineAt(at), Gbk(reason)};
    *this = CDemandFileText();
    return false;
  };
  const std::string_view t(text_);
  Lexer lexer(t);
  Token token = lexer.Next();
  // The first block alone: the others are compared with its pairs.
  if (token.kind == Tok::Integer) {
    BlockText first;
    const Token end = ReadBlock(lexer, t, token, first, &firstPairs_, firstPairs_);
    if (end.kind != Tok::Close) return fail(end.begin, end.error);
    blocks_.push_back(first);
    token = lexer.Next();
  }
  // The rest of a large file in parts at once; a part counts only where the one before it ended
  // exactly at its start, and the whole of it is read again by one thread otherwise.
  if (token.kind == Tok::Integer) {
    std::size_t stop = 0;
    if (ScanInParts(token.begin, stop)) {
      lexer.pos = stop;
      token = lexer.Next();
    }
  }
  while (token.kind == Tok::Integer) {
    BlockText b;
    const Token end = ReadBlock(lexer, t, token, b, nullptr, firstPairs_);
    if (end.kind != Tok::Close) return fail(end.begin, end.error);
    blocks_.push_back(b);
    token = lexer.Next();
  }
  // The reader looks at what follows the last block: a character it cannot take stops it there.
  if (token.kind == Tok::Error) return fail(token.begin, token.error);
  stop_ = token.kind == Tok::End ? t.size() : token.begin;
  removed_.assign(blocks_.size(), 0);
  NoteLayout();
  ResetLayout(blocks_.empty() ? 0 : blocks_.front().timeBegin);
  return true;
}

bool CDemandFileText::ScanInParts(std::size_t from, std::size_t& stop) {
  const std::string_view t(text_);
  const std::vector<std::size_t> starts = DemandFileParts(t, from, kMinPartBytes);
  if (starts.size() < 2) return false;
  struct Part {
    std::vector<BlockText> blocks;
    std::size_t stop = 0;  // where the token after its last block begins
    bool whole = false;
  };
  std::vector<Part> parts(starts.size());
  parallel_blocks::ForEachBlock(starts.size(), 1, t.size() - from, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      Part& part = parts[k];
      const std::size_t partEnd = k + 1 < starts.size() ? starts[k + 1] : t.size();
      Lexer lexer(t);
      lexer.pos = starts[k];
      Token token = lexer.Next();
      part.whole = true;
      while (token.kind == Tok::Integer && token.begin < partEnd) {
        BlockText b;
        if (ReadBlock(lexer, t, token, b, nullptr, firstPairs_).kind != Tok::Close) {
          part.whole = false;
          break;
        }
        part.blocks.push_back(b);
        token = lexer.Next();
      }
      part.stop = token.begin;
    }
  });
  // Each part from the token where the one before it stopped.
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (!parts[k].whole) return false;
    if (k + 1 < parts.size()) {
      std::size_t next = starts[k + 1];
      while (next < t.size() && (t[next] == ' ' || t[next] == '\t' || t[next] == '\r')) ++next;
      if (parts[k].stop != next) return false;
    }
  }
  for (Part& part : parts) blocks_.insert(blocks_.end(), part.blocks.begin(), part.blocks.end());
  stop = parts.back().stop;
  scanParts_ = static_cast<int>(parts.size());
  return true;
}

void CDemandFileText::NoteLayout() {
  if (blocks_.empty()) return;
  const std::string_view t(text_);
  const auto between = [&t](std::size_t from, std::size_t to) { return t.substr(from, to - from); };
  // The block head as the first block's.
  const BlockText& first = blocks_.front();
  const std::string_view sep1 = between(first.timeEnd, first.codeBegin);
  if (AllSpaceOrTab(sep1)) headSep1_.assign(sep1);
  const std::string_view sep2 = between(first.codeEnd, first.factorBegin);
  if (AllSpaceOrTab(sep2)) headSep2_.assign(sep2);
  const std::string_view gap = between(first.factorEnd, first.open);
  if (AllBlank(gap)) headGap_ = std::string(gap);
  const std::string_view closeLead = between(first.lastCellEnd, first.close);
  if (first.cellCount > 0 && AllBlank(closeLead)) closeLead_ = std::string(closeLead);
  // Cells as the file's first one.
  for (const BlockText& b : blocks_) {
    if (b.cellCount == 0) continue;
    Lexer lexer(t);
    lexer.pos = b.open + 1;
    CellText cell;
    lexer.Cell(cell);
    const std::string_view lead = between(b.open + 1, cell.open);
    if (!lead.empty() && AllBlank(lead)) {
      cellLead_ = std::string(lead);
      const std::size_t lastBreak = lead.find_last_of("\r\n");
      cellIndent_.assign(lastBreak == std::string_view::npos ? lead : lead.substr(lastBreak + 1));
    }
    const auto plain = [&](std::size_t from, std::size_t to) {
      const std::string_view s = between(from, to);
      return AllSpaceOrTab(s) ? std::string(s) : std::string();
    };
    const auto& n = cell.numbers;
    cellOpen_ = "{" + plain(cell.open + 1, n[0][0]);
    const std::string_view s1 = between(n[0][1], n[1][0]);
    if (!s1.empty() && AllSpaceOrTab(s1)) cellSep1_.assign(s1);
    const std::string_view s2 = between(n[1][1], n[2][0]);
    if (!s2.empty() && AllSpaceOrTab(s2)) cellSep2_.assign(s2);
    cellClose_ = plain(n[2][1], cell.close) + "}";
    break;
  }
}

int CDemandFileText::LineAt(std::size_t offset) const { return text_lines::LineNumberAt(text_, offset); }

bool CDemandFileText::ListsPairs(const std::vector<Pair>& pairs, Problem& problem,
                                 const std::function<bool(std::size_t block)>& passOver, bool shorterTaken) const {
  if (blocks_.empty()) return true;
  const auto pairText = [](const Pair& p) { return std::to_string(p.first) + " -> " + std::to_string(p.second); };
  const auto atCell = [&](const BlockText& b, std::size_t position, const Pair& listed) {
    const std::size_t block = static_cast<std::size_t>(&b - blocks_.data());
    problem.line = LineAt(block > 0 ? b.mismatchAt : ValueSpans(0, {position}).front().first);
    problem.text = Gbk("时段 ") + std::to_string(b.seconds) + Gbk(" 的第 ") + std::to_string(position + 1) +
                   Gbk(" 个OD需求为 ") + pairText(listed) +
                   (position < pairs.size() ? Gbk(", 而第 ") + std::to_string(position + 1) + Gbk(" 个OD对是 ") +
                                                  pairText(pairs[position])
                                            : Gbk(", 而OD对只有 ") + std::to_string(pairs.size()) + Gbk(" 个"));
  };
  const auto atEnd = [&](const BlockText& b) {
    problem.line = LineAt(b.close);
    problem.text = Gbk("时段 ") + std::to_string(b.seconds) + Gbk(" 只列出 ") + std::to_string(b.cellCount) +
                   Gbk(" 个OD需求, 而OD对有 ") + std::to_string(pairs.size()) + Gbk(" 个");
  };
  const BlockText& first = blocks_.front();
  for (std::size_t p = 0; p < firstPairs_.size(); ++p) {
    if (p >= pairs.size() || firstPairs_[p] != pairs[p]) {
      atCell(first, p, firstPairs_[p]);
      return false;
    }
  }
  if (firstPairs_.size() < pairs.size() && !shorterTaken) {
    atEnd(first);
    return false;
  }
  for (const BlockText& b : blocks_) {
    if (b.mismatch == kNone || (passOver && passOver(static_cast<std::size_t>(&b - blocks_.data())))) continue;
    if (shorterTaken && b.mismatch == b.cellCount) continue;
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
  const BlockText& b = blocks_[block];
  if (position < b.cellCount) {
    values_[{block, position}] = value;
  } else {
    appendedValues_[{block, position - b.cellCount}] = value;
  }
  changed_ = true;
}

std::vector<std::pair<std::size_t, std::size_t>> CDemandFileText::ValueSpans(
    std::size_t block, const std::vector<std::size_t>& positions) const {
  // The block is read again up to the last cell asked for: only the blocks an edit touches are.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  spans.reserve(positions.size());
  Lexer lexer(text_);
  lexer.pos = blocks_[block].open + 1;
  auto wanted = positions.begin();
  for (std::size_t position = 0; wanted != positions.end(); ++position) {
    CellText cell;
    if (lexer.Cell(cell).kind != Tok::Open) break;  // the scan found every cell asked for
    if (position != *wanted) continue;
    spans.emplace_back(cell.numbers[2][0], cell.numbers[2][1]);
    ++wanted;
  }
  return spans;
}

void CDemandFileText::SetFactor(std::size_t block, std::string text) {
  const BlockText& b = blocks_[block];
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
    return text_lines::NextLineStart(text_, blocks_.back().close + 1);
  }
  // Without a block: at the line where the reader stops (the end of the text).
  return stop_ == text_.size() ? text_.size() : text_lines::LineStart(text_, stop_);
}

std::pair<std::size_t, std::size_t> CDemandFileText::RemovedSpan(std::size_t block) const {
  const BlockText& b = blocks_[block];
  const std::size_t begin = AnchorBefore(block);
  // The rest of the line of its '}' goes with it when it holds nothing else.
  const bool lineStart = begin == 0 || IsLineEnd(text_[begin - 1]);
  return {begin, lineStart ? text_lines::NextLineStart(text_, b.close + 1) : b.close + 1};
}

void CDemandFileText::AppendCell(std::string& out, const Pair& pair, int value) const {
  out += cellOpen_;
  text_lines::AppendInteger(out, pair.first);
  out += cellSep1_;
  text_lines::AppendInteger(out, pair.second);
  out += cellSep2_;
  text_lines::AppendInteger(out, value);
  out += cellClose_;
}

void CDemandFileText::AppendAddedBlock(std::string& out, const Added& block, bool lineStart, bool beforeBlock) const {
  if (!beforeBlock && !lineStart) out += lineEnd_;
  text_lines::AppendInteger(out, block.seconds);
  out += headSep1_;
  text_lines::AppendInteger(out, block.code);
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

void CDemandFileText::AppendAppendedCells(std::size_t block, std::string& scratch, CSpanEdit& edit) const {
  if (appended_.empty()) return;
  const BlockText& b = blocks_[block];
  // On lines of their own before the line of a '}' that stands alone, else before the '}'.
  std::size_t s = b.close;
  while (s > b.open + 1 && IsSpaceOrTab(text_[s - 1])) --s;
  const bool ownLine = IsLineEnd(text_[s - 1]);
  // Each ends as the line before the '}' does.
  const std::string end = !ownLine ? std::string(" ")
                          : text_[s - 1] == '\n' && s >= 2 && text_[s - 2] == '\r' ? std::string("\r\n")
                                                                                  : std::string(1, text_[s - 1]);
  scratch.clear();
  for (std::size_t k = 0; k < appended_.size(); ++k) {
    const auto value = appendedValues_.find({block, k});
    if (ownLine) scratch += cellIndent_;
    AppendCell(scratch, appended_[k], value != appendedValues_.end() ? value->second : 0);
    scratch += end;
  }
  edit.Insert(ownLine ? s : b.close, scratch);
}

std::string CDemandFileText::Text() const {
  if (!changed_) return std::string(text_);
  CSpanEdit edit(text_);
  Edit(edit, {});
  return edit.Text();
}

void CDemandFileText::WriteTo(platform::TextFileWriter& file) const {
  CSpanEdit edit(text_);
  // Block by block: a renaming changes every cell of a file of hundreds of megabytes, whose new
  // texts are not held all at once.
  Edit(edit, [&](std::size_t upTo) { edit.FlushTo(upTo, [&](std::string_view piece) { file.WriteBytes(piece); }); });
  edit.WriteTo(file);
}

std::vector<int> CDemandFileText::NamedIds() const {
  std::vector<int> ids;
  for (std::size_t k = 0; k < blocks_.size(); ++k) {
    Lexer lexer(text_);
    lexer.pos = blocks_[k].open + 1;
    CellText cell;
    int last[2] = {0, 0};
    for (std::size_t position = 0; position < blocks_[k].cellCount && lexer.Cell(cell).kind == Tok::Open; ++position) {
      for (int i = 0; i < 2; ++i) {
        // The blocks mostly list one origin's pairs after another: each run of an id counted once.
        const int id = static_cast<int>(cell.ids[i]);
        if (position > 0 && id == last[i]) continue;
        last[i] = id;
        ids.push_back(id);
      }
    }
    // Kept short as it goes: a block's distinct ids are the zones', whatever its cells.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  }
  return ids;
}

void CDemandFileText::RenameIds(CIdRenaming renaming) {
  if (renaming.IsEmpty() || blocks_.empty()) return;
  renaming_ = std::move(renaming);
  changed_ = true;
}

void CDemandFileText::EditCells(std::size_t block, const std::vector<std::size_t>& positions,
                                const std::vector<int>& numbers, std::string& scratch, CSpanEdit& edit) const {
  // The block is read again up to the last cell an edit touches: only the blocks an edit touches
  // are, and each only as far as it must (every cell, under a renaming).
  const BlockText& b = blocks_[block];
  const std::size_t last = !renaming_.IsEmpty() ? b.cellCount : positions.empty() ? 0 : positions.back() + 1;
  Lexer lexer(text_);
  lexer.pos = b.open + 1;
  auto wanted = positions.begin();
  for (std::size_t position = 0; position < last; ++position) {
    CellText cell;
    if (lexer.Cell(cell).kind != Tok::Open) break;  // the scan found every cell asked for
    for (int i = 0; i < 2 && !renaming_.IsEmpty(); ++i) {
      const int id = static_cast<int>(cell.ids[i]);
      if (renaming_.Changes(id))
        edit.ReplaceJoined(cell.numbers[i][0], cell.numbers[i][1], text_lines::CIntegerText(renaming_.Of(id)).View());
    }
    if (wanted == positions.end() || position != *wanted) continue;
    // The number as written stays when it is the one set.
    const int value = numbers[static_cast<std::size_t>(wanted - positions.begin())];
    ++wanted;
    const std::string_view now = text_.substr(cell.numbers[2][0], cell.numbers[2][1] - cell.numbers[2][0]);
    if (NumberTextToLong(now) == value) continue;
    scratch.clear();
    text_lines::AppendInteger(scratch, value);
    edit.ReplaceJoined(cell.numbers[2][0], cell.numbers[2][1], scratch);
  }
}

void CDemandFileText::Edit(CSpanEdit& edit, const std::function<void(std::size_t upTo)>& flush) const {
  if (!changed_) return;
  std::string scratch;
  auto added = added_.begin();
  auto value = values_.begin();
  std::vector<std::size_t> positions;
  std::vector<int> numbers;
  for (std::size_t k = 0; k <= blocks_.size(); ++k) {
    // Every replacement of the blocks before lies before this one's anchor.
    if (flush && k > 0 && k < blocks_.size()) flush(AnchorBefore(k));
    // The blocks added before this one (after the last, at the end).
    if (added != added_.end() && (k == blocks_.size() || added->seconds < blocks_[k].seconds)) {
      const std::size_t anchor = AnchorBefore(k);
      const bool lineStart = anchor == 0 || IsLineEnd(text_[anchor - 1]);
      scratch.clear();
      for (; added != added_.end() && (k == blocks_.size() || added->seconds < blocks_[k].seconds); ++added)
        AppendAddedBlock(scratch, *added, lineStart, k < blocks_.size());
      edit.Insert(anchor, scratch);
    }
    if (k == blocks_.size()) break;
    const BlockText& b = blocks_[k];
    // This block's demands set, by position.
    positions.clear();
    numbers.clear();
    for (; value != values_.end() && value->first.first == k; ++value) {
      positions.push_back(value->first.second);
      numbers.push_back(value->second);
    }
    if (removed_[k]) {
      const auto [begin, end] = RemovedSpan(k);
      edit.Replace(begin, end, {});
      continue;
    }
    const auto factor = factors_.find(k);
    if (factor != factors_.end()) edit.Replace(b.factorBegin, b.factorEnd, factor->second);
    if (!positions.empty() || !renaming_.IsEmpty()) EditCells(k, positions, numbers, scratch, edit);
    AppendAppendedCells(k, scratch, edit);
  }
}
