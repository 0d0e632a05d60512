// The GIS intermediate format: the shared layer with ':' (a point is x ':' y), every number a
// NUMBER, no section keywords.
options {
  language = "Cpp";
}

class CGisNetworkLexer extends CLexerBase;
options {
  importVocab = NetworkCommon;
  exportVocab = GisNetwork;
}

COLON : ':' ;

NUMBER
  : { PointFloatAhead() }? FLOAT
  | INTEGER ( { FractionAhead() }? FLOAT )?
  ;
