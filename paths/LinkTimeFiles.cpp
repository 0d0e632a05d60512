#include <algorithm>

#include "dtainput/DtaParams.h"
#include "network/TrafficNetwork.h"
#include "paths/LinkTimeTable.h"
#include "platform/CLocale.h"
#include "platform/TextFile.h"

std::string CLinkTimeTable::FormatDefaultLinkTimeFile() {
  std::vector<double>& lengths = LinkLengths();
  lengths.clear();
  std::string text =
      "# Default link travel times\n"
      "# time(seconds since midnight) number_of_periods seconds_per_period\n"
      "# {\n"
      "# \tID type length T-0 T-1 ... (till T_periods-1)\n"
      "# }\n";
  if (network_ == nullptr) return text;
  for (const CLink& link : network_->Links()) lengths.push_back(link.length);

  const int start = params_ != nullptr ? params_->StartSimulation.GetSecondsOfDay() : 0;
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
    for (int p = 0; p < periods; ++p) platform::AppendFormatC(text, p + 1 < periods ? "%.2f " : "%.2f\n", freeFlow);
  }
  text += "}\n";
  return text;
}

bool CLinkTimeTable::WriteLinkTimeFile() {
  const std::string text = FormatDefaultLinkTimeFile();
  if (params_ == nullptr || network_ == nullptr || params_->InputDirectory.empty()) return false;
  // A file already there is the user's history (the default name of HistTTFile is this one):
  // it is never replaced by free-flow times.
  const std::string path = params_->InputDirectory + "\\linktime.dat";
  if (platform::FileExists(path)) return false;
  platform::TextFileWriter out;
  if (!out.Open(path, platform::TextFileWriter::Mode::CreateNew)) return false;
  out.Write(text);
  if (out.Close()) return true;
  platform::RemoveFile(path);
  return false;
}

void CLinkTimeTable::WriteImpedances(int kind, int firstPeriod, int endPeriod, const std::string& path) const {
  const CNamedItemList* table = FindTable(kind);
  if (table == nullptr) return;
  platform::TextFileWriter out;
  if (!out.Open(path, platform::TextFileWriter::Mode::Append)) return;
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
  out.Write(text);
  out.Close();
}
