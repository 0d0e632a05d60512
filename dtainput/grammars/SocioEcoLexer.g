// socioeco.dat: typed numbers and the identifiers of the traveller classes.
options {
  language = "Cpp";
}

class CSocioEcoLexer extends CInputLexerBase;
options {
  importVocab = Common;
  exportVocab = SocioEco;
}

tokens {
  IDENT;
  S;
}

NUMBER
  : { PointFloatAhead() }? FLOAT { $setType(FLOAT); }
  | INTEGER { $setType(INTEGER); } ( { FractionAhead() }? FLOAT { $setType(FLOAT); } )?
  ;

IDENT options { testLiterals = true; } : LETTER ( LETTER | DIGIT | SPECIAL )* ;
