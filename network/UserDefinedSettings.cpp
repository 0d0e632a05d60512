/*
 * Loads the user's preferences from a settings store into typed settings and writes them back when
 * the object is destroyed. Construction first gives each setting its name and default, then reads
 * the segment records and last the main key; a value that is absent or cannot be parsed leaves the
 * default standing. Segment records do not meet the store directly: each passes through one shared
 * set of scratch settings, which has to be reset before a record is loaded. Numbers are stored as
 * text, so parsing and printing use the same flags and the same locale.
 */
#include "network/UserDefinedSettings.h"

#include <cstdint>
#include <limits>
#include <locale>
#include <sstream>
#include <type_traits>

#include "platform/RegistryKey.h"

// This file runs during static initialisation (the first holder creates the object), so it keeps
// no statics that need dynamic initialisation.

namespace {

// Subkeys of record types 1..10; record type i belongs to road class i - 1.
constexpr const char* kTypeSubkeys[10] = {
    "FreewayMainLine",     "OnRamp",        "OffRamp",
    "FreewayWeavingSection", "UrbanExpressway", "UrbanCorridor",
    "UrbanSecondaryCorridor", "UrbanAuxiliaryRoad", "UrbanBranchRoad",
    "Highway"};
// Holds record 0 and serves as the fallback for a record type outside 1..10.
constexpr const char* kDefaultSegSubkey = "DefaultSeg";

// Surface codes run from 0 to 9; a stored 10 is already out of range.
constexpr int kSurfaceCodeCount = 10;

// Parses the whole text (blanks around it aside) as one number with the setting's stream flags,
// in the C locale whatever the process locale is.
template <class Number>
bool ParseWhole(const std::string& text, std::ios_base::fmtflags flags, Number& out) {
  // `out` is assigned only on success, so a caller can pass the live setting and keep its value on
  // failure. As an int, "12.5" stops at the point with text left over and is refused, while " 12 "
  // gives 12.
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  in.flags(flags);
  Number parsed{};
  in >> parsed;
  // Failure is tested before the trailing blanks are skipped, because skipping at the end of the
  // text can itself set the fail bit. After that only the end of the text counts.
  if (in.fail()) return false;
  in >> std::ws;
  if (!in.eof()) return false;
  out = parsed;
  return true;
}

template <class Number>
std::string Print(Number value, std::ios_base::fmtflags flags) {
  std::ostringstream out;
  // A process locale with digit grouping could print 1000 as "1,000", which ParseWhole would then
  // refuse.
  out.imbue(std::locale::classic());
  out.flags(flags);
  out << value;
  return std::move(out).str();
}

std::string QueryText(RegistryKey& key, const std::string& name) {
  std::string text;  // stays empty when the value is absent
  key.QueryString(name, text);
  return text;
}

// Visits the persisted settings of the main key in their stored order.
template <class Settings, class Visitor>
void ForEachMainSetting(Settings& s, Visitor&& visit) {
  // Reading and writing both walk this one list, so a setting named here is loaded and saved
  // alike. A new preference needs a line here and a Define call in InitialiseDefaults; the scratch
  // settings stay out, since they belong to the segment subkeys.
  visit(s.DefaultArterialColor);
  visit(s.DefaultFreewayColor);
  visit(s.DefaultRampColor);
  visit(s.DefaultHwyColor);
  visit(s.DefaultHOVColor);
  visit(s.GridPixels);
  visit(s.DefaultBackgroundColor);
  visit(s.SnapGranularity);
  visit(s.DelLinkForPathSet);
  visit(s.TwoWayAutoPop);
  visit(s.AllowUndo);
  visit(s.ShowGrid);
  visit(s.ShowNodes);
  visit(s.ShowLinks);
  visit(s.ShowSegments);
  visit(s.ShowLanes);
  visit(s.ShowLaneConnect);
  visit(s.ShowSensors);
  visit(s.ShowTurnProhibits);
  visit(s.ShowVMS);
  visit(s.ShowZones);
  visit(s.ShowSuperZones);
  visit(s.ShowNewFileOnStartup);
  visit(s.ShowSplashScreenOnStartup);
  visit(s.UseSnap);
  visit(s.TurnOnSound);
  visit(s.DefaultZoneColor);
  visit(s.ActuatedDefaultPhases);
  visit(s.PretimedDefaultPhases);
}

// The ten doubles of the scratch settings paired with the record fields, in stored order.
template <class Settings, class Record, class Visitor>
void ForEachRecordDouble(Settings& s, Record& r, Visitor&& visit) {
  // The same pairing serves loading, where fields take the settings' values, and saving, where
  // settings take the fields'. The two integer codes, surface and type, are handled separately by
  // the callers.
  visit(s.DefaultDesignSpeed, r.designSpeed);
  visit(s.DefaultFreeSpeed, r.freeFlowSpeed);
  visit(s.DefaultVmin, r.minSpeed);
  visit(s.DefaultAlpha, r.alpha);
  visit(s.DefaultBeta, r.beta);
  visit(s.DefaultSpeedLimit, r.speedLimit);
  visit(s.DefaultTruckSpeedLimit, r.truckSpeedLimit);
  visit(s.DefaultJamDensity, r.jamDensity);
  visit(s.DefaultK0, r.breakpointDensity);
  visit(s.DefaultSIRLen, r.sirLength);
}

template <class T>
void Define(UserSetting<T>& setting, const char* name, T value) {
  // The name is the key under which the value is looked up, so it must be set before the first
  // read or write.
  setting.name = name;
  setting.value = value;
}

CSegmentTrafficAttr ZeroRecord() {
  CSegmentTrafficAttr r;
  r.designSpeed = r.freeFlowSpeed = r.minSpeed = r.alpha = r.beta = 0.0;
  r.speedLimit = r.truckSpeedLimit = r.jamDensity = r.breakpointDensity = r.sirLength = 0.0;
  r.surface = 0;
  r.type = 0;
  return r;
}

}  // namespace

UserDefinedSettings::UserDefinedSettings() : UserDefinedSettings(SettingsStore::DefaultFilePath()) {}

UserDefinedSettings::UserDefinedSettings(const std::filesystem::path& settingsFile)
    : store_(settingsFile) {
  // Defaults come first because the reads below look values up by the names set here and keep the
  // current value when the store has none.
  InitialiseDefaults();

  SegmentTypeRecords[0].type = 0;
  // The type must be set before the call, since it selects the subkey. The call then replaces it
  // with the type stored there, so afterwards a record's type may differ from its index.
  LoadSegmentDefaults(SegmentTypeRecords[0]);
  for (int i = 1; i < kSegmentRecordCount; ++i) {
    SegmentTypeRecords[i].type = i;
    LoadSegmentDefaults(SegmentTypeRecords[i]);
  }

  RegistryKey key;
  if (key.Create(store_, kSettingsKey)) ReadMainSettings(key);
  key.Close();
}

UserDefinedSettings::~UserDefinedSettings() {
  // A destructor is noexcept by default, so an exception leaving it would end the process.
  try {
    WriteBack();
  } catch (...) {
    // Running out of memory at exit loses this session's changes, as a killed process would.
  }
}

void UserDefinedSettings::InitialiseDefaults() {
  SegmentTypeRecords.fill(ZeroRecord());

  // The colour type is spelled out because the literal is an int and the two arguments would
  // otherwise deduce different types. Colours are stored as decimal text, so 0x808080 becomes
  // "8421504".
  Define<COLORREF>(DefaultArterialColor, "DefaultArterialColor", 0x808080);
  Define<COLORREF>(DefaultFreewayColor, "DefaultFreewayColor", 0x808080);
  Define<COLORREF>(DefaultRampColor, "DefaultRampColor", 0x808080);
  Define<COLORREF>(DefaultHwyColor, "DefaultHwyColor", 0xFF0000);
  Define<COLORREF>(DefaultHOVColor, "DefaultHOVColor", 0xFFFF00);
  Define(GridPixels, "GridPixels", 50);
  Define<COLORREF>(DefaultBackgroundColor, "DefaultBackgroundColor", 0);
  Define(SnapGranularity, "SnapGranularity", 10.0);
  Define(DelLinkForPathSet, "DelLinkForPathSet", 0);
  Define(TwoWayAutoPop, "TwoWayAutoPop", 1);
  Define(AllowUndo, "AllowUndo", 1);
  Define(ShowGrid, "ShowGrid", 0);
  Define(ShowNodes, "ShowNodes", 0);
  Define(ShowLinks, "ShowLinks", 0);
  Define(ShowSegments, "ShowSegments", 1);
  Define(ShowLanes, "ShowLanes", 0);
  Define(ShowLaneConnect, "ShowLaneConnect", 0);
  Define(ShowSensors, "ShowSensors", 0);
  Define(ShowTurnProhibits, "ShowTurnProhibits", 0);
  Define(ShowVMS, "ShowVMS", 0);
  Define(ShowZones, "ShowZones", 0);
  Define(ShowSuperZones, "ShowSuperZones", 0);
  Define(ShowNewFileOnStartup, "ShowNewFileOnStartup", 1);
  Define(ShowSplashScreenOnStartup, "ShowSplashScreenOnStartup", 1);
  Define(UseSnap, "UseSnap", 0);
  Define(TurnOnSound, "TurnOnSound", 1);
  Define<COLORREF>(DefaultZoneColor, "DefaultZoneColor", 0x32582C);

  // These scratch defaults are repeated in SetScratchDefaults, which applies them again before
  // each record; a changed default must be changed in both places.
  Define(DefaultDesignSpeed, "DefaultDesignSpeed", 100.0);
  Define(DefaultFreeSpeed, "DefaultFreeSpeed", 100.0);
  Define(DefaultVmin, "DefaultVmin", 0.9);
  Define(DefaultAlpha, "DefaultAlpha", 0.504);
  Define(DefaultBeta, "DefaultBeta", 1.942);
  Define(DefaultSpeedLimit, "DefaultSpeedLimit", 100.0);
  Define(DefaultTruckSpeedLimit, "DefaultTruckSpeedLimit", 65.0);
  Define(DefaultJamDensity, "DefaultJamDensity", 0.115);
  Define(DefaultK0, "DefaultK0", 0.0);
  Define(DefaultSIRLen, "DefaultSIRLen", 150.0);
  Define(DefaultPavementType, "DefaultPavementType", 0);
  Define(DefaultSegType, "DefaultSegType", 1);

  Define(ActuatedDefaultPhases, "ActuatedDefaultPhases", 0);
  Define(PretimedDefaultPhases, "PretimedDefaultPhases", 0);
}

void UserDefinedSettings::SetScratchDefaults(int recordType) {
  // Only the values are reset; names and flags stay. Without the reset, a value absent from one
  // record's subkey would be filled with whatever the record handled before it had left behind.
  DefaultDesignSpeed.value = 100.0;
  DefaultFreeSpeed.value = 100.0;
  DefaultVmin.value = 0.9;
  DefaultAlpha.value = 0.504;
  DefaultBeta.value = 1.942;
  DefaultSpeedLimit.value = 100.0;
  DefaultTruckSpeedLimit.value = 65.0;
  DefaultJamDensity.value = 0.115;
  DefaultK0.value = 0.0;
  DefaultSIRLen.value = 150.0;
  DefaultPavementType.value = 0;
  // Record 0 has no road class of its own and falls back to type 1; the others fall back to their
  // own type, so 7 gives 7.
  DefaultSegType.value = recordType == 0 ? 1 : recordType;
}

const char* UserDefinedSettings::SegmentSubkey(int recordType) {
  // Type 1 takes entry 0, "FreewayMainLine", and type 10 takes entry 9, "Highway".
  if (recordType >= 1 && recordType <= 10) return kTypeSubkeys[recordType - 1];
  return kDefaultSegSubkey;
}

std::string UserDefinedSettings::SegmentKeyPath(int recordType) {
  std::string path = kSettingsKey;
  // Type 2 gives the settings key followed by "\OnRamp"; type 0 gives it followed by
  // "\DefaultSeg".
  path += '\\';
  path += SegmentSubkey(recordType);
  return path;
}

void UserDefinedSettings::LoadSegmentDefaults(CSegmentTrafficAttr& record) {
  // The record's type is used for the defaults and the key path before it is overwritten at the
  // end.
  SetScratchDefaults(record.type);
  // Remembered now because the read below may replace it with a code that has to be rejected.
  const int defaultSegType = DefaultSegType.value;

  RegistryKey key;
  // If the key cannot be opened, the defaults set above still reach the record through the copy
  // below.
  if (key.Create(store_, SegmentKeyPath(record.type))) {
    ForEachRecordDouble(*this, record,
                        [&](UserSetting<double>& s, double&) { ReadDoubleSetting(key, s); });
    ReadIntSetting(key, DefaultPavementType);
    ReadIntSetting(key, DefaultSegType);
    // Both codes index tables (surface texts, the records themselves): a code outside its range
    // is a damaged value like any unparsable one.
    if (DefaultPavementType.value < 0 || DefaultPavementType.value >= kSurfaceCodeCount) {
      DefaultPavementType.value = 0;
    }
    // The type must lie in 1..10. For record 4, a stored 0 or 11 turns back into 4.
    if (DefaultSegType.value < 1 || DefaultSegType.value >= kSegmentRecordCount) {
      DefaultSegType.value = defaultSegType;
    }
  }

  // The copy stands outside the key test, so the record gets a complete set of values whether or
  // not the store could be read.
  ForEachRecordDouble(*this, record,
                      [](const UserSetting<double>& s, double& field) { field = s.value; });
  record.surface = DefaultPavementType.value;
  record.type = DefaultSegType.value;
  key.Close();
}

void UserDefinedSettings::SaveSegmentDefaults(const CSegmentTrafficAttr& record, bool asDefault) {
  RegistryKey key;
  // `asDefault` changes only the subkey; the record's own type is still written as its
  // DefaultSegType value. When the key cannot be opened, the scratch settings stay untouched.
  if (!key.Create(store_, SegmentKeyPath(asDefault ? 0 : record.type))) return;
  // The record goes into the scratch settings first because the writers take a setting, which
  // carries the value name and the print flags.
  ForEachRecordDouble(*this, record,
                      [](UserSetting<double>& s, const double& field) { s.value = field; });
  DefaultPavementType.value = record.surface;
  DefaultSegType.value = record.type;
  ForEachRecordDouble(*this, record,
                      [&](const UserSetting<double>& s, const double&) { WriteDoubleSetting(key, s); });
  WriteIntSetting(key, DefaultPavementType);
  WriteIntSetting(key, DefaultSegType);
  key.Close();
}

const CSegmentTrafficAttr* UserDefinedSettings::FindSegmentTypeRecord(int segmentType) const {
  // Segment type 0 finds record 1 and type 9 finds record 10. Type 10 would need record 11, one
  // past the end, so it gives null.
  if (segmentType < 0 || segmentType + 1 >= kSegmentRecordCount) return nullptr;
  return &SegmentTypeRecords[segmentType + 1];
}

void UserDefinedSettings::ReadMainSettings(RegistryKey& key) {
  // The value type picks the reader at compile time; a type other than colour or int goes to the
  // double reader, so a setting of a new type needs a branch here and in WriteMainSettings.
  ForEachMainSetting(*this, [&](auto& setting) {
    using Value = decltype(setting.value);
    if constexpr (std::is_same_v<Value, COLORREF>) {
      ReadColorSetting(key, setting);
    } else if constexpr (std::is_same_v<Value, int>) {
      ReadIntSetting(key, setting);
    } else {
      ReadDoubleSetting(key, setting);
    }
  });
}

void UserDefinedSettings::WriteMainSettings(RegistryKey& key) {
  ForEachMainSetting(*this, [&](const auto& setting) {
    using Value = std::remove_cvref_t<decltype(setting.value)>;
    if constexpr (std::is_same_v<Value, COLORREF>) {
      WriteColorSetting(key, setting);
    } else if constexpr (std::is_same_v<Value, int>) {
      WriteIntSetting(key, setting);
    } else {
      WriteDoubleSetting(key, setting);
    }
  });
}

void UserDefinedSettings::WriteBack() {
  RegistryKey key;
  if (key.Create(store_, kSettingsKey)) WriteMainSettings(key);
  key.Close();

  // Record 0 keeps the type it carries and is directed to its subkey by the flag instead.
  SaveSegmentDefaults(SegmentTypeRecords[0], true);
  for (int i = 1; i < kSegmentRecordCount; ++i) {
    // Loading may have put another type into the record. If "OnRamp" held type 5, record 2 would
    // otherwise be saved over "UrbanExpressway", so the index is put back first.
    SegmentTypeRecords[i].type = i;
    SaveSegmentDefaults(SegmentTypeRecords[i], false);
  }
  // Flushed once, after the main key and all the records have been set.
  store_.Flush();
}

void UserDefinedSettings::ReadColorSetting(RegistryKey& key, UserSetting<COLORREF>& setting) {
  const std::string text = QueryText(key, setting.name);
  if (text.empty()) return;
  // Wide enough to see a sign or an overflow instead of having them wrap around.
  long long parsed = 0;
  // "-1" and "4294967296" both parse as long long and are then refused by the range test, so the
  // colour keeps its value.
  if (ParseWhole(text, setting.flags, parsed) && parsed >= 0 &&
      parsed <= static_cast<long long>(std::numeric_limits<COLORREF>::max())) {
    setting.value = static_cast<COLORREF>(parsed);
  }
}

void UserDefinedSettings::ReadIntSetting(RegistryKey& key, UserSetting<int>& setting) {
  const std::string text = QueryText(key, setting.name);
  // The result can be ignored because a failed parse leaves the setting as it was.
  if (!text.empty()) ParseWhole(text, setting.flags, setting.value);
}

void UserDefinedSettings::ReadDoubleSetting(RegistryKey& key, UserSetting<double>& setting) {
  const std::string text = QueryText(key, setting.name);
  if (!text.empty()) ParseWhole(text, setting.flags, setting.value);
}

void UserDefinedSettings::WriteColorSetting(RegistryKey& key, const UserSetting<COLORREF>& setting) {
  key.SetString(setting.name, Print(setting.value, setting.flags));
}

void UserDefinedSettings::WriteIntSetting(RegistryKey& key, const UserSetting<int>& setting) {
  key.SetString(setting.name, Print(setting.value, setting.flags));
}

void UserDefinedSettings::WriteDoubleSetting(RegistryKey& key, const UserSetting<double>& setting) {
  key.SetString(setting.name, Print(setting.value, setting.flags));
}
