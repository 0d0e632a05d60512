// paths.dat: typed numbers and the punctuation of the shared layer; no identifiers (a letter outside
// a comment or string ends the read). The header's "#" lines are comments.
options {
  language = "Cpp";
}

class CPathFileLexer extends CInputLexerBase;
options {
  importVocab = Common;
  exportVocab = PathFile;
}

tokens {
  S;
}

NUMBER
  : { PointFloatAhead() }? FLOAT { $setType(FLOAT); }
  | INTEGER { $setType(INTEGER); } ( { FractionAhead() }? FLOAT { $setType(FLOAT); } )?
  ;
