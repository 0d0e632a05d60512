// Demand files with block times in seconds: blocks of the start (seconds since midnight), the
// vehicle type code (not used), the scaling factor (written with a point) and "{" entries "}", each
// entry "{" origin destination demand "}", all three integers. An error ends the read; the blocks
// before it stay.
header "pre_include_hpp" {
#include "dtainput/DemandBlock.h"
#include "netfiles/DirectTokenParser.h"
#include "netfiles/NumberText.h"
}

options {
  language = "Cpp";
}

class CDemandParser extends Parser("CDirectTokenParser");
options {
  k = 1;
  importVocab = Demand;
  buildAST = false;
}

{
 public:
  void SetTarget(CDemandBlockSink* sink) { sink_ = sink; }
  // With `firstBlockOnly` the read ends after the first block.
  void ParseDemandFile(bool firstBlockOnly) { parseDemandFile(firstBlockOnly); }

 private:
  // The block's plain entries, "{" origin destination demand "}", taken straight from the
  // characters (netfiles/FastLexerInput.h); the rest by the rule.
  void TakePlainEntries() {
    if (CPlainEntries* plain = PlainEntries()) TakePlainDemandEntries(*plain, run_, block_.entries);
  }

  CDemandBlockSink* sink_ = nullptr;
  CPlainEntry run_[kPlainDemandRun];
  CDemandBlock block_;
  const CSimTime midnight_;  // block times lie on the day of reading
}

parseDemandFile[bool firstBlockOnly]
  : ( start:INTEGER INTEGER scale:FLOAT OCB
      {
        block_.startTime.SetTime(midnight_.value + NumberTextToLong(start->getText()));
        block_.scalingFactor = NumberTextToDouble(scale->getText());
        block_.entries.clear();
        block_.line = start->getLine();
        TakePlainEntries();
      }
      ( OCB origin:INTEGER destination:INTEGER value:INTEGER CCB
        {
          block_.entries.push_back({static_cast<int>(NumberTextToLong(origin->getText())),
                                    static_cast<int>(NumberTextToLong(destination->getText())),
                                    NumberTextToDouble(value->getText()), value->getLine()});
          // Past an entry the rules read (after a comment, say), the plain ones go on.
          TakePlainEntries();
        }
      )*
      CCB
      {
        sink_->AddDemandBlock(block_);
        if (firstBlockOnly) return;
      }
    )*
  ;
