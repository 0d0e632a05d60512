// dtaParam.dat: the sections [Files], [Simulation], [Default] and [Controller] in this order, then
// [PathTopology] or the end of input. Each section is its tag and key lines "key = value"; keys
// may come in any order and repeat (the last wins), keys that a section does not know are
// skipped. A bad line costs the rest of its section: the section rule reports it and skips to the
// tag that follows the section. A value outside the key's range, or one that does not read as one
// number ("-1e-2" lexes as -1, e, -2), is reported and leaves its key as it was.
header "pre_include_hpp" {
#include "dtainput/DtaParamFile.h"
#include "dtainput/DtaParams.h"
#include "netfiles/DirectTokenParser.h"

#include <map>
#include <string>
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
  // The line of the last value read for a key ("StartSimulation" and "StopSimulation" too); 0 for
  // a key the file does not set.
  int GetKeyLine(const std::string& key) const {
    const auto it = keyLines_.find(key);
    return it == keyLines_.end() ? 0 : it->second;
  }

 private:
  // Tokens that follow the value with nothing between them are part of what the user wrote as the
  // value: they are consumed and their text appended. True when there were any.
  bool TakeGluedText(const ANTLR_USE_NAMESPACE(antlr)RefToken& value, std::string& text) {
    const int line = value->getLine();
    int end = value->getColumn() + static_cast<int>(value->getText().size());
    bool glued = false;
    while (LA(1) != ANTLR_USE_NAMESPACE(antlr)Token::EOF_TYPE) {
      const ANTLR_USE_NAMESPACE(antlr)RefToken next = LT(1);
      if (next->getLine() != line || next->getColumn() != end) break;
      text += next->getText();
      end += static_cast<int>(next->getText().size());
      consume();
      glued = true;
    }
    return glued;
  }

  void SetNumberKey(DtaParamSection section, const ANTLR_USE_NAMESPACE(antlr)RefToken& key,
                    const ANTLR_USE_NAMESPACE(antlr)RefToken& value) {
    std::string text = value->getText();
    std::string problem;
    std::string reason;
    if (TakeGluedText(value, text)) {
      problem = DtaParamNotOneNumber(key->getText(), text, &reason);
    } else {
      problem = SetDtaParamNumberKey(*target_, section, key->getText(), text, &reason);
    }
    if (!problem.empty()) ReportProblemAt(value->getLine(), value->getColumn(), problem, reason);
    keyLines_[key->getText()] = key->getLine();
  }

  CDtaParams* target_ = nullptr;
  std::map<std::string, int> keyLines_;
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
    "StartSimulation" EQUAL start:TIME
    {
      SetDtaParamRunTime(target_->StartSimulation, start->getText());
      keyLines_["StartSimulation"] = start->getLine();
    }
    "StopSimulation" EQUAL stop:TIME
    {
      SetDtaParamRunTime(target_->StopSimulation, stop->getText());
      keyLines_["StopSimulation"] = stop->getLine();
    }
    ( keyLine[DtaParamSection::Simulation] )*
  ;

defaultSection : DEFAULTS ( keyLine[DtaParamSection::Default] )* ;

controllerSection : CONTROLLER ( keyLine[DtaParamSection::Controller] )* ;

pathTopologySection : PATHTOPO ( keyLine[DtaParamSection::PathTopology] )* ;

// An error here belongs to the section: it ends the section's lines.
keyLine[DtaParamSection section]
options { defaultErrorHandler = false; }
  : key:IDENT EQUAL value:NUMBER { SetNumberKey(section, key, value); }
  ;
