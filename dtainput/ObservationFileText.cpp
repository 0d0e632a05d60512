#include "dtainput/ObservationFileText.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "dtainput/ObservationBlockSink.h"
#include "dtainput/ObservationFile.h"
#include "netfiles/NumberText.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || IsLineEnd(c); }
bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// What ends the text of a number: blanks, braces, and what starts a comment or another token.
bool EndsNumber(char c) { return IsBlank(c) || c == '\0' || std::strchr("{}()=\"!#%/", c) != nullptr; }

// How a number begins; anything else where a key should stand ends the reading of the file.
bool StartsNumber(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// Past blanks, line ends and comments ("!", "#", "%" and "//" to the line end, "/*" to "*/") from
// `i`; false at a block comment left open. `firstBreak`, when given and still npos, gets where
// the first line end outside a comment stands.
bool SkipSpace(const std::string& t, std::size_t& i, std::size_t* firstBreak = nullptr) {
  while (i < t.size()) {
    const char c = t[i];
    if (IsBlank(c)) {
      if (firstBreak != nullptr && *firstBreak == std::string::npos && IsLineEnd(c)) *firstBreak = i;
      ++i;
    } else if (c == '!' || c == '#' || c == '%' || (c == '/' && i + 1 < t.size() && t[i + 1] == '/')) {
      while (i < t.size() && !IsLineEnd(t[i])) ++i;
    } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
      const std::size_t close = t.find("*/", i + 2);
      if (close == std::string::npos) return false;
      i = close + 2;
    } else {
      break;
    }
  }
  return true;
}

std::size_t NumberEnd(const std::string& t, std::size_t i) {
  while (i < t.size() && !EndsNumber(t[i])) ++i;
  return i;
}

// The blanks between two numbers of a triple, when they are only blanks on the line.
std::string SeparatorOr(const std::string& between, const char* otherwise) {
  const bool plain = !between.empty() && std::all_of(between.begin(), between.end(), IsSpaceOrTab);
  return plain ? between : std::string(otherwise);
}

}  // namespace

// Follows the runs' reader through the file and compares each block and value it reads with the
// blocks found in the text, without keeping what it reads.
class CObservationFileText::ReaderCheck final : public CObservationBlockSink {
 public:
  explicit ReaderCheck(const CObservationFileText& file) : file_(file) {}
  void BeginBlock(long key, bool) override {
    agrees_ = agrees_ && block_ < file_.blocks_.size() && file_.blocks_[block_].key == key;
    value_ = 0;
  }
  void AddValue(std::string_view text, int) override {
    if (!agrees_) return;
    const std::vector<Triple>& triples = file_.blocks_[block_].triples;
    agrees_ = value_ < triples.size() && file_.At(triples[value_].value) == text;
    ++value_;
  }
  void EndBlock(int, int) override {
    agrees_ = agrees_ && value_ == file_.blocks_[block_].triples.size();
    ++block_;
  }
  bool Agrees() const { return agrees_ && block_ == file_.blocks_.size(); }

 private:
  const CObservationFileText& file_;
  std::size_t block_ = 0;
  std::size_t value_ = 0;
  bool agrees_ = true;
};

CReadResult CObservationFileText::Read(const std::string& path) {
  *this = CObservationFileText();
  const bool textRead = platform::ReadWholeFile(path, text_);
  const bool scanned = textRead && text_.size() < std::numeric_limits<Offset>::max() && Scan();
  ReaderCheck check(*this);
  CReadResult result = ReadObservationBlocks(path, check);
  if (!result.IsWhole()) {
    *this = CObservationFileText();
    return result;
  }
  const auto notFollowed = [&](const char* message, const char* reason) {
    *this = CObservationFileText();
    result.status = ReadStatus::Stopped;
    result.problems.emplace_back(path, 0, 0, message, CReadProblem::Kind::kContent, platform::Utf8ToGbk(reason));
    return result;
  };
  if (!textRead) return notFollowed("the file could not be read", "文件无法读取。");
  if (!scanned || !check.Agrees())
    return notFollowed("the file changed while it was read, or its blocks could not be told apart",
                       "文件在读取时被改动, 或其中的数据块无法分辨。");
  return result;
}

bool CObservationFileText::Scan() {
  blocks_.clear();
  const std::string& t = text_;
  std::size_t i = 0;
  const auto at = [](std::size_t offset) { return static_cast<Offset>(offset); };
  Span firstMiddle;  // of the file's first triple
  bool sawTriple = false;
  for (;;) {
    if (!SkipSpace(t, i)) return false;
    if (i == t.size() || !StartsNumber(t[i])) {
      stop_ = i;
      break;
    }
    Block b;
    b.source.begin = at(i);
    const std::size_t keyEnd = NumberEnd(t, i);
    b.key = NumberTextToLong(std::string_view(t).substr(i, keyEnd - i));
    i = keyEnd;
    if (!SkipSpace(t, i) || i == t.size() || t[i] != '{') return false;
    const std::size_t open = i++;
    // What stands on a line up to its first line end belongs to what stands before it there.
    const auto lineTail = [&t](std::size_t from, std::size_t& to) {
      std::size_t firstBreak = std::string::npos;
      const bool closed = SkipSpace(t, to, &firstBreak);
      return std::pair<bool, std::size_t>(closed, firstBreak == std::string::npos ? from : firstBreak);
    };
    auto [opened, headEnd] = lineTail(open + 1, i);
    if (!opened || i == t.size()) return false;
    b.headEnd = at(headEnd);
    std::size_t lead = headEnd;
    for (;;) {
      if (t[i] == '}') break;
      Triple triple;
      triple.lead = at(lead);
      Span middle;
      for (Span* span : {&triple.index, &middle, &triple.value}) {
        if (span != &triple.index && (!SkipSpace(t, i) || i == t.size())) return false;
        const std::size_t end = NumberEnd(t, i);
        if (end == i) return false;
        *span = {at(i), at(end)};
        i = end;
      }
      auto [skipped, trailEnd] = lineTail(triple.value.end, i);
      if (!skipped || i == t.size()) return false;
      triple.trailEnd = at(trailEnd);
      lead = trailEnd;
      if (!sawTriple) firstMiddle = middle;
      sawTriple = true;
      b.triples.push_back(triple);
    }
    b.close = at(i++);
    b.source.end = at(i);
    blocks_.push_back(std::move(b));
  }

  // New triples and blocks are written as the file writes its first ones.
  const std::size_t firstEnd = t.find_first_of("\r\n");
  if (firstEnd != std::string::npos)
    lineEnd_ = t[firstEnd] == '\n' ? "\n" : (firstEnd + 1 < t.size() && t[firstEnd + 1] == '\n' ? "\r\n" : "\r");
  newLead_ = lineEnd_ + "\t";
  for (const Block& b : blocks_) {
    if (b.triples.empty()) continue;
    const Triple& first = b.triples.front();
    const std::string lead = t.substr(first.lead, first.index.begin - first.lead);
    const std::size_t lastBreak = lead.find_last_of("\r\n");
    if (lastBreak != std::string::npos) {
      const bool crlf = lead[lastBreak] == '\n' && lastBreak > 0 && lead[lastBreak - 1] == '\r';
      newLead_ = lead.substr(crlf ? lastBreak - 1 : lastBreak);
    } else {
      const std::size_t lastText = lead.find_last_not_of(" \t");
      const std::string blanks = lastText == std::string::npos ? lead : lead.substr(lastText + 1);
      newLead_ = blanks.empty() ? std::string(" ") : blanks;
    }
    separator1_ = SeparatorOr(t.substr(first.index.end, firstMiddle.begin - first.index.end), "\t");
    middle_ = std::string(At(firstMiddle));
    separator2_ = SeparatorOr(t.substr(firstMiddle.end, first.value.begin - firstMiddle.end), "\t");
    break;
  }
  return true;
}

std::size_t CObservationFileText::GetLongestBlock() const {
  std::size_t longest = 0;
  for (const Block& b : blocks_) longest = std::max(longest, Count(b));
  return longest;
}

int CObservationFileText::LineOfPosition(std::size_t position) const {
  for (const Block& b : blocks_)
    if (!b.added && b.triples.size() > position) return LineAt(b.triples[position].value.begin);
  return 0;
}

int CObservationFileText::LineOfBlock(long key) const {
  for (const Block& b : blocks_)
    if (!b.added && b.key == key) return LineAt(b.source.begin);
  return 0;
}

int CObservationFileText::LineAt(std::size_t offset) const {
  int line = 1;
  for (std::size_t i = 0; i < offset && i < text_.size(); ++i) {
    if (text_[i] == '\n' || (text_[i] == '\r' && (i + 1 >= text_.size() || text_[i + 1] != '\n'))) ++line;
  }
  return line;
}

void CObservationFileText::Materialise(Block& b) const {
  if (b.changed) return;
  b.items.resize(b.triples.size());
  for (std::size_t k = 0; k < b.triples.size(); ++k) b.items[k].from = static_cast<std::int32_t>(k);
  b.changed = true;
}

bool CObservationFileText::NumbersItsPosition(const Block& b, const Item& item, std::size_t position) const {
  if (item.index >= 0) return static_cast<std::size_t>(item.index) == position;
  char digits[24];
  const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, position);
  return At(b.triples[static_cast<std::size_t>(item.from)].index) == std::string_view(digits, written.ptr - digits);
}

bool CObservationFileText::MoveValues(const std::vector<int>& moved, Gap& gap) {
  // Where each position's value comes from (-1: none), and the first position whose value moves.
  std::vector<int> from;
  std::size_t firstMoving = moved.size();
  for (std::size_t p = 0; p < moved.size(); ++p) {
    if (moved[p] != static_cast<int>(p)) firstMoving = std::min(firstMoving, p);
    if (moved[p] < 0) continue;
    const std::size_t to = static_cast<std::size_t>(moved[p]);
    if (from.size() <= to) from.resize(to + 1, -1);
    from[to] = static_cast<int>(p);
  }
  // Every block is checked before any changes: a file is moved whole or not at all.
  std::vector<char> moving(blocks_.size(), 0);
  for (std::size_t k = 0; k < blocks_.size(); ++k) {
    const std::size_t n = Count(blocks_[k]);
    if (n <= firstMoving) continue;
    moving[k] = 1;
    bool hole = false;
    for (std::size_t to = 0; to < from.size(); ++to) {
      const bool has = from[to] >= 0 && static_cast<std::size_t>(from[to]) < n;
      if (has && hole) return false;
      if (!has && !hole) {
        hole = true;
        gap = {blocks_[k].key, to};
      }
    }
  }
  std::vector<Item> items;
  for (std::size_t k = 0; k < blocks_.size(); ++k) {
    if (!moving[k]) continue;
    // A block whose values all go keeps its braces, empty: a read makes no entry of it.
    Block& b = blocks_[k];
    Materialise(b);
    const std::size_t n = b.items.size();
    items.clear();
    items.reserve(n);
    for (std::size_t to = 0; to < from.size(); ++to) {
      if (from[to] < 0 || static_cast<std::size_t>(from[to]) >= n) continue;
      const std::size_t at = static_cast<std::size_t>(from[to]);
      Item item = b.items[at];
      if (NumbersItsPosition(b, item, at)) item.index = static_cast<std::int32_t>(to);
      items.push_back(item);
    }
    b.items.swap(items);
  }
  return true;
}

bool CObservationFileText::SetValue(long key, std::size_t position, const std::string& valueText, Gap& gap) {
  const auto newText = [this, &valueText] {
    texts_.push_back(valueText);
    return static_cast<std::int32_t>(texts_.size() - 1);
  };
  for (Block& b : blocks_) {
    if (b.key != key) continue;
    const std::size_t n = Count(b);
    if (position > n) {
      gap = {key, n};
      return false;
    }
    if (position < n) {
      std::string_view now = b.changed ? std::string_view() : At(b.triples[position].value);
      if (b.changed) {
        const Item& item = b.items[position];
        now = item.value >= 0 ? std::string_view(texts_[static_cast<std::size_t>(item.value)])
                              : At(b.triples[static_cast<std::size_t>(item.from)].value);
      }
      if (now == valueText) return true;
      Materialise(b);
      b.items[position].value = newText();
      return true;
    }
    Materialise(b);
    b.items.push_back({-1, static_cast<std::int32_t>(position), newText()});
    return true;
  }
  if (position > 0) {
    gap = {key, 0};
    return false;
  }
  std::size_t at = 0;
  while (at < blocks_.size() && blocks_[at].key <= key) ++at;
  Block added;
  added.key = key;
  added.added = true;
  added.changed = true;
  added.anchor = AnchorBefore(at);
  added.items.push_back({-1, 0, newText()});
  blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(at), std::move(added));
  return true;
}

bool CObservationFileText::HasChanges() const {
  return std::any_of(blocks_.begin(), blocks_.end(), [](const Block& b) { return b.changed; });
}

std::size_t CObservationFileText::AnchorBefore(std::size_t at) const {
  if (at < blocks_.size()) {
    const Block& next = blocks_[at];
    if (next.added) return next.anchor;
    // The start of the line of its key, not before the block before it.
    std::size_t floor = 0;
    if (at > 0) floor = blocks_[at - 1].added ? blocks_[at - 1].anchor : blocks_[at - 1].source.end;
    std::size_t s = next.source.begin;
    while (s > floor && !IsLineEnd(text_[s - 1])) --s;
    return s;
  }
  // After the line of the last block read; without one, at the line where the reader stops.
  for (std::size_t k = blocks_.size(); k-- > 0;) {
    if (blocks_[k].added) continue;
    const std::size_t end = blocks_[k].source.end;
    std::size_t s = end;
    while (s < text_.size() && IsSpaceOrTab(text_[s])) ++s;
    if (s == text_.size() || !IsLineEnd(text_[s])) return end;
    return s + (text_[s] == '\r' && s + 1 < text_.size() && text_[s + 1] == '\n' ? 2 : 1);
  }
  std::size_t s = stop_;
  while (s > 0 && !IsLineEnd(text_[s - 1])) --s;
  return s;
}

void CObservationFileText::AppendNumber(long number, std::string& out) const {
  char digits[24];
  const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, number);
  out.append(digits, written.ptr);
}

void CObservationFileText::AppendNewTriple(const Item& item, std::string& out) const {
  out += newLead_;
  AppendNumber(item.index, out);
  out += separator1_;
  out += middle_;
  out += separator2_;
  out += texts_[static_cast<std::size_t>(item.value)];
}

void CObservationFileText::AppendBlock(const Block& b, std::string& out) const {
  if (b.added) {
    // A block at the end of a last line without a line end starts a line of its own.
    const bool lineStart = b.anchor == 0 || IsLineEnd(text_[b.anchor - 1]);
    if (!lineStart) out += lineEnd_;
    AppendNumber(b.key, out);
    out += lineEnd_;
    out += '{';
    for (const Item& item : b.items) AppendNewTriple(item, out);
    out += lineEnd_;
    out += '}';
    if (lineStart) out += lineEnd_;
    return;
  }
  if (!b.changed) {
    out.append(text_, b.source.begin, b.source.end - b.source.begin);
    return;
  }
  out.append(text_, b.source.begin, b.headEnd - b.source.begin);
  for (const Item& item : b.items) {
    if (item.from < 0) {
      AppendNewTriple(item, out);
      continue;
    }
    const Triple& t = b.triples[static_cast<std::size_t>(item.from)];
    out.append(text_, t.lead, t.index.begin - t.lead);
    if (item.index >= 0) {
      AppendNumber(item.index, out);
    } else {
      out.append(text_, t.index.begin, t.index.end - t.index.begin);
    }
    out.append(text_, t.index.end, t.value.begin - t.index.end);
    if (item.value >= 0) {
      out += texts_[static_cast<std::size_t>(item.value)];
    } else {
      out.append(text_, t.value.begin, t.value.end - t.value.begin);
    }
    out.append(text_, t.value.end, t.trailEnd - t.value.end);
  }
  const std::size_t tail = b.triples.empty() ? b.headEnd : b.triples.back().trailEnd;
  out.append(text_, tail, b.close + 1 - tail);
}

std::string CObservationFileText::Text() const {
  std::string out;
  out.reserve(text_.size() + 256);
  std::size_t cursor = 0;
  for (const Block& b : blocks_) {
    const std::size_t at = b.added ? b.anchor : b.source.begin;
    out.append(text_, cursor, at - cursor);
    cursor = at;
    AppendBlock(b, out);
    if (!b.added) cursor = b.source.end;
  }
  out.append(text_, cursor, std::string::npos);
  return out;
}
