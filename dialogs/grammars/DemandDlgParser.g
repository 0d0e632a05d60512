// The demand editor's demand files: blocks of the start (seconds since midnight), the vehicle type
// code (not used), the scaling factor (written with a point) and "{" cells "}", each cell "{"
// origin destination demand "}", all three integers. Every block and cell goes to the target the
// moment it is read; the read ends quietly at the first token that starts no block, and a syntax
// error skips the rest of the file, keeping what was read before it.
header "pre_include_hpp" {
#include "core/SimTime.h"
#include "dialogs/DemandDlgTarget.h"
#include "netfiles/DirectTokenParser.h"
#include "netfiles/NumberText.h"
}

options {
  language = "Cpp";
}

class CDemandDlgParser extends Parser("CDirectTokenParser");
options {
  k = 1;
  importVocab = DemandDlg;
  buildAST = false;
}

{
 public:
  // Block times are `day` (a midnight) plus their seconds.
  void SetTarget(IDemandDlgTarget* target, const CSimTime& day) {
    target_ = target;
    day_ = day;
  }
  void ParseDemandFile() { parseDemandFile(); }

  // A quiet parser writes no message and stops at its first grammar error by throwing
  // QuietStop: for a trial read whose caller reads the file again, with the messages, when the
  // trial met an error (skipping the rest of a large file would only waste the time).
  struct QuietStop {};
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  void reportError(const ANTLR_USE_NAMESPACE(antlr)RecognitionException& ex) override {
    if (quiet_) throw QuietStop{};
    CDirectTokenParser::reportError(ex);
  }
  void reportError(const std::string& message) override {
    if (quiet_) throw QuietStop{};
    CDirectTokenParser::reportError(message);
  }

 private:
  // The block's plain cells, "{" origin destination demand "}", taken straight from the
  // characters (netfiles/FastLexerInput.h); any other form is left to the rules, which read it and
  // report what is wrong with it.
  void TakePlainCells() {
    CPlainEntries* plain = PlainEntries();
    if (plain == nullptr) return;
    // A run of cells per call; their texts hold until the next run is taken.
    while (const std::size_t n = plain->TakePlainEntries('{', 3, false, '}', run_, kRun)) {
      for (std::size_t k = 0; k < n; ++k) {
        const CPlainEntry& e = run_[k];
        target_->ReadMatrixCell(start_, {NumberTextToLong(e.texts[0]), NumberTextToLong(e.texts[1]),
                                         NumberTextToDouble(e.texts[2]), e.lines[0], e.texts[0], e.texts[1],
                                         e.texts[2]});
      }
    }
  }

  static constexpr std::size_t kRun = 64;
  CPlainEntry run_[kRun];
  bool quiet_ = false;
  IDemandDlgTarget* target_ = nullptr;
  CSimTime day_;
  CSimTime start_;
}

parseDemandFile
  : ( time:INTEGER INTEGER scale:FLOAT
      {
        start_.SetTime(day_.value + NumberTextToLong(time->getText()));
        target_->SetScaleFactor(start_, NumberTextToDouble(scale->getText()));
      }
      OCB
      { TakePlainCells(); }
      ( OCB origin:INTEGER destination:INTEGER value:INTEGER CCB
        {
          const std::string originText = origin->getText();
          const std::string destinationText = destination->getText();
          const std::string valueText = value->getText();
          target_->ReadMatrixCell(start_, {NumberTextToLong(originText), NumberTextToLong(destinationText),
                                           NumberTextToDouble(valueText), origin->getLine(), originText,
                                           destinationText, valueText});
          // Past a cell the rules read (after a comment, say), the plain ones go on.
          TakePlainCells();
        }
      )*
      CCB
    )*
  ;
