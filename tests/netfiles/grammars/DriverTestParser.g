// A three-section stand-in for the network file grammars, on the own format's vocabulary: enough to
// watch the reader driver report, recover at the next section keyword, and stop.
header "pre_include_hpp" {
#include "netfiles/DiagnosticParser.h"

#include <stdexcept>
#include <string>
#include <vector>
}

options {
  language = "Cpp";
}

class CDriverTestParser extends Parser("CDiagnosticParser");
options {
  k = 1;
  importVocab = NetworkFile;
}

{
 public:
  // What the rule actions read, one line per record.
  std::vector<std::string>* seen = nullptr;

  // ANTLR 2 takes capitalised rule names for lexer rules, so the start rule is wrapped.
  void ParseFile() { parseFile(); }
}

parseFile : parseTitle parseNodes parseLinks ;

parseTitle : TITLE COLON s:S { seen->push_back("title " + s->getText()); } ;

parseNodes
  : NODES COLON INTEGER OCB
    ( OCB id:INTEGER name:S CCB
      {
        if (id->getText() == "999") throw std::runtime_error("node 999 refused");
        seen->push_back("node " + id->getText() + " " + name->getText());
      }
    )*
    CCB
  ;

parseLinks
  : LINKS COLON INTEGER OCB
    ( OCB id:INTEGER len:FLOAT CCB { seen->push_back("link " + id->getText() + " " + len->getText()); } )*
    CCB
  ;
