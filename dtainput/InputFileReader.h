#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/RunFeedback.h"
#include "netfiles/FastLexerInput.h"
#include "netfiles/ReadResult.h"
#include "netfiles/ReaderDriver.h"

// The frame every run-input reader runs in (dtaParam.dat, demand, observations, incidents,
// socio-economic data, and the route-choice files of the layers above). Its lexers extend the
// shared lexical layer (dtainput/grammars/InputLexerBase.g, which tells how), its parsers
// CDirectTokenParser.
//
// A read opens the file, builds the lexer on it and the parser on the lexer, both named after the
// path for their messages, and calls `startRule`. Grammar errors are written to stderr by the
// parser and kept in the result; a lexical error or another exception that escapes the start rule
// is written to stderr as "Parse exception: " + its text, or "exception: " + what(), and ends the
// read with what the rule actions stored so far (see RunGrammarReader). A file that cannot be
// opened reads as empty input (the rule actions store nothing); the result's one problem says that
// the file could not be opened and why, and its status is Stopped (as for every reader: nothing of
// the file was read).
//
//   CReadResult r = ReadInputFile<CIncidentFileLexer, CIncidentFileParser>(
//       path, [&](CIncidentFileParser& p) { p.SetTarget(this); p.ParseIncidentFile(); });
//
// `startRule` may also take the lexer's input buffer as a second argument, to learn how far the
// read has come (CStreamInputBuffer::Offset, counted from `from`).

// Where a read starts: a byte offset into the file and the line and column of that byte, so that
// messages name the right line. A read that starts past the beginning finds only what follows.
struct CInputPosition {
  std::size_t offset = 0;
  int line = 1;
  int column = 1;

  bool operator==(const CInputPosition&) const = default;
};

// When `result` says its file could not be opened: the problem "cannot open the file: " + the
// reason becomes the only one of its list (what the grammar said of the empty input it read instead
// is left to stderr), is written to stderr as the grammar errors are written, and the read is
// marked Stopped.
void NoteUnopenedInput(CReadResult& result, const std::string& path);

// Tells the run's watcher (when there is one) each problem of a read during a run as a warning,
// in the words of ReadProblemText (netfiles/ReadResult.h); a file that could not be opened in the
// Chinese reason alone. A read the system refused memory fails the run, as a refusal in the run's
// own steps does (CRunFeedback::Fail with std::bad_alloc).
void ReportReadProblems(CRunFeedback* feedback, const CReadResult& result);

template <class Lexer, class Parser, class StartRule>
CReadResult ReadInputFile(const std::string& path, StartRule&& startRule, const CInputPosition& from = {}) {
  CReadResult result = RunGrammarReader(path, [&](std::istream& input, std::vector<CReadProblem>& problems) {
    if (from.offset > 0) input.seekg(static_cast<std::streamoff>(from.offset));
    CStreamInputBuffer buffer(input);
    CFastLexer<Lexer> lexer(buffer);
    lexer.setFilename(path);
    lexer.setLine(from.line);
    lexer.setColumn(from.column);
    Parser parser(lexer);
    parser.setFilename(path);
    parser.SetProblemSink(&problems);
    if constexpr (std::is_invocable_v<StartRule&, Parser&, const CStreamInputBuffer&>) {
      startRule(parser, std::as_const(buffer));
    } else {
      startRule(parser);
    }
  }, MissingFile::ReadAsEmpty);
  NoteUnopenedInput(result, path);
  return result;
}
