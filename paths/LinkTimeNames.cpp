/*
 * Steps through the text with a lexer instead of the full parser, past three integers and the
 * opening brace, then record by record. Text that departs from this form ends the scan, and the
 * names found so far are returned.
 */
#include "paths/LinkTimeNames.h"

#include "dtainput/InputTokens.h"
#include "netfiles/NumberText.h"

std::vector<CIdName> LinkTimeLinkNames(std::string_view text) {
  using input_tokens::Tok;
  std::vector<CIdName> names;
  input_tokens::CInputLexer lexer(text);
  for (int i = 0; i < 3; ++i)
    if (lexer.Next().kind != Tok::Integer) return names;
  if (lexer.Next().kind != Tok::Open) return names;
  input_tokens::Token token = lexer.Next();
  while (token.kind == Tok::Integer) {
    const input_tokens::Token id = token;
    // The record is begun once its type and length are read; its times follow.
    if (lexer.Next().kind != Tok::Integer || lexer.Next().kind != Tok::Float) break;
    names.push_back({id.begin, id.end, static_cast<int>(NumberTextToLong(lexer.TextOf(id)))});
    // Skips the times; the token that ends them is the next record's id if it is an integer.
    do token = lexer.Next();
    while (token.kind == Tok::Float);
  }
  return names;
}
