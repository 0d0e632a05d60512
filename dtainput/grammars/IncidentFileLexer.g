// The incident file: typed numbers; identifiers, which no rule of the file takes.
options {
  language = "Cpp";
}

class CIncidentFileLexer extends CInputLexerBase;
options {
  importVocab = Common;
  exportVocab = IncidentFile;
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
