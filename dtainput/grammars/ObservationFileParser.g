// The observation files (sensor flows, lane-group flows, speeds): blocks of a key, the time in
// seconds since midnight, and "{" value triples "}", of which the third number is the value. A
// window read keeps the first block of the window's key and stops after it; a full read hands
// every block on (the sink keeps the first block of each key, as a window read does). Any token but a number where a key should stand ends the file without a message; an
// error inside a block is reported and ends the read. A block's triples are taken straight from the
// characters while they are plain (netfiles/FastLexerInput.h), the rest by the rule.
header "pre_include_hpp" {
#include "dtainput/ObservationBlockSink.h"
#include "netfiles/DirectTokenParser.h"
#include "netfiles/NumberText.h"
}

options {
  language = "Cpp";
}

class CObservationFileParser extends Parser("CDirectTokenParser");
options {
  k = 1;
  importVocab = ObservationFile;
  buildAST = false;
}

{
 public:
  void SetTarget(CObservationBlockSink* sink) { sink_ = sink; }
  // One start rule for the three files; the sink decides the map and the value conversion.
  void ParseObservationFile(long windowKey, bool readAll) { parseObservationFile(windowKey, readAll); }

 private:
  // The block's plain triples, their values handed on when the block is kept.
  void TakePlainTriples(bool keep) {
    CPlainEntries* plain = PlainEntries();
    if (plain == nullptr) return;
    while (const std::size_t n = plain->TakePlainEntries(0, 3, true, 0, run_, kRun))
      if (keep)
        for (std::size_t i = 0; i < n; ++i) sink_->AddValue(run_[i].texts[2], run_[i].lines[2]);
  }

  CObservationBlockSink* sink_ = nullptr;
  static constexpr std::size_t kRun = 64;
  CPlainEntry run_[kRun];
}

parseObservationFile[long windowKey, bool readAll]
{ bool window = false; }
  : ( key:NUMBER
      {
        const long k = NumberTextToLong(key->getText());
        window = !readAll && k == windowKey;
        sink_->BeginBlock(k, readAll || window, key->getLine());
      }
      OCB
      { TakePlainTriples(readAll || window); }
      ( NUMBER NUMBER value:NUMBER
        {
          if (readAll || window) sink_->AddValue(value->getText(), value->getLine());
          TakePlainTriples(readAll || window);
        }
      )*
      end:CCB
      {
        sink_->EndBlock(end->getLine(), end->getColumn() + 1);
        // The window's block is read: nothing after it is looked at.
        if (window) return;
      }
    )*
  ;
