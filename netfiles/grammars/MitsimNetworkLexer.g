// The MITSIMLab network file: the shared layer with ':', every number a NUMBER, integers that may
// carry a "0x" prefix (control-device states are written in hexadecimal), and eight section keywords.
options {
  language = "Cpp";
}

class CMitsimNetworkLexer extends CLexerBase;
options {
  importVocab = NetworkCommon;
  exportVocab = MitsimNetwork;
}

tokens {
  TITLE;
  LABELS;
  NODES;
  LINKS;
  LANECONNECTIONS;
  TURNPROHIBITORS;
  SENSORS;
  DEVICES;
}

COLON : ':' ;

// The prefix is followed by decimal digits only: 0x1f is 0x1 and then an unexpected 'f'.
protected INTEGER : ( '+' | '-' )? ( "0x" | "0X" )? ( '0'..'9' { MatchDigitRun(); } )+ ;

NUMBER
  : { PointFloatAhead() }? FLOAT
  | INTEGER ( { FractionAhead() }? FLOAT )?
  ;

// "[Link Labels]" and "[Links]" share their first five characters.
LINKS
  : "[Link"
    ( ' ' "Labels]" { $setType(LABELS); }
    | "s]"
    )
  ;
TITLE : "[Title]" ;
LANECONNECTIONS : "[Lane Connections]" ;
TURNPROHIBITORS : "[Turn Prohibitors]" ;
NODES : "[Nodes]" ;
SENSORS : "[Sensors]" ;
DEVICES : "[Control Devices]" ;
