// signal.txt: controller records of three numbers, then plans in braces, each a start time and
// phases in braces, each seven numbers and movements in braces. Numbers are read as whole numbers
// (12.7 gives 12). Everything past the first token in record position that is not a number is
// ignored; an error inside a record drops that record and ends the read.
header "pre_include_hpp" {
#include "netfiles/DiagnosticParser.h"
#include "netfiles/SignalFileBuilder.h"
#include "platform/CLocale.h"
}

options {
  language = "Cpp";
}

class CSignalFileParser extends Parser("CDiagnosticParser");
options {
  k = 1;
  importVocab = SignalFile;
  buildAST = false;
}

{
 public:
  void SetTarget(CSignalFileBuilder* target) { target_ = target; }
  // ANTLR 2 keeps capitalised names for lexer rules, so the start rule is wrapped.
  void ParseSignalFile() { parseSignalFile(); }

 private:
  static int Value(const ANTLR_USE_NAMESPACE(antlr)RefToken& t) {
    return static_cast<int>(platform::AtolC(t->getText().c_str()));
  }

  CSignalFileBuilder* target_ = nullptr;
}

// The only rule that recovers: its follow set is the end of input, so an error anywhere in a
// record ends the read after the records completed before it.
parseSignalFile
  : ( controllerRecord )*
  ;

controllerRecord
options { defaultErrorHandler = false; }
  : id:NUMBER typeCode:NUMBER element:NUMBER
    { target_->BeginController(id->getLine(), id->getColumn(), Value(id), Value(typeCode), Value(element)); }
    OCB ( planRecord )* CCB
    { target_->EndController(); }
  ;

planRecord
options { defaultErrorHandler = false; }
  : start:NUMBER { target_->BeginPlan(Value(start)); }
    OCB ( phaseRecord )* CCB
    { target_->EndPlan(); }
  ;

phaseRecord
options { defaultErrorHandler = false; }
  : phase:NUMBER offset:NUMBER green:NUMBER amber:NUMBER minGreen:NUMBER maxGreen:NUMBER extension:NUMBER
    {
      const int values[7] = {Value(phase), Value(offset), Value(green), Value(amber), Value(minGreen),
                             Value(maxGreen), Value(extension)};
      target_->BeginPhase(values);
    }
    OCB ( movement )* CCB
    { target_->EndPhase(); }
  ;

movement
options { defaultErrorHandler = false; }
  : OCB up:NUMBER down:NUMBER CCB
    { target_->AddMovement(up->getLine(), up->getColumn(), Value(up), Value(down)); }
  ;
