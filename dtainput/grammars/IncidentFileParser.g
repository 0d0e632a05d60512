// The incident file: "{", records of four numbers (segment id, start and end in seconds since
// midnight, all three integers, and the capacity factor, written with a point), "}". Nothing
// after the closing brace is read. An error anywhere ends the read; the records before it stay.
header "pre_include_hpp" {
#include "dtainput/SurveillanceData.h"
#include "netfiles/DirectTokenParser.h"
#include "netfiles/NumberText.h"
}

options {
  language = "Cpp";
}

class CIncidentFileParser extends Parser("CDirectTokenParser");
options {
  k = 1;
  importVocab = IncidentFile;
  buildAST = false;
}

{
 public:
  void SetTarget(CSurveillanceData* target) { target_ = target; }
  // ANTLR 2 keeps capitalised names for lexer rules, so the start rule is wrapped.
  void ParseIncidentFile() { parseIncidentFile(); }

 private:
  CSurveillanceData* target_ = nullptr;
}

parseIncidentFile
  : { target_->ClearIncidents(); }
    OCB
    ( segment:INTEGER start:INTEGER end:INTEGER factor:FLOAT
      {
        CIncidentRecord record;
        record.segmentId = static_cast<int>(NumberTextToLong(segment->getText()));
        record.start = TruncatedForFile(NumberTextToDouble(start->getText()));
        record.end = TruncatedForFile(NumberTextToDouble(end->getText()));
        record.capacityFactor = NumberTextToDouble(factor->getText());
        target_->AddIncident(record, {segment->getLine(), segment->getText()});
      }
    )*
    CCB
  ;
