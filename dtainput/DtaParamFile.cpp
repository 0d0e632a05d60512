#include "dtainput/DtaParamFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>
#include <variant>

#include "CDtaParamLexer.hpp"
#include "CDtaParamParser.hpp"
#include "core/SimTime.h"
#include "dtainput/DtaParams.h"
#include "dtainput/InputFileReader.h"
#include "netfiles/NumberText.h"
#include "netfiles/ReadProblemLog.h"
#include "platform/AtomicSave.h"
#include "platform/CLocale.h"
#include "platform/Path.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"

namespace {

// ---- the keys -----------------------------------------------------------------------------

// How a number text becomes the field's value.
enum class Conversion {
  Integer,          // int field: the leading integer part
  Real,             // double field: the number
  WholeSeconds,     // double field: the leading integer part (4.5 gives 4.0)
  TrueWhenOne,      // bool field: the integer part is 1
  TrueWhenNonZero,  // bool field: the integer part is not 0
};

using FieldRef = std::variant<int CDtaParams::*, double CDtaParams::*, bool CDtaParams::*>;

struct NumberKey {
  DtaParamSection section;
  const char* key;
  FieldRef field;
  Conversion conversion;
  const char* format;  // the value's printf conversion and the line's tail; flags are written as %d
  // The values a run can use, both ends included; integer keys compare their integer part. A
  // value outside keeps the field as it was. Flags take every value.
  double lowest;
  double highest;
};

constexpr double kAny = std::numeric_limits<double>::infinity();

// Every numeric key in the order the file holds them.
const NumberKey kNumberKeys[] = {
    {DtaParamSection::Simulation, "OdInterval", &CDtaParams::OdInterval, Conversion::Integer, "%d\t\t\t// in minutes\n", 1, 1440},
    {DtaParamSection::Simulation, "HorizonLength", &CDtaParams::HorizonLength, Conversion::Integer, "%d\t\t\t// in minutes\n", 1, 1440},
    {DtaParamSection::Simulation, "UpdateInterval", &CDtaParams::UpdateInterval, Conversion::Integer, "%d\t\t\t// in seconds\n", 1, 3600},
    {DtaParamSection::Simulation, "AdvanceInterval", &CDtaParams::AdvanceInterval, Conversion::Integer, "%d\t\t\t// in seconds\n", 1, 3600},
    {DtaParamSection::Simulation, "SupplyEpsilon", &CDtaParams::SupplyEpsilon, Conversion::Real, "%.2f\t\t\t// Convergece Criteria\n\n", 0, 1},

    {DtaParamSection::Default, "OutputCapacity", &CDtaParams::OutputCapacity, Conversion::Real, "%.2f\t\t\t// Unit: veh/lane.sec\n\n", 0.001, 10},
    {DtaParamSection::Default, "FreeFlowSpeed", &CDtaParams::FreeFlowSpeed, Conversion::Real, "%.2f\t\t\t// Unit: m/sec\n\n", 0.1, 100},
    {DtaParamSection::Default, "JamDensity", &CDtaParams::JamDensity, Conversion::Real, "%.3f\t\t\t// Unit: vehicles/lane.meter\n\n", 0.001, 1},
    {DtaParamSection::Default, "SpeedDensityAlpha", &CDtaParams::SpeedDensityAlpha, Conversion::Real, "%.2f\n", 0.01, 20},
    {DtaParamSection::Default, "SpeedDensityBeta", &CDtaParams::SpeedDensityBeta, Conversion::Real, "%.2f\n", 0.01, 20},
    {DtaParamSection::Default, "LoaderInputCapacity", &CDtaParams::LoaderInputCapacity, Conversion::Real, "%.3f\t\t\t// Unit: veh/sec\n", 0.001, 100},
    {DtaParamSection::Default, "LoaderOutputCapacity", &CDtaParams::LoaderOutputCapacity, Conversion::Real, "%.3f\t\t\t// Unit: veh/sec\n\n", 0.001, 100},
    {DtaParamSection::Default, "DLimOfOD", &CDtaParams::DLimOfOD, Conversion::Real, "%.3f\n", 0.001, 1},
    {DtaParamSection::Default, "ULimOfOD", &CDtaParams::ULimOfOD, Conversion::Real, "%.3f\n", 1, 1000},
    {DtaParamSection::Default, "DLimOfBeh", &CDtaParams::DLimOfBeh, Conversion::Real, "%.3f\n", 0.001, 1},
    {DtaParamSection::Default, "ULimOfBeh", &CDtaParams::ULimOfBeh, Conversion::Real, "%.3f\n", 1, 1000},
    {DtaParamSection::Default, "DLimOfKV", &CDtaParams::DLimOfKV, Conversion::Real, "%.3f\n", 0.001, 1},
    {DtaParamSection::Default, "ULimOfKV", &CDtaParams::ULimOfKV, Conversion::Real, "%.3f\n", 1, 1000},
    {DtaParamSection::Default, "DLimOfCap", &CDtaParams::DLimOfCap, Conversion::Real, "%.3f\n", 0.001, 1},
    {DtaParamSection::Default, "ULimOfCap", &CDtaParams::ULimOfCap, Conversion::Real, "%.3f\n\n", 1, 1000},
    {DtaParamSection::Default, "MaxEstIter", &CDtaParams::MaxEstIter, Conversion::Integer, "%d\n", 1, 9999},
    {DtaParamSection::Default, "MaxPredIter", &CDtaParams::MaxPredIter, Conversion::Integer, "%d\n", 1, 9999},
    {DtaParamSection::Default, "MaxSPSAIter", &CDtaParams::MaxSPSAIter, Conversion::Integer, "%d\n", 0, 100000},
    {DtaParamSection::Default, "SPSACalibrationPurpose", &CDtaParams::SPSACalibrationPurpose, Conversion::Integer, "%d\n", 0, 9999},
    {DtaParamSection::Default, "SPSAFuncScalar", &CDtaParams::SPSAFuncScalar, Conversion::Real, "%f\n", 1e-6, 1e6},
    {DtaParamSection::Default, "PurposeOfRun", &CDtaParams::PurposeOfRun, Conversion::Integer, "%d\n", 0, 9999},
    {DtaParamSection::Default, "UseAmsModel", &CDtaParams::UseAmsModel, Conversion::TrueWhenOne, "%d\n", -kAny, kAny},
    {DtaParamSection::Default, "FrequencyOfInfoUpdate", &CDtaParams::FrequencyOfInfoUpdate, Conversion::Integer, "%d\n", 1, 86400},
    // Files written before the key was there read as 0: the clock.
    {DtaParamSection::Default, "RandomSeed", &CDtaParams::RandomSeed, Conversion::Integer, "%d\t\t\t// 0: seeded from the clock\n\n", 0, 2147483646},

    {DtaParamSection::Controller, "LostTimePerPhase", &CDtaParams::LostTimePerPhase, Conversion::WholeSeconds, "%.1f\n", 0, 60},
    {DtaParamSection::Controller, "AllRedTime", &CDtaParams::AllRedTime, Conversion::WholeSeconds, "%.1f\n", 0, 60},
    {DtaParamSection::Controller, "YellowChange", &CDtaParams::YellowChange, Conversion::WholeSeconds, "%.1f\n", 0, 60},
    {DtaParamSection::Controller, "RandDelayDiscount", &CDtaParams::RandDelayDiscount, Conversion::Real, "%.2f\n", 0, 1},
    {DtaParamSection::Controller, "CapacityUpdate", &CDtaParams::CapacityUpdate, Conversion::WholeSeconds, "%.0f\n", 1, 86400},
    {DtaParamSection::Controller, "CriterionQueueRatio", &CDtaParams::CriterionQueueRatio, Conversion::Real, "%.2f\n\n", 0, 1},

    {DtaParamSection::PathTopology, "Beta1", &CDtaParams::Beta1, Conversion::Real, "%.4f\n", -1000, 1000},
    {DtaParamSection::PathTopology, "Beta2", &CDtaParams::Beta2, Conversion::Real, "%.4f\n", -1000, 1000},
    {DtaParamSection::PathTopology, "Beta3", &CDtaParams::Beta3, Conversion::Real, "%.4f\n", -1000, 1000},
    {DtaParamSection::PathTopology, "RandomIterNum", &CDtaParams::RandomIterNum, Conversion::Integer, "%d\n", 0, 100},
    {DtaParamSection::PathTopology, "RandomDisturbanceAmp", &CDtaParams::RandomDisturbanceAmp, Conversion::Real, "%.4f\n", 0, 100},
    {DtaParamSection::PathTopology, "MaxLenScalarOfPath", &CDtaParams::MaxLenScalarOfPath, Conversion::Real, "%.2f\n", 1, 10},
    // The file's last line has no line end.
    {DtaParamSection::PathTopology, "AllowEnrouteChoice", &CDtaParams::AllowEnrouteChoice, Conversion::TrueWhenNonZero, "%d", -kAny, kAny},
};

struct FileKey {
  const char* key;
  std::string CDtaParams::*field;
  bool read;         // InputFormat is written only
  const char* tail;
};

// The [Files] lines in the order the file holds them; MitsimSensorsFile repeats SensorsFile and is
// never read back.
const FileKey kFileKeys[] = {
    {"InputDirectory", &CDtaParams::InputDirectory, true, "\n"},
    {"OutputDirectory", &CDtaParams::OutputDirectory, true, "\n"},
    {"TmpDirectory", &CDtaParams::TmpDirectory, true, "\n"},
    {"InputFormat", &CDtaParams::InputFormat, false, "\n"},
    {"NetworkFile", &CDtaParams::NetworkFile, true, "\n"},
    {"HistODFile", &CDtaParams::HistODFile, true, "\n"},
    {"SupplyParamFile", &CDtaParams::SupplyParamFile, true, "\n"},
    {"HistTTFile", &CDtaParams::HistTTFile, true, "\n"},
    {"SocioEcoFile", &CDtaParams::SocioEcoFile, true, "\n"},
    {"BehParamFile", &CDtaParams::BehParamFile, true, "\n"},
    {"SensorsFile", &CDtaParams::SensorsFile, true, "\n"},
    {"IncidentFile", &CDtaParams::IncidentFile, true, "\n\n"},
    {"MitsimSensorsFile", &CDtaParams::SensorsFile, false, "\n\n"},
};

const char* SectionHead(DtaParamSection section) {
  switch (section) {
    case DtaParamSection::Simulation: return "[Simulation]\n";
    case DtaParamSection::Default: return "[Default]\n// These are used if supplyparam.dat does not exist\n";
    case DtaParamSection::Controller: return "[Controller]\n";
    case DtaParamSection::PathTopology: return "[PathTopology]\n";
  }
  return "";
}

// A value between quotes: a quote inside it is doubled, as the reader takes it back.
void AppendQuoted(std::string& out, const std::string& value) {
  out += '"';
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// ---- where the file lies ------------------------------------------------------------------

// `name` in `folder`, matched without regard to letter case when the folder holds such a file
// (the program has always read "dtaparam.dat" and written "dtaParam.dat", which on its home
// system are one file); else the name as given.
std::string FileInFolderIgnoringCase(const std::string& folder, std::string_view name) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(platform::ToLocalPath(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (entry.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; same && i < name.size(); ++i) {
      same = std::tolower(static_cast<unsigned char>(entry[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    }
    if (same) return platform::JoinPath(folder, entry);
  }
  return platform::JoinPath(folder, name);
}

}  // namespace

void SetDtaParamFileKey(CDtaParams& params, const std::string& key, const std::string& value) {
  for (const FileKey& k : kFileKeys) {
    if (k.read && key == k.key) {
      params.*k.field = value;
      return;
    }
  }
}

std::string SetDtaParamNumberKey(CDtaParams& params, DtaParamSection section, const std::string& key,
                                 const std::string& number, std::string* reason) {
  for (const NumberKey& k : kNumberKeys) {
    if (k.section != section || key != k.key) continue;
    const long whole = NumberTextToLong(number);
    const bool integral = k.conversion != Conversion::Real;
    const double value = integral ? static_cast<double>(whole) : NumberTextToDouble(number);
    // A non-finite value ("1.0e999") is never in range; flags map every finite value.
    if (!(value >= k.lowest && value <= k.highest) || !std::isfinite(value)) {
      std::string kept;
      if (const auto* i = std::get_if<int CDtaParams::*>(&k.field)) {
        kept = std::to_string(params.**i);
      } else if (const auto* d = std::get_if<double CDtaParams::*>(&k.field)) {
        kept = platform::FormatC("%g", params.**d);
      } else {
        kept = params.*std::get<bool CDtaParams::*>(k.field) ? "1" : "0";
      }
      if (reason != nullptr)
        *reason = platform::FormatC(platform::Utf8ToGbk("%s = %s 超出运行可用的范围(%.15g至%.15g), %s保持原值 %s").c_str(), k.key,
                                    number.c_str(), k.lowest, k.highest, k.key, kept.c_str());
      return platform::FormatC("%s = %s is outside the values a run can use (%.15g to %.15g): %s keeps %s", k.key,
                               number.c_str(), k.lowest, k.highest, k.key, kept.c_str());
    }
    switch (k.conversion) {
      case Conversion::Integer: params.*std::get<int CDtaParams::*>(k.field) = static_cast<int>(whole); break;
      case Conversion::Real: params.*std::get<double CDtaParams::*>(k.field) = value; break;
      case Conversion::WholeSeconds: params.*std::get<double CDtaParams::*>(k.field) = value; break;
      case Conversion::TrueWhenOne: params.*std::get<bool CDtaParams::*>(k.field) = whole == 1; break;
      case Conversion::TrueWhenNonZero: params.*std::get<bool CDtaParams::*>(k.field) = whole != 0; break;
    }
    return {};
  }
  return {};
}

std::string DtaParamNotOneNumber(const std::string& key, const std::string& text, std::string* reason) {
  if (reason != nullptr)
    *reason = key + platform::Utf8ToGbk(" = “") + text + platform::Utf8ToGbk("”不是一个数, ") + key +
              platform::Utf8ToGbk("保持原值");
  return key + " = " + text + " does not read as one number: " + key + " keeps its value";
}

void SetDtaParamRunTime(CSimTime& time, const std::string& clock) { time.Parse(clock, 1); }

const std::vector<DtaParamRange>& DtaParamRanges() {
  static const std::vector<DtaParamRange> ranges = [] {
    std::vector<DtaParamRange> out;
    for (const NumberKey& k : kNumberKeys)
      out.push_back({k.key, k.section, k.conversion != Conversion::Real, k.lowest, k.highest});
    return out;
  }();
  return ranges;
}

const DtaParamRange* FindDtaParamRange(std::string_view key) {
  for (const DtaParamRange& range : DtaParamRanges())
    if (range.key == key) return &range;
  return nullptr;
}

double GetDtaParamNumber(const CDtaParams& params, std::string_view key) {
  for (const NumberKey& k : kNumberKeys) {
    if (key != k.key) continue;
    if (const auto* i = std::get_if<int CDtaParams::*>(&k.field)) return params.**i;
    if (const auto* d = std::get_if<double CDtaParams::*>(&k.field)) return params.**d;
    return params.*std::get<bool CDtaParams::*>(k.field) ? 1.0 : 0.0;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

std::string FormatDtaParamFile(const CDtaParams& params, std::string_view inputComment, bool finalLineEnd) {
  std::string out = "[Files]\n";
  for (const FileKey& k : kFileKeys) {
    if (k.field == &CDtaParams::InputDirectory && params.InputIsNetworkFolder()) {
      out += inputComment.empty() ? std::string_view("// InputDirectory: the folder of the network file") : inputComment;
      out += k.tail;
      continue;
    }
    out += k.key;
    out += " = ";
    AppendQuoted(out, params.GetFileKeyText(k.field));
    out += k.tail;
  }
  out += SectionHead(DtaParamSection::Simulation);
  out += "StartSimulation = " + params.StartSimulation.Format(1) + "\n";
  out += "StopSimulation = " + params.StopSimulation.Format(1) + "\n\n";
  DtaParamSection section = DtaParamSection::Simulation;
  for (const NumberKey& k : kNumberKeys) {
    if (k.section != section) {
      section = k.section;
      out += SectionHead(section);
    }
    out += k.key;
    out += " = ";
    if (const auto* i = std::get_if<int CDtaParams::*>(&k.field)) {
      platform::AppendFormatC(out, k.format, params.**i);
    } else if (const auto* d = std::get_if<double CDtaParams::*>(&k.field)) {
      platform::AppendFormatC(out, k.format, params.**d);
    } else {
      platform::AppendFormatC(out, k.format, params.*std::get<bool CDtaParams::*>(k.field) ? 1 : 0);
    }
  }
  if (finalLineEnd) out += '\n';
  return out;
}

// ---- CDtaParams: reading and writing the file ---------------------------------------------

std::string CDtaParams::GetParamFilePath() const {
  return FileInFolderIgnoringCase(GetParamFolder(), "dtaParam.dat");
}

bool CDtaParams::HasParamFile() const {
  std::error_code ec;
  return std::filesystem::is_regular_file(platform::ToLocalPath(GetParamFilePath()), ec);
}

CReadResult CDtaParams::Read() {
  const CDtaParams before = *this;
  struct Lines {
    int start = 0, stop = 0, update = 0, advance = 0;
  } lines;
  const std::string base = GetParamFolder();
  const std::string path = GetParamFilePath();
  CReadResult result = ReadInputFile<CDtaParamLexer, CDtaParamParser>(path, [&](CDtaParamParser& p) {
    // The lines are wanted also when a lexical error ends the read.
    struct KeepLines {
      const CDtaParamParser& parser;
      Lines& lines;
      ~KeepLines() {
        lines = {parser.GetKeyLine("StartSimulation"), parser.GetKeyLine("StopSimulation"),
                 parser.GetKeyLine("UpdateInterval"), parser.GetKeyLine("AdvanceInterval")};
      }
    } keep{p, lines};
    p.SetTarget(this);
    p.ParseDtaParamFile();
  });
  ResolveRelativeFolders(before, base);
  // Keys that are each in range but cannot go together: both keep their values from before.
  const auto refuse = [&](int line, const std::string& message, const std::string& reason) {
    LogReadProblem(result.problems, {path, line, 0, message, CReadProblem::Kind::kContent, reason});
    if (result.status == ReadStatus::Whole) result.status = ReadStatus::Recovered;
  };
  if (StopSimulation.value <= StartSimulation.value) {
    refuse(std::max(lines.start, lines.stop),
           "StopSimulation " + StopSimulation.Format(1) + " is not after StartSimulation " +
               StartSimulation.Format(1) + ": both keep their values (" + before.StartSimulation.Format(1) + " to " +
               before.StopSimulation.Format(1) + ")",
           platform::Utf8ToGbk("仿真结束时间 StopSimulation ") + StopSimulation.Format(1) +
               platform::Utf8ToGbk(" 不晚于开始时间 StartSimulation ") + StartSimulation.Format(1) +
               platform::Utf8ToGbk(", 两者保持原值(") + before.StartSimulation.Format(1) + platform::Utf8ToGbk("至") +
               before.StopSimulation.Format(1) + ")");
    StartSimulation = before.StartSimulation;
    StopSimulation = before.StopSimulation;
  }
  if (AdvanceInterval > UpdateInterval) {
    refuse(std::max(lines.update, lines.advance),
           platform::FormatC("AdvanceInterval = %d is longer than UpdateInterval = %d: an update would take no "
                             "advance step; both keep their values (%d and %d)",
                             AdvanceInterval, UpdateInterval, before.AdvanceInterval, before.UpdateInterval),
           platform::FormatC(platform::Utf8ToGbk("推进间隔 AdvanceInterval = %d 长于更新间隔 UpdateInterval = %d, "
                                                 "一次更新容不下一步推进; 两者保持原值(%d和%d)")
                                 .c_str(),
                             AdvanceInterval, UpdateInterval, before.AdvanceInterval, before.UpdateInterval));
    AdvanceInterval = before.AdvanceInterval;
    UpdateInterval = before.UpdateInterval;
  }
  // Loaded once the grammar ran to its end, whatever it reported on the way; a missing file reads
  // as empty input, which the grammar runs to its end as well (the read itself counts as stopped).
  if (!result.opened || result.status != ReadStatus::Stopped) IsLoaded = true;
  return result;
}

CWriteResult CDtaParams::Write() {
  IsLoaded = false;
  // What the file has that the fields do not hold stays: the comment standing for the input
  // folder, and the line end after the last line.
  const std::string path = GetParamFilePath();
  std::string before;
  std::string comment;
  bool finalLineEnd = false;
  if (platform::ReadWholeFile(path, before) && !before.empty()) {
    finalLineEnd = before.back() == '\n';
    const std::size_t files = before.find("[Files]");
    const std::size_t start = files == std::string::npos ? files : before.find('\n', files);
    if (start != std::string::npos) {
      std::size_t end = before.find('\n', start + 1);
      if (end == std::string::npos) end = before.size();
      std::string line = before.substr(start + 1, end - start - 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("//", 0) == 0) comment = line;
    }
  }
  platform::AtomicSave save;
  save.Open(path).Write(FormatDtaParamFile(*this, comment, finalLineEnd));
  return CommitSave(save);
}
