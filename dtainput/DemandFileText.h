#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dtainput/IdNames.h"

class CSpanEdit;

namespace platform {
class TextFileWriter;
class WholeFile;
}

// A demand file ("demand.dat", "truck_demand.dat": blocks of a start time in seconds since
// midnight, a vehicle type code and a scaling factor, each listing cells "{origin destination
// demand}"; the runs take cell n of every block as OD pair n) as the text it is. An edit changes
// the text of what it names (a cell's demand, a block's factor, pairs appended to every block, a
// block added or removed, the zone ids a save renames) and nothing else: comments, spacing, line ends, the digits of every
// other number, GBK text and whatever follows the last block stay as written.
//
// The text is scanned once, as the runs' reader reads it, keeping where each block stands and the
// first block's pairs; the cells of a block an edit touches are found again when it is written,
// and the edits are written as replacements of spans of the text (CSpanEdit).
class CDemandFileText {
 public:
  using Pair = std::pair<int, int>;  // (origin, destination) as the file gives them

  CDemandFileText();
  ~CDemandFileText();
  CDemandFileText(CDemandFileText&&) noexcept;
  CDemandFileText& operator=(CDemandFileText&&) noexcept;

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
  // cell (or block end) that does not. Blocks `passOver` names (an edit removes or replaces them)
  // are not looked at, but for the first block's pairs. `shorterTaken`: a block that lists only the
  // first pairs of the first block's (and the first block only the first of `pairs`), in order,
  // passes: each of its cells is still read as its own pair.
  bool ListsPairs(const std::vector<Pair>& pairs, Problem& problem,
                  const std::function<bool(std::size_t block)>& passOver = {}, bool shorterTaken = false) const;
  // How many parts the scan read at once: 1 when it read the text in one piece.
  int GetScanPartCount() const { return scanParts_; }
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

  // The zones the cells of every block name (origins and destinations), each once, ascending.
  std::vector<int> NamedIds() const;
  // Every origin and destination `renaming` changes is written as the id it becomes (a save that
  // numbers the zones anew); nothing else of a cell changes.
  void RenameIds(CIdRenaming renaming);

  // The text with the edits.
  std::string Text() const;
  // The same into a file, without the whole text in memory a second time.
  void WriteTo(platform::TextFileWriter& file) const;

  // Where a block stands in the text, as the scan finds it.
  struct BlockText {
    long seconds = 0;
    std::size_t timeBegin = 0;
    std::size_t timeEnd = 0;
    std::size_t codeBegin = 0;
    std::size_t codeEnd = 0;
    std::size_t factorBegin = 0;
    std::size_t factorEnd = 0;
    std::size_t open = 0;         // of its '{'
    std::size_t close = 0;        // of its '}'
    std::size_t lastCellEnd = 0;  // after its last cell's '}' (after its '{' without cells)
    std::size_t cellCount = 0;
    // The first cell that does not list the first block's pair of its position (cellCount when
    // the block lists fewer, npos when it lists them all), the pair it lists and where its demand
    // stands.
    std::size_t mismatch = static_cast<std::size_t>(-1);
    Pair mismatchPair;
    std::size_t mismatchAt = 0;
  };

 private:
  struct Added {
    long seconds = 0;
    int code = 0;
    std::string factor;
    std::vector<int> values;
  };

  // The line end new lines take: that of the line at `from` (the first block's).
  void ResetLayout(std::size_t from);
  void ResetCellLayout();
  bool ScanText(Problem& problem);
  // Where the demands of the block's cells at `positions` (ascending, below its cell count) stand.
  std::vector<std::pair<std::size_t, std::size_t>> ValueSpans(std::size_t block,
                                                              const std::vector<std::size_t>& positions) const;
  // New text laid out as the first block's head and the file's first cell.
  void NoteLayout();
  // The blocks from `from` on, read in parts at once; false (nothing kept) when a part meets an
  // error or does not start where the part before it ended. `stop`: where the reader goes on.
  bool ScanInParts(std::size_t from, std::size_t& stop);
  // Where a block added before block `at` (or after the last one, at == count) goes.
  std::size_t AnchorBefore(std::size_t at) const;
  // What a block takes out of the text when it is removed.
  std::pair<std::size_t, std::size_t> RemovedSpan(std::size_t block) const;
  void AppendCell(std::string& out, const Pair& pair, int value) const;
  void AppendAddedBlock(std::string& out, const Added& block, bool lineStart, bool beforeBlock) const;
  // The cells appended to `block`, inserted where they go (`scratch` is the caller's).
  void AppendAppendedCells(std::size_t block, std::string& scratch, CSpanEdit& edit) const;
  // The cells of `block` an edit changes: the demands at `positions` (ascending) set to `numbers`,
  // the ids the renaming changes renamed (`scratch` is the caller's).
  void EditCells(std::size_t block, const std::vector<std::size_t>& positions, const std::vector<int>& numbers,
                 std::string& scratch, CSpanEdit& edit) const;
  // The text's replacements that make the edits, in the order of the text; `flush`, when given, is
  // told after each block where the replacements so far end (CSpanEdit::FlushTo).
  void Edit(CSpanEdit& edit, const std::function<void(std::size_t upTo)>& flush) const;

  // The text: a file's bytes as read, or a text given.
  std::unique_ptr<platform::WholeFile> file_;
  std::unique_ptr<std::string> own_;
  std::string_view text_;
  bool exists_ = false;
  std::vector<BlockText> blocks_;
  std::vector<Pair> firstPairs_;
  std::size_t stop_ = 0;  // where the reader stops: past the last block
  int scanParts_ = 1;

  // How new text is laid out: as the file's first block and cell, else as the writers write.
  std::string lineEnd_;
  std::string headSep1_, headSep2_;
  // What the first block has between its factor and '{', before its first cell and before its
  // '}'; none: a line end (and a tab before a cell).
  std::optional<std::string> headGap_, cellLead_, closeLead_;
  std::string cellIndent_;
  std::string cellOpen_, cellSep1_, cellSep2_, cellClose_;

  // The edits.
  bool changed_ = false;
  std::vector<Pair> appended_;
  std::map<std::pair<std::size_t, std::size_t>, int> values_;         // (block, position)
  std::map<std::pair<std::size_t, std::size_t>, int> appendedValues_;  // (block, appended cell)
  std::map<std::size_t, std::string> factors_;
  std::vector<char> removed_;
  std::vector<Added> added_;
  CIdRenaming renaming_;
};

// Where the parts of a demand file that may be read at once begin: `from`, then a line near each
// even share of the rest where a block may start (after a line holding a '}' alone), parts of at
// least `minPartBytes`. Fewer parts where no such line is found.
std::vector<std::size_t> DemandFileParts(std::string_view text, std::size_t from, std::size_t minPartBytes);

// A block factor as the demand files write it: "%.2f", or, when that would read back as another
// factor (1.125 as 1.13), the shortest text with a point that reads back as it.
std::string DemandFactorText(float factor);
