// dtaParam.dat: the sections [Files], [Simulation], [Default] and [Controller] in this order, then
// [PathTopology] or the end of input. Each section is its tag and key lines "key = value"; keys
// may come in any order and repeat (the last wins), keys that a section does not know are
// skipped. A bad line costs the rest of its section: the section rule reports it and skips to the
// tag that follows the section.
header "pre_include_hpp" {
#include "dtainput/DtaParamFile.h"
#include "dtainput/DtaParams.h"
#include "netfiles/DirectTokenParser.h"
}

options {
  language = "Cpp";
}

class CDtaParamParser extends Parser("CDirectTokenParser");
options {
  k = 1;
  importVocab = DtaParam;
  buildAST = false;
}

{
 public:
  void SetTarget(CDtaParams* target) { target_ = target; }
  // ANTLR 2 keeps capitalised names for lexer rules, so the start rule is wrapped.
  void ParseDtaParamFile() { dtaParamFile(); }

 private:
  CDtaParams* target_ = nullptr;
}

// Nothing is read after [PathTopology]; a file without it ends after [Controller].
dtaParamFile
  : filesSection simulationSection defaultSection controllerSection
    ( pathTopologySection | EOF )
  ;

filesSection
  : FILES
    ( key:IDENT EQUAL value:S { SetDtaParamFileKey(*target_, key->getText(), value->getText()); } )*
  ;

// The run period comes first, start before stop.
simulationSection
  : SIMULATION
    "StartSimulation" EQUAL start:TIME { SetDtaParamRunTime(target_->StartSimulation, start->getText()); }
    "StopSimulation" EQUAL stop:TIME { SetDtaParamRunTime(target_->StopSimulation, stop->getText()); }
    ( keyLine[DtaParamSection::Simulation] )*
  ;

defaultSection : DEFAULTS ( keyLine[DtaParamSection::Default] )* ;

controllerSection : CONTROLLER ( keyLine[DtaParamSection::Controller] )* ;

pathTopologySection : PATHTOPO ( keyLine[DtaParamSection::PathTopology] )* ;

// An error here belongs to the section: it ends the section's lines.
keyLine[DtaParamSection section]
options { defaultErrorHandler = false; }
  : key:IDENT EQUAL value:NUMBER { SetDtaParamNumberKey(*target_, section, key->getText(), value->getText()); }
  ;
