#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class TextFileWriter;
}

// A file edited in place: its bytes as they are, and the spans of them that change, each replaced
// by a new text (an insertion is an empty span). Every byte outside the spans is written as it
// stands. The models of the files a user keeps beside the network decide which spans change; this
// writes them, straight from the original into the file without building the whole text first
// (a demand file is hundreds of megabytes).
//
// The replacements are kept in the order of the text; replacements that begin at the same byte
// keep the order they were made in (an insertion made before a replacement at its begin is
// written before it). Spans may touch but must not overlap: a span that begins inside the one
// before it is a programmer error (in a build without asserts it is left out). The new texts are
// kept together in one buffer: an edit of a large file makes hundreds of thousands of small
// replacements.
class CSpanEdit {
 public:
  // An edit of nothing: an empty original.
  CSpanEdit() = default;
  // An edit of `original`, which the caller keeps alive and unchanged while the edit is used.
  explicit CSpanEdit(std::string_view original) : view_(original) {}
  // An edit of a text it owns from now on.
  static CSpanEdit Owning(std::string original);

  std::string_view Original() const { return owns_ ? std::string_view(own_) : view_; }

  // The bytes [begin, end) of the original become `text`. begin <= end <= the original's size.
  void Replace(std::size_t begin, std::size_t end, std::string_view text);
  // `text` goes in before the byte at `at` (at the end when `at` is the original's size).
  void Insert(std::size_t at, std::string_view text) { Replace(at, at, text); }
  // As Replace, for a model that makes its replacements in the order of the text: one that begins
  // no more than `joinGap` bytes after the end of the one made just before it is joined to that
  // one (the bytes between go into its text as they are), so that many changes close together (a
  // number on every line of a block) cost one replacement. No replacement made afterwards may
  // begin inside the span of the two.
  void ReplaceJoined(std::size_t begin, std::size_t end, std::string_view text, std::size_t joinGap = 64) {
    // Made once for every line of a large file: the join in line.
    if (!replacements_.empty()) {
      Replacement& last = replacements_.back();
      // The last in the order of the text, its text growing where it stands (at the end of the
      // texts).
      if (last.textBegin + last.textSize == texts_.size() && last.end <= begin && begin - last.end <= joinGap &&
          end <= Original().size()) {
        texts_.append(Original().substr(last.end, begin - last.end)).append(text);
        last.textSize = texts_.size() - last.textBegin;
        last.end = end;
        growth_ += static_cast<std::ptrdiff_t>(text.size()) - static_cast<std::ptrdiff_t>(end - begin);
        return;
      }
    }
    Replace(begin, end, text);
  }

  bool IsEmpty() const { return replacements_.empty(); }
  std::size_t GetReplacementCount() const { return replacements_.size(); }
  // The size of the text with the replacements made (from where FlushTo left off).
  std::size_t GetEditedSize() const;

  // The text with the replacements made, piece by piece into `sink`, in order (no empty pieces).
  void WriteTo(const std::function<void(std::string_view)>& sink) const;
  // The same into a file, byte for byte (TextFileWriter::WriteBytes).
  void WriteTo(platform::TextFileWriter& file) const;
  // The whole text with the replacements made.
  std::string Text() const;

  // Writes the text with the replacements made as far as the original byte `upTo` into `sink`, and
  // forgets what it wrote: a model that makes its replacements in the order of the text writes a
  // large file part by part, holding no more than one part's new texts. A replacement that begins
  // before `upTo` must end by it; those made afterwards begin at `upTo` or later (an insertion at
  // `upTo` stays for later). WriteTo, Text and GetEditedSize then give the rest, from `upTo` on.
  void FlushTo(std::size_t upTo, const std::function<void(std::string_view)>& sink);

 private:
  struct Replacement {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t textBegin = 0;  // in texts_
    std::size_t textSize = 0;
  };
  // The pieces from where FlushTo left off: every replacement (`all`), or those that begin before
  // `upTo`, and the original as far as `upTo`. How many replacements it wrote; `cursor` gets where
  // it stopped in the original.
  template <class Sink>
  std::size_t WritePieces(std::size_t upTo, bool all, Sink&& sink, std::size_t& cursor) const;

  std::string_view view_;
  std::string own_;
  bool owns_ = false;
  std::vector<Replacement> replacements_;
  std::string texts_;
  std::ptrdiff_t growth_ = 0;  // what the replacements kept add to the original's size
  std::size_t flushed_ = 0;    // the original bytes before it are written (FlushTo)
};
