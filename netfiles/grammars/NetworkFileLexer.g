// The own network file: the shared layer with ':', typed numbers (a field written with "%d" must be
// an INTEGER, one written with a fixed-point conversion a FLOAT) and eight section keywords.
options {
  language = "Cpp";
}

class CNetworkFileLexer extends CLexerBase;
options {
  importVocab = NetworkCommon;
  exportVocab = NetworkFile;
}

tokens {
  TITLE;
  NODES;
  LINKS;
  LANECONNECTIONS;
  SENSORS;
  DEVICES;
  ZONES;
  TURNPROHIBITORS;
}

COLON : ':' ;

NUMBER
  : { PointFloatAhead() }? FLOAT { $setType(FLOAT); }
  | INTEGER { $setType(INTEGER); } ( { FractionAhead() }? FLOAT { $setType(FLOAT); } )?
  ;

TITLE : "[Title]" ;
LINKS : "[Links]" ;
LANECONNECTIONS : "[Lane Connections]" ;
TURNPROHIBITORS : "[Turn Prohibitors]" ;
NODES : "[Nodes]" ;
SENSORS : "[Sensors]" ;
DEVICES : "[Control Devices]" ;
ZONES : "[Zones]" ;
