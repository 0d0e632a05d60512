#include "dialogs/DemandTable.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <istream>
#include <streambuf>

#include "CDemandDlgLexer.hpp"
#include "CDemandDlgParser.hpp"
#include "core/ParallelBlocks.h"
#include "dtainput/DemandFileText.h"
#include "dtainput/DemandLimits.h"
#include "netfiles/FastLexerInput.h"
#include "netfiles/ReadProblemLog.h"
#include "netfiles/ReaderDriver.h"
#include "platform/CLocale.h"
#include "platform/Path.h"
#include "platform/RegularFile.h"
#include "platform/WholeFile.h"
#include "platform/TextFile.h"

namespace {

void AppendInt(std::string& out, long value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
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
  const std::vector<std::size_t> starts = DemandFileParts(text, 0, kMinPartBytes);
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

  platform::RegularFileStream input(path);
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
