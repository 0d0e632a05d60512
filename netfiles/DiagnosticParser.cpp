#include "netfiles/DiagnosticParser.h"

#include <iostream>
#include <utility>

CDiagnosticParser::CDiagnosticParser(const antlr::ParserSharedInputState& state, int k)
    : antlr::LLkParser(state, k) {}

CDiagnosticParser::CDiagnosticParser(antlr::TokenBuffer& tokens, int k)
    : antlr::LLkParser(tokens, k) {}

CDiagnosticParser::CDiagnosticParser(antlr::TokenStream& lexer, int k)
    : antlr::LLkParser(lexer, k) {}

void CDiagnosticParser::reportError(const antlr::RecognitionException& ex) {
  antlr::LLkParser::reportError(ex);
  Keep({ex.getFilename(), ex.getLine(), ex.getColumn(), ex.getMessage(), CReadProblem::Kind::kSyntax});
}

void CDiagnosticParser::reportError(const std::string& message) {
  antlr::LLkParser::reportError(message);
  Keep({getFilename(), 0, 0, message, CReadProblem::Kind::kSyntax});
}

void CDiagnosticParser::ReportProblemAt(int line, int column, const std::string& message) {
  CReadProblem problem{getFilename(), line, column, message};
  std::cerr << problem.file << ':' << line << ':' << column << ": " << message << std::endl;
  Keep(std::move(problem));
}

void CDiagnosticParser::Keep(CReadProblem problem) {
  ++errorCount_;
  if (sink_) sink_->push_back(std::move(problem));
}
