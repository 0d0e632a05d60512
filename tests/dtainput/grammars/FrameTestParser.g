// Key lines "key = value" on the run-parameter vocabulary: enough to watch the reading frame report
// a misplaced token and go on, stop at a lexical error, and catch an exception of an action.
header "pre_include_hpp" {
#include "netfiles/DirectTokenParser.h"

#include <stdexcept>
#include <string>
#include <vector>
}

options {
  language = "Cpp";
}

class CFrameTestParser extends Parser("CDirectTokenParser");
options {
  k = 1;
  importVocab = DtaParam;
}

{
 public:
  // What the rule actions read, one "key value" a line.
  std::vector<std::string>* seen = nullptr;

  // ANTLR 2 takes capitalised rule names for lexer rules, so the start rule is wrapped.
  void ParseFile() { parseFile(); }
}

parseFile : ( entry )* ;

entry
{ std::string value; }
  : key:IDENT EQUAL
    ( v:NUMBER { value = v->getText(); } | s:S { value = s->getText(); } | t:TIME { value = t->getText(); } )
    {
      if (key->getText() == "boom") throw std::runtime_error("boom refused");
      seen->push_back(key->getText() + " " + value);
    }
  ;
