// The observation files (sensor flows, lane-group flows, speeds), one lexer for the three:
// every number is a NUMBER; letters, ':' and '[' are unexpected characters.
options {
  language = "Cpp";
}

class CObservationFileLexer extends CInputLexerBase;
options {
  importVocab = Common;
  exportVocab = ObservationFile;
}

tokens {
  S;
}

NUMBER
  : { PointFloatAhead() }? FLOAT
  | INTEGER ( { FractionAhead() }? FLOAT )?
  ;
