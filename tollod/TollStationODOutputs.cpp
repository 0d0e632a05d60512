// The outputs of the toll-station tool: OD matrices per slice, ramp flows and travel times.
#include <algorithm>
#include <charconv>

#include "platform/AtomicSave.h"
#include "platform/CLocale.h"
#include "platform/Path.h"
#include "platform/TextFile.h"
#include "tollod/TollStationOD.h"

namespace {

constexpr const char* kOdForMatlabName = "od_for_matlab.dat";
constexpr const char* kStationTableName = "tollName.dat";
constexpr const char* kOnRampFlowName = "onRampFlow.dat";
constexpr const char* kOffRampFlowName = "offRampFlow.dat";
constexpr const char* kTravelTimesBetweenRampsName = "tt_between_ramps.dat";
constexpr const char* kAverageTravelTimesName = "avg_tt.dat";

// No clock time of a day reaches this many seconds since its midnight (a day is at most 25 h
// long where clocks go back), so slices starting later never receive a trip.
constexpr long long kLongestDay = 90000;

void AppendInt(std::string& out, long long value) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out.append(buf, end);
}

// Appends the values, each followed by a tab except the last, which ends the line.
template <typename Value, typename AppendOne>
void AppendRow(std::string& out, const Value* values, std::size_t count, AppendOne appendOne) {
  for (std::size_t i = 0; i < count; ++i) {
    appendOne(out, values[i]);
    out += i + 1 < count ? '\t' : '\n';
  }
  if (count == 0) out += '\n';
}

void AppendCountRow(std::string& out, const int* counts, std::size_t count) {
  AppendRow(out, counts, count, [](std::string& o, int v) { AppendInt(o, v); });
}

// Station id -> column (its place among the table's ids in ascending order), -1 for none.
class StationColumns {
 public:
  explicit StationColumns(const std::map<int, std::string>& stationsById) {
    for (const auto& [id, name] : stationsById) ids_.push_back(id);
    contiguous_ = !ids_.empty() && static_cast<long long>(ids_.back()) - ids_.front() + 1 ==
                                       static_cast<long long>(ids_.size());
  }
  int Count() const { return static_cast<int>(ids_.size()); }
  int ColumnOf(int id) const {
    if (ids_.empty()) return -1;
    if (contiguous_) {
      const long long column = static_cast<long long>(id) - ids_.front();
      return column >= 0 && column < Count() ? static_cast<int>(column) : -1;
    }
    auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
    return it != ids_.end() && *it == id ? static_cast<int>(it - ids_.begin()) : -1;
  }

 private:
  std::vector<int> ids_;
  bool contiguous_ = false;
};

}  // namespace

// The slices of the statistics window: K = (end - start) / S slices, slice k starting T0 + k S
// seconds after midnight. A window that ends before it starts, or a slice length that is not
// positive, gives no slice. Only the first Rows() slices can receive a trip; the tables hold
// those, and the slices after them are written as empty.
class CTollStationOD::SliceGrid {
 public:
  SliceGrid(const CTimeInterval& window, int sliceSeconds)
      : start_(window.GetStart().GetSecondsOfDay()), length_(sliceSeconds) {
    const long long span = static_cast<long long>(window.GetEndSeconds()) - window.GetStartSeconds();
    if (length_ > 0 && span > 0) count_ = span / length_;
    const long long reachable = kLongestDay > start_ ? (kLongestDay - start_ + length_ - 1) / std::max(length_, 1LL) : 0;
    rows_ = static_cast<int>(std::min(count_, reachable));
  }
  long long Count() const { return count_; }
  int Rows() const { return rows_; }
  long long Start(long long k) const { return start_ + k * length_; }
  // The row of a clock time (seconds since midnight), -1 when it falls into no written slice.
  int RowOf(int secondsOfDay) const {
    if (secondsOfDay < start_ || rows_ == 0) return -1;
    const long long k = (static_cast<long long>(secondsOfDay) - start_) / length_;
    return k < rows_ ? static_cast<int>(k) : -1;
  }

 private:
  long long start_;
  long long length_;
  long long count_ = 0;
  int rows_ = 0;
};

long long CTollStationOD::CountTripsInWindow() const {
  const SliceGrid grid(window_, sliceSeconds_);
  const CSimTime windowStart = window_.GetStart();
  auto dateTrips = tripsByDate_.find({windowStart.GetMonth(), windowStart.GetDay()});
  if (dateTrips == tripsByDate_.end()) return 0;
  return std::count_if(dateTrips->second.begin(), dateTrips->second.end(),
                       [&grid](const TollTripRecord& trip) { return grid.RowOf(trip.entrySecondsOfDay) >= 0; });
}

const std::vector<const char*>& CTollStationOD::OutputNames() {
  static const std::vector<const char*> names{"tollOD.dat",    kOdForMatlabName,  kStationTableName,
                                              kOnRampFlowName, kOffRampFlowName, kTravelTimesBetweenRampsName,
                                              kAverageTravelTimesName};
  return names;
}

bool CTollStationOD::IsOutputName(std::string_view name) {
  for (const char* output : OutputNames())
    if (name == output) return true;
  return false;
}

CWriteResult CTollStationOD::WriteOdForMatlab(const std::string& odPath) {
  const std::string folder = platform::FolderOf(odPath);
  // One save: a failure anywhere leaves every output of the folder as the last count left it.
  platform::AtomicSave save;
  SaveOdForMatlab(save, odPath);
  const std::string tablePath = platform::JoinPath(folder, kStationTableName);
  if (!platform::FileExists(tablePath)) SaveStationTable(save, tablePath);
  SaveRampFlows(save, folder);
  SaveConsecutiveTravelTimes(save, platform::JoinPath(folder, kTravelTimesBetweenRampsName), false, 1);
  SaveConsecutiveTravelTimes(save, platform::JoinPath(folder, kAverageTravelTimesName), true, 0);
  return CommitSave(save);
}

void CTollStationOD::SaveOdForMatlab(platform::AtomicSave& save, const std::string& odPath) {
  const std::string folder = platform::FolderOf(odPath);
  std::set<std::pair<int, int>> pairs;
  AssignStationIds(pairs, true);

  const SliceGrid grid(window_, sliceSeconds_);
  const StationColumns columns(stationsById_);
  const std::size_t m = static_cast<std::size_t>(columns.Count());
  std::vector<int> counts(static_cast<std::size_t>(grid.Rows()) * m * m, 0);
  const CSimTime windowStart = window_.GetStart();
  auto dateTrips = tripsByDate_.find({windowStart.GetMonth(), windowStart.GetDay()});
  if (dateTrips != tripsByDate_.end()) {
    for (const TollTripRecord& trip : dateTrips->second) {
      if (trip.entryStationId == trip.exitStationId) continue;
      const int origin = columns.ColumnOf(trip.entryStationId);
      const int destination = columns.ColumnOf(trip.exitStationId);
      const int row = grid.RowOf(trip.entrySecondsOfDay);
      if (origin < 0 || destination < 0 || row < 0) continue;
      ++counts[(static_cast<std::size_t>(row) * m + origin) * m + destination];
    }
  }

  // The pairs in order with their cell in a row of the table.
  std::vector<std::pair<std::pair<int, int>, std::size_t>> cells;
  cells.reserve(pairs.size());
  for (const auto& pair : pairs)
    cells.push_back({pair, static_cast<std::size_t>(columns.ColumnOf(pair.first)) * m + columns.ColumnOf(pair.second)});

  platform::TextFileWriter& od = save.Open(odPath);
  platform::TextFileWriter& matlab = save.Open(platform::JoinPath(folder, kOdForMatlabName));
  od.Write("# time(seconds since midnight) vehicle_type_code scaling_factor\n# {\n"
           "# \torigin_node destination_node current_interval_demand\n# }\n");
  od.Write("# time span: " + window_.Format(0) + "\n\n");
  std::string block;
  std::string row;
  std::vector<int> rowCounts(cells.size());
  for (long long k = 0; k < grid.Count(); ++k) {
    const int* table = k < grid.Rows() ? counts.data() + static_cast<std::size_t>(k) * m * m : nullptr;
    block.clear();
    AppendInt(block, grid.Start(k));
    block += " 0 1.0\n{\n";
    for (std::size_t i = 0; i < cells.size(); ++i) {
      rowCounts[i] = table != nullptr ? table[cells[i].second] : 0;
      block += "\t{";
      AppendInt(block, cells[i].first.first);
      block += ' ';
      AppendInt(block, cells[i].first.second);
      block += ' ';
      AppendInt(block, rowCounts[i]);
      block += "}\n";
    }
    block += "}\n";
    od.Write(block);
    row.clear();
    AppendCountRow(row, rowCounts.data(), rowCounts.size());
    matlab.Write(row);
  }
}

CWriteResult CTollStationOD::WriteRampFlows(const std::string& folder) {
  platform::AtomicSave save;
  SaveRampFlows(save, folder);
  return CommitSave(save);
}

void CTollStationOD::SaveRampFlows(platform::AtomicSave& save, const std::string& folder) {
  const SliceGrid grid(window_, sliceSeconds_);
  const StationColumns columns(stationsById_);
  const std::size_t m = static_cast<std::size_t>(columns.Count());
  std::vector<int> entries(static_cast<std::size_t>(grid.Rows()) * m, 0);
  std::vector<int> exits(entries.size(), 0);
  const CSimTime windowStart = window_.GetStart();
  const int month = windowStart.GetMonth();
  const int day = windowStart.GetDay();
  auto dateTrips = tripsByDate_.find({month, day});
  if (dateTrips != tripsByDate_.end()) {
    for (const TollTripRecord& trip : dateTrips->second) {
      if (trip.entryStationId == trip.exitStationId) continue;
      const int entryColumn = columns.ColumnOf(trip.entryStationId);
      const int entryRow = grid.RowOf(trip.entrySecondsOfDay);
      if (entryColumn >= 0 && entryRow >= 0) ++entries[entryRow * m + entryColumn];
      // An exit on a later date is outside the window, whatever its clock time.
      if (trip.exitMonth != month || trip.exitDay != day) continue;
      const int exitColumn = columns.ColumnOf(trip.exitStationId);
      const int exitRow = grid.RowOf(trip.exitSecondsOfDay);
      if (exitColumn >= 0 && exitRow >= 0) ++exits[exitRow * m + exitColumn];
    }
  }

  platform::TextFileWriter& on = save.Open(platform::JoinPath(folder, kOnRampFlowName));
  platform::TextFileWriter& off = save.Open(platform::JoinPath(folder, kOffRampFlowName));
  const std::vector<int> none(m, 0);
  std::string line;
  for (long long k = 0; k < grid.Count(); ++k) {
    const bool stored = k < grid.Rows();
    for (int pass = 0; pass < 2; ++pass) {
      const std::vector<int>& table = pass == 0 ? entries : exits;
      line.clear();
      AppendInt(line, grid.Start(k));
      line += '\t';
      AppendCountRow(line, stored ? table.data() + static_cast<std::size_t>(k) * m : none.data(), m);
      (pass == 0 ? on : off).Write(line);
    }
  }
}

CWriteResult CTollStationOD::WriteTravelTimesBetweenRamps(const std::string& folder, bool ascending) {
  return WriteConsecutiveTravelTimes(platform::JoinPath(folder, kTravelTimesBetweenRampsName), false,
                                     ascending ? 1 : -1);
}

CWriteResult CTollStationOD::WriteAverageTravelTimes(const std::string& folder) {
  return WriteConsecutiveTravelTimes(platform::JoinPath(folder, kAverageTravelTimesName), true, 0);
}

// Only the pairs (s, s + 1) of consecutive station ids have a column, so only their trips are
// summed. direction 1 takes trips towards higher ids only, -1 towards lower ids only, 0 both;
// allDates takes the trips of every entry date by their clock time and only those whose travel
// time is plausible, otherwise the trips of the window's date.
CWriteResult CTollStationOD::WriteConsecutiveTravelTimes(const std::string& path, bool allDates, int direction) {
  platform::AtomicSave save;
  SaveConsecutiveTravelTimes(save, path, allDates, direction);
  return CommitSave(save);
}

void CTollStationOD::SaveConsecutiveTravelTimes(platform::AtomicSave& save, const std::string& path, bool allDates,
                                                int direction) {
  std::set<std::pair<int, int>> pairs;
  AssignStationIds(pairs, true);

  const SliceGrid grid(window_, sliceSeconds_);
  const long long stations = static_cast<long long>(stationsByName_.size());
  const std::size_t legs = stations >= 2 ? static_cast<std::size_t>(stations - 1) : 0;
  std::vector<double> sums(static_cast<std::size_t>(grid.Rows()) * legs, 0.0);
  std::vector<int> counts(sums.size(), 0);

  std::vector<std::optional<int>> nodeOfName;
  if (allDates) {
    nodeOfName.reserve(tripNames_.size());
    for (const std::string& name : tripNames_) nodeOfName.push_back(StationNode(name));
  }
  auto add = [&](const std::vector<TollTripRecord>& trips) {
    for (const TollTripRecord& trip : trips) {
      if (trip.entryStationId == trip.exitStationId) continue;
      if ((direction > 0 && trip.entryStationId > trip.exitStationId) ||
          (direction < 0 && trip.entryStationId < trip.exitStationId))
        continue;
      const long long leg = trip.entryStationId;
      if (leg < 0 || leg >= static_cast<long long>(legs) || trip.exitStationId != leg + 1) continue;
      const long long travelTime = static_cast<long long>(trip.exitTime) - trip.entryTime;
      if (travelTime <= 0) continue;
      const int row = grid.RowOf(trip.entrySecondsOfDay);
      if (row < 0) continue;
      if (allDates && !IsPlausibleBetweenNodes(nodeOfName[trip.entryName], nodeOfName[trip.exitName],
                                               static_cast<double>(travelTime)))
        continue;
      const std::size_t cell = static_cast<std::size_t>(row) * legs + static_cast<std::size_t>(leg);
      sums[cell] += static_cast<double>(travelTime);
      ++counts[cell];
    }
  };
  if (allDates) {
    for (const auto& [date, trips] : tripsByDate_) add(trips);
  } else {
    const CSimTime windowStart = window_.GetStart();
    auto dateTrips = tripsByDate_.find({windowStart.GetMonth(), windowStart.GetDay()});
    if (dateTrips != tripsByDate_.end()) add(dateTrips->second);
  }

  platform::TextFileWriter& out = save.Open(path);
  std::vector<double> means(legs);
  std::string line;
  for (long long k = 0; k < grid.Count(); ++k) {
    for (std::size_t s = 0; s < legs; ++s) {
      const std::size_t cell = static_cast<std::size_t>(k) * legs + s;
      means[s] = k < grid.Rows() && counts[cell] > 0 ? sums[cell] / counts[cell] : 0.0;
    }
    line.clear();
    AppendInt(line, grid.Start(k));
    line += '\t';
    AppendRow(line, means.data(), legs, [](std::string& o, double v) { platform::AppendFormatC(o, "%.2f", v); });
    out.Write(line);
  }
}
