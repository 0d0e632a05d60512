#include "dtainput/DtaParamFile.h"

#include <antlr/ANTLRException.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <map>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "CDtaParamLexer.hpp"
#include "CDtaParamParser.hpp"
#include "core/SimTime.h"
#include "core/SpanEdit.h"
#include "dtainput/DtaParams.h"
#include "dtainput/InputFileReader.h"
#include "dtainput/TextLines.h"
#include "netfiles/FastLexerInput.h"
#include "netfiles/NumberText.h"
#include "netfiles/ReadProblemLog.h"
#include "platform/CLocale.h"
#include "platform/FolderEntries.h"
#include "platform/Folders.h"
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

// A value between quotes: a quote inside it is doubled, as the reader takes it back. Names are
// written in GBK, as the file is (DtaParamNamesFitGbk tells first whether they can be).
void AppendQuoted(std::string& out, const std::string& name) {
  std::string value;
  if (!platform::NameToGbk(name, value)) value = name;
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
  std::vector<platform::FolderEntry> entries;
  // A folder whose names cannot be read (part way too) has no other spelling of it as far as the run
  // can tell: the name as given, which the read then finds or reports missing.
  if (!platform::ReadFolder(folder, entries)) return platform::JoinPath(folder, name);
  for (const platform::FolderEntry& e : entries) {
    const std::string& entry = e.name;
    if (entry.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; same && i < name.size(); ++i) {
      same = std::tolower(static_cast<unsigned char>(entry[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    }
    if (same) return platform::JoinPath(folder, entry);
  }
  return platform::JoinPath(folder, name);
}

// Whether the names of the [Files] keys `which` takes can be written in GBK; `problem` names the
// first that cannot.
template <typename Which>
bool NamesFitGbk(const CDtaParams& params, Which which, std::string* problem) {
  std::string gbk;
  for (const FileKey& k : kFileKeys) {
    const std::string& name = params.GetFileKeyText(k.field);
    if (!which(k) || platform::NameToGbk(name, gbk)) continue;
    if (problem != nullptr)
      *problem = k.key + platform::Utf8ToGbk(" = “") + platform::NameText(name) +
                 platform::Utf8ToGbk("”中有 GBK 编码不能表示的字符, dtaParam.dat 中写不下这个名字(写成“?”会指向别的文件), "
                                     "文件保持原样。请改用只含 GBK 字符的名字");
    return false;
  }
  return true;
}

}  // namespace

void SetDtaParamFileKey(CDtaParams& params, const std::string& key, const std::string& value) {
  for (const FileKey& k : kFileKeys) {
    if (k.read && key == k.key) {
      // The file holds GBK; the folders and files are looked up by the file system's names. Before
      // anything takes the text apart: a GBK character's second byte may be a backslash. The
      // bytes as they stand are kept for the other reading (CDtaParams::NameReadings).
      params.TakeFileKey(k.field, value);
      return;
    }
  }
}

namespace {

bool IsFolderKey(const FileKey& k) {
  return k.field == &CDtaParams::InputDirectory || k.field == &CDtaParams::OutputDirectory ||
         k.field == &CDtaParams::TmpDirectory;
}

// The key as the user knows it (GBK): a folder by its name in 系统参数设置 as well.
std::string KeyLabel(const FileKey& k) {
  const char* folder = k.field == &CDtaParams::InputDirectory    ? "输入目录"
                       : k.field == &CDtaParams::OutputDirectory ? "输出目录"
                       : k.field == &CDtaParams::TmpDirectory    ? "临时目录"
                                                                 : nullptr;
  return folder == nullptr ? std::string(k.key) : platform::Utf8ToGbk(folder) + " (" + k.key + ")";
}

// A folder by its path resolved, a file by its name (GBK).
std::string NamedText(const FileKey& k, const std::string& name) {
  return IsFolderKey(k) ? platform::PathText(name) : platform::NameText(name);
}

const FileKey* FindReadKey(std::string CDtaParams::*field) {
  for (const FileKey& k : kFileKeys)
    if (k.read && k.field == field) return &k;
  return nullptr;
}

}  // namespace

std::vector<std::string_view> RecodedDtaParamKeys(const CDtaParams& params) {
  std::vector<std::string_view> keys;
  for (const FileKey& k : kFileKeys)
    if (k.read && params.IsNameRecoded(k.field)) keys.push_back(k.key);
  return keys;
}

std::string RecodedDtaParamText(const CDtaParams& params, const std::vector<std::string_view>& keys) {
  std::string names;
  for (const FileKey& k : kFileKeys) {
    if (!k.read || std::find(keys.begin(), keys.end(), std::string_view(k.key)) == keys.end()) continue;
    names += (names.empty() ? "" : platform::Utf8ToGbk("、")) + KeyLabel(k) + platform::Utf8ToGbk(" “") +
             platform::NameText(params.GetFileKeyText(k.field)) + platform::Utf8ToGbk("”");
  }
  if (names.empty()) return names;
  return platform::Utf8ToGbk("dtaParam.dat 中的以下名字原是 UTF-8 编码 (早先的版本或文本编辑器所写), 已按 GBK 写回, "
                             "所指的文件夹和文件不变: ") +
         names + platform::Utf8ToGbk("。");
}

std::string OtherReadingText(const CDtaParams& params, std::string CDtaParams::*field) {
  const CDtaParams::NameReadings* readings = params.GetNameReadings(field);
  const FileKey* key = FindReadKey(field);
  // The reading taken names what exists: only the GBK one can be missing.
  if (readings == nullptr || key == nullptr || readings->tookWritten) return {};
  const bool folder = IsFolderKey(*key);
  const auto exists = [&](const std::string& name) {
    if (folder) return platform::FolderExists(name);
    const std::string& in = field == &CDtaParams::NetworkFile ? params.GetParamFolder() : params.InputDirectory;
    return !in.empty() && platform::FileExists(platform::JoinPath(in, name));
  };
  // Nothing to add where the name names what exists.
  if (exists(readings->asGbk)) return {};
  const std::string& other = readings->asWritten;
  const std::string state = platform::Utf8ToGbk(exists(other) ? "存在, 下次读入运行参数时将用它" : "也不存在");
  if (platform::IsUtf8(readings->fileText))
    return platform::Utf8ToGbk(" (dtaParam.dat 中的这个名字按 UTF-8 读是 ") + NamedText(*key, other) + ", " + state + ")";
  // Bytes that are no UTF-8 read as the GBK name they are: the same characters, as the disk's bytes.
  return platform::Utf8ToGbk(folder ? " (以这个名字的 GBK 编码字节为名的文件夹" : " (以这个名字的 GBK 编码字节为名的文件") +
         state + ")";
}

namespace {

// Each folder key whose name reads two ways, with the key as the user knows it; the temporary
// folder the file names as it names the output folder goes with it, under one label.
template <typename Each>
void ForEachFolderReadTwoWays(const CDtaParams& params, Each each) {
  for (const FileKey& k : kFileKeys) {
    if (!IsFolderKey(k)) continue;
    const CDtaParams::NameReadings* readings = params.GetNameReadings(k.field);
    if (readings == nullptr) continue;
    const bool withOutput = k.field == &CDtaParams::TmpDirectory && params.TmpDirectory == params.OutputDirectory &&
                            params.GetNameReadings(&CDtaParams::OutputDirectory) != nullptr;
    if (withOutput) continue;
    const bool withTmp = k.field == &CDtaParams::OutputDirectory && params.TmpDirectory == params.OutputDirectory &&
                         params.GetNameReadings(&CDtaParams::TmpDirectory) != nullptr;
    if (withTmp)
      each(k, *readings, platform::Utf8ToGbk("输出目录和临时目录 (OutputDirectory, TmpDirectory)"),
           std::vector<std::string CDtaParams::*>{&CDtaParams::OutputDirectory, &CDtaParams::TmpDirectory});
    else
      each(k, *readings, KeyLabel(k), std::vector<std::string CDtaParams::*>{k.field});
  }
}

// Which of two existing folders a name stands for (GBK, no full stop).
std::string BothExistText(const std::string& label, const CDtaParams::NameReadings& readings) {
  const bool written = readings.tookWritten;
  return label + platform::Utf8ToGbk(": dtaParam.dat 中的名字有两种读法, 两个文件夹都存在, 用的是") +
         DtaParamReadingText(readings, written) + platform::Utf8ToGbk("的 ") +
         platform::PathText(written ? readings.asWritten : readings.asGbk) + platform::Utf8ToGbk(", 不是") +
         DtaParamReadingText(readings, !written) + platform::Utf8ToGbk("的 ") +
         platform::PathText(written ? readings.asGbk : readings.asWritten);
}

}  // namespace

std::string DtaParamReadingText(const CDtaParams::NameReadings& readings, bool written) {
  if (!written) return platform::Utf8ToGbk("按 GBK 读");
  return platform::Utf8ToGbk(platform::IsUtf8(readings.fileText) ? "按 UTF-8 读" : "按磁盘上的 GBK 字节");
}

std::vector<DtaParamFoldersOfOneName> DtaParamFoldersOfTwo(const CDtaParams& params) {
  std::vector<DtaParamFoldersOfOneName> names;
  ForEachFolderReadTwoWays(params, [&](const FileKey&, const CDtaParams::NameReadings& readings, const std::string& label,
                                       std::vector<std::string CDtaParams::*> fields) {
    if (readings.bothExist) names.push_back({std::move(fields), label, readings, BothExistText(label, readings)});
  });
  return names;
}

std::string DtaParamFolderReadings(const CDtaParams& params) {
  std::string lines;
  ForEachFolderReadTwoWays(params, [&](const FileKey& k, const CDtaParams::NameReadings& readings, const std::string& label,
                                       const std::vector<std::string CDtaParams::*>&) {
    std::string line;
    if (readings.bothExist) {
      line = BothExistText(label, readings) +
             platform::Utf8ToGbk(params.IsNameRecoded(k.field) ? "; 确定后把名字按 GBK 写回 dtaParam.dat, 以后只指它。"
                                                               : "; 另一个文件夹保持原样。");
    } else if (params.IsNameRecoded(k.field)) {
      line = label + platform::Utf8ToGbk(": dtaParam.dat 中的名字是 UTF-8 编码, 已按 UTF-8 读出; 确定后按 GBK 写回 (所指的文件夹不变)。");
    } else if (readings.tookWritten && platform::IsUtf8(readings.fileText)) {
      line = label + platform::Utf8ToGbk(": dtaParam.dat 中的名字是 UTF-8 编码, 已按 UTF-8 读出; 其中有 GBK 不能表示的字符, 文件中保持原样。");
    } else if (readings.tookWritten) {
      line = label + platform::Utf8ToGbk(": 文件夹在磁盘上的名字是 GBK 编码的字节 (如解压 Windows 的压缩文件所得), 已按这些字节找到。");
    } else if (!platform::FolderExists(readings.asGbk)) {
      line = label + " " + platform::PathText(readings.asGbk) + platform::Utf8ToGbk(" 不存在") +
             OtherReadingText(params, k.field) + platform::Utf8ToGbk("。");
    }
    if (!line.empty()) lines += (lines.empty() ? "" : "\n") + line;
  });
  return lines;
}

bool DtaParamNamesFitGbk(const CDtaParams& params, std::string* problem) {
  return NamesFitGbk(params, [](const FileKey&) { return true; }, problem);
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

std::string FormatDtaParamFile(const CDtaParams& params) {
  std::string out = "[Files]\n";
  for (const FileKey& k : kFileKeys) {
    if (k.field == &CDtaParams::InputDirectory && params.InputIsNetworkFolder()) {
      out += "// InputDirectory: the folder of the network file";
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
  return out;
}

// ---- CDtaParams: reading the file ---------------------------------------------------------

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
  keysRead_.clear();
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
  SettleFileNames(before, base);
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


// ---- editing the file where it stands -----------------------------------------------------

namespace {

// The five sections in the order the reader takes them.
enum FileSection : int { kFilesSection, kSimulationSection, kDefaultSection, kControllerSection, kPathTopologySection };
constexpr int kSectionCount = 5;

int SectionOf(DtaParamSection section) { return 1 + static_cast<int>(section); }

constexpr const char* kSectionTags[kSectionCount] = {"[Files]", "[Simulation]", "[Default]", "[Controller]",
                                                     "[PathTopology]"};

struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// A token with where it stands in the text.
struct SourceToken {
  int type = 0;
  int line = 0;
  int column = 0;
  std::string text;  // as the reader takes it (a string without its quotes)
  Span span;         // its bytes in the file (a string's with its quotes)
};

// What the reader makes of a section: whether it reads the section's tag where it expects it,
// where the last key line it reads whole ends, and where the value it takes of each key stands
// (the key's last line).
struct SectionScan {
  bool present = false;
  std::size_t tagBegin = 0;
  std::size_t lastGood = 0;
  std::map<std::string, Span, std::less<>> values;
};

// The offset of the start of every line, as the lexer counts lines (CR LF, CR and LF each end one).
std::vector<std::size_t> LineStarts(const std::string& text) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      starts.push_back(i + 1);
    } else if (text[i] == '\n') {
      starts.push_back(i + 1);
    }
  }
  return starts;
}

// The end of the quoted string that begins at `begin` (two quotes in a row stand for one).
std::size_t QuotedEnd(const std::string& text, std::size_t begin) {
  std::size_t i = begin + 1;
  while (i < text.size()) {
    if (text[i] != '"') {
      ++i;
    } else if (i + 1 < text.size() && text[i + 1] == '"') {
      i += 2;
    } else {
      return i + 1;
    }
  }
  return text.size();
}

// The tokens of the text as the reader's lexer gives them. False at a lexical error, where the
// reader stops, with its line.
bool Tokenise(const std::string& text, std::vector<SourceToken>& tokens, int& errorLine) {
  const std::vector<std::size_t> starts = LineStarts(text);
  // Straight from the text, not one character at a time through a stream as the runtime's own
  // buffer reads: that would make taking the file apart cost many times what formatting it does.
  CStreamInputBuffer buffer(text);
  CDtaParamLexer lexer(buffer);
  lexer.setTabsize(1);  // a column is a byte
  try {
    for (;;) {
      const antlr::RefToken token = lexer.nextToken();
      if (token->getType() == antlr::Token::EOF_TYPE) return true;
      SourceToken t;
      t.type = token->getType();
      t.line = token->getLine();
      t.column = token->getColumn();
      t.text = token->getText();
      const std::size_t line = static_cast<std::size_t>(std::max(t.line, 1) - 1);
      const std::size_t lineStart = line < starts.size() ? starts[line] : text.size();
      t.span.begin = std::min(text.size(), lineStart + static_cast<std::size_t>(std::max(t.column, 1) - 1));
      t.span.end = t.type == CDtaParamLexer::S ? QuotedEnd(text, t.span.begin)
                                               : std::min(text.size(), t.span.begin + t.text.size());
      tokens.push_back(std::move(t));
    }
  } catch (const antlr::ANTLRException&) {
    errorLine = lexer.getLine();
    return false;
  }
}

// Walks the tokens as the reader's grammar does: the sections in their order, each its tag and
// its key lines. A line the grammar refuses costs the rest of its section (the reader goes on at
// the next section's tag), and so does a tag that is not where the reader expects it.
void ScanSections(const std::vector<SourceToken>& tokens, SectionScan (&sections)[kSectionCount]) {
  constexpr int kTags[kSectionCount] = {CDtaParamLexer::FILES, CDtaParamLexer::SIMULATION, CDtaParamLexer::DEFAULTS,
                                        CDtaParamLexer::CONTROLLER, CDtaParamLexer::PATHTOPO};
  const std::size_t n = tokens.size();
  std::size_t i = 0;
  const auto is = [&](std::size_t k, int type) { return k < n && tokens[k].type == type; };
  for (int s = 0; s < kSectionCount; ++s) {
    // After [Controller] the reader reads a [PathTopology] section or nothing.
    if (s == kPathTopologySection && !is(i, kTags[s])) break;
    SectionScan& section = sections[s];
    const auto skipToNext = [&] {
      while (i < n && (s + 1 >= kSectionCount || tokens[i].type != kTags[s + 1])) ++i;
    };
    if (!is(i, kTags[s])) {
      skipToNext();
      continue;
    }
    section.present = true;
    section.tagBegin = tokens[i].span.begin;
    section.lastGood = tokens[i].span.end;
    ++i;
    bool refused = false;
    if (s == kSimulationSection) {
      // The run period first, start before stop.
      const std::pair<int, const char*> period[] = {{CDtaParamLexer::LITERAL_StartSimulation, "StartSimulation"},
                                                    {CDtaParamLexer::LITERAL_StopSimulation, "StopSimulation"}};
      for (const auto& [literal, key] : period) {
        if (!is(i, literal) || !is(i + 1, CDtaParamLexer::EQUAL) || !is(i + 2, CDtaParamLexer::TIME)) {
          refused = true;
          break;
        }
        section.values[key] = tokens[i + 2].span;
        section.lastGood = tokens[i + 2].span.end;
        i += 3;
      }
    }
    const int valueType = s == kFilesSection ? CDtaParamLexer::S : CDtaParamLexer::NUMBER;
    while (!refused && is(i, CDtaParamLexer::IDENT)) {
      if (!is(i + 1, CDtaParamLexer::EQUAL) || !is(i + 2, valueType)) {
        refused = true;
        break;
      }
      const SourceToken& value = tokens[i + 2];
      Span span = value.span;
      std::size_t next = i + 3;
      if (s != kFilesSection) {
        // What follows a number with nothing between belongs to the value as the user wrote it.
        int end = value.column + static_cast<int>(value.text.size());
        while (next < n && tokens[next].line == value.line && tokens[next].column == end) {
          end += static_cast<int>(tokens[next].text.size());
          span.end = tokens[next].span.end;
          ++next;
        }
      }
      section.values[tokens[i].text] = span;
      section.lastGood = span.end;
      i = next;
    }
    if (refused) skipToNext();
  }
}

// Where new lines go after the offset `p`: at the start of the next line when only blanks or a
// line comment follow `p` on its line, else at `p` itself (and at the end of a text whose last
// line has no line end).
struct Insertion {
  std::size_t at = 0;
  bool lineStart = false;  // the lines each end with a line end; otherwise each begins with one
};

Insertion AfterLine(const std::string& text, std::size_t p) {
  std::size_t i = p;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const bool comment = i < text.size() && text_lines::StartsLineComment(text, i);
  if (comment) i = std::min(text.find_first_of("\r\n", i), text.size());
  if (i == text.size()) return {i, false};
  if (text[i] != '\r' && text[i] != '\n') return {p, false};
  if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
  return {i + 1, true};
}

// Where a section goes that the file lacks: before the tag of the next section the reader reads,
// on a line of its own; at the end otherwise.
Insertion BeforeSection(const std::string& text, const SectionScan (&sections)[kSectionCount], int s) {
  for (int next = s + 1; next < kSectionCount; ++next) {
    if (!sections[next].present) continue;
    const std::size_t tag = sections[next].tagBegin;
    std::size_t lineStart = tag;
    while (lineStart > 0 && (text[lineStart - 1] == ' ' || text[lineStart - 1] == '\t')) --lineStart;
    if (lineStart == 0 || text[lineStart - 1] == '\n' || text[lineStart - 1] == '\r') return {lineStart, true};
    return {tag, true};
  }
  const bool ended = text.empty() || text.back() == '\n' || text.back() == '\r';
  return {text.size(), ended};
}

// The value of a numeric key as the file is to hold it: in the key's usual form when that reads
// back as the value a run takes, else in the fewest digits that do (without an exponent, which the
// reader takes only after a point).
std::string NumberValueText(const NumberKey& k, const CDtaParams& params) {
  if (const auto* i = std::get_if<int CDtaParams::*>(&k.field)) return std::to_string(params.**i);
  if (const auto* b = std::get_if<bool CDtaParams::*>(&k.field)) return params.**b ? "1" : "0";
  const double value = params.*std::get<double CDtaParams::*>(k.field);
  const std::string_view format(k.format);
  const std::string usual = platform::FormatC(std::string(format.substr(0, format.find_first_of("\t\n"))).c_str(), value);
  if (k.conversion == Conversion::WholeSeconds) {
    if (static_cast<double>(NumberTextToLong(usual)) == std::trunc(value)) return usual;
  } else if (NumberTextToDouble(usual) == value) {
    return usual;
  }
  char text[400];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return written.ec == std::errc() ? std::string(text, written.ptr) : usual;
}

// Where `key` is read, and the text of its value as `params` has it; false for a key the file
// does not hold.
bool KeyValueText(std::string_view key, const CDtaParams& params, int& section, std::string& value) {
  if (key == "StartSimulation" || key == "StopSimulation") {
    section = kSimulationSection;
    value = (key == "StartSimulation" ? params.StartSimulation : params.StopSimulation).Format(1);
    return true;
  }
  for (const FileKey& k : kFileKeys) {
    if (!k.read || key != k.key) continue;
    section = kFilesSection;
    value.clear();
    AppendQuoted(value, params.GetFileKeyText(k.field));
    return true;
  }
  for (const NumberKey& k : kNumberKeys) {
    if (key != k.key) continue;
    section = SectionOf(k.section);
    value = NumberValueText(k, params);
    return true;
  }
  return false;
}

// The lines joined at an insertion, with `lineEnd` after each or before each.
std::string JoinLines(const std::vector<std::string>& lines, const Insertion& where, const std::string& lineEnd) {
  std::string out;
  for (const std::string& line : lines) {
    if (!where.lineStart) out += lineEnd;
    out += line;
    if (where.lineStart) out += lineEnd;
  }
  return out;
}

}  // namespace

std::vector<std::string_view> ChangedDtaParamKeys(const CDtaParams& before, const CDtaParams& after) {
  std::vector<std::string_view> keys;
  for (const FileKey& k : kFileKeys)
    if (k.read && (before.GetFileKeyText(k.field) != after.GetFileKeyText(k.field) || after.IsNameRecoded(k.field)))
      keys.push_back(k.key);
  if (before.StartSimulation.Format(1) != after.StartSimulation.Format(1)) keys.push_back("StartSimulation");
  if (before.StopSimulation.Format(1) != after.StopSimulation.Format(1)) keys.push_back("StopSimulation");
  for (const NumberKey& k : kNumberKeys)
    if (GetDtaParamNumber(before, k.key) != GetDtaParamNumber(after, k.key)) keys.push_back(k.key);
  return keys;
}

bool EditDtaParamText(const std::string& text, const CDtaParams& params, const std::vector<std::string_view>& keys,
                      std::string& edited, std::string* problem) {
  // A name GBK cannot hold is never written: the file stays as it is.
  const auto written = [&keys](const FileKey& k) {
    return k.read && std::find(keys.begin(), keys.end(), std::string_view(k.key)) != keys.end();
  };
  if (!NamesFitGbk(params, written, problem)) return false;
  std::vector<SourceToken> tokens;
  int errorLine = 0;
  if (!Tokenise(text, tokens, errorLine)) {
    if (problem != nullptr)
      *problem = platform::Utf8ToGbk("第 ") + std::to_string(errorLine) +
                 platform::Utf8ToGbk(" 行有文件格式中不能出现的字符, 运行读到此为止; 参数无法在文件中改写, 文件保持原样。"
                                     "请改正该行, 或删除该文件(运行将以默认值重新写出)");
    return false;
  }
  SectionScan sections[kSectionCount];
  ScanSections(tokens, sections);

  // Replacements where the reader takes a value; lines to add, per section. Additions at one place
  // keep the order of the sections.
  CSpanEdit edits(text);
  std::vector<std::string> added[kSectionCount];
  for (std::string_view key : keys) {
    int s = 0;
    std::string value;
    if (!KeyValueText(key, params, s, value)) continue;
    const SectionScan& section = sections[s];
    const auto found = section.values.find(key);
    if (section.present && found != section.values.end()) {
      edits.Replace(found->second.begin, found->second.end, value);
    } else {
      added[s].push_back(std::string(key) + " = " + value);
    }
  }
  // The reader reads nothing of a [Simulation] section that does not begin with the run period.
  if (!added[kSimulationSection].empty()) {
    std::vector<std::string> period;
    for (const char* key : {"StartSimulation", "StopSimulation"}) {
      const std::string line = std::string(key) + " = ";
      const bool adding = std::any_of(added[kSimulationSection].begin(), added[kSimulationSection].end(),
                                      [&](const std::string& l) { return l.rfind(line, 0) == 0; });
      if (adding || sections[kSimulationSection].values.count(key) > 0) continue;
      period.push_back(line + (std::string_view(key) == "StartSimulation" ? params.StartSimulation : params.StopSimulation).Format(1));
    }
    added[kSimulationSection].insert(added[kSimulationSection].begin(), period.begin(), period.end());
    // Start before stop, both before the other keys.
    std::stable_sort(added[kSimulationSection].begin(), added[kSimulationSection].end(),
                     [](const std::string& a, const std::string& b) {
                       const auto rank = [](const std::string& l) {
                         return l.rfind("StartSimulation = ", 0) == 0 ? 0 : l.rfind("StopSimulation = ", 0) == 0 ? 1 : 2;
                       };
                       return rank(a) < rank(b);
                     });
  }
  const std::string lineEnd = text_lines::LineEndOf(text);
  for (int s = 0; s < kSectionCount; ++s) {
    if (added[s].empty()) continue;
    if (sections[s].present) {
      const Insertion where = AfterLine(text, sections[s].lastGood);
      edits.Insert(where.at, JoinLines(added[s], where, lineEnd));
    } else {
      std::vector<std::string> lines{kSectionTags[s]};
      lines.insert(lines.end(), added[s].begin(), added[s].end());
      const Insertion where = BeforeSection(text, sections, s);
      edits.Insert(where.at, JoinLines(lines, where, lineEnd));
    }
  }

  // Into the caller's string, whose room is used again from edit to edit.
  edited.clear();
  edited.reserve(edits.GetEditedSize());
  edits.WriteTo([&edited](std::string_view piece) { edited.append(piece); });
  return true;
}
