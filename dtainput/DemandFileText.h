#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {
class TextFileWriter;
}

// A demand file ("demand.dat", "truck_demand.dat": blocks of a start time in seconds since
// midnight, a vehicle type code and a scaling factor, each listing cells "{origin destination
// demand}"; the runs take cell n of every block as OD pair n) as the text it is. An edit changes
// the text of what it names (a cell's demand, a block's factor, pairs appended to every block, a
// block added or removed) and nothing else: comments, spacing, line ends, the digits of every
// other number, GBK text and whatever follows the last block stay as written.
//
// The text is scanned once, as the runs' reader reads it; only where each block and each cell's
// demand stands is kept (a few bytes per cell), and the text with the edits copies the spans
// between them.
class CDemandFileText {
 public:
  using Pair = std::pair<int, int>;  // (origin, destination) as the file gives them

  // Why a file cannot be edited: the line (0 when none) and the reason (GBK, without the file's
  // name).
  struct Problem {
    int line = 0;
    std::string text;
  };

  // Reads the file at `path`. A file that does not exist reads as one holding only the comment
  // lines every demand file begins with (Exists() false): a write creates it. False, with an empty
  // text, when the file cannot be read, or when the runs' reader would stop at an error before the
  // end of its blocks (their position then says nothing).
  bool Read(const std::string& path, Problem& problem);
  // The same for a file's text at hand.
  bool Scan(std::string text, Problem& problem);

  bool Exists() const { return exists_; }
  std::size_t GetBlockCount() const { return blocks_.size(); }
  long GetBlockSeconds(std::size_t block) const { return blocks_[block].seconds; }
  // The pairs of the first block, in order: the OD-pair index the runs build from demand.dat.
  const std::vector<Pair>& FirstBlockPairs() const { return firstPairs_; }
  // Whether every block lists exactly `pairs`, in this order; otherwise `problem` names the first
  // cell (or block end) that does not.
  bool ListsPairs(const std::vector<Pair>& pairs, Problem& problem) const;
  // The line of a byte of the text (line ends CR LF, CR and LF, as the readers count them).
  int LineAt(std::size_t offset) const;

  // ---- edits (block numbers as read; edits of a removed block are not written) ----
  // Appends one cell of demand 0 per pair to every block, after its last cell; the pairs that
  // every block lists grow by them (a block added afterwards lists them too).
  void AppendPairs(const std::vector<Pair>& pairs);
  // The demand of cell `position` of `block`, the appended cells counted after the block's own.
  void SetValue(std::size_t block, std::size_t position, int value);
  void SetFactor(std::size_t block, std::string text);
  void RemoveBlock(std::size_t block);
  // A block of `seconds` added where the start times order it (before the first block of a later
  // time, else after the last block), listing the first block's pairs and the appended ones with
  // `values`, one per pair in that order (0 for those past its end).
  void AddBlock(long seconds, int code, std::string factorText, std::vector<int> values);
  bool IsChanged() const { return changed_; }

  // The text with the edits.
  std::string Text() const;
  // The same into a file, without the whole text in memory a second time.
  void WriteTo(platform::TextFileWriter& file) const;

 private:
  struct Block {
    long seconds = 0;
    std::size_t timeBegin = 0;
    std::size_t factorBegin = 0;
    std::size_t factorEnd = 0;
    std::size_t open = 0;    // of its '{'
    std::size_t close = 0;   // of its '}'
    std::size_t firstCell = 0;  // into valueBegins_
    std::size_t cellCount = 0;
    // The first cell that does not list the first block's pair of its position (cellCount when
    // the block lists fewer, npos when it lists them all), and the pair it lists.
    std::size_t mismatch = static_cast<std::size_t>(-1);
    Pair mismatchPair;
  };
  struct Added {
    long seconds = 0;
    int code = 0;
    std::string factor;
    std::vector<int> values;
  };

  // The line end new lines take: that of the line at `from` (the first block's).
  void ResetLayout(std::size_t from);
  void ResetCellLayout();
  void NoteLayout(std::size_t cellOpen, std::size_t originBegin, std::size_t originEnd, std::size_t destinationBegin,
                  std::size_t destinationEnd, std::size_t valueBegin, std::size_t valueEnd, std::size_t cellClose);
  std::size_t ValueEnd(std::size_t begin) const;
  // Where a block added before block `at` (or after the last one, at == count) goes.
  std::size_t AnchorBefore(std::size_t at) const;
  // What a block takes out of the text when it is removed.
  std::pair<std::size_t, std::size_t> RemovedSpan(std::size_t block) const;
  void AppendCell(std::string& out, const Pair& pair, int value) const;
  void AppendAddedBlock(std::string& out, const Added& block, bool lineStart, bool beforeBlock) const;
  // The cells appended to `block`, after `copyTo` has copied the text up to where they go.
  void AppendAppendedCells(std::string& out, std::size_t block,
                           const std::function<void(std::size_t)>& copyTo) const;
  // The text with the edits, piece by piece.
  void Write(const std::function<void(std::string_view)>& sink) const;

  std::string text_;
  bool exists_ = false;
  std::vector<Block> blocks_;
  std::vector<std::uint32_t> valueBegins_;  // every cell's demand, block after block
  std::vector<Pair> firstPairs_;
  std::size_t stop_ = 0;  // where the reader stops: past the last block

  // How new text is laid out: as the file's first block and cell, else as the writers write.
  std::string lineEnd_;
  std::string headSep1_, headSep2_;
  // What the first block has between its factor and '{', before its first cell and before its
  // '}'; none: a line end (and a tab before a cell).
  std::optional<std::string> headGap_, cellLead_, closeLead_;
  std::string cellIndent_;
  std::string cellOpen_, cellSep1_, cellSep2_, cellClose_;
  bool layoutNoted_ = false;

  // The edits.
  bool changed_ = false;
  std::vector<Pair> appended_;
  std::map<std::size_t, int> values_;                            // by cell (valueBegins_ index)
  std::map<std::pair<std::size_t, std::size_t>, int> appendedValues_;  // (block, appended cell)
  std::map<std::size_t, std::string> factors_;
  std::vector<char> removed_;
  std::vector<Added> added_;
};

// A block factor as the demand files write it: "%.2f", or, when that would read back as another
// factor (1.125 as 1.13), the shortest text with a point that reads back as it.
std::string DemandFactorText(float factor);
