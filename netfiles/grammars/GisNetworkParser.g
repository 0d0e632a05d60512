// The GIS intermediate format: groups of map points in braces, each point x ':' y. Each group
// becomes one background polyline.
//
// The groups are inline in the start rule, whose follow set is the end of input: a group that
// breaks off (a point without ':', a group without '}') is reported and the rest of the file is
// skipped; the polylines completed before it stay. Anything but '{' where a group may begin ends
// the file quietly.
header "pre_include_hpp" {
#include "netfiles/DiagnosticParser.h"
#include "netfiles/GisPolylines.h"
}

header "post_include_cpp" {
#include "platform/CLocale.h"
}

options {
  language = "Cpp";
}

class CGisNetworkParser extends Parser("CDiagnosticParser");
options {
  k = 1;
  importVocab = GisNetwork;
}

{
 public:
  // Appends the polylines of the file to `lines`.
  void ParseGisPolylines(CGisPolylines& lines) {
    lines_ = &lines;
    parseGisPolylines();
  }

 private:
  CGisPolylines* lines_ = nullptr;
}

parseGisPolylines
  { CGisPolyline line; }
  : ( OCB
      ( x:NUMBER COLON y:NUMBER
        { line.push_back({platform::AtofC(x->getText().c_str()), platform::AtofC(y->getText().c_str())}); }
      )*
      CCB
      {
        lines_->push_back(line);
        line.clear();
      }
    )*
  ;
