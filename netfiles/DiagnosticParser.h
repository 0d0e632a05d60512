#pragma once

#include <antlr/LLkParser.hpp>
#include <antlr/ParserSharedInputState.hpp>
#include <antlr/RecognitionException.hpp>
#include <antlr/TokenBuffer.hpp>
#include <antlr/TokenStream.hpp>

#include <string>
#include <vector>

#include "netfiles/ReadResult.h"

// Base class of every generated parser of the system. A parser grammar names it as its superclass:
//
//   header "pre_include_hpp" { #include "netfiles/DiagnosticParser.h" }
//   class CNetworkFileParser extends Parser("CDiagnosticParser");
//
// Grammar errors are still written to stderr as the runtime writes them ("file:line:col: message")
// and the rule still recovers as generated; each report is also kept in the sink the reader driver
// hands in, so the reader can tell its caller that part of the file was skipped.
class CDiagnosticParser : public antlr::LLkParser {
 public:
  // The constructors the generated parsers call.
  CDiagnosticParser(const antlr::ParserSharedInputState& state, int k);
  CDiagnosticParser(antlr::TokenBuffer& tokens, int k);
  CDiagnosticParser(antlr::TokenStream& lexer, int k);

  // Where reports are kept; null keeps none. Not owned.
  void SetProblemSink(std::vector<CReadProblem>* sink) { sink_ = sink; }
  // Grammar errors reported so far.
  int GetErrorCount() const { return errorCount_; }

  void reportError(const antlr::RecognitionException& ex) override;
  void reportError(const std::string& message) override;
  // A problem a rule action found in what the grammar accepted (a value out of range): written to
  // stderr as the grammar errors are ("file:line:column: message") and kept with them, with the
  // user's `reason` (GBK, CReadProblem).
  void ReportProblemAt(int line, int column, const std::string& message, const std::string& reason = {});

 private:
  void Keep(CReadProblem problem);

  std::vector<CReadProblem>* sink_ = nullptr;
  int errorCount_ = 0;
};
