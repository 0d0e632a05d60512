#include <algorithm>
#include <charconv>
#include <cstddef>
#include <ctime>
#include <set>
#include <string>
#include <utility>

#include "CDemandLexer.hpp"
#include "CDemandParser.hpp"
#include "CTimedDemandLexer.hpp"
#include "CTimedDemandParser.hpp"
#include "dtainput/DtaParams.h"
#include "dtainput/InputFileReader.h"
#include "dtainput/OdDemand.h"
#include "netfiles/NumberText.h"
#include "netfiles/ReadProblemLog.h"
#include "network/TrafficNetwork.h"
#include "platform/AtomicSave.h"
#include "platform/CLocale.h"
#include "platform/Path.h"
#include "platform/TextFile.h"

namespace {

// Hands each block the parser reads to a function.
template <class Use>
class CDemandBlockCallback final : public CDemandBlockSink {
 public:
  explicit CDemandBlockCallback(Use use) : use_(std::move(use)) {}
  void AddDemandBlock(CDemandBlock& block) override { use_(block); }

 private:
  Use use_;
};

// Reads a demand file in either layout, handing every block to `use`.
template <class Use>
CReadResult ParseDemandFile(const std::string& path, bool clockTimes, bool firstBlockOnly, Use use) {
  CDemandBlockCallback<Use> sink(std::move(use));
  if (clockTimes) {
    return ReadInputFile<CTimedDemandLexer, CTimedDemandParser>(path, [&](CTimedDemandParser& p) {
      p.SetTarget(&sink);
      p.ParseDemandFile(firstBlockOnly);
    });
  }
  return ReadInputFile<CDemandLexer, CDemandParser>(path, [&](CDemandParser& p) {
    p.SetTarget(&sink);
    p.ParseDemandFile(firstBlockOnly);
  });
}

// A problem the loader found in what the grammar accepted: kept with the grammar's and written to
// stderr as they are; the read no longer counts as whole.
void Report(CReadResult& result, const std::string& path, int line, const std::string& message) {
  LogReadProblem(result.problems, {path, line, 0, message});
  if (result.status == ReadStatus::Whole) result.status = ReadStatus::Recovered;
}

std::string InputPath(const CDtaParams& params, const char* name) { return platform::JoinPath(params.InputDirectory, name); }

void AppendInt(std::string& out, int value) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

CReadResult COdDemand::LoadBaseDemand(bool clockTimes) {
  // Without the run's folders there is no file to read: nothing registered.
  if (!params_) return CReadResult();
  std::string path = InputPath(*params_, "demand.dat");
  if (!platform::FileExists(path)) path = InputPath(*params_, "Est_demand.dat");

  blocks_.clear();
  CReadResult result = ParseDemandFile(path, clockTimes, true, [&](CDemandBlock& block) { blocks_.push_back(block); });

  odPairCount_ = 0;
  ClearOdPairs();
  std::set<int> nodeIds;
  if (!clockTimes) {
    for (const CDemandBlock& block : blocks_) {
      unsigned index = 0;
      for (const CDemandEntry& e : block.entries) {
        AddOdPair(e.origin, e.destination, index++);
        ++odPairCount_;
      }
    }
  } else {
    // One index over all blocks: the first block's pairs in order, then each pair first seen in a
    // later block. The pairs are keyed by node until the zones exist.
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      for (const CDemandEntry& e : blocks_[b].entries) {
        if (b > 0 && pairToIndex_.count(OdPair(e.origin, e.destination)) > 0) continue;
        if (network_ && (!network_->FindNode(e.origin) || !network_->FindNode(e.destination))) {
          Report(result, path, blocks_[b].line,
                 "OD entry " + std::to_string(e.origin) + " -> " + std::to_string(e.destination) +
                     " names a node that does not exist: skipped");
          continue;
        }
        AddOdPair(e.origin, e.destination, odPairCount_++);
        nodeIds.insert(e.origin);
        nodeIds.insert(e.destination);
      }
    }
  }
  blocks_.clear();

  if (clockTimes && network_) {
    pairToIndex_.clear();
    network_->CreateZonesForDemand(nodeIds);
    auto zoneOf = [&](int nodeId) {
      const CNode* node = network_->FindNode(nodeId);
      return node && node->GetZoneHandle() ? node->GetZoneHandle()->id : -1;
    };
    for (auto& [index, pair] : indexToPair_) {
      pair = OdPair(zoneOf(pair.first), zoneOf(pair.second));
      pairToIndex_[pair] = static_cast<int>(index);
    }
  }
  const int zones = network_ ? network_->GetZoneCount() : 0;
  SetZoneCounts(zones, zones);
  return result;
}

bool COdDemand::LoadDemandFile(int kind, CReadResult* out) {
  std::string path;
  switch (params_ ? kind : -1) {
    case kHistorical: path = InputPath(*params_, "demand.dat"); break;
    case kTruck: path = InputPath(*params_, "truck_demand.dat"); break;
    case kEstimatedRead:
      path = InputPath(*params_, "Est_demand.dat");
      if (!platform::FileExists(path)) path = InputPath(*params_, "demand.dat");
      break;
    default:
      if (out) *out = CReadResult();
      return false;
  }
  blocks_.clear();
  if (kind == kHistorical) firstBaseTable_.clear();

  // Each block becomes its table as it is read; the blocks themselves are not kept.
  const std::time_t length = static_cast<std::time_t>(params_->OdInterval) * 60;
  Table work(odPairCount_, 0.0);
  std::vector<std::pair<int, std::size_t>> excess;  // (line, entries) of blocks longer than the table
  bool anyBlock = false;
  CReadResult result = ParseDemandFile(path, false, false, [&](CDemandBlock& block) {
    anyBlock = true;
    // Every block starts from zeros: a pair the block does not list has no demand in it.
    std::fill(work.begin(), work.end(), 0.0);
    const std::size_t n = std::min(block.entries.size(), work.size());
    for (std::size_t i = 0; i < n; ++i) work[i] = block.entries[i].value * block.scalingFactor;
    if (block.entries.size() > work.size()) excess.emplace_back(block.line, block.entries.size());
    const std::time_t start = block.startTime.value;
    SetIntervalVector(work, CTimeInterval(start, start + length), kind);
    if (kind == kHistorical && firstBaseTable_.empty()) firstBaseTable_ = work;
  });
  for (const auto& [line, entries] : excess) {
    Report(result, path, line,
           "the block has " + std::to_string(entries) + " OD entries for " + std::to_string(odPairCount_) +
               " OD pairs: the entries past the last pair are ignored");
  }
  if (out) *out = std::move(result);
  return anyBlock;
}

std::string COdDemand::DemandOutputPath(int kind, bool spsa) const {
  const char* name = nullptr;
  switch (kind) {
    case kHistorical: name = "Hist_demand.dat"; break;
    case kTruck: name = "Hist_truck_demand.dat"; break;
    case kUpdated: name = "Upd_demand.dat"; break;
    case kEstimated: name = spsa ? "Est_demand_SPSA.dat" : "Est_demand.dat"; break;
    case kPredicted: name = "Pre_demand.dat"; break;
    case kPlanning: name = "Planning_demand.dat"; break;
    default: return std::string();
  }
  return platform::JoinPath(params_->OutputDirectory, name);
}

CWriteResult COdDemand::WriteDemandFile(int kind, bool spsa) {
  const std::string path = params_ ? DemandOutputPath(kind, spsa) : std::string();
  const TableSet* set = SetOfKind(kind);
  if (path.empty() || !set) return {};
  platform::AtomicSave save;
  platform::TextFileWriter& file = save.Open(path);
  file.Write(kDemandFileHeader);
  std::string text;
  for (const auto& [interval, table] : *set) {
    text.clear();
    platform::AppendFormatC(text, "%d %d %.1f\n{\n", interval.GetStart().GetSecondsOfDay(), kind, 1.0);
    for (std::size_t i = 0; i < table.size(); ++i) {
      const OdPair pair = FindOdPair(static_cast<unsigned>(i));
      text += "\t{";
      AppendInt(text, pair.first);
      text += ' ';
      AppendInt(text, pair.second);
      text += ' ';
      AppendInt(text, TruncatedForFile(table[i]));
      text += "}\n";
    }
    text += "}\n";
    file.Write(text);
  }
  return CommitSave(save);
}
