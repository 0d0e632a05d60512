#include "netfiles/GradeLengthPceFile.h"

#include <charconv>
#include <climits>
#include <iterator>
#include <istream>
#include <locale>
#include <streambuf>
#include <string_view>
#include <utility>

#include "core/SpanEdit.h"
#include "core/TextTokens.h"
#include "netfiles/NumberText.h"
#include "netfiles/ReadProblemLog.h"
#include "network/OdDemandAccess.h"
#include "platform/CLocale.h"
#include "platform/Path.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"

using platform::AppendFormatC;

namespace {

// White space as the formatted stream extraction skips it (the "C" locale's).
bool IsStreamSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool OnlyOf(std::string_view token, std::string_view characters) {
  return !token.empty() && token.find_first_not_of(characters) == std::string_view::npos;
}

// A token that the formatted stream extraction reads whole as the number ReadFiniteNumber gives
// (strtod's decimal forms, which the extraction hands to strtod in the "C" locale): a whole number
// for an int, digits with a point and an exponent for a double.
bool ReadWholeToken(std::string_view token, int& value) {
  double number = 0.0;
  if (!OnlyOf(token, "+-0123456789") || !ReadFiniteNumber(token, number) || number < INT_MIN || number > INT_MAX)
    return false;
  value = static_cast<int>(number);
  return true;
}
bool ReadWholeToken(std::string_view token, double& value) {
  return OnlyOf(token, "+-.0123456789eE") && ReadFiniteNumber(token, value);
}

// The stream's view of a text from a byte on, without a copy of it.
class CTextViewBuffer final : public std::streambuf {
 public:
  CTextViewBuffer(const char* begin, const char* end) {
    char* const b = const_cast<char*>(begin);  // only read
    setg(b, b, const_cast<char*>(end));
  }
  std::size_t Consumed() const { return static_cast<std::size_t>(gptr() - eback()); }
};

// The file's numbers one after the other, read as the formatted stream extraction reads them
// (which the file has always been read with): a token that reads whole as one number is that
// number; any other is left to the extraction, which reads what it can of it ("12.5" for an int
// gives 12, and ".5" is the next number) or fails.
class CNumberCursor {
 public:
  explicit CNumberCursor(std::string_view text) : text_(text) {}

  template <class T>
  bool Read(T& value) {
    const std::size_t begin = SkipSpace();
    std::size_t end = begin;
    while (end < text_.size() && !IsStreamSpace(text_[end])) ++end;
    if (ReadWholeToken(text_.substr(begin, end - begin), value)) {
      pos_ = end;
      return true;
    }
    CTextViewBuffer buffer(text_.data() + pos_, text_.data() + text_.size());
    std::istream in(&buffer);
    in.imbue(std::locale::classic());
    in >> value;
    if (in.fail()) return false;
    pos_ += buffer.Consumed();
    return true;
  }

  // The next word, if anything but white space is left.
  bool Rest(std::string& word) {
    const std::size_t begin = SkipSpace();
    std::size_t end = begin;
    while (end < text_.size() && !IsStreamSpace(text_[end])) ++end;
    word.assign(text_.substr(begin, end - begin));
    return end > begin;
  }

 private:
  std::size_t SkipSpace() const {
    std::size_t at = pos_;
    while (at < text_.size() && IsStreamSpace(text_[at])) ++at;
    return at;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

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
  CNumberCursor in(text);
  int grades = 0;
  int rows = 0;
  int columns = 0;
  if (!in.Read(grades) || !in.Read(rows) || !in.Read(columns)) {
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
    if (!in.Read(key)) {
      error = "column key " + std::to_string(c + 1) + " of " + std::to_string(columns) + " is missing or not a number";
      return false;
    }
    newKeys.push_back(key);
  }
  CGradeLengthPceTable newTable;
  for (int g = 0; g < grades; ++g) {
    int grade = 0;
    if (!in.Read(grade)) {
      error = "grade " + std::to_string(g + 1) + " of " + std::to_string(grades) + " is missing or not a number";
      return false;
    }
    std::vector<CPceTableRow> gradeRows;
    for (int r = 0; r < rows; ++r) {
      CPceTableRow row;
      bool ok = in.Read(row.lengthKey);
      for (int c = 0; ok && c < columns; ++c) {
        double value = 0.0;
        ok = in.Read(value);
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
  if (in.Rest(rest)) {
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

// ---- the table's edits in the file's text ---------------------------------------------------

namespace {

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

// Two values of the table alike as the file holds them.
bool Same(double a, double b) { return FiniteForFile(a) == FiniteForFile(b); }

// A value as the file writes it: "%g" (the fields' "%5g" and "%9g" without their padding) when
// that reads back as the value, else the fewest digits that do.
std::string ValueText(double value) {
  value = FiniteForFile(value);
  const std::string usual = platform::FormatC("%g", value);
  double back = 0.0;
  if (ReadFiniteNumber(usual, back) && back == value) return usual;
  char shortest[64];
  const std::to_chars_result written = std::to_chars(shortest, shortest + sizeof shortest, value);
  return std::string(shortest, written.ptr);
}

// The file's numbers where they stand, as the reader takes them one after the other.
struct PceToken {
  std::size_t begin = 0;
  std::size_t end = 0;
};

}  // namespace

bool SamePceTableShape(const std::vector<int>& keysA, const CGradeLengthPceTable& a, const std::vector<int>& keysB,
                       const CGradeLengthPceTable& b) {
  if (keysA.size() != keysB.size() || a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (i->first != j->first || i->second.size() != j->second.size()) return false;
    for (std::size_t r = 0; r < i->second.size(); ++r)
      if (i->second[r].values.size() != j->second[r].values.size()) return false;
  }
  return true;
}

bool EditGradeLengthPceText(const std::string& text, const std::vector<int>& keysBefore,
                            const CGradeLengthPceTable& before, const std::vector<int>& keysAfter,
                            const CGradeLengthPceTable& after, std::string& edited, std::string& problem) {
  if (!SamePceTableShape(keysBefore, before, keysAfter, after)) {
    problem = Gbk("PCE系数表增删了坡度、坡长行或列, 文件无法逐个改写其中的数值");
    return false;
  }
  // What the edit changed, and its new text; where it stands in the file is found below.
  struct Change {
    int grade = 0;           // of a row's value; unused for a column key
    bool key = false;        // a column key
    std::size_t row = 0;
    std::size_t column = 0;  // the column of a value or key; npos: the row's length
    std::string text;
  };
  constexpr std::size_t kLength = static_cast<std::size_t>(-1);
  std::vector<Change> changes;
  for (std::size_t c = 0; c < keysBefore.size(); ++c)
    if (keysBefore[c] != keysAfter[c]) changes.push_back({0, true, 0, c, std::to_string(keysAfter[c])});
  for (auto i = before.begin(), j = after.begin(); i != before.end(); ++i, ++j) {
    for (std::size_t r = 0; r < i->second.size(); ++r) {
      const CPceTableRow& was = i->second[r];
      const CPceTableRow& now = j->second[r];
      if (!Same(was.lengthKey, now.lengthKey)) changes.push_back({i->first, false, r, kLength, ValueText(now.lengthKey)});
      for (std::size_t c = 0; c < was.values.size(); ++c)
        if (!Same(was.values[c], now.values[c])) changes.push_back({i->first, false, r, c, ValueText(now.values[c])});
    }
  }
  edited = text;
  if (changes.empty()) return true;

  std::vector<PceToken> tokens;
  for (std::size_t i = 0; i < text.size();) {
    while (i < text.size() && IsStreamSpace(text[i])) ++i;
    const std::size_t begin = i;
    while (i < text.size() && !IsStreamSpace(text[i])) ++i;
    if (i > begin) tokens.push_back({begin, i});
  }
  const auto tokenText = [&](std::size_t t) {
    return std::string_view(text).substr(tokens[t].begin, tokens[t].end - tokens[t].begin);
  };
  // Lines end in CR LF, LF or CR.
  const auto lineOf = [&](std::size_t t) {
    const std::size_t at = t < tokens.size() ? tokens[t].begin : text.size();
    int line = 1;
    for (std::size_t i = 0; i < at; ++i)
      if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++line;
    return line;
  };
  const auto atLine = [&](std::size_t t, const std::string& what) {
    problem = Gbk("第 ") + std::to_string(lineOf(t)) + Gbk(" 行: ") + what;
    return false;
  };
  // The counts as the table before the edit has them, or nothing can be found in the file.
  const std::size_t grades = before.size();
  const std::size_t rows = before.empty() ? 0 : before.begin()->second.size();
  const std::size_t columns = keysBefore.size();
  const std::size_t counts[3] = {grades, rows, columns};
  for (std::size_t t = 0; t < 3; ++t) {
    int count = 0;
    if (t >= tokens.size() || !ReadWholeToken(tokenText(t), count) || count < 0 ||
        static_cast<std::size_t>(count) != counts[t])
      return atLine(t, Gbk("文件中的坡度数、每坡度的坡长行数和列数不是 ") + std::to_string(grades) + " " +
                           std::to_string(rows) + " " + std::to_string(columns) +
                           Gbk(" (改动前的PCE系数表), 改动的数值在文件中无法定位"));
  }
  // The tokens up to this one read whole, each as the number the reader takes there: where a token
  // does not, the reader takes the numbers after it otherwise.
  const std::size_t gradeSize = 1 + rows * (1 + columns);
  const auto isWhole = [&](std::size_t t) {
    if (t >= tokens.size()) return false;
    const bool integer = t < 3 + columns || (t - 3 - columns) % gradeSize == 0;
    int whole = 0;
    double real = 0.0;
    return integer ? ReadWholeToken(tokenText(t), whole) : ReadWholeToken(tokenText(t), real);
  };
  std::size_t wholeUpTo = 3;  // the tokens before it read whole
  const auto locate = [&](std::size_t t) {
    while (wholeUpTo <= t && isWhole(wholeUpTo)) ++wholeUpTo;
    if (wholeUpTo > t) return true;
    if (wholeUpTo >= tokens.size())
      return atLine(tokens.size(), Gbk("文件在改动的数值之前结束, 改动的数值在文件中无法定位"));
    return atLine(wholeUpTo, Gbk("“") + std::string(tokenText(wholeUpTo)) +
                                 Gbk("”不是一个数, 其后的数值在文件中无法定位"));
  };
  CSpanEdit edit(text);
  for (const Change& change : changes) {
    std::size_t t = 3 + change.column;
    if (!change.key) {
      // The grade's place in the file: the first grade of its key, as the reader keeps it.
      std::size_t g = 0;
      for (;; ++g) {
        if (g == grades) {
          const std::size_t place = static_cast<std::size_t>(std::distance(before.begin(), before.find(change.grade)));
          return atLine(3 + columns + place * gradeSize, Gbk("文件中没有坡度 ") + std::to_string(change.grade) +
                                                             Gbk(", 其改动的数值在文件中无法定位"));
        }
        const std::size_t keyAt = 3 + columns + g * gradeSize;
        if (!locate(keyAt)) return false;
        int grade = 0;
        ReadWholeToken(tokenText(keyAt), grade);
        if (grade == change.grade) break;
      }
      t = 3 + columns + g * gradeSize + 1 + change.row * (1 + columns) + (change.column == kLength ? 0 : 1 + change.column);
    }
    if (!locate(t)) return false;
    // A number in the file that already reads as the value stays as written.
    double now = 0.0;
    double wanted = 0.0;
    if (ReadFiniteNumber(tokenText(t), now) && ReadFiniteNumber(change.text, wanted) && now == wanted) continue;
    edit.Replace(tokens[t].begin, tokens[t].end, change.text);
  }
  edited = edit.Text();
  return true;
}
