// The demand editor's own reading of demand.dat and truck_demand.dat: the run-input layer with
// typed numbers, but 7-bit text only. A byte above 127 is a lexical error wherever it stands,
// comments and strings included, so a file with foreign text is never taken for a demand file.
// A string may end without its closing quote (no rule of the parser takes one).
options {
  language = "Cpp";
}

class CDemandDlgLexer extends CInputLexerBase;
options {
  importVocab = Common;
  exportVocab = DemandDlg;
  charVocabulary = '\u0000'..'\u007F';
}

tokens {
  S;
}

NUMBER
  : { PointFloatAhead() }? FLOAT { $setType(FLOAT); }
  | INTEGER { $setType(INTEGER); } ( { FractionAhead() }? FLOAT { $setType(FLOAT); } )?
  ;

// The content between the quotes; two quotes in a row stand for one; the closing quote may be
// missing at the line end or the end of input.
S
  : '"'!
    ( options { greedy = true; }
    : ( '"' '"' ) => '"'! '"'
    | ~( '"' | '\r' | '\n' )
    )*
    ( '"'! )?
  ;
