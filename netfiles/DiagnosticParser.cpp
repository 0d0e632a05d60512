/*
 * Turns what a generated parser reports into CReadProblem records while still writing it to
 * stderr. Both reportError overloads let the runtime print first, then pass a syntax record to
 * Keep, which counts it and stores it if a sink is set. ReportProblemAt prints its own line and
 * takes the same route.
 */
#include "netfiles/DiagnosticParser.h"

#include <antlr/MismatchedTokenException.hpp>
#include <antlr/NoViableAltException.hpp>
#include <antlr/Token.hpp>

#include <iostream>
#include <utility>

#include "platform/TextCodec.h"

namespace {

// Whether the parser met the end of the file where the format wants more.
bool AtEndOfFile(const antlr::RecognitionException& ex) {
  // Only these two exception kinds are asked for their token; with another kind it stays null and
  // the answer is false.
  antlr::RefToken token;
  if (const auto* mismatch = dynamic_cast<const antlr::MismatchedTokenException*>(&ex)) token = mismatch->token;
  if (const auto* noAlternative = dynamic_cast<const antlr::NoViableAltException*>(&ex)) token = noAlternative->token;
  return token && token->getType() == antlr::Token::EOF_TYPE;
}

std::string SkippedReason() { return platform::Utf8ToGbk("此处的内容不符合文件格式, 已跳过"); }

}  // namespace

CDiagnosticParser::CDiagnosticParser(const antlr::ParserSharedInputState& state, int k)
    : antlr::LLkParser(state, k) {}

CDiagnosticParser::CDiagnosticParser(antlr::TokenBuffer& tokens, int k)
    : antlr::LLkParser(tokens, k) {}

CDiagnosticParser::CDiagnosticParser(antlr::TokenStream& lexer, int k)
    : antlr::LLkParser(lexer, k) {}

void CDiagnosticParser::reportError(const antlr::RecognitionException& ex) {
  antlr::LLkParser::reportError(ex);
  Keep({ex.getFilename(), ex.getLine(), ex.getColumn(), ex.getMessage(), CReadProblem::Kind::kSyntax,
        AtEndOfFile(ex) ? platform::Utf8ToGbk("文件在此处提前结束, 缺少后面的内容") : SkippedReason()});
}

void CDiagnosticParser::reportError(const std::string& message) {
  antlr::LLkParser::reportError(message);
  // This overload receives text without a position, so line and column are recorded as 0.
  Keep({getFilename(), 0, 0, message, CReadProblem::Kind::kSyntax, SkippedReason()});
}

void CDiagnosticParser::ReportProblemAt(int line, int column, const std::string& message, const std::string& reason) {
  CReadProblem problem{getFilename(), line, column, message, reason};
  std::cerr << problem.file << ':' << line << ':' << column << ": " << message << std::endl;
  Keep(std::move(problem));
}

void CDiagnosticParser::Keep(CReadProblem problem) {
  // Counted before the sink is checked, so GetErrorCount works without one.
  ++errorCount_;
  if (sink_) sink_->push_back(std::move(problem));
}
