#include "netfiles/GradeLengthPceFile.h"

#include <locale>
#include <sstream>
#include <utility>

#include "netfiles/NumberText.h"
#include "netfiles/ReadProblemLog.h"
#include "network/OdDemandAccess.h"
#include "platform/AtomicSave.h"
#include "platform/CLocale.h"
#include "platform/Path.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"

using platform::AppendFormatC;

namespace {

// Reads one number as the formatted stream extraction reads it; false when there is none.
template <class T>
bool ReadNumber(std::istream& in, T& value) {
  in >> value;
  return !in.fail();
}

// Appends one right-aligned field. A number longer than its field is written whole; should it then
// touch the number before it on the line, a blank goes between them, or the two would read back
// as one number (with every later number of the file one place off).
template <class T>
void AppendField(std::string& text, const char* format, T value) {
  const std::size_t start = text.size();
  AppendFormatC(text, format, value);
  if (start > 0 && text[start - 1] != ' ' && text[start - 1] != '\n' && text.size() > start && text[start] != ' ') {
    text.insert(start, 1, ' ');
  }
}

}  // namespace

std::string GradeLengthPceFilePath(const CTrafficNetwork& network) {
  if (network.GetOdDemand() == nullptr) return {};
  return platform::JoinPath(network.GetOdDemand()->InputDirectory(), "GradeLengthPCE.dat");
}

std::string FormatGradeLengthPce(const std::vector<int>& keys, const CGradeLengthPceTable& table) {
  std::string text;
  const int rows = table.empty() ? 0 : static_cast<int>(table.begin()->second.size());
  AppendField(text, "%4d", static_cast<int>(table.size()));
  AppendField(text, "%4d", rows);
  AppendField(text, "%4d", static_cast<int>(keys.size()));
  text += '\n';
  for (int key : keys) AppendField(text, "%4d", key);
  text += '\n';
  for (const auto& [grade, gradeRows] : table) {
    AppendField(text, "%4d", grade);
    text += '\n';
    for (const CPceTableRow& row : gradeRows) {
      // Six significant digits, as the stream's default notation writes a double.
      AppendField(text, "%9g", FiniteForFile(row.lengthKey));
      text += "   ";
      for (double v : row.values) AppendField(text, "%5g", FiniteForFile(v));
      text += '\n';
    }
  }
  return text;
}

bool ParseGradeLengthPce(const std::string& text, std::vector<int>& keys, CGradeLengthPceTable& table,
                         std::string& error) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  int grades = 0;
  int rows = 0;
  int columns = 0;
  if (!ReadNumber(in, grades) || !ReadNumber(in, rows) || !ReadNumber(in, columns)) {
    error = "the counts of grades, rows and columns are missing or not numbers";
    return false;
  }
  if (grades < 0 || rows < 0 || columns < 0) {
    error = "a count of grades, rows or columns is negative";
    return false;
  }
  std::vector<int> newKeys;
  for (int c = 0; c < columns; ++c) {
    int key = 0;
    if (!ReadNumber(in, key)) {
      error = "column key " + std::to_string(c + 1) + " of " + std::to_string(columns) + " is missing or not a number";
      return false;
    }
    newKeys.push_back(key);
  }
  CGradeLengthPceTable newTable;
  for (int g = 0; g < grades; ++g) {
    int grade = 0;
    if (!ReadNumber(in, grade)) {
      error = "grade " + std::to_string(g + 1) + " of " + std::to_string(grades) + " is missing or not a number";
      return false;
    }
    std::vector<CPceTableRow> gradeRows;
    for (int r = 0; r < rows; ++r) {
      CPceTableRow row;
      bool ok = ReadNumber(in, row.lengthKey);
      for (int c = 0; ok && c < columns; ++c) {
        double value = 0.0;
        ok = ReadNumber(in, value);
        row.values.push_back(value);
      }
      if (!ok) {
        error = "row " + std::to_string(r + 1) + " of grade " + std::to_string(grade) +
                " is cut short or holds something that is not a number";
        return false;
      }
      gradeRows.push_back(std::move(row));
    }
    newTable.emplace(grade, std::move(gradeRows));  // a repeated grade keeps its first rows
  }
  std::string rest;
  if (in >> rest) {
    error = "text follows the last grade (\"" + rest + "\"): the counts do not match the table";
    return false;
  }
  keys = std::move(newKeys);
  table = std::move(newTable);
  return true;
}

std::string GradeLengthPceBytes(const CTrafficNetwork& network) {
  return platform::TextModeBytes(FormatGradeLengthPce(network.GetPceColumnKeys(), network.GetGradeLengthPceTable()));
}

CWriteResult WriteGradeLengthPce(const CTrafficNetwork& network) {
  const std::string path = GradeLengthPceFilePath(network);
  if (path.empty()) return {};
  platform::AtomicSave save;
  save.Open(path).Write(FormatGradeLengthPce(network.GetPceColumnKeys(), network.GetGradeLengthPceTable()));
  return CommitSave(save);
}

CReadResult ReadGradeLengthPce(CTrafficNetwork& network) {
  CReadResult result;
  const std::string path = GradeLengthPceFilePath(network);
  if (path.empty()) return result;
  std::string text;
  result.opened = platform::ReadWholeFile(path, text);
  if (!result.opened) return result;
  std::string error;
  std::vector<int> keys = network.GetPceColumnKeys();
  CGradeLengthPceTable table = network.GetGradeLengthPceTable();
  if (!ParseGradeLengthPce(text, keys, table, error)) {
    result.status = ReadStatus::Stopped;
    LogReadProblem(result.problems,
                   {path, 0, 0, error + "; the PCE table is left as it was", CReadProblem::Kind::kContent,
                    platform::Utf8ToGbk("坡度/坡长PCE系数表的格式有误, 路网的PCE系数表保持不变")});
  } else {
    network.SetGradeLengthPceTable(std::move(keys), std::move(table));
  }
  return result;
}
