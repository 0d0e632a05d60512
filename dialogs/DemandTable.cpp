#include "dialogs/DemandTable.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <charconv>
#include <iterator>
#include <istream>
#include <span>
#include <streambuf>
#include <thread>

#include "CDemandDlgLexer.hpp"
#include "CDemandDlgParser.hpp"
#include "core/ParallelBlocks.h"
#include "dtainput/DemandBlock.h"
#include "dtainput/DemandLimits.h"
#include "dtainput/OdDemand.h"
#include "netfiles/FastLexerInput.h"
#include "netfiles/NumberText.h"
#include "netfiles/ReadProblemLog.h"
#include "netfiles/ReaderDriver.h"
#include "platform/AtomicSave.h"
#include "platform/CLocale.h"
#include "platform/Path.h"
#include "platform/WholeFile.h"
#include "platform/TextFile.h"

namespace {

using Pair = std::pair<int, int>;

void AppendInt(std::string& out, long value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// Whether the row's stored columns are exactly `columns`.
bool SameColumns(std::span<const CSparseMatrix::Entry> entries, const std::vector<int>& columns) {
  if (entries.size() != columns.size()) return false;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (entries[i].column != columns[i]) return false;
  }
  return true;
}

// Whether the whole part of `value` is written as itself.
bool Writable(double value) { return value > -2147483649.0 && value < 2147483648.0; }

// One cell line, "\t{origin destination demand}", the demand cut toward zero; put together in
// place and appended at once (a file has millions of them).
void AppendCell(std::string& text, const Pair& pair, double value) {
  char line[48];
  char* p = line;
  *p++ = '\t';
  *p++ = '{';
  // An int takes at most 11 characters; each number gets 12.
  p = std::to_chars(p, p + 12, pair.first).ptr;
  *p++ = ' ';
  p = std::to_chars(p, p + 12, pair.second).ptr;
  *p++ = ' ';
  p = std::to_chars(p, p + 12, TruncatedForFile(FiniteForFile(value))).ptr;
  *p++ = '}';
  *p++ = '\n';
  text.append(line, static_cast<std::size_t>(p - line));
}

// A block's factor in the files' "%.2f", or, when that would read back as another factor (1.125
// as 1.13), the shortest text that reads back as it: a factor nobody touched keeps its value.
void AppendFactor(std::string& text, float factor) {
  const std::size_t at = text.size();
  platform::AppendFormatC(text, "%.2f", static_cast<double>(factor));
  float back = 0.0f;
  const char* first = text.data() + at;
  const char* last = text.data() + text.size();
  if (std::from_chars(first, last, back).ptr == last && back == factor) return;
  text.resize(at);
  char shortest[32];
  const auto written = std::to_chars(shortest, shortest + sizeof shortest, factor, std::chars_format::fixed);
  text.append(shortest, static_cast<std::size_t>(written.ptr - shortest));
}

// The cells of one block for `pairs`. Pairs in ascending order are looked up by walking each
// row's entries alongside; others one by one. False when a value is not Writable.
bool AppendCells(std::string& text, const CSparseMatrix& matrix, const std::vector<Pair>& pairs, bool ascending) {
  // The values stored are the ones a pair can show (a pair not stored is 0).
  for (int r = 0; r < matrix.GetRowSlotCount(); ++r) {
    for (const CSparseMatrix::Entry& e : matrix.RowEntries(r))
      if (!Writable(e.value)) return false;
  }
  if (!ascending) {
    for (const Pair& pair : pairs) AppendCell(text, pair, matrix.GetEntry(pair.first, pair.second));
    return true;
  }
  int row = -1;
  std::span<const CSparseMatrix::Entry> entries;
  std::size_t k = 0;
  for (const Pair& pair : pairs) {
    if (pair.first != row) {
      row = pair.first;
      entries = matrix.RowEntries(row);
      k = 0;
    }
    while (k < entries.size() && entries[k].column < pair.second) ++k;
    const bool stored = k < entries.size() && entries[k].column == pair.second;
    AppendCell(text, pair, stored ? entries[k].value : 0.0);
  }
  return true;
}

// Bytes in memory as a stream.
class CMemoryStreamBuf final : public std::streambuf {
 public:
  CMemoryStreamBuf(const char* begin, std::size_t size) {
    char* b = const_cast<char*>(begin);  // read only: the get area is never written
    setg(b, b, b + size);
  }
};

// Below this much text per part a file is read in one piece.
constexpr std::size_t kMinPartBytes = std::size_t(1) << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Whether a block may start at the line that begins at `at`: its first character after blanks
// starts a number, and the line before holds a closing brace alone. The layout every writer of
// these files uses; a guess that a read of the part confirms or refutes.
bool BlockMayStartAt(std::string_view text, std::size_t at) {
  std::size_t p = at;
  while (p < text.size() && IsBlank(text[p])) ++p;
  if (p == text.size()) return false;
  const char c = text[p];
  if (!(c >= '0' && c <= '9') && c != '+' && c != '-') return false;
  if (at < 2 || text[at - 1] != '\n') return false;
  std::size_t q = at - 1;  // the line end of the line before
  while (q > 0 && IsBlank(text[q - 1])) --q;
  if (q == 0 || text[q - 1] != '}') return false;
  --q;
  while (q > 0 && IsBlank(text[q - 1])) --q;
  return q == 0 || text[q - 1] == '\n';
}

// Where the parts of a file begin: 0, then a line near each even share of the text where a block
// may start. Fewer parts where no such line is found.
std::vector<std::size_t> PartStarts(std::string_view text) {
  const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t parts = std::clamp<std::size_t>(text.size() / kMinPartBytes, 1, 4 * threads);
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 1; i < parts; ++i) {
    std::size_t at = text.find('\n', std::max(i * text.size() / parts, starts.back() + 1));
    while (at != std::string_view::npos && !BlockMayStartAt(text, at + 1)) at = text.find('\n', at + 1);
    if (at == std::string_view::npos) break;
    starts.push_back(at + 1);
  }
  return starts;
}

}  // namespace

CDemandTable::CDemandTable(int kind) : kind_(kind) {}

const char* CDemandTable::GetFileName() const {
  switch (kind_) {
    case 0:
      return "demand.dat";
    case 1:
      return "truck_demand.dat";
    default:
      return "";
  }
}

CSparseMatrix& CDemandTable::MatrixAt(const CSimTime& start) {
  if (lastMatrix_ != nullptr && lastStart_ == start) return *lastMatrix_;
  const auto [at, added] = matrices_.try_emplace(start);
  if (added && lastMatrix_ != nullptr) {
    // Blocks usually list the pairs of the block before: room for as many entries per row.
    const CSparseMatrix& previous = *lastMatrix_;
    for (int r = 0; r < previous.GetRowSlotCount(); ++r) {
      const std::size_t count = previous.RowEntries(r).size();
      if (count > 0) at->second.ReserveRow(r, count);
    }
  }
  lastMatrix_ = &at->second;
  lastStart_ = start;
  return *lastMatrix_;
}

void CDemandTable::SetScaleFactor(const CSimTime& start, double factor) {
  ThrowWhenCancelled();
  // A block without cells is still a start time of the file.
  MatrixAt(start);
  scaleFactors_[start] = static_cast<float>(factor);
  readFactor_ = factor;
}

double CDemandTable::MaxCellValue(double scale) {
  return scale > 1.0 ? std::floor(kMaxVehiclesPerOdCell / scale) : kMaxVehiclesPerOdCell;
}

void CDemandTable::ReadMatrixCell(const CSimTime& start, const CDemandDlgCell& cell) {
  if (cell.origin < 0 || cell.origin > kMaxZoneId || cell.destination < 0 || cell.destination > kMaxZoneId) {
    MatrixAt(start);
    std::string message = "origin or destination outside 0 to 99999: ";
    message.append(cell.originText).append(" ").append(cell.destinationText);
    cellProblems_.push_back({std::string(), cell.line, 0, std::move(message)});
    return;
  }
  // The usual demand passes on one comparison pair; the rest are looked into.
  const double scaled = cell.value * readFactor_;
  if (!(cell.value >= 0.0 && cell.value <= kMaxVehiclesPerOdCell && scaled >= 0.0 &&
        scaled <= kMaxVehiclesPerOdCell)) {
    std::string problem = OdCellValueProblem(cell.value);
    if (problem.empty()) problem = "scaled by the block's factor " + platform::FormatC("%g", readFactor_) + " " +
                                   OdCellValueProblem(scaled);
    MatrixAt(start);
    std::string message = "OD cell ";
    message.append(cell.originText).append(" -> ").append(cell.destinationText).append(": ");
    message.append(cell.valueText).append(" vehicles ").append(problem).append(": not read");
    cellProblems_.push_back({std::string(), cell.line, 0, std::move(message)});
    return;
  }
  SetMatrixCell(start, cell.origin, cell.destination, cell.value);
}

void CDemandTable::SetMatrixCell(const CSimTime& start, long origin, long destination, double value) {
  // A block may hold millions of cells: a cancel is looked at every so many.
  if (++cellsSinceCheck_ == 65536) {
    cellsSinceCheck_ = 0;
    ThrowWhenCancelled();
  }
  CSparseMatrix& matrix = MatrixAt(start);
  if (origin < 0 || origin > kMaxZoneId || destination < 0 || destination > kMaxZoneId) {
    std::string message = "origin or destination outside 0 to 99999: ";
    AppendInt(message, origin);
    message += ' ';
    AppendInt(message, destination);
    cellProblems_.push_back({std::string(), 0, 0, std::move(message)});
    return;
  }
  matrix.Set(static_cast<int>(origin), static_cast<int>(destination), value);
}

bool CDemandTable::LoadInParts(const std::string& path) {
  platform::WholeFile file;
  if (!file.Read(path)) return false;
  const std::string_view text = file.Bytes();
  const std::vector<std::size_t> starts = PartStarts(text);
  if (starts.size() < 2) return false;

  // Each part into a table of its own, on all cores; a part counts only when it was read to its
  // end without a problem.
  std::vector<CDemandTable> parts(starts.size(), CDemandTable(kind_, day_));
  for (CDemandTable& part : parts) part.SetCancelFlag(cancel_);
  std::vector<char> whole(starts.size(), 0);
  parallel_blocks::ForEachBlock(starts.size(), 1, text.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      const std::size_t from = starts[k];
      const std::size_t to = k + 1 < starts.size() ? starts[k + 1] : text.size();
      CMemoryStreamBuf bytes(text.data() + from, to - from);
      std::istream in(&bytes);
      try {
        CStreamInputBuffer buffer(in);
        CFastLexer<CDemandDlgLexer> lexer(buffer);
        CDemandDlgParser parser(lexer);
        parser.SetQuiet(true);
        parser.SetTarget(&parts[k], day_);
        parser.ParseDemandFile();
        whole[k] = parser.LA(1) == antlr::Token::EOF_TYPE && parts[k].cellProblems_.empty();
      } catch (...) {
        // A grammar or lexical error, or a cancel: the whole file is read again, and the error
        // told.
        whole[k] = 0;
      }
    }
  });
  ThrowWhenCancelled();
  if (std::find(whole.begin(), whole.end(), 0) != whole.end()) return false;

  // In file order, as one read would have stored them: a later block of the same start time adds
  // to its matrix and replaces its factor.
  lastMatrix_ = nullptr;
  for (CDemandTable& part : parts) {
    while (!part.matrices_.empty()) {
      auto node = part.matrices_.extract(part.matrices_.begin());
      const auto at = matrices_.find(node.key());
      if (at == matrices_.end()) {
        matrices_.insert(std::move(node));
        continue;
      }
      const CSparseMatrix& added = node.mapped();
      for (int r = 0; r < added.GetRowSlotCount(); ++r) {
        for (const CSparseMatrix::Entry& e : added.RowEntries(r)) at->second.Set(r, e.column, e.value);
      }
    }
    for (const auto& [start, factor] : part.scaleFactors_) scaleFactors_[start] = factor;
  }
  loadParts_ = static_cast<int>(parts.size());
  return true;
}

CReadResult CDemandTable::Load(const std::string& path) {
  cellProblems_.clear();
  lastMatrix_ = nullptr;
  // A large file is read in parts on all cores; whenever that meets anything but a clean read,
  // the file is read again in one piece, which tells what it met where.
  loadParts_ = 1;
  cellsSinceCheck_ = 0;
  if (LoadInParts(path)) {
    loadState_ = LoadState::Loaded;
    CReadResult result;
    result.opened = true;
    return result;
  }
  CReadResult result = RunGrammarReader(
      path,
      [&](std::istream& input, std::vector<CReadProblem>& problems) {
        CStreamInputBuffer buffer(input);
        CFastLexer<CDemandDlgLexer> lexer(buffer);
        lexer.setFilename(path);
        CDemandDlgParser parser(lexer);
        parser.setFilename(path);
        parser.SetProblemSink(&problems);
        parser.SetTarget(this, day_);
        parser.ParseDemandFile();
      },
      MissingFile::Report);
  lastMatrix_ = nullptr;

  if (!result.opened) {
    // No file: an empty table, which a save may write. A file that is there but cannot be read
    // must not be replaced by what the table holds.
    const bool missing = !platform::FileExists(path);
    if (!missing) LogReadProblem(result.problems, {path, 0, 0, result.problems.front().message});
    loadState_ = missing ? LoadState::Loaded : LoadState::Failed;
    return result;
  }
  for (CReadProblem& problem : cellProblems_) {
    problem.file = path;
    LogReadProblem(result.problems, std::move(problem));
    if (result.status == ReadStatus::Whole) result.status = ReadStatus::Recovered;
  }
  cellProblems_.clear();
  loadState_ = result.IsWhole() ? LoadState::Loaded : LoadState::Failed;
  return result;
}

int CDemandTable::ReadFirstBlock(const std::string& path, std::size_t maxCells) {
  // The reader's calls up to the second block, or past the cells allowed.
  class FirstBlock final : public IDemandDlgTarget {
   public:
    FirstBlock(CDemandTable& table, std::size_t maxCells) : table_(table), maxCells_(maxCells) {}
    struct Enough {};
    void SetScaleFactor(const CSimTime& start, double factor) override {
      if (++blocks_ > 1) throw Enough{};
      table_.SetScaleFactor(start, factor);
    }
    void SetMatrixCell(const CSimTime& start, long origin, long destination, double value) override {
      Count();
      table_.SetMatrixCell(start, origin, destination, value);
    }
    void ReadMatrixCell(const CSimTime& start, const CDemandDlgCell& cell) override {
      Count();
      table_.ReadMatrixCell(start, cell);
    }
    void Count() {
      if (++cells_ > maxCells_) {
        tooLarge_ = true;
        throw Enough{};
      }
    }
    bool tooLarge_ = false;

   private:
    CDemandTable& table_;
    std::size_t maxCells_;
    int blocks_ = 0;
    std::size_t cells_ = 0;
  };

  std::ifstream input(platform::ToLocalPath(path), std::ios::in | std::ios::binary);
  if (!input.is_open()) return 0;
  FirstBlock target(*this, maxCells);
  try {
    CStreamInputBuffer buffer(input);
    CFastLexer<CDemandDlgLexer> lexer(buffer);
    CDemandDlgParser parser(lexer);
    parser.SetQuiet(true);
    parser.SetTarget(&target, day_);
    parser.ParseDemandFile();
  } catch (...) {
    // The second block, an error or a cancel: what was read of the first block stays.
  }
  lastMatrix_ = nullptr;
  cellProblems_.clear();
  if (target.tooLarge_) {
    matrices_.clear();
    scaleFactors_.clear();
  }
  return static_cast<int>(matrices_.size());
}

std::vector<Pair> CDemandTable::StoredPairs() const {
  int rows = 0;
  for (const auto& entry : matrices_) rows = std::max(rows, entry.second.GetRowSlotCount());
  std::vector<Pair> pairs;
  std::vector<int> columns;
  std::vector<int> merged;
  for (int r = 0; r < rows; ++r) {
    columns.clear();
    bool first = true;
    for (const auto& entry : matrices_) {
      const std::span<const CSparseMatrix::Entry> entries = entry.second.RowEntries(r);
      if (entries.empty() || SameColumns(entries, columns)) continue;
      if (first) {
        for (const CSparseMatrix::Entry& e : entries) columns.push_back(e.column);
        first = false;
        continue;
      }
      // Blocks usually list the same pairs; only a row that differs is merged.
      merged.clear();
      auto a = columns.begin();
      auto b = entries.begin();
      while (a != columns.end() || b != entries.end()) {
        if (b == entries.end() || (a != columns.end() && *a < b->column)) {
          merged.push_back(*a++);
        } else if (a == columns.end() || b->column < *a) {
          merged.push_back((b++)->column);
        } else {
          merged.push_back(*a++);
          ++b;
        }
      }
      columns.swap(merged);
    }
    for (int c : columns) pairs.emplace_back(r, c);
  }
  return pairs;
}

CWriteResult CDemandTable::Save(const std::string& path, float totalFactor, COdDemand* store) const {
  std::vector<Pair> pairs;
  if (kind_ == 0) {
    pairs = StoredPairs();
    if (store != nullptr) {
      store->ClearOdPairs();
      for (std::size_t i = 0; i < pairs.size(); ++i) {
        store->AddOdPair(pairs[i].first, pairs[i].second, static_cast<unsigned>(i));
      }
    }
  } else if (store != nullptr && !store->GetIndexToPair().empty()) {
    // The positional readers take pair n of every block as OD pair n: the index's pairs first,
    // in its order; then what the table stores beyond them, so that nothing typed is lost.
    for (const auto& entry : store->GetIndexToPair()) pairs.push_back(entry.second);
    std::vector<Pair> indexed = pairs;
    std::sort(indexed.begin(), indexed.end());
    for (const Pair& pair : StoredPairs()) {
      if (!std::binary_search(indexed.begin(), indexed.end(), pair)) pairs.push_back(pair);
    }
  } else {
    pairs = StoredPairs();
  }
  const bool ascending = std::is_sorted(pairs.begin(), pairs.end());

  platform::AtomicSave save;
  platform::TextFileWriter& file = save.Open(path);
  file.Write(kDemandFileHeader);
  // Blocks are put together a batch at a time on all cores, and written in order.
  std::vector<std::map<CSimTime, CSparseMatrix>::const_iterator> blocks;
  for (auto at = matrices_.begin(); at != matrices_.end(); ++at) blocks.push_back(at);
  const std::size_t batch = 2 * std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::string> texts(std::min(batch, blocks.size()));
  std::vector<char> written(texts.size(), 1);
  for (std::size_t first = 0; first < blocks.size(); first += batch) {
    const std::size_t count = std::min(batch, blocks.size() - first);
    parallel_blocks::ForEachBlock(count, 1, count * pairs.size(), [&](std::size_t begin, std::size_t end) {
      for (std::size_t k = begin; k < end; ++k) {
        const auto& [start, matrix] = *blocks[first + k];
        const auto factor = scaleFactors_.find(start);
        const float scale = (factor != scaleFactors_.end() ? factor->second : 0.0f) * totalFactor;
        std::string& text = texts[k];
        text.clear();
        AppendInt(text, SecondsOf(start));
        text += ' ';
        AppendInt(text, kind_);
        text += ' ';
        AppendFactor(text, FiniteForFile(scale));
        text += "\n{\n";
        written[k] = AppendCells(text, matrix, pairs, ascending);
        text += "}\n";
      }
    });
    for (std::size_t k = 0; k < count; ++k) {
      if (!written[k]) {
        // A value written as another one would change the demand without a word.
        save.MarkFailed(path, "the block at " + std::to_string(SecondsOf(blocks[first + k]->first)) +
                                  " s holds an OD value the file cannot hold as it is: nothing is written");
        return CommitSave(save);
      }
      file.Write(texts[k]);
    }
  }
  return CommitSave(save);
}
