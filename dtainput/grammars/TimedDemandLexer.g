// Demand files with block times as clock times: typed numbers and clock times.
options {
  language = "Cpp";
}

class CTimedDemandLexer extends CInputLexerBase;
options {
  importVocab = Common;
  exportVocab = TimedDemand;
}

tokens {
  TIME;
  S;
}

// Before NUMBER: a digit with a ':' in its first three characters starts a clock time.
TIME : { ClockTimeAhead() }? '0'..'9' { MatchClockTimeRest(); } ;

NUMBER
  : { PointFloatAhead() }? FLOAT { $setType(FLOAT); }
  | INTEGER { $setType(INTEGER); } ( { FractionAhead() }? FLOAT { $setType(FLOAT); } )?
  ;
