#pragma once

#include <functional>
#include <istream>
#include <string>
#include <utility>
#include <vector>

#include "netfiles/ReadResult.h"

// The frame every grammar reader of the system runs in.
//
// Opens `path` (a stored path, '\' or '/', see platform/Path.h; binary: line ends are the
// lexer's business), hands the stream to `parse`, and
// catches what escapes it: an ANTLR exception (in practice a lexical error, which no rule handles)
// is written to stderr as "Parse exception: " + its text, any other standard exception as
// "exception: " + what(). A file that cannot be opened is not parsed (unless asked to be read as
// empty input): the result tells it (not opened, stopped) with one problem, "cannot open the
// file: " and the system's reason. The reader's own preparation and post-steps run outside, before and after,
// whatever the result says.
//
// `parse` builds the lexer and the parser on the stream, hands the parser the problem list (grammar
// errors land there through CDiagnosticParser) and calls the start rule.
using GrammarParse = std::function<void(std::istream& input, std::vector<CReadProblem>& problems)>;
// What a file that cannot be opened gives: the one "cannot open" problem (Report), or an empty
// input for the grammar to report what it missed (ReadAsEmpty: readers whose format says every
// missing section is told, and that add the "cannot open" problem themselves).
enum class MissingFile { Report, ReadAsEmpty };
CReadResult RunGrammarReader(const std::string& path, const GrammarParse& parse,
                             MissingFile missing = MissingFile::Report);

// The usual shape of `parse`: a generated lexer `Lexer` and a generated parser `Parser` (derived from
// CDiagnosticParser), both named after the file for their messages; `startRule(parser)` sets the
// parser's target and calls the start rule. For example:
//
//   CReadResult r = ReadWithGrammar<CSignalFileLexer, CSignalFileParser>(
//       path, [&](CSignalFileParser& p) { p.SetTarget(this); p.ParseSignalFile(); });
template <class Lexer, class Parser, class StartRule>
CReadResult ReadWithGrammar(const std::string& path, StartRule&& startRule) {
  return RunGrammarReader(path, [&](std::istream& input, std::vector<CReadProblem>& problems) {
    Lexer lexer(input);
    lexer.setFilename(path);
    Parser parser(lexer);
    parser.setFilename(path);
    parser.SetProblemSink(&problems);
    std::forward<StartRule>(startRule)(parser);
  });
}
