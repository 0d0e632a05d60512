// The lexical layer every reader grammar of the system shares. A format's lexer extends it
// (ANTLR grammar inheritance, -glib), names its vocabulary, and adds what is its own: its number
// rule (typed or plain), the ':' token where the format has one, its section keywords.
//
// Characters are bytes 0..255. Comments and every token but strings take only 0..127: a byte of
// GBK text anywhere else is an unexpected character and ends the read. Strings take every byte
// but the quote and line ends, so names written as text come back as written.
options {
  language = "Cpp";
}

class CLexerBase extends Lexer;
options {
  k = 3;
  charVocabulary = '\u0000'..'\u00FF';
  testLiterals = false;
  defaultErrorHandler = false;
}

// Derived lexers inherit this block as long as they declare no member block of their own; one
// that needs members copies this block into its own.
{
 protected:
  // A number is a FLOAT when the first of three forms that matches as a whole (exponent included)
  // is one: 1.5 / 1.5e3, then 1. / 1.e3, then .5 / .5e3; otherwise it is the format's INTEGER.
  // The format's NUMBER rule matches the INTEGER part once and asks these two, which look past the
  // point without consuming anything, whether the FLOAT rule (the part from the point on) follows
  // and with which form: a trial of the whole forms would read every number up to three times.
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

  // Whether the FLOAT rule takes the digits after the point (the first and third forms).
  bool fractionDigits_ = false;

  // The rest of a run of digits whose first digit a rule has just matched: digit by digit here;
  // the fast input (netfiles/FastLexerInput.h) takes the run straight from its buffer.
  virtual void MatchDigitRun() {
    while (LA(1) >= '0' && LA(1) <= '9') consume();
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
}

// Comments, skipped: "!", "#", "%" or "//" to the end of the line (the line end is left to W), and
// "/*" to the first "*/". A '/' that opens neither is a lexical error.
C
  : ( '!' | '#' | '%' ) ( ~( '\r' | '\n' | '\u0080'..'\u00FF' ) )*
    { $setType(ANTLR_USE_NAMESPACE(antlr)Token::SKIP); }
  | "//" ( ~( '\r' | '\n' | '\u0080'..'\u00FF' ) )*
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
    | ~( '*' | '\r' | '\n' | '\u0080'..'\u00FF' )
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

// Digits are matched a run at a time, not through DIGIT: a rule call for every digit of a large
// file costs more than the digit.
protected EXPONENT : ( 'e' | 'E' ) ( '+' | '-' )? ( '0'..'9' { MatchDigitRun(); } )+ ;

protected INTEGER : ( '+' | '-' )? ( '0'..'9' { MatchDigitRun(); } )+ ;

// A FLOAT from its point on; what stands before the point is the format's INTEGER (see the members
// above for the forms). Only where FractionAhead or PointFloatAhead said so.
protected FLOAT
  : '.' ( { fractionDigits_ }? ( '0'..'9' { MatchDigitRun(); } )+ )? ( EXPONENT )?
  ;

// NUMBER itself is each format's own rule: typed formats give a FLOAT or an INTEGER its own token
// type, the others give every number the type NUMBER:
//   NUMBER
//     : { PointFloatAhead() }? FLOAT
//     | INTEGER ( { FractionAhead() }? FLOAT )?
//     ;

// A double-quoted string; the text is the content. Two quotes in a row stand for one quote. The
// closing quote may be missing: the string then ends at the line end or the end of input.
S
  : '"'!
    ( options { greedy = true; }
    : ( '"' '"' ) => '"'! '"'
    | ~( '"' | '\r' | '\n' )
    )*
    ( options { greedy = true; } : '"'! )?
  ;
