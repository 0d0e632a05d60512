// Demand files with block times in seconds: typed numbers, nothing else of its own.
options {
  language = "Cpp";
}

class CDemandLexer extends CInputLexerBase;
options {
  importVocab = Common;
  exportVocab = Demand;
}

tokens {
  S;
}

NUMBER
  : { PointFloatAhead() }? FLOAT { $setType(FLOAT); }
  | INTEGER { $setType(INTEGER); } ( { FractionAhead() }? FLOAT { $setType(FLOAT); } )?
  ;
