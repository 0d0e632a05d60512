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
// type, the others give every number the type NUMBER. Both try FLOAT first:
//   NUMBER : ( FLOAT ) => FLOAT | INTEGER ;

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
