/*
 * Writes link times as text, and fills the historical table from a link-time file.
 * ReadLinkTimeFile makes sure that a historical table exists and hands the parser a
 * CLinkTimeFileReading, which puts the values straight into the table. The reading keeps the state
 * of the current record, so a record has to be begun before its values are added. Link lengths are
 * shared through the table: they come from the network first and are replaced once a file gives
 * its time base.
 */
#include <algorithm>
#include <utility>

#include "CLinkTimeLexer.hpp"
#include "CLinkTimeParser.hpp"
#include "dtainput/DtaParams.h"
#include "dtainput/InputFileReader.h"
#include "netfiles/ReadProblemLog.h"
#include "network/TrafficNetwork.h"
#include "paths/LinkTimeFileReading.h"
#include "paths/LinkTimeTable.h"
#include "platform/CLocale.h"
#include "platform/TextCodec.h"

namespace {

// The links' lengths as the network has them, in list order (none without a network).
void TakeNetworkLengths(std::vector<double>& lengths, const CTrafficNetwork* network) {
  // Clearing first means that a call without a network leaves the list empty rather than with its
  // former lengths.
  lengths.clear();
  if (network != nullptr)
    for (const CLink& link : network->Links()) lengths.push_back(link.length);
}

}  // namespace

std::string CLinkTimeTable::FormatDefaultLinkTimeFile() {
  // Formatting also changes the table: its link lengths are replaced by the network's, or emptied
  // without one.
  TakeNetworkLengths(LinkLengths(), network_);
  std::string text =
      "# Default link travel times\n"
      "# time(seconds since midnight) number_of_periods seconds_per_period\n"
      "# {\n"
      "# \tID type length T-0 T-1 ... (till T_periods-1)\n"
      "# }\n";
  if (network_ == nullptr) return text;

  // Without run parameters the file starts at 0 and has no periods.
  const int start = params_ != nullptr ? params_->StartSimulation.GetSecondsOfDay() : 0;
  // One period per whole minute of the run: 7,200 s between start and stop give 120 periods,
  // matching the 60 written as the period length below.
  const int periods =
      params_ != nullptr ? static_cast<int>((params_->StopSimulation.value - params_->StartSimulation.value) / 60) : 0;
  platform::AppendFormatC(text, "%d ", start);
  platform::AppendFormatC(text, "%d ", periods);
  platform::AppendFormatC(text, "%d \n{\n", 60);

  // Row i carries the link whose id is i (ids are dense); a missing id takes the link at that
  // place in the list.
  std::vector<const CLink*> inOrder;
  for (const CLink& link : network_->Links()) inOrder.push_back(&link);
  for (std::size_t i = 0; i < inOrder.size(); ++i) {
    const CLink* link = network_->FindLink(static_cast<int>(i));
    if (link == nullptr) link = inOrder[i];
    const double freeFlow = link->GetFreeFlowTime();
    platform::AppendFormatC(text, "\t%d %d %.2f ", static_cast<int>(i), 1, link->length);
    // The same free-flow time fills every period of the row; the last one ends the line instead of
    // adding a space.
    for (int p = 0; p < periods; ++p) platform::AppendFormatC(text, p + 1 < periods ? "%.2f " : "%.2f\n", freeFlow);
  }
  text += "}\n";
  return text;
}

// Appends the periods from firstPeriod up to but not including endPeriod to the file at path. An
// unknown kind returns a default result before any text is made, so the file is not touched.
CWriteResult CLinkTimeTable::WriteImpedances(int kind, int firstPeriod, int endPeriod, const std::string& path) const {
  const CNamedItemList* table = FindTable(kind);
  if (table == nullptr) return {};
  std::string text;
  const int count = static_cast<int>(table->Periods.size());
  // Periods the table does not have are left out.
  for (int c = std::max(firstPeriod, 0); c < std::min(endPeriod, count); ++c) {
    platform::AppendFormatC(text, "// Impedances in %d min in the est/pre horizon\n", c);
    const CPeriodTimes& period = table->Periods[static_cast<std::size_t>(c)];
    for (std::size_t i = 0; i < period.size(); ++i)
      for (const CLinkTimeMap::Entry& e : period[i])
        platform::AppendFormatC(text, "%d\t\t\t\t%d\t\t\t\t%g\n", static_cast<int>(i),
                                e.key < 0 ? static_cast<int>(i) : e.key, e.value);
    text += "// -------------------------------------------------------------------\n\n";
  }
  text += "\n";
  return AppendRecordTo(path, text);
}

// =============================================================================================
// Reading

CLinkTimeFileReading::CLinkTimeFileReading(CLinkTimeTable& table, std::string path)
    : table_(table), path_(std::move(path)) {}

void CLinkTimeFileReading::Report(const std::string& message, const std::string& reason) {
  LogReadProblem(problems_, {path_, line_, column_, message, CReadProblem::Kind::kContent, reason});
}

void CLinkTimeFileReading::SetTimeBase(const std::string& start, const std::string& periodCount,
                                       const std::string& periodLength) {
  // The lengths taken from the network must go before the first record, because BeginRecord
  // appends: left in place, they would hold the first positions and the file's lengths would land
  // behind them.
  table_.LinkLengths().clear();
  declaredPeriods_ = platform::AtolC(periodCount.c_str());
  CSimTime midnight;
  midnight.SetTime(midnight.value + platform::AtolC(start.c_str()));
  table_.SetHistoryStart(midnight);
  table_.SetPeriodLength(static_cast<int>(platform::AtolC(periodLength.c_str())));
}

// Resets everything AddValue relies on: the link, the period counter and the flag for surplus
// values. A record whose link does not fit still adds its length, so the lengths of later records
// keep their positions.
void CLinkTimeFileReading::BeginRecord(const std::string& id, const std::string& length, int line, int column) {
  line_ = line;
  column_ = column;
  written_ = static_cast<int>(platform::AtolC(id.c_str()));
  id_ = table_.network_ != nullptr ? table_.network_->IdOfWritten(ENetworkElementKind::kLink, written_) : written_;
  period_ = 0;
  reportedBeyond_ = false;
  // Lengths go by record position, whatever the ID.
  table_.LinkLengths().push_back(platform::AtofC(length.c_str()));
  const CNamedItemList* history = table_.FindTable(table_.GetHistoricalKind());
  const int links = history == nullptr ? 0 : static_cast<int>(history->GetLinkCount());
  // Valid ids run from 0 to links - 1: with 5 links, id 5 is left out. Without a historical table
  // links is 0 and no id fits.
  idFits_ = id_ >= 0 && id_ < links;
  if (!idFits_)
    Report(platform::FormatC("link %d is not among the %d links of the travel-time table: its times are left out",
                             written_, links),
           platform::FormatC(platform::Utf8ToGbk("节点连接 %d 不在行程时间表的 %d 条节点连接之中, 其行程时间未读入").c_str(),
                             written_, links));
}

void CLinkTimeFileReading::AddValue(const std::string& value) {
  // The counter gives each value its period by its place in the record: the first value is period
  // 0.
  const int period = period_++;
  if (!idFits_) return;
  // Periods count from 0, so with 3 declared the fourth value (period 3) is the first one
  // reported. It is still stored if the table has that period.
  if (period >= declaredPeriods_ && !reportedBeyond_) {
    Report(platform::FormatC("link %d has more times than the %lld periods of its file's time base", written_,
                             declaredPeriods_),
           platform::FormatC(platform::Utf8ToGbk("节点连接 %d 的行程时间多于文件时间基准所定的 %lld 个时段").c_str(),
                             written_, declaredPeriods_));
    reportedBeyond_ = true;
  }
  // Periods past the run's table lie beyond what the run asks of the history.
  const CNamedItemList* history = table_.FindTable(table_.GetHistoricalKind());
  if (history == nullptr || static_cast<std::size_t>(period) >= history->Periods.size()) return;
  // The link serves as its own key, which is where LookupByIndex looks in the history when a turn
  // has no entry.
  table_.AddRecord(table_.GetHistoricalKind(), id_, id_, period, platform::AtofC(value.c_str()));
}

CReadResult CLinkTimeTable::ReadLinkTimeFile(const std::string& path) {
  if (FindTable(historicalKind_) == nullptr) {
    // The new table's code is one above that of the last table in the list, or 0 when there is
    // none.
    const int code = tables_.empty() ? 0 : tables_.back()->Code + 1;
    AddTable(code)->Role = kRoleHistorical;
    historicalKind_ = code;
    SetActiveTable(code);
  }
  // The network's lengths until the file gives its own.
  TakeNetworkLengths(LinkLengths(), network_);
  CLinkTimeFileReading reading(*this, path);
  CReadResult result = ReadInputFile<CLinkTimeLexer, CLinkTimeParser>(path, [&](CLinkTimeParser& parser) {
    parser.SetTarget(&reading);
    parser.ParseLinkTimeFile();
  });
  // Problems found in the contents are gathered by the reading, apart from those in the parser's
  // result, so they are joined here, after the parser's own.
  result.problems.insert(result.problems.end(), reading.Problems().begin(), reading.Problems().end());
  // Has to follow the parse: lookups by time go no further into the history than the filled
  // periods counted here.
  CountHistoryPeriods();
  return result;
}
