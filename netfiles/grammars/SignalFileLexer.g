// signal.txt: the shared layer without ':' and without section keywords; every number is NUMBER.
options {
  language = "Cpp";
}

class CSignalFileLexer extends CLexerBase;
options {
  importVocab = Common;
  exportVocab = SignalFile;
}

tokens {
  S;
}

NUMBER
  : { PointFloatAhead() }? FLOAT
  | INTEGER ( { FractionAhead() }? FLOAT )?
  ;
