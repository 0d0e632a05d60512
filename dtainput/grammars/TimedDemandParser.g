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
    CPlainEntries* plain = PlainEntries();
    if (plain == nullptr) return;
    while (plain->TakePlainEntry('{', 3, false, '}', entry_))
      block_.entries.push_back({static_cast<int>(NumberTextToLong(entry_.texts[0])),
                                static_cast<int>(NumberTextToLong(entry_.texts[1])),
                                NumberTextToDouble(entry_.texts[2]), entry_.lines[2]});
  }

  CDemandBlockSink* sink_ = nullptr;
  CPlainEntry entry_;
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
