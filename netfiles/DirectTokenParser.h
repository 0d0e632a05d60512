#pragma once

#include <antlr/ParserSharedInputState.hpp>
#include <antlr/TokenBuffer.hpp>
#include <antlr/TokenRefCount.hpp>
#include <antlr/TokenStream.hpp>

#include "netfiles/DiagnosticParser.h"
#include "netfiles/FastLexerInput.h"

// Base class of generated parsers with one token of look-ahead (k = 1) and no syntactic
// predicates, for files of millions of tokens: built on a lexer, it takes each token straight
// from it instead of through the runtime's token buffer, which queues, counts and releases every
// token in batches. It behaves as the buffer does: a consumed token is let go, and the next one
// read, only when the parser next looks ahead, so a lexical error is met at the same point of the
// parse. Built on a token buffer or a shared input state it is the plain runtime parser.
//
//   header "pre_include_hpp" { #include "netfiles/DirectTokenParser.h" }
//   class CNetworkFileParser extends Parser("CDirectTokenParser");
class CDirectTokenParser : public CDiagnosticParser {
 public:
  // The constructors the generated parsers call; `k` must be 1.
  CDirectTokenParser(const antlr::ParserSharedInputState& state, int k);
  CDirectTokenParser(antlr::TokenBuffer& tokens, int k);
  CDirectTokenParser(antlr::TokenStream& lexer, int k);

  int LA(unsigned int i) override;
  antlr::RefToken LT(unsigned int i) override;
  void consume() override;
  // Never called by a grammar of this kind; they would need the buffer.
  unsigned int mark() override;
  void rewind(unsigned int position) override;

 protected:
  // The lexer's plain entries (netfiles/FastLexerInput.h) when it has them and no token has been
  // read ahead of what the parser consumed, so that the characters it would take come next; null
  // otherwise (the grammar's own rules read on).
  CPlainEntries* PlainEntries();

 private:
  // Lets go of the consumed token and reads the next one, as the buffer's fill(1) does.
  void Fill();

  antlr::TokenStream* lexer_ = nullptr;  // null: the runtime's token buffer is used
  CPlainEntries* plain_ = nullptr;       // the lexer's, when it is a fast one
  antlr::RefToken next_;                 // the look-ahead token, when `haveNext_`
  bool haveNext_ = false;
  unsigned int toConsume_ = 0;  // consume() calls since the last look-ahead
};
