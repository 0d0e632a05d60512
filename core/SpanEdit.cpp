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
  assert(begin <= end && end <= Original().size());
  const Replacement replacement{begin, end, texts_.size(), text.size()};
  texts_.append(text);
  growth_ += static_cast<std::ptrdiff_t>(text.size()) - static_cast<std::ptrdiff_t>(end - begin);
  // The models make their replacements mostly in the order of the text: those go to the end.
  if (replacements_.empty() || replacements_.back().begin <= begin) {
    replacements_.push_back(replacement);
    return;
  }
  const auto at = std::upper_bound(replacements_.begin(), replacements_.end(), begin,
                                   [](std::size_t b, const Replacement& r) { return b < r.begin; });
  replacements_.insert(at, replacement);
}

void CSpanEdit::Reserve(std::size_t replacements, std::size_t textBytes) {
  replacements_.reserve(replacements);
  texts_.reserve(textBytes);
}

template <class Sink>
void CSpanEdit::ForEachPiece(Sink&& sink) const {
  const std::string_view original = Original();
  const std::string_view texts(texts_);
  std::size_t cursor = 0;
  for (const Replacement& r : replacements_) {
    assert(r.begin >= cursor);
    if (r.begin < cursor) continue;
    if (r.begin > cursor) sink(original.substr(cursor, r.begin - cursor));
    if (r.textSize > 0) sink(texts.substr(r.textBegin, r.textSize));
    cursor = r.end;
  }
  if (cursor < original.size()) sink(original.substr(cursor));
}

std::size_t CSpanEdit::GetEditedSize() const {
  return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(Original().size()) + growth_);
}

void CSpanEdit::WriteTo(const std::function<void(std::string_view)>& sink) const { ForEachPiece(sink); }

void CSpanEdit::WriteTo(platform::TextFileWriter& file) const {
  ForEachPiece([&file](std::string_view piece) { file.WriteBytes(piece); });
}

std::string CSpanEdit::Text() const {
  std::string text;
  text.reserve(GetEditedSize());
  ForEachPiece([&text](std::string_view piece) { text.append(piece); });
  return text;
}
