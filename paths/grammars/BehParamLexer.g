// The behaviour-parameter file: typed numbers, identifiers, the four section tags and a clock time
// in angle brackets of its own (which no rule of the file takes).
options {
  language = "Cpp";
}

class CBehParamLexer extends CInputLexerBase;
options {
  importVocab = Common;
  exportVocab = BehParam;
}

tokens {
  TIME;
  IDENT;
  S;
  HABITUAL;
  PRETRIP;
  ENROUTEPRESC;
  ENROUTEDESC;
}

// Only after '<': a number is never taken for a time.
TIME : '<' '0'..'9' { MatchClockTimeRest(); } '>' ;

NUMBER
  : { PointFloatAhead() }? FLOAT { $setType(FLOAT); }
  | INTEGER { $setType(INTEGER); } ( { FractionAhead() }? FLOAT { $setType(FLOAT); } )?
  ;

IDENT options { testLiterals = true; } : LETTER ( LETTER | DIGIT | SPECIAL )* ;

// Each tag is one exact text, chosen by the letter after '['; one that breaks off, or another
// letter after '[', is a lexical error. The two "[EnRoute" tags part only at their ninth character:
// "[EnRouteDesc]" is tried first.
HABITUAL : "[Habitual]" ;
PRETRIP : "[PreTrip]" ;
ENROUTEDESC
  : ( "[EnRouteDesc]" ) => "[EnRouteDesc]"
  | "[EnRoutePresc]" { $setType(ENROUTEPRESC); }
  ;
