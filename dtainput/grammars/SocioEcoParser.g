// socioeco.dat: records of eight fields, origin, destination, interval start and end (seconds
// since midnight, all four integers), three words and the share (written with a point). Only the
// records of the interval asked for are kept. The file ends at the first token that cannot start
// a record; an error ends the read, the records before it stay.
header "pre_include_hpp" {
#include "dtainput/SocioEconomicData.h"
#include "netfiles/DirectTokenParser.h"
#include "netfiles/NumberText.h"
}

options {
  language = "Cpp";
}

class CSocioEcoParser extends Parser("CDirectTokenParser");
options {
  k = 1;
  importVocab = SocioEco;
  buildAST = false;
}

{
 public:
  void SetTarget(CSocioEconomicData* target) { target_ = target; }
  // ANTLR 2 keeps capitalised names for lexer rules, so the start rule is wrapped.
  void ParseSocioEcoFile(int start, int end) { parseSocioEcoFile(start, end); }

 private:
  CSocioEconomicData* target_ = nullptr;
}

parseSocioEcoFile[int s, int e]
  : ( origin:INTEGER destination:INTEGER start:INTEGER end:INTEGER first:IDENT second:IDENT third:IDENT share:FLOAT
      {
        if (NumberTextToLong(start->getText()) == s && NumberTextToLong(end->getText()) == e) {
          target_->AddRecord(static_cast<int>(NumberTextToLong(origin->getText())),
                             static_cast<int>(NumberTextToLong(destination->getText())),
                             TravellerCodes(first->getText(), second->getText(), third->getText()),
                             NumberTextToDouble(share->getText()));
        }
      }
    )*
  ;
