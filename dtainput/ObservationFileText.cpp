#include "dtainput/ObservationFileText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <string_view>
#include <utility>

#include "core/SpanEdit.h"
#include "dtainput/ObservationBlockSink.h"
#include "dtainput/ObservationFile.h"
#include "dtainput/TextLines.h"
#include "netfiles/NumberText.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"

namespace {

using text_lines::IsLineEnd;
using text_lines::IsSpaceOrTab;

// What ends the text of a number: blanks, braces, and what starts a comment or another token.
// Looked up: a large file has millions of characters of numbers.
constexpr std::array<bool, 256> kEndsNumber = [] {
  std::array<bool, 256> ends{};
  for (const char c : std::string_view(" \t\r\n{}()=\"!#%/\0", 15)) ends[static_cast<unsigned char>(c)] = true;
  return ends;
}();
bool EndsNumber(char c) { return kEndsNumber[static_cast<unsigned char>(c)]; }

// How a number begins; anything else where a key should stand ends the reading of the file.
bool StartsNumber(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// How a character stands where blanks may: looked up, as a large file has millions of them.
enum SpaceClass : unsigned char { kOther, kSpaceOrTab, kLineEndChar, kMaybeComment };
constexpr std::array<unsigned char, 256> kSpaceClass = [] {
  std::array<unsigned char, 256> classes{};
  classes[static_cast<unsigned char>(' ')] = classes[static_cast<unsigned char>('\t')] = kSpaceOrTab;
  classes[static_cast<unsigned char>('\r')] = classes[static_cast<unsigned char>('\n')] = kLineEndChar;
  for (const char c : std::string_view("!#%/")) classes[static_cast<unsigned char>(c)] = kMaybeComment;
  return classes;
}();

// Past blanks, line ends and comments ("!", "#", "%" and "//" to the line end, "/*" to "*/") from
// `i`; false at a block comment left open. `firstBreak`, when given and still npos, gets where
// the first line end outside a comment stands.
bool SkipSpace(const std::string& t, std::size_t& i, std::size_t* firstBreak = nullptr) {
  const std::size_t n = t.size();
  while (i < n) {
    switch (kSpaceClass[static_cast<unsigned char>(t[i])]) {
      case kOther:
        return true;
      case kSpaceOrTab:
        ++i;
        break;
      case kLineEndChar:
        if (firstBreak != nullptr && *firstBreak == std::string::npos) *firstBreak = i;
        ++i;
        break;
      default:
        if (text_lines::StartsLineComment(t, i)) {
          while (i < n && !IsLineEnd(t[i])) ++i;
        } else if (t[i] == '/' && i + 1 < n && t[i + 1] == '*') {
          const std::size_t close = t.find("*/", i + 2);
          if (close == std::string::npos) return false;
          i = close + 2;
        } else {
          return true;
        }
    }
  }
  return true;
}

// Where SkipSpace stops at once: neither a blank nor what may start a comment.
bool StopsSkip(char c) { return kSpaceClass[static_cast<unsigned char>(c)] == kOther; }

// SkipSpace, first trying the layout a file mostly has between the numbers of its triples: one
// blank before the next number, or a line end and an indent before the next line's.
bool SkipSpaceQuick(const std::string& t, std::size_t& i, std::size_t* firstBreak = nullptr) {
  std::size_t j = i;
  const std::size_t n = t.size();
  std::size_t lineEnd = std::string::npos;
  if (j < n && IsLineEnd(t[j])) {
    lineEnd = j;
    j += t[j] == '\r' && j + 1 < n && t[j + 1] == '\n' ? 2 : 1;
  }
  while (j < n && IsSpaceOrTab(t[j])) ++j;
  if (j == n || !StopsSkip(t[j])) return SkipSpace(t, i, firstBreak);
  if (firstBreak != nullptr && *firstBreak == std::string::npos) *firstBreak = lineEnd;
  i = j;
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

// Goes through the text as the runs' reader goes through the file, block by block and value by
// value, and notes where each block stands; agrees while every block and value the reader reads
// stands in the text where it finds one, and nothing that reads as a block follows the last.
class CObservationFileText::ReaderCheck final : public CObservationBlockSink {
 public:
  explicit ReaderCheck(CObservationFileText& file) : file_(file) {}

  void BeginBlock(long key, bool, int) override {
    if (!agrees_) return;
    const std::string& t = file_.text_;
    Block b;
    agrees_ = SkipSpace(t, i_) && i_ < t.size() && StartsNumber(t[i_]);
    if (!agrees_) return;
    b.begin = i_;
    const std::size_t keyEnd = NumberEnd(t, i_);
    b.key = NumberTextToLong(std::string_view(t).substr(i_, keyEnd - i_));
    i_ = keyEnd;
    agrees_ = b.key == key && SkipSpace(t, i_) && i_ < t.size() && t[i_] == '{';
    if (!agrees_) return;
    // What stands on a line up to its first line end belongs to what stands before it there.
    std::size_t firstBreak = std::string::npos;
    const std::size_t open = i_++;
    agrees_ = SkipSpace(t, i_, &firstBreak) && i_ < t.size();
    b.headEnd = firstBreak == std::string::npos ? open + 1 : firstBreak;
    b.body = i_;
    lead_ = b.headEnd;
    file_.blocks_.push_back(b);
  }

  void AddValue(std::string_view text, int) override {
    if (!agrees_) return;
    Triple triple;
    agrees_ = file_.NextTriple(i_, lead_, triple) && file_.At(triple.value) == text;
    if (!agrees_) return;
    lead_ = triple.trailEnd;
    Block& b = file_.blocks_.back();
    ++b.read;
    if (!sawTriple_) {
      sawTriple_ = true;
      file_.NoteFormat(triple);
    }
  }

  void EndBlock(int, int) override {
    if (!agrees_) return;
    const std::string& t = file_.text_;
    agrees_ = i_ < t.size() && t[i_] == '}';
    if (!agrees_) return;
    Block& b = file_.blocks_.back();
    b.count = b.read;
    b.close = i_++;
  }

  // After the reader: where it stops, the text holds nothing that reads as a block.
  bool Agrees() {
    if (!agrees_) return false;
    const std::string& t = file_.text_;
    if (!SkipSpace(t, i_)) return false;
    if (i_ < t.size() && StartsNumber(t[i_])) return false;
    file_.stop_ = i_;
    return true;
  }

 private:
  CObservationFileText& file_;
  std::size_t i_ = 0;
  std::size_t lead_ = 0;
  bool sawTriple_ = false;
  bool agrees_ = true;
};

CReadResult CObservationFileText::Read(const std::string& path) {
  *this = CObservationFileText();
  const bool textRead = platform::ReadWholeFile(path, text_);
  // New triples and blocks are written as the file writes its first ones: its first line end,
  // and the first triple's lead and separators (ReaderCheck notes them).
  lineEnd_ = text_lines::LineEndOf(text_);
  newLead_ = lineEnd_ + "\t";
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
  if (!check.Agrees())
    return notFollowed("the file changed while it was read, or its blocks could not be told apart",
                       "文件在读取时被改动, 或其中的数据块无法分辨。");
  return result;
}

bool CObservationFileText::NextTriple(std::size_t& i, std::size_t lead, Triple& triple) const {
  const std::string& t = text_;
  if (i >= t.size() || t[i] == '}') return false;
  triple.lead = lead;
  for (Span* span : {&triple.index, &triple.middle, &triple.value}) {
    if (span != &triple.index && (!SkipSpaceQuick(t, i) || i == t.size())) return false;
    const std::size_t end = NumberEnd(t, i);
    if (end == i) return false;
    *span = {i, end};
    i = end;
  }
  // What stands on a line up to its first line end belongs to what stands before it there.
  std::size_t firstBreak = std::string::npos;
  if (!SkipSpaceQuick(t, i, &firstBreak) || i == t.size()) return false;
  triple.trailEnd = firstBreak == std::string::npos ? triple.value.end : firstBreak;
  return true;
}

void CObservationFileText::NoteFormat(const Triple& first) {
  const std::string lead = text_.substr(first.lead, first.index.begin - first.lead);
  const std::size_t lastBreak = lead.find_last_of("\r\n");
  if (lastBreak != std::string::npos) {
    const bool crlf = lead[lastBreak] == '\n' && lastBreak > 0 && lead[lastBreak - 1] == '\r';
    newLead_ = lead.substr(crlf ? lastBreak - 1 : lastBreak);
  } else {
    const std::size_t lastText = lead.find_last_not_of(" \t");
    const std::string blanks = lastText == std::string::npos ? lead : lead.substr(lastText + 1);
    newLead_ = blanks.empty() ? std::string(" ") : blanks;
  }
  separator1_ = SeparatorOr(text_.substr(first.index.end, first.middle.begin - first.index.end), "\t");
  middle_ = std::string(At(first.middle));
  separator2_ = SeparatorOr(text_.substr(first.middle.end, first.value.begin - first.middle.end), "\t");
}

void CObservationFileText::ScanTriples(const Block& b, std::vector<Triple>& triples) const {
  triples.clear();
  triples.reserve(b.read);
  std::size_t i = b.body;
  std::size_t lead = b.headEnd;
  Triple triple;
  while (NextTriple(i, lead, triple)) {
    triples.push_back(triple);
    lead = triple.trailEnd;
  }
}

std::size_t CObservationFileText::GetLongestBlock() const {
  std::size_t longest = 0;
  for (const Block& b : blocks_) longest = std::max(longest, b.count);
  return longest;
}

int CObservationFileText::LineOfPosition(std::size_t position) const {
  std::vector<Triple> triples;
  for (const Block& b : blocks_) {
    if (b.added || b.read <= position) continue;
    ScanTriples(b, triples);
    return text_lines::LineNumberAt(text_, triples[position].value.begin);
  }
  return 0;
}

int CObservationFileText::LineOfBlock(long key) const {
  for (const Block& b : blocks_)
    if (!b.added && b.key == key) return text_lines::LineNumberAt(text_, b.begin);
  return 0;
}

bool CObservationFileText::Numbers(const Span& index, std::size_t position) const {
  // The digits of `position` as written for it: no sign, no leading zero. Every triple of a moved
  // block asks, so without a text of the digits.
  const std::size_t n = index.end - index.begin;
  const char* digits = text_.data() + index.begin;
  if (n == 0 || n > 19 || (n > 1 && digits[0] == '0')) return false;
  std::size_t value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned digit = static_cast<unsigned char>(digits[i]) - static_cast<unsigned>('0');
    if (digit > 9) return false;
    value = value * 10 + digit;
  }
  return value == position;
}

void CObservationFileText::Materialise(Block& b) const {
  if (b.changed) return;
  b.items.clear();
  b.items.reserve(b.count + 1);
  if (!b.moved) {
    for (std::size_t k = 0; k < b.read; ++k) b.items.push_back({static_cast<std::int32_t>(k), -1, -1});
  } else {
    std::vector<Triple> triples;
    ScanTriples(b, triples);
    for (std::size_t to = 0; to < moved_.size(); ++to) {
      const int from = moved_[to];
      if (from < 0 || static_cast<std::size_t>(from) >= b.read) continue;
      const bool renumbered = Numbers(triples[static_cast<std::size_t>(from)].index, static_cast<std::size_t>(from));
      b.items.push_back({from, renumbered ? static_cast<std::int32_t>(to) : -1, -1});
    }
  }
  b.moved = false;
  b.changed = true;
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
  // Every block is checked before any changes: a file is moved whole or not at all. The values a
  // block keeps must fill its first positions.
  std::vector<std::size_t> kept(blocks_.size(), 0);
  for (std::size_t k = 0; k < blocks_.size(); ++k) {
    const std::size_t n = blocks_[k].count;
    if (n <= firstMoving) {
      kept[k] = n;
      continue;
    }
    bool hole = false;
    for (std::size_t to = 0; to < from.size(); ++to) {
      const bool has = from[to] >= 0 && static_cast<std::size_t>(from[to]) < n;
      if (has && hole) return false;
      if (has) ++kept[k];
      if (!has && !hole) {
        hole = true;
        gap = {blocks_[k].key, to};
      }
    }
  }
  // A block changed before (or moved before) takes the move into its items; the others are moved
  // when they are written. A block whose values all go keeps its braces, empty: a read makes no
  // entry of it.
  const bool movedBefore = std::any_of(blocks_.begin(), blocks_.end(), [](const Block& b) { return b.moved; });
  std::vector<Triple> triples;
  for (std::size_t k = 0; k < blocks_.size(); ++k) {
    Block& b = blocks_[k];
    if (b.count <= firstMoving) continue;
    if (movedBefore) Materialise(b);
    b.count = kept[k];
    if (!b.changed) {
      b.moved = true;
      continue;
    }
    if (!b.added) ScanTriples(b, triples);
    std::vector<Item> items;
    items.reserve(b.count);
    for (std::size_t to = 0; to < from.size(); ++to) {
      if (from[to] < 0 || static_cast<std::size_t>(from[to]) >= b.items.size()) continue;
      const std::size_t at = static_cast<std::size_t>(from[to]);
      Item item = b.items[at];
      const bool numbered = item.index >= 0 ? static_cast<std::size_t>(item.index) == at
                                            : Numbers(triples[static_cast<std::size_t>(item.from)].index, at);
      if (numbered) item.index = static_cast<std::int32_t>(to);
      items.push_back(item);
    }
    b.items.swap(items);
  }
  if (!movedBefore) moved_ = std::move(from);
  return true;
}

bool CObservationFileText::SetValue(long key, std::size_t position, const std::string& valueText, Gap& gap) {
  const auto newText = [this, &valueText] {
    texts_.push_back(valueText);
    return static_cast<std::int32_t>(texts_.size() - 1);
  };
  for (Block& b : blocks_) {
    if (b.key != key) continue;
    if (position > b.count) {
      gap = {key, b.count};
      return false;
    }
    if (position < b.count) {
      // The value there now: the same text changes nothing.
      Item item{static_cast<std::int32_t>(position), -1, -1};
      if (b.changed) {
        item = b.items[position];
      } else if (b.moved) {
        std::size_t seen = 0;
        for (const int from : moved_) {
          if (from < 0 || static_cast<std::size_t>(from) >= b.read) continue;
          if (seen++ == position) item.from = from;
        }
      }
      if (item.value < 0) {
        std::vector<Triple> triples;
        ScanTriples(b, triples);
        if (At(triples[static_cast<std::size_t>(item.from)].value) == valueText) return true;
      } else if (texts_[static_cast<std::size_t>(item.value)] == valueText) {
        return true;
      }
      Materialise(b);
      b.items[position].value = newText();
      return true;
    }
    Materialise(b);
    b.items.push_back({-1, static_cast<std::int32_t>(position), newText()});
    b.count = b.items.size();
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
  added.count = 1;
  blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(at), std::move(added));
  return true;
}

bool CObservationFileText::HasChanges() const {
  return std::any_of(blocks_.begin(), blocks_.end(), [](const Block& b) { return b.changed || b.moved; });
}

std::size_t CObservationFileText::AnchorBefore(std::size_t at) const {
  if (at < blocks_.size()) {
    const Block& next = blocks_[at];
    if (next.added) return next.anchor;
    // The start of the line of its key, not before the block before it.
    std::size_t floor = 0;
    if (at > 0) floor = blocks_[at - 1].added ? blocks_[at - 1].anchor : blocks_[at - 1].close + 1;
    return text_lines::LineStart(text_, next.begin, floor);
  }
  // After the line of the last block read; without one, at the line where the reader stops.
  for (std::size_t k = blocks_.size(); k-- > 0;) {
    if (blocks_[k].added) continue;
    return text_lines::NextLineStart(text_, blocks_[k].close + 1);
  }
  return text_lines::LineStart(text_, stop_);
}

void CObservationFileText::AppendNewTriple(const Item& item, std::string& out) const {
  out += newLead_;
  text_lines::AppendInteger(out, item.index);
  out += separator1_;
  out += middle_;
  out += separator2_;
  out += texts_[static_cast<std::size_t>(item.value)];
}

void CObservationFileText::AppendAddedBlock(const Block& b, std::string& out) const {
  // A block at the end of a last line without a line end starts a line of its own.
  const bool lineStart = b.anchor == 0 || IsLineEnd(text_[b.anchor - 1]);
  if (!lineStart) out += lineEnd_;
  text_lines::AppendInteger(out, b.key);
  out += lineEnd_;
  out += '{';
  for (const Item& item : b.items) AppendNewTriple(item, out);
  out += lineEnd_;
  out += '}';
  if (lineStart) out += lineEnd_;
}

void CObservationFileText::EditBlock(const Block& b, std::vector<Triple>& triples, std::string& scratch,
                                     CSpanEdit& edit) const {
  ScanTriples(b, triples);
  // The block's text from its '{' line to its last triple is its triples' texts one after the
  // other, each from the end of the one before (the first from the end of the '{' line): a triple
  // written in its order stays where it stands, those left out are cut, and one written out of its
  // order, or new, goes in where the one before it ends. The changes are made in the order of the
  // text, joined where they stand close together (a position number on every line).
  const auto slotStart = [&](std::size_t k) { return k == 0 ? b.headEnd : triples[k - 1].trailEnd; };
  std::size_t next = 0;  // the first triple of the file not yet passed
  const auto write = [&](const Item& item) {
    const std::string* value = item.value >= 0 ? &texts_[static_cast<std::size_t>(item.value)] : nullptr;
    if (item.from >= 0 && static_cast<std::size_t>(item.from) >= next) {
      const std::size_t from = static_cast<std::size_t>(item.from);
      if (from > next) edit.ReplaceJoined(slotStart(next), slotStart(from), {});
      const Triple& t = triples[from];
      if (item.index >= 0) edit.ReplaceJoined(t.index.begin, t.index.end, text_lines::CIntegerText(item.index).View());
      if (value != nullptr) edit.ReplaceJoined(t.value.begin, t.value.end, *value);
      next = from + 1;
      return;
    }
    scratch.clear();
    if (item.from < 0) {
      AppendNewTriple(item, scratch);
    } else {
      // A triple of the file out of its order: its text, what changes in it changed.
      const Triple& t = triples[static_cast<std::size_t>(item.from)];
      std::size_t copied = t.lead;
      if (item.index >= 0) {
        scratch.append(text_, copied, t.index.begin - copied);
        text_lines::AppendInteger(scratch, item.index);
        copied = t.index.end;
      }
      if (value != nullptr) {
        scratch.append(text_, copied, t.value.begin - copied);
        scratch += *value;
        copied = t.value.end;
      }
      scratch.append(text_, copied, t.trailEnd - copied);
    }
    edit.ReplaceJoined(slotStart(next), slotStart(next), scratch);
  };
  if (b.moved) {
    // The values as the last move left them, each renumbered where its number was its position.
    for (std::size_t to = 0; to < moved_.size(); ++to) {
      const int from = moved_[to];
      if (from < 0 || static_cast<std::size_t>(from) >= triples.size()) continue;
      const bool numbered = Numbers(triples[static_cast<std::size_t>(from)].index, static_cast<std::size_t>(from));
      write({from, numbered ? static_cast<std::int32_t>(to) : -1, -1});
    }
  } else {
    for (const Item& item : b.items) write(item);
  }
  if (next < triples.size()) edit.ReplaceJoined(slotStart(next), triples.back().trailEnd, {});
}

void CObservationFileText::Write(const std::function<void(std::string_view)>& sink) const {
  CSpanEdit edit(text_);
  std::vector<Triple> triples;
  std::string scratch;
  for (const Block& b : blocks_) {
    if (b.added) {
      scratch.clear();
      AppendAddedBlock(b, scratch);
      edit.Insert(b.anchor, scratch);
    } else if (b.changed || b.moved) {
      EditBlock(b, triples, scratch, edit);
      // Written block by block: a move changes a number on nearly every line, and the edit holds
      // no more than a block's new texts.
      edit.FlushTo(b.close + 1, sink);
    }
  }
  edit.WriteTo(sink);
}

std::string CObservationFileText::Text() const {
  std::string out;
  out.reserve(text_.size() + 256);
  Write([&out](std::string_view piece) { out.append(piece); });
  return out;
}
