#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "netfiles/ReadResult.h"

// An observation file (ObservationFile.h has its layout) as the text it is: its blocks with where
// each key, brace and value triple stands. A save edits the file here, so that values are
// replaced, dropped, moved and added while every byte it does not change stays as written: the
// other values' texts, comments, blank lines, line ends, and whatever follows the last block.
// The text is held once: a triple is a few offsets into it, and a value is copied only when the
// text is written out, so that an edit costs no more than reading and writing the file.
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
  // Offsets into the text: a file of 4 GB or more is not edited.
  using Offset = std::uint32_t;
  struct Span {
    Offset begin = 0;
    Offset end = 0;
  };
  // A triple's text: the line end and indent before it, its numbers, and what follows it on its
  // line (a comment), so that it moves and goes with what belongs to it.
  struct Triple {
    Offset lead = 0;  // where the text before it begins
    Span index;
    Span value;
    Offset trailEnd = 0;  // where what follows it on its line ends
  };
  // A triple of a block as it is to be written: one of the file's (`from`), or a new one (`from`
  // < 0). Its position number is the triple's own text (`index` < 0) or `index`; its value the
  // triple's own text (`value` < 0) or texts_[value].
  struct Item {
    std::int32_t from = -1;
    std::int32_t index = -1;
    std::int32_t value = -1;
  };
  struct Block {
    long key = 0;
    bool added = false;
    Span source;             // from the key to after '}' (read blocks)
    Offset headEnd = 0;      // the end of what follows '{' on its line
    Offset close = 0;        // of '}'
    std::size_t anchor = 0;  // where an added block goes in the text
    std::vector<Triple> triples;
    bool changed = false;
    std::vector<Item> items;  // once changed
  };
  // Checks the blocks found against those the runs' reader reads.
  class ReaderCheck;

  // Finds the blocks in `text_`; false when the text is not laid out as blocks of triples.
  bool Scan();
  std::size_t Count(const Block& b) const { return b.changed ? b.items.size() : b.triples.size(); }
  void Materialise(Block& b) const;
  // Whether the item now at `position` still carries its old position as its position number.
  bool NumbersItsPosition(const Block& b, const Item& item, std::size_t position) const;
  void AppendBlock(const Block& b, std::string& out) const;
  void AppendNumber(long number, std::string& out) const;
  void AppendNewTriple(const Item& item, std::string& out) const;
  // Where a block added before blocks_[at] (or at the end) goes in the text.
  std::size_t AnchorBefore(std::size_t at) const;
  int LineAt(std::size_t offset) const;
  std::string_view At(const Span& s) const { return std::string_view(text_).substr(s.begin, s.end - s.begin); }

  std::string text_;
  std::vector<Block> blocks_;  // in the order they are written
  std::size_t stop_ = 0;       // where the reader stops: past the last block, at what is no key
  std::vector<std::string> texts_;  // the values set
  // How a new triple is written, after the file's first one.
  std::string lineEnd_ = "\r\n";
  std::string newLead_ = "\r\n\t";
  std::string separator1_ = "\t";
  std::string middle_ = "1";
  std::string separator2_ = "\t";
};
