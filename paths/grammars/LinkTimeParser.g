// The link travel-time file: the time base (start of period 0 in seconds since midnight, the number
// of periods, which is not used, and seconds per period), then a brace block of records: ID, type
// (not used), length in metres, one travel time per period (lengths and times with a point). A
// syntax error skips the rest of the file; what was stored before it stays.
header "pre_include_hpp" {
#include "netfiles/DirectTokenParser.h"
#include "paths/LinkTimeFileReading.h"
}

options {
  language = "Cpp";
}

class CLinkTimeParser extends Parser("CDirectTokenParser");
options {
  k = 1;
  importVocab = LinkTime;
  defaultErrorHandler = false;
}

{
 public:
  void SetTarget(CLinkTimeFileReading* reading) { reading_ = reading; }
  void ParseLinkTimeFile() { parseLinkTimeFile(); }

 private:
  CLinkTimeFileReading* reading_ = nullptr;
}

parseLinkTimeFile
  : start:INTEGER periods:INTEGER period:INTEGER
    { reading_->SetTimeBase(start->getText(), periods->getText(), period->getText()); }
    OCB ( record )* CCB
  ;
  exception catch [ANTLR_USE_NAMESPACE(antlr)RecognitionException& ex] {
    reportError(ex);
    consumeUntil(ANTLR_USE_NAMESPACE(antlr)Token::EOF_TYPE);
  }

record
  : id:INTEGER INTEGER length:FLOAT
    { reading_->BeginRecord(id->getText(), length->getText(), id->getLine(), id->getColumn()); }
    ( value:FLOAT { reading_->AddValue(value->getText()); } )*
  ;
