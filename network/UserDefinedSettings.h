#pragma once

#include <array>
#include <filesystem>
#include <ios>
#include <string>
#include <string_view>

#include "network/SegmentTrafficAttr.h"
#include "platform/SettingsStore.h"
#include "platform/SingletonPtr.h"
#include "platform/Types.h"

class RegistryKey;

// One persisted preference: its value name in the settings store, its current value and the
// stream flags with which the value is parsed and printed.
template <class T>
struct UserSetting {
  std::string name;
  T value{};
  std::ios_base::fmtflags flags = std::ios_base::dec | std::ios_base::skipws;
};

// The process-wide user preferences: map colours, grid and snap settings, which layers the views
// show at start-up, the sound switch, the path-set option and one record of default traffic
// attributes per segment type. Reach it through a SingletonPtr<UserDefinedSettings> holder placed
// as a static in the source file that uses it.
//
// Construction reads every value from the settings store; destruction writes every value back and
// flushes the store once. Values change in between only through the preference pages.
class UserDefinedSettings {
 public:
  static constexpr int kSegmentRecordCount = 11;
  static constexpr const char* kSettingsKey = "Software\\Corvane\\Settings";

  // Reads the settings file of the current user (SettingsStore::DefaultFilePath()).
  UserDefinedSettings();
  // Reads the given settings file; an empty path keeps every default and never writes.
  explicit UserDefinedSettings(const std::filesystem::path& settingsFile);
  ~UserDefinedSettings();

  UserDefinedSettings(const UserDefinedSettings&) = delete;
  UserDefinedSettings& operator=(const UserDefinedSettings&) = delete;

  // The subkey of a record type: 1..10 name the road classes, 0 and every other value "DefaultSeg".
  static const char* SegmentSubkey(int recordType);
  // The full key path of a record type's subkey.
  static std::string SegmentKeyPath(int recordType);

  // Fills the record from the built-in defaults and the subkey of its current type.
  void LoadSegmentDefaults(CSegmentTrafficAttr& record);
  // Writes the record under "DefaultSeg" when `asDefault` is set, else under its type's subkey.
  void SaveSegmentDefaults(const CSegmentTrafficAttr& record, bool asDefault);

  // The record of a segment's road class (segment type t uses record t + 1); null outside 0..9.
  const CSegmentTrafficAttr* FindSegmentTypeRecord(int segmentType) const;

  // Typed reads: an absent or empty value keeps the current value, and so does a text that is not
  // a whole number of the setting's type (a colour must fit 32 unsigned bits).
  static void ReadColorSetting(RegistryKey& key, UserSetting<COLORREF>& setting);
  static void ReadIntSetting(RegistryKey& key, UserSetting<int>& setting);
  static void ReadDoubleSetting(RegistryKey& key, UserSetting<double>& setting);
  // Typed writes: the value as decimal text in the C locale (doubles with up to six significant
  // digits and no trailing zeros: 10.0 is "10", 0.504 is "0.504").
  static void WriteColorSetting(RegistryKey& key, const UserSetting<COLORREF>& setting);
  static void WriteIntSetting(RegistryKey& key, const UserSetting<int>& setting);
  static void WriteDoubleSetting(RegistryKey& key, const UserSetting<double>& setting);

  // The store the settings are read from and written to (for tools and tests).
  const SettingsStore& Store() const { return store_; }

  // Index 0: the default segment record (subkey "DefaultSeg"), which carries a record type of its
  // own; indexes 1..10: the records of record types 1..10 (road classes 0..9).
  std::array<CSegmentTrafficAttr, kSegmentRecordCount> SegmentTypeRecords{};

  UserSetting<COLORREF> DefaultArterialColor;
  UserSetting<COLORREF> DefaultFreewayColor;
  UserSetting<COLORREF> DefaultRampColor;
  UserSetting<COLORREF> DefaultHwyColor;
  UserSetting<COLORREF> DefaultHOVColor;
  UserSetting<int> GridPixels;
  UserSetting<COLORREF> DefaultBackgroundColor;
  UserSetting<double> SnapGranularity;
  UserSetting<int> DelLinkForPathSet;
  UserSetting<int> TwoWayAutoPop;
  UserSetting<int> AllowUndo;
  UserSetting<int> ShowGrid;
  UserSetting<int> ShowNodes;
  UserSetting<int> ShowLinks;
  UserSetting<int> ShowSegments;
  UserSetting<int> ShowLanes;
  UserSetting<int> ShowLaneConnect;
  UserSetting<int> ShowSensors;
  UserSetting<int> ShowTurnProhibits;
  UserSetting<int> ShowVMS;
  UserSetting<int> ShowZones;
  UserSetting<int> ShowSuperZones;
  UserSetting<int> ShowNewFileOnStartup;
  UserSetting<int> ShowSplashScreenOnStartup;
  UserSetting<int> UseSnap;
  UserSetting<int> TurnOnSound;
  UserSetting<COLORREF> DefaultZoneColor;

  // Scratch settings through which each segment-type record passes to and from the store; after
  // start-up or write-back they hold the last record handled.
  UserSetting<double> DefaultDesignSpeed;
  UserSetting<double> DefaultFreeSpeed;
  UserSetting<double> DefaultVmin;
  UserSetting<double> DefaultAlpha;
  UserSetting<double> DefaultBeta;
  UserSetting<double> DefaultSpeedLimit;
  UserSetting<double> DefaultTruckSpeedLimit;
  UserSetting<double> DefaultJamDensity;
  UserSetting<double> DefaultK0;
  UserSetting<double> DefaultSIRLen;
  UserSetting<int> DefaultPavementType;
  UserSetting<int> DefaultSegType;

  UserSetting<int> ActuatedDefaultPhases;
  UserSetting<int> PretimedDefaultPhases;

 private:
  void InitialiseDefaults();
  void SetScratchDefaults(int recordType);
  void ReadMainSettings(RegistryKey& key);
  void WriteMainSettings(RegistryKey& key);
  void WriteBack();

  SettingsStore store_;
};
