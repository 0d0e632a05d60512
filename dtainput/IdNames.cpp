#include "dtainput/IdNames.h"

#include <algorithm>

#include "core/SpanEdit.h"
#include "dtainput/InputTokens.h"
#include "dtainput/TextLines.h"
#include "netfiles/NumberText.h"

namespace {

using input_tokens::CInputLexer;
using input_tokens::Tok;
using input_tokens::Token;

CIdName NameOf(const CInputLexer& lexer, const Token& token) {
  return {token.begin, token.end, static_cast<int>(NumberTextToLong(lexer.TextOf(token)))};
}

// The next tokens are of `kinds`, in order (none of them consumed past the first that is not).
template <std::size_t N>
bool NextAre(CInputLexer& lexer, const Tok (&kinds)[N], Token (&tokens)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    tokens[i] = lexer.Next();
    if (tokens[i].kind != kinds[i]) return false;
  }
  return true;
}

}  // namespace

std::vector<CIdName> IncidentSegmentNames(std::string_view text) {
  // "{", then records of the segment, start and end (integers) and the factor (with a point).
  std::vector<CIdName> names;
  CInputLexer lexer(text, true);
  if (lexer.Next().kind != Tok::Open) return names;
  static constexpr Tok kRecord[] = {Tok::Integer, Tok::Integer, Tok::Integer, Tok::Float};
  Token record[4];
  while (NextAre(lexer, kRecord, record)) names.push_back(NameOf(lexer, record[0]));
  return names;
}

std::vector<CIdName> TravellerClassZoneNames(std::string_view text) {
  // Records of origin, destination, start and end (integers), three words and the share.
  std::vector<CIdName> names;
  CInputLexer lexer(text, true);
  static constexpr Tok kRecord[] = {Tok::Integer, Tok::Integer, Tok::Integer, Tok::Integer,
                                    Tok::Ident,   Tok::Ident,   Tok::Ident,   Tok::Float};
  Token record[8];
  while (NextAre(lexer, kRecord, record)) {
    names.push_back(NameOf(lexer, record[0]));
    names.push_back(NameOf(lexer, record[1]));
  }
  return names;
}

std::vector<int> DistinctIds(const std::vector<CIdName>& names) {
  std::vector<int> ids;
  ids.reserve(names.size());
  for (const CIdName& name : names) ids.push_back(name.id);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

void RenameIds(const std::vector<CIdName>& names, const CIdRenaming& renaming, CSpanEdit& edit) {
  if (renaming.IsEmpty()) return;
  for (const CIdName& name : names)
    if (renaming.Changes(name.id)) edit.ReplaceJoined(name.begin, name.end, text_lines::CIntegerText(renaming.Of(name.id)).View());
}
