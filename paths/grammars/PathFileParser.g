// paths.dat: per destination its id and a brace block of one brace group of (NextLink NextPath)
// pairs per link, in link-id order. A syntax error skips the rest of the file: the destinations
// read before it stay, the one being read is dropped. Each destination is checked against the
// network as it is read (CPathTable::AddDestinationFromFile), with the lines of its link sets.
header "pre_include_hpp" {
#include "netfiles/DirectTokenParser.h"
#include "paths/PathTable.h"
#include "platform/CLocale.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>
}

options {
  language = "Cpp";
}

class CPathFileParser extends Parser("CDirectTokenParser");
options {
  k = 1;
  importVocab = PathFile;
  defaultErrorHandler = false;
}

{
 public:
  void SetTarget(CPathTable* table) { table_ = table; }
  // ANTLR 2 takes capitalised rule names for lexer rules, so the start rule is wrapped.
  void ParsePathFile() { parsePathFile(); }

 private:
  CPathTable* table_ = nullptr;
  std::vector<int> setLines_;  // of the link sets of the destination being read, for messages
}

parsePathFile
  : { table_->Clear(); }
    ( destination )*
  ;
  exception catch [ANTLR_USE_NAMESPACE(antlr)RecognitionException& ex] {
    reportError(ex);
    consumeUntil(ANTLR_USE_NAMESPACE(antlr)Token::EOF_TYPE);
  }

// The sets of a destination go straight into the flat arrays of its paths: a city network's file
// holds tens of millions of pairs.
destination
{ int d = 0; std::vector<std::uint32_t> offsets; std::vector<CPathPair> pairs; }
  : id:INTEGER { d = platform::AtoiC(id->getText().c_str()); }
    OCB { setLines_.clear(); } ( linkSet[offsets, pairs] )* CCB
    {
      offsets.push_back(static_cast<std::uint32_t>(pairs.size()));
      table_->AddDestinationFromFile(std::make_unique<CDestinationPaths>(d, std::move(offsets), std::move(pairs)),
                                     id->getLine(), setLines_);
      // A cancelled run stops the read here (the table's reader catches it).
      if (table_->IsReadStopped()) throw CPathTable::ReadStopped();
    }
  ;

linkSet [std::vector<std::uint32_t>& offsets, std::vector<CPathPair>& pairs]
  : open:OCB
    {
      offsets.push_back(static_cast<std::uint32_t>(pairs.size()));
      setLines_.push_back(open->getLine());
    }
    ( LPAREN next:INTEGER path:INTEGER RPAREN
      { pairs.push_back({platform::AtoiC(next->getText().c_str()), platform::AtoiC(path->getText().c_str())}); }
    )*
    CCB
  ;
