// The behaviour-parameter file: four sections in order, each its tag and any number of entries
// "identifier = value" (the value with a point); every value is appended to the parameter vector in
// file order, the names are dropped. A syntax error in a section skips to the next section's tag.
header "pre_include_hpp" {
#include "netfiles/DirectTokenParser.h"
#include "platform/CLocale.h"

#include <string>
#include <vector>
}

options {
  language = "Cpp";
}

class CBehParamParser extends Parser("CDirectTokenParser");
options {
  k = 1;
  importVocab = BehParam;
}

{
 public:
  void SetTarget(std::vector<double>* values) { values_ = values; }
  void ParseBehParams() { parseBehParams(); }

 private:
  void Append(const std::string& text) { values_->push_back(platform::AtofC(text.c_str())); }
  void Recover(const ANTLR_USE_NAMESPACE(antlr)RecognitionException& ex, int nextTag) {
    reportError(ex);
    consumeUntil(nextTag);
  }

  std::vector<double>* values_ = nullptr;
}

parseBehParams
  : { values_->clear(); }
    habitual preTrip enRoutePresc enRouteDesc
  ;

// The entries are spelled out in each section, and each section recovers from an error by
// skipping up to its successor's tag (the runtime's own recovery would first drop the token that
// does not fit, which may be that very tag).
habitual
  : HABITUAL ( IDENT EQUAL v:FLOAT { Append(v->getText()); } )*
  ;
  exception catch [ANTLR_USE_NAMESPACE(antlr)RecognitionException& ex] { Recover(ex, PRETRIP); }

preTrip
  : PRETRIP ( IDENT EQUAL v:FLOAT { Append(v->getText()); } )*
  ;
  exception catch [ANTLR_USE_NAMESPACE(antlr)RecognitionException& ex] { Recover(ex, ENROUTEPRESC); }

enRoutePresc
  : ENROUTEPRESC ( IDENT EQUAL v:FLOAT { Append(v->getText()); } )*
  ;
  exception catch [ANTLR_USE_NAMESPACE(antlr)RecognitionException& ex] { Recover(ex, ENROUTEDESC); }

enRouteDesc
  : ENROUTEDESC ( IDENT EQUAL v:FLOAT { Append(v->getText()); } )*
  ;
  exception catch [ANTLR_USE_NAMESPACE(antlr)RecognitionException& ex] {
    Recover(ex, ANTLR_USE_NAMESPACE(antlr)Token::EOF_TYPE);
  }
