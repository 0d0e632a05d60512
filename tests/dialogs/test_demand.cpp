#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimeEdit>
#include <QtTest>

#include <antlr/ANTLRException.hpp>
#include <antlr/RecognitionException.hpp>
#include <antlr/TokenStreamRecognitionException.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "CDemandDlgLexer.hpp"
#include "CDemandDlgParser.hpp"
#include "dialogs/DemandSheet.h"
#include "dialogs/DemandTable.h"
#include "dialogs/GridCtrl.h"
#include "dtainput/DemandFileEdits.h"
#include "dtainput/DtaParams.h"
#include "dtainput/OdDemand.h"
#include "netfiles/FastLexerInput.h"
#include "network/TrafficNetwork.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "platform/ThreadStart.h"
#include "platform/UserDialogs.h"
#include "tests/dtainput/DemandPlanSave.h"
#include "tests/support/LexedTokens.h"
#include "tests/support/QtTestRegistry.h"
#include "tests/support/TempFiles.h"

namespace {

// The sheet writes what its pages changed at OK, as the document has it written: through the
// demand edits of the store's input folder, every file or none, the sheet staying open otherwise.
void WriteAtOk(CDemandSheet& sheet, COdDemand& demand) {
  sheet.saveEdits = [&demand](const CDemandFileEdits& total, const CDemandFileEdits& truck) {
    const CDtaParams& params = *demand.GetParams();
    COdPairFiles files;
    files.demand = params.InputPath("demand.dat");
    files.truck = params.InputPath("truck_demand.dat");
    files.variances = params.InputPath("varcov.dat");
    files.transition = params.InputPath("fmatrix.dat");
    files.sensorCount = demand.GetNetwork() != nullptr ? demand.GetNetwork()->GetSensorCount() : 0;
    const test_demand::Saved saved = test_demand::SaveDemandEdits(files, total, truck);
    if (!saved.ok)
      platform::UserDialogs().MessageBox(platform::Utf8ToGbk("需求数据未保存, 各文件均保持原样:\n") + saved.problem,
                                         platform::Utf8ToGbk("提示"), platform::IUserDialogs::kOk);
    return saved.ok;
  };
}

// Every call the reader makes, as text: "factor 25200 1" and "cell 25200 0 1 120", times in seconds
// after the day handed to the parser.
class RecordingTarget final : public IDemandDlgTarget {
 public:
  explicit RecordingTarget(const CSimTime& day) : day_(day) {}
  void SetScaleFactor(const CSimTime& start, double factor) override {
    calls.push_back("factor " + std::to_string(start.value - day_.value) + " " + Number(factor));
  }
  void SetMatrixCell(const CSimTime& start, long origin, long destination, double value) override {
    calls.push_back("cell " + std::to_string(start.value - day_.value) + " " + std::to_string(origin) + " " +
                    std::to_string(destination) + " " + Number(value));
  }
  std::vector<std::string> calls;

 private:
  static std::string Number(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
  }
  CSimTime day_;
};

struct Parsed {
  std::vector<std::string> calls;
  int syntaxErrors = 0;
  bool lexicalError = false;
  // Every problem as "line:column message", the lexical error's last.
  std::vector<std::string> problems;
};

template <class Lexer>
Parsed ParseWith(Lexer& lexer) {
  lexer.setFilename("demand.dat");
  CDemandDlgParser parser(lexer);
  parser.setFilename("demand.dat");
  std::vector<CReadProblem> problems;
  parser.SetProblemSink(&problems);
  const CSimTime day;
  RecordingTarget target(day);
  parser.SetTarget(&target, day);
  Parsed out;
  try {
    parser.ParseDemandFile();
  } catch (const antlr::TokenStreamRecognitionException& ex) {
    out.lexicalError = true;
    problems.push_back({"", ex.getLine(), ex.getColumn(), ex.getMessage()});
  }
  out.calls = target.calls;
  out.syntaxErrors = parser.GetErrorCount();
  for (const CReadProblem& p : problems) {
    out.problems.push_back(std::to_string(p.line) + ":" + std::to_string(p.column) + " " + p.message);
  }
  return out;
}

// Through the runtime's own lexer, which reads every cell through the rules.
Parsed Parse(const std::string& text) {
  std::istringstream in(text, std::ios::in | std::ios::binary);
  CDemandDlgLexer lexer(in);
  return ParseWith(lexer);
}

// Through the fast lexer the editor reads files with, which takes plain cells straight from the
// characters.
Parsed ParseFast(const std::string& text) {
  std::istringstream in(text, std::ios::in | std::ios::binary);
  CStreamInputBuffer buffer(in);
  CFastLexer<CDemandDlgLexer> lexer(buffer);
  return ParseWith(lexer);
}

using Strings = std::vector<std::string>;

const char* const kHeader =
    "# time(seconds since midnight) vehicle_type_code scaling_factor\n"
    "# {\n"
    "# \torigin_node destination_node current_interval_demand\n"
    "# }\n";

// `count` blocks of 3,000 cells (demand 7) every 900 s from 0, then `last`: from 89 blocks on a
// file read in parts.
std::string BlocksText(int count, const std::string& last) {
  std::string text = kHeader;
  for (int b = 0; b < count; ++b) {
    text += std::to_string(b * 900) + " 0 1.00\r\n{\r\n";
    for (int i = 0; i < 3000; ++i) text += "\t{" + std::to_string(i / 40) + " " + std::to_string(i % 40) + " 7}\r\n";
    text += "}\r\n";
  }
  return text + last;
}

// Holds a page's read on its worker thread until released.
struct ReadGate {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::function<void()> Hold() const {
    return [f = released] { f.wait(); };
  }
};

// A run on a network of `zones` zones whose input and output folder is a fresh folder.
struct DemandRun {
  explicit DemandRun(int zones) : folder("demand") {
    params.SetDirectories(folder.Folder() + "/network.dat");
    for (int id = 0; id < zones; ++id) {
      CZone zone;
      zone.id = id;
      network.MarkZoneId(id);
      network.AddZone(zone);
    }
    demand.SetParams(&params);
    demand.SetNetwork(&network);
  }
  test_files::TempFolder folder;
  CDtaParams params;
  CTrafficNetwork network;
  COdDemand demand;
};

template <typename T>
T* Control(QWidget* page, const char* id) {
  T* control = page->findChild<T*>(QString::fromLatin1(id));
  if (control == nullptr) qFatal("no control %s", id);
  return control;
}

QStringList Lines(QWidget* page) {
  QStringList lines;
  auto* list = Control<QListWidget>(page, "1085");
  for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
  return lines;
}

void Click(QWidget* page, const char* id) { Control<QPushButton>(page, id)->click(); }

std::vector<std::string> Messages(const platform::ScriptedUserDialogs& dialogs) {
  std::vector<std::string> out;
  for (const auto& entry : dialogs.Log()) out.push_back(platform::GbkToUtf8(entry.text));
  return out;
}

}  // namespace

class DemandTest : public QObject {
  Q_OBJECT
 private slots:
  void grammarReadsBlocksIntoTheTarget() {
    // The vehicle type code is read and ignored; the start is seconds after the day's midnight.
    Parsed p = Parse("25200 0 1.00 { {0 1 120} {1 0 80} }");
    QCOMPARE(p.calls, (Strings{"factor 25200 1", "cell 25200 0 1 120", "cell 25200 1 0 80"}));
    QCOMPARE(p.syntaxErrors, 0);
    QVERIFY(!p.lexicalError);

    // The editor's own header lines are comments, and so are the other line comments; a time of a
    // day or more stays past the day; text that starts no block ends the read quietly.
    p = Parse(std::string(kHeader) + "! a\n% b\n// c\n/* d\n e */ 90000 7 .5 { {2 3 4} } } 1 2 3");
    QCOMPARE(p.calls, (Strings{"factor 90000 0.5", "cell 90000 2 3 4"}));
    QCOMPARE(p.syntaxErrors, 0);
    QVERIFY(!p.lexicalError);
    QVERIFY(Parse(kHeader).calls.empty());
  }

  void grammarErrorsKeepWhatWasReadBefore() {
    // A factor without a point: nothing of that block, nor of any later one.
    Parsed p = Parse("25200 0 1.0 { {0 1 5} }\n26100 0 1 { {0 1 6} }\n27000 0 1.0 { {0 1 7} }");
    QCOMPARE(p.calls, (Strings{"factor 25200 1", "cell 25200 0 1 5"}));
    QCOMPARE(p.syntaxErrors, 1);
    QVERIFY(!p.lexicalError);

    // A demand with a point: the cells before it stay, the rest is skipped.
    p = Parse("25200 0 1.0 { {0 1 5} {0 2 12.5} {0 3 7} }\n26100 0 1.0 { {0 1 6} }");
    QCOMPARE(p.calls, (Strings{"factor 25200 1", "cell 25200 0 1 5"}));
    QCOMPARE(p.syntaxErrors, 1);

    // Lexical errors leave the read with what came before: an exponent after an integer, a byte
    // above 127 (even in a comment), a lone '/'.
    for (const char* text : {"25200 0 1.0 { {0 1 5} {0 2 1e5} }", "25200 0 1.0 { {0 1 5} # \xC2\xB7\n {0 2 3} }",
                             "25200 0 1.0 { {0 1 5} / {0 2 3} }"}) {
      p = Parse(text);
      QVERIFY2(p.lexicalError, text);
      QCOMPARE(p.calls, (Strings{"factor 25200 1", "cell 25200 0 1 5"}));
    }
  }

  void plainCellsReadAsTheRulesReadThem() {
    // Whatever the cells look like, the fast read makes the same calls and meets the same
    // problems, at the same places, as the rules alone.
    const char* const texts[] = {
        "25200 0 1.00\r\n{\r\n\t{0 1 120}\r\n\t{1 0 80}\r\n}\r\n26100 0 0.5\n{\n\t{ +2\t-3 \n 4 }\n}\n",
        "25200 0 1.0 {{0 1 2}{1-2-3}{4 5 6}} 26100 0 1.0 { }",
        // Comments between and inside cells, and a string, go to the rules; plain cells go on after.
        "25200 0 1.0 { {0 1 2} # c\n {1 2 3} /* m\n */ {2 3 4} {3 /* in */ 4 5} {5 6 7} }",
        // Errors after plain cells: a demand with a point or an exponent, a missing brace, a
        // foreign byte, a lone '/', a letter, the end of the input inside a cell.
        "25200 0 1.0 {\n\t{0 1 5}\n\t{0 2 12.5}\n\t{0 3 7}\n}\n",
        "25200 0 1.0 {\n\t{0 1 5}\n\t{0 2 1e5}\n}\n",
        "25200 0 1.0 {\n\t{0 1 5}\n\t{0 2 1.5e5}\n}\n",
        "25200 0 1.0 {\n\t{0 1 5}\n\t{0 2 3\n\t{0 3 7}\n}\n",
        "25200 0 1.0 {\n\t{0 1 5}\n\t{0 2 3}\xB7\n}\n",
        "25200 0 1.0 {\n\t{0 1 5}\n\t{0 2 3}/\n}\n",
        "25200 0 1.0 {\n\t{0 1 5}\n\t{0 x 3}\n}\n",
        "25200 0 1.0 {\n\t{0 1 5}\n\t{0 2",
        "25200 0 1.0 {\n\t{0 1 5}\n\t{0 2 .5}\n\t{0 3 -.5}\n}\n",
        "25200 0 1.0 {\n\t{0 1 5}\n\t{0 2 3} \"s\" {0 3 7}\n}\n",
        "25200 0 1.0 {\n\t{0 1 5} {\n\n 0 \r 2 \r\n 3 \t}\n\t{0 3 7}}\n 1 2 3",
    };
    for (const char* text : texts) {
      const Parsed rules = Parse(text);
      const Parsed fast = ParseFast(text);
      QVERIFY2(fast.calls == rules.calls, text);
      QVERIFY2(fast.syntaxErrors == rules.syntaxErrors, text);
      QVERIFY2(fast.lexicalError == rules.lexicalError, text);
      QVERIFY2(fast.problems == rules.problems, text);
    }
    // The cells of a long block, past what the lexer looks at in one go.
    std::string block = "25200 0 1.0 {\n";
    for (int i = 0; i < 500; ++i) block += "\t{" + std::to_string(i) + " " + std::to_string(i % 7) + " 9}\n";
    block += "\t{1 2 3.5}\n}\n";
    const Parsed rules = Parse(block);
    QCOMPARE(ParseFast(block).calls, rules.calls);
    QCOMPARE(ParseFast(block).problems, rules.problems);
    QCOMPARE(static_cast<int>(rules.calls.size()), 501);
  }

  void lexerTokens() {
    using test_lex::LexText;
    using test_lex::Tok;
    using Toks = std::vector<Tok>;
    const int I = CDemandDlgParser::INTEGER;
    const int F = CDemandDlgParser::FLOAT;
    const int S = CDemandDlgParser::S;
    struct Case {
      const char* text;
      Toks tokens;
      bool fails;
    };
    const Case cases[] = {
        {"12. .5 1.5E-3 -0.25 1.e2", {{F, "12."}, {F, ".5"}, {F, "1.5E-3"}, {F, "-0.25"}, {F, "1.e2"}}, false},
        {"12 -3 +7", {{I, "12"}, {I, "-3"}, {I, "+7"}}, false},
        {"1e5", {{I, "1"}}, true},
        {"( ) = { }",
         {{CDemandDlgParser::LPAREN, "("}, {CDemandDlgParser::RPAREN, ")"}, {CDemandDlgParser::EQUAL, "="},
          {CDemandDlgParser::OCB, "{"}, {CDemandDlgParser::CCB, "}"}},
         false},
        // Strings: doubled quotes stand for one; the closing quote may be missing.
        {"\"a\"\"b\" \"open\n7", {{S, "a\"b"}, {S, "open"}, {I, "7"}}, false},
        // A byte above 127 ends the string (its closing quote may be missing) and fails.
        {"\"\xB7\"", {{S, ""}}, true},
        {"/* never closed", {}, true},
        {"abc", {}, true},
        {"7 : 8", {{I, "7"}}, true},
    };
    for (const Case& c : cases) {
      const test_lex::Lexed lexed = LexText<CDemandDlgLexer>(c.text);
      QVERIFY2(lexed.tokens == c.tokens, c.text);
      QVERIFY2(lexed.failed == c.fails, c.text);
    }

    // The parser's token names, type by type; none from 20 on.
    const char* const names[] = {"<0>",     "EOF",    "<2>",    "NULL_TREE_LOOKAHEAD", "C",       "ML_COMMENT", "W",
                                 "OCB",     "CCB",    "LPAREN", "RPAREN",              "EQUAL",   "DIGIT",      "LETTER",
                                 "SPECIAL", "EXPONENT", "INTEGER", "FLOAT",            "NUMBER",  "S"};
    std::istringstream none;
    CDemandDlgLexer lexer(none);
    CDemandDlgParser parser(lexer);
    QCOMPARE(parser.getNumTokens(), 20);
    for (int type = 0; type < 20; ++type) QCOMPARE(parser.getTokenName(type), names[type]);
    QCOMPARE(parser.getTokenName(20), static_cast<const char*>(nullptr));
  }

  void tableLoadStates() {
    test_files::TempFolder folder("demand");
    struct Case {
      const char* name;
      const char* text;  // null: no file
      CDemandTable::LoadState state;
      int matrices;
    };
    const Case cases[] = {
        {"missing", nullptr, CDemandTable::LoadState::Loaded, 0},
        {"whole", "25200 0 1.0 { {0 1 5} }\n26100 0 1.0 { {0 1 6} }\n", CDemandTable::LoadState::Loaded, 2},
        {"syntax", "25200 0 1.0 { {0 1 5} }\n26100 0 1 { {0 1 6} }\n", CDemandTable::LoadState::Failed, 1},
        {"lexical", "25200 0 1.0 { {0 1 5} }\n26100 0 1.0 { {0 1 \xB7} }\n", CDemandTable::LoadState::Failed, 2},
        {"negative", "25200 0 1.0 { {0 -1 5} {0 1 4} }\n", CDemandTable::LoadState::Failed, 1},
        {"huge", "25200 0 1.0 { {100000 1 5} }\n", CDemandTable::LoadState::Failed, 1},
        // A block without cells is a start time all the same; a time of the next day stays apart
        // from the same clock time of the first.
        {"nextday", "3600 0 1.0 { {0 1 2} }\n90000 0 1.0 { }\n", CDemandTable::LoadState::Loaded, 2},
    };
    for (const Case& c : cases) {
      CDemandTable table(0);
      QVERIFY(table.GetLoadState() == CDemandTable::LoadState::NotRun);
      const std::string path = c.text ? folder.Write(c.name, c.text) : folder.Path(c.name);
      table.Load(path);
      QVERIFY2(table.GetLoadState() == c.state, c.name);
      QCOMPARE(static_cast<int>(table.Matrices().size()), c.matrices);
    }
    // The cell beside an id out of range is kept.
    CDemandTable table(0);
    table.Load(folder.Path("negative"));
    QCOMPARE(table.Matrices().begin()->second.GetEntry(0, 1), 4.0);

    CDemandTable nextDay(0);
    nextDay.Load(folder.Path("nextday"));
    QCOMPARE(nextDay.SecondsOf(nextDay.Matrices().rbegin()->first), 90000L);
  }

  // A cell a run's reader would refuse (its demand not finite, negative, or above the ceiling of
  // an OD cell, as written or scaled by its block's factor), or whose ids are out of range, is
  // not read: the problem names the file's line and the numbers as written, the cells beside it
  // are kept, and the table is not the file's, so that a save cannot lose the cell. Plain cells
  // and cells the rules read (after a comment) are told alike.
  void tableRefusesCellsARunRefuses() {
    test_files::TempFolder folder("demand");
    const std::string nines(44, '9');
    const std::string ceiling = " is above the ceiling of 100000 vehicles per OD cell and interval";
    const struct {
      std::string cell;
      std::string factor;
      std::string message;  // empty: read
    } cases[] = {
        {"{0 1 " + nines + "}", "1.00", "OD cell 0 -> 1: " + nines + " vehicles" + ceiling + ": not read"},
        {"{0 1 -5}", "1.00", "OD cell 0 -> 1: -5 vehicles is negative: not read"},
        {"{0 1 60000}", "2.00", "OD cell 0 -> 1: 60000 vehicles scaled by the block's factor 2" + ceiling + ": not read"},
        {"{0 1 150000}", "0.50", "OD cell 0 -> 1: 150000 vehicles" + ceiling + ": not read"},
        {"{99999999999 1 5}", "1.00", "origin or destination outside 0 to 99999: 99999999999 1"},
        {"{0 -1 5}", "1.00", "origin or destination outside 0 to 99999: 0 -1"},
        {"{0 1 100000}", "1.00", ""},
        {"{0 1 50000}", "2.00", ""},
    };
    for (bool afterComment : {false, true}) {
      for (const auto& c : cases) {
        const std::string text = "25200 0 " + c.factor + "\n{\n\t{1 0 4}\n" + (afterComment ? "# next\n" : "") + "\t" +
                                 c.cell + "\n\t{2 0 3}\n}\n";
        const std::string path = folder.Write("cells.dat", text);
        CDemandTable table(0);
        const CReadResult read = table.Load(path);
        const CSparseMatrix& matrix = table.Matrices().begin()->second;
        QCOMPARE(matrix.GetEntry(1, 0), 4.0);
        QCOMPARE(matrix.GetEntry(2, 0), 3.0);
        if (c.message.empty()) {
          QVERIFY2(table.GetLoadState() == CDemandTable::LoadState::Loaded, c.cell.c_str());
          QVERIFY(read.problems.empty());
          continue;
        }
        QVERIFY2(table.GetLoadState() == CDemandTable::LoadState::Failed, c.cell.c_str());
        QCOMPARE(matrix.GetEntry(0, 1), 0.0);
        QCOMPARE(read.problems.size(), std::size_t(1));
        QCOMPARE(read.problems[0].file, path);
        QCOMPARE(read.problems[0].line, afterComment ? 5 : 4);
        QCOMPARE(read.problems[0].message, c.message);
      }
    }
  }

  void largeFileReadInPartsAsInOnePiece() {
    // About 3.2 MB: read in parts. The last block repeats the first start time: it adds to that
    // matrix and replaces its factor, as one read in file order would.
    test_files::TempFolder folder("demand");
    const auto blocks = [](int count, const std::string& last) { return BlocksText(count, last); };
    const std::string repeat = "0 0 2.00\r\n{\r\n\t{0 1 999}\r\n\t{399 399 5}\r\n}\r\n";
    CDemandTable table(0);
    table.Load(folder.Write("whole.dat", blocks(89, repeat)));
    QVERIFY(table.GetLoadState() == CDemandTable::LoadState::Loaded);
    QVERIFY(table.GetLoadPartCount() > 1);
    QCOMPARE(static_cast<int>(table.Matrices().size()), 89);
    const CSparseMatrix& first = table.Matrices().begin()->second;
    QCOMPARE(first.GetEntry(0, 1), 999.0);
    QCOMPARE(first.GetEntry(399, 399), 5.0);
    QCOMPARE(first.GetEntry(74, 39), 7.0);
    QCOMPARE(first.GetStoredEntryCount(), std::size_t(3001));
    QCOMPARE(table.ScaleFactors().begin()->second, 2.0f);
    QCOMPARE(table.Matrices().rbegin()->second.GetEntry(74, 39), 7.0);
    // Every other block as the file gives it.
    long seconds = 0;
    for (const auto& [start, matrix] : table.Matrices()) {
      QCOMPARE(table.SecondsOf(start), seconds);
      seconds += 900;
      if (seconds == 900) continue;
      QCOMPARE(matrix.GetStoredEntryCount(), std::size_t(3000));
      QCOMPARE(matrix.GetEntry(74, 39), 7.0);
      QCOMPARE(table.ScaleFactors().at(start), 1.0f);
    }

    // A read that ends quietly before the end of the file ignores what follows, wherever it is.
    CDemandTable stopped(0);
    stopped.Load(folder.Write("stopped.dat", blocks(89, "}\r\n" + repeat)));
    QVERIFY(stopped.GetLoadState() == CDemandTable::LoadState::Loaded);
    QCOMPARE(stopped.GetLoadPartCount(), 1);
    QCOMPARE(stopped.Matrices().begin()->second.GetEntry(0, 1), 7.0);
    QCOMPARE(stopped.ScaleFactors().begin()->second, 1.0f);

    // An error in the last part keeps every block before it, and the load counts as failed.
    CDemandTable damaged(0);
    damaged.Load(folder.Write("damaged.dat", blocks(89, "1 0 1 {\r\n}\r\n")));
    QVERIFY(damaged.GetLoadState() == CDemandTable::LoadState::Failed);
    QCOMPARE(static_cast<int>(damaged.Matrices().size()), 89);
  }

  void tableReadCanShowTheFirstBlockAndBeCancelled() {
    test_files::TempFolder folder("demand");
    const std::string path = folder.Write("demand.dat", std::string(kHeader) + "25200 0 1.5 { {0 1 5} {1 2 6} }\n"
                                                                                 "26100 0 1.0 { {0 1 7} }\n");
    // The first block only, and never counted as the file's.
    CDemandTable first(0);
    QCOMPARE(first.ReadFirstBlock(path, 2), 1);
    QCOMPARE(first.Matrices().begin()->second.GetEntry(1, 2), 6.0);
    QCOMPARE(first.ScaleFactors().begin()->second, 1.5f);
    QVERIFY(first.GetLoadState() == CDemandTable::LoadState::NotRun);
    // A first block larger than allowed gives nothing; so does a missing file.
    CDemandTable tooLarge(0);
    QCOMPARE(tooLarge.ReadFirstBlock(path, 1), 0);
    QVERIFY(tooLarge.ScaleFactors().empty());
    QCOMPARE(CDemandTable(0).ReadFirstBlock(folder.Path("missing.dat"), 10), 0);

    // A cancelled load stops, in one piece and in parts.
    const std::string large = folder.Write("large.dat", BlocksText(89, ""));
    for (const std::string& file : {path, large}) {
      std::atomic<bool> cancel{true};
      CDemandTable table(0);
      table.SetCancelFlag(&cancel);
      bool cancelled = false;
      try {
        table.Load(file);
      } catch (const CDemandTable::Cancelled&) {
        cancelled = true;
      }
      QVERIFY2(cancelled, file.c_str());
    }
  }

  void editorReadsALargeFileInTheBackground() {
    DemandRun run(3);
    run.folder.Write("demand.dat", std::string(kHeader) + "25200 0 1.25 { {0 1 120} {1 0 80} }\n"
                                                          "26100 0 0.50 { {0 1 60} {1 0 9} }\n"
                                                          "27000 0 1.00 { {0 1 30} }\n");
    run.folder.Write("truck_demand.dat", "25200 1 1.0 { {0 1 2} }\n26100 1 1.0 { {0 1 3} }\n");
    ReadGate gate;
    CDemandSheet sheet(&run.demand);
    WriteAtOk(sheet, run.demand);
    for (CDlgDemand* page : {&sheet.TotalPage(), &sheet.TruckPage()}) page->SetBackgroundRead(0, gate.Hold());
    QVERIFY(sheet.SetActivePage(0));
    QVERIFY(sheet.SetActivePage(1));

    // While the read is held: the first block is shown, and nothing that changes the table can be
    // used.
    CDlgDemand& page = sheet.TotalPage();
    QVERIFY(page.IsReading());
    QCOMPARE(Lines(&page), QStringList{"07:00:00"});
    QCOMPARE(page.Grid().GetItemText(1, 2), QStringLiteral("120.00"));
    QCOMPARE(Control<QLineEdit>(&page, "1187")->text(), QStringLiteral("1.25"));
    QVERIFY(!page.Grid().IsEditable());
    for (const char* id : {"1085", "1187", "1140", "1254", "1117", "1253", "1118"}) {
      QVERIFY2(!Control<QWidget>(&page, id)->isEnabled(), id);
    }
    QVERIFY(Control<QWidget>(&page, "1138")->isEnabled());
    Control<QLineEdit>(&page, "1138")->setText("2");
    QVERIFY(page.Table().GetLoadState() == CDemandTable::LoadState::NotRun);

    // An OK meanwhile waits for the read and edits the whole file; the total factor typed
    // meanwhile counts. The sheet stays, so that the pages can be looked at afterwards.
    gate.release.set_value();
    QVERIFY(page.UpdateData(true));
    bool written = false;
    const auto write = sheet.saveEdits;
    sheet.saveEdits = [&](const CDemandFileEdits& total, const CDemandFileEdits& truck) {
      written = write(total, truck);
      return false;
    };
    sheet.accept();
    QVERIFY(written);
    QVERIFY(!page.IsReading());
    QCOMPARE(run.folder.Read("demand.dat"), std::string(kHeader) + "25200 0 2.50 { {0 1 120} {1 0 80} }\n"
                                                                   "26100 0 1.00 { {0 1 60} {1 0 9} }\n"
                                                                   "27000 0 2.00 { {0 1 30} }\n");
    QCOMPARE(Lines(&page), (QStringList{"07:00:00", "07:15:00", "07:30:00"}));
    QCOMPARE(Control<QTimeEdit>(&page, "1140")->time(), QTime(7, 45, 0));
    QCOMPARE(Control<QLineEdit>(&page, "1138")->text(), QStringLiteral("2"));
    QVERIFY(page.Grid().IsEditable());
    for (const char* id : {"1085", "1187", "1140", "1254", "1117", "1253", "1118"}) {
      QVERIFY2(Control<QWidget>(&page, id)->isEnabled(), id);
    }

    // A command called while the read may still run waits for it: the truck page deletes the
    // first of its two blocks, not the only one it had shown.
    CDlgDemand& truck = sheet.TruckPage();
    truck.OnDeleteMatrix();
    QCOMPARE(Lines(&truck), QStringList{"07:15:00"});
    QCOMPARE(truck.Grid().GetItemText(1, 2), QStringLiteral("3.00"));
    // The read's own report of its end, arriving late, changes nothing.
    QCoreApplication::processEvents();
    QCOMPARE(Lines(&truck), QStringList{"07:15:00"});
    QCOMPARE(Lines(&page).size(), 3);
  }

  // Where the system gives no thread for the read, the page reads the file as it opens: the same
  // table, the page usable once it has shown it; the scan in parts at OK alike.
  void editorReadWithoutAThreadReadsTheSame() {
    DemandRun run(3);
    const std::string text = BlocksText(89, "");
    run.folder.Write("demand.dat", text);
    CDemandSheet sheet(&run.demand);
    WriteAtOk(sheet, run.demand);
    CDlgDemand& page = sheet.TotalPage();
    page.SetBackgroundRead(0);
    platform::ThreadStartLimit none(0);
    QVERIFY(sheet.SetActivePage(0));
    QVERIFY(none.Refused() >= 1);  // the reader's (and under ThreadSanitizer the ranges' threads)
    page.WaitForRead();
    QVERIFY(!page.IsReading());
    QVERIFY(page.Table().GetLoadState() != CDemandTable::LoadState::Failed);
    QVERIFY(page.GetLastRead().problems.empty());
    QCOMPARE(Lines(&page).size(), 89);
    QCOMPARE(page.Grid().GetItemText(1, 2), QStringLiteral("7.00"));
    QVERIFY(page.Grid().IsEditable());
    // The event the read posted on its end, arriving late, changes nothing.
    QCoreApplication::processEvents();
    QCOMPARE(Lines(&page).size(), 89);
    platform::ScriptedUserDialogs answers;  // nothing to ask
    platform::ScopedUserDialogs installed(answers);
    sheet.accept();
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
    QVERIFY(answers.Log().empty());
    QCOMPARE(run.folder.Read("demand.dat"), text);
  }

  void editorReadInTheBackgroundKeepsADamagedFile() {
    // Read in parts on the worker thread; the last block is damaged.
    DemandRun run(3);
    const std::string damaged = BlocksText(89, "80100 0 1.00\r\n{\r\n\t{0 1 5}\r\n\t{0 2 12.5}\r\n}\r\n");
    run.folder.Write("demand.dat", damaged);
    CDemandSheet sheet(&run.demand);
    WriteAtOk(sheet, run.demand);
    CDlgDemand& page = sheet.TotalPage();
    page.SetBackgroundRead(0);
    QVERIFY(sheet.SetActivePage(0));
    page.WaitForRead();
    QVERIFY(page.Table().GetLoadState() == CDemandTable::LoadState::Failed);
    // The one-piece read tells where: the line of the demand with a point.
    const std::vector<CReadProblem>& problems = page.GetLastRead().problems;
    QCOMPARE(problems.size(), std::size_t(1));
    QCOMPARE(problems.front().line, 4 + 89 * 3003 + 4);
    QCOMPARE(Lines(&page).size(), 90);
    QCOMPARE(page.Grid().GetItemText(1, 2), QStringLiteral("7.00"));
    // A change to what was read is not written into the file it could not read whole: the sheet
    // stays open with it, and says where the file stops the page.
    page.Grid().SetItemText(1, 2, "8");
    platform::ScriptedUserDialogs answers;
    platform::ScopedUserDialogs installed(answers);
    answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    sheet.accept();
    QVERIFY(sheet.result() != QDialog::Accepted);
    QCOMPARE(page.Grid().GetItemText(1, 2), QStringLiteral("8"));
    const std::string told = Messages(answers).back();
    QVERIFY2(told.find("demand.dat 第 " + std::to_string(4 + 89 * 3003 + 4) + " 行") != std::string::npos, told.c_str());
    QCOMPARE(run.folder.Read("demand.dat"), damaged);
  }

  void closingTheSheetWhileReadingStopsTheRead() {
    DemandRun run(3);
    run.folder.Write("demand.dat", BlocksText(89, ""));
    for (bool accepted : {false, true}) {
      ReadGate gate;
      std::promise<void> started;
      auto sheet = std::make_unique<CDemandSheet>(&run.demand);
      sheet->TotalPage().SetBackgroundRead(0, [&started, hold = gate.Hold()] {
        started.set_value();
        hold();
      });
      QVERIFY(sheet->SetActivePage(0));
      started.get_future().wait();
      gate.release.set_value();
      if (accepted) {
        // OK waits for the read: the page holds the whole table.
        sheet->accept();
        QVERIFY(!sheet->TotalPage().IsReading());
        QCOMPARE(Lines(&sheet->TotalPage()).size(), 89);
      } else {
        sheet->reject();
      }
      sheet.reset();
      QCoreApplication::processEvents();
    }
  }

  // What a page reports after OK is what the user changed since it showed its file, in the file's
  // terms; a value typed back, or typed as it was, is no change.
  void pageTellsWhatChangedSinceItRead() {
    DemandRun run(3);
    run.folder.Write("demand.dat", "25200 0 1.0 { {0 1 120} {1 0 80} }\n26100 0 1.0 { {0 1 60} {1 0 40} }\n");
    using Cells = std::vector<std::tuple<long, int, int, int>>;
    const struct {
      const char* name;
      std::function<void(CDlgDemand&)> edit;
      Cells cells;
      std::map<long, std::string> factors;
      std::set<long> removed;
      std::set<long> added;
    } cases[] = {
        {"nothing", [](CDlgDemand&) {}, {}, {}, {}, {}},
        {"the same value", [](CDlgDemand& p) { p.Grid().SetItemText(1, 2, "120"); }, {}, {}, {}, {}},
        {"a value typed back",
         [](CDlgDemand& p) {
           p.Grid().SetItemText(1, 2, "7");
           Control<QListWidget>(&p, "1085")->setCurrentRow(1);
           Control<QListWidget>(&p, "1085")->setCurrentRow(0);
           p.Grid().SetItemText(1, 2, "120.00");
         },
         {}, {}, {}, {}},
        {"a cell, its whole part", [](CDlgDemand& p) { p.Grid().SetItemText(1, 2, "7.9"); }, {{25200, 0, 1, 7}}, {}, {}, {}},
        {"a fraction of the same whole", [](CDlgDemand& p) { p.Grid().SetItemText(1, 2, "120.5"); }, {}, {}, {}, {}},
        {"an empty cell", [](CDlgDemand& p) { p.Grid().SetItemText(1, 1, "0"); }, {{25200, 0, 0, 0}}, {}, {}, {}},
        // An emptied cell is no demand: its pair keeps its place with 0.
        {"a cell emptied", [](CDlgDemand& p) { p.Grid().SetItemText(1, 2, ""); }, {{25200, 0, 1, 0}}, {}, {}, {}},
        {"an empty cell emptied", [](CDlgDemand& p) { p.Grid().SetItemText(1, 1, ""); }, {}, {}, {}, {}},
        // A pair typed in, stored, then emptied is no pair at all.
        {"a pair typed in and emptied again",
         [](CDlgDemand& p) {
           p.Grid().SetItemText(1, 1, "7");
           Control<QListWidget>(&p, "1085")->setCurrentRow(1);
           Control<QListWidget>(&p, "1085")->setCurrentRow(0);
           p.Grid().SetItemText(1, 1, "");
         },
         {}, {}, {}, {}},
        {"a factor", [](CDlgDemand& p) { Control<QLineEdit>(&p, "1187")->setText("2"); }, {}, {{25200, "2.00"}}, {}, {}},
        {"the total factor", [](CDlgDemand& p) { Control<QLineEdit>(&p, "1138")->setText("2"); }, {},
         {{25200, "2.00"}, {26100, "2.00"}}, {}, {}},
        {"a block deleted", [](CDlgDemand& p) { Click(&p, "1118"); }, {}, {}, {25200}, {}},
        {"a block added, typed into",
         [](CDlgDemand& p) {
           Control<QTimeEdit>(&p, "1140")->setTime(QTime(7, 30, 0));
           Click(&p, "1253");
           p.Grid().SetItemText(1, 2, "5");
         },
         {}, {}, {}, {27000}},
        {"a block deleted and added again",
         [](CDlgDemand& p) {
           Click(&p, "1118");
           Control<QTimeEdit>(&p, "1140")->setTime(QTime(7, 0, 0));
           Click(&p, "1253");
         },
         {}, {}, {25200}, {25200}},
    };
    for (const auto& c : cases) {
      CDemandSheet sheet(&run.demand);
      QVERIFY(sheet.SetActivePage(0));
      c.edit(sheet.TotalPage());
      sheet.accept();
      QVERIFY2(sheet.result() == QDialog::Accepted, c.name);
      const CDemandFileEdits edits = sheet.TotalPage().Edits();
      Cells cells;
      for (const CDemandFileEdits::Cell& cell : edits.cells)
        cells.emplace_back(cell.seconds, cell.pair.first, cell.pair.second, cell.value);
      QVERIFY2(cells == c.cells, c.name);
      QVERIFY2(edits.factors == c.factors, c.name);
      QVERIFY2(edits.removed == c.removed, c.name);
      QVERIFY2(edits.added == c.added, c.name);
      QVERIFY2(sheet.HasEdits() == !edits.IsEmpty(), c.name);
      // The page never opened reports nothing.
      QVERIFY2(sheet.TruckPage().Edits().IsEmpty(), c.name);
    }
  }

  void editorListsAddsAndDeletes() {
    DemandRun run(3);
    run.folder.Write("demand.dat", std::string(kHeader) + "25200 0 1.00 { {0 1 120} {1 0 80} }\n"
                                                          "26100 0 0.50 { {0 1 60} {2 2 9} }\n");
    CDemandSheet sheet(&run.demand);
    QVERIFY(sheet.SetActivePage(0));
    CDlgDemand& page = sheet.TotalPage();
    QCOMPARE(Lines(&page), (QStringList{"07:00:00", "07:15:00"}));
    QCOMPARE(Control<QTimeEdit>(&page, "1140")->time(), QTime(7, 30, 0));
    QCOMPARE(Control<QLineEdit>(&page, "1188")->text(), QStringLiteral("07:00:00"));
    CGridCtrl& grid = page.Grid();
    QCOMPARE(grid.GetRowCount(), 4);
    QCOMPARE(grid.GetItemText(0, 0), QStringLiteral("出发小区"));
    QCOMPARE(grid.GetItemText(0, 3), QStringLiteral("2"));
    QCOMPARE(grid.GetItemText(1, 2), QStringLiteral("120.00"));
    QCOMPARE(grid.GetItemText(2, 1), QStringLiteral("80.00"));
    QCOMPARE(grid.GetItemText(3, 3), QString());

    // A start time already listed is refused.
    platform::ScriptedUserDialogs answers;
    platform::ScopedUserDialogs installed(answers);
    answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    Control<QTimeEdit>(&page, "1140")->setTime(QTime(7, 0, 0));
    Click(&page, "1253");
    QCOMPARE(Messages(answers), (std::vector<std::string>{"新增的OD矩阵已存在!"}));
    QCOMPARE(Lines(&page).size(), 2);

    // Showing the first matrix, a copy takes the latest matrix and its factor; it goes between.
    Control<QTimeEdit>(&page, "1140")->setTime(QTime(7, 10, 0));
    Click(&page, "1117");
    QCOMPARE(Lines(&page), (QStringList{"07:00:00", "07:10:00", "07:15:00"}));
    QCOMPARE(Control<QListWidget>(&page, "1085")->currentRow(), 1);
    QCOMPARE(Control<QLineEdit>(&page, "1187")->text(), QStringLiteral("0.5"));
    QCOMPARE(grid.GetItemText(1, 2), QStringLiteral("60.00"));
    QCOMPARE(grid.GetItemText(3, 3), QStringLiteral("9.00"));
    QCOMPARE(grid.GetItemText(2, 1), QString());
    QCOMPARE(Control<QTimeEdit>(&page, "1140")->time(), QTime(7, 30, 0));
    // An empty one before every other goes first, with factor 1.
    Control<QTimeEdit>(&page, "1140")->setTime(QTime(6, 45, 0));
    Click(&page, "1253");
    QCOMPARE(Lines(&page).front(), QStringLiteral("06:45:00"));
    QCOMPARE(Control<QLineEdit>(&page, "1187")->text(), QStringLiteral("1"));
    QCOMPARE(grid.GetItemText(1, 2), QString());

    // Deleting every matrix leaves an empty list, factor 0 and the list buttons off; adding works
    // again.
    for (int i = 0; i < 4; ++i) Click(&page, "1118");
    QVERIFY(Lines(&page).isEmpty());
    QCOMPARE(Control<QLineEdit>(&page, "1187")->text(), QStringLiteral("0"));
    QVERIFY(!Control<QPushButton>(&page, "1117")->isEnabled());
    QVERIFY(!Control<QPushButton>(&page, "1118")->isEnabled());
    Control<QTimeEdit>(&page, "1140")->setTime(QTime(8, 0, 0));
    Click(&page, "1253");
    QCOMPARE(Lines(&page), QStringList{"08:00:00"});
    QVERIFY(Control<QPushButton>(&page, "1118")->isEnabled());
  }

  // A run takes the block of each of its OD intervals only: a page without demand offers its first
  // block at the run's start (07:30:00 here), and a note under the grid says when the run takes
  // none of the blocks (one typed at 00:00:00, or read so from the file) or a block within the run
  // period lies between two interval starts; blocks before or after the period (a day's demand)
  // say nothing.
  void blocksARunCannotTakeAreNamed() {
    DemandRun empty(3);
    empty.params.StartSimulation = CSimTime(7, 30, 0);
    CDemandSheet sheet(&empty.demand);
    QVERIFY(sheet.SetActivePage(0));
    CDlgDemand& page = sheet.TotalPage();
    QCOMPARE(Lines(&page), QStringList{"07:30:00"});
    auto* note = Control<QLabel>(&page, "outsideRun");
    QVERIFY(note->isHidden());
    const auto add = [&](QTime at) {
      Control<QTimeEdit>(&page, "1140")->setTime(at);
      Click(&page, "1253");
    };
    add(QTime(7, 40, 0));
    QCOMPARE(note->text(), QStringLiteral("运行时段为 07:30:00-09:00:00, 每 15 分钟一个OD时段: 起始时间为 07:40:00 的OD矩阵在运行时段内, "
                                          "但不在OD时段起点上, 运行不会加载其中的需求。请把需求输入到运行时段的OD时段起点 "
                                          "(如 07:30:00), 或在“系统参数设置”中改变运行时段。"));
    QVERIFY(!note->isHidden());
    Click(&page, "1118");  // the block just added is the one shown
    QVERIFY(note->isHidden());
    add(QTime(20, 0, 0));
    QVERIFY(note->isHidden());
    // The only blocks left at 00:00:00 and 20:00:00: the run takes none.
    Control<QListWidget>(&page, "1085")->setCurrentRow(0);
    add(QTime(0, 0, 0));
    Control<QListWidget>(&page, "1085")->setCurrentRow(1);
    Click(&page, "1118");
    QCOMPARE(Lines(&page), (QStringList{"00:00:00", "20:00:00"}));
    QVERIFY(!note->isHidden());
    QVERIFY2(note->text().contains(QStringLiteral("OD矩阵的起始时间 (00:00:00, 20:00:00) 都不在运行时段的OD时段起点上, 运行不会加载任何需求。")),
             qPrintable(note->text()));

    DemandRun read(3);
    read.folder.Write("demand.dat", std::string(kHeader) + "0 0 1.00 { {0 1 5} }\n25500 0 1.00 { {0 1 7} }\n");
    CDemandSheet readSheet(&read.demand);
    QVERIFY(readSheet.SetActivePage(0));
    auto* readNote = Control<QLabel>(&readSheet.TotalPage(), "outsideRun");
    QVERIFY(!readNote->isHidden());
    QVERIFY2(readNote->text().contains(QStringLiteral("OD矩阵的起始时间 (00:00:00, 07:05:00) 都不在")), qPrintable(readNote->text()));
  }

  void editorSavesWhatWasEdited() {
    DemandRun run(3);
    // Cell (7, 1) lies beyond the three zones: not shown, kept.
    run.folder.Write("demand.dat", std::string(kHeader) + "25200 0 1.25 { {0 1 120} {7 1 4} }\n"
                                                          "26100 0 1.00 { {0 1 60} {7 1 5} }\n");
    CDemandSheet sheet(&run.demand);
    WriteAtOk(sheet, run.demand);
    QVERIFY(sheet.SetActivePage(0));
    CDlgDemand& page = sheet.TotalPage();
    CGridCtrl& grid = page.Grid();
    Control<QLineEdit>(&page, "1138")->setText("2.0");
    // The first matrix: every off-diagonal cell 0, the diagonal as it was; an emptied cell is no
    // demand.
    grid.SetItemText(1, 1, "7");
    page.OnZeroAllFlows();
    QCOMPARE(grid.GetItemText(1, 1), QStringLiteral("7"));
    QCOMPARE(grid.GetItemText(2, 2), QString());
    QCOMPARE(grid.GetItemText(3, 2), QStringLiteral("0"));
    grid.SetItemText(1, 2, "");
    // The second matrix: demand typed at a pair the first has none of; 12.9 is written as 12.
    Control<QListWidget>(&page, "1085")->setCurrentRow(1);
    QCOMPARE(grid.GetItemText(1, 2), QStringLiteral("60.00"));
    grid.SetItemText(3, 1, "12.9");
    // A value still being typed when OK is pressed is taken.
    sheet.show();
    grid.SetFocusCell(2, 3);
    QTest::keyClicks(&grid, "4");
    QVERIFY(grid.viewport()->findChild<QLineEdit*>() != nullptr);
    platform::ScriptedUserDialogs answers;
    platform::ScopedUserDialogs installed(answers);
    sheet.accept();
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
    QVERIFY(answers.Log().empty());
    // Every block keeps its pairs where they were, scaled by the total factor; the pairs typed
    // into empty cells follow them in every block (12.9 as 12). The truck page was never opened
    // and its file does not exist: it stays so, as does the store's pair index.
    std::string expected = std::string(kHeader) + "25200 0 2.50 { {0 1 0} {7 1 4} ";
    for (const char* cell : {"0 0 7", "0 2 0", "1 0 0", "1 2 0", "2 0 0", "2 1 0"}) expected += std::string("{") + cell + "} ";
    expected += "}\n26100 0 2.00 { {0 1 60} {7 1 5} ";
    for (const char* cell : {"0 0 0", "0 2 0", "1 0 0", "1 2 4", "2 0 12", "2 1 0"}) expected += std::string("{") + cell + "} ";
    expected += "}\n";
    QCOMPARE(run.folder.Read("demand.dat"), expected);
    QVERIFY(!std::filesystem::exists(run.folder.Path("truck_demand.dat")));
    QVERIFY(run.demand.GetIndexToPair().empty());
  }

  // A demand typed into the grid that a run could not use is refused where it is typed, with the
  // standard message, and the cell keeps its value: text that is no number, a negative demand, one
  // above the ceiling of an OD cell, or above it once scaled by the matrix's factor times the
  // total factor. The file saved holds what the grid showed.
  void editorRefusesCellEntries() {
    DemandRun run(3);
    run.folder.Write("demand.dat", std::string(kHeader) + "25200 0 1.00 { {0 1 120} }\n");
    CDemandSheet sheet(&run.demand);
    WriteAtOk(sheet, run.demand);
    QVERIFY(sheet.SetActivePage(0));
    CDlgDemand& page = sheet.TotalPage();
    CGridCtrl& grid = page.Grid();
    sheet.show();
    platform::ScriptedUserDialogs answers;
    platform::ScopedUserDialogs installed(answers);
    const struct {
      float factor;  // the matrix's
      const char* typed;
      const char* shown;
      const char* message;
    } cases[] = {
        {1.0f, "abc", "120.00", "请键入一个数。"},
        {1.0f, "12abc", "120.00", "请键入一个数。"},
        {1.0f, "-3", "120.00", "请填入一个在0和100000之间的数字。"},
        {1.0f, "100001", "120.00", "请填入一个在0和100000之间的数字。"},
        {1.0f, "99999999999999999999999999999999999999999999", "120.00", "请填入一个在0和100000之间的数字。"},
        {1.0f, "100000", "100000", nullptr},
        {4.0f, "30000", "100000", "请填入一个在0和25000之间的数字。"},
        {4.0f, "25000", "25000", nullptr},
        {1.0f, "", "", nullptr},
        {1.0f, "12.5", "12.5", nullptr},
    };
    for (const auto& c : cases) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the last editor
      page.m_fCurrentFactor = c.factor;
      grid.SetFocusCell(1, 2);
      QTest::keyClick(&grid, Qt::Key_1);
      auto* editor = grid.viewport()->findChild<QLineEdit*>();
      QVERIFY(editor != nullptr);
      editor->setText(QString::fromUtf8(c.typed));
      if (c.message != nullptr) answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
      const std::size_t asked = answers.Log().size();
      QCOMPARE(grid.EndEditing(), c.message == nullptr);
      QCOMPARE(grid.GetItemText(1, 2), QString::fromUtf8(c.shown));
      const std::vector<std::string> all = Messages(answers);
      QCOMPARE(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(asked), all.end()),
               c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    }
    // What the grid shows last is written (12.5 as its whole part).
    Control<QLineEdit>(&page, "1187")->setText("1");
    sheet.accept();
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
    QCOMPARE(run.folder.Read("demand.dat"), std::string(kHeader) + "25200 0 1.00 { {0 1 12} }\n");
  }

  void editorLeavesAFileItCouldNotReadAlone() {
    DemandRun run(2);
    const std::string damaged =
        std::string(kHeader) + "25200 0 1.0 { {0 1 5} }\n26100 0 1 { {0 1 6} }\n27000 0 1.0 { {0 1 7} }\n";
    run.folder.Write("demand.dat", damaged);
    run.folder.Write("truck_demand.dat", "25200 1 1.0 { {0 1 2} }\n");
    CDemandSheet sheet(&run.demand);
    WriteAtOk(sheet, run.demand);
    QVERIFY(sheet.SetActivePage(0));
    QCOMPARE(Lines(&sheet.TotalPage()), QStringList{"07:00:00"});
    QVERIFY(sheet.SetActivePage(1));
    sheet.TruckPage().Grid().SetItemText(2, 1, "3");
    platform::ScriptedUserDialogs answers;
    platform::ScopedUserDialogs installed(answers);
    answers.ReplyMessageBox(platform::IUserDialogs::kIdOk);
    sheet.accept();
    // The sheet stays open with what was typed.
    QVERIFY(sheet.result() != QDialog::Accepted);
    QCOMPARE(sheet.TruckPage().Grid().GetItemText(2, 1), QStringLiteral("3"));
    // The truck page read its file whole, but where its new pair 1 -> 0 stands is demand.dat's to
    // say: neither file is written, and the message names the one that stands in the way, with
    // its line.
    QCOMPARE(run.folder.Read("demand.dat"), damaged);
    QCOMPARE(run.folder.Read("truck_demand.dat"), std::string("25200 1 1.0 { {0 1 2} }\n"));
    QCOMPARE(Messages(answers).size(), std::size_t(1));
    QVERIFY2(Messages(answers).front().find("demand.dat 第 6 行") != std::string::npos, Messages(answers).front().c_str());
  }
};

CORVANE_QT_TEST(DemandTest);
#include "test_demand.moc"
