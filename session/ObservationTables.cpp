/*
 * Holds the flows and speeds the user typed for sensors and lays them over the values read from
 * the observation files. Typed values are keyed by period and sensor id, file values by block
 * start and position. BuildObservationTables reads the files and then hands the typed values to
 * the surveillance data, which a run uses; the Get and Set functions serve one sensor's series,
 * storing just what differs from the file. Around a save, NoteBeforeSave must run first and
 * FollowSave after it, so that the tables in memory can be matched with what was written.
 */
#include "session/ObservationTables.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <string>

#include "core/RunFeedback.h"
#include "dtainput/DtaParams.h"
#include "dtainput/InputFileReader.h"
#include "dtainput/ObservationFile.h"
#include "dtainput/SurveillanceData.h"
#include "network/TrafficNetwork.h"
#include "platform/CLocale.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/TextCodec.h"
#include "session/DtaSet.h"
#include "session/SensorInputFiles.h"

namespace {

// NaN is unequal to everything, itself included, so a missing value has to be tested with
// std::isnan.
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// The run's OD interval in seconds; 0 without run parameters.
int IntervalSeconds(const CDtaSet& set) {
  const CDtaParams* params = set.GetParams();
  // OdInterval is in minutes: 15 gives 900 seconds.
  return params != nullptr ? params->OdInterval * 60 : 0;
}

// For each period the value at `position` of the file's block of the period's start (blocks are
// keyed by the seconds of day of their start), NaN without one.
std::vector<double> FileValues(const CObservationMap* map, const std::vector<CTimeInterval>& periods, int position) {
  // The result has one value per period in every case; a null map or a negative position leaves
  // them all NaN.
  std::vector<double> values(periods.size(), kNoValue);
  if (map == nullptr || position < 0) return values;
  std::map<int, const std::vector<double>*> byStart;
  // Keying by seconds of day drops the date: a block starting at 07:00 (25200) serves a period
  // starting at 07:00 on any day. If two blocks start at the same second, emplace keeps the first.
  // The pointers borrow from `map` and last for this call.
  for (const auto& [key, blockValues] : *map) byStart.emplace(key.GetStart().GetSecondsOfDay(), &blockValues);
  const std::size_t at = static_cast<std::size_t>(position);
  for (std::size_t i = 0; i < periods.size(); ++i) {
    const auto it = byStart.find(periods[i].GetStart().GetSecondsOfDay());
    // A block too short to reach the position leaves the period at NaN.
    if (it != byStart.end() && at < it->second->size()) values[i] = (*it->second)[at];
  }
  return values;
}

void Overlay(const CObservationTables::Entries& entries, const std::vector<CTimeInterval>& periods, int k,
             std::vector<double>& values) {
  for (std::size_t i = 0; i < periods.size(); ++i) {
    // Typed values are looked up by the period itself, not by its second of day as the file's
    // blocks are. A period without a typed value keeps what `values` held.
    const auto entry = entries.find(periods[i]);
    if (entry == entries.end()) continue;
    const auto typed = entry->second.find(k);
    if (typed != entry->second.end()) values[i] = typed->second;
  }
}

// Takes a series back into `entries` (see SetSensorObservations).
void TakeSeries(const std::vector<double>& series, const std::vector<double>& file,
                const std::vector<CTimeInterval>& periods, int k, CObservationTables::Entries& entries) {
  // A series shorter than the periods leaves the typed values of the later periods untouched.
  for (std::size_t i = 0; i < periods.size() && i < series.size(); ++i) {
    const double value = series[i];
    // None where the file holds one cannot be written: the value stays as it is.
    if (std::isnan(value) && !std::isnan(file[i])) continue;
    const auto entry = entries.find(periods[i]);
    // A NaN that gets here has NaN in the file too, so it clears the typed value.
    if (value == file[i] || std::isnan(value)) {
      // What the file holds already: nothing to write.
      if (entry != entries.end()) {
        entry->second.erase(k);
        // Periods without values are removed, so that empty() on the entries means nothing is
        // typed; FollowSave relies on this.
        if (entry->second.empty()) entries.erase(entry);
      }
      continue;
    }
    entries[periods[i]][k] = value;
  }
}

// The typed values as the surveillance data takes them: by sensor id, per block start.
CSurveillanceData::CTypedValues ByPosition(const CObservationTables::Entries& entries) {
  CSurveillanceData::CTypedValues values;
  for (const auto& [interval, typed] : entries) {
    auto& block = values[interval.GetStart().GetSecondsOfDay()];
    // Negative ids are skipped because the cast to an unsigned type would turn them into huge
    // positions.
    for (const auto& [id, value] : typed)
      if (id >= 0) block[static_cast<std::size_t>(id)] = value;
  }
  return values;
}

std::string ClockText(long seconds) {
  // The remainder of a negative number is negative in C++, so a day is added and the remainder
  // taken again: -60 becomes 86340, shown as 23:59:00, and 90000 becomes 3600, shown as 01:00:00.
  const long s = ((seconds % 86400) + 86400) % 86400;
  return platform::FormatC("%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
}

}  // namespace

void CObservationTables::PutTypedValues(CDtaSet& set, CRunFeedback* feedback) const {
  CSurveillanceData* surveillance = set.GetSurveillanceData();
  if (surveillance == nullptr) return;
  using File = CSurveillanceData::ObservedFile;
  surveillance->SetTypedValues(File::kSensorFlows, ByPosition(EnteredSensorFlows));
  surveillance->SetTypedValues(File::kSpeeds, ByPosition(EnteredSpeeds));
  // Without feedback the values are still handed over; only the warnings are left out.
  if (feedback == nullptr) return;
  for (const File file : {File::kSensorFlows, File::kSpeeds}) {
    const std::string& path =
        file == File::kSensorFlows ? surveillance->GetSensorFlowPath() : surveillance->GetSpeedPath();
    for (const CSurveillanceData::CUnplacedValue& v : surveillance->UnplacedTypedValues(file)) {
      // <file>: 检测器 k 在 hh:mm:ss 输入的数据本次运行没有使用: 路网中没有检测器 k。
      // (without a network: 位置 m 在该时段没有数据, 而文件按位置排列数据。)
      const std::string why =
          v.missing == v.position
              ? platform::Utf8ToGbk("路网中没有检测器 ") + std::to_string(v.position) + platform::Utf8ToGbk("。")
              : platform::Utf8ToGbk("位置 ") + std::to_string(v.missing) +
                    platform::Utf8ToGbk(" 在该时段没有数据, 而文件按位置排列数据。");
      ReportWarning(feedback, platform::PathText(path) + platform::Utf8ToGbk(": 检测器 ") + std::to_string(v.position) +
                                  platform::Utf8ToGbk(" 在 ") + ClockText(v.key) +
                                  platform::Utf8ToGbk(" 输入的数据本次运行没有使用: ") + why);
    }
  }
}

// Counts the typed values that fall in the run's periods and have a place in the files. What has
// no place is asked of the surveillance data, so PutTypedValues must have handed over the current
// values first. The text is empty when nothing counts.
std::string CObservationTables::TypedValuesInUseText(const CDtaSet& set) const {
  const CSurveillanceData* surveillance = set.GetSurveillanceData();
  std::vector<CTimeInterval> periods;
  if (surveillance == nullptr || !HasEnteredValues() || !GetObservationPeriods(set, periods)) return {};
  using File = CSurveillanceData::ObservedFile;
  // Both counts fill this set, so a sensor with typed flows and speeds is named once, and the ids
  // come out in ascending order.
  std::set<int> sensors;
  // The values of the run's intervals that have their place in the file's blocks.
  const auto count = [&](const Entries& entries, File file) {
    std::set<std::pair<long, std::size_t>> unplaced;
    for (const CSurveillanceData::CUnplacedValue& v : surveillance->UnplacedTypedValues(file))
      unplaced.insert({v.key, v.position});
    int n = 0;
    // Going by the run's periods leaves out values typed for times outside the run.
    for (const CTimeInterval& period : periods) {
      const auto entry = entries.find(period);
      if (entry == entries.end()) continue;
      const long key = period.GetStart().GetSecondsOfDay();
      for (const auto& [id, value] : entry->second) {
        if (id < 0 || unplaced.count({key, static_cast<std::size_t>(id)}) > 0) continue;
        ++n;
        sensors.insert(id);
      }
    }
    return n;
  };
  const int flows = count(EnteredSensorFlows, File::kSensorFlows);
  const int speeds = count(EnteredSpeeds, File::kSpeeds);
  if (flows == 0 && speeds == 0) return {};
  // `what` is UTF-8 and is converted with the sentence, while `files` holds file system names that
  // go through NameText. They are kept apart because they need different conversions.
  std::string what;
  std::string files;
  const auto add = [](std::string& list, const char* joint, const std::string& part) {
    list += (list.empty() ? "" : joint) + part;
  };
  if (flows > 0) {
    add(what, "和 ", platform::FormatC("%d 个流量", flows));
    add(files, " 和 ", platform::FileNameOf(surveillance->GetSensorFlowPath()));
  }
  if (speeds > 0) {
    add(what, "和 ", platform::FormatC("%d 个速度", speeds));
    add(files, " 和 ", platform::FileNameOf(surveillance->GetSpeedPath()));
  }
  std::string ids;
  int listed = 0;
  for (const int id : sensors) {
    // The test is met at the sixth sensor: seven sensors give five ids and " 等", exactly five give
    // no " 等".
    if (listed++ == 5) {
      ids += " 等";
      break;
    }
    ids += (ids.empty() ? "" : ", ") + std::to_string(id);
  }
  // 使用了“检测数据录入”中输入、尚未保存的 2 个流量 (检测器 3), 代替 flow.dat 中的数值 (该文件没有改变)
  // The files by the file system's names, each character as the user sees it.
  return platform::Utf8ToGbk("使用了“检测数据录入”中输入、尚未保存的 " + what + " (检测器 " + ids + "), 代替 ") +
         platform::NameText(files) + platform::Utf8ToGbk(" 中的数值 (文件没有改变, 保存后才写入)");
}

void CObservationTables::BuildObservationTables(CDtaSet& set, CRunFeedback* feedback) {
  CSurveillanceData* surveillance = set.GetSurveillanceData();
  if (surveillance == nullptr) return;
  // The files are read before the typed values are put over them, because whether a typed value
  // has a place depends on the blocks.
  for (const CReadResult& result : surveillance->ReadAll()) ReportReadProblems(feedback, result);
  PutTypedValues(set, feedback);
}

std::vector<CTimeInterval> CObservationTables::PeriodsOf(const CSimTime& start, unsigned runSeconds,
                                                          int intervalSeconds) {
  std::vector<CTimeInterval> periods;
  if (intervalSeconds <= 0) return periods;
  // The division keeps whole intervals only: a run of 4000 seconds at 900 gives 4 periods, and the
  // last 400 seconds belong to none.
  const int n = static_cast<int>(runSeconds) / intervalSeconds;
  // Each period ends where the next one starts. The cast makes the product a std::time_t before it
  // is added to the start.
  for (int k = 0; k < n; ++k)
    periods.emplace_back(start.value + static_cast<std::time_t>(k) * intervalSeconds,
                         start.value + static_cast<std::time_t>(k + 1) * intervalSeconds);
  return periods;
}

// The result tells whether there is an interval, not whether there are periods: a run shorter than
// one interval gives true and an empty list.
bool CObservationTables::GetObservationPeriods(const CDtaSet& set, std::vector<CTimeInterval>& periods) {
  const int interval = IntervalSeconds(set);
  periods = PeriodsOf(set.RunStart, set.RunLength, interval);
  return interval > 0;
}

// The result borrows the set's surveillance data by pointer, so it must not be used after that
// data is gone.
CObservationTables::Observed CObservationTables::ObservedOf(const CDtaSet& set) {
  Observed observed;
  if (GetObservationPeriods(set, observed.periods)) observed.files = set.GetSurveillanceData();
  return observed;
}

void CObservationTables::GetFiledObservations(const Observed& observed, int flowPosition, int speedPosition,
                                              std::vector<double>& flows, std::vector<double>& speeds) {
  const CSurveillanceData* files = observed.files;
  flows = FileValues(files != nullptr ? &files->SensorFlows() : nullptr, observed.periods, flowPosition);
  speeds = FileValues(files != nullptr ? &files->Speeds() : nullptr, observed.periods, speedPosition);
}

// `k` is the sensor's id, under which typed values are kept; the two positions are its places in
// the files and may differ from it. With a negative position the file gives nothing, but typed
// values still show.
void CObservationTables::GetSensorObservations(const Observed& observed, int k, int flowPosition, int speedPosition,
                                               std::vector<double>& flows, std::vector<double>& speeds) const {
  GetFiledObservations(observed, flowPosition, speedPosition, flows, speeds);
  Overlay(EnteredSensorFlows, observed.periods, k, flows);
  Overlay(EnteredSpeeds, observed.periods, k, speeds);
}

bool CObservationTables::SetSensorObservations(const Observed& observed, int k, int flowPosition, int speedPosition,
                                               const std::vector<double>& flows, const std::vector<double>& speeds) {
  // What 检测数据录入's grid refuses where it is typed.
  const auto held = [](const std::vector<double>& series, bool whole) {
    return std::all_of(series.begin(), series.end(), [whole](double v) {
      return std::isnan(v) ||
             (v >= kLowestObservedValue && v <= kHighestObservedValue && (!whole || v == std::floor(v)));
    });
  };
  // Both series are checked before either is stored, so a refusal changes nothing. A flow must be
  // whole and a speed need not be: within the limits, 12.5 is refused as a flow and taken as a
  // speed. NaN passes in both.
  if (!held(flows, true) || !held(speeds, false)) return false;
  // With no sensor or no periods there is nothing to store, which counts as success.
  if (k < 0 || observed.periods.empty()) return true;
  std::vector<double> fileFlows, fileSpeeds;
  GetFiledObservations(observed, flowPosition, speedPosition, fileFlows, fileSpeeds);
  TakeSeries(flows, fileFlows, observed.periods, k, EnteredSensorFlows);
  TakeSeries(speeds, fileSpeeds, observed.periods, k, EnteredSpeeds);
  return true;
}

void CObservationTables::RenumberObservationData(const CTrafficNetwork& network) {
  // Without sensors the renumbering keeps no map: every sensor went.
  const bool sensorsLeft = network.GetSensorCount() > 0;
  for (Entries* entries : {&EnteredSensorFlows, &EnteredSpeeds}) {
    for (auto it = entries->begin(); it != entries->end();) {
      // The new ids go into a fresh map, because renumbering in place could overwrite a value not
      // yet moved: if sensor 2 goes and 3 becomes 2, both use key 2 for a moment. A negative new
      // id means the sensor is gone, and its typed value is dropped.
      std::map<int, double> moved;
      if (sensorsLeft) {
        for (const auto& [id, value] : it->second) {
          const int now = network.MapSensorId(id);
          if (now >= 0) moved.emplace(now, value);
        }
      }
      it->second.swap(moved);
      // erase returns the next entry, which keeps the iterator valid when an emptied period is
      // removed.
      it = it->second.empty() ? entries->erase(it) : std::next(it);
    }
  }
}

// Call this before the save: it copies the typed values, which FollowSave needs once the save has
// taken them out of the entries, and the stamps of the files as they were read. With nothing typed
// it returns a default BeforeSave.
CObservationTables::BeforeSave CObservationTables::NoteBeforeSave(const CDtaSet& set,
                                                                  const session::CFiledPositions& filed) const {
  BeforeSave before;
  const CSurveillanceData* surveillance = set.GetSurveillanceData();
  if (surveillance == nullptr || !HasEnteredValues()) return before;
  before.flows = EnteredSensorFlows;
  before.speeds = EnteredSpeeds;
  const CTrafficNetwork& network = set.Network();
  before.aligned = filed.IsAligned(session::PositionalInput::kSensorFlows, network) &&
                   filed.IsAligned(session::PositionalInput::kSpeeds, network);
  using File = CSurveillanceData::ObservedFile;
  for (const File file : {File::kSensorFlows, File::kLaneGroupFlows, File::kSpeeds})
    before.held[static_cast<std::size_t>(file)] = surveillance->HeldFileStamp(file);
  return before;
}

// Brings the tables in line with the files after a save. If every change on disk can be explained
// by the typed values the save wrote, those values are taken into the maps in memory; in any other
// case `followed` returns false and everything is read again.
void CObservationTables::FollowSave(CDtaSet& set, const BeforeSave& before, const std::string& networkPath,
                                    CRunFeedback* feedback) {
  CSurveillanceData* surveillance = set.GetSurveillanceData();
  if (surveillance == nullptr) return;
  using File = CSurveillanceData::ObservedFile;
  const auto followed = [&] {
    if (!before.aligned) return false;
    const CDtaParams target = RunParamsOf(networkPath);
    // What the save wrote into each file it changed; every file is looked at before any map changes.
    std::vector<std::pair<File, std::vector<CObservationValueText>>> written;
    for (const File file : {File::kSensorFlows, File::kLaneGroupFlows, File::kSpeeds}) {
      const std::optional<platform::FileStamp>& held = before.held[static_cast<std::size_t>(file)];
      const std::string& path = file == File::kSensorFlows ? surveillance->GetSensorFlowPath()
                                : file == File::kSpeeds    ? surveillance->GetSpeedPath()
                                                           : surveillance->GetLaneGroupFlowPath();
      if (!held) return false;
      // An unchanged stamp means the map in memory still matches the file.
      if (platform::StampOf(path) == *held) continue;
      // No lane group flows are typed here, so a change in that file cannot be explained by typed
      // values.
      if (file == File::kLaneGroupFlows) return false;
      const bool flows = file == File::kSensorFlows;
      const session::PositionalInput input = flows ? session::PositionalInput::kSensorFlows : session::PositionalInput::kSpeeds;
      const Entries& typed = flows ? before.flows : before.speeds;
      // Values were typed before the save and none are left now, so the save took them all. If
      // some remain, it is not known here which were written, and the files are read again.
      const bool taken = !typed.empty() && (flows ? EnteredSensorFlows : EnteredSpeeds).empty();
      // The changed file must also be the one a save of `networkPath` writes to; after saving to
      // another folder the surveillance data may still name the old path.
      if (!taken || !platform::SamePath(path, session::InputPathOf(target, input))) return false;
      written.emplace_back(file, session::TypedValueTexts(input, typed, set.Network()));
    }
    for (const auto& [file, values] : written)
      if (!surveillance->TakeWrittenValues(file, values)) return false;
    return true;
  };
  if (!followed()) {
    BuildObservationTables(set, feedback);
  } else {
    // The values written went from here: what stays typed lies over the files now.
    PutTypedValues(set);
  }
}
