#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "netfiles/ReadResult.h"

class CSpanEdit;

// An observation file (ObservationFile.h has its layout) as the text it is: its blocks with where
// each key, brace and value triple stands. A save edits the file here, so that values are
// replaced, dropped, moved and added while every byte it does not change stays as written: the
// other values' texts, comments, blank lines, line ends, and whatever follows the last block.
// The text is held once, with where each block stands; a block's triples are found again only
// when it is written changed, and the changes are replacements of spans of the text (CSpanEdit),
// so that an edit costs no more than reading the file and writing it.
// A default-constructed text is an empty file.
class CObservationFileText {
 public:
  // A block position without a value while a later one would have one: a value there would need
  // values for the positions before it, which the file does not have.
  struct Gap {
    long key = 0;              // the block's
    std::size_t position = 0;  // the first position without a value
  };

  // Reads the file at `path`. Whole only when the runs' reader reads it whole and every block it
  // reads is found in the text as the reader takes it; otherwise the result says why and the text
  // is empty. A file that does not exist is not whole (the result says it could not be opened).
  CReadResult Read(const std::string& path);

  // The greatest number of values of a block.
  std::size_t GetLongestBlock() const;
  // The line of the first value at `position` or past it, in file order; 0 when no block reaches it.
  int LineOfPosition(std::size_t position) const;
  // The line of the key of the first block read of `key`; 0 when the file has none.
  int LineOfBlock(long key) const;

  // Every block's value at position p goes to position moved[p] with its triple's text (a
  // negative position, or a p past the end of `moved`, drops it); a position number written as
  // the old position becomes the new one. No two positions may go to the same one. False, and
  // nothing changes, when a block would then have a position without a value before one with a
  // value (`gap` says where).
  bool MoveValues(const std::vector<int>& moved, Gap& gap);

  // The value at `position` of the first block of `key` becomes `valueText`. A block of the key
  // is added (before the first block of a later key) when the file has none, and a triple at the
  // block's end when `position` is its number of values. False, and nothing changes, for a
  // position past that (`gap`).
  bool SetValue(long key, std::size_t position, const std::string& valueText, Gap& gap);

  // Whether an edit changed what Text gives.
  bool HasChanges() const;
  // The text with the changes made.
  std::string Text() const;

 private:
  struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  // A triple's text, found by scanning its block again when it is needed: the line end and indent
  // before it, its numbers, and what follows it on its line (a comment), so that it moves and
  // goes with what belongs to it.
  struct Triple {
    std::size_t lead = 0;  // where the text before it begins
    Span index;
    Span middle;
    Span value;
    std::size_t trailEnd = 0;  // where what follows it on its line ends
  };
  // A triple of a block as it is to be written: one of the file's (`from`, its position as
  // read), or a new one (`from` < 0). Its position number is the triple's own text (`index` < 0)
  // or `index`; its value the triple's own text (`value` < 0) or texts_[value].
  struct Item {
    std::int32_t from = -1;
    std::int32_t index = -1;
    std::int32_t value = -1;
  };
  // A block holds where it stands, not its triples: a block is scanned again only when it is
  // written changed, so that the edit of a large file holds little more than its text.
  struct Block {
    long key = 0;
    bool added = false;
    std::size_t begin = 0;    // of the key (read blocks)
    std::size_t headEnd = 0;  // the end of what follows '{' on its line
    std::size_t body = 0;     // the first triple, or '}'
    std::size_t close = 0;    // of '}'
    std::size_t anchor = 0;  // where an added block goes in the text
    std::size_t read = 0;    // its number of triples as read
    std::size_t count = 0;   // its number of values now
    // Its values moved by the last MoveValues (moved_), with nothing else changed; else, once
    // changed, `items` says what is written.
    bool moved = false;
    bool changed = false;
    std::vector<Item> items;
  };
  // Follows the runs' reader through the text, finding each block and triple where the reader
  // finds it.
  class ReaderCheck;

  // New triples are written as the file's first one is (`first`).
  void NoteFormat(const Triple& first);
  // The triples of a read block, in file order, into `triples` (the scratch of the caller).
  void ScanTriples(const Block& b, std::vector<Triple>& triples) const;
  // The triple that begins at `i` (after the blank that ends the one before, whose line tail ends
  // at `lead`); false at the block's '}' or at what is no triple. `i` goes past the blank after it.
  bool NextTriple(std::size_t& i, std::size_t lead, Triple& triple) const;
  // The block's items, from its values as read and moved.
  void Materialise(Block& b) const;
  // Whether the number `index` of a triple is written as `position`.
  bool Numbers(const Span& index, std::size_t position) const;
  void AppendNewTriple(const Item& item, std::string& out) const;
  void AppendAddedBlock(const Block& b, std::string& out) const;
  // The replacements that write a read block changed or moved (`triples` and `scratch` are the
  // caller's, used again from block to block).
  void EditBlock(const Block& b, std::vector<Triple>& triples, std::string& scratch, CSpanEdit& edit) const;
  // The text with the changes made, piece by piece (CSpanEdit::WriteTo).
  void Write(const std::function<void(std::string_view)>& sink) const;
  // Where a block added before blocks_[at] (or at the end) goes in the text.
  std::size_t AnchorBefore(std::size_t at) const;
  std::string_view At(const Span& s) const { return std::string_view(text_).substr(s.begin, s.end - s.begin); }

  std::string text_;
  std::vector<Block> blocks_;  // in the order they are written
  std::size_t stop_ = 0;       // where the reader stops: past the last block, at what is no key
  std::vector<int> moved_;     // of the last MoveValues: the position each position's value came from (-1: none)
  std::vector<std::string> texts_;  // the values set
  // How a new triple is written, after the file's first one.
  std::string lineEnd_ = "\r\n";
  std::string newLead_ = "\r\n\t";
  std::string separator1_ = "\t";
  std::string middle_ = "1";
  std::string separator2_ = "\t";
};
