// dtaParam.dat: plain numbers, clock times, identifiers with the two keys of the run period as
// keywords, and the section tags.
options {
  language = "Cpp";
}

class CDtaParamLexer extends CInputLexerBase;
options {
  importVocab = Common;
  exportVocab = DtaParam;
}

tokens {
  TIME;
  IDENT;
  S;
  FILES;
  SIMULATION;
  DEFAULTS;
  CONTROLLER;
  PATHTOPO;
  END;
  "StartSimulation";
  "StopSimulation";
}

// Before NUMBER: a digit with a ':' in its first three characters starts a clock time.
TIME : { ClockTimeAhead() }? '0'..'9' { MatchClockTimeRest(); } ;

NUMBER
  : { PointFloatAhead() }? FLOAT
  | INTEGER ( { FractionAhead() }? FLOAT )?
  ;

IDENT options { testLiterals = true; } : LETTER ( LETTER | DIGIT | SPECIAL )* ;

// Each tag is one exact text, chosen by the letter after '['; one that breaks off is a lexical
// error. END stands between "[" and "]" or between "<" and ">".
FILES : "[Files]" ;
SIMULATION : "[Simulation]" ;
DEFAULTS : "[Default]" ;
CONTROLLER : "[Controller]" ;
PATHTOPO : "[PathTopology]" ;
END : "[END]" | "<END>" ;
