#include "dialogs/DemandTable.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <span>

#include "CDemandDlgLexer.hpp"
#include "CDemandDlgParser.hpp"
#include "dtainput/OdDemand.h"
#include "netfiles/FastLexerInput.h"
#include "netfiles/NumberText.h"
#include "netfiles/ReadProblemLog.h"
#include "netfiles/ReaderDriver.h"
#include "platform/AtomicSave.h"
#include "platform/CLocale.h"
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

// One cell line, "\t{origin destination demand}", the demand cut toward zero.
void AppendCell(std::string& text, const Pair& pair, double value) {
  text += "\t{";
  AppendInt(text, pair.first);
  text += ' ';
  AppendInt(text, pair.second);
  text += ' ';
  AppendInt(text, TruncatedForFile(FiniteForFile(value)));
  text += "}\n";
}

// The cells of one block for `pairs`. Pairs in ascending order are looked up by walking each
// row's entries alongside; others one by one.
void AppendCells(std::string& text, const CSparseMatrix& matrix, const std::vector<Pair>& pairs, bool ascending) {
  if (!ascending) {
    for (const Pair& pair : pairs) AppendCell(text, pair, matrix.GetEntry(pair.first, pair.second));
    return;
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
  if (lastMatrix_ == nullptr || !(lastStart_ == start)) {
    lastMatrix_ = &matrices_[start];
    lastStart_ = start;
  }
  return *lastMatrix_;
}

void CDemandTable::SetScaleFactor(const CSimTime& start, double factor) {
  // A block without cells is still a start time of the file.
  MatrixAt(start);
  scaleFactors_[start] = static_cast<float>(factor);
}

void CDemandTable::SetMatrixCell(const CSimTime& start, long origin, long destination, double value) {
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

CReadResult CDemandTable::Load(const std::string& path) {
  cellProblems_.clear();
  lastMatrix_ = nullptr;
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
  file.Write(
      "# time(seconds since midnight) vehicle_type_code scaling_factor\n"
      "# {\n"
      "# \torigin_node destination_node current_interval_demand\n"
      "# }\n");
  std::string text;
  for (const auto& [start, matrix] : matrices_) {
    const auto factor = scaleFactors_.find(start);
    const float scale = (factor != scaleFactors_.end() ? factor->second : 0.0f) * totalFactor;
    text.clear();
    AppendInt(text, SecondsOf(start));
    text += ' ';
    AppendInt(text, kind_);
    platform::AppendFormatC(text, " %.2f\n{\n", static_cast<double>(FiniteForFile(scale)));
    AppendCells(text, matrix, pairs, ascending);
    text += "}\n";
    file.Write(text);
  }
  return CommitSave(save);
}
