// The lexical layer of the run-input files: run parameters, demand, observations, incidents,
// socio-economic data, and the route-choice files of the layers above (behaviour parameters,
// paths, link travel times). Every lexer of these files extends CInputLexerBase through ANTLR
// grammar inheritance and adds only what is its own.
//
// The layer: comments ("!", "#", "%" and "//" to the line end, "/* ... */"), blanks and line
// ends (CR LF, CR, LF: one line each), { } ( ) =, double-quoted strings (S), and the pieces of
// numbers and clock times. Each lexer adds its NUMBER rule in one of two forms, plain (every
// number is a NUMBER) or typed (a FLOAT or an INTEGER by its form), its TIME rule where the
// format has clock times, its identifiers and its section tags (the forms are at the end of
// this file).
//
// How a lexer in any folder extends it (the path lexers of paths/grammars/ as much as ours):
//
//   1. Its grammar names CInputLexerBase as its base and imports the common vocabulary, whose
//      numbers (C = 4 ... NUMBER = 18) every reader shares. It lists its own tokens in the order
//      its vocabulary numbers them from 19 in a tokens section (S of the base included), else
//      they are numbered in rule order:
//
//        options { language = "Cpp"; }
//        class CLinkTimeLexer extends CInputLexerBase;
//        options { importVocab = Common; exportVocab = LinkTime; }
//        tokens { S; }
//        NUMBER
//          : { PointFloatAhead() }? FLOAT { $setType(FLOAT); }
//          | INTEGER { $setType(INTEGER); } ( { FractionAhead() }? FLOAT { $setType(FLOAT); } )?
//          ;
//
//      Identifiers, where a format has them, are its own rule too; literal keywords go into the
//      tokens section and are found through testLiterals:
//        IDENT options { testLiterals = true; } : LETTER ( LETTER | DIGIT | SPECIAL )* ;
//      A lexer that declares no member block keeps the one below; one that needs members of its
//      own copies this block into its own (ANTLR inherits a member block only whole).
//
//   2. Its CMakeLists.txt generates it with corvane_input_lexer (dtainput/CMakeLists.txt), which
//      is corvane_antlr_grammar (cmake/Antlr.cmake) with this file as the base and the committed
//      common vocabulary, and its parser on the lexer's vocabulary:
//
//        corvane_input_lexer(corvane_paths GRAMMAR grammars/LinkTimeLexer.g
//          OUTPUTS CLinkTimeLexer.cpp CLinkTimeLexer.hpp LinkTimeTokenTypes.hpp LinkTimeTokenTypes.txt)
//        corvane_antlr_grammar(corvane_paths GRAMMAR grammars/LinkTimeParser.g
//          VOCABULARIES LinkTimeTokenTypes.txt
//          OUTPUTS CLinkTimeParser.cpp CLinkTimeParser.hpp
//                  CLinkTimeParserTokenTypes.hpp CLinkTimeParserTokenTypes.txt)
//
//      (By hand: BASES ${CORVANE_INPUT_LEXER_BASE} VOCABULARIES ${CORVANE_COMMON_VOCABULARY}.)
//
//   3. Its parser extends CDirectTokenParser (netfiles/DirectTokenParser.h) with k = 1, and its
//      reader runs the pair through ReadInputFile (dtainput/InputFileReader.h), which also
//      reports a file that cannot be opened.
//
// Characters are bytes 0..255. Bytes above 127 may stand inside strings and comments only (a
// folder name with Chinese characters, written into dtaParam.dat, must read back); anywhere else
// such a byte is an unexpected character and ends the read.
options {
  language = "Cpp";
}

class CInputLexerBase extends Lexer;
options {
  k = 3;
  charVocabulary = '\u0000'..'\u00FF';
  testLiterals = false;
  defaultErrorHandler = false;
}

{
 protected:
  // A number is a FLOAT when the first of three forms that matches as a whole (exponent included)
  // is one: 1.5 / 1.5e3, then 1. / 1.e3, then .5 / .5e3; otherwise it is an INTEGER. The NUMBER
  // rules match the INTEGER part once and ask these two, which look past the point without
  // consuming anything, whether the FLOAT rule (the part from the point on) follows and in which
  // form: a trial of the whole forms would read every number up to three times.
  //
  // At a '.' right after an INTEGER: whether a FLOAT follows.
  bool FractionAhead() {
    // A digit after the point: where the first form fails on its exponent, the second matches.
    const bool digit = IsDigitAt(2);
    fractionDigits_ = digit && ExponentFits(DigitsEnd(3));
    return digit || ExponentFits(2);
  }
  // At the start of a number: whether it is a FLOAT of the third form.
  bool PointFloatAhead() {
    fractionDigits_ = LA(1) == '.' && IsDigitAt(2) && ExponentFits(DigitsEnd(3));
    return fractionDigits_;
  }
  // At a digit: whether a clock time follows. Only a ':' within the first three characters says
  // so; a number of five digits or more (10000, 36000) stays a number.
  bool ClockTimeAhead() {
    return IsDigitAt(1) && (LA(2) == ':' || (IsDigitAt(2) && LA(3) == ':'));
  }

  // Whether the FLOAT rule takes the digits after the point (the first and third forms).
  bool fractionDigits_ = false;

  // The rest of a run of digits whose first digit a rule has just matched: digit by digit here;
  // the fast input (netfiles/FastLexerInput.h) takes the run straight from its buffer.
  virtual void MatchDigitRun() {
    while (IsDigitAt(1)) consume();
  }

  // The rest of a clock time whose first digit the TIME rule has just matched: hours are "2" and
  // 0..3, "0" or "1" and a digit, or one digit; minutes and seconds are 0..5 and a digit, or one
  // digit; all three are required (7:05:00 and 23:59:59 are times, 24:00:00 and 12:00 are not).
  void MatchClockTimeRest() {
    const char hourDigit = text.empty() ? '0' : text.back();
    if (LA(1) != ':') {
      if (hourDigit == '2') {
        matchRange('0', '3');
      } else if (hourDigit == '0' || hourDigit == '1') {
        matchRange('0', '9');
      }
    }
    match(':');
    MatchSixtyPart();
    match(':');
    MatchSixtyPart();
  }

 private:
  bool IsDigitAt(unsigned int i) {
    const int c = LA(i);
    return c >= '0' && c <= '9';
  }
  unsigned int DigitsEnd(unsigned int i) {
    while (IsDigitAt(i)) ++i;
    return i;
  }
  // No exponent at i, or a whole one: 'e' or 'E', an optional sign, a digit.
  bool ExponentFits(unsigned int i) {
    const int e = LA(i);
    if (e != 'e' && e != 'E') return true;
    const int sign = LA(i + 1);
    return IsDigitAt(sign == '+' || sign == '-' ? i + 2 : i + 1);
  }
  // Minutes or seconds: a digit 0..5 and a digit, or one digit.
  void MatchSixtyPart() {
    const int first = LA(1);
    matchRange('0', '9');
    if (first <= '5' && IsDigitAt(1)) consume();
  }
}

// Comments, skipped: "!", "#", "%" or "//" to the end of the line (the line end is left to W), and
// "/*" to the first "*/". A '/' that opens neither is a lexical error.
C
  : ( '!' | '#' | '%' ) ( ~( '\r' | '\n' ) )*
    { $setType(ANTLR_USE_NAMESPACE(antlr)Token::SKIP); }
  | "//" ( ~( '\r' | '\n' ) )*
    { $setType(ANTLR_USE_NAMESPACE(antlr)Token::SKIP); }
  | ML_COMMENT
    { $setType(ANTLR_USE_NAMESPACE(antlr)Token::SKIP); }
  ;

// Block comments do not nest; one still open at the end of input is a lexical error.
protected ML_COMMENT
  : "/*"
    ( options { generateAmbigWarnings = false; }
    : { LA(2) != '/' }? '*'
    | "\r\n" { newline(); }
    | '\r' { newline(); }
    | '\n' { newline(); }
    | ~( '*' | '\r' | '\n' )
    )*
    "*/"
  ;

// Blanks and line ends, a run at a time; "\r\n", "\r" and "\n" each count one line ("\r\n" is
// tried first).
W
  : ( options { generateAmbigWarnings = false; }
    : ' '
    | '\t'
    | "\r\n" { newline(); }
    | '\r' { newline(); }
    | '\n' { newline(); }
    )+
    { $setType(ANTLR_USE_NAMESPACE(antlr)Token::SKIP); }
  ;

OCB : '{' ;
CCB : '}' ;
LPAREN : '(' ;
RPAREN : ')' ;
EQUAL : '=' ;

protected DIGIT : '0'..'9' ;
protected LETTER : 'a'..'z' | 'A'..'Z' ;
protected SPECIAL : '_' ;

// Digits are matched a run at a time, not through DIGIT: a rule call for every digit of a large
// file costs more than the digit.
protected EXPONENT : ( 'e' | 'E' ) ( '+' | '-' )? ( '0'..'9' { MatchDigitRun(); } )+ ;

protected INTEGER : ( '+' | '-' )? ( '0'..'9' { MatchDigitRun(); } )+ ;

// A FLOAT from its point on; what stands before the point is the INTEGER (see the members above
// for the forms). Only where FractionAhead or PointFloatAhead said so. A sign right before the
// point (-.5) is no number.
protected FLOAT
  : '.' ( { fractionDigits_ }? ( '0'..'9' { MatchDigitRun(); } )+ )? ( EXPONENT )?
  ;

// A double-quoted string on one line; the text is the content. Two quotes in a row stand for one
// quote. A string still open at the line end or the end of input is a lexical error.
S
  : '"'!
    ( options { greedy = true; }
    : ( '"' '"' ) => '"'! '"'
    | ~( '"' | '\r' | '\n' )
    )*
    '"'!
  ;

// NUMBER and TIME are each lexer's own rules (see the head of this file): the plain form gives every
// number the type NUMBER,
//   NUMBER
//     : { PointFloatAhead() }? FLOAT
//     | INTEGER ( { FractionAhead() }? FLOAT )?
//     ;
// the typed form gives a number with a point (or of the form .5) the type FLOAT and any other the
// type INTEGER, so that a grammar expecting an INTEGER refuses 12.0 and one expecting a FLOAT 12:
//   NUMBER
//     : { PointFloatAhead() }? FLOAT { $setType(FLOAT); }
//     | INTEGER { $setType(INTEGER); } ( { FractionAhead() }? FLOAT { $setType(FLOAT); } )?
//     ;
// and a lexer with clock times puts this rule before its NUMBER (the first of two rules that fit
// is taken):
//   TIME : { ClockTimeAhead() }? '0'..'9' { MatchClockTimeRest(); } ;
