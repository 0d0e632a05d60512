#include "dtainput/DtaParamFile.h"

#include <cctype>
#include <cstddef>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <variant>

#include "CDtaParamLexer.hpp"
#include "CDtaParamParser.hpp"
#include "core/SimTime.h"
#include "dtainput/DtaParams.h"
#include "dtainput/InputFileReader.h"
#include "netfiles/NumberText.h"
#include "platform/AtomicSave.h"
#include "platform/CLocale.h"
#include "platform/Path.h"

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
};

// Every numeric key in the order the file holds them.
const NumberKey kNumberKeys[] = {
    {DtaParamSection::Simulation, "OdInterval", &CDtaParams::OdInterval, Conversion::Integer, "%d\t\t\t// in minutes\n"},
    {DtaParamSection::Simulation, "HorizonLength", &CDtaParams::HorizonLength, Conversion::Integer, "%d\t\t\t// in minutes\n"},
    {DtaParamSection::Simulation, "UpdateInterval", &CDtaParams::UpdateInterval, Conversion::Integer, "%d\t\t\t// in seconds\n"},
    {DtaParamSection::Simulation, "AdvanceInterval", &CDtaParams::AdvanceInterval, Conversion::Integer, "%d\t\t\t// in seconds\n"},
    {DtaParamSection::Simulation, "SupplyEpsilon", &CDtaParams::SupplyEpsilon, Conversion::Real, "%.2f\t\t\t// Convergece Criteria\n\n"},

    {DtaParamSection::Default, "OutputCapacity", &CDtaParams::OutputCapacity, Conversion::Real, "%.2f\t\t\t// Unit: veh/lane.sec\n\n"},
    {DtaParamSection::Default, "FreeFlowSpeed", &CDtaParams::FreeFlowSpeed, Conversion::Real, "%.2f\t\t\t// Unit: m/sec\n\n"},
    {DtaParamSection::Default, "JamDensity", &CDtaParams::JamDensity, Conversion::Real, "%.3f\t\t\t// Unit: vehicles/lane.meter\n\n"},
    {DtaParamSection::Default, "SpeedDensityAlpha", &CDtaParams::SpeedDensityAlpha, Conversion::Real, "%.2f\n"},
    {DtaParamSection::Default, "SpeedDensityBeta", &CDtaParams::SpeedDensityBeta, Conversion::Real, "%.2f\n"},
    {DtaParamSection::Default, "LoaderInputCapacity", &CDtaParams::LoaderInputCapacity, Conversion::Real, "%.3f\t\t\t// Unit: veh/sec\n"},
    {DtaParamSection::Default, "LoaderOutputCapacity", &CDtaParams::LoaderOutputCapacity, Conversion::Real, "%.3f\t\t\t// Unit: veh/sec\n\n"},
    {DtaParamSection::Default, "DLimOfOD", &CDtaParams::DLimOfOD, Conversion::Real, "%.3f\n"},
    {DtaParamSection::Default, "ULimOfOD", &CDtaParams::ULimOfOD, Conversion::Real, "%.3f\n"},
    {DtaParamSection::Default, "DLimOfBeh", &CDtaParams::DLimOfBeh, Conversion::Real, "%.3f\n"},
    {DtaParamSection::Default, "ULimOfBeh", &CDtaParams::ULimOfBeh, Conversion::Real, "%.3f\n"},
    {DtaParamSection::Default, "DLimOfKV", &CDtaParams::DLimOfKV, Conversion::Real, "%.3f\n"},
    {DtaParamSection::Default, "ULimOfKV", &CDtaParams::ULimOfKV, Conversion::Real, "%.3f\n"},
    {DtaParamSection::Default, "DLimOfCap", &CDtaParams::DLimOfCap, Conversion::Real, "%.3f\n"},
    {DtaParamSection::Default, "ULimOfCap", &CDtaParams::ULimOfCap, Conversion::Real, "%.3f\n\n"},
    {DtaParamSection::Default, "MaxEstIter", &CDtaParams::MaxEstIter, Conversion::Integer, "%d\n"},
    {DtaParamSection::Default, "MaxPredIter", &CDtaParams::MaxPredIter, Conversion::Integer, "%d\n"},
    {DtaParamSection::Default, "MaxSPSAIter", &CDtaParams::MaxSPSAIter, Conversion::Integer, "%d\n"},
    {DtaParamSection::Default, "SPSACalibrationPurpose", &CDtaParams::SPSACalibrationPurpose, Conversion::Integer, "%d\n"},
    {DtaParamSection::Default, "SPSAFuncScalar", &CDtaParams::SPSAFuncScalar, Conversion::Real, "%f\n"},
    {DtaParamSection::Default, "PurposeOfRun", &CDtaParams::PurposeOfRun, Conversion::Integer, "%d\n"},
    {DtaParamSection::Default, "UseAmsModel", &CDtaParams::UseAmsModel, Conversion::TrueWhenOne, "%d\n"},
    {DtaParamSection::Default, "FrequencyOfInfoUpdate", &CDtaParams::FrequencyOfInfoUpdate, Conversion::Integer, "%d\n\n"},

    {DtaParamSection::Controller, "LostTimePerPhase", &CDtaParams::LostTimePerPhase, Conversion::WholeSeconds, "%.1f\n"},
    {DtaParamSection::Controller, "AllRedTime", &CDtaParams::AllRedTime, Conversion::WholeSeconds, "%.1f\n"},
    {DtaParamSection::Controller, "YellowChange", &CDtaParams::YellowChange, Conversion::WholeSeconds, "%.1f\n"},
    {DtaParamSection::Controller, "RandDelayDiscount", &CDtaParams::RandDelayDiscount, Conversion::Real, "%.2f\n"},
    {DtaParamSection::Controller, "CapacityUpdate", &CDtaParams::CapacityUpdate, Conversion::WholeSeconds, "%.0f\n"},
    {DtaParamSection::Controller, "CriterionQueueRatio", &CDtaParams::CriterionQueueRatio, Conversion::Real, "%.2f\n\n"},

    {DtaParamSection::PathTopology, "Beta1", &CDtaParams::Beta1, Conversion::Real, "%.4f\n"},
    {DtaParamSection::PathTopology, "Beta2", &CDtaParams::Beta2, Conversion::Real, "%.4f\n"},
    {DtaParamSection::PathTopology, "Beta3", &CDtaParams::Beta3, Conversion::Real, "%.4f\n"},
    {DtaParamSection::PathTopology, "RandomIterNum", &CDtaParams::RandomIterNum, Conversion::Integer, "%d\n"},
    {DtaParamSection::PathTopology, "RandomDisturbanceAmp", &CDtaParams::RandomDisturbanceAmp, Conversion::Real, "%.4f\n"},
    {DtaParamSection::PathTopology, "MaxLenScalarOfPath", &CDtaParams::MaxLenScalarOfPath, Conversion::Real, "%.2f\n"},
    // The file's last line has no line end.
    {DtaParamSection::PathTopology, "AllowEnrouteChoice", &CDtaParams::AllowEnrouteChoice, Conversion::TrueWhenNonZero, "%d"},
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

void SetDtaParamNumberKey(CDtaParams& params, DtaParamSection section, const std::string& key,
                          const std::string& number) {
  for (const NumberKey& k : kNumberKeys) {
    if (k.section != section || key != k.key) continue;
    const long whole = NumberTextToLong(number);
    switch (k.conversion) {
      case Conversion::Integer: params.*std::get<int CDtaParams::*>(k.field) = static_cast<int>(whole); break;
      case Conversion::Real: params.*std::get<double CDtaParams::*>(k.field) = NumberTextToDouble(number); break;
      case Conversion::WholeSeconds: params.*std::get<double CDtaParams::*>(k.field) = static_cast<double>(whole); break;
      case Conversion::TrueWhenOne: params.*std::get<bool CDtaParams::*>(k.field) = whole == 1; break;
      case Conversion::TrueWhenNonZero: params.*std::get<bool CDtaParams::*>(k.field) = whole != 0; break;
    }
    return;
  }
}

void SetDtaParamRunTime(CSimTime& time, const std::string& clock) { time.Parse(clock, 1); }

std::string FormatDtaParamFile(const CDtaParams& params) {
  std::string out = "[Files]\n";
  for (const FileKey& k : kFileKeys) {
    out += k.key;
    out += " = ";
    AppendQuoted(out, params.*k.field);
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
  CReadResult result = ReadInputFile<CDtaParamLexer, CDtaParamParser>(GetParamFilePath(), [&](CDtaParamParser& p) {
    p.SetTarget(this);
    p.ParseDtaParamFile();
  });
  // Loaded once the grammar ran to its end, whatever it reported on the way.
  if (result.status != ReadStatus::Stopped) IsLoaded = true;
  return result;
}

CWriteResult CDtaParams::Write() {
  IsLoaded = false;
  platform::AtomicSave save;
  save.Open(GetParamFilePath()).Write(FormatDtaParamFile(*this));
  return CommitSave(save);
}
