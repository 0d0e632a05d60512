// Demand files with block times as clock times: blocks of the start (hh:mm:ss), the vehicle type
// code (not used), the scaling factor (an integer) and "{" entries "}", each entry "{" origin node
// destination node demand, optionally a brace group of integers (not used), "}". Every block is
// read. An error ends the read; the blocks before it stay.
header "pre_include_hpp" {
#include "dtainput/DemandBlock.h"
#include "netfiles/DirectTokenParser.h"
#include "netfiles/NumberText.h"
}

options {
  language = "Cpp";
}

class CTimedDemandParser extends Parser("CDirectTokenParser");
options {
  k = 1;
  importVocab = TimedDemand;
  buildAST = false;
}

{
 public:
  void SetTarget(CDemandBlockSink* sink) { sink_ = sink; }
  // Reads every block whatever the argument: the layout serves the registration of OD pairs.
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
}

parseDemandFile[bool firstBlockOnly]
  : ( start:TIME INTEGER scale:INTEGER OCB
      {
        block_.startTime = CSimTime();
        block_.startTime.Parse(start->getText(), 1);
        block_.scalingFactor = NumberTextToDouble(scale->getText());
        block_.entries.clear();
        block_.line = start->getLine();
        TakePlainEntries();
      }
      ( OCB origin:INTEGER destination:INTEGER value:INTEGER ( OCB ( INTEGER )* CCB )? CCB
        {
          block_.entries.push_back({static_cast<int>(NumberTextToLong(origin->getText())),
                                    static_cast<int>(NumberTextToLong(destination->getText())),
                                    NumberTextToDouble(value->getText()), value->getLine()});
          // Past an entry the rules read (after a comment, say), the plain ones go on.
          TakePlainEntries();
        }
      )*
      CCB
      { sink_->AddDemandBlock(block_); }
    )*
  ;
