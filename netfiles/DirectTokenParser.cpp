#include "netfiles/DirectTokenParser.h"

#include <cassert>

CDirectTokenParser::CDirectTokenParser(const antlr::ParserSharedInputState& state, int k)
    : CDiagnosticParser(state, k) {
  assert(k == 1);
}

CDirectTokenParser::CDirectTokenParser(antlr::TokenBuffer& tokens, int k) : CDiagnosticParser(tokens, k) {
  assert(k == 1);
}

CDirectTokenParser::CDirectTokenParser(antlr::TokenStream& lexer, int k)
    : CDiagnosticParser(lexer, k), lexer_(&lexer), plain_(dynamic_cast<CPlainEntries*>(&lexer)) {
  assert(k == 1);
}

CPlainEntries* CDirectTokenParser::PlainEntries() {
  // The one token read is consumed: the lexer stands right after it. A look-ahead still to be
  // consumed, or consumes past it (error recovery), leave the entries to the rules.
  const bool caughtUp = haveNext_ ? toConsume_ == 1 : toConsume_ == 0;
  return caughtUp ? plain_ : nullptr;
}

void CDirectTokenParser::Fill() {
  // Consumes past the tokens read are dropped, as the buffer drops them (error recovery may
  // consume before it looks).
  if (toConsume_ > 0) {
    if (haveNext_) {
      next_ = antlr::RefToken();
      haveNext_ = false;
    }
    toConsume_ = 0;
  }
  if (!haveNext_) {
    next_ = lexer_->nextToken();
    haveNext_ = true;
  }
}

int CDirectTokenParser::LA(unsigned int i) {
  if (lexer_ == nullptr) return CDiagnosticParser::LA(i);
  assert(i == 1);
  Fill();
  return next_->getType();
}

antlr::RefToken CDirectTokenParser::LT(unsigned int i) {
  if (lexer_ == nullptr) return CDiagnosticParser::LT(i);
  assert(i == 1);
  Fill();
  return next_;
}

void CDirectTokenParser::consume() {
  if (lexer_ == nullptr) return CDiagnosticParser::consume();
  ++toConsume_;
}

unsigned int CDirectTokenParser::mark() {
  assert(lexer_ == nullptr);
  return CDiagnosticParser::mark();
}

void CDirectTokenParser::rewind(unsigned int position) {
  assert(lexer_ == nullptr);
  CDiagnosticParser::rewind(position);
}
