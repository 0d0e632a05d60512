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
  // Whether the characters ahead make a FLOAT: the answer a trial of the FLOAT rule gives, found
  // without the trial, whose failure on every plain integer would cost an exception. With
  // `hexPrefix` the format's integers may begin with "0x" or "0X".
  bool FloatAhead(bool hexPrefix) {
    if (LA(1) == '.') return IsDigitAt(2) && ExponentFits(DigitsEnd(2));
    unsigned int i = 1;
    if (LA(i) == '+' || LA(i) == '-') ++i;
    if (hexPrefix && LA(i) == '0' && (LA(i + 1) == 'x' || LA(i + 1) == 'X')) i += 2;
    if (!IsDigitAt(i)) return false;
    i = DigitsEnd(i);
    if (LA(i) != '.') return false;
    // A digit after the point: where the first form fails on its exponent, the second matches.
    return IsDigitAt(i + 1) || ExponentFits(i + 1);
  }

 private:
  bool IsDigitAt(unsigned int i) { return LA(i) >= '0' && LA(i) <= '9'; }
  unsigned int DigitsEnd(unsigned int i) {
    while (IsDigitAt(i)) ++i;
    return i;
  }
  // No exponent at i, or a whole one: 'e' or 'E', an optional sign, a digit.
  bool ExponentFits(unsigned int i) {
    if (LA(i) != 'e' && LA(i) != 'E') return true;
    ++i;
    if (LA(i) == '+' || LA(i) == '-') ++i;
    return IsDigitAt(i);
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

// One blank or one line end; "\r\n", "\r" and "\n" each count one line.
W
  : ( ' '
    | '\t'
    | "\r\n" { newline(); }
    | '\r' { newline(); }
    | '\n' { newline(); }
    )
    { $setType(ANTLR_USE_NAMESPACE(antlr)Token::SKIP); }
  ;

OCB : '{' ;
CCB : '}' ;
LPAREN : '(' ;
RPAREN : ')' ;
EQUAL : '=' ;

protected DIGIT : '0'..'9' ;

protected EXPONENT : ( 'e' | 'E' ) ( '+' | '-' )? ( DIGIT )+ ;

protected INTEGER : ( '+' | '-' )? ( DIGIT )+ ;

// Three forms, each tried on its own before it is matched: 1.5 / 1.5e3, then 1. / 1.e3, then .5.
protected FLOAT
  : ( INTEGER '.' ( DIGIT )+ ( EXPONENT )? ) => INTEGER '.' ( DIGIT )+ ( EXPONENT )?
  | ( INTEGER '.' ( EXPONENT )? ) => INTEGER '.' ( EXPONENT )?
  | '.' ( DIGIT )+ ( EXPONENT )?
  ;

// NUMBER itself is each format's own rule: typed formats give a FLOAT or an INTEGER its own token
// type, the others give every number the type NUMBER. A number is a FLOAT when one matches there
// (as a trial of the FLOAT rule would tell, which FloatAhead answers cheaply), otherwise an INTEGER:
//   NUMBER : { FloatAhead(false) }? FLOAT | INTEGER ;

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
