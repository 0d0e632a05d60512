#include <algorithm>
#include <charconv>
#include <cstddef>
#include <ctime>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CDemandLexer.hpp"
#include "CDemandParser.hpp"
#include "CTimedDemandLexer.hpp"
#include "CTimedDemandParser.hpp"
#include "core/TextTokens.h"
#include "dtainput/DemandLimits.h"
#include "dtainput/DtaParams.h"
#include "dtainput/InputFileReader.h"
#include "dtainput/OdDemand.h"
#include "dtainput/TextLines.h"
#include "netfiles/NumberText.h"
#include "netfiles/ReadProblemLog.h"
#include "network/TrafficNetwork.h"
#include "platform/AtomicSave.h"
#include "platform/CLocale.h"
#include "platform/Path.h"
#include "platform/TextCodec.h"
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
void Report(CReadResult& result, const std::string& path, int line, const std::string& message,
            const std::string& reason) {
  LogReadProblem(result.problems, {path, line, 0, message, CReadProblem::Kind::kContent, reason});
  if (result.status == ReadStatus::Whole) result.status = ReadStatus::Recovered;
}

std::string NoInputFolderReason() { return platform::Utf8ToGbk("输入路径未设置, 未读取需求"); }

}  // namespace

// What the loads of one file found wrong in the blocks the grammar accepted, reported after the
// read: each of the first few unusable values with its line, the rest counted; one line for blocks
// longer than the table.
struct COdDemand::LoadTally {
  static constexpr std::size_t kListed = 10;
  std::vector<std::pair<int, std::size_t>> excess;  // (line, entries) of blocks longer than the table
  std::vector<CReadProblem> values;                 // the first kListed refused values
  std::size_t refused = 0;
};

namespace {

std::string ListIds(const std::set<int>& ids) { return ListFirstIds(std::vector<long long>(ids.begin(), ids.end())); }
std::string ListIdsGbk(const std::set<int>& ids) {
  return ListFirstIdsGbk(std::vector<long long>(ids.begin(), ids.end()));
}

}  // namespace

void COdDemand::StoreBlock(int kind, const CDemandBlock& block, LoadTally& tally, const std::string& path) {
  const std::time_t length = static_cast<std::time_t>(params_->OdInterval) * 60;
  // The table is built where it will stay, each cell written once: a block is as long as the
  // table, and a copy of it (or zeros laid down first) would cost as much as its values.
  Table table;
  table.reserve(odPairCount_);
  const std::size_t n = std::min(block.entries.size(), static_cast<std::size_t>(odPairCount_));
  for (std::size_t i = 0; i < n; ++i) {
    const CDemandEntry& e = block.entries[i];
    const double vehicles = e.value * block.scalingFactor;
    // The usual value passes on one comparison pair (a NaN fails both); the rest are looked into.
    if (vehicles >= 0.0 && vehicles <= kMaxVehiclesPerOdCell) {
      table.push_back(vehicles);
      continue;
    }
    const std::string problem = OdCellValueProblem(vehicles);
    if (problem.empty()) {
      table.push_back(vehicles);
      continue;
    }
    table.push_back(0.0);
    // A value no run can use would have packet generation ask for memory in proportion to it.
    if (tally.values.size() < LoadTally::kListed) {
      const std::string pair = std::to_string(e.origin) + " -> " + std::to_string(e.destination);
      const std::string count = platform::FormatC("%g", vehicles);
      tally.values.push_back({path, e.line, 0, "OD entry " + pair + ": " + count + " vehicles " + problem + ": skipped",
                              CReadProblem::Kind::kContent,
                              platform::Utf8ToGbk("OD对 ") + pair + platform::Utf8ToGbk(" 的需求 ") + count +
                                  platform::Utf8ToGbk(" 辆") + OdCellValueReason(vehicles) +
                                  platform::Utf8ToGbk(", 已跳过")});
    }
    ++tally.refused;
  }
  // A pair the block does not list has no demand in it.
  table.resize(odPairCount_, 0.0);
  if (block.entries.size() > odPairCount_) tally.excess.emplace_back(block.line, block.entries.size());
  if (kind == kHistorical && firstBaseTable_.empty()) firstBaseTable_ = table;
  const std::time_t start = block.startTime.value;
  SetIntervalVector(std::move(table), CTimeInterval(start, start + length), kind);
}

void COdDemand::ReportTally(const LoadTally& tally, CReadResult& result, const std::string& path) const {
  for (const CReadProblem& problem : tally.values) Report(result, path, problem.line, problem.message, problem.reason);
  if (tally.refused > tally.values.size()) {
    const std::string further = std::to_string(tally.refused - tally.values.size());
    const std::string ceiling = platform::FormatC("%.0f", kMaxVehiclesPerOdCell);
    Report(result, path, 0,
           further + " further OD entries hold values no run can use (not finite, negative, or above the ceiling of " +
               ceiling + " vehicles per OD cell and interval): skipped",
           platform::Utf8ToGbk("另有 ") + further +
               platform::Utf8ToGbk(" 个OD需求无法使用(不是有限数、为负数或超过每个OD单元每时段 ") + ceiling +
               platform::Utf8ToGbk(" 辆的上限), 已跳过"));
  }
  for (const auto& [line, entries] : tally.excess) {
    Report(result, path, line,
           "the block has " + std::to_string(entries) + " OD entries for " + std::to_string(odPairCount_) +
               " OD pairs: the entries past the last pair are ignored",
           platform::Utf8ToGbk("该时段有 ") + std::to_string(entries) + platform::Utf8ToGbk(" 个OD需求, 而OD对只有 ") +
               std::to_string(odPairCount_) + platform::Utf8ToGbk(" 个: 多出的需求被忽略"));
  }
}

void COdDemand::ReportMissingZones(CReadResult& result, const std::string& path, int line) {
  if (network_ == nullptr || indexToPair_.empty()) return;
  std::set<int> missing;
  std::vector<bool> dropped(odPairCount_, false);  // by index, over the tables' length
  std::size_t droppedCount = 0;
  for (const auto& [index, pair] : indexToPair_) {
    const bool origin = network_->FindZone(pair.first) != nullptr;
    const bool destination = network_->FindZone(pair.second) != nullptr;
    if (!origin) missing.insert(pair.first);
    if (!destination) missing.insert(pair.second);
    if (origin && destination) continue;
    ++droppedCount;
    if (index < dropped.size()) dropped[index] = true;
  }
  if (droppedCount == 0) return;
  // How much of the demand that is, over the tables the read stored.
  double all = 0.0;
  double lost = 0.0;
  for (const auto& [interval, table] : tableSets_[0]) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      all += table[i];
      if (i < dropped.size() && dropped[i]) lost += table[i];
    }
  }
  std::string text = std::to_string(droppedCount) + " of " + std::to_string(indexToPair_.size()) +
                     " OD pairs name zones the network does not have (" + ListIds(missing) + ")";
  std::string reason = std::to_string(droppedCount) + platform::Utf8ToGbk(" 个OD对(共 ") +
                       std::to_string(indexToPair_.size()) + platform::Utf8ToGbk(" 个)的小区在路网中不存在(") +
                       ListIdsGbk(missing) + ")";
  if (all > 0.0) {
    text += platform::FormatC(": their %.0f of %.0f trips (%.0f%%) are dropped", lost, all, 100.0 * lost / all);
    reason += platform::FormatC(platform::Utf8ToGbk(": 其出行 %.0f 次(共 %.0f 次, %.0f%%)被舍弃").c_str(), lost, all,
                                100.0 * lost / all);
  } else {
    text += ": their trips are dropped";
    reason += platform::Utf8ToGbk(": 其出行被舍弃");
  }
  Report(result, path, line, text, reason);
  missingZonesNote_ = reason;
}

CReadResult COdDemand::LoadBaseDemand(bool clockTimes) {
  missingZonesNote_.clear();
  // Without the run's folders there is no file to read: nothing registered.
  if (!params_) return CReadResult();
  if (params_->InputDirectory.empty()) {
    CReadResult result;
    Report(result, "demand.dat", 0, CDtaParams::MissingFolderText("InputDirectory", "no demand is read"),
           NoInputFolderReason());
    result.status = ReadStatus::Stopped;
    return result;
  }
  std::string path = params_->InputPath("demand.dat");
  const bool base = platform::FileExists(path);
  if (!base) path = params_->InputPath("Est_demand.dat");

  // The base file of the seconds layout is read once, whole: its first block registers the pairs
  // and every block becomes its table, so its problems are told once.
  const bool whole = base && !clockTimes;
  blocks_.clear();
  odPairCount_ = 0;
  ClearOdPairs();
  if (whole) firstBaseTable_.clear();
  LoadTally tally;
  int firstLine = 0;
  // A zone the network file wrote with an id its read could not keep is named here by that id too.
  const auto registerPair = [&](const CDemandEntry& e, unsigned index) {
    if (network_ == nullptr) return AddOdPair(e.origin, e.destination, index);
    AddOdPair(network_->IdOfWritten(ENetworkElementKind::kZone, e.origin),
              network_->IdOfWritten(ENetworkElementKind::kZone, e.destination), index);
  };
  CReadResult result = ParseDemandFile(path, clockTimes, !whole, [&](CDemandBlock& block) {
    if (!whole) {
      blocks_.push_back(block);
      return;
    }
    if (blocks_.empty()) {
      blocks_.push_back(block);
      unsigned index = 0;
      for (const CDemandEntry& e : block.entries) {
        registerPair(e, index++);
        ++odPairCount_;
      }
      firstLine = block.line;
    }
    StoreBlock(kHistorical, block, tally, path);
  });
  if (whole) {
    baseLoaded_ = true;
    ReportTally(tally, result, path);
  }

  std::set<int> nodeIds;
  std::set<int> missingNodes;
  std::size_t skipped = 0;
  int missingLine = 0;
  if (!whole && !clockTimes) {
    for (const CDemandBlock& block : blocks_) {
      unsigned index = 0;
      firstLine = block.line;
      for (const CDemandEntry& e : block.entries) {
        registerPair(e, index++);
        ++odPairCount_;
      }
    }
  } else if (clockTimes) {
    // One index over all blocks: the first block's pairs in order, then each pair first seen in a
    // later block. The pairs are keyed by node until the zones exist.
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      for (const CDemandEntry& e : blocks_[b].entries) {
        if (b > 0 && pairToIndex_.count(OdPair(e.origin, e.destination)) > 0) continue;
        if (network_ && (!network_->FindNode(e.origin) || !network_->FindNode(e.destination))) {
          if (!network_->FindNode(e.origin)) missingNodes.insert(e.origin);
          if (!network_->FindNode(e.destination)) missingNodes.insert(e.destination);
          if (missingLine == 0) missingLine = e.line;
          ++skipped;
          continue;
        }
        AddOdPair(e.origin, e.destination, odPairCount_++);
        nodeIds.insert(e.origin);
        nodeIds.insert(e.destination);
      }
    }
  }
  blocks_.clear();
  if (skipped > 0) {
    Report(result, path, missingLine,
           std::to_string(skipped) + " OD entries name nodes that do not exist (" + ListIds(missingNodes) +
               "): skipped",
           std::to_string(skipped) + platform::Utf8ToGbk(" 个OD需求的节点在路网中不存在(") + ListIdsGbk(missingNodes) +
               platform::Utf8ToGbk("), 已跳过"));
  }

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
  } else if (!clockTimes) {
    ReportMissingZones(result, path, firstLine);
  }
  const int zones = network_ ? network_->GetZoneCount() : 0;
  SetZoneCounts(zones, zones);
  return result;
}

bool COdDemand::LoadDemandFile(int kind, CReadResult* out) {
  std::string path;
  switch (params_ ? kind : -1) {
    case kHistorical: path = params_->InputPath("demand.dat"); break;
    case kTruck: path = params_->InputPath("truck_demand.dat"); break;
    case kEstimatedRead:
      path = params_->InputPath("Est_demand.dat");
      if (!path.empty() && !platform::FileExists(path)) path = params_->InputPath("demand.dat");
      break;
    default:
      if (out) *out = CReadResult();
      return false;
  }
  // A load asked for explicitly counts as the getter's: it does not read the file again.
  if (kind == kHistorical) baseLoaded_ = true;
  if (kind == kTruck) truckLoaded_ = true;
  if (kind == kEstimatedRead) estimatedLoaded_ = true;
  if (path.empty()) {
    // An empty input folder: nothing is read from the folder the program happens to run in.
    CReadResult result;
    Report(result, "demand.dat", 0, CDtaParams::MissingFolderText("InputDirectory", "no demand is read"),
           NoInputFolderReason());
    result.status = ReadStatus::Stopped;
    if (out) *out = std::move(result);
    return false;
  }
  blocks_.clear();
  if (kind == kHistorical) firstBaseTable_.clear();

  // Each block becomes its table as it is read; the blocks themselves are not kept.
  LoadTally tally;
  bool anyBlock = false;
  CReadResult result = ParseDemandFile(path, false, false, [&](CDemandBlock& block) {
    anyBlock = true;
    StoreBlock(kind, block, tally, path);
  });
  ReportTally(tally, result, path);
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
  return params_->OutputDirectory.empty() ? std::string(name) : params_->OutputPath(name);
}

CWriteResult COdDemand::WriteDemandFile(int kind, bool spsa) {
  const std::string path = params_ ? DemandOutputPath(kind, spsa) : std::string();
  const TableSet* set = SetOfKind(kind);
  if (path.empty() || !set) return {};
  if (params_->OutputDirectory.empty()) {
    // Not into whatever folder the program runs in.
    CWriteResult refused;
    refused.ok = false;
    refused.problems.push_back({path, CDtaParams::MissingFolderText("OutputDirectory", path + " is not written")});
    return refused;
  }
  platform::AtomicSave save;
  platform::TextFileWriter& file = save.Open(path);
  file.Write(kDemandFileHeader);
  std::string text;
  for (const auto& [interval, table] : *set) {
    text.clear();
    platform::AppendFormatC(text, "%d %d %.1f\n{\n", interval.GetStart().GetSecondsOfDay(), kind, 1.0);
    // The pairs in index order beside the table, instead of a lookup per line; an index without a
    // pair is entered as FindOdPair enters it.
    auto next = indexToPair_.begin();
    for (std::size_t i = 0; i < table.size(); ++i) {
      const unsigned index = static_cast<unsigned>(i);
      if (next == indexToPair_.end() || next->first != index) next = indexToPair_.emplace_hint(next, index, OdPair(0, 0));
      const OdPair pair = next++->second;
      text += "\t{";
      text_lines::AppendInteger(text, pair.first);
      text += ' ';
      text_lines::AppendInteger(text, pair.second);
      text += ' ';
      text_lines::AppendInteger(text, TruncatedForFile(table[i]));
      text += "}\n";
    }
    text += "}\n";
    file.Write(text);
  }
  return CommitSave(save);
}

std::optional<std::size_t> FirstBlockOdPairCount(const std::string& path) {
  if (path.empty() || !platform::FileExists(path)) return std::nullopt;
  std::optional<std::size_t> pairs;
  const CReadResult read = ParseDemandFile(path, false, true, [&](const CDemandBlock& block) {
    if (!pairs) pairs = block.entries.size();
  });
  if (!read.IsWhole()) return std::nullopt;
  return pairs;
}
