#include "dtainput/SurveillanceData.h"

#include "CIncidentFileLexer.hpp"
#include "CIncidentFileParser.hpp"
#include "core/TextTokens.h"
#include "dtainput/InputFileReader.h"
#include "netfiles/ReadProblemLog.h"
#include "network/TrafficNetwork.h"
#include "platform/TextCodec.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

namespace {

long SecondsOfDay(std::time_t t) { return CSimTime(t).GetSecondsOfDay(); }

// Puts the typed values over a block in position order; a value past the end of the block with
// a position missing before it stops the walk, and is given back (none: every value found a place).
const std::pair<const std::size_t, double>* PlaceTyped(std::vector<double>& block,
                                                       const std::map<std::size_t, double>& typed) {
  for (const auto& entry : typed) {
    if (entry.first < block.size()) {
      block[entry.first] = entry.second;
    } else if (entry.first == block.size()) {
      block.push_back(entry.second);
    } else {
      return &entry;
    }
  }
  return nullptr;
}

}  // namespace

CSurveillanceData::CSurveillanceData() = default;
CSurveillanceData::~CSurveillanceData() = default;

void CSurveillanceData::SetFilePaths(const std::string& sensorFlows, const std::string& laneGroupFlows,
                                     const std::string& speeds, const std::string& incidents) {
  sensorFlowPath_ = sensorFlows;
  laneGroupFlowPath_ = laneGroupFlows;
  speedPath_ = speeds;
  incidentPath_ = incidents;
}

void CSurveillanceData::SetTimeOffset(int secondsOfDay) {
  runStart_ = CSimTime();
  runStart_.value += secondsOfDay;
}

std::size_t CSurveillanceData::PositionsMatched(bool laneGroups) {
  if (network_ == nullptr) return static_cast<std::size_t>(-1);
  CElementSlots& slots = laneGroups ? laneGroupSlots_ : sensorSlots_;
  slots.Follow(*network_);
  return static_cast<std::size_t>(slots.GetIdReach());
}

void CSurveillanceData::CheckBlockLengths(const CObservationMap& map, std::size_t matched, int elements,
                                          bool laneGroups, const std::string& path, const CObservationIndex& index,
                                          bool& told, CReadResult& result) {
  if (told || elements < 0) return;
  std::vector<long long> keys;
  std::size_t longest = 0;
  for (const auto& [interval, values] : map) {
    if (values.size() <= matched) continue;
    keys.push_back(SecondsOfDay(interval.GetStartSeconds()));
    longest = std::max(longest, values.size());
  }
  if (keys.empty()) return;
  told = true;
  // At the first value past the last element of the earliest such block.
  const auto line = index.surplusLines.find(static_cast<long>(keys.front()));
  const std::string kind = laneGroups ? "lane groups" : "sensors";
  const std::string zhKind = platform::Utf8ToGbk(laneGroups ? "车道组" : "检测器");
  LogReadProblem(result.problems,
                 {path, line != index.surplusLines.end() ? line->second : 0, 0,
                  std::to_string(keys.size()) + (keys.size() == 1 ? " block holds" : " blocks hold") +
                      " more values than the network has " + kind + " (" + std::to_string(elements) + "; at " +
                      ListFirstIds(keys) + " seconds, up to " + std::to_string(longest) +
                      " values): the values past the last one match none",
                  CReadProblem::Kind::kContent,
                  std::to_string(keys.size()) + platform::Utf8ToGbk(" 个时段的数值多于路网的") + zhKind +
                      platform::Utf8ToGbk("数(") + std::to_string(elements) + platform::Utf8ToGbk("; 在 ") +
                      ListFirstIdsGbk(keys, platform::Utf8ToGbk("秒")) + platform::Utf8ToGbk(", 最多 ") +
                      std::to_string(longest) +
                      platform::Utf8ToGbk(" 个数值): 多出的数值不对应任何") + zhKind});
  if (result.status == ReadStatus::Whole) result.status = ReadStatus::Recovered;
}

const std::string& CSurveillanceData::PathOf(ObservedFile file) const {
  switch (file) {
    case ObservedFile::kSensorFlows: return sensorFlowPath_;
    case ObservedFile::kLaneGroupFlows: return laneGroupFlowPath_;
    case ObservedFile::kSpeeds: return speedPath_;
  }
  return speedPath_;
}

void CSurveillanceData::NotePartRead(ObservedFile file) {
  std::optional<platform::FileStamp>& held = held_[IndexOf(file)];
  if (held && !(platform::StampOf(PathOf(file)) == *held)) held.reset();
}

CReadResult CSurveillanceData::ReadSensorFlows(std::time_t windowStart, std::time_t, bool readAll) {
  NotePartRead(ObservedFile::kSensorFlows);
  const std::size_t matched = PositionsMatched(false);
  CReadResult result = ReadObservationFile(sensorFlowPath_, ObservationValue::WholeCount, SecondsOfDay(windowStart),
                                           readAll, sensorFlows_, sensorFlowIndex_, matched);
  if (network_ != nullptr)
    CheckBlockLengths(sensorFlows_, matched, network_->GetSensorCount(), false, sensorFlowPath_, sensorFlowIndex_,
                      toldSensorFlows_, result);
  return result;
}

CReadResult CSurveillanceData::ReadLaneGroupFlows(std::time_t windowStart, std::time_t, bool readAll) {
  NotePartRead(ObservedFile::kLaneGroupFlows);
  const std::size_t matched = PositionsMatched(true);
  CReadResult result =
      ReadObservationFile(laneGroupFlowPath_, ObservationValue::WholeCount, SecondsOfDay(windowStart), readAll,
                          laneGroupFlows_, laneGroupFlowIndex_, matched);
  if (network_ != nullptr)
    CheckBlockLengths(laneGroupFlows_, matched, network_->GetLaneGroupCount(), true, laneGroupFlowPath_,
                      laneGroupFlowIndex_, toldLaneGroupFlows_, result);
  return result;
}

CReadResult CSurveillanceData::ReadSpeeds(std::time_t windowStart, std::time_t, bool readAll) {
  NotePartRead(ObservedFile::kSpeeds);
  const std::size_t matched = PositionsMatched(false);
  CReadResult result = ReadObservationFile(speedPath_, ObservationValue::Real, SecondsOfDay(windowStart), readAll,
                                           speeds_, speedIndex_, matched);
  if (network_ != nullptr)
    CheckBlockLengths(speeds_, matched, network_->GetSensorCount(), false, speedPath_, speedIndex_, toldSpeeds_,
                      result);
  return result;
}

void CSurveillanceData::ClearObservations() {
  sensorFlows_.clear();
  laneGroupFlows_.clear();
  speeds_.clear();
  held_ = {};
}

std::array<CReadResult, 3> CSurveillanceData::ReadAll() {
  ClearObservations();
  // A whole fresh read tells its findings again; the window reads after it do not repeat them.
  toldSensorFlows_ = toldLaneGroupFlows_ = toldSpeeds_ = false;
  // Each file stamped before it is read: a write while it is read shows as a change later.
  std::array<platform::FileStamp, 3> stamps;
  for (const ObservedFile file : {ObservedFile::kSensorFlows, ObservedFile::kLaneGroupFlows, ObservedFile::kSpeeds})
    stamps[IndexOf(file)] = platform::StampOf(PathOf(file));
  const std::time_t day = CSimTime().value;
  std::array<CReadResult, 3> results{ReadSensorFlows(0, 0, true), ReadLaneGroupFlows(0, 0, true),
                                     ReadSpeeds(0, 0, true)};
  if (CSimTime().value == day) {
    for (std::size_t k = 0; k < held_.size(); ++k) held_[k] = stamps[k];
    heldDay_ = day;
  }
  return results;
}

std::optional<platform::FileStamp> CSurveillanceData::HeldFileStamp(ObservedFile file) const {
  const std::optional<platform::FileStamp>& held = held_[IndexOf(file)];
  if (!held || CSimTime().value != heldDay_ || !(platform::StampOf(PathOf(file)) == *held)) return std::nullopt;
  return held;
}

bool CSurveillanceData::TakeWrittenValues(ObservedFile file, const std::vector<CObservationValueText>& values) {
  CObservationMap& map = file == ObservedFile::kSensorFlows   ? sensorFlows_
                         : file == ObservedFile::kSpeeds ? speeds_
                                                              : laneGroupFlows_;
  const ObservationValue conversion = file == ObservedFile::kSpeeds ? ObservationValue::Real : ObservationValue::WholeCount;
  std::optional<platform::FileStamp>& held = held_[IndexOf(file)];
  if (!held) return false;
  for (const CObservationValueText& written : values) {
    // Keyed as a read on the day of the read keys the block.
    const CTimeInterval key(heldDay_ + written.key, heldDay_ + written.key);
    std::vector<double>& block = map[key];
    const double value = ObservationValueOf(written.text, conversion);
    if (written.position < block.size()) {
      block[written.position] = value;
    } else if (written.position == block.size()) {
      block.push_back(value);
    } else {
      // A read makes no entry of an empty block.
      if (block.empty()) map.erase(key);
      held.reset();
      return false;
    }
  }
  held = platform::StampOf(PathOf(file));
  return true;
}

CReadResult CSurveillanceData::ReadIncidents(const std::string& path) {
  CReadResult result = ReadInputFile<CIncidentFileLexer, CIncidentFileParser>(path, [&](CIncidentFileParser& p) {
    p.SetTarget(this);
    p.ParseIncidentFile();
  });
  if (network_ == nullptr) return result;
  std::vector<std::string> missing;
  int line = 0;
  for (std::size_t i = 0; i < incidents_.size(); ++i) {
    // A segment the network file wrote with an id its read could not keep is named by that id too.
    incidents_[i].segmentId = network_->IdOfWritten(ENetworkElementKind::kSegment, incidents_[i].segmentId);
    if (network_->FindSegment(incidents_[i].segmentId) != nullptr) continue;
    const IncidentSource& source = incidentSources_[i];
    if (missing.empty()) line = source.line;
    missing.push_back(source.segmentText.empty() ? std::to_string(incidents_[i].segmentId) : source.segmentText);
  }
  if (!missing.empty()) {
    LogReadProblem(result.problems,
                   {path, line, 0,
                    std::to_string(missing.size()) + (missing.size() == 1 ? " incident names a segment" : " incidents name segments") +
                        " the network does not have (" + ListFirstIds(missing) + "): not applied",
                    CReadProblem::Kind::kContent,
                    std::to_string(missing.size()) + platform::Utf8ToGbk(" 个交通事件所在的节段在路网中不存在(") +
                        ListFirstIdsGbk(missing) + platform::Utf8ToGbk("), 未使用")});
    if (result.status == ReadStatus::Whole) result.status = ReadStatus::Recovered;
  }
  return result;
}

const std::vector<double>* CSurveillanceData::Lookup(CObservationMap& map, const CTimeInterval& window) {
  if (map.empty()) return nullptr;
  const std::time_t start = window.GetStartSeconds();
  return &map[CTimeInterval(start, start)];
}

const std::vector<double>* CSurveillanceData::LookupTyped(CObservationMap& map, const CTypedValues& typed,
                                                          std::map<long, std::vector<double>>& typedBlocks,
                                                          const CTimeInterval& window) {
  const long key = SecondsOfDay(window.GetStartSeconds());
  const auto over = typed.find(key);
  if (over == typed.end()) return Lookup(map, window);
  // Assigned in place: an iterator an earlier lookup of the window gave keeps walking its storage.
  std::vector<double>& values = typedBlocks[key];
  if (map.empty()) {
    values.clear();
  } else {
    const std::time_t start = window.GetStartSeconds();
    values = map[CTimeInterval(start, start)];
  }
  PlaceTyped(values, over->second);
  return &values;
}

const std::map<std::size_t, double>* CSurveillanceData::TypedAt(const CTypedValues& typed, const CTimeInterval& window) {
  const auto over = typed.find(SecondsOfDay(window.GetStartSeconds()));
  return over == typed.end() || over->second.empty() ? nullptr : &over->second;
}

std::unique_ptr<CValueIterator> CSurveillanceData::ForSensors(const std::vector<double>* block,
                                                              const std::map<std::size_t, double>* typed,
                                                              std::map<long, std::vector<double>>& bySensor,
                                                              const CTimeInterval& window,
                                                              std::vector<bool>* measured) {
  if (measured != nullptr) measured->clear();
  if (typed == nullptr && (block == nullptr || block->empty())) return nullptr;
  if (network_ == nullptr) {
    if (measured != nullptr) measured->assign(block->size(), true);
    return std::make_unique<CValueIterator>(*block);
  }
  sensorSlots_.Follow(*network_);
  const std::vector<int>& ids = sensorSlots_.Ids();
  if (sensorSlots_.IsIdentity() && typed == nullptr) {
    // Position k is sensor k's: the entry's own values, as far as there are sensors.
    const std::size_t n = std::min(block->size(), ids.size());
    if (n == 0) return nullptr;
    if (measured != nullptr) measured->assign(n, true);
    return std::make_unique<CValueIterator>(block->data(), block->data() + n);
  }
  // Assigned in place: an iterator an earlier lookup of the window gave keeps walking its storage.
  std::vector<double>& values = bySensor[SecondsOfDay(window.GetStartSeconds())];
  values.assign(ids.size(), 0.0);
  if (measured != nullptr) measured->assign(ids.size(), false);
  std::size_t end = 0;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const int id = ids[k];
    if (id < 0) continue;
    const auto at = static_cast<std::size_t>(id);
    // A value typed is the sensor's wherever its position lies: a save writes it at the position
    // the sensor takes then, which the file's positions before it need not reach now.
    if (const auto over = typed != nullptr ? typed->find(at) : std::map<std::size_t, double>::const_iterator();
        typed != nullptr && over != typed->end()) {
      values[k] = over->second;
    } else if (block != nullptr && at < block->size()) {
      values[k] = (*block)[at];
    } else {
      continue;
    }
    if (measured != nullptr) (*measured)[k] = true;
    end = k + 1;
  }
  values.resize(end);
  if (measured != nullptr) measured->resize(end);
  if (values.empty()) return nullptr;
  return std::make_unique<CValueIterator>(values);
}

std::unique_ptr<CValueIterator> CSurveillanceData::GetMeasuredFlows(const CTimeInterval& window,
                                                                    std::vector<bool>* measured) {
  if (network_ == nullptr)
    return ForSensors(LookupTyped(sensorFlows_, typedFlows_, typedFlowBlocks_, window), nullptr, flowsBySensor_, window,
                      measured);
  return ForSensors(Lookup(sensorFlows_, window), TypedAt(typedFlows_, window), flowsBySensor_, window, measured);
}

std::unique_ptr<CValueIterator> CSurveillanceData::GetMeasuredSpeeds(const CTimeInterval& window) {
  if (network_ == nullptr)
    return ForSensors(LookupTyped(speeds_, typedSpeeds_, typedSpeedBlocks_, window), nullptr, speedsBySensor_, window,
                      nullptr);
  return ForSensors(Lookup(speeds_, window), TypedAt(typedSpeeds_, window), speedsBySensor_, window, nullptr);
}

void CSurveillanceData::SetTypedValues(ObservedFile file, CTypedValues values) {
  if (file == ObservedFile::kSensorFlows) {
    typedFlows_ = std::move(values);
  } else if (file == ObservedFile::kSpeeds) {
    typedSpeeds_ = std::move(values);
  }
}

std::vector<CSurveillanceData::CUnplacedValue> CSurveillanceData::UnplacedTypedValues(ObservedFile file) const {
  std::vector<CUnplacedValue> unplaced;
  if (file == ObservedFile::kLaneGroupFlows) return unplaced;
  const CObservationMap& map = file == ObservedFile::kSensorFlows ? sensorFlows_ : speeds_;
  const CTypedValues& typed = file == ObservedFile::kSensorFlows ? typedFlows_ : typedSpeeds_;
  if (network_ != nullptr) {
    // Each value is its sensor's: only one of a sensor the network does not have goes unused.
    for (const auto& [key, values] : typed)
      for (const auto& [position, value] : values)
        if (position > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
            network_->FindSensor(static_cast<int>(position)) == nullptr)
          unplaced.push_back({key, position, position});
    return unplaced;
  }
  // The blocks by their start, as a lookup finds them.
  std::map<long, const std::vector<double>*> blocks;
  for (const auto& [interval, values] : map) blocks.emplace(SecondsOfDay(interval.GetStartSeconds()), &values);
  for (const auto& [key, values] : typed) {
    const auto block = blocks.find(key);
    std::vector<double> merged = block != blocks.end() ? *block->second : std::vector<double>();
    if (const auto* left = PlaceTyped(merged, values)) {
      // The values past the first position missing, each with it.
      const std::size_t missing = merged.size();
      for (auto it = values.find(left->first); it != values.end(); ++it) unplaced.push_back({key, it->first, missing});
    }
  }
  return unplaced;
}

void CSurveillanceData::GetLaneGroupFlows(const CTimeInterval& interval, const std::vector<int>& positions,
                                          std::vector<double>& flows) {
  flows.clear();
  if (positions.empty()) return;
  if (laneGroupFlows_.empty()) ReportReadProblems(feedback_, ReadLaneGroupFlows(0, 0, true));
  if (laneGroupFlows_.empty()) return;
  auto entry = laneGroupFlows_.find(interval);
  if (entry == laneGroupFlows_.end()) entry = laneGroupFlows_.begin();
  const std::vector<double>& values = entry->second;
  for (int position : positions) {
    if (position >= 0 && static_cast<std::size_t>(position) < values.size()) flows.push_back(values[position]);
  }
}

namespace {

// The Matlab rows beside the observation file; refused when that file has no folder, or nothing
// writes the input folder's files.
CWriteResult WriteMatlabBeside(IInputFolderWriter* writer, IInputFolderWriter::File file,
                               const std::string& observations, const char* name, const CObservationMap& map) {
  if (map.empty()) return {};
  const std::string path = SiblingPath(observations, name);
  CWriteResult refused;
  refused.ok = false;
  if (path.empty()) {
    refused.problems.push_back({name, "the observation file \"" + observations + "\" has no folder: " + name +
                                          " is not written"});
    return refused;
  }
  if (writer == nullptr) {
    refused.problems.push_back({path, "no writer of the input folder's files: the file is not written"});
    return refused;
  }
  return writer->WriteWhole(file, path, [&map](platform::TextFileWriter& out) { WriteMatlabRows(map, out); });
}

// A block as the runs take it: per sensor of the network, in the order of its list, the value typed
// for it or else that of the position its id pairs it with, up to the last sensor that has one (as
// a lookup gives them).
void TakeBySensor(std::vector<double>& block, const std::map<std::size_t, double>* typed, const CElementSlots& sensors) {
  const std::vector<int>& ids = sensors.Ids();
  if (sensors.IsIdentity() && typed == nullptr) {
    if (block.size() > ids.size()) block.resize(ids.size());
    return;
  }
  std::vector<double> values(ids.size(), 0.0);
  std::size_t end = 0;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const int id = ids[k];
    if (id < 0) continue;
    const auto at = static_cast<std::size_t>(id);
    if (const auto over = typed != nullptr ? typed->find(at) : std::map<std::size_t, double>::const_iterator();
        typed != nullptr && over != typed->end()) {
      values[k] = over->second;
    } else if (at < block.size()) {
      values[k] = block[at];
    } else {
      continue;
    }
    end = k + 1;
  }
  values.resize(end);
  block.swap(values);
}

// The rows show what the runs took: a value typed and not yet saved lies over the file's there
// as it does in a lookup, and each row lists the network's sensors in the order of its list (the
// values of positions no sensor pairs with left out), so that a network whose sensor ids are not
// 0, 1, 2 ... writes the rows of the same network saved. Without a value typed on a network
// numbered so, with no block longer than its sensors, the map as it is (no copy of a city's
// blocks).
CWriteResult WriteMatlabTaken(IInputFolderWriter* writer, IInputFolderWriter::File file, const std::string& observations,
                              const char* name, const CObservationMap& map, const CSurveillanceData::CTypedValues& typed,
                              const CTrafficNetwork* network) {
  CElementSlots sensors(CElementSlots::Kind::kSensors);
  if (network != nullptr) sensors.Follow(*network);
  const auto taken = [&](const std::vector<double>& values) {
    return network == nullptr || (sensors.IsIdentity() && values.size() <= static_cast<std::size_t>(sensors.GetCount()));
  };
  if (typed.empty() && std::all_of(map.begin(), map.end(), [&](const auto& entry) { return taken(entry.second); }))
    return WriteMatlabBeside(writer, file, observations, name, map);
  CObservationMap rows = map;
  for (auto it = rows.begin(); it != rows.end();) {
    std::vector<double>& values = it->second;
    const auto over = typed.find(SecondsOfDay(it->first.GetStartSeconds()));
    const std::map<std::size_t, double>* typedHere =
        over != typed.end() && !over->second.empty() ? &over->second : nullptr;
    if (network != nullptr) {
      TakeBySensor(values, typedHere, sensors);
    } else if (typedHere != nullptr) {
      PlaceTyped(values, *typedHere);
    }
    // A block no sensor takes a value of makes no row, as a read makes no entry of an empty block.
    it = values.empty() ? rows.erase(it) : std::next(it);
  }
  return WriteMatlabBeside(writer, file, observations, name, rows);
}

}  // namespace

CWriteResult CSurveillanceData::WriteMatlabFlows() const {
  return WriteMatlabTaken(folderWriter_, IInputFolderWriter::File::kMatlabFlows, sensorFlowPath_, "flow_Matlab.dat",
                          sensorFlows_, typedFlows_, network_);
}

CWriteResult CSurveillanceData::WriteMatlabSpeeds() const {
  return WriteMatlabTaken(folderWriter_, IInputFolderWriter::File::kMatlabSpeeds, speedPath_, "speed_Matlab.dat",
                          speeds_, typedSpeeds_, network_);
}
