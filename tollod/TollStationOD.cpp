/*
 * Loads toll trips and the station table, and links the two through a pool of station names.
 * ReadTollVehicleRecords filters the record lines, files the kept trips by entry date with pool
 * numbers for names, then loads or invents the station ids and maps stations to network nodes.
 * AssignStationIds afterwards copies table ids into the trips, so it has to run before those ids
 * are used. The window and the network must be set before the records are read, because filtering
 * and node lookup happen during that read. Plausibility checks go from names to nodes to a cached
 * path length.
 */
#include "tollod/TollStationOD.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "core/SimTime.h"
#include "network/TrafficNetwork.h"
#include "platform/AtomicSave.h"
#include "platform/CLocale.h"
#include "platform/CRand.h"
#include "platform/Path.h"
#include "platform/TextFile.h"
#include "platform/UserDialogs.h"
#include "tollod/LocalDateTimeCache.h"
#include "tollod/PathTableRouteLength.h"
#include "tollod/TollLineTokens.h"

namespace {

constexpr const char* kStationTableName = "tollName.dat";
constexpr int kMissingStationBeepHz = 1000;
constexpr int kMissingStationBeepMs = 100;

// A station id or name that cannot be placed: trips with it keep the ids they had.
constexpr int kNoStation = -1;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int TwoDigits(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// Reads an "hours:minutes:seconds" token as CSimTime::Parse does (missing parts 0) and gives the
// clock fields that the parsed time of day shows, so 25:00:00 reads as 01:00:00.
void ReadClockTime(std::string_view token, int& hour, int& minute, int& second) {
  const char* p = token.data();
  // The length is tested first because the view has no terminator to stop at. Well-formed times in
  // range leave here; others, such as 08:75:00, go on to the sum below: 28800 + 4500 = 33300
  // seconds, read as 09:15:00.
  if (token.size() == 8 && p[2] == ':' && p[5] == ':' && IsDigit(p[0]) && IsDigit(p[1]) && IsDigit(p[3]) &&
      IsDigit(p[4]) && IsDigit(p[6]) && IsDigit(p[7])) {
    hour = TwoDigits(p);
    minute = TwoDigits(p + 3);
    second = TwoDigits(p + 6);
    if (hour < 24 && minute < 60 && second < 60) return;
  }
  std::string_view parts[3];
  const int found = SplitTollFields(token, ':', parts, 3);
  long long total = 0;
  const int factors[3] = {3600, 60, 1};
  // The split may report more than three parts although three are stored, hence the min.
  for (int i = 0; i < std::min(found, 3); ++i) total += static_cast<long long>(ReadTollInteger(parts[i])) * factors[i];
  long long ofDay = total % 86400;
  // The remainder takes the sign of the total: -1:00:00 gives -3600, which becomes 82800, or
  // 23:00:00.
  if (ofDay < 0) ofDay += 86400;
  hour = static_cast<int>(ofDay / 3600);
  minute = static_cast<int>(ofDay / 60 % 60);
  second = static_cast<int>(ofDay % 60);
}

// A year-month-day token; false when it has fewer than three parts.
bool ReadDate(std::string_view token, int& year, int& month, int& day) {
  const char* p = token.data();
  // A quick path for the fixed ten-character form; 2024-5-3 takes the split below. Neither path
  // checks ranges, so month 13 passes through and is normalised by the later time conversion.
  if (token.size() == 10 && p[4] == '-' && p[7] == '-' && IsDigit(p[0]) && IsDigit(p[1]) && IsDigit(p[2]) &&
      IsDigit(p[3]) && IsDigit(p[5]) && IsDigit(p[6]) && IsDigit(p[8]) && IsDigit(p[9])) {
    year = TwoDigits(p) * 100 + TwoDigits(p + 2);
    month = TwoDigits(p + 5);
    day = TwoDigits(p + 8);
    return true;
  }
  std::string_view parts[3];
  if (SplitTollFields(token, '-', parts, 3) < 3) return false;
  year = ReadTollInteger(parts[0]);
  month = ReadTollInteger(parts[1]);
  day = ReadTollInteger(parts[2]);
  return true;
}

bool NeedsBraces(const std::string& name) { return name.find_first_of(" \t") != std::string::npos; }

}  // namespace

CTollStationOD::CTollStationOD() {
  platform::Srand(static_cast<unsigned>(std::time(nullptr)));
  window_.Parse("[00:00,23:59]", 2);
}

CTollStationOD::~CTollStationOD() = default;

void CTollStationOD::SetContext(CDtaParams* params, CTrafficNetwork* network, CPathTable* pathTable) {
  params_ = params;
  network_ = network;
  pathTable_ = pathTable;
  // The adapter is owned here while routeLength_ merely points at it, so the pointer is set again
  // right after the replacement. This also overrides an earlier SetRouteLength, even when the path
  // table is null; a substitute source has to be set after this call.
  pathTableLengths_ = pathTable != nullptr ? std::make_unique<CPathTableRouteLength>(*pathTable) : nullptr;
  routeLength_ = pathTableLengths_.get();
  pathLengths_.clear();
}

void CTollStationOD::SetRouteLength(ITollRouteLength* routeLength) {
  routeLength_ = routeLength;
  // Cached lengths, including the "not joined" answers, came from the former source and would
  // otherwise outlive it.
  pathLengths_.clear();
}

void CTollStationOD::SetTimeSlices(const CTimeInterval& window, int minutes) {
  window_.Assign(window);
  sliceSeconds_ = minutes * 60;
}

CTimeInterval CTollStationOD::StatisticsWindow(const platform::IUserDialogs::StatTimeRange& range) {
  // The calendar day is taken from range.date alone; start and end contribute just their clock
  // times, whatever dates they carry.
  const CSimTime date(range.date);
  const CSimTime start(range.start);
  const CSimTime end(range.end);
  CSimTime from;
  from.SetDateTime(date.GetYear(), date.GetMonth(), date.GetDay(), start.GetHour(), start.GetMinute(),
                   start.GetSecond());
  CSimTime to;
  to.SetDateTime(date.GetYear(), date.GetMonth(), date.GetDay(), end.GetHour(), end.GetMinute(), end.GetSecond());
  return CTimeInterval(from.value, to.value);
}

void CTollStationOD::SetTimeSlices(const platform::IUserDialogs::StatTimeRange& range) {
  SetTimeSlices(StatisticsWindow(range), range.minutes);
}

// ---- station table ---------------------------------------------------------------------------

void CTollStationOD::AddStation(int id, const std::string& name) {
  // A later line wins in both indexes. When an id is repeated, this one keeps the last name, while
  // both names still lead to the id in the other, so the two maps can differ in size.
  stationsById_[id] = name;
  stationsByName_[name] = id;
}

bool CTollStationOD::ReadTollStationNames(const std::string& folder) {
  platform::TextLineReader reader;
  if (!reader.Open(platform::JoinPath(folder, kStationTableName))) return false;
  stationsById_.clear();
  stationsByName_.clear();
  std::string line;
  std::vector<std::string_view> tokens;
  while (reader.ReadLine(line)) {
    SplitTollTokens(TrimTollText(line), tokens);
    if (tokens.size() < 2) continue;
    // The name is copied because the token is a view into the line buffer, which the next read
    // overwrites.
    AddStation(ReadTollInteger(tokens[0]), std::string(tokens[1]));
  }
  return true;
}

void CTollStationOD::GetStationNames(std::vector<std::string>& names) const {
  names.clear();
  for (const auto& [id, name] : stationsById_) names.push_back(name);
}

CWriteResult CTollStationOD::WriteStationTable(const std::string& path) const {
  platform::AtomicSave save;
  SaveStationTable(save, path);
  return CommitSave(save);
}

void CTollStationOD::SaveStationTable(platform::AtomicSave& save, const std::string& path) const {
  platform::TextFileWriter& out = save.Open(path);
  std::string line;
  for (const auto& [id, name] : stationsById_) {
    line.clear();
    platform::AppendFormatC(line, "%d\t", id);
    if (NeedsBraces(name)) {
      line += '{';
      line += name;
      line += '}';
    } else {
      line += name;
    }
    line += '\n';
    out.Write(line);
  }
}

// ---- vehicle records ---------------------------------------------------------------------------

std::uint32_t CTollStationOD::InternTripName(std::string_view name) {
  // The transparent hash lets the map be searched with the view itself, so a name already known
  // costs no string allocation.
  auto it = tripNameIndex_.find(name);
  if (it != tripNameIndex_.end()) return it->second;
  // The number is the name's position in the pool, so it must be taken before the name is
  // appended. Trips store it, which means the pool may grow but must not be reordered while trips
  // exist.
  const auto index = static_cast<std::uint32_t>(tripNames_.size());
  tripNames_.emplace_back(name);
  tripNameIndex_.emplace(tripNames_.back(), index);
  return index;
}

void CTollStationOD::NumberStationsMet() {
  // A copy is sorted, since the trips refer to positions in the pool. Names met as C, A, B keep
  // pool numbers 0, 1, 2 but get station ids C 2, A 0, B 1.
  std::vector<std::string> names = tripNames_;
  std::sort(names.begin(), names.end());
  int id = 0;
  for (const std::string& name : names) AddStation(id++, name);
}

bool CTollStationOD::ReadTollVehicleRecords(const std::string& path, bool noWindow) {
  platform::TextLineReader reader;
  if (!reader.Open(path)) return false;
  // Trips and name pool are emptied together: a trip kept from an earlier file would hold numbers
  // into a pool that no longer matches.
  tripsByDate_.clear();
  stationsById_.clear();
  stationsByName_.clear();
  tripNames_.clear();
  tripNameIndex_.clear();
  unknownStations_.clear();
  readSummary_ = TollReadSummary{};

  // The first date met is given room for the rest of the file, so that a day of records is not
  // copied again and again as it grows (room never written to takes no memory, and what is left
  // over is given back at the end); the dates after it grow as usual.
  std::error_code sizeError;
  const auto fileSize = std::filesystem::file_size(platform::ToLocalPath(path), sizeError);
  // When the size cannot be read, this starts out true, so no room is reserved and fileSize is not
  // used.
  bool reserved = static_cast<bool>(sizeError);
  long long bytesRead = 0;

  CLocalDateTimeCache clock;
  const std::time_t windowStart = window_.GetStartSeconds();
  const std::time_t windowEnd = window_.GetEndSeconds();
  // Records of one date tend to follow each other, so the last date's vector is kept at hand. The
  // pointer stays valid while other dates are added, because a std::map does not move its
  // elements.
  std::pair<int, int> lastDate{-1, -1};
  std::vector<TollTripRecord>* dateTrips = nullptr;
  std::string line;
  std::vector<std::string_view> tokens;
  while (reader.ReadLine(line)) {
    ++readSummary_.lines;
    bytesRead += static_cast<long long>(line.size()) + 1;
    const std::string_view text = TrimTollText(line);
    if (text.empty() || static_cast<unsigned char>(text[0]) < 0x80) continue;
    // From here a line ends in exactly one counter, so recordLines equals the sum of shortLines,
    // sameStation, badDuration, outsideWindow and kept.
    ++readSummary_.recordLines;
    SplitTollTokens(text, tokens);
    if (tokens.size() < 7) {
      ++readSummary_.shortLines;
      continue;
    }
    // Comes before the dates are read, so a line with equal stations and an incomplete date counts
    // as sameStation.
    if (tokens[0] == tokens[3]) {
      ++readSummary_.sameStation;
      continue;
    }
    int exitYear, exitMonth, exitDay, entryYear, entryMonth, entryDay;
    if (!ReadDate(tokens[1], exitYear, exitMonth, exitDay) || !ReadDate(tokens[4], entryYear, entryMonth, entryDay)) {
      ++readSummary_.shortLines;
      continue;
    }
    int h, m, s;
    ReadClockTime(tokens[2], h, m, s);
    const CLocalDateTimeCache::Fields exit = clock.Convert(exitYear, exitMonth, exitDay, h, m, s);
    ReadClockTime(tokens[5], h, m, s);
    const CLocalDateTimeCache::Fields entry = clock.Convert(entryYear, entryMonth, entryDay, h, m, s);

    const long long duration = static_cast<long long>(exit.value) - static_cast<long long>(entry.value);
    // Full dates are compared, so a trip past midnight is fine: entry at 23:50 and exit at 00:20
    // the next day last 1800 seconds. Exactly 86400 is still accepted.
    if (duration <= 0 || duration > 86400) {
      ++readSummary_.badDuration;
      continue;
    }
    // The window is half open: an entry at its start second counts, one at its end second does
    // not.
    if (!noWindow && (entry.value < windowStart || entry.value >= windowEnd)) {
      ++readSummary_.outsideWindow;
      continue;
    }

    TollTripRecord trip;
    trip.exitTime = exit.value;
    trip.entryTime = entry.value;
    // Names enter the pool after the last test, so stations named just by dropped lines neither
    // take a number nor get an id from NumberStationsMet.
    trip.exitName = InternTripName(tokens[0]);
    trip.entryName = InternTripName(tokens[3]);
    trip.vehicleType = ReadTollInteger(tokens[6]);
    trip.entrySecondsOfDay = entry.secondsOfDay;
    trip.exitSecondsOfDay = exit.secondsOfDay;
    trip.exitMonth = static_cast<std::uint8_t>(exit.month);
    trip.exitDay = static_cast<std::uint8_t>(exit.day);
    // Trips are filed by the entry's date, normalised by the conversion, even when the exit falls
    // on the next day. The year is not part of the key.
    const std::pair<int, int> date{entry.month, entry.day};
    if (dateTrips == nullptr || date != lastDate) {
      auto [it, added] = tripsByDate_.try_emplace(date);
      dateTrips = &it->second;
      lastDate = date;
      if (added && !reserved) {
        reserved = true;
        // The average line length so far, at least 16 bytes, estimates the lines still to come.
        // With 1,000,000 bytes in the file and one line of 100 read, 999,900 / 100 + 1 reserves
        // 10,000 trips. The max with 0 is needed because bytesRead adds one per line and can pass
        // the file size.
        const long long lineBytes = std::max<long long>(bytesRead / readSummary_.lines, 16);
        dateTrips->reserve(static_cast<std::size_t>(std::max<long long>(static_cast<long long>(fileSize) - bytesRead, 0) / lineBytes + 1));
      }
    }
    dateTrips->push_back(trip);
    ++readSummary_.kept;
  }
  reader.Close();
  // Shrinking may copy the whole vector, so slack of up to an eighth is left alone: 800 trips keep
  // a capacity of 900 but not of 901.
  for (auto& [date, trips] : tripsByDate_)
    if (trips.capacity() > trips.size() + trips.size() / 8) trips.shrink_to_fit();

  // A folder without a station table gets the stations the records name, numbered in name order
  // (WriteOdForMatlab then leaves that numbering in the folder).
  if (!ReadTollStationNames(platform::FolderOf(path))) NumberStationsMet();
  // Has to follow the station table, since it looks up the names that either branch above has put
  // into stationsByName_.
  BuildStationNodeMap();
  return true;
}

std::optional<platform::IUserDialogs::StatTimeRange> CTollStationOD::ProposeStatTimeRange(int minutes) const {
  const std::vector<TollTripRecord>* busiest = nullptr;
  // Dates are visited in ascending order, and the strict comparison lets the first of equally busy
  // dates stand.
  for (const auto& [date, trips] : tripsByDate_)
    if (!trips.empty() && (busiest == nullptr || trips.size() > busiest->size())) busiest = &trips;
  if (busiest == nullptr) return std::nullopt;
  int first = busiest->front().entrySecondsOfDay;
  int last = first;
  for (const TollTripRecord& trip : *busiest) {
    first = std::min(first, trip.entrySecondsOfDay);
    last = std::max(last, trip.entrySecondsOfDay);
  }
  platform::IUserDialogs::StatTimeRange range;
  range.minutes = std::clamp(minutes, platform::IUserDialogs::kMinStatPeriod, platform::IUserDialogs::kMaxStatPeriod);
  const int period = range.minutes * 60;
  constexpr int kLastSecondOfDay = 86399;
  // Rounds down to whole periods. With 900 seconds, a first entry at 07:08:20 (25700) gives 25200,
  // or 07:00, and a last one at 08:50:00 (31800) gives 31500 + 900, or 09:00. A last entry right
  // on a boundary gets the period after it, as the window excludes its end.
  const int start = first / period * period;
  const int end = std::min(last / period * period + period, kLastSecondOfDay);
  // The trips keep the clock fields of their entry; its date is that of the value.
  const CSimTime entry(busiest->front().entryTime);
  const auto at = [&entry](int secondsOfDay) {
    CSimTime t;
    return t.SetDateTime(entry.GetYear(), entry.GetMonth(), entry.GetDay(), secondsOfDay / 3600, secondsOfDay / 60 % 60,
                         secondsOfDay % 60);
  };
  range.date = at(0);
  range.start = at(start);
  range.end = at(end);
  return range;
}

// ---- station ids and nodes ---------------------------------------------------------------------

void CTollStationOD::AssignStationIds(std::set<std::pair<int, int>>& pairs, bool allPairs) {
  pairs.clear();
  if (allPairs) {
    // Both loops run in ascending id order, so each pair belongs at the end of the set and the
    // hint spares the search. Four stations give 12 pairs.
    for (const auto& [i, ni] : stationsById_)
      for (const auto& [j, nj] : stationsById_)
        if (i != j) pairs.emplace_hint(pairs.end(), i, j);
  }

  // Each name of the pool is looked up once; trips then take their ids by number.
  std::vector<int> idOfName(tripNames_.size(), kNoStation);
  // A separate flag is needed because the table may hold any int as an id, -1 included, so
  // kNoStation alone could not mark a missing name.
  std::vector<char> known(tripNames_.size(), 0);
  for (std::size_t n = 0; n < tripNames_.size(); ++n) {
    auto it = stationsByName_.find(tripNames_[n]);
    if (it == stationsByName_.end()) continue;
    idOfName[n] = it->second;
    known[n] = 1;
  }

  std::vector<int> unknownTrips(tripNames_.size(), 0);
  std::set<std::pair<int, int>> tripPairs;
  for (auto& [date, trips] : tripsByDate_) {
    for (TollTripRecord& trip : trips) {
      const bool entryKnown = known[trip.entryName] != 0;
      const bool exitKnown = known[trip.exitName] != 0;
      // A trip with two unknown names is counted once under each, so the counts can add up to more
      // than the number of trips affected.
      if (!entryKnown || !exitKnown) {
        if (!entryKnown) ++unknownTrips[trip.entryName];
        if (!exitKnown) ++unknownTrips[trip.exitName];
        continue;
      }
      trip.entryStationId = idOfName[trip.entryName];
      trip.exitStationId = idOfName[trip.exitName];
      if (!allPairs) tripPairs.emplace(trip.entryStationId, trip.exitStationId);
    }
  }
  if (!allPairs) pairs = std::move(tripPairs);

  unknownStations_.clear();
  for (std::size_t n = 0; n < tripNames_.size(); ++n) {
    if (unknownTrips[n] == 0) continue;
    // These counts are rebuilt on each pass, whereas beepedNames_ lasts as long as the tool, so a
    // repeated pass reports a name again without sounding.
    unknownStations_[tripNames_[n]] = unknownTrips[n];
    // One beep per name: a large file naming one unknown station must not sound for every trip.
    if (beepedNames_.insert(tripNames_[n]).second)
      platform::UserDialogs().Beep(kMissingStationBeepHz, kMissingStationBeepMs);
  }
}

std::vector<TollUnknownStation> CTollStationOD::GetUnknownStations() const {
  std::vector<TollUnknownStation> out;
  for (const auto& [name, trips] : unknownStations_) out.push_back({name, trips});
  return out;
}

void CTollStationOD::BuildStationNodeMap() {
  // Without stations or a network the earlier node map is left as it was.
  if (stationsByName_.empty() || network_ == nullptr) return;
  stationNodes_.clear();
  // Lengths cached earlier are asked for again after the nodes are looked up anew.
  pathLengths_.clear();
  std::vector<std::string> names;
  for (const auto& [name, id] : stationsByName_) names.push_back(name);
  std::vector<int> nodes;
  network_->FillNodeIdsByName(names, nodes);
  for (std::size_t i = 0; i < names.size() && i < nodes.size(); ++i) {
    // The lookup gives 0 for a name no node carries as well as for node 0 itself.
    if (nodes[i] == 0) {
      const CNode* node = network_->FindNode(0);
      // Node 0 is accepted just for the station whose name it really carries; other names answered
      // with 0 stay out of the map, and StationNode then gives nothing for them.
      if (node == nullptr || node->name != names[i]) continue;
    }
    stationNodes_[names[i]] = nodes[i];
  }
}

std::optional<int> CTollStationOD::StationNode(const std::string& name) const {
  auto it = stationNodes_.find(name);
  if (it == stationNodes_.end()) return std::nullopt;
  return it->second;
}

// ---- plausibility --------------------------------------------------------------------------

std::optional<double> CTollStationOD::CachedPathLength(int originNode, int destinationNode) {
  if (routeLength_ == nullptr) return std::nullopt;
  const std::pair<int, int> key{originNode, destinationNode};
  auto it = pathLengths_.find(key);
  // An empty answer is stored too, so an unjoined pair is not searched again for each trip. The
  // key is ordered: the way back is a separate entry.
  if (it == pathLengths_.end()) it = pathLengths_.emplace(key, routeLength_->BestPathLength(originNode, destinationNode)).first;
  return it->second;
}

bool CTollStationOD::IsPlausibleBetweenNodes(std::optional<int> entryNode, std::optional<int> exitNode, double t) {
  // Written as !(t > 0) so that a NaN is rejected along with zero and negative times, before the
  // division below.
  if (!(t > 0) || !entryNode || !exitNode) return false;
  const std::optional<double> length = CachedPathLength(*entryNode, *exitNode);
  if (!length) return false;
  // Metres per second times 3.6 is km/h: 10,000 m in 600 s is 60. Over that length, times from 150
  // s (240 km/h) to 3000 s (12 km/h) pass. A length of 0 gives speed 0 and fails.
  const double speed = *length * 3.6 / t;
  return speed >= 12 && speed <= 240;
}

bool CTollStationOD::IsPlausibleTravelTime(const std::string& entryName, const std::string& exitName, double t) {
  // Repeats the test made further down to spare two name lookups for a hopeless time.
  if (!(t > 0)) return false;
  return IsPlausibleBetweenNodes(StationNode(entryName), StationNode(exitName), t);
}

// ---- average travel times for the replay -------------------------------------------------------

bool CTollStationOD::LoadAverageTravelTimes(const std::string& path) {
  platform::TextLineReader reader;
  if (!reader.Open(path)) return false;
  const std::string folder = platform::FolderOf(path);
  // A bare file name lies in the current folder, which exists.
  if (!folder.empty() && !platform::FileExists(folder)) return true;
  // The result is not needed: without a table the station indexes stay as they are and the times
  // are loaded all the same.
  ReadTollStationNames(folder);
  std::string line;
  std::vector<std::string_view> tokens;
  std::string number;
  while (reader.ReadLine(line)) {
    const std::string_view text = TrimTollText(line);
    if (text.empty()) continue;
    SplitTollTokens(text, tokens);
    if (tokens.empty()) continue;
    TollTravelTimeRecord record;
    // The first token is the slice start and the rest are times in station order: "25200 610.5
    // 480" gives sliceStart 25200 and two travel times.
    record.sliceStart = ReadTollInteger(tokens[0]);
    for (std::size_t i = 1; i < tokens.size(); ++i) {
      // The conversion takes a terminated C string, which a view into the line is not; one string
      // is reused to save allocations.
      number.assign(tokens[i]);
      record.travelTimes.push_back(platform::AtofC(number.c_str()));
    }
    travelTimes_.push_back(std::move(record));
  }
  return true;
}
