#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileStamp.h"

class CSparseMatrix;
namespace platform {
class TextFileWriter;
}

// What the demand editor changed in one demand file since it read it, in the file's terms: start
// times as seconds since midnight, pairs as (origin, destination), demands as the whole numbers
// the file holds.
struct CDemandFileEdits {
  using Pair = std::pair<int, int>;
  struct Cell {
    long seconds = 0;
    Pair pair;
    int value = 0;
  };
  int code = 0;                          // the vehicle type code of a block written anew
  std::vector<Cell> cells;               // demands changed in blocks the editor read
  std::map<long, std::string> factors;   // factors changed, as they are written
  std::set<long> removed;                // blocks the editor deleted
  std::set<long> added;                  // blocks the editor added: written whole
  // Every block the editor holds, its matrix (entry (origin, destination)) and its factor as
  // written: what a block written whole lists. Not owned.
  std::map<long, const CSparseMatrix*> matrices;
  std::map<long, std::string> factorTexts;

  bool IsEmpty() const { return cells.empty() && factors.empty() && removed.empty() && added.empty(); }
};

// The files of a run's input folder that list values by OD-pair position: demand.dat, whose
// first block's pairs are the OD-pair index (pair n is its n-th cell), truck_demand.dat (cell n
// of every block), varcov.dat (`sensorCount` sensor variances, then one variance per pair) and
// fmatrix.dat (the number of rows, then rows of one coefficient per pair).
struct COdPairFiles {
  std::string demand;
  std::string truck;
  std::string variances;
  std::string transition;
  int sensorCount = 0;
};

// What the demand editor's changes make of the files of `COdPairFiles`, planned from the files as
// they are on disk; nothing is written (the owner of the files beside the network commits it).
struct CDemandEditsPlan {
  bool ok = true;
  std::string problem;  // GBK: the file, the line, what stands in the way and what to do
  std::vector<CDemandFileEdits::Pair> addedPairs;  // appended after the index's pairs
  // A file that changes: where it stands on disk as the plan read it (stamped before), and what
  // writes its new bytes (the edit of its text, which the plan keeps).
  struct File {
    std::string path;
    platform::FileStamp from;
    std::function<void(platform::TextFileWriter&)> write;
  };
  std::vector<File> files;  // in the order of COdPairFiles
};

// What the editor changed in demand.dat (`total`) and truck_demand.dat (`truck`), made in the
// files' texts as they are on disk now, changing only the texts the edits imply (another program's
// changes to other values stay). Every pair keeps its position in every file: a pair no block of
// demand.dat lists yet is appended after the others in every block of demand.dat, and every other
// file of `files` that exists follows with the neutral value for it (truck demand 0, variance 1,
// coefficient 0; a missing truck file stays missing unless the truck edits need it). A demand
// typed for a pair goes to the pair's position in the index, in a file whose blocks all list the
// index's pairs in its order (a factor, or a block removed or added, needs no position). A file
// that cannot follow (it cannot be read whole, lists other pairs or another count than the index,
// holds what is no number) makes the plan refused (`ok` false, no files), `problem` saying which,
// where and what to do. Nothing at all is read when both edits are empty. The files, written
// together, are all-or-nothing: the plan's caller commits them in one save.
CDemandEditsPlan PlanDemandEdits(const COdPairFiles& files, const CDemandFileEdits& total,
                                 const CDemandFileEdits& truck);

// fmatrix.dat's text with `added` coefficients "0" at the end of each of its rows, when its first
// line gives the number of rows and each row holds `pairCount` numbers (lines and numbers as the OD
// estimator reads them: text_lines::CBlankTokens, ReadFiniteNumber); false otherwise. varcov.dat's
// follow CVarianceFileText::AppendPairVariances.
bool FollowTransition(const std::string& text, std::size_t pairCount, std::size_t added, std::string& followed,
                      int& line, std::string& problem);
