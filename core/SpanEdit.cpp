/*
 * Keeps a list of byte spans to change over an untouched original, and produces the edited text by
 * walking the two together. Replace records a span and the size difference it makes; WritePieces
 * is the one walk behind WriteTo, Text and FlushTo, alternating original stretches with new texts.
 * FlushTo also forgets what it wrote and moves flushed_, from which later walks start.
 */
#include "core/SpanEdit.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "platform/TextFile.h"

CSpanEdit CSpanEdit::Owning(std::string original) {
  CSpanEdit edit;
  edit.own_ = std::move(original);
  edit.owns_ = true;
  return edit;
}

void CSpanEdit::Replace(std::size_t begin, std::size_t end, std::string_view text) {
  assert(flushed_ <= begin && begin <= end && end <= Original().size());
  // The new text is kept as an offset into texts_, not a pointer, since the buffer may move as it
  // grows. The offset must be taken before the append, while the size is still where the text will
  // begin.
  const Replacement replacement{begin, end, texts_.size(), text.size()};
  texts_.append(text);
  // Signed, because an edit can shrink the text: 5 bytes replaced by 2 add -3.
  growth_ += static_cast<std::ptrdiff_t>(text.size()) - static_cast<std::ptrdiff_t>(end - begin);
  // The models make their replacements mostly in the order of the text: those go to the end.
  if (replacements_.empty() || replacements_.back().begin <= begin) {
    replacements_.push_back(replacement);
    return;
  }
  // The first replacement that begins after this one; inserting there keeps those with an equal
  // begin in the order they were made.
  const auto at = std::upper_bound(replacements_.begin(), replacements_.end(), begin,
                                   [](std::size_t b, const Replacement& r) { return b < r.begin; });
  replacements_.insert(at, replacement);
}

template <class Sink>
std::size_t CSpanEdit::WritePieces(std::size_t upTo, bool all, Sink&& sink, std::size_t& cursor) const {
  const std::string_view original = Original();
  const std::string_view texts(texts_);
  cursor = flushed_;
  std::size_t k = 0;
  for (; k < replacements_.size() && (all || replacements_[k].begin < upTo); ++k) {
    const Replacement& r = replacements_[k];
    assert(r.begin >= cursor);
    if (r.begin < cursor) continue;
    if (r.begin > cursor) sink(original.substr(cursor, r.begin - cursor));
    if (r.textSize > 0) sink(texts.substr(r.textBegin, r.textSize));
    cursor = r.end;
  }
  // The original after the last replacement written, as far as upTo.
  if (cursor < upTo) {
    sink(original.substr(cursor, upTo - cursor));
    cursor = upTo;
  }
  return k;
}

std::size_t CSpanEdit::GetEditedSize() const {
  // For example, 10 original bytes with 4 flushed and a growth of 3 leave 9 to write.
  return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(Original().size() - flushed_) + growth_);
}

void CSpanEdit::WriteTo(const std::function<void(std::string_view)>& sink) const {
  std::size_t cursor = 0;
  WritePieces(Original().size(), true, sink, cursor);
}

void CSpanEdit::WriteTo(platform::TextFileWriter& file) const {
  std::size_t cursor = 0;
  WritePieces(Original().size(), true, [&file](std::string_view piece) { file.WriteBytes(piece); }, cursor);
}

std::string CSpanEdit::Text() const {
  std::string text;
  text.reserve(GetEditedSize());
  std::size_t cursor = 0;
  WritePieces(Original().size(), true, [&text](std::string_view piece) { text.append(piece); }, cursor);
  return text;
}

void CSpanEdit::FlushTo(std::size_t upTo, const std::function<void(std::string_view)>& sink) {
  assert(upTo >= flushed_ && upTo <= Original().size());
  std::size_t cursor = flushed_;
  const std::size_t written = WritePieces(upTo, false, sink, cursor);
  for (std::size_t k = 0; k < written; ++k) {
    const Replacement& r = replacements_[k];
    // growth_ covers just the replacements still kept, so the share of each one written is taken
    // back.
    growth_ -= static_cast<std::ptrdiff_t>(r.textSize) - static_cast<std::ptrdiff_t>(r.end - r.begin);
  }
  // Those left still hold offsets into texts_, so the buffer can be emptied only once none remain.
  replacements_.erase(replacements_.begin(), replacements_.begin() + static_cast<std::ptrdiff_t>(written));
  // The room of the texts written is used again.
  if (replacements_.empty()) texts_.clear();
  flushed_ = std::max(cursor, flushed_);
}
