// The link travel-time file: typed numbers and the punctuation of the shared layer; no identifiers.
options {
  language = "Cpp";
}

class CLinkTimeLexer extends CInputLexerBase;
options {
  importVocab = Common;
  exportVocab = LinkTime;
}

tokens {
  S;
}

NUMBER
  : { PointFloatAhead() }? FLOAT { $setType(FLOAT); }
  | INTEGER { $setType(INTEGER); } ( { FractionAhead() }? FLOAT { $setType(FLOAT); } )?
  ;
